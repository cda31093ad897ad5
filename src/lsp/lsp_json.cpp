/*
 * Reads members of parsed JSON without throwing on an unexpected shape, and turns values back into
 * JSON text. The lookups build on lsp_member, and the typed reads turn its null into 0 or an empty
 * text, so a caller needs no check of its own before reading a field.
 */
#include "lsp/lsp_json.h"

#include <cmath>
#include <limits>

namespace qv {

const LSP_Json* lsp_member(const LSP_Json& v, std::string_view key) {
    if (!v.is_object()) return nullptr;
    auto it = v.find(key);
    return it == v.end() ? nullptr : &*it;
}

const LSP_Json* lsp_object_member(const LSP_Json& v, std::string_view key) {
    const LSP_Json* m = lsp_member(v, key);
    return m && m->is_object() ? m : nullptr;
}

const LSP_Json* lsp_array_member(const LSP_Json& v, std::string_view key) {
    const LSP_Json* m = lsp_member(v, key);
    return m && m->is_array() ? m : nullptr;
}

int64_t lsp_number_value(const LSP_Json* v) {
    if (!v) return 0;
    // The library counts unsigned values as integers too, so they are kept out here and clamped
    // below.
    if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<int64_t>();
    if (v->is_number_unsigned()) {
        uint64_t u = v->get<uint64_t>();
        // For example 9223372036854775808, one above the largest int64_t, reads as
        // 9223372036854775807 instead of turning negative.
        return u > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max() : int64_t(u);
    }
    if (v->is_number_float()) {
        double d = v->get<double>();
        if (std::isnan(d)) return 0;
        // A cast of an out-of-range double is undefined: clamp first.
        if (d >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
        if (d <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
        return int64_t(d);
    }
    return 0;
}

int64_t lsp_number(const LSP_Json& v, std::string_view key) { return lsp_number_value(lsp_member(v, key)); }

// The view points into the string held by v, so v must stay alive and unchanged while it is used.
std::string_view lsp_string(const LSP_Json& v, std::string_view key) { return lsp_string_value(lsp_member(v, key)); }

std::string lsp_json_dump(const LSP_Json& v) {
    try {
        return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (...) {
        return {};
    }
}

std::string lsp_json_quote(std::string_view text) { return lsp_json_dump(LSP_Json(std::string(text))); }

}  // namespace qv
