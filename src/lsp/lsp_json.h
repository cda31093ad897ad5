// Lenient reading of language-server JSON: a number member reads as a signed 64-bit integer
// (floating-point values truncated toward zero, out-of-range values clamped), a string member
// as its text; a missing member or one of another type reads as 0 or the empty text.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qv {

using LSP_Json = nlohmann::json;

// The member, or null when v is not an object or has no such member.
const LSP_Json* lsp_member(const LSP_Json& v, std::string_view key);
// The member when it is an object (array), else null.
const LSP_Json* lsp_object_member(const LSP_Json& v, std::string_view key);
const LSP_Json* lsp_array_member(const LSP_Json& v, std::string_view key);
int64_t lsp_number_value(const LSP_Json* v);
int64_t lsp_number(const LSP_Json& v, std::string_view key);
std::string_view lsp_string(const LSP_Json& v, std::string_view key);
inline std::string_view lsp_string_value(const LSP_Json* v) {
    return v && v->is_string() ? std::string_view(v->get_ref<const std::string&>()) : std::string_view();
}
// Compact JSON text; invalid UTF-8 in strings becomes U+FFFD. Empty when writing fails.
std::string lsp_json_dump(const LSP_Json& v);
// A JSON string literal for a text.
std::string lsp_json_quote(std::string_view text);

}  // namespace qv
