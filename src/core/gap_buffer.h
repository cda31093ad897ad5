// Byte storage with one gap: the text of a buffer, and the highlighting worker's private copy.
#pragma once
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/files.h"

namespace qv {

inline constexpr int64_t gap_buffer_min_gap = 1048576;

struct Gap_Buffer {
    Text_Bytes data;
    int64_t capacity = 0;
    int64_t gap_start = 0;
    int64_t gap_end = 0;
    int64_t length = 0;
};

// An empty buffer whose storage is all gap (1 MiB unless told otherwise).
Gap_Buffer gap_buffer_make(int64_t gap = gap_buffer_min_gap);
void gap_buffer_move_gap(Gap_Buffer& g, int64_t position);
void gap_buffer_grow(Gap_Buffer& g, int64_t needed);
void gap_buffer_insert(Gap_Buffer& g, int64_t position, std::string_view text);
// Removes count bytes at position (clamped).
void gap_buffer_delete(Gap_Buffer& g, int64_t position, int64_t count);
void gap_buffer_destroy(Gap_Buffer& g);

inline char gap_buffer_at(const Gap_Buffer& g, int64_t p) {
    return p < g.gap_start ? g.data[size_t(p)] : g.data[size_t(p + g.gap_end - g.gap_start)];
}
// The two pieces of text around the gap.
inline std::string_view gap_buffer_before(const Gap_Buffer& g) {
    return {g.data.get(), size_t(g.gap_start)};
}
inline std::string_view gap_buffer_after(const Gap_Buffer& g) {
    return {g.data.get() + g.gap_end, size_t(g.capacity - g.gap_end)};
}
// Copies up to count bytes from offset into dest; returns the number copied.
int64_t gap_buffer_copy(const Gap_Buffer& g, int64_t offset, int64_t count, char* dest);

}  // namespace qv
