// The program's own JSON files (settings, session, themes, languages) allow comments and
// trailing commas; the JSON library accepts comments but not trailing commas.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qv {

using Json = nlohmann::json;

// Removes commas that stand before a closing "}" or "]" (ignoring whitespace and comments in
// between), leaving strings and comments untouched.
std::string json_strip_trailing_commas(std::string_view text);

// Parses leniently (comments, trailing commas); nothing when the text is not valid JSON.
// Never throws.
std::optional<Json> json_parse_lenient(std::string_view text);

// Reads and parses a file; nothing when it cannot be read or parsed.
std::optional<Json> json_read_file(const std::string& path);

}  // namespace qv
