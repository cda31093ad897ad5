// Finding the resource folder (themes, languages, fonts, icons, images) for a named resource.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/texture.h"

namespace qv {

// The first existing candidate for a relative resource name: the data folder's "resources",
// then "resources", "../resources" and "../share/quorvel/resources" beside the executable.
// Empty when the name is empty or nothing exists. Resolution is per name, so a data-folder
// override may hold only some resources.
std::string resolve_resource(std::string_view name);
std::string resolve_resource_in(std::string_view name, const std::string& data_folder, const std::string& exe_folder);

inline constexpr int grain_size = 1024;
// The grain noise laid over backgrounds: opaque greys from a fixed generator, row-major RGBA,
// the same image in every run.
std::vector<uint8_t> grain_pixels();

// Rasterises an SVG file of the resource folder (straight RGBA) at exactly width x height.
// Empty when the name does not resolve, the file is not a readable SVG or the size is not
// positive.
std::vector<uint8_t> svg_resource_pixels(std::string_view name, int32_t width, int32_t height);

// The two texture makers use the current GL context, else the first live window's; a zero
// Texture when there is none or the image cannot be made. The caller owns the texture.
Texture load_svg_resource(std::string_view name, int32_t width, int32_t height);
Texture make_grain_texture();

}  // namespace qv
