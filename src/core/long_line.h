// Positions on lines too long to segment whole (over 64 KiB). Such a line is never copied or
// segmented whole: caret steps walk from a nearby point where a cluster must start, and column
// and UTF-16 questions walk from the nearest checkpoint of the line (`Line_Checkpoints` in the
// buffer), so a question, and an edit's record, cost a few KiB of walking however long the line.
// Every answer is the one a walk from the line's start gives.
#pragma once
#include <cstdint>

#include "core/buffer.h"

namespace qv {

// Lines longer than this (in bytes, without the break) are long.
inline constexpr int64_t long_line_threshold = 1 << 16;

inline bool is_long_line(int64_t line_start, int64_t line_end) {
    return line_end - line_start > long_line_threshold;
}

// One code point from at most four bytes of text; an invalid byte reads as U+FFFD of length 1.
inline int decode_at(const char* p, int64_t left, uint32_t& cp) {
    int n = utf8_decode(p, left < 4 ? left : 4, cp);
    if (n == 0) {
        cp = 0xFFFD;
        return 1;
    }
    return n;
}

// UTF-16 units of the bytes [from, to), decoded from `from` (no checkpoints).
int64_t utf16_units_between(const Buffer& b, int64_t from, int64_t to);

// The questions of text_position.h and buffer.h on a long line that starts at s and ends
// (before its break) at e; offsets are clamped to [s, e] by the callers.
int64_t long_line_utf16(const Buffer& b, int64_t line, int64_t s, int64_t e, int64_t offset);
int64_t long_line_column_of_offset(const Buffer& b, int64_t line, int64_t s, int64_t e, int64_t offset);
int64_t long_line_offset_of_column(const Buffer& b, int64_t line, int64_t s, int64_t e, int64_t column);
int64_t long_line_grapheme_count(const Buffer& b, int64_t line, int64_t s, int64_t e);
int64_t long_line_offset_from_utf16(const Buffer& b, int64_t line, int64_t s, int64_t e, int64_t units);
int64_t long_line_prev_grapheme(const Buffer& b, int64_t line, int64_t s, int64_t e, int64_t offset);
int64_t long_line_next_grapheme(const Buffer& b, int64_t line, int64_t s, int64_t e, int64_t offset);

// What buffer_replace tells the checkpoints once the text and the line index hold the edit:
// bytes [start, end) became `inserted` bytes; lines first_line..last_line (old numbers) were touched;
// old_first_end is where first_line ended before; the line count changed by lines_delta.
struct Long_Line_Edit {
    int64_t start = 0;
    int64_t end = 0;
    int64_t inserted = 0;
    int64_t first_line = 0;
    int64_t last_line = 0;
    int64_t old_first_end = 0;
    int64_t lines_delta = 0;
};
void long_lines_on_replace(Buffer& b, const Long_Line_Edit& edit);

}  // namespace qv
