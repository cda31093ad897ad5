// Resize: the primary screen and its scrollback re-wrap to a new width; a height change and the
// alternate screen are cut or padded.
#include <algorithm>

#include "terminal/protocol.h"

namespace qv {

namespace {

// Fits both screens, the scrollback, the cursor and the tab stops to a new terminal size. When the
// width changes, process_line joins wrapped rows of scrollback and primary screen into logical
// lines inside a Collection, and reflow_primary cuts these into rows of the new width and shares
// them out between scrollback and screen. When only the height changes, shrink_primary moves
// surplus rows into the scrollback and resize_lines cuts or pads the rest. The alternate screen
// goes through resize_lines in both cases. emulator_resize directs this and updates the stored
// size last, since the steps before it still need the old one.
struct Collection {
    std::vector<Screen_Cell> flat;
    std::vector<size_t> ends;
    size_t start = 0;
    int64_t cursor_line = -1;
    int64_t cursor_offset = -1;
};

// Appends one row to the current logical line and closes that line unless the row wraps into the
// next. Rows must therefore arrive from oldest to newest, scrollback first.
void process_line(const Screen_Line& line, int64_t index, int64_t cursor_index, int64_t cursor_column,
                  Collection& col) {
    size_t length = line.cells.size();
    size_t kept = length;
    // Trailing blanks are dropped only at the end of a logical line. In a wrapped row they lie
    // between two pieces of text, except for the filler cell left where a wide character moved
    // down, which would otherwise turn into a space inside the text.
    if (!line.wrapped) {
        while (kept > 0 && cell_is_default_blank(line.cells[kept - 1])) kept--;
    } else if (line.wide_pad && kept > 0) {
        const Screen_Cell& last = line.cells[kept - 1];
        if (last.rune == 32 && last.grapheme == 0 && !cell_is_continuation(last)) kept--;
    }
    if (index == cursor_index) {
        col.cursor_line = int64_t(col.ends.size());
        // The column is limited by the untrimmed length, so a cursor standing in the blanks after
        // the text keeps its distance. The offset counts from the start of the logical line:
        // column 5 on the second row of 80 gives 85.
        int64_t within = std::min<int64_t>(std::max<int64_t>(cursor_column, 0), std::max<int64_t>(int64_t(length) - 1, 0));
        col.cursor_offset = int64_t(col.flat.size() - col.start) + within;
    }
    col.flat.insert(col.flat.end(), line.cells.begin(), line.cells.begin() + int64_t(kept));
    if (line.wrapped) return;
    col.ends.push_back(col.flat.size());
    col.start = col.flat.size();
}

// Keeps rows from the top, cuts or pads each to the new width without rewrapping, and adds blank
// rows at the bottom. The input must hold at least old_rows rows and is emptied, as rows may be
// moved out of it.
std::vector<Screen_Line> resize_lines(std::vector<Screen_Line>& lines, int64_t old_rows, int64_t new_rows,
                                      int64_t old_columns, int64_t new_columns) {
    std::vector<Screen_Line> out;
    out.reserve(size_t(new_rows));
    int64_t keep = std::min(old_rows, new_rows);
    int64_t copy = std::min(old_columns, new_columns);
    for (int64_t r = 0; r < keep; r++) {
        Screen_Line& old = lines[size_t(r)];
        if (old_columns == new_columns) {
            out.push_back(std::move(old));
            continue;
        }
        Screen_Line l = make_line(new_columns);
        std::copy(old.cells.begin(), old.cells.begin() + std::min<int64_t>(copy, int64_t(old.cells.size())), l.cells.begin());
        l.wrapped = old.wrapped;
        // A filler cell marks the old right edge. Once the row is wider it is no longer at the
        // edge, so the flag is cleared.
        l.wide_pad = old.wide_pad && new_columns >= old_columns ? 0 : old.wide_pad;
        // The cut can fall between the two halves of a wide character, so the new last column is
        // checked.
        line_repair_wide(l, new_columns - 1, new_columns - 1);
        out.push_back(std::move(l));
    }
    for (int64_t r = keep; r < new_rows; r++) out.push_back(make_line(new_columns));
    lines.clear();
    return out;
}

void reflow_primary(Emulator& em, int64_t C, int64_t R) {
    // With the alternate screen up, the primary screen's cursor is the one saved on entering it.
    Cursor_State& cur = em.alternate_active ? em.saved.cursor : em.cursor;
    int64_t S = em.count;
    int64_t old_rows = int64_t(em.primary.size());
    Collection col;
    size_t total = 0;
    for (int64_t i = 0; i < S; i++) total += emulator_scrollback_line(em, i).cells.size();
    col.flat.reserve(total + size_t(old_rows * em.columns));
    int64_t cursor_index = S + cur.row;
    // A pending wrap means the cursor stands after its cell: reflow that position, so widening
    // puts the cursor behind the last character instead of on it.
    bool after = cur.pending_wrap != 0;
    for (int64_t i = 0; i < S; i++) process_line(emulator_scrollback_line(em, i), i, cursor_index, cur.column, col);
    // Finds the last row worth keeping: the lowest row with content, or the cursor's row if that
    // is lower. Blank rows beneath it are left out, as they would become empty lines and push text
    // into the scrollback.
    int64_t last = cur.row;
    for (int64_t r = old_rows - 1; r > last; r--) {
        const auto& cells = em.primary[size_t(r)].cells;
        if (std::any_of(cells.begin(), cells.end(), [](const Screen_Cell& c) { return !cell_is_default_blank(c); })) {
            last = r;
            break;
        }
    }
    last = std::clamp<int64_t>(last, 0, old_rows - 1);
    for (int64_t r = 0; r <= last; r++) process_line(em.primary[size_t(r)], S + r, cursor_index, cur.column, col);
    // If the last row was marked as wrapped, its logical line is still open and has to be closed
    // here, or its text would be lost.
    if (col.ends.empty() || col.ends.back() != col.flat.size()) col.ends.push_back(col.flat.size());
    // An example with 80 full columns and a pending wrap: the offset goes from 79 to 80. At 100
    // columns the cursor lands on column 80; at 40 it lands on column 39 with the wrap still
    // pending.
    if (after && col.cursor_offset >= 0) col.cursor_offset++;

    std::vector<Screen_Line> out;
    out.reserve(size_t(R) + col.flat.size() / size_t(C) + col.ends.size());
    int64_t cursor_new = -1, cursor_new_col = 0;
    bool cursor_wrap = false;
    size_t begin = 0;
    for (size_t li = 0; li < col.ends.size(); li++) {
        size_t end = col.ends[li];
        bool has_cursor = int64_t(li) == col.cursor_line;
        // An empty logical line still takes up one row, so blank lines between paragraphs survive.
        if (end == begin) {
            out.push_back(make_line(C));
            if (has_cursor) {
                cursor_new = int64_t(out.size()) - 1;
                cursor_new_col = 0;
            }
            begin = end;
            continue;
        }
        size_t pos = begin;
        int64_t last_used = 0;
        while (pos < end) {
            Screen_Line l = make_line(C);
            size_t room = size_t(C);
            size_t piece_start = pos;
            size_t filled = 0;
            while (filled < room && pos < end) {
                const Screen_Cell& cell = col.flat[pos];
                bool wide = cell_is_wide(cell) && pos + 1 < end && cell_is_continuation(col.flat[pos + 1]);
                if (cell_is_continuation(cell)) {
                    // A continuation without its head (cut off earlier): keep the column as a blank.
                    l.cells[filled++] = blank_cell(cell_style_id(cell));
                    pos++;
                    continue;
                }
                if (wide) {
                    if (room < 2) {
                        // One column cannot hold a wide character: keep it as a one-cell character.
                        Screen_Cell one = cell;
                        one.attr = (one.attr & ~CELL_WIDTH_MASK) | CELL_WIDTH_1;
                        l.cells[filled++] = one;
                        pos += 2;
                        continue;
                    }
                    if (filled + 2 > room) {
                        // Never split a wide character across rows: pad this row and move it down.
                        l.wide_pad = 1;
                        break;
                    }
                    l.cells[filled++] = cell;
                    l.cells[filled++] = col.flat[pos + 1];
                    pos += 2;
                    continue;
                }
                // A wide character that lost its second half is narrowed to one cell, so that the
                // next character does not end up under it.
                if (cell_is_wide(cell)) {
                    Screen_Cell one = cell;
                    one.attr = (one.attr & ~CELL_WIDTH_MASK) | CELL_WIDTH_1;
                    l.cells[filled++] = one;
                } else {
                    l.cells[filled++] = cell;
                }
                pos++;
            }
            l.wrapped = pos < end;
            if (!l.wrapped) l.wide_pad = 0;
            if (has_cursor && cursor_new < 0) {
                int64_t off = col.cursor_offset;
                int64_t a = int64_t(piece_start - begin), b = int64_t(pos - begin);
                // Offsets count collected cells, and a row covers those from its start up to the
                // next row's start. The column is capped because at a width of 1 a wide character
                // uses two offsets but one cell.
                if (off >= a && off < b) {
                    cursor_new = int64_t(out.size());
                    cursor_new_col = std::min<int64_t>(off - a, C - 1);
                }
            }
            last_used = int64_t(filled);
            out.push_back(std::move(l));
        }
        // The cursor was not on any kept cell, so it stands behind the text and its distance from
        // the end is carried over. With 3 cells of text and an offset of 10, the column is 3 + 7 =
        // 10, or the last column if the row is shorter.
        if (has_cursor && cursor_new < 0) {
            int64_t length = int64_t(end - begin);
            cursor_new = int64_t(out.size()) - 1;
            int64_t want = last_used + (col.cursor_offset - length);
            // Past a full last row, the wrap stays pending: the next character starts a new row.
            cursor_wrap = after && want >= C;
            cursor_new_col = std::clamp<int64_t>(want, 0, C - 1);
        }
        begin = end;
    }

    int64_t N = int64_t(out.size());
    // The last R rows fill the screen and the O rows above go to the scrollback, up to its
    // capacity with the oldest dropped. With 30 rows, a height of 24 and room for 4, O is 6 and
    // rows 2 to 5 are stored.
    int64_t O = std::max<int64_t>(N - R, 0);
    int64_t K = std::min(O, em.capacity);
    for (auto& l : em.ring) destroy_line(l);
    // The ring is refilled from slot 0, so its head must be reset along with the count after the
    // old lines are destroyed.
    em.head = em.count = 0;
    for (int64_t i = O - K; i < O; i++) em.ring[size_t(em.count++)] = std::move(out[size_t(i)]);
    // S is the scrollback length from before the reflow, so this adds the change in length, which
    // is negative when widening joins rows.
    em.lines_scrolled += em.count - S;
    std::vector<Screen_Line> primary;
    primary.reserve(size_t(R));
    for (int64_t j = 0; j < R; j++) {
        if (O + j < N) primary.push_back(std::move(out[size_t(O + j)]));
        else primary.push_back(make_line(C));
    }
    em.primary = std::move(primary);
    // The new row is counted from the top of the scrollback, so O is taken off to get a screen
    // row. If no line claimed the cursor, its old position is only brought into range.
    if (cursor_new >= 0) {
        cur.row = std::clamp<int64_t>(cursor_new - O, 0, R - 1);
        cur.column = cursor_new_col;
    } else {
        cur.row = std::clamp<int64_t>(cur.row, 0, R - 1);
        cur.column = std::max<int64_t>(cur.column, 0);
    }
    cur.column = std::min(cur.column, C - 1);
    cur.pending_wrap = cursor_new >= 0 && cursor_wrap ? 1 : 0;
    // Rows no longer match the old ones after a reflow, so a scrolled-back view returns to the
    // bottom.
    em.view_offset = 0;
}

// A shorter primary screen first gives up the blank rows below the cursor, then moves rows off
// the top into the scrollback, so no text is lost and the prompt row stays on the screen.
void shrink_primary(Emulator& em, int64_t R) {
    Cursor_State& cur = em.alternate_active ? em.saved.cursor : em.cursor;
    int64_t old_rows = int64_t(em.primary.size());
    int64_t excess = old_rows - R;
    int64_t cursor_row = std::clamp<int64_t>(cur.row, 0, old_rows - 1);
    int64_t blank_below = 0;
    // Counts blank rows upwards from the bottom, stopping at the cursor, at the first row with
    // content, or when enough are found. Shrinking 24 rows to 20 with the cursor on row 22 and row
    // 23 blank gives 1, so 3 rows are pushed and the cursor moves to row 19.
    for (int64_t r = old_rows - 1; r > cursor_row && blank_below < excess; r--) {
        const auto& cells = em.primary[size_t(r)].cells;
        if (!std::all_of(cells.begin(), cells.end(), cell_is_default_blank)) break;
        blank_below++;
    }
    int64_t push = excess - blank_below;
    for (int64_t i = 0; i < push; i++) emulator_scrollback_append(em, std::move(em.primary[size_t(i)]));
    // Only the pushed rows are removed here. The blank rows at the bottom remain until
    // resize_lines cuts them, so that call must follow.
    em.primary.erase(em.primary.begin(), em.primary.begin() + push);
    cur.row = std::max<int64_t>(cur.row - push, 0);
    // A view scrolled back into history moves along with the pushed rows, so it goes on showing
    // the same text. The limit uses the count after the rows were appended.
    if (em.view_offset > 0) em.view_offset = std::min(em.view_offset + push, em.count);
}

}  // namespace

void emulator_resize(Emulator& em, int64_t columns, int64_t rows) {
    // At least one column and one row must remain: the reflow divides by the width, and the clamps
    // below need an upper bound of 0 or more.
    columns = std::max<int64_t>(columns, 1);
    rows = std::max<int64_t>(rows, 1);
    if (columns == em.columns && rows == em.rows) return;
    emulator_sync_end(em);
    em.resize_epoch++;
    int64_t old_columns = em.columns, old_rows = em.rows;
    if (columns == old_columns) {
        if (rows < old_rows) shrink_primary(em, rows);
        // The row count is taken from the primary screen itself, because shrink_primary may just
        // have removed rows from it.
        em.primary = resize_lines(em.primary, int64_t(em.primary.size()), rows, old_columns, columns);
        em.alternate = resize_lines(em.alternate, old_rows, rows, old_columns, columns);
    } else {
        reflow_primary(em, columns, rows);
        em.alternate = resize_lines(em.alternate, old_rows, rows, old_columns, columns);
    }
    em.columns = columns;
    em.rows = rows;
    // The margins go back to the full screen, since the old ones may lie outside the new size.
    em.top = 0;
    em.bottom = rows - 1;
    em.left = 0;
    em.right = columns - 1;
    // After a reflow of the visible primary screen the cursor is already placed. With the
    // alternate screen up, the reflow moved the saved cursor instead, so the active one still has
    // to be brought into range here.
    if (columns == old_columns || em.alternate_active) {
        Cursor_State before = em.cursor;
        em.cursor.row = std::clamp<int64_t>(em.cursor.row, 0, rows - 1);
        em.cursor.column = std::clamp<int64_t>(em.cursor.column, 0, columns - 1);
        // A pending wrap survives while the cursor's cell keeps its place; with more columns the
        // cursor simply moves after that cell.
        bool kept = em.cursor.row == before.row && em.cursor.column == before.column;
        if (!kept || !before.pending_wrap) {
            em.cursor.pending_wrap = 0;
        } else if (columns > old_columns) {
            em.cursor.column++;
            em.cursor.pending_wrap = 0;
        }
    }
    em.saved.cursor.row = std::clamp<int64_t>(em.saved.cursor.row, 0, rows - 1);
    em.saved.cursor.column = std::clamp<int64_t>(em.saved.cursor.column, 0, columns - 1);
    em.view_offset = std::clamp<int64_t>(em.view_offset, 0, em.count);
    // Columns that existed before keep their tab stops, including ones a program set or cleared.
    // New columns get the default stop at every eighth column, counted from 0.
    std::vector<uint8_t> stops(size_t(columns), 0);
    for (int64_t c = 0; c < columns; c++)
        stops[size_t(c)] = c < int64_t(em.tab_stops.size()) ? em.tab_stops[size_t(c)] : (c % 8 == 0);
    em.tab_stops = std::move(stops);
}

}  // namespace qv
