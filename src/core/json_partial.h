// Reading that keeps what came before a syntax error: a hand-edited settings file with a typo
// near the end should still give the user the members written above it.
#pragma once
#include <string_view>

#include <nlohmann/json.hpp>

namespace qv {

using Ordered_Json = nlohmann::ordered_json;

struct Json_Partial {
    Ordered_Json value;  // the document, or the part of it built before the error
    bool complete = false;  // the whole text parsed
    // Where the parse stopped, 1-based (0 when complete).
    int64_t error_line = 0;
    int64_t error_column = 0;
};

// Parses leniently (comments, trailing commas) keeping object member order. On a syntax error
// the members and elements read before it stay in `value`. Never throws.
Json_Partial json_parse_partial(std::string_view text);

}  // namespace qv
