// Snippet insert texts expanded once into plain text: placeholders become their default text,
// choices their first option, variables nothing (or their default), escapes are resolved. No
// snippet state outlives the insertion; only where the first and the final tab stop fell is kept.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

struct Fuzzy_Result;

struct Snippet_Expansion {
    std::string text;
    int64_t caret = 0;  // byte offset in text: the first tab stop, else $0, else the end
};

// Nesting deeper than this is copied as it stands.
inline constexpr int64_t snippet_max_depth = 9;

// Appends the expansion of one snippet to out. Both stops start at -1 (the caller's) and are set
// at most once, to out's length at that moment. Work is linear in the snippet's length times the
// nesting limit, whatever the input: brace pairs are matched once up front.
void file_snippet_expand_into(std::string& out, std::string_view snippet, int64_t* first_stop, int64_t* final_stop,
                              int64_t depth);
Snippet_Expansion snippet_expand(std::string_view snippet);
// The item's insert text expanded.
Snippet_Expansion file_completion_expand_snippet(const Fuzzy_Result& item);

}  // namespace qv
