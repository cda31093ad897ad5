// Decoding the home screen's background picture. stb_image is compiled here with static
// linkage, so another file may compile its own copy without a clash.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#include <stb_image.h>

#include <GLFW/glfw3.h>

#include "app/home_screen.h"
#include "app/resources.h"
#include "ui/glyph_atlas_gl.h"
#include "ui/render_gl.h"

namespace qv {

namespace {

// A picture larger than any texture can be is refused before its pixels are decoded.
bool picture_info(const std::string& path, int& w, int& h) {
    int channels = 0;
    return !path.empty() && stbi_info(path.c_str(), &w, &h, &channels) && w > 0 && h > 0 && w <= 16384 && h <= 16384;
}

}  // namespace

bool home_image_size(std::string_view name, int32_t& width, int32_t& height) {
    int w = 0, h = 0;
    bool ok = picture_info(resolve_resource(name), w, h);
    width = ok ? w : 0;
    height = ok ? h : 0;
    return ok;
}

bool home_image_pixels(std::string_view name, std::vector<uint8_t>& pixels, int32_t& width, int32_t& height) {
    pixels.clear();
    width = height = 0;
    std::string path = resolve_resource(name);
    int w = 0, h = 0, channels = 0;
    if (!picture_info(path, w, h)) return false;
    stbi_uc* px = stbi_load(path.c_str(), &w, &h, &channels, 4);
    if (!px) return false;
    if (w > 0 && h > 0) {
        pixels.assign(px, px + size_t(w) * size_t(h) * 4);
        width = w;
        height = h;
    }
    stbi_image_free(px);
    return !pixels.empty();
}

Texture home_load_image(std::string_view name) {
    if (resolve_resource(name).empty()) return {};
    // Decoding needs no context, but an upload does: without one the picture is skipped.
    if (!glfwGetCurrentContext() && !glyph_atlas_make_current()) return {};
    std::vector<uint8_t> px;
    int32_t w = 0, h = 0;
    if (!home_image_pixels(name, px, w, h)) return {};
    return texture_create_rgba(px.data(), w, h);
}

}  // namespace qv
