// Escape functions: cursor save and restore, alignment fill, character sets, soft and full reset.
#include <algorithm>

#include "terminal/emulator.h"
#include "terminal/protocol.h"

namespace qv {

// There is a single slot, shared with private modes 1048, 1049 and the switch to the alternate
// screen, so a later save replaces an earlier one.
void emulator_save_cursor(Emulator& em) {
    em.saved.cursor = em.cursor;
    em.saved.pen = em.pen;
}

void emulator_restore_cursor(Emulator& em) {
    em.cursor = em.saved.cursor;
    em.pen = em.saved.pen;
    // The slot holds the style itself and not its id, so the id has to be looked up again; without
    // this, new cells would keep the style in use before the restore.
    em.pen_id = style_intern(em, em.pen);
    // The margins or the screen size may have changed since the save. A cursor saved on row 30
    // comes back on row 23 of a 24-row screen, or on the bottom margin when origin mode is on.
    if (em.modes.origin) {
        em.cursor.row = std::clamp(em.cursor.row, em.top, em.bottom);
        em.cursor.column = std::clamp(em.cursor.column, em.left, em.right);
    } else {
        em.cursor.row = std::clamp<int64_t>(em.cursor.row, 0, em.rows - 1);
        em.cursor.column = std::clamp<int64_t>(em.cursor.column, 0, em.columns - 1);
    }
    // A wrap that was pending at the save is dropped, since the clamped column need not be the
    // right edge any more.
    em.cursor.pending_wrap = 0;
}

void emulator_alignment_test(Emulator& em) {
    em.modes.origin = 0;
    em.top = 0;
    em.bottom = em.rows - 1;
    em.left = 0;
    em.right = em.columns - 1;
    em.cursor.row = em.cursor.column = 0;
    em.cursor.pending_wrap = 0;
    // Only the style bits of the pen id are kept; the width bits are set apart from them, to one
    // column.
    Screen_Cell e{'E', (em.pen_id & CELL_STYLE_MASK) | CELL_WIDTH_1, 0, em.hyperlink};
    for (auto& line : emulator_active(em)) std::fill(line.cells.begin(), line.cells.end(), e);
}

void emulator_designate(Emulator& em, int which, uint8_t final) {
    // A final byte other than '0' and 'A' selects set 0, which charset_map passes through
    // unchanged.
    uint8_t set = final == '0' ? 1 : final == 'A' ? 2 : 0;
    (which == 0 ? em.g0 : em.g1) = set;
}

uint32_t charset_map(uint8_t set, uint8_t byte) {
    // Set 2 differs from plain bytes in one place: '#' becomes the pound sign.
    if (set == 2) return byte == '#' ? 0xA3 : byte;
    if (set != 1 || byte < 0x5F || byte > 0x7E) return byte;
    // The 32 entries stand for bytes 0x5F to 0x7E, the range checked above. 'q' is 0x71, so it
    // reads entry 18, the horizontal line U+2500.
    static const uint16_t graphics[32] = {
        0x0020, 0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B,
        0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x2500, 0x2500, 0x2500, 0x2500, 0x2500, 0x251C,
        0x2524, 0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,
    };
    return graphics[byte - 0x5F];
}

// The soft reset: its assignments leave the cells, tab stops, colours, mouse modes and the choice
// of screen alone, which emulator_full_reset does reset.
void emulator_reset_state(Emulator& em) {
    emulator_sync_end(em);
    em.state = Parser_State::Ground;
    parser_clear_sequence(em);
    Terminal_Modes& m = em.modes;
    m.insert = m.origin = m.app_cursor_keys = m.app_keypad = m.backarrow = 0;
    m.left_right_margin = m.reverse_video = m.synchronized_output = 0;
    m.autowrap = 1;
    m.cursor_visible = 1;
    em.cursor.visible = 1;
    em.cursor.shape = 0;
    em.view_offset = 0;
    em.cursor.row = em.cursor.column = 0;
    em.cursor.pending_wrap = 0;
    em.saved = Saved_Cursor{};
    em.pen = Cell_Style{};
    em.pen_id = 0;
    em.hyperlink = 0;
    em.protected_pen = 0;
    em.g0 = em.g1 = em.shift = 0;
    em.top = 0;
    em.bottom = em.rows - 1;
    em.left = 0;
    em.right = em.columns - 1;
}

void emulator_title_stack_clear(Emulator& em) {
    em.title_stack.clear();
    em.title_stack_filled.clear();
}

void emulator_full_reset(Emulator& em) {
    emulator_sync_end(em);
    em.state = Parser_State::Ground;
    parser_clear_sequence(em);
    // Both screens are blanked, not just the one in use, so a later switch to the alternate screen
    // without clearing shows nothing from before the reset.
    for (auto* screen : {&em.primary, &em.alternate})
        for (auto& line : *screen) {
            std::fill(line.cells.begin(), line.cells.end(), blank_cell(0));
            line.wrapped = 0;
        }
    emulator_clear_scrollback(em);
    emulator_clear_string_pools(em);
    emulator_title_stack_clear(em);
    em.alternate_active = false;
    em.cursor = Cursor_State{};
    em.saved = Saved_Cursor{};
    em.modes = Terminal_Modes{};
    em.modes.mouse_tracking = 0;
    em.pen = Cell_Style{};
    em.pen_id = 0;
    em.protected_pen = 0;
    // Zero means nothing was saved, so csi_restore_private_modes skips the mode.
    std::fill(em.saved_modes.begin(), em.saved_modes.end(), 0);
    // The initial colours are the ones mux_node_set_palette stored last, so this undoes changes
    // made since then.
    em.palette = em.initial_palette;
    em.default_foreground = em.initial_foreground;
    em.default_background = em.initial_background;
    em.default_cursor = em.initial_cursor;
    em.default_selection = em.initial_selection;
    em.top = 0;
    em.bottom = em.rows - 1;
    em.left = 0;
    em.right = em.columns - 1;
    em.g0 = em.g1 = em.shift = 0;
    em.last_rune = 32;
    std::fill(em.tab_stops.begin(), em.tab_stops.end(), 0);
    // Stops fall on columns 0, 8, 16 and so on, up to 72 on an 80-column screen. tab_stops must
    // hold at least em.columns entries.
    for (int64_t c = 0; c < em.columns; c += 8) em.tab_stops[size_t(c)] = 1;
    // Every cell is style 0 again: the style table starts afresh too.
    emulator_compact_pools(em, true);
}

}  // namespace qv
