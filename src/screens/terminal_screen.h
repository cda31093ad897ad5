// The terminal screen: a tab bar, the surface with the active tab's panes, and a status line. It
// holds the multiplexer, pumps the sessions every frame while it shows, closes finished tabs,
// keeps the keyboard focus and focus reports for the panes, and opens hyperlinks.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/settings.h"
#include "platform/process.h"
#include "terminal/mux.h"
#include "terminal/selection.h"
#include "ui/canvas.h"
#include "ui/panel_anim.h"
#include "ui/window.h"

namespace qv {

struct Terminal_Screen;

struct Terminal_Pane_Rect {
    Mux_Pane* pane = nullptr;
    Rect rect;  // logical pixels
};

enum class Terminal_Focus_Direction : uint8_t { Left = 0, Right = 1, Up = 2, Down = 3 };

// A selection end: row is a numbered line of the pane's emulator (terminal/selection.h), so the
// selection moves with its text.
struct Terminal_Cell_Ref {
    int64_t row = 0, column = 0;
};

// Looked up by string_view, so a cache hit allocates nothing.
struct Terminal_Run_Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using Terminal_Run_Map = std::unordered_map<std::string, Text_Run*, Terminal_Run_Hash, std::equal_to<>>;

struct Terminal_Surface {
    Terminal_Screen* screen = nullptr;
    Node* node = nullptr;        // the custom node that draws the panes
    Node* input_node = nullptr;  // the interactable around it
    Text_Context text_ctx;       // of the custom node when the metrics were taken
    float cell_w = 0, cell_h = 0;            // logical pixels
    int32_t cell_px_w = 1, cell_px_h = 1;    // device pixels
    float scale = 1;
    bool metrics_valid = false;
    Terminal_Run_Map runs, bold_runs;  // glyph runs per cell text, regular and bold
    float blink_phase = 0;
    bool cursor_blink = false;
    bool selection_shown = false;
    bool selecting = false;
    Terminal_Cell_Ref anchor, head;
    Term_Selection_Guard guard;  // clears the selection once its text scrolls away or changes
    Vec2 mouse_position{-1, -1};
    uint8_t pressed_button = 0;
    bool suppress_char = false;
    bool typed = false;  // a key, character or paste went to a session since the last update
    uint8_t suppress_frames = 0;
    std::vector<Terminal_Pane_Rect> layout;
};

struct Terminal_Tab_Slot {
    Node* button = nullptr;
    Node* box = nullptr;
    Node* label = nullptr;
    Terminal_Screen* owner = nullptr;
    int64_t index = -1;  // -1: the "+" button
    bool shown = false;
    bool active = false;
    bool styled = false;
};

struct Terminal_Screen {
    Screen* screen = nullptr;
    Mux mux;
    Terminal_Surface surface;
    Node* root = nullptr;
    Node* tab_bar = nullptr;
    Node* area = nullptr;
    Node* status_bar = nullptr;
    Node* status_text = nullptr;
    std::array<Terminal_Tab_Slot, 9> tabs;
    Terminal_Tab_Slot new_tab;
    std::string working_folder;       // where a new tab starts
    Screen* return_screen = nullptr;  // shown when the terminal is left
    Screen* under_screen = nullptr;   // kept visible under the opening slide
    Mux_Pane* focused_pane = nullptr;
    Panel_Anim anim;
    Node* anim_node = nullptr;
    bool opened = false;
    bool output_backlog = false;  // after the last update a session still had output to parse
    double last_pump_seconds = 0;  // what the last update spent pumping
    bool focused = false;
    float font_scale = 0.56f;
    std::string last_error;           // why the last new tab could not start
    std::vector<Process> openers;     // started hyperlink openers, stopped at shut-down
};

// The terminal screen, hidden; its user data is the Terminal_Screen, freed by
// terminal_screen_destroy. Null when memory runs out.
Screen* terminal_screen_build();
Terminal_Screen* terminal_screen_state(Screen* screen);
// Output was left unparsed by the last update: the frame loop should draw again at once rather
// than wait for an event.
bool terminal_screen_output_backlog(Screen* screen);
// Theme or font change: new session colours into every pane, styles from the palette again, and
// the glyph caches dropped.
void terminal_screen_apply_style(Terminal_Screen* ts);
// Saved settings: the shell and scrollback of new sessions, the font scale and cursor blink, then
// apply_style.
void terminal_screen_apply_settings(Terminal_Screen* ts, const Terminal_Settings& settings);
// Shows the terminal alone, remembering the screen to return to and the working folder; opens a
// first tab when there is none.
void terminal_screen_open(std::string_view folder, Screen* return_to);
// Shut-down: a focus-out report, every opener stopped, every session ended, and the state freed;
// the screen's user data is cleared.
void terminal_screen_destroy(Screen* screen);

bool terminal_screen_on_key(void* user, int32_t key, int32_t mods);
void terminal_screen_update(void* user, float dt);
void terminal_screen_new_tab(Terminal_Screen* ts);
void terminal_screen_select_tab(Terminal_Screen* ts, int64_t index);
void terminal_screen_focus_pane(Terminal_Screen* ts, Mux_Pane* pane);
void terminal_screen_set_focus(Terminal_Screen* ts, bool gained);
void terminal_screen_blur(Terminal_Screen* ts);
void terminal_screen_close_tab(Terminal_Screen* ts);
void terminal_screen_close_pane(Terminal_Screen* ts);
void terminal_screen_update_tabs(Terminal_Screen* ts);
void terminal_screen_update_status(Terminal_Screen* ts);
void terminal_palette_from_theme(std::array<Term_Color, 256>& palette);
void terminal_colors_from_theme(Term_Color out[4]);  // foreground, background, cursor, selection
// Opens an http, https, ftp, mailto or file link with the desktop's opener, the link passed as
// one argument; false for any other link or when the opener cannot start.
bool terminal_open_hyperlink(Terminal_Screen* ts, std::string_view link);
bool terminal_link_allowed(std::string_view link);

// Surface drawing.
Vec2 terminal_surface_measure(void* user, Vec2 available);
void terminal_surface_draw_canvas(void* user, Node* node, Canvas* canvas);
void terminal_surface_draw(Terminal_Screen* ts, Node* node, Canvas* canvas);
void terminal_surface_reset_fonts(Terminal_Surface& s);
void terminal_surface_collect_layout(Mux_Node* node, Rect rect, std::vector<Terminal_Pane_Rect>& out);
// Rebuilds the layout of the active tab from the custom node's rectangle.
void terminal_surface_rebuild_layout(Terminal_Screen* ts);
// The column (returned) and view row of the cell under the point; 0 and 0 outside the layout.
int64_t terminal_pane_cell_at(Terminal_Screen* ts, Mux_Pane* pane, Vec2 point, int64_t* row);
Mux_Pane* terminal_pane_at(Terminal_Screen* ts, Vec2 point, int64_t* column, int64_t* row);
void terminal_surface_focus_direction(Terminal_Screen* ts, Terminal_Focus_Direction direction);
// Whether the cell (numbered line, column) lies in the selection, whichever way it was dragged.
bool terminal_selection_contains(const Terminal_Surface& s, int64_t row, int64_t column);

// Input (the input node's handlers; user is the Terminal_Screen).
bool terminal_surface_on_key(void* user, int32_t key, int32_t mods);
void terminal_surface_on_char(void* user, int32_t code_point);
void terminal_surface_on_pointer(void* user, const Pointer_Event* event);
void terminal_surface_on_drag(void* user, Vec2 position);
void terminal_surface_on_scroll(void* user, float dx, float dy);
void terminal_surface_paste(Terminal_Screen* ts);
void terminal_surface_copy_selection(Terminal_Screen* ts);
// The selection's text (trailing blanks dropped, soft wraps joined, rows ended by line feeds);
// empty without a shown selection.
std::string terminal_selection_text(Terminal_Screen* ts);
// Clears the selection when its text scrolled out of the scrollback or changed. Once a frame.
void terminal_selection_follow(Terminal_Screen* ts);
void terminal_surface_mouse_report(Terminal_Screen* ts, Mux_Pane* pane, uint8_t button, uint8_t action, Vec2 position,
                                   int32_t mods);
// A focus report (ESC [ I or ESC [ O) when the pane asked for them and has not exited.
void terminal_send_focus_report(Mux_Pane* pane, bool in);

}  // namespace qv
