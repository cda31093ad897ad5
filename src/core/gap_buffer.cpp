/*
 * Holds the text as two runs at the ends of one allocation with free bytes between them, so
 * repeated edits in one place move few bytes. Insert and delete first bring the gap to the edit
 * position, then fill it from the front or widen it at the back. Throughout, gap_end - gap_start
 * equals capacity - length, and a text offset at or past gap_start lies that much further on in
 * storage.
 */
#include "core/gap_buffer.h"

#include <algorithm>
#include <cstring>

namespace qv {

Gap_Buffer gap_buffer_make(int64_t gap) {
    Gap_Buffer g;
    if (gap < 0) gap = 0;
    g.data = text_bytes_alloc(gap);
    g.capacity = gap;
    g.gap_start = 0;
    g.gap_end = gap;
    g.length = 0;
    return g;
}

void gap_buffer_move_gap(Gap_Buffer& g, int64_t position) {
    position = std::clamp<int64_t>(position, 0, g.length);
    if (position < g.gap_start) {
        int64_t n = g.gap_start - position;
        // The ranges can overlap, hence memmove. With the gap at 3..5 and position 0, n is 3:
        // bytes 0..2 go to 2..4 and the gap becomes 0..2.
        memmove(g.data.get() + g.gap_end - n, g.data.get() + position, size_t(n));
        g.gap_start = position;
        g.gap_end -= n;
    } else if (position > g.gap_start) {
        int64_t n = position - g.gap_start;
        memmove(g.data.get() + g.gap_start, g.data.get() + g.gap_end, size_t(n));
        g.gap_start += n;
        g.gap_end += n;
    }
}

void gap_buffer_grow(Gap_Buffer& g, int64_t needed) {
    int64_t gap = g.gap_end - g.gap_start;
    // This is the size of the whole new gap, not an addition to the old one; doubling keeps
    // repeated growth from copying the text too often.
    int64_t new_gap = std::max({gap * 2, needed, gap_buffer_min_gap});
    int64_t capacity = g.length + new_gap;
    Text_Bytes data = text_bytes_alloc(capacity);
    int64_t after = g.capacity - g.gap_end;
    if (g.gap_start > 0) memcpy(data.get(), g.data.get(), size_t(g.gap_start));
    if (after > 0) memcpy(data.get() + capacity - after, g.data.get() + g.gap_end, size_t(after));
    g.data = std::move(data);
    g.capacity = capacity;
    g.gap_end = g.gap_start + new_gap;
}

void gap_buffer_insert(Gap_Buffer& g, int64_t position, std::string_view text) {
    if (text.empty()) return;
    gap_buffer_move_gap(g, position);
    int64_t n = int64_t(text.size());
    // Growing keeps gap_start, so the move above still holds. The old storage is released, so text
    // must not point into this buffer.
    if (g.gap_end - g.gap_start < n) gap_buffer_grow(g, n);
    memcpy(g.data.get() + g.gap_start, text.data(), text.size());
    g.gap_start += n;
    g.length += n;
}

void gap_buffer_delete(Gap_Buffer& g, int64_t position, int64_t count) {
    position = std::clamp<int64_t>(position, 0, g.length);
    // A count past the end is cut to what is left: length 10, position 8 and count 5 remove 2
    // bytes.
    count = std::clamp<int64_t>(count, 0, g.length - position);
    if (count == 0) return;
    gap_buffer_move_gap(g, position);
    g.gap_end += count;
    g.length -= count;
}

void gap_buffer_destroy(Gap_Buffer& g) {
    g.data.reset();
    g.capacity = g.gap_start = g.gap_end = g.length = 0;
}

int64_t gap_buffer_copy(const Gap_Buffer& g, int64_t offset, int64_t count, char* dest) {
    offset = std::clamp<int64_t>(offset, 0, g.length);
    count = std::min(count, g.length - offset);
    if (count <= 0) return 0;
    int64_t copied = 0;
    if (offset < g.gap_start) {
        int64_t n = std::min(count, g.gap_start - offset);
        memcpy(dest, g.data.get() + offset, size_t(n));
        copied = n;
    }
    if (copied < count) {
        // Storage position of the rest, past the gap: offset 8 with the gap at 5..9 reads from 12.
        int64_t from = offset + copied + (g.gap_end - g.gap_start);
        memcpy(dest + copied, g.data.get() + from, size_t(count - copied));
        copied = count;
    }
    return copied;
}

}  // namespace qv
