/*
 * Looks up resource files in a fixed order of folders and computes the grain image from a seeded
 * generator.
 */
#include "app/resources.h"

#include "platform/files.h"
#include "platform/system.h"

namespace qv {

std::string resolve_resource_in(std::string_view name, const std::string& data_folder, const std::string& exe_folder) {
    if (name.empty()) return {};
    std::string n(name);
    std::vector<std::string> candidates;
    if (!data_folder.empty()) candidates.push_back(path_join(path_join(data_folder, "resources"), n));
    // An unknown folder adds no candidates; joining onto an empty path could otherwise search
    // relative to the working directory.
    if (!exe_folder.empty()) {
        candidates.push_back(path_join(path_join(exe_folder, "resources"), n));
        candidates.push_back(path_join(path_join(exe_folder, "../resources"), n));
        candidates.push_back(path_join(path_join(exe_folder, "../share/quorvel/resources"), n));
    }
    for (const auto& c : candidates)
        if (file_stat(c)) return c;
    return {};
}

std::string resolve_resource(std::string_view name) {
    std::string exe = executable_path();
    return resolve_resource_in(name, app_folders().data, exe.empty() ? std::string() : path_parent(exe));
}

std::vector<uint8_t> grain_pixels() {
    std::vector<uint8_t> px(size_t(grain_size) * grain_size * 4);
    uint32_t state = 0x9e3779b9u;
    for (size_t i = 0; i < px.size(); i += 4) {
        // Unsigned arithmetic wraps modulo 2^32, as the generator needs. The top byte is used
        // because the low bits of such a sequence repeat after short periods.
        state = state * 1664525u + 1013904223u;
        uint8_t g = uint8_t(state >> 24);
        px[i] = px[i + 1] = px[i + 2] = g;
        px[i + 3] = 255;
    }
    return px;
}

}  // namespace qv
