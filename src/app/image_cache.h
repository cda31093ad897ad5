// Images decoded once per name and size for the whole run, their textures shared by every build
// of the screens that show them (a theme or home rebuild decodes nothing again). Start-up hands
// the list of the first screens' images to a thread, which decodes them while the window and the
// fonts are made; asking for one still being decoded waits for it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/texture.h"

namespace qv {

struct Image_Request {
    enum Kind : uint8_t { Picture, Svg, Grain };
    Kind kind = Picture;
    std::string name;  // a resource name (none for the grain)
    int32_t width = 0, height = 0;  // the raster size of an SVG
};

// The bytes of the RGBA pixels these give, each image once (a picture's size read from its
// header; none for one that cannot be read).
size_t image_cache_bytes(const std::vector<Image_Request>& requests);
// Starts decoding these on a thread (once per run; later calls decode on demand only).
void image_cache_prefetch(std::vector<Image_Request> requests);
// The shared texture of an image (not to be deleted by the caller); zero when it cannot be made
// (a missing or unreadable file, or no GL context yet: then it is made on a later call).
Texture image_cache_texture(const Image_Request& request);
// Whether uploaded pixels wait to be freed; freeing them takes the start-up thread a few
// milliseconds, so the frame loop does it while the GL driver draws the frame.
bool image_cache_has_spent();
void image_cache_free_spent();
// Waits for the thread, then deletes every texture (in the window's context) and forgets all.
void image_cache_release();

}  // namespace qv
