/*
 * Stores the length of each line in a sequence of fixed-capacity blocks that also keep their own
 * line count and byte sum, so an edit shifts entries inside a block rather than across the whole
 * text. Two prefix arrays give the first line and first byte of each block, and lookup is a binary
 * search over the line starts. Appending leaves those arrays stale, so line_index_rebuild_prefixes
 * must run after a series of appends and before a lookup or edit. Insert, remove and replace
 * refresh them before returning.
 */
#include "core/line_index.h"

#include <algorithm>
#include <cstring>

namespace qv {

// Blocks are filled to capacity before another is opened. The totals are updated here but not the
// prefixes, which keeps loading many lines cheap.
void line_index_append_length(Line_Index& index, uint32_t length) {
    if (index.blocks.empty() || index.blocks.back()->count >= line_block_capacity)
        index.blocks.push_back(std::make_unique<Line_Block>());
    Line_Block& b = *index.blocks.back();
    b.lengths[b.count] = length;
    b.count++;
    b.bytes += length;
    index.line_count++;
    index.byte_count += length;
}

// Gives the same result as appending one by one, but checks for room once per block. With 3 places
// free and 5 lengths, the first pass stores 3 and the next goes on in a new block.
void line_index_append_lengths(Line_Index& index, std::span<const uint32_t> lengths) {
    size_t i = 0;
    while (i < lengths.size()) {
        if (index.blocks.empty() || index.blocks.back()->count >= line_block_capacity)
            index.blocks.push_back(std::make_unique<Line_Block>());
        Line_Block& b = *index.blocks.back();
        size_t n = std::min(lengths.size() - i, size_t(line_block_capacity - b.count));
        int64_t bytes = 0;
        for (size_t k = 0; k < n; ++k) {
            b.lengths[size_t(b.count) + k] = lengths[i + k];
            bytes += lengths[i + k];
        }
        b.count += int64_t(n);
        b.bytes += bytes;
        index.line_count += int64_t(n);
        index.byte_count += bytes;
        i += n;
    }
}

// Each entry is the sum over the blocks before it: counts of 3, 2 and 4 give line starts 0, 3 and
// 5.
void line_index_rebuild_prefixes(Line_Index& index) {
    size_t n = index.blocks.size();
    index.block_byte_starts.resize(n);
    index.block_line_starts.resize(n);
    int64_t bytes = 0;
    int64_t lines = 0;
    for (size_t i = 0; i < n; i++) {
        index.block_byte_starts[i] = bytes;
        index.block_line_starts[i] = uint32_t(lines);
        bytes += index.blocks[i]->bytes;
        lines += index.blocks[i]->count;
    }
}

void line_index_destroy(Line_Index& index) {
    index.blocks.clear();
    index.blocks.shrink_to_fit();
    index.block_byte_starts = {};
    index.block_line_starts = {};
    index.line_count = 0;
    index.byte_count = 0;
}

// Moves everything past the first half into a new block right after this one. The block must hold
// at least half the capacity, or the upper count would be negative. Later blocks move up by one
// index and the prefixes no longer match, so the caller must rebuild them; the index totals do not
// change.
void line_index_split_block(Line_Index& index, int64_t block) {
    Line_Block& old = *index.blocks[size_t(block)];
    auto upper = std::make_unique<Line_Block>();
    int64_t half = line_block_capacity / 2;
    upper->count = old.count - half;
    memcpy(upper->lengths, old.lengths + half, size_t(upper->count) * sizeof(uint32_t));
    old.count = half;
    old.bytes = 0;
    for (int64_t i = 0; i < old.count; i++) old.bytes += old.lengths[i];
    for (int64_t i = 0; i < upper->count; i++) upper->bytes += upper->lengths[i];
    index.blocks.insert(index.blocks.begin() + block + 1, std::move(upper));
}

void line_index_locate(const Line_Index& index, int64_t line, int64_t& block, int64_t& place) {
    int64_t lo = 0, hi = int64_t(index.blocks.size()) - 1;
    while (lo < hi) {
        // Rounds up because lo = mid must make progress; rounding down would loop forever once hi
        // is lo + 1.
        int64_t mid = (lo + hi + 1) / 2;
        if (int64_t(index.block_line_starts[size_t(mid)]) <= line) lo = mid;
        else hi = mid - 1;
    }
    block = lo;
    // Not limited to the block: a line past the end gives a place at or beyond the last block's
    // count, which callers clamp or test.
    place = line - int64_t(index.block_line_starts.empty() ? 0 : index.block_line_starts[size_t(lo)]);
}

namespace {

// Inserts at (block, place) without touching the prefixes; splits a full block first. Returns
// where the line went.
void insert_at(Line_Index& index, int64_t& block, int64_t& place, uint32_t length) {
    if (index.blocks[size_t(block)]->count >= line_block_capacity) {
        line_index_split_block(index, block);
        int64_t half = line_block_capacity / 2;
        // A place equal to half stays in the lower block as its new end, which is the same
        // position in the text as the front of the upper one.
        if (place > half) {
            block++;
            place -= half;
        }
    }
    Line_Block& b = *index.blocks[size_t(block)];
    // The split above guarantees a free entry for the shifted tail; place must lie between 0 and
    // count.
    memmove(b.lengths + place + 1, b.lengths + place, size_t(b.count - place) * sizeof(uint32_t));
    b.lengths[place] = length;
    b.count++;
    b.bytes += length;
    index.line_count++;
    index.byte_count += length;
}

// Brings the prefixes up to date after blocks [first, last] changed their contents but no block
// was added or removed: the touched blocks are re-chained and every later block is shifted by one
// delta, which walks two flat arrays instead of every block. Typing in a long file stays cheap.
void fix_prefixes(Line_Index& index, int64_t first, int64_t last) {
    int64_t n = int64_t(index.blocks.size());
    // A differing size means blocks were added or removed, so old entries no longer pair with
    // blocks and a delta cannot repair them.
    if (int64_t(index.block_byte_starts.size()) != n) {
        line_index_rebuild_prefixes(index);
        return;
    }
    first = std::max<int64_t>(first, 0);
    last = std::min(last, n - 1);
    // Begins after first, because a change inside a block does not move that block's own start.
    for (int64_t i = first + 1; i <= last; i++) {
        index.block_byte_starts[size_t(i)] = index.block_byte_starts[size_t(i - 1)] + index.blocks[size_t(i - 1)]->bytes;
        index.block_line_starts[size_t(i)] = uint32_t(index.block_line_starts[size_t(i - 1)] + index.blocks[size_t(i - 1)]->count);
    }
    if (last + 1 >= n) return;
    const Line_Block& lb = *index.blocks[size_t(last)];
    // The delta is where the next block should now start minus where it is recorded: a block at
    // byte 100 that now holds 45 bytes, with the next recorded at 150, gives -5.
    int64_t byte_delta = index.block_byte_starts[size_t(last)] + lb.bytes - index.block_byte_starts[size_t(last + 1)];
    int64_t line_delta = int64_t(index.block_line_starts[size_t(last)]) + lb.count - int64_t(index.block_line_starts[size_t(last + 1)]);
    if (byte_delta == 0 && line_delta == 0) return;
    int64_t* bs = index.block_byte_starts.data();
    uint32_t* ls = index.block_line_starts.data();
    for (int64_t i = last + 1; i < n; i++) {
        bs[i] += byte_delta;
        ls[i] = uint32_t(int64_t(ls[i]) + line_delta);
    }
}

}  // namespace

void line_index_insert_one(Line_Index& index, int64_t line, uint32_t length) {
    if (index.blocks.empty()) {
        index.blocks.push_back(std::make_unique<Line_Block>());
        line_index_rebuild_prefixes(index);
    }
    int64_t block, place;
    line_index_locate(index, line, block, place);
    // A line past the end is added after the last one.
    place = std::clamp<int64_t>(place, 0, index.blocks[size_t(block)]->count);
    insert_at(index, block, place, length);
    line_index_rebuild_prefixes(index);
}

void line_index_remove_one(Line_Index& index, int64_t line) {
    line_index_replace_lines(index, line, line, {});
}

// The range is inclusive: last = first - 1 makes this a pure insertion, and empty lengths a pure
// removal. Removal refreshes the prefixes before the insertion looks up first again, since that
// lookup depends on them.
void line_index_replace_lines(Line_Index& index, int64_t first, int64_t last, std::span<const uint32_t> lengths) {
    if (index.blocks.empty()) {
        index.blocks.push_back(std::make_unique<Line_Block>());
        line_index_rebuild_prefixes(index);
    }
    // Remove [first, last] block by block; a block emptied this way goes unless it is the only one.
    if (first <= last && first < index.line_count) {
        last = std::min(last, index.line_count - 1);
        int64_t block, place;
        line_index_locate(index, first, block, place);
        int64_t first_block = block;
        bool structural = false;
        int64_t remaining = last - first + 1;
        while (remaining > 0 && block < int64_t(index.blocks.size())) {
            Line_Block& b = *index.blocks[size_t(block)];
            int64_t n = std::min(remaining, b.count - place);
            int64_t removed_bytes = 0;
            for (int64_t i = 0; i < n; i++) removed_bytes += b.lengths[place + i];
            memmove(b.lengths + place, b.lengths + place + n, size_t(b.count - place - n) * sizeof(uint32_t));
            b.count -= n;
            b.bytes -= removed_bytes;
            index.line_count -= n;
            index.byte_count -= removed_bytes;
            remaining -= n;
            // After an erase, block already names the following one, so it is not advanced.
            // Keeping the last block, even empty, leaves the insertion below a place to write.
            if (b.count == 0 && index.blocks.size() > 1) {
                index.blocks.erase(index.blocks.begin() + block);
                structural = true;
            } else {
                block++;
            }
            place = 0;
        }
        // Without an erase, block advanced on each pass, so block - 1 is the last one touched.
        if (structural) line_index_rebuild_prefixes(index);
        else fix_prefixes(index, first_block, block - 1);
    }
    if (lengths.empty()) return;
    int64_t block, place;
    line_index_locate(index, first, block, place);
    place = std::clamp<int64_t>(place, 0, index.blocks[size_t(block)]->count);
    int64_t first_block = block;
    size_t block_total = index.blocks.size();
    for (uint32_t length : lengths) {
        insert_at(index, block, place, length);
        place++;
        // The next line number lands at the front of the following block when this one ends
        // here, as a fresh lookup of it would.
        if (place == index.blocks[size_t(block)]->count && block + 1 < int64_t(index.blocks.size())) {
            block++;
            place = 0;
        }
    }
    // Inserting can add blocks but not remove them, so an equal number proves that no split took
    // place and the cheaper update is enough.
    if (index.blocks.size() != block_total) line_index_rebuild_prefixes(index);
    else fix_prefixes(index, first_block, block);
}

// A line outside the index gives 0, the same as a stored length of zero, so callers that must tell
// them apart compare with line_count.
uint32_t line_index_length(const Line_Index& index, int64_t line) {
    if (line < 0 || line >= index.line_count || index.blocks.empty()) return 0;
    int64_t block, place;
    line_index_locate(index, line, block, place);
    const Line_Block& b = *index.blocks[size_t(block)];
    if (place < 0 || place >= b.count) return 0;
    return b.lengths[place];
}

}  // namespace qv
