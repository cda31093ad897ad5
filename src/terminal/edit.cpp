// Cursor movement, erasing, inserting and deleting cells and lines, scrolling regions, margins,
// tab stops and the cursor style.
#include <algorithm>

#include "terminal/emulator.h"

namespace qv {

void emulator_cursor_to(Emulator& em, int64_t row, int64_t column) {
    // In origin mode positions count from the margins and can't leave them: with top 4 and bottom
    // 10, row 2 lands on 6 and row 20 on 10.
    if (em.modes.origin) {
        em.cursor.row = std::clamp(row + em.top, em.top, em.bottom);
        em.cursor.column = std::clamp(column + em.left, em.left, em.right);
    } else {
        em.cursor.row = std::clamp<int64_t>(row, 0, em.rows - 1);
        em.cursor.column = std::clamp<int64_t>(column, 0, em.columns - 1);
    }
    em.cursor.pending_wrap = 0;
}

void emulator_cursor_move(Emulator& em, int64_t dr, int64_t dc) {
    Cursor_State& c = em.cursor;
    if (dr < 0) {
        // A margin only stops a cursor that starts on its inner side. With top 5, moving up 10
        // from row 7 ends on 5, but from row 3, already above the region, it ends on 0. The other
        // three directions follow the same rule.
        int64_t stop = c.row < em.top ? 0 : em.top;
        c.row = std::max(c.row + dr, stop);
    } else if (dr > 0) {
        int64_t stop = c.row > em.bottom ? em.rows - 1 : em.bottom;
        c.row = std::min(c.row + dr, stop);
    }
    if (dc > 0) {
        int64_t stop = c.column > em.right ? em.columns - 1 : em.right;
        c.column = std::min(c.column + dc, stop);
    } else if (dc < 0) {
        int64_t stop = c.column < em.left ? 0 : em.left;
        c.column = std::max(c.column + dc, stop);
    }
    c.pending_wrap = 0;
}

void emulator_tab_forward(Emulator& em, int64_t n) {
    em.cursor.pending_wrap = 0;
    int64_t stops = int64_t(em.tab_stops.size());
    for (int64_t i = 0; i < n; i++) {
        // Leaving at the margin bounds the work, however large n is.
        if (em.cursor.column >= em.right) {
            em.cursor.column = em.right;
            break;
        }
        int64_t c = em.cursor.column + 1;
        while (c < em.right && !(c < stops && em.tab_stops[size_t(c)])) c++;
        em.cursor.column = c;
    }
}

void emulator_tab_backward(Emulator& em, int64_t n) {
    em.cursor.pending_wrap = 0;
    int64_t stops = int64_t(em.tab_stops.size());
    for (int64_t i = 0; i < n; i++) {
        if (em.cursor.column <= em.left) {
            em.cursor.column = em.left;
            break;
        }
        int64_t c = em.cursor.column - 1;
        while (c > em.left && !(c < stops && em.tab_stops[size_t(c)])) c--;
        em.cursor.column = c;
    }
}

void emulator_erase_display(Emulator& em, int64_t n, bool selective) {
    uint32_t attr = emulator_erase_attr(em);
    int64_t row = em.cursor.row, col = em.cursor.column;
    // Erases a full row whatever the margins are, and clears wrapped because the row's end is
    // gone.
    auto whole = [&](int64_t r) {
        Screen_Line& l = emulator_line(em, r);
        line_erase(em, l, 0, em.columns - 1, attr, selective);
        l.wrapped = 0;
    };
    switch (n) {
    case 0:
        line_erase(em, emulator_line(em, row), col, em.columns - 1, attr, selective);
        emulator_line(em, row).wrapped = 0;
        for (int64_t r = row + 1; r < em.rows; r++) whole(r);
        break;
    case 1:
        // Everything up to and including the cursor. The cursor row keeps its wrapped flag, unlike
        // in mode 0, which erases through the last column.
        for (int64_t r = 0; r < row; r++) whole(r);
        line_erase(em, emulator_line(em, row), 0, col, attr, selective);
        break;
    case 2:
        for (int64_t r = 0; r < em.rows; r++) whole(r);
        break;
    // Drops only the scrollback; the visible rows stay.
    case 3:
        emulator_clear_scrollback(em);
        break;
    default:
        break;
    }
}

void emulator_erase_line(Emulator& em, int64_t n, bool selective) {
    uint32_t attr = emulator_erase_attr(em);
    Screen_Line& l = emulator_line(em, em.cursor.row);
    switch (n) {
    case 0:
        line_erase(em, l, em.cursor.column, em.columns - 1, attr, selective);
        l.wrapped = 0;
        break;
    // Erases only up to the cursor, so wrapped is left alone, while the two modes that reach the
    // last column clear it.
    case 1:
        line_erase(em, l, 0, em.cursor.column, attr, selective);
        break;
    case 2:
        line_erase(em, l, 0, em.columns - 1, attr, selective);
        l.wrapped = 0;
        break;
    default:
        break;
    }
}

namespace {

bool inside_lr(const Emulator& em) { return em.cursor.column >= em.left && em.cursor.column <= em.right; }
bool inside_tb(const Emulator& em) { return em.cursor.row >= em.top && em.cursor.row <= em.bottom; }

// Shifts cells [from, to] of one row by k (negative = left), blanking the vacated cells.
void shift_cells(Emulator& em, Screen_Line& line, int64_t from, int64_t to, int64_t k, uint32_t attr) {
    // from and to are inclusive and must lie within the row. With from 2, to 7 and k 2, cells 2 to
    // 5 move to 4 to 7, then 2 and 3 are blanked. With k -2, cells 4 to 7 move to 2 to 5, then 6
    // and 7 are blanked.
    Screen_Cell* c = line.cells.data();
    int64_t width = to - from + 1;
    if (k > 0) {
        k = std::min(k, width);
        // Source and target overlap, so a right shift has to copy from the far end; going forward
        // would overwrite cells not yet moved. When k equals the width nothing moves and the whole
        // span is blanked.
        std::move_backward(c + from, c + to + 1 - k, c + to + 1);
        std::fill(c + from, c + from + k, blank_cell(attr));
    } else if (k < 0) {
        k = std::min(-k, width);
        std::move(c + from + k, c + to + 1, c + from);
        std::fill(c + to + 1 - k, c + to + 1, blank_cell(attr));
    }
    line_repair_wide_span(line, from, to);
}

}  // namespace

void emulator_insert_cells(Emulator& em, int64_t n) {
    // Outside the left and right margins the request is ignored, and a count of zero does nothing
    // here, whereas the line operations below treat it as one.
    if (n <= 0 || !inside_lr(em)) return;
    int64_t m = std::min(n, em.right - em.cursor.column + 1);
    shift_cells(em, emulator_line(em, em.cursor.row), em.cursor.column, em.right, m, emulator_erase_attr(em));
}

void emulator_delete_cells(Emulator& em, int64_t n) {
    if (n <= 0 || !inside_lr(em)) return;
    int64_t m = std::min(n, em.right - em.cursor.column + 1);
    shift_cells(em, emulator_line(em, em.cursor.row), em.cursor.column, em.right, -m, emulator_erase_attr(em));
}

void emulator_erase_cells(Emulator& em, int64_t n) {
    if (n <= 0 || !inside_lr(em)) return;
    // line_erase takes an inclusive end column, so the count is cut to what fits before the
    // margin: at column 5 with right 9, n 20 becomes 5 and erases 5 to 9.
    int64_t m = std::min(n, em.right - em.cursor.column + 1);
    line_erase(em, emulator_line(em, em.cursor.row), em.cursor.column, em.cursor.column + m - 1,
               emulator_erase_attr(em), false);
}

void emulator_insert_lines(Emulator& em, int64_t n) {
    // Tested before the column is changed, so a request from outside the region leaves the cursor
    // untouched.
    if (!inside_tb(em) || !inside_lr(em)) return;
    em.cursor.column = em.left;
    em.cursor.pending_wrap = 0;
    // Scrolling only from the cursor row to the bottom margin keeps the rows above in place and
    // pushes the last ones out of the region.
    emulator_scroll_down(em, em.cursor.row, em.bottom, std::max<int64_t>(n, 1));
}

void emulator_delete_lines(Emulator& em, int64_t n) {
    if (!inside_tb(em) || !inside_lr(em)) return;
    em.cursor.column = em.left;
    em.cursor.pending_wrap = 0;
    // Deleted lines are gone: nothing of them reaches the scrollback, even from the top row.
    emulator_scroll_up(em, em.cursor.row, em.bottom, std::max<int64_t>(n, 1), false);
}

void emulator_shift_left(Emulator& em, int64_t n) {
    if (!inside_tb(em) || !inside_lr(em)) return;
    // At least one column and at most the region's width. All rows between the margins shift, not
    // just the cursor's, and the cursor stays where it is.
    int64_t k = std::min(std::max<int64_t>(n, 1), em.right - em.left + 1);
    uint32_t attr = emulator_erase_attr(em);
    for (int64_t r = em.top; r <= em.bottom; r++) shift_cells(em, emulator_line(em, r), em.left, em.right, -k, attr);
}

void emulator_shift_right(Emulator& em, int64_t n) {
    if (!inside_tb(em) || !inside_lr(em)) return;
    int64_t k = std::min(std::max<int64_t>(n, 1), em.right - em.left + 1);
    uint32_t attr = emulator_erase_attr(em);
    for (int64_t r = em.top; r <= em.bottom; r++) shift_cells(em, emulator_line(em, r), em.left, em.right, k, attr);
}

void emulator_set_top_bottom(Emulator& em, std::string_view params) {
    if (csi_param_count(params) > 2) return;
    int64_t t = std::max<int64_t>(csi_param(params, 0, 1), 1);
    int64_t pb = csi_param(params, 1, em.rows);
    // Parameters count from 1, and a bottom that is not positive or lies past the screen means the
    // last row. On 24 rows, 5;99 gives t 5 and b 24, stored as top 4 and bottom 23.
    int64_t b = pb > 0 && pb < em.rows ? pb : em.rows;
    // A region needs at least two rows; otherwise the old margins and the cursor stay as they
    // were.
    if (t >= b) return;
    em.top = t - 1;
    em.bottom = b - 1;
    // Must follow the new margins: in origin mode this goes to the region's top left corner,
    // otherwise to the screen's.
    emulator_cursor_to(em, 0, 0);
}

void emulator_set_left_right(Emulator& em, std::string_view params) {
    int64_t l = std::max<int64_t>(csi_param(params, 0, 1), 1);
    int64_t pr = csi_param(params, 1, em.columns);
    // As for rows: on 80 columns, 10;200 gives l 10 and r 80, stored as left 9 and right 79. A
    // region of a single column is refused.
    int64_t r = pr > 0 && pr < em.columns ? pr : em.columns;
    if (l >= r) return;
    em.left = l - 1;
    em.right = r - 1;
    emulator_cursor_to(em, 0, 0);
}

void emulator_set_cursor_style(Emulator& em, int64_t n) {
    // Starts as a blinking block, which 0, 1 and unlisted values keep. Style 4, for example, gives
    // shape 1 with blink 0, a steady underline. The shape is stored with the cursor but the blink
    // with the modes.
    uint8_t shape = 0, blink = 1;
    switch (n) {
    case 2: blink = 0; break;
    case 3: shape = 1; break;
    case 4: shape = 1; blink = 0; break;
    case 5: shape = 2; break;
    case 6: shape = 2; blink = 0; break;
    case 7: shape = 2; break;
    default: break;
    }
    em.cursor.shape = shape;
    em.modes.cursor_blink = blink;
}

}  // namespace qv
