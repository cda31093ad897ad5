// Lexical path arithmetic (no file system access).
#pragma once
#include <optional>
#include <string>

namespace qv {

bool path_is_absolute(const std::string& path);
// path expressed relative to base, both taken lexically (after normalising "." and ".."
// elements); nothing when no relative form exists (one is relative and the other absolute).
std::optional<std::string> path_relative(const std::string& path, const std::string& base);

}  // namespace qv
