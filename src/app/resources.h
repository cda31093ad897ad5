// Finding the resource folder (themes, languages, fonts, icons, images) for a named resource.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace qv
