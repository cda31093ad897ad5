// Putting characters into the grid: wide characters, grapheme joining, autowrap, the fast ASCII
// path, the C0 controls, index and next line, and REP.
#include <algorithm>
#include <cstring>

#include <utf8proc.h>

#include "terminal/emulator.h"
#include "terminal/utf8.h"

namespace qv {

namespace {

bool is_regional_indicator(uint32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }
bool is_skin_tone(uint32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }
bool is_variation_selector(uint32_t c) { return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF); }
bool is_private_use(uint32_t c) {
    return (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0xFFFFD) || (c >= 0x100000 && c <= 0x10FFFD);
}

// Text-presentation characters that U+FE0F turns into two-cell emoji.
bool widens_with_emoji_selector(uint32_t c) {
    // Keycap bases: a digit, # or * followed by U+FE0F.
    if (c == '#' || c == '*' || (c >= '0' && c <= '9')) return true;
    if (c == 0xA9 || c == 0xAE || c == 0x2122 || c == 0x3030 || c == 0x303D || c == 0x3297 || c == 0x3299) return true;
    struct R {
        uint32_t a, b;
    };
    // Inclusive and broader than an exact list; cell_append_rune also demands a one-cell base, so
    // characters that are already wide stay as they are.
    static const R ranges[] = {{0x203C, 0x2049}, {0x2194, 0x21AA}, {0x231A, 0x23FF}, {0x25AA, 0x25FE},
                               {0x2600, 0x27BF}, {0x2934, 0x2935}, {0x2B05, 0x2B55}};
    for (const R& r : ranges)
        if (c >= r.a && c <= r.b) return true;
    return false;
}

// Packs the pen's style id, the width bits and the protection flag into one word; the mask keeps
// the id out of the flag bits.
uint32_t cell_attr(const Emulator& em, uint32_t width_bits) {
    return (em.pen_id & CELL_STYLE_MASK) | width_bits | (em.protected_pen ? CELL_PROTECTED : 0);
}

// With 80 columns the 80th character leaves the cursor on column 79, and the 81st wraps here. The
// row is marked before emulator_index, which moves the cursor off it. Without autowrap the flag is
// just dropped.
void resolve_pending_wrap(Emulator& em) {
    if (!em.cursor.pending_wrap) return;
    em.cursor.pending_wrap = 0;
    if (em.modes.autowrap) {
        emulator_set_wrapped(em);
        em.cursor.column = em.left;
        emulator_index(em);
    }
}

void carriage_return(Emulator& em) {
    em.cursor.column = em.modes.origin ? em.left : 0;
    em.cursor.pending_wrap = 0;
}

}  // namespace

void emulator_set_wrapped(Emulator& em) {
    if (em.cursor.row < 0 || em.cursor.row >= em.rows) return;
    Screen_Line& line = emulator_line(em, em.cursor.row);
    line.wrapped = 1;
    // Cleared here, so emulator_print must set wide_pad after this call.
    line.wide_pad = 0;
}

int64_t emulator_prev_cell(const Emulator& em) {
    int64_t limit = em.cursor.column > em.right ? em.columns - 1 : em.right;
    // With a wrap pending the cursor still sits on the last written cell, so that cell is the
    // previous one, not its left neighbour.
    int64_t c = em.cursor.pending_wrap ? limit : em.cursor.column - 1;
    c = std::min(c, em.right);
    const Screen_Line& line = emulator_active(em)[size_t(em.cursor.row)];
    // Steps from the second half of a wide character to its first, where the rune is stored; -1
    // means there is nothing to join within the margins.
    int64_t n = int64_t(line.cells.size());
    while (c > em.left && c < n && cell_is_continuation(line.cells[size_t(c)])) c--;
    if (c < em.left || c < 0 || c >= n) return -1;
    return c;
}

bool is_extended_pictographic(uint32_t c) {
    return c <= 0x10FFFF && utf8proc_get_property(utf8proc_int32_t(c))->boundclass == UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC;
}

bool cell_joins_after_zwj(const Emulator& em, const Screen_Cell& cell) {
    // Emoji sequences join across a ZWJ only after a pictograph (extending marks such as skin
    // tones and U+FE0F may stand between): "a", ZWJ, U+1F6D1 are two clusters.
    if (cell.grapheme == 0 || cell.grapheme > em.graphemes.items.size()) return false;
    // Grapheme numbers count from 1, as 0 means that the cell holds a single rune.
    const std::string& s = em.graphemes.items[cell.grapheme - 1];
    // Needs the three bytes of a trailing ZWJ and at least one byte before them.
    if (s.size() < 4 || s.compare(s.size() - 3, 3, "\xE2\x80\x8D") != 0) return false;
    utf8proc_int32_t base = -1, c = 0;
    auto bytes = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
    for (utf8proc_ssize_t at = 0, end = utf8proc_ssize_t(s.size()) - 3; at < end;) {
        utf8proc_ssize_t n = utf8proc_iterate(bytes + at, end - at, &c);
        if (n < 1) return false;
        at += n;
        int cls = utf8proc_get_property(c)->boundclass;
        // Ends as the last code point that is not an extending mark: for U+1F468, U+1F3FD, ZWJ
        // that is U+1F468.
        if (cls != UTF8PROC_BOUNDCLASS_EXTEND) base = c;
    }
    return base >= 0 && is_extended_pictographic(uint32_t(base));
}

// Adds a code point to the cell's cluster by pointing it at another pooled string. U+FE0F may also
// widen the cell to two columns.
void cell_append_rune(Emulator& em, Screen_Line& line, int64_t column, uint32_t c) {
    Screen_Cell& cell = line.cells[size_t(column)];
    bool pooled = cell.grapheme >= 1 && cell.grapheme <= em.graphemes.items.size();
    // The top bit separates a plain rune from a pool number, so the two cannot share a cache key.
    uint32_t base = pooled ? cell.grapheme : (0x80000000u | cell.rune);
    if (em.join_cache.empty()) em.join_cache.resize(4096);
    // The upper 12 bits of the hash choose one of 4096 slots. Base and rune are compared in full,
    // so a collision costs a lookup and overwrites the slot. Slots hold pool numbers, so
    // renumbering the pool requires resetting them.
    auto& slot = em.join_cache[(base * 0x9E3779B1u ^ c * 0x85EBCA77u) >> 20 & 4095];
    if (slot.index != 0 && slot.base == base && slot.rune == c) {
        cell.grapheme = slot.index;
    } else {
        char buf[GRAPHEME_MAX_BYTES + 8];
        size_t n = 0;
        if (pooled) {
            const std::string& s = em.graphemes.items[cell.grapheme - 1];
            n = std::min(s.size(), GRAPHEME_MAX_BYTES);
            std::memcpy(buf, s.data(), n);
        } else {
            n = utf8_encode(cell.rune, buf);
        }
        char tail[4];
        size_t m = utf8_encode(c, tail);
        // A cluster at its size limit drops the new code point and keeps the cell unchanged.
        if (n + m > GRAPHEME_MAX_BYTES) return;
        std::memcpy(buf + n, tail, m);
        uint32_t index = grapheme_intern(em, std::string_view(buf, n + m));
        if (index == 0) return;
        cell.grapheme = index;
        slot = Emulator::Join_Entry{base, c, index};
    }

    if (c != 0xFE0F || is_private_use(cell.rune) || !widens_with_emoji_selector(cell.rune)) return;
    int64_t limit = column > em.right ? em.columns - 1 : em.right;
    // Widening needs a free column before the limit and a base that is one cell wide.
    if (column < em.left || column + 1 > limit || cell_width(cell) != 1 || cell_is_continuation(cell)) return;
    cell.attr = (cell.attr & ~CELL_WIDTH_MASK) | CELL_WIDTH_2;
    Screen_Cell& next = line.cells[size_t(column + 1)];
    next = Screen_Cell{32, cell_style_id(cell) | CELL_CONTINUATION | (cell.attr & CELL_PROTECTED), 0, cell.hyperlink};
    line_repair_wide(line, column, column + 1);
    // A cursor right after the base must clear the new second half: base 4 moves it from 5 to 6.
    // With base 78 and limit 79 it would reach 80, so it stays on 79 with a wrap pending.
    if (!em.cursor.pending_wrap && em.cursor.column == column + 1) {
        em.cursor.column = column + 2;
        if (em.cursor.column > limit) {
            em.cursor.column = limit;
            if (em.modes.autowrap) em.cursor.pending_wrap = 1;
        }
    }
}

void emulator_print(Emulator& em, uint32_t c) {
    int w = rune_width(c);
    if (em.cursor.row < 0 || em.cursor.row >= em.rows) return;

    if (is_skin_tone(c) || w == 0 || is_variation_selector(c)) {
        int64_t p = emulator_prev_cell(em);
        // Without a cell to join, the mark is dropped, but last_rune still records it.
        if (p >= 0) cell_append_rune(em, emulator_line(em, em.cursor.row), p, c);
        em.last_rune = c;
        return;
    }
    if (is_regional_indicator(c)) {
        int64_t p = emulator_prev_cell(em);
        if (p >= 0) {
            Screen_Cell& cell = emulator_line(em, em.cursor.row).cells[size_t(p)];
            // Just a lone indicator accepts a partner: after a pair the cell has a grapheme, so a
            // third indicator starts a new cell.
            if (cell.grapheme == 0 && is_regional_indicator(cell.rune)) {
                cell_append_rune(em, emulator_line(em, em.cursor.row), p, c);
                em.last_rune = c;
                return;
            }
        }
    } else if (em.last_rune == 0x200D && w != 1 && is_extended_pictographic(c)) {
        int64_t p = emulator_prev_cell(em);
        if (p >= 0 && cell_joins_after_zwj(em, emulator_line(em, em.cursor.row).cells[size_t(p)])) {
            cell_append_rune(em, emulator_line(em, em.cursor.row), p, c);
            em.last_rune = c;
            return;
        }
    }

    // Done after the joining attempts, so that a combining mark reaches the last column's cell
    // without forcing a wrap.
    resolve_pending_wrap(em);
    int64_t limit = emulator_limit(em);
    int f = 1;
    if (w == 2) {
        // A wide character that does not fit wraps early: at column 79 of 80 it goes to columns 0
        // and 1 of the next row, and wide_pad marks the blank left behind. If a row offers just
        // one column, or autowrap is off, it is written as one cell.
        if (em.cursor.column + 1 <= limit) {
            f = 2;
        } else if (em.modes.autowrap) {
            emulator_set_wrapped(em);
            emulator_line(em, em.cursor.row).wide_pad = em.cursor.column == em.columns - 1;
            em.cursor.column = em.left;
            emulator_index(em);
            limit = emulator_limit(em);
            f = em.cursor.column + 1 <= limit ? 2 : 1;
        } else {
            em.cursor.column = limit;
        }
    }
    if (em.modes.insert) emulator_insert_cells(em, f);

    // Fetched after the wrap and the insertion, since emulator_index may have changed the row.
    Screen_Line& line = emulator_line(em, em.cursor.row);
    int64_t col = em.cursor.column;
    line.cells[size_t(col)] = Screen_Cell{c, cell_attr(em, f == 2 ? CELL_WIDTH_2 : CELL_WIDTH_1), 0, em.hyperlink};
    if (f == 2)
        line.cells[size_t(col + 1)] = Screen_Cell{32, cell_attr(em, CELL_CONTINUATION), 0, em.hyperlink};
    line_repair_wide(line, col, col + f - 1);

    em.cursor.column += f;
    em.last_rune = c;
    if (em.cursor.column > limit) {
        em.cursor.column = limit;
        if (em.modes.autowrap) em.cursor.pending_wrap = 1;
    }
}

// Expects printable ASCII, as it assumes one cell per byte.
void emulator_print_ascii(Emulator& em, const uint8_t* bytes, size_t n) {
    if (n == 0) return;
    uint8_t set = em.shift ? em.g1 : em.g0;
    if (em.modes.insert || set != 0) {
        // Mapped characters may need other widths or joining, and insert mode shifts cells, so
        // these go one by one.
        for (size_t i = 0; i < n; i++) emulator_print(em, charset_map(set, bytes[i]));
        return;
    }
    if (em.cursor.row < 0 || em.cursor.row >= em.rows) return;
    Screen_Cell cell{32, cell_attr(em, CELL_WIDTH_1), 0, em.hyperlink};
    size_t i = 0;
    while (i < n) {
        resolve_pending_wrap(em);
        int64_t limit = emulator_limit(em);
        int64_t col = em.cursor.column;
        size_t avail = size_t(limit - col + 1);
        Screen_Line& line = emulator_line(em, em.cursor.row);
        Screen_Cell* cells = line.cells.data();
        size_t left = n - i;
        if (!em.modes.autowrap && left > avail) {
            // Without autowrap every byte past the limit lands on the last column: only the last counts.
            for (size_t k = 0; k + 1 < avail; k++) {
                cell.rune = bytes[i + k];
                cells[col + int64_t(k)] = cell;
            }
            // With three cells left, "abcdef" leaves a, b, f.
            cell.rune = bytes[n - 1];
            cells[limit] = cell;
            line_repair_wide(line, col, limit);
            em.cursor.column = limit;
            break;
        }
        // Fills up to the limit, then loops: 100 bytes on an empty 80-column row write 80 cells,
        // wrap on the next pass and write 20.
        size_t k = std::min(left, avail);
        for (size_t j = 0; j < k; j++) {
            cell.rune = bytes[i + j];
            cells[col + int64_t(j)] = cell;
        }
        line_repair_wide(line, col, col + int64_t(k) - 1);
        i += k;
        em.cursor.column = col + int64_t(k);
        if (em.cursor.column > limit) {
            em.cursor.column = limit;
            if (em.modes.autowrap) em.cursor.pending_wrap = 1;
        }
    }
    em.last_rune = bytes[n - 1];
}

// Moves down one row, scrolling just at the bottom margin. Below the region the cursor stops at
// the last row without scrolling.
void emulator_index(Emulator& em) {
    em.cursor.pending_wrap = 0;
    if (em.cursor.row < em.bottom) {
        em.cursor.row++;
    } else if (em.cursor.row == em.bottom) {
        // At the bottom margin a cursor outside the left and right margins neither moves nor
        // scrolls.
        if (em.modes.left_right_margin && (em.cursor.column < em.left || em.cursor.column > em.right)) return;
        emulator_scroll_up(em, em.top, em.bottom, 1);
    } else if (em.cursor.row < em.rows - 1) {
        em.cursor.row++;
    }
}

void emulator_next_line(Emulator& em) {
    carriage_return(em);
    emulator_index(em);
}

void emulator_reverse_index(Emulator& em) {
    em.cursor.pending_wrap = 0;
    // Above the region the cursor moves up to row 0 without scrolling; the scroll belongs to the
    // top margin.
    if (em.cursor.row < em.top) {
        if (em.cursor.row > 0) em.cursor.row--;
    } else if (em.cursor.row > em.top) {
        em.cursor.row--;
    } else {
        if (em.modes.left_right_margin && (em.cursor.column < em.left || em.cursor.column > em.right)) return;
        emulator_scroll_down(em, em.top, em.bottom, 1);
    }
}

void emulator_set_tab_stop(Emulator& em) {
    if (em.cursor.column >= 0 && em.cursor.column < int64_t(em.tab_stops.size())) em.tab_stops[size_t(em.cursor.column)] = 1;
}

void emulator_execute_control(Emulator& em, uint8_t b) {
    switch (b) {
    case 7:
        em.bell = 1;
        break;
    case 8:
        // Backspace stops at the left margin, or at column 0 when the cursor is already left of
        // it.
        if (em.cursor.column < em.left) {
            if (em.cursor.column > 0) em.cursor.column--;
        } else if (em.cursor.column > em.left) {
            em.cursor.column--;
        }
        em.cursor.pending_wrap = 0;
        break;
    case 9:
        emulator_tab_forward(em, 1);
        break;
    case 10:
    case 11:
    case 12:
        // In newline mode a line feed also returns to the start of the line.
        if (em.modes.newline) carriage_return(em);
        emulator_index(em);
        break;
    case 13:
        carriage_return(em);
        break;
    case 14:
        em.shift = 1;
        break;
    case 15:
        em.shift = 0;
        break;
    default:
        break;
    }
}

void emulator_repeat(Emulator& em, int64_t count) {
    if (em.last_rune == 0) return;
    // A count of 0 repeats once, and the upper bound limits the work of one sequence.
    int64_t n = std::min<int64_t>(std::max<int64_t>(count, 1), 65535);
    uint32_t c = em.last_rune;
    if (c >= 0x20 && c < 0x7F && !em.modes.insert) {
        // Printed as ASCII in the set now in use would map it again; REP repeats the character itself.
        uint8_t saved0 = em.g0, saved1 = em.g1;
        em.g0 = em.g1 = 0;
        uint8_t buf[256];
        std::memset(buf, int(c), sizeof buf);
        while (n > 0) {
            // Works through the buffer in blocks: 600 repeats become 256, 256 and 88.
            size_t k = size_t(std::min<int64_t>(n, 256));
            emulator_print_ascii(em, buf, k);
            n -= int64_t(k);
        }
        em.g0 = saved0;
        em.g1 = saved1;
        return;
    }
    for (int64_t i = 0; i < n; i++) emulator_print(em, c);
}

}  // namespace qv
