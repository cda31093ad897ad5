/*
 * Translates between byte offsets in a buffer and the other ways of naming a place in it: grapheme
 * columns, UTF-16 columns and code points. The grapheme functions first find or clamp the line,
 * then split two ways: a long line goes to the long_line helpers, any other line through the
 * grapheme cache kept in the buffer. That cache holds one line, keyed by line number and buffer
 * version, so moving along a line segments it once and an edit makes the next call segment it
 * again. Since the cache is written on lookup, these functions need a mutable Buffer and share its
 * state.
 */
#include "core/text_position.h"

#include <algorithm>
#include <cstring>
#include <utf8proc.h>

#include "core/editor.h"
#include "core/long_line.h"

namespace qv {

// Walks the text one code point at a time and asks utf8proc whether a break falls between each
// neighbouring pair. For "e", U+0301 and "x" (1 + 2 + 1 bytes) there is no break before the
// accent, so out becomes {0, 3, 4}.
void grapheme_starts(std::string_view text, std::vector<int64_t>& out) {
    out.clear();
    const char* s = text.data();
    int64_t len = int64_t(text.size());
    if (len == 0) {
        out.push_back(0);
        return;
    }
    // There is at most one start per byte plus the closing length, so the pushes below never
    // reallocate.
    out.reserve(size_t(len) + 1);
    utf8proc_int32_t state = 0;
    uint32_t prev = 0;
    // The first code point only primes prev: a break is decided between two code points, and the
    // start at 0 needs no decision.
    int64_t i = decode_at(s, len, prev);
    out.push_back(0);
    while (i < len) {
        uint32_t cp;
        unsigned char c = static_cast<unsigned char>(s[i]);
        int n;
        if (c < 0x80) {
            cp = c;
            n = 1;
            // Between two ASCII characters there is always a break except inside "\r\n"; after a
            // break the segmenter's state may start afresh.
            if (prev < 0x80) {
                if (!(prev == '\r' && cp == '\n')) out.push_back(i);
                state = 0;
                prev = cp;
                i += 1;
                continue;
            }
        } else {
            n = decode_at(s + i, len - i, cp);
        }
        // The state carries what a single pair cannot show, such as whether a regional indicator
        // is the first or second half of a flag, so it must survive from one pair to the next.
        if (utf8proc_grapheme_break_stateful(utf8proc_int32_t(prev), utf8proc_int32_t(cp), &state)) {
            out.push_back(i);
        }
        prev = cp;
        i += n;
    }
    // The closing entry is what lets callers take size() - 1 as the cluster count and read the end
    // of the last cluster.
    out.push_back(len);
}

std::string_view buffer_line_grapheme_starts(Buffer* b, int64_t line, std::span<const int64_t>& starts) {
    if (!b) {
        starts = {};
        return {};
    }
    line = std::clamp<int64_t>(line, 0, std::max<int64_t>(buffer_line_count(b) - 1, 0));
    Grapheme_Line_Cache& c = b->graphemes;
    // Both parts of the key are needed: the same line number after an edit may hold other text,
    // and the same version has many lines.
    if (c.line != line || c.version != b->version) {
        buffer_line_text(*b, line, c.bytes);
        grapheme_starts(std::string_view(c.bytes.data(), c.bytes.size()), c.starts);
        c.line = line;
        c.version = b->version;
    }
    starts = std::span<const int64_t>(c.starts);
    return std::string_view(c.bytes.data(), c.bytes.size());
}

// Finds the last cluster start strictly below the offset. With starts {0, 3, 4}, offset 4 gives 3,
// and offset 2, inside the first cluster, gives 0.
int64_t buffer_prev_grapheme(Buffer* b, int64_t offset) {
    if (!b) return 0;
    int64_t line = buffer_line_of_offset(b, offset);
    int64_t s = buffer_line_start(b, line);
    int64_t e = buffer_line_end(b, line);
    offset = std::clamp(offset, s, e);
    // The end of the previous line lies before its break, so the whole break is crossed in one
    // step whatever its length. At the start of the first line the offset stays put.
    if (offset == s) return line > 0 ? buffer_line_end(b, line - 1) : s;
    if (is_long_line(s, e)) return long_line_prev_grapheme(*b, line, s, e, offset);
    std::span<const int64_t> starts;
    buffer_line_grapheme_starts(b, line, starts);
    // The final entry is the line's length, never below the offset here.
    auto it = std::lower_bound(starts.begin(), starts.end() - 1, offset - s);
    if (it == starts.begin()) return s;
    return s + *(it - 1);
}

int64_t buffer_next_grapheme(Buffer* b, int64_t offset) {
    if (!b) return 0;
    int64_t line = buffer_line_of_offset(b, offset);
    int64_t s = buffer_line_start(b, line);
    int64_t e = buffer_line_end(b, line);
    // Only the lower side is clamped: an offset at the line's end or inside its break has to fall
    // through to the step onto the next line.
    offset = std::max(offset, s);
    if (offset < e && is_long_line(s, e)) return long_line_next_grapheme(*b, line, s, e, offset);
    if (offset < e) {
        std::span<const int64_t> starts;
        buffer_line_grapheme_starts(b, line, starts);
        // upper_bound skips a start equal to the offset, so the caret always advances: with starts
        // {0, 3, 4}, offset 0 gives 3 and offset 3 gives the line's end.
        auto it = std::upper_bound(starts.begin(), starts.end() - 1, offset - s);
        return it == starts.end() - 1 ? e : s + *it;
    }
    // The last line has no successor, so the caret stops at its end.
    return line + 1 < buffer_line_count(b) ? buffer_line_start(b, line + 1) : e;
}

int64_t buffer_prev_grapheme_offset(const Editor* e, int64_t offset) {
    return e && e->buffer ? buffer_prev_grapheme(e->buffer, offset) : 0;
}

int64_t buffer_next_grapheme_offset(const Editor* e, int64_t offset) {
    return e && e->buffer ? buffer_next_grapheme(e->buffer, offset) : 0;
}

int64_t buffer_column_of_offset(Buffer* b, int64_t offset) {
    if (!b) return 0;
    int64_t line = buffer_line_of_offset(b, offset);
    int64_t s = buffer_line_start(b, line);
    int64_t e = buffer_line_end(b, line);
    offset = std::clamp(offset, s, e);
    if (offset == s) return 0;
    if (is_long_line(s, e)) {
        // Every frame asks for the caret's column; only an edit or a move walks again.
        Grapheme_Line_Cache& c = b->graphemes;
        // The line is not part of this key because, within one version, the offset already
        // determines it.
        if (c.column_version == b->version && c.column_offset == offset) return c.column;
        int64_t column = long_line_column_of_offset(*b, line, s, e, offset);
        c.column_version = b->version;
        c.column_offset = offset;
        c.column = column;
        return column;
    }
    std::span<const int64_t> starts;
    buffer_line_grapheme_starts(b, line, starts);
    // The closing entry is searched too, so the line's end maps to the cluster count. With starts
    // {0, 3, 4}, offset 3 is column 1 and offset 4 is column 2.
    auto it = std::lower_bound(starts.begin(), starts.end(), offset - s);
    if (it == starts.end() || it == starts.end() - 1) return int64_t(starts.size()) - 1;
    return int64_t(it - starts.begin());
}

int64_t buffer_offset_of_column(Buffer* b, int64_t line, int64_t column) {
    if (!b) return 0;
    line = std::clamp<int64_t>(line, 0, std::max<int64_t>(buffer_line_count(b) - 1, 0));
    column = std::max<int64_t>(column, 0);
    int64_t s = buffer_line_start(b, line), e = buffer_line_end(b, line);
    if (is_long_line(s, e)) return long_line_offset_of_column(*b, line, s, e, column);
    std::span<const int64_t> starts;
    buffer_line_grapheme_starts(b, line, starts);
    int64_t clusters = int64_t(starts.size()) - 1;
    // Also keeps the index below in range; an empty line has starts {0}, hence no clusters, and
    // each column gives its end.
    if (column >= clusters) return buffer_line_end(b, line);
    return s + starts[size_t(column)];
}

int64_t buffer_line_grapheme_count(Buffer* b, int64_t line) {
    if (!b) return 0;
    line = std::clamp<int64_t>(line, 0, std::max<int64_t>(buffer_line_count(b) - 1, 0));
    int64_t s = buffer_line_start(b, line), e = buffer_line_end(b, line);
    if (is_long_line(s, e)) return long_line_grapheme_count(*b, line, s, e);
    std::span<const int64_t> starts;
    buffer_line_grapheme_starts(b, line, starts);
    return int64_t(starts.size()) - 1;
}

// Walks code points and adds up their UTF-16 units until the column is reached. In "a", U+1F600,
// "b" (1 + 4 + 1 bytes), column 1 gives byte 1, while columns 2 and 3 both give byte 5.
int64_t buffer_offset_from_utf16(Buffer* b, int64_t line, int64_t utf16_column) {
    if (!b) return 0;
    line = std::clamp<int64_t>(line, 0, std::max<int64_t>(buffer_line_count(b) - 1, 0));
    int64_t s = buffer_line_start(b, line);
    int64_t n = std::max<int64_t>(0, buffer_line_end(b, line) - s);
    if (n == 0 || utf16_column < 1) return s;
    if (is_long_line(s, s + n)) return long_line_offset_from_utf16(*b, line, s, s + n, utf16_column);
    std::string_view text = buffer_line_text(*b, line, b->scratch_bytes);
    const char* p = text.data();
    int64_t walked = 0;
    int64_t units = 0;
    while (walked < n) {
        int len;
        uint32_t cp = 0;
        if (static_cast<unsigned char>(p[walked]) < 0x80) len = 1;
        else len = utf8_decode(p + walked, std::min<int64_t>(4, n - walked), cp);
        // A sequence that does not decode advances by one byte, which keeps the loop moving, and
        // counts as one unit.
        walked += len == 0 ? 1 : len;
        // Reaching the end settles the answer whatever the unit count, so a column beyond the line
        // gives the line's end.
        if (walked >= n) break;
        units += (len > 1 && cp > 0xFFFF) ? 2 : 1;
        if (units >= utf16_column) break;
    }
    return s + walked;
}

int64_t editor_cursor_lsp_position(const Editor* e, int64_t* line_out) {
    if (line_out) *line_out = 0;
    if (!e || !e->buffer) return 0;
    const Buffer* b = e->buffer;
    int64_t line = buffer_line_of_offset(b, e->cursor);
    int64_t s = buffer_line_start(b, line);
    int64_t len = std::max<int64_t>(0, buffer_line_end(b, line) - s);
    // A cursor inside the line break is pulled back to the end of the text, so the break is never
    // counted.
    int64_t column = std::clamp<int64_t>(e->cursor - s, 0, len);
    if (line_out) *line_out = line;
    return buffer_utf16_length(b, s, column);
}

// The space tests must come before the category lookup, which has no space case and would class
// blanks and invisible marks such as U+200E as Other.
Word_Class rune_word_class(uint32_t cp) {
    if (cp == '\t' || cp == '\n' || cp == '\r' || cp == ' ') return Word_Class::Space;
    if (cp > 0xFF) {
        if ((cp >= 0x2000 && cp <= 0x200B) || cp == 0x200E || cp == 0x200F || cp == 0x2028 ||
            cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000 || cp == 0xFEFF ||
            cp == 0x1680)
            return Word_Class::Space;
    } else {
        if (cp == 0x0B || cp == 0x0C || cp == 0x85 || cp == 0xA0) return Word_Class::Space;
        // Unicode files the underscore under punctuation, so it needs its own case to stay part of
        // an identifier.
        if (cp == '_') return Word_Class::Word;
    }
    if (cp > 0x10FFFF) return Word_Class::Other;
    switch (utf8proc_category(utf8proc_int32_t(cp))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
        return Word_Class::Word;
    default:
        return Word_Class::Other;
    }
}

uint32_t buffer_code_point_at(const Buffer& b, int64_t offset) {
    if (offset < 0 || offset >= b.gap.length) return 0;
    char window[4];
    // Four bytes are the longest UTF-8 sequence, so one small copy is enough to decode any code
    // point.
    int64_t w = buffer_copy_range(b, offset, 4, std::span<char>(window, 4));
    uint32_t cp = 0;
    decode_at(window, w, cp);
    return cp;
}

// Copies the text into a window piece by piece and searches each piece as plain bytes, with no
// case folding and no regard for line breaks.
int64_t buffer_find_forward(const Buffer* b, int64_t from, std::string_view needle) {
    if (!b || needle.empty()) return -1;
    int64_t n = int64_t(needle.size());
    int64_t length = b->gap.length;
    std::vector<char> window(size_t(n + 65535));
    from = std::clamp<int64_t>(from, 0, length);
    while (from < length) {
        int64_t copied = buffer_copy_range(*b, from, std::min<int64_t>(int64_t(window.size()), length - from),
                                           std::span<char>(window));
        if (copied < n) break;
        const void* hit = memmem(window.data(), size_t(copied), needle.data(), size_t(n));
        if (hit) return from + (static_cast<const char*>(hit) - window.data());
        // Steps back n - 1 bytes so that a match lying across two windows is found whole. For a
        // 5-byte needle the window is 65540 bytes and the step 65536, so the last 4 bytes are read
        // again. As copied is at least n here, the step is never below 1.
        from += copied - n + 1;
    }
    return -1;
}

}  // namespace qv
