// Snippet expansion. The closing brace of every "${" is found by one pass over the whole text
// (a stack of open positions), so a text of a million unmatched "${" costs one pass instead of a
// scan to the end from each of them; nested expansions look their pairs up in the same table.
#include "screens/file_screen/snippet.h"

#include <vector>

#include "screens/file_screen/fuzzy_records.h"

namespace qv {

namespace {

constexpr uint32_t no_match = UINT32_MAX;

// match[i] is the offset of the '}' closing the "${" at i, no_match otherwise. Backslashes skip
// the byte after them; a "${" that an escape hides is no opener.
std::vector<uint32_t> match_braces(std::string_view s) {
    std::vector<uint32_t> match(s.size(), no_match);
    std::vector<uint32_t> open;
    size_t n = s.size();
    for (size_t j = 0; j < n;) {
        char c = s[j];
        if (c == '\\') {
            j += 2;
        } else if (c == '$' && j + 1 < n && s[j + 1] == '{') {
            open.push_back(uint32_t(j));
            j += 2;
        } else {
            if (c == '}' && !open.empty()) {
                match[open.back()] = uint32_t(j);
                open.pop_back();
            }
            ++j;
        }
    }
    return match;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name(char c) { return is_name_start(c) || is_digit(c); }

struct Expander {
    std::string_view all;  // the whole snippet; [from, to) below are offsets in it
    const std::vector<uint32_t>& match;
    std::string& out;
    int64_t* first;
    int64_t* final;

    void stop(bool is_final) {
        int64_t* t = is_final ? final : first;
        if (t && *t == -1) *t = int64_t(out.size());
    }

    void expand(size_t from, size_t to, int64_t depth) {
        if (depth >= snippet_max_depth) {
            out.append(all.substr(from, to - from));
            return;
        }
        size_t i = from;
        while (i < to) {
            char c = all[i];
            if (c == '\\' && i + 1 < to && (all[i + 1] == '$' || all[i + 1] == '}' || all[i + 1] == '\\')) {
                out.push_back(all[i + 1]);
                i += 2;
                continue;
            }
            if (c != '$') {
                out.push_back(c);
                ++i;
                continue;
            }
            if (i + 1 >= to) {
                out.push_back('$');
                return;
            }
            char d = all[i + 1];
            if (is_digit(d)) {
                size_t k = i + 1;
                while (k < to && is_digit(all[k])) ++k;
                stop(k - (i + 1) == 1 && d == '0');
                i = k;
                continue;
            }
            if (is_name_start(d)) {
                size_t k = i + 1;
                while (k < to && is_name(all[k])) ++k;
                i = k;
                continue;
            }
            if (d != '{') {
                out.push_back('$');
                ++i;
                continue;
            }
            uint32_t close = match[i];
            if (close == no_match || close >= to) {
                // Unmatched: the dollar stays and the brace is read as an ordinary byte.
                out.push_back('$');
                ++i;
                continue;
            }
            placeholder(i + 2, close, depth);
            i = size_t(close) + 1;
        }
    }

    // The body of one ${...}, [a, b) with b at its closing brace.
    void placeholder(size_t a, size_t b, int64_t depth) {
        size_t split = a;
        while (split < b && all[split] != ':' && all[split] != '|') ++split;
        std::string_view name = all.substr(a, split - a);
        if (name.empty()) return;
        bool digits = true;
        for (char c : name) digits = digits && is_digit(c);
        bool has_rest = split < b;
        char sep = has_rest ? all[split] : 0;
        if (!digits) {
            if (sep == ':') expand(split + 1, b, depth + 1);
            return;
        }
        stop(name == "0");
        if (!has_rest) return;
        if (sep == ':') {
            expand(split + 1, b, depth + 1);
            return;
        }
        // A choice list: it ends at its last '|' (or at the brace); its first option at the first ','.
        size_t list_end = b;
        for (size_t k = b; k > split + 1; --k)
            if (all[k - 1] == '|') {
                list_end = k - 1;
                break;
            }
        size_t option_end = split + 1;
        while (option_end < list_end && all[option_end] != ',') ++option_end;
        expand(split + 1, option_end, depth + 1);
    }
};

}  // namespace

void file_snippet_expand_into(std::string& out, std::string_view snippet, int64_t* first_stop, int64_t* final_stop,
                              int64_t depth) {
    // Offsets in the match table are 32-bit; a longer text is kept as it stands.
    if (snippet.size() >= no_match) {
        out.append(snippet);
        return;
    }
    std::vector<uint32_t> match = match_braces(snippet);
    Expander x{snippet, match, out, first_stop, final_stop};
    x.expand(0, snippet.size(), depth);
}

Snippet_Expansion snippet_expand(std::string_view snippet) {
    Snippet_Expansion r;
    r.text.reserve(snippet.size());
    int64_t first = -1, final = -1;
    file_snippet_expand_into(r.text, snippet, &first, &final, 0);
    int64_t n = int64_t(r.text.size());
    r.caret = first >= 0 ? first : final >= 0 ? final : n;
    if (r.caret > n) r.caret = n;
    return r;
}

Snippet_Expansion file_completion_expand_snippet(const Fuzzy_Result& item) { return snippet_expand(item.target); }

}  // namespace qv
