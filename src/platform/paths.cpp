/*
 * Rearranges path text alone, so neither path has to exist and symbolic links are not followed.
 */
#include "platform/paths.h"

#include <filesystem>

namespace qv {

bool path_is_absolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::optional<std::string> path_relative(const std::string& path, const std::string& base) {
    if (path.empty() || base.empty()) return std::nullopt;
    namespace fs = std::filesystem;
    fs::path rel = fs::path(path).lexically_normal().lexically_relative(fs::path(base).lexically_normal());
    if (rel.empty()) return std::nullopt;
    // For "/a/b/" against "/a" this is "b/", which the loop cuts to "b"; equal paths give ".".
    std::string s = rel.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace qv
