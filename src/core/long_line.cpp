#include "core/long_line.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <span>
#include <type_traits>
#include <vector>
#include <utf8proc.h>

namespace qv {

namespace {

constexpr int64_t walk_chunk = 1 << 16;
// How far back a safe start is looked for before a caret step walks from a checkpoint instead.
constexpr int64_t safe_back_limit = 1 << 16;
// Checkpoints are about this many bytes apart: a question walks at most this far from one, and
// a 10 MB line keeps some 600 of them (24 KiB).
constexpr int64_t checkpoint_every = 1 << 14;
constexpr size_t max_long_lines = 8;
// After an edit, how many of the checkpoints past it a walk tries to meet in the same state
// before the rest are given up (to be rebuilt when asked).
constexpr int resync_tries = 4;

// Where a walk over a line stands: before the code point at pos.
struct Walk {
    int64_t pos = 0;
    int64_t utf16 = 0;   // units before pos
    int64_t column = 0;  // cluster starts before pos
    uint32_t prev = 0;
    int32_t state = 0;
    bool first = true;
};

// Where a walk stops: at the first code point start at or past limit, at the cluster start with
// `column` clusters before it, or at the first code point start with `utf16` units before it.
struct Goal {
    int64_t limit;
    int64_t column = INT64_MAX;
    int64_t utf16 = INT64_MAX;
};

// Told nothing: runs of ASCII are then counted eight bytes at a time.
struct Count_Only {
    bool operator()(int64_t) const { return true; }
};

Walk walk_at(const Line_Checkpoint& m, int64_t s) {
    return {s + m.offset, m.utf16, m.column, m.prev, m.state, m.first};
}

Line_Checkpoint mark_at(const Walk& w, int64_t s) {
    return {w.pos - s, w.utf16, w.column, w.prev, w.state, w.first};
}

// Bytes [offset, offset + count) in one piece: in place when they lie on one side of the gap.
const char* view_of(const Buffer& b, int64_t offset, int64_t count, char* scratch) {
    const Gap_Buffer& g = b.gap;
    if (offset + count <= g.gap_start) return g.data.get() + offset;
    if (offset >= g.gap_start) return g.data.get() + offset + (g.gap_end - g.gap_start);
    gap_buffer_copy(g, offset, count, scratch);
    return scratch;
}

char* walk_scratch() {
    static thread_local std::vector<char> bytes(size_t(walk_chunk + 4));
    return bytes.data();
}

// Walks w on over a line ending at line_end until the goal. on_start is told each cluster start
// the walk passes and stops it there (before that cluster) by returning false.
template <class F>
void walk(const Buffer& b, Walk& w, int64_t line_end, const Goal& g, F&& on_start) {
    constexpr bool each = !std::is_same_v<std::decay_t<F>, Count_Only>;
    const int64_t limit = std::min(g.limit, line_end);
    char* scratch = walk_scratch();
    while (w.pos < limit) {
        const int64_t base = w.pos;
        // A code point starting before the chunk's end may take three bytes more.
        const int64_t n = std::min(std::min(walk_chunk, limit - base) + 4, line_end - base);
        const char* text = view_of(b, base, n, scratch);
        const auto* s = reinterpret_cast<const unsigned char*>(text);
        const int64_t stop = std::min({limit - base, n, walk_chunk});
        int64_t k = 0;
        // A cluster starts at k: the walk stops before it when the goal or on_start says so,
        // else counts it.
        auto stops_at = [&](int64_t at) {
            if (w.column == g.column) return true;
            if constexpr (each) {
                if (!on_start(base + at)) return true;
            }
            ++w.column;
            return false;
        };
        while (k < stop) {
            if (w.utf16 >= g.utf16) {
                w.pos = base + k;
                return;
            }
            unsigned char c = s[k];
            if (c < 0x80 && !w.first && w.prev < 0x80) {
                // A run of ASCII: every byte starts a cluster but the LF of a CR LF, each is one
                // unit, and the segmenter's state starts afresh.
                if constexpr (!each) {
                    constexpr uint64_t high = 0x8080808080808080ull, ones = 0x0101010101010101ull;
                    for (int64_t room = std::min({stop - k, g.column - w.column, g.utf16 - w.utf16}); room >= 8;
                         room -= 8) {
                        uint64_t word;
                        std::memcpy(&word, s + k, 8);
                        uint64_t lf = word ^ (ones * '\n');
                        if ((word & high) || ((lf - ones) & ~lf & high)) break;
                        k += 8;
                        w.column += 8;
                        w.utf16 += 8;
                        w.prev = s[k - 1];
                        w.state = 0;
                    }
                }
                for (; k < stop && s[k] < 0x80; ++k) {
                    if (w.utf16 >= g.utf16) {
                        w.pos = base + k;
                        return;
                    }
                    if (!(w.prev == '\r' && s[k] == '\n') && stops_at(k)) {
                        w.pos = base + k;
                        return;
                    }
                    w.prev = s[k];
                    w.state = 0;
                    ++w.utf16;
                }
                continue;
            }
            uint32_t cp;
            int len;
            if (c < 0x80) {
                cp = c;
                len = 1;
            } else {
                len = decode_at(text + k, n - k, cp);
            }
            // The segmenter's state changes only once the code point is taken.
            int32_t state = w.state;
            bool brk = w.first || utf8proc_grapheme_break_stateful(utf8proc_int32_t(w.prev), utf8proc_int32_t(cp), &state);
            if (brk && stops_at(k)) {
                w.pos = base + k;
                return;
            }
            w.utf16 += cp > 0xFFFF ? 2 : 1;
            w.prev = cp;
            w.state = state;
            w.first = false;
            k += len;
        }
        w.pos = base + k;
    }
}

// A position at or before `at` (and not before line_start) where a cluster starts whatever came
// before: between two ASCII bytes other than CR LF, or the line's start. -1 when there is none
// within reach and the line's start is out of reach too.
int64_t safe_start(const Buffer& b, int64_t line_start, int64_t at) {
    char window[4096];
    int64_t low = std::max(line_start, at - safe_back_limit);
    // Candidates p in (lo, hi] need the bytes lo..hi.
    for (int64_t hi = at; hi > low;) {
        int64_t lo = std::max(low, hi - int64_t(sizeof window) + 1);
        int64_t n = buffer_copy_range(b, lo, hi - lo + 1, std::span<char>(window, sizeof window));
        for (int64_t p = hi; p > lo; --p) {
            int64_t k = p - lo;
            if (k >= n) continue;
            unsigned char x = static_cast<unsigned char>(window[k - 1]), y = static_cast<unsigned char>(window[k]);
            if (x < 0x80 && y < 0x80 && !(x == '\r' && y == '\n')) return p;
        }
        hi = lo;
    }
    return low == line_start ? line_start : -1;
}

Line_Checkpoints& entry_for(const Buffer& b, int64_t line, int64_t s) {
    for (Line_Checkpoints& c : b.long_lines) {
        if (c.line != line) continue;
        // Edits keep an entry's start; one that moved regardless is started again.
        if (c.start != s) {
            c.start = s;
            c.marks.assign(1, Line_Checkpoint{});
        }
        c.used = ++b.long_line_tick;
        return c;
    }
    if (b.long_lines.size() >= max_long_lines)
        b.long_lines.erase(std::min_element(b.long_lines.begin(), b.long_lines.end(),
                                            [](const auto& x, const auto& y) { return x.used < y.used; }));
    Line_Checkpoints& c = b.long_lines.emplace_back();
    c.line = line;
    c.start = s;
    c.used = ++b.long_line_tick;
    c.marks.assign(1, Line_Checkpoint{});
    return c;
}

// The last checkpoint for which wanted holds (it must hold for the line's start and, once false,
// stay false), checkpoints being added first as far as the question needs.
template <class P>
std::pair<Line_Checkpoints*, size_t> seek_mark(const Buffer& b, int64_t line, int64_t s, int64_t e, P&& wanted) {
    Line_Checkpoints& c = entry_for(b, line, s);
    while (wanted(c.marks.back()) && c.marks.back().offset + checkpoint_every + 4 <= e - s) {
        Walk w = walk_at(c.marks.back(), s);
        walk(b, w, e, Goal{w.pos + checkpoint_every}, Count_Only{});
        c.marks.push_back(mark_at(w, s));
    }
    auto it = std::partition_point(c.marks.begin(), c.marks.end(), wanted);
    return {&c, size_t(it - c.marks.begin()) - 1};
}

template <class P>
Walk seek(const Buffer& b, int64_t line, int64_t s, int64_t e, P&& wanted) {
    auto [c, i] = seek_mark(b, line, s, e, wanted);
    return walk_at(c->marks[i], s);
}

Walk seek_offset(const Buffer& b, int64_t line, int64_t s, int64_t e, int64_t offset) {
    return seek(b, line, s, e, [&](const Line_Checkpoint& m) { return s + m.offset <= offset; });
}

// After an edit, walks from the entry's last checkpoint over the new text to the checkpoints
// that were past the edit (offsets here from the text's start, already moved by the edit). Where
// the walk meets one in the same state, what follows it is what followed it before: it and all
// after it are kept, their counts moved by what the walk found.
void resync(const Buffer& b, Line_Checkpoints& c, int64_t s, int64_t e, const std::vector<Line_Checkpoint>& carried,
            int64_t budget) {
    Walk w = walk_at(c.marks.back(), s);
    size_t i = 0;
    for (int tries = 0; tries < resync_tries && i < carried.size(); ++tries) {
        const Line_Checkpoint& old = carried[i];
        const int64_t target = old.offset;
        if (target >= e || target - w.pos > budget) return;
        // Checkpoints on the way, none closer to the target than half the spacing (or typing
        // would add one per keystroke).
        while (s + c.marks.back().offset + checkpoint_every + checkpoint_every / 2 < target && w.pos < target) {
            walk(b, w, e, Goal{s + c.marks.back().offset + checkpoint_every}, Count_Only{});
            c.marks.push_back(mark_at(w, s));
        }
        if (w.pos < target) walk(b, w, e, Goal{target}, Count_Only{});
        if (w.pos == target && w.prev == old.prev && w.state == old.state && w.first == old.first) {
            const int64_t du = w.utf16 - old.utf16, dc = w.column - old.column;
            for (; i < carried.size(); ++i) {
                Line_Checkpoint m = carried[i];
                m.offset -= s;
                m.utf16 += du;
                m.column += dc;
                if (m.offset > c.marks.back().offset) c.marks.push_back(m);
            }
            return;
        }
        while (i < carried.size() && carried[i].offset <= w.pos) ++i;
    }
}

}  // namespace

int64_t long_line_utf16(const Buffer& b, int64_t line, int64_t s, int64_t e, int64_t offset) {
    Walk w = seek_offset(b, line, s, e, offset);
    return w.utf16 + utf16_units_between(b, w.pos, offset);
}

int64_t long_line_column_of_offset(const Buffer& b, int64_t line, int64_t s, int64_t e, int64_t offset) {
    Walk w = seek_offset(b, line, s, e, offset);
    walk(b, w, e, Goal{offset}, Count_Only{});
    return w.column;
}

int64_t long_line_offset_of_column(const Buffer& b, int64_t line, int64_t s, int64_t e, int64_t column) {
    Walk w = seek(b, line, s, e, [&](const Line_Checkpoint& m) { return m.column <= column; });
    walk(b, w, e, Goal{e, column}, Count_Only{});
    return std::min(w.pos, e);
}

int64_t long_line_grapheme_count(const Buffer& b, int64_t line, int64_t s, int64_t e) {
    Walk w = seek_offset(b, line, s, e, e);
    walk(b, w, e, Goal{e}, Count_Only{});
    return w.column;
}

int64_t long_line_offset_from_utf16(const Buffer& b, int64_t line, int64_t s, int64_t e, int64_t units) {
    Walk w = seek(b, line, s, e, [&](const Line_Checkpoint& m) { return m.utf16 < units; });
    walk(b, w, e, Goal{e, INT64_MAX, units}, Count_Only{});
    return std::min(w.pos, e);
}

int64_t long_line_next_grapheme(const Buffer& b, int64_t line, int64_t s, int64_t e, int64_t offset) {
    Walk w;
    int64_t from = safe_start(b, s, offset);
    if (from >= 0) w.pos = from;
    else w = seek_offset(b, line, s, e, offset);
    int64_t found = e;
    walk(b, w, e, Goal{e}, [&](int64_t p) {
        if (p <= offset) return true;
        found = p;
        return false;
    });
    return found;
}

int64_t long_line_prev_grapheme(const Buffer& b, int64_t line, int64_t s, int64_t e, int64_t offset) {
    int64_t found = -1;
    auto last = [&](int64_t p) {
        found = p;
        return true;
    };
    int64_t from = safe_start(b, s, offset - 1);
    if (from >= 0) {
        Walk w;
        w.pos = from;
        walk(b, w, e, Goal{offset}, last);
        return found;
    }
    // From the checkpoint before the offset, and from the one before that while the cluster
    // began earlier still.
    auto [c, i] = seek_mark(b, line, s, e, [&](const Line_Checkpoint& m) { return s + m.offset < offset; });
    for (int64_t upto = offset;; upto = s + c->marks[i--].offset) {
        Walk w = walk_at(c->marks[i], s);
        walk(b, w, e, Goal{upto}, last);
        if (found >= 0 || i == 0) return found >= 0 ? found : s;
    }
}

void long_lines_on_replace(Buffer& b, const Long_Line_Edit& ed) {
    std::vector<Line_Checkpoints>& lines = b.long_lines;
    if (lines.empty()) return;
    const int64_t first = ed.first_line, last = ed.last_line;
    const int64_t delta = ed.inserted - (ed.end - ed.start);
    const int64_t breaks = last - first + ed.lines_delta;  // line breaks in the inserted text
    // The checkpoints of the last touched line past the edit, at their new offsets in the text.
    std::vector<Line_Checkpoint> carried;
    for (size_t i = 0; i < lines.size();) {
        Line_Checkpoints& c = lines[i];
        if (c.line < first) {
            ++i;
            continue;
        }
        if (c.line > last) {
            c.line += ed.lines_delta;
            c.start += delta;
            ++i;
            continue;
        }
        if (c.line == last) {
            for (const Line_Checkpoint& m : c.marks) {
                if (m.offset == 0 || c.start + m.offset < ed.end) continue;
                carried.push_back(m);
                carried.back().offset = c.start + m.offset + delta;
            }
        }
        if (c.line == first) {
            // Decoding what came before a checkpoint read at most three bytes past it.
            int64_t keep = std::min(ed.start, ed.old_first_end) - c.start - 3;
            c.marks.erase(std::partition_point(c.marks.begin() + 1, c.marks.end(),
                                               [&](const Line_Checkpoint& m) { return m.offset <= keep; }),
                          c.marks.end());
            ++i;
            continue;
        }
        lines.erase(lines.begin() + ptrdiff_t(i));
    }
    // The line that now holds the old last line's tail.
    const int64_t tail_line = first + breaks;
    const int64_t ts = buffer_line_start(&b, tail_line), te = buffer_line_end(&b, tail_line);
    if (!carried.empty() && is_long_line(ts, te)) {
        // Walking to them may cross what was inserted and, on a join, the line before.
        int64_t budget = ed.inserted + long_line_threshold + 4 * checkpoint_every;
        resync(b, entry_for(b, tail_line, ts), ts, te, carried, budget);
    }
    // Lines the edit left short keep no checkpoints.
    std::erase_if(lines, [&](const Line_Checkpoints& c) {
        if (c.line != first && c.line != tail_line) return false;
        return !is_long_line(buffer_line_start(&b, c.line), buffer_line_end(&b, c.line));
    });
}

}  // namespace qv
