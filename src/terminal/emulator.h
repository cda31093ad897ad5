// The whole state of one virtual terminal, and the screen operations that the parser, resize and
// the terminal screen share. Only the UI thread touches an emulator, so nothing here locks.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "terminal/types.h"

namespace qv {

enum class Parser_State : uint8_t {
    Ground = 0,
    Escape = 1,
    Csi = 2,
    Osc = 3,
    Osc_Escape = 4,
    Dcs = 5,
    Dcs_Escape = 6,
    Ignore_String = 7,
    Ignore_String_Escape = 8,
};

// Interned strings (grapheme clusters, hyperlink keys): index n is entry n - 1.
struct Pool_String_Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
struct String_Pool {
    std::vector<std::string> items;
    std::unordered_map<std::string, uint32_t, Pool_String_Hash, std::equal_to<>> map;
    size_t limit = 0;  // compacted when it holds more than this
};

struct Cursor_State {
    int64_t row = 0;
    int64_t column = 0;
    uint8_t pending_wrap = 0;
    uint8_t visible = 1;
    uint8_t shape = 0;  // 0 block, 1 underline, 2 bar
};

struct Saved_Cursor {
    Cursor_State cursor;
    Cell_Style pen;
};

struct Terminal_Modes {
    uint8_t autowrap = 1;
    uint8_t origin = 0;
    uint8_t insert = 0;
    uint8_t newline = 0;
    uint8_t app_cursor_keys = 0;
    uint8_t app_keypad = 0;
    uint8_t backarrow = 0;
    uint8_t left_right_margin = 0;
    uint8_t cursor_visible = 1;
    uint8_t cursor_blink = 1;
    uint8_t reverse_video = 0;
    uint8_t bracketed_paste = 0;
    uint8_t focus_events = 0;
    uint8_t alternate_scroll = 0;
    uint8_t synchronized_output = 0;
    uint8_t mouse_tracking = 0;  // 0 off, 1 X10, 2 normal, 3 button-event, 4 any-event
    uint8_t sgr_mouse = 0;
    uint8_t utf8_mouse = 0;
};

struct Sync_Snapshot {
    uint8_t active = 0;
    std::vector<Screen_Line> lines;
    Cursor_State cursor;
    int64_t rows = 0;
    int64_t columns = 0;
    double started = 0;  // seconds on the emulator's clock when it was taken
};

struct Emulator_Config {
    int64_t columns = 80;
    int64_t rows = 24;
    int64_t scrollback = 10000;
    std::array<Term_Color, 256> palette{};
    Term_Color foreground, background, cursor, selection;
};

// The standard 256-colour table (16 base colours, the 6x6x6 cube, 24 greys), for callers
// without a theme.
std::array<Term_Color, 256> term_default_palette();
Emulator_Config emulator_default_config(int64_t columns, int64_t rows, int64_t scrollback = 10000);

constexpr size_t PARSER_SEQUENCE_MAX = 4096;
constexpr size_t PARSER_STRING_MAX = 8u << 20;
constexpr size_t PARSER_DCS_MAX = 1u << 20;
constexpr size_t GRAPHEME_MAX_BYTES = 128;

struct Emulator {
    // geometry
    int64_t columns = 0, rows = 0;
    // screens
    std::vector<Screen_Line> primary;
    std::vector<Screen_Line> alternate;
    bool alternate_active = false;  // the active lines are the alternate screen
    // scrollback ring
    std::vector<Screen_Line> ring;
    int64_t head = 0, count = 0, capacity = 0, view_offset = 0;
    // Lines ever moved into the scrollback: the oldest ring line is line lines_scrolled - count
    // counted from the first, screen row r is line lines_scrolled + r.
    int64_t lines_scrolled = 0;
    uint64_t resize_epoch = 0;  // changes with every resize (which re-wraps every line)
    // cursor
    Cursor_State cursor;
    Saved_Cursor saved;
    // margins (inclusive)
    int64_t top = 0, bottom = 0, left = 0, right = 0;
    std::vector<uint8_t> tab_stops;
    Terminal_Modes modes;
    // styles
    std::vector<Cell_Style> styles;
    std::vector<uint32_t> style_slots;  // open-addressing table: id + 1, 0 = empty
    size_t style_limit = 0;
    Cell_Style pen;
    uint32_t pen_id = 0;
    // colours
    std::array<Term_Color, 256> palette{};
    Term_Color default_foreground, default_background, default_cursor, default_selection;
    std::array<Term_Color, 256> initial_palette{};
    Term_Color initial_foreground, initial_background, initial_cursor, initial_selection;
    // protection and saved modes
    uint8_t protected_pen = 0;
    std::vector<uint8_t> saved_modes;  // XTSAVE table, 2048 entries
    // parser
    Parser_State state = Parser_State::Ground;
    std::array<uint8_t, PARSER_SEQUENCE_MAX> sequence{};
    int64_t sequence_length = 0;
    std::string string_buffer;
    uint8_t overflow = 0;
    std::array<uint8_t, 4> utf8{};
    int64_t utf8_held = 0, utf8_needed = 0;
    uint8_t intermediate = 0;
    uint8_t string_utf8_left = 0;  // continuation bytes still due inside a control string
    // replies
    std::string replies;
    // side channels
    std::string title;
    uint8_t title_changed = 0;
    std::vector<std::string> title_stack;
    std::vector<uint8_t> title_stack_filled;
    std::string working_directory;
    uint8_t working_directory_changed = 0;
    uint8_t bell = 0;
    std::string clipboard;
    uint8_t clipboard_changed = 0;
    // hyperlinks and graphemes
    uint32_t hyperlink = 0;
    String_Pool hyperlinks;
    String_Pool graphemes;
    // Remembers which cluster a cell's text plus one joined code point became, so that common
    // sequences skip building and hashing the text. Cleared whenever pool indexes change.
    struct Join_Entry {
        uint32_t base = 0, rune = 0, index = 0;
    };
    std::vector<Join_Entry> join_cache;
    // character sets
    uint8_t g0 = 0, g1 = 0, shift = 0;
    // synchronized output
    Sync_Snapshot snapshot;
    double clock = 0;  // seconds, advanced by emulator_tick
    // printing
    uint32_t last_rune = 32;
    // pixel geometry (stored by the terminal surface)
    int64_t text_width_px = 0, text_height_px = 0, cell_width_px = 0, cell_height_px = 0;
    // erase attribute cache: the pen background it was computed for
    Term_Color erase_background;
    uint32_t erase_id = 0;
    bool erase_valid = false;
};

// The active lines: one of the two screens, chosen by the flag (no pointer, so an emulator can be
// copied and moved freely).
inline std::vector<Screen_Line>& emulator_active(Emulator& em) { return em.alternate_active ? em.alternate : em.primary; }
inline const std::vector<Screen_Line>& emulator_active(const Emulator& em) {
    return em.alternate_active ? em.alternate : em.primary;
}

// Construction.
void emulator_init(Emulator& em, const Emulator_Config& config);
void emulator_destroy(Emulator& em);

// Interning and lookups.
uint32_t style_intern(Emulator& em, const Cell_Style& style);
uint32_t grapheme_intern(Emulator& em, std::string_view cluster);
uint32_t hyperlink_intern(Emulator& em, std::string_view key);
const Cell_Style& emulator_style(const Emulator& em, uint32_t id);
std::string_view cell_text(const Emulator& em, const Screen_Cell& cell, std::span<char> scratch);
struct Cell_Colors {
    float foreground[4];
    float background[4];
};
Cell_Colors cell_colors(const Emulator& em, const Screen_Cell& cell, const float default_foreground[4],
                        const float default_background[4]);
const Screen_Line* emulator_view_line(const Emulator& em, int64_t row);
void emulator_clear_scrollback(Emulator& em);
void emulator_scrollback_append(Emulator& em, Screen_Line&& line);
const Screen_Line& emulator_scrollback_line(const Emulator& em, int64_t i);  // 0 = oldest
// Drops pool entries no cell points to once a pool has grown past its limit.
void emulator_compact_pools(Emulator& em, bool force = false);
void emulator_clear_string_pools(Emulator& em);

// Replies to the child.
void emulator_write(Emulator& em, std::string_view bytes);

// Screen operations shared by the parser's layers.
uint32_t emulator_erase_attr(Emulator& em);
Screen_Line& emulator_line(Emulator& em, int64_t row);
// Scrolls rows [top, bottom] up by k; a full-screen scroll of the primary screen moves the rows
// that leave into the scrollback unless into_scrollback is false (deleting lines).
void emulator_scroll_up(Emulator& em, int64_t top, int64_t bottom, int64_t k, bool into_scrollback = true);
void emulator_scroll_down(Emulator& em, int64_t top, int64_t bottom, int64_t k);
void line_erase(Emulator& em, Screen_Line& line, int64_t from, int64_t to, uint32_t attr, bool selective);
// After cells of [from, to] changed, blanks any half of a wide character left without its partner.
void line_repair_wide(Screen_Line& line, int64_t from, int64_t to);
// The same for every pair within [from - 1, to + 1]: after a shift, whose seams can lie anywhere.
void line_repair_wide_span(Screen_Line& line, int64_t from, int64_t to);
int64_t emulator_limit(const Emulator& em);

// Printing and controls.
int rune_width(uint32_t c);
void emulator_print(Emulator& em, uint32_t c);
void emulator_print_ascii(Emulator& em, const uint8_t* bytes, size_t n);
void cell_append_rune(Emulator& em, Screen_Line& line, int64_t column, uint32_t c);
int64_t emulator_prev_cell(const Emulator& em);
bool is_extended_pictographic(uint32_t c);
// The cell's cluster ends in a ZWJ after a pictograph, so a following pictograph joins it.
bool cell_joins_after_zwj(const Emulator& em, const Screen_Cell& cell);
void emulator_set_wrapped(Emulator& em);
void emulator_index(Emulator& em);
void emulator_next_line(Emulator& em);
void emulator_reverse_index(Emulator& em);
void emulator_execute_control(Emulator& em, uint8_t byte);
void emulator_repeat(Emulator& em, int64_t count);
void emulator_set_tab_stop(Emulator& em);

// Escape functions, character sets and resets.
void emulator_save_cursor(Emulator& em);
void emulator_restore_cursor(Emulator& em);
void emulator_alignment_test(Emulator& em);
void emulator_designate(Emulator& em, int which, uint8_t final);
uint32_t charset_map(uint8_t set, uint8_t byte);
void emulator_reset_state(Emulator& em);
void emulator_full_reset(Emulator& em);
void emulator_title_stack_clear(Emulator& em);

// Cursor, erase, scroll and editing.
void emulator_cursor_to(Emulator& em, int64_t row, int64_t column);  // relative to the origin
void emulator_cursor_move(Emulator& em, int64_t dr, int64_t dc);
void emulator_tab_forward(Emulator& em, int64_t n);
void emulator_tab_backward(Emulator& em, int64_t n);
void emulator_erase_display(Emulator& em, int64_t n, bool selective);
void emulator_erase_line(Emulator& em, int64_t n, bool selective);
void emulator_insert_cells(Emulator& em, int64_t n);
void emulator_delete_cells(Emulator& em, int64_t n);
void emulator_erase_cells(Emulator& em, int64_t n);
void emulator_insert_lines(Emulator& em, int64_t n);
void emulator_delete_lines(Emulator& em, int64_t n);
void emulator_shift_left(Emulator& em, int64_t n);
void emulator_shift_right(Emulator& em, int64_t n);
void emulator_set_top_bottom(Emulator& em, std::string_view params);
void emulator_set_left_right(Emulator& em, std::string_view params);
void emulator_set_cursor_style(Emulator& em, int64_t n);

// Parser.
void parser_feed(Emulator& em, std::span<const uint8_t> bytes);
inline void parser_feed(Emulator& em, std::string_view bytes) {
    parser_feed(em, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}
int64_t csi_param(std::string_view params, int64_t index, int64_t fallback);
int64_t csi_param_count(std::string_view params);
void csi_dispatch(Emulator& em, uint8_t final, uint8_t prefix, uint8_t intermediate, std::string_view params);
void parser_clear_sequence(Emulator& em);

// Grid checks used by tests and the fuzz target: every invariant of the screen model.
bool emulator_check_invariants(const Emulator& em, std::string* why = nullptr);

}  // namespace qv
