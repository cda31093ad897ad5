// Numbered lines, copied text and the selection guard.
#include "terminal/selection.h"

#include <algorithm>

namespace qv {

// Converts between line numbers and view rows, and uses those numbers to copy text and to watch a
// selection for changes. The two converters are inverses, both shifting by view_offset.
// emulator_numbered_line resolves a number to a scrollback or screen row, and the text copy and
// the guard both read rows through it. The guard is filled by selection_guard_take and later
// compared with the emulator by selection_guard_holds.
int64_t emulator_view_to_line(const Emulator& em, int64_t view_row) { return em.lines_scrolled - em.view_offset + view_row; }

int64_t emulator_line_to_view(const Emulator& em, int64_t line) { return line - em.lines_scrolled + em.view_offset; }

const Screen_Line* emulator_numbered_line(const Emulator& em, int64_t line) {
    int64_t row = line - em.lines_scrolled;
    if (row >= 0) return row < int64_t(emulator_active(em).size()) ? &emulator_active(em)[size_t(row)] : nullptr;
    int64_t i = em.count + row;  // 0 = the oldest scrollback line
    if (i < 0 || em.capacity < 1) return nullptr;
    return &emulator_scrollback_line(em, i);
}

std::string emulator_text_between(const Emulator& em, Term_Point a, Term_Point b) {
    bool forward = b.line > a.line || (b.line == a.line && b.column >= a.column);
    Term_Point start = forward ? a : b, end = forward ? b : a;
    std::string out;
    char scratch[GRAPHEME_MAX_BYTES + 8];
    for (int64_t n = start.line; n <= end.line; ++n) {
        const Screen_Line* line = emulator_numbered_line(em, n);
        bool last_row = n == end.line;
        if (!line) {
            if (!last_row) out += '\n';
            continue;
        }
        const auto& cells = line->cells;
        int64_t last = int64_t(cells.size()) - 1;
        // The padding cell of a row whose wide character moved on is no text.
        if (line->wrapped && line->wide_pad) last--;
        int64_t from = std::max<int64_t>(n == start.line ? start.column : 0, 0);
        int64_t to = last_row ? std::min(end.column, last) : last;
        // Blanks at the end of a wrapped row sit in the middle of running text, so they are kept.
        if (!line->wrapped) {
            auto blank = [](const Screen_Cell& c) { return c.rune == 32 && c.grapheme == 0 && !cell_is_continuation(c); };
            while (to >= from && blank(cells[size_t(to)])) to--;
        }
        for (int64_t c = from; c <= to; ++c)
            if (!cell_is_continuation(cells[size_t(c)])) out += cell_text(em, cells[size_t(c)], scratch);
        if (!last_row && !line->wrapped) out += '\n';
    }
    return out;
}

void selection_guard_take(Term_Selection_Guard& g, const Emulator& em, Term_Point a, Term_Point b) {
    int64_t first = std::min(a.line, b.line), last = std::max(a.line, b.line);
    g.epoch = em.resize_epoch;
    g.alternate = em.alternate_active;
    g.first = first;
    g.watched.clear();
    int64_t top = em.lines_scrolled, bottom = em.lines_scrolled + em.rows - 1;
    g.watched_first = std::max(first, top);
    for (int64_t n = g.watched_first; n <= std::min(last, bottom); ++n) {
        const Screen_Line* line = emulator_numbered_line(em, n);
        g.watched.push_back(line ? line->cells : std::vector<Screen_Cell>{});
    }
}

bool selection_guard_holds(const Term_Selection_Guard& g, const Emulator& em) {
    if (g.epoch != em.resize_epoch || g.alternate != em.alternate_active) return false;
    if (g.first < em.lines_scrolled - em.count) return false;
    for (size_t i = 0; i < g.watched.size(); ++i) {
        // Looked up by number, so a watched row that moved into the scrollback still matches while
        // its cells are equal.
        const Screen_Line* line = emulator_numbered_line(em, g.watched_first + int64_t(i));
        if (!line || line->cells != g.watched[i]) return false;
    }
    return true;
}

}  // namespace qv
