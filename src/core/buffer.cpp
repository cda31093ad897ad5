/*
 * Holds a text in a gap buffer and keeps an index of line lengths in step with it. Loading counts
 * the lengths as the bytes arrive, building from a string scans the two sides of the gap, and
 * buffer_replace swaps the entries of the lines it touched. Offsets are positions in the text with
 * the gap left out; line lookups go through the index, while UTF-16 counts read the bytes
 * themselves. Changing the gap buffer without the index would make later line lookups wrong, so an
 * edit updates both in one call.
 */
#include "core/buffer.h"

#include <new>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/long_line.h"
#include "platform/files.h"

namespace qv {

namespace {

// Line lengths from pieces of text that arrive in order.
struct Line_Counter {
    Line_Index* lines = nullptr;
    int64_t line_start = 0;  // offset where the current line began
    int64_t seen = 0;        // bytes fed so far
};

// Must see the pieces in text order: line_start and seen carry over, so a line may span pieces.
// With "ab\nc" and then "d\n", the first call emits 3 and leaves line_start 3 and seen 4; the
// second finds its break at offset 5 and emits 6 - 3 = 3 for "cd\n".
void count_piece(void* user, const char* data, int64_t size) {
    auto& c = *static_cast<Line_Counter*>(user);
    const char* p = data;
    const char* end = data + size;
    const int64_t base = c.seen;
    // Lengths go to the index a few hundred at a time.
    uint32_t pending[512];
    size_t count = 0;
    // A stored length includes the line break, so the lengths add up to the byte count.
    auto emit = [&](const char* nl) {
        int64_t at = base + (nl - data);
        pending[count++] = uint32_t(at + 1 - c.line_start);
        c.line_start = at + 1;
        if (count == std::size(pending)) {
            line_index_append_lengths(*c.lines, {pending, count});
            count = 0;
        }
    };
#if defined(__SSE2__)
    // 64 bytes at a time into one bit mask of line breaks: no call per line.
    const __m128i nl = _mm_set1_epi8('\n');
    for (; end - p >= 64; p += 64) {
        auto bits = [&](int k) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            return uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, nl))));
        };
        uint64_t mask = bits(0) | bits(1) << 16 | bits(2) << 32 | bits(3) << 48;
        // Clearing the lowest set bit each round visits the breaks in ascending order, which emit
        // relies on because it measures from the previous break.
        for (; mask; mask &= mask - 1) emit(p + __builtin_ctzll(mask));
    }
#endif
    // The last bytes short of a 64-byte block, or the whole piece without SSE2.
    for (; p < end; ++p)
        if (*p == '\n') emit(p);
    line_index_append_lengths(*c.lines, {pending, count});
    c.seen += size;
}

// Adds the text after the last break as a line even when it is empty: "a\n" gives lengths 2 and 0,
// and an empty text gives one line of length 0. The prefixes are rebuilt once here, after all
// lengths are in, because the lookups by block start read them.
void finish_lines(Line_Counter& c) {
    line_index_append_length(*c.lines, uint32_t(c.seen - c.line_start));
    line_index_rebuild_prefixes(*c.lines);
}

void build_lines(Buffer& b) {
    Line_Counter c{&b.lines};
    std::string_view before = gap_buffer_before(b.gap), after = gap_buffer_after(b.gap);
    count_piece(&c, before.data(), int64_t(before.size()));
    count_piece(&c, after.data(), int64_t(after.size()));
    finish_lines(c);
}

}  // namespace

std::unique_ptr<Buffer> buffer_empty() {
    auto b = std::make_unique<Buffer>();
    b->gap = gap_buffer_make();
    line_index_append_length(b->lines, 0);
    line_index_rebuild_prefixes(b->lines);
    return b;
}

std::unique_ptr<Buffer> buffer_load(const std::string& path, std::string* error) {
    File_Bytes bytes;
    // The line index of a text that only just fitted may not: that is a failed load, not a crash.
    try {
        auto b = std::make_unique<Buffer>();
        // Lines are counted as each piece arrives, while it is still in the cache.
        Line_Counter lines{&b->lines};
        // The reader feeds count_piece while it fills the block, and is asked to leave room for a
        // gap in that same block.
        if (!file_read_bytes(path, gap_buffer_min_gap, bytes, error, count_piece, &lines)) return nullptr;
        remove_stale_temporaries(path);
        finish_lines(lines);
        // The text stays where it was read, at the front of the block, and the spare room behind
        // it becomes the gap, so nothing is copied.
        b->gap.data = std::move(bytes.data);
        b->gap.capacity = bytes.capacity;
        b->gap.length = bytes.size;
        b->gap.gap_start = bytes.size;
        b->gap.gap_end = bytes.capacity;
        return b;
    } catch (const std::bad_alloc&) {
        if (error) *error = "not enough memory to open " + path;
        return nullptr;
    }
}

std::unique_ptr<Buffer> buffer_from_text(std::string_view text) {
    auto b = std::make_unique<Buffer>();
    b->gap = gap_buffer_make(int64_t(text.size()) + gap_buffer_min_gap);
    gap_buffer_insert(b->gap, 0, text);
    build_lines(*b);
    return b;
}

void buffer_destroy(std::unique_ptr<Buffer>& buffer) { buffer.reset(); }

// Sums the lengths in front of the line within its block, starting from the block's own offset: a
// block at 100 with lengths 5 and 7 puts its third line at 112. Lines below 1 give 0 and lines
// past the last give the text's end.
int64_t buffer_line_start(const Buffer* b, int64_t line) {
    if (!b) return 0;
    const Line_Index& li = b->lines;
    if (line < 1) return 0;
    if (line >= li.line_count) return li.byte_count;
    int64_t block, place;
    line_index_locate(li, line, block, place);
    const Line_Block& blk = *li.blocks[size_t(block)];
    int64_t off = li.block_byte_starts[size_t(block)];
    for (int64_t i = 0; i < place; i++) off += blk.lengths[i];
    return off;
}

// Steps back over "\n" and then over a "\r" before it: for "ab\r\n" at 10 the end goes from 14 to
// 13 to 12. A "\r" without "\n" counts as text.
int64_t buffer_line_end(const Buffer* b, int64_t line) {
    if (!b) return 0;
    int64_t start = buffer_line_start(b, line);
    int64_t len = line_index_length(b->lines, line);
    int64_t end = start + len;
    if (len == 0 || buffer_byte_at(*b, end - 1) != '\n') return end;
    end--;
    // The line is just "\n". On the first line the next check would read offset -1.
    if (end == start) return start;
    if (buffer_byte_at(*b, end - 1) == '\r') end--;
    return end;
}

// Finds the block by binary search on block starts, then the line by adding up lengths. A line
// break belongs to the line it ends, and offsets at or past the text's end give the last line.
int64_t buffer_line_of_offset(const Buffer* b, int64_t offset) {
    if (!b) return 0;
    const Line_Index& li = b->lines;
    if (offset <= 0 || li.line_count <= 1) return 0;
    if (offset >= li.byte_count) return li.line_count - 1;
    int64_t lo = 0, hi = int64_t(li.blocks.size()) - 1;
    while (lo < hi) {
        // Rounds up because lo moves to mid itself: with lo 2 and hi 3, rounding down would pick 2
        // forever.
        int64_t mid = (lo + hi + 1) / 2;
        if (li.block_byte_starts[size_t(mid)] <= offset) lo = mid;
        else hi = mid - 1;
    }
    const Line_Block& blk = *li.blocks[size_t(lo)];
    int64_t pos = li.block_byte_starts[size_t(lo)];
    int64_t first = li.block_line_starts[size_t(lo)];
    for (int64_t i = 0; i < blk.count; i++) {
        pos += blk.lengths[i];
        if (pos > offset) return first + i;
    }
    return first + std::max<int64_t>(blk.count - 1, 0);
}

int utf8_decode(const char* s, int64_t len, uint32_t& cp) {
    if (len <= 0) return 0;
    auto u = reinterpret_cast<const unsigned char*>(s);
    unsigned char c = u[0];
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    int n;
    uint32_t v;
    uint32_t min;
    // C0 and C1 could only start overlong forms, 80 to BF are continuation bytes, and lead bytes
    // above F4 lie past the last code point. E2 82 AC starts with v = 2, becomes 0x82 and ends as
    // 0x20AC.
    if (c >= 0xC2 && c <= 0xDF) { n = 2; v = c & 0x1F; min = 0x80; }
    else if (c >= 0xE0 && c <= 0xEF) { n = 3; v = c & 0x0F; min = 0x800; }
    else if (c >= 0xF0 && c <= 0xF4) { n = 4; v = c & 0x07; min = 0x10000; }
    else return 0;
    // A sequence cut off by len counts as invalid, so callers must show the bytes that follow the
    // point where they want to stop.
    if (len < n) return 0;
    for (int i = 1; i < n; i++) {
        if ((u[i] & 0xC0) != 0x80) return 0;
        v = (v << 6) | (u[i] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not code points.
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    cp = v;
    return n;
}

void utf8_append(std::string& out, uint32_t cp) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

namespace {

// UTF-16 units of the code points of p that start before stop, decoding with at most avail bytes
// in view (invalid bytes one unit each). Returns where the last one ends.
int64_t count_units(const char* p, int64_t stop, int64_t avail, int64_t& units) {
    int64_t i = 0;
    while (i < stop) {
        // Eight ASCII bytes at a time.
        if (i + 8 <= stop) {
            uint64_t word;
            // Copied rather than read through a pointer, since p + i may be unaligned. A set top
            // bit in any of the eight bytes sends them to the slower path.
            std::memcpy(&word, p + i, 8);
            if (!(word & 0x8080808080808080ull)) {
                units += 8;
                i += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(p[i]) < 0x80) {
            units++;
            i++;
            continue;
        }
        uint32_t cp = 0;
        int n = utf8_decode(p + i, std::min<int64_t>(avail - i, 4), cp);
        if (n == 0) {
            units++;
            i++;
            continue;
        }
        // Code points above U+FFFF take a surrogate pair in UTF-16.
        units += cp > 0xFFFF ? 2 : 1;
        i += n;
    }
    // Can be up to three bytes past stop when the last code point straddles it; the caller
    // continues from there.
    return i;
}

}  // namespace

int64_t utf16_length(std::string_view text) {
    int64_t units = 0;
    count_units(text.data(), int64_t(text.size()), int64_t(text.size()), units);
    return units;
}

int64_t utf16_units_between(const Buffer& b, int64_t from, int64_t to) {
    from = std::clamp<int64_t>(from, 0, b.gap.length);
    to = std::clamp<int64_t>(to, from, b.gap.length);
    const Gap_Buffer& g = b.gap;
    const char* d = g.data.get();
    // The size of the gap. A text offset at or past gap_start lies this many bytes further on in
    // the block.
    const int64_t after = g.gap_end - g.gap_start;
    int64_t units = 0;
    // A range on one side of the gap is contiguous: count it in place.
    if (to <= g.gap_start) {
        count_units(d + from, to - from, to - from, units);
        return units;
    }
    int64_t p = from;
    if (p < g.gap_start) {
        // In place while a code point cannot reach the gap, the seam from a copy of a few bytes.
        if (g.gap_start - 3 > p) p += count_units(d + p, g.gap_start - 3 - p, g.gap_start - p, units);
        // At most three bytes are left before the gap, and a code point starting there needs at
        // most three more, so eight are enough. With E2 before the gap and 82 AC after it, the
        // copy counts one unit and p ends two bytes past the gap's start.
        char seam[8];
        int64_t n = gap_buffer_copy(g, p, std::min<int64_t>(8, to - p), seam);
        p += count_units(seam, g.gap_start - p, n, units);
    }
    if (p < to) count_units(d + p + after, to - p, to - p, units);
    return units;
}

int64_t buffer_utf16_length(const Buffer* b, int64_t offset, int64_t count) {
    if (!b || count < 1) return 0;
    offset = std::clamp<int64_t>(offset, 0, b->gap.length);
    int64_t end = std::min(offset + count, b->gap.length);
    // From a long line's start, as column questions ask: from the line's checkpoints.
    if (end - offset > long_line_threshold) {
        int64_t line = buffer_line_of_offset(b, offset);
        if (buffer_line_start(b, line) == offset) {
            int64_t e = buffer_line_end(b, line);
            // A range that runs into the line break or beyond falls through to the direct count.
            if (end <= e) return long_line_utf16(*b, line, offset, e, end);
        }
    }
    return utf16_units_between(*b, offset, end);
}

int64_t buffer_byte_column(const Buffer* b, int64_t offset) {
    if (!b) return 0;
    int64_t line = buffer_line_of_offset(b, offset);
    int64_t start = buffer_line_start(b, line);
    int64_t end = buffer_line_end(b, line);
    return std::max<int64_t>(0, std::min(offset - start, end - start));
}

namespace {

struct Position {
    int64_t line, column, utf16;
};

// Both columns stop before the line break: an offset on the "\n" of "abc\r\n" gets column 3, and
// the UTF-16 count covers the same three bytes.
Position position_of(const Buffer& b, int64_t offset) {
    Position p;
    p.line = buffer_line_of_offset(&b, offset);
    int64_t start = buffer_line_start(&b, p.line);
    int64_t end = buffer_line_end(&b, p.line);
    p.column = std::max<int64_t>(0, std::min(offset - start, end - start));
    p.utf16 = buffer_utf16_length(&b, start, p.column);
    return p;
}

}  // namespace

// Replaces [start, end) after clamping it, and reports the edit in old and new positions. The
// range actually replaced is in the result, so callers should use that rather than their
// arguments.
Buffer_Edit buffer_replace(Buffer& b, int64_t start, int64_t end, std::string_view text) {
    int64_t length = b.gap.length;
    start = std::clamp<int64_t>(start, 0, length);
    end = std::clamp<int64_t>(end, start, length);

    Buffer_Edit e;
    e.start = start;
    e.old_end = end;
    // Old positions are taken before the gap buffer changes, since they depend on the old bytes
    // and the old index.
    Position ps = position_of(b, start);
    Position pe = end == start ? ps : position_of(b, end);
    e.start_line = ps.line;
    e.start_column = ps.column;
    e.start_utf16 = ps.utf16;
    e.old_end_line = pe.line;
    e.old_end_column = pe.column;
    e.old_end_utf16 = pe.utf16;

    int64_t S = ps.line;
    int64_t E = pe.line;
    int64_t R = buffer_line_start(&b, S);
    bool e_last = E >= b.lines.line_count - 1;
    int64_t next_start = e_last ? 0 : buffer_line_start(&b, E + 1);
    const int64_t old_line_count = b.lines.line_count;
    // Measured now because the long-line checkpoints need the first line's old end, which is gone
    // after the edit.
    const int64_t old_first_end = b.long_lines.empty() ? 0 : buffer_line_end(&b, S);

    gap_buffer_delete(b.gap, start, end - start);
    gap_buffer_insert(b.gap, start, text);

    int64_t inserted = int64_t(text.size());
    int64_t deleted = end - start;
    // Where the rewritten lines end in the new text: if the following line began at 20, deleting 3
    // bytes and inserting 5 moves that to 22.
    int64_t C = e_last ? b.gap.length : next_start + inserted - deleted;

    // Only the inserted bytes can hold new line breaks: before start the first line has none,
    // and after end the last has only its own at its end. Scanned in place on both sides of the
    // gap (a copy would keep a second copy of a large paste alive in the scratch space); the rest
    // of a long line is never read.
    b.scratch_lengths.clear();
    int64_t line_begin = R;
    // Offsets here are text offsets; piece_start is the one that piece[0] stands for, which lets
    // the same code read either side of the gap.
    auto scan = [&](const char* piece, int64_t piece_start, int64_t from, int64_t to) {
        int64_t p = from;
        while (p < to) {
            const void* nl = memchr(piece + (p - piece_start), '\n', size_t(to - p));
            if (!nl) break;
            int64_t at = piece_start + (static_cast<const char*>(nl) - piece);
            b.scratch_lengths.push_back(uint32_t(at + 1 - line_begin));
            line_begin = at + 1;
            p = at + 1;
        }
    };
    const Gap_Buffer& g = b.gap;
    const int64_t inserted_end = start + inserted;
    if (start < g.gap_start) scan(g.data.get(), 0, start, std::min(inserted_end, g.gap_start));
    if (inserted_end > g.gap_start)
        scan(g.data.get() + g.gap_end, g.gap_start, std::max(start, g.gap_start), inserted_end);
    // What follows the last inserted break, including the old line's own break. Inserting "X\nY"
    // at 1 in "ab\ncd\n" gives C = 6; the scan pushes 3 for "aX\n" and the tail is 3 for "Yb\n".
    int64_t tail = C - line_begin;
    // The last line keeps its entry even at length 0, as after inserting "x\n" at the end of the
    // text.
    if (e_last || tail > 0) b.scratch_lengths.push_back(uint32_t(tail));

    line_index_replace_lines(b.lines, S, E, b.scratch_lengths);
    // Runs after the index update, because it passes on how many lines were gained or lost.
    long_lines_on_replace(b, {start, end, inserted, S, E, old_first_end, b.lines.line_count - old_line_count});

    b.version++;
    b.modified = true;

    e.new_end = start + inserted;
    e.version = int64_t(b.version);
    // Needs the updated index, so it cannot move up beside the old positions.
    Position pn = position_of(b, e.new_end);
    e.new_end_line = pn.line;
    e.new_end_column = pn.column;
    e.new_end_utf16 = pn.utf16;
    return e;
}

int64_t buffer_copy_range(const Buffer& b, int64_t offset, int64_t count, std::span<char> dest) {
    if (count <= 0 || dest.empty()) return 0;
    // gap_buffer_copy gets a bare pointer, so the size of dest has to be enforced here.
    count = std::min<int64_t>(count, int64_t(dest.size()));
    return gap_buffer_copy(b.gap, offset, count, dest.data());
}

std::string buffer_snapshot(const Buffer& b) {
    std::string s(size_t(b.gap.length), '\0');
    gap_buffer_copy(b.gap, 0, b.gap.length, s.data());
    return s;
}

std::string buffer_text_range(const Buffer& b, int64_t start, int64_t end) {
    start = std::clamp<int64_t>(start, 0, b.gap.length);
    end = std::clamp<int64_t>(end, start, b.gap.length);
    std::string s(size_t(end - start), '\0');
    gap_buffer_copy(b.gap, start, end - start, s.data());
    return s;
}

std::string_view buffer_line_text(const Buffer& b, int64_t line, std::vector<char>& dest) {
    int64_t start = buffer_line_start(&b, line);
    int64_t len = std::max<int64_t>(0, buffer_line_end(&b, line) - start);
    dest.resize(size_t(len));
    gap_buffer_copy(b.gap, start, len, dest.data());
    return {dest.data(), size_t(len)};
}

bool buffer_write_raw(const Buffer* b, const std::string& path, std::string* error) {
    if (!b || path.empty()) {
        if (error) *error = "nothing to write";
        return false;
    }
    // What an earlier save that died part way left beside the file goes now.
    remove_stale_temporaries(path);
    // Both sides of the gap are handed over in text order, which avoids building a joined copy of
    // the text.
    std::string_view parts[2] = {gap_buffer_before(b->gap), gap_buffer_after(b->gap)};
    return file_write_atomic_parts(path, parts, error);
}

}  // namespace qv
