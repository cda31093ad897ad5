// Line lengths in blocks of up to 256 lines with prefix arrays, so that line lookups are one
// binary search plus a short sum, and inserting a line moves at most 255 lengths.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace qv {

inline constexpr int64_t line_block_capacity = 256;

struct Line_Block {
    uint32_t lengths[line_block_capacity];
    int64_t count = 0;
    int64_t bytes = 0;
};

struct Line_Index {
    std::vector<std::unique_ptr<Line_Block>> blocks;
    std::vector<int64_t> block_byte_starts;
    std::vector<uint32_t> block_line_starts;
    int64_t line_count = 0;
    int64_t byte_count = 0;
};

void line_index_append_length(Line_Index& index, uint32_t length);
// The same for many lengths at once (the prefixes are not rebuilt).
void line_index_append_lengths(Line_Index& index, std::span<const uint32_t> lengths);
void line_index_rebuild_prefixes(Line_Index& index);
void line_index_destroy(Line_Index& index);
// Splits a full block: the upper half (lines 128 to 255) moves into a new block after it.
void line_index_split_block(Line_Index& index, int64_t block);
// The block holding line (last block whose first line is at or before it) and the place within.
void line_index_locate(const Line_Index& index, int64_t line, int64_t& block, int64_t& place);
// Inserts one line length at line (the prefixes are rebuilt).
void line_index_insert_one(Line_Index& index, int64_t line, uint32_t length);
// Removes one line (the prefixes are rebuilt).
void line_index_remove_one(Line_Index& index, int64_t line);
// Removes lines [first, last] and inserts lengths at first, as a run of remove_one and
// insert_one calls would, but rebuilding the prefixes once.
void line_index_replace_lines(Line_Index& index, int64_t first, int64_t last, std::span<const uint32_t> lengths);
// Length of one line (0 outside the index).
uint32_t line_index_length(const Line_Index& index, int64_t line);

}  // namespace qv
