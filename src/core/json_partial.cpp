#include "core/json_partial.h"

#include "core/json_file.h"

namespace qv {

Json_Partial json_parse_partial(std::string_view text) {
    Json_Partial out;
    std::string cleaned = json_strip_trailing_commas(text);
    // The DOM builder fills `value` as it goes and stops at the first error, leaving the tree
    // built so far in place.
    struct Sax : nlohmann::detail::json_sax_dom_parser<Ordered_Json> {
        using json_sax_dom_parser::json_sax_dom_parser;
        size_t error_at = std::string::npos;
        bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& e) {
            // The last character read, or the start of a whole string that was not expected there
            // (the token text may also hold earlier tokens, so only a lone string is trusted).
            bool lone_string = token.size() >= 2 && token.front() == '"' && token.find('"', 1) == token.size() - 1;
            error_at = lone_string && position >= token.size() ? position - token.size() : position ? position - 1 : 0;
            return json_sax_dom_parser::parse_error(position, token, e);
        }
    };
    Sax sax(out.value, /*allow_exceptions=*/false);
    try {
        out.complete = Ordered_Json::sax_parse(cleaned, &sax, nlohmann::json::input_format_t::json,
                                               /*strict=*/true, /*ignore_comments=*/true);
    } catch (...) {
        out.complete = false;
    }
    if (!out.complete && out.value.is_discarded()) out.value = nullptr;
    if (!out.complete) {
        // Lines are those of the text as written (only trailing commas were taken out).
        size_t at = sax.error_at == std::string::npos ? cleaned.size() : std::min(sax.error_at, cleaned.size());
        out.error_line = 1;
        size_t line_start = 0;
        for (size_t i = 0; i < at; i++)
            if (cleaned[i] == '\n') {
                out.error_line++;
                line_start = i + 1;
            }
        out.error_column = int64_t(at - line_start) + 1;
    }
    return out;
}

}  // namespace qv
