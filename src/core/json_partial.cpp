#include "core/json_partial.h"

#include "core/json_file.h"

namespace qv {

Json_Partial json_parse_partial(std::string_view text) {
    Json_Partial out;
    std::string cleaned = json_strip_trailing_commas(text);
    // The DOM builder fills `value` as it goes and stops at the first error, leaving the tree
    // built so far in place.
    nlohmann::detail::json_sax_dom_parser<Ordered_Json> sax(out.value, /*allow_exceptions=*/false);
    try {
        out.complete = Ordered_Json::sax_parse(cleaned, &sax, nlohmann::json::input_format_t::json,
                                               /*strict=*/true, /*ignore_comments=*/true);
    } catch (...) {
        out.complete = false;
    }
    if (!out.complete && out.value.is_discarded()) out.value = nullptr;
    return out;
}

}  // namespace qv
