/*
 * Builds the terminal screen's node tree, keeps its tab bar, status line and colours in step with
 * the multiplexer, and drives the sessions on every update. terminal_screen_build creates one
 * Terminal_Screen that the nodes' handlers point to, terminal_screen_open shows it, and
 * terminal_screen_destroy detaches the nodes and frees it. Clicks and shortcuts lead to functions
 * that change the Mux and then settle focus reports and keyboard focus in
 * terminal_screen_focus_pane. terminal_screen_update pumps output first, then closes finished
 * tabs, then refreshes the bars. focused_pane has to be cleared before the pane it points to is
 * closed.
 */
#include "screens/terminal_screen.h"
#include "terminal/input_encode.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "app/app_state.h"
#include "core/key_codes.h"
#include "terminal/protocol.h"
#include "ui/focus.h"
#include "ui/window_input.h"
#include "platform/frame_schedule.h"

namespace qv {

// ---- colours ----

static Term_Color direct(Color c) {
    // The clamp keeps a channel within its 8 bits, since a value above 1 would spill into the
    // neighbouring channel after the shift. The cast truncates, so 0.5 becomes 127.
    auto ch = [](float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
    return term_color_rgb(ch(c.r) << 16 | ch(c.g) << 8 | ch(c.b));
}

// Fills the 256 entries in three ranges: 0 to 15 are the named colours, 16 to 231 a 6x6x6 colour
// cube, and 232 to 255 a grey ramp.
void terminal_palette_from_theme(std::array<Term_Color, 256>& p) {
    const UI_Palette& ui = app_state().ui_palette;
    static constexpr uint32_t fixed[16] = {0,        0xcc6666, 0xb5bd68, 0xf0c674, 0x81a2be, 0xb294bb,
                                           0x8abeb7, 0,        0,        0xd54e53, 0xb9ca4a, 0xe7c547,
                                           0x7aa6da, 0xc397d8, 0x70c0b1, 0};
    // Entries 0, 7, 8 and 15 are zero in the table because the theme supplies them. The four
    // assignments have to come after this loop or it would overwrite them with black.
    for (int i = 0; i < 16; ++i) p[size_t(i)] = term_color_rgb(fixed[i]);
    p[0] = direct(ui.bg_surface);
    p[7] = direct(ui.text);
    p[8] = direct(ui.text_ghost);
    p[15] = direct(ui.text_soft);
    // The red step weighs 36, green 6 and blue 1. For r=1, g=2, b=3 the index is 16 + 36 + 12 + 3
    // = 67 and the colour is 95, 135, 175. The last cube entry is 16 + 180 + 30 + 5 = 231.
    static constexpr uint32_t levels[6] = {0, 95, 135, 175, 215, 255};
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                p[size_t(16 + 36 * r + 6 * g + b)] = term_color_rgb(levels[r] << 16 | levels[g] << 8 | levels[b]);
    // The greys run from 8 at entry 232 to 8 + 230 = 238 at entry 255, so they repeat neither pure
    // black nor pure white from the cube.
    for (uint32_t i = 0; i < 24; ++i) {
        uint32_t v = 8 + 10 * i;
        p[232 + i] = term_color_rgb(v << 16 | v << 8 | v);
    }
}

// The order of the four entries is a contract with mux_colors_from_theme, which unpacks them by
// position.
void terminal_colors_from_theme(Term_Color out[4]) {
    const UI_Palette& ui = app_state().ui_palette;
    out[0] = direct(ui.text);
    out[1] = direct(ui.bg);
    out[2] = direct(ui.caret);
    out[3] = direct(ui.selection);
}

// Stores the theme's colours in the mux itself. Panes that already exist take them from there
// through mux_node_set_palette in terminal_screen_apply_style.
static void mux_colors_from_theme(Mux& mux) {
    terminal_palette_from_theme(mux.palette);
    Term_Color c[4];
    terminal_colors_from_theme(c);
    mux.foreground = c[0], mux.background = c[1], mux.cursor = c[2], mux.selection = c[3];
}

// ---- node tree ----

static Text_Style mono_text(float size_rem, Color color) {
    Text_Style t;
    t.font = &app_state().fonts.monospace_fonts;
    t.size = rem(size_rem);
    t.color = color;
    t.line_height = em(1);
    return t;
}

// Gives the root's resting style, without any animation offset. The same result goes into
// anim.base, which stop_anim restores, so a theme change has to update both.
static Style root_style(const Terminal_Screen* ts) {
    const UI_Palette& ui = app_state().ui_palette;
    Style s;
    s.width = percent(100);
    s.height = percent(100);
    s.direction = Direction::Column;
    s.background = paint_solid(ui.bg);
    s.text.font = &app_state().fonts.monospace_fonts;
    s.text.size = rem(ts->font_scale);
    s.text.color = ui.text;
    s.text.line_height = em(1.2f);
    return s;
}

static Style tab_bar_style() {
    Style s;
    s.width = percent(100);
    s.height = rem(1.8f);
    s.padding = Edges{rem(0.2f), rem(0.45f), rem(0.2f), rem(0.45f)};
    s.background = paint_solid(app_state().ui_palette.bg_panel);
    s.direction = Direction::Row;
    s.align = Align::Center;
    s.gap = Gap{rem(0.25f), rem(0.25f)};
    s.overflow = {Overflow::Hidden, Overflow::Hidden};  // many tabs never push the row wider
    return s;
}

// An unused slot stays in the tree with Display::None, so tabs can come and go without creating or
// destroying nodes.
static Style tab_box_style(bool active, bool shown) {
    const UI_Palette& ui = app_state().ui_palette;
    Style s;
    s.height = percent(100);
    s.padding = Edges{rem(0.15f), rem(0.65f), rem(0.15f), rem(0.65f)};
    s.direction = Direction::Row;
    s.align = Align::Center;
    s.justify = Justify::Center;
    s.background = paint_solid(active ? ui.bg_raised : ui.bg_panel);
    s.display = shown ? Display::Visible : Display::None;
    return s;
}

static Text_Style tab_text_style(bool active) {
    const UI_Palette& ui = app_state().ui_palette;
    return mono_text(0.52f, active ? ui.text : ui.text_subtle);
}

static Style area_style() {
    Style s;
    s.width = percent(100);
    // Growing from a zero basis gives the area whatever height the tab bar and the status line
    // leave, whatever size its content would ask for.
    s.grow = 1;
    s.basis = px(0);
    s.overflow = {Overflow::Hidden, Overflow::Hidden};
    s.background = paint_solid(app_state().ui_palette.bg);
    return s;
}

// A long status (a deep folder, a long title) stays on its one line and ends in an ellipsis.
static Text_Style status_text_style() {
    Text_Style t = mono_text(0.38f, app_state().ui_palette.text_subtle);
    t.wrap = Text_Wrap::None;
    t.ellipsis = Text_Ellipsis::End;
    return t;
}

static Style status_style() {
    Style s;
    s.width = percent(100);
    s.height = rem(1.15f);
    s.padding = Edges{rem(0.15f), rem(0.6f), rem(0.15f), rem(0.6f)};
    s.background = paint_solid(app_state().ui_palette.bg_panel);
    s.direction = Direction::Row;
    s.align = Align::Center;
    return s;
}

// The slot carries the meaning of the click: a negative index is the "+" button, and any other
// index is the tab to select. An index past the last tab is ignored by terminal_screen_select_tab.
static void terminal_tab_on_click(void* user) {
    auto* slot = static_cast<Terminal_Tab_Slot*>(user);
    if (!slot || !slot->owner) return;
    if (slot->index < 0) terminal_screen_new_tab(slot->owner);
    else terminal_screen_select_tab(slot->owner, slot->index);
}

// Builds button, box and label, nested in that order, and returns false as soon as one cannot be
// made. The handler keeps the slot's address, so the slot has to stay in place while the button
// can be clicked; that holds because slots are members of the heap-allocated Terminal_Screen.
static bool terminal_tab_button(Terminal_Screen* ts, Terminal_Tab_Slot& slot, int64_t index, Node* parent) {
    slot.owner = ts;
    slot.index = index;
    Handlers h;
    h.user = &slot;
    h.on_click = terminal_tab_on_click;
    h.preserve_focus = true;
    slot.button = interactable(h, false, false, -1, Cursor::Pointer);
    if (!slot.button) return false;
    insert_child(parent, slot.button);
    // At the start just the "+" button is visible. The numbered slots appear once
    // terminal_screen_update_tabs finds a tab for them.
    slot.shown = index < 0;
    slot.box = box(slot.button, tab_box_style(false, slot.shown));
    if (!slot.box) return false;
    slot.label = text(slot.box, index < 0 ? "+" : "", tab_text_style(false));
    return slot.label != nullptr;
}

// Does nothing on purpose: the custom node's user pointer is the Terminal_Screen, which
// terminal_screen_destroy frees, so freeing it with the node as well would free it twice.
static void surface_destroy(void*) {}

// The state is allocated before the nodes because their handlers store its address. After that
// each step runs only while ok holds, so one failure skips the rest and ends in the single
// clean-up near the bottom.
Screen* terminal_screen_build() {
    auto* ts = new (std::nothrow) Terminal_Screen;
    if (!ts) return nullptr;
    App_State& app = app_state();
    const Terminal_Settings& set = app.settings.terminal;
    // A setting below 1 means 10000 lines, and the clamp then caps the result at
    // settings_max_scrollback.
    mux_init(ts->mux, set.shell, std::clamp<int64_t>(set.scrollback < 1 ? 10000 : set.scrollback, 1, settings_max_scrollback));
    ts->mux.columns = 80;
    ts->mux.rows = 24;
    mux_colors_from_theme(ts->mux);
    ts->surface.screen = ts;
    ts->surface.cursor_blink = set.cursor_blink;
    ts->surface.layout.reserve(4);
    ts->font_scale = set.font_scale > 0 ? set.font_scale : 0.56f;
    ts->openers.reserve(4);

    bool ok = true;
    ts->root = box(nullptr, root_style(ts));
    ok = ts->root != nullptr;
    if (ok) ok = (ts->tab_bar = box(ts->root, tab_bar_style())) != nullptr;
    // There are nine slots, but the mux may hold more tabs than that. A tenth tab has no button
    // and is still reached with Ctrl+Tab, which counts the mux's tabs rather than the slots.
    for (int64_t i = 0; ok && i < 9; ++i) ok = terminal_tab_button(ts, ts->tabs[size_t(i)], i, ts->tab_bar);
    if (ok) ok = terminal_tab_button(ts, ts->new_tab, -1, ts->tab_bar);
    if (ok) ok = (ts->area = box(ts->root, area_style())) != nullptr;
    if (ok) {
        Handlers h;
        h.user = ts;
        h.on_key = terminal_surface_on_key;
        h.on_char = terminal_surface_on_char;
        h.on_pointer = terminal_surface_on_pointer;
        h.on_drag = terminal_surface_on_drag;
        h.on_scroll = terminal_surface_on_scroll;
        ts->surface.input_node = interactable(h, true, false, 0, Cursor::Default);
        ok = ts->surface.input_node != nullptr;
        if (ok) {
            Style full;
            full.width = percent(100);
            full.height = percent(100);
            // The nesting is area, input node, full-size box, custom node. The input node
            // therefore covers the same space that the custom node draws in.
            insert_child(ts->area, ts->surface.input_node);
            Node* inner = box(ts->surface.input_node, full);
            Custom_Data cd;
            cd.user = ts;
            cd.measure = terminal_surface_measure;
            cd.draw_canvas = terminal_surface_draw_canvas;
            // The custom node also carries the per-frame work: its update callback is what pumps
            // the sessions.
            cd.update = terminal_screen_update;
            cd.destroy = surface_destroy;
            ok = inner && (ts->surface.node = custom(inner, cd)) != nullptr;
        }
    }
    if (ok) ok = (ts->status_bar = box(ts->root, status_style())) != nullptr;
    if (ok) ok = (ts->status_text = text(ts->status_bar, "", status_text_style())) != nullptr;
    if (ok) {
        ts->anim.node = ts->root;
        ts->anim.base = root_style(ts);
        ts->anim.duration = 0.18f;
        ts->anim.from_below = false;
        ok = (ts->anim_node = panel_anim_ticker(ts->root, &ts->anim)) != nullptr;
    }
    Screen* s = ok ? make_screen(ts->root, nullptr, 0, true, false, ts, terminal_screen_on_key, nullptr, true) : nullptr;
    if (!s) {
        // The tree goes first, while the state its handlers point to still exists; the sessions
        // and the state follow.
        if (ts->root) destroy_node(ts->root, nullptr);
        mux_destroy(ts->mux);
        delete ts;
        return nullptr;
    }
    ts->screen = s;
    return s;
}

// The cast is valid only for a screen made by terminal_screen_build, as other screens may keep
// something else in user. After terminal_screen_destroy the result is null.
Terminal_Screen* terminal_screen_state(Screen* screen) {
    return screen ? static_cast<Terminal_Screen*>(screen->user) : nullptr;
}

// opened is tested too because terminal_screen_update returns early once the last tab is gone,
// which leaves output_backlog at its old value. Without the test a stale true would keep the frame
// loop drawing.
bool terminal_screen_output_backlog(Screen* screen) {
    Terminal_Screen* ts = terminal_screen_state(screen);
    return ts && ts->opened && ts->output_backlog;
}

// Writes the style straight into the box's data, so the box has to be marked dirty by hand. The
// recorded flags let terminal_screen_update_tabs skip slots whose look has not changed.
static void apply_slot_style(Terminal_Tab_Slot& slot, bool shown, bool active) {
    if (Box_Data* b = node_box(slot.box)) b->style = tab_box_style(active, shown);
    set_text_style(slot.label, tab_text_style(active));
    slot.shown = shown;
    slot.active = active;
    slot.styled = true;
    mark_dirty(slot.box);
}

void terminal_screen_apply_style(Terminal_Screen* ts) {
    if (!ts || !ts->root) return;
    // The mux colours come first because the loop below copies them from the mux into every pane.
    mux_colors_from_theme(ts->mux);
    for (auto& tab : ts->mux.tabs)
        if (tab)
            mux_node_set_palette(tab->root.get(), ts->mux.palette, ts->mux.foreground, ts->mux.background,
                                 ts->mux.cursor, ts->mux.selection);
    ts->mux.changed = true;
    ts->font_scale = app_state().settings.terminal.font_scale > 0 ? app_state().settings.terminal.font_scale : 0.56f;
    ts->surface.cursor_blink = app_state().settings.terminal.cursor_blink;
    Style rs = root_style(ts);
    ts->anim.base = rs;
    if (Box_Data* b = node_box(ts->root)) {
        // While the slide runs, opacity and transform belong to the animation. They are carried
        // over to the new style so that a theme change does not make the screen jump.
        Style keep = b->style;
        b->style = rs;
        if (ts->anim.active) b->style.opacity = keep.opacity, b->style.transform = keep.transform;
    }
    if (Box_Data* b = node_box(ts->tab_bar)) b->style = tab_bar_style();
    if (Box_Data* b = node_box(ts->area)) b->style = area_style();
    if (Box_Data* b = node_box(ts->status_bar)) b->style = status_style();
    set_text_style(ts->status_text, status_text_style());
    // Repaints every slot with its present flags; terminal_screen_update_tabs alone would skip
    // those whose active state has not changed.
    for (Terminal_Tab_Slot& slot : ts->tabs) apply_slot_style(slot, slot.shown, slot.active);
    apply_slot_style(ts->new_tab, true, false);
    mark_subtree_dirty(ts->root);
    terminal_surface_reset_fonts(ts->surface);
    terminal_screen_update_tabs(ts);
    terminal_screen_update_status(ts);
}

void terminal_screen_apply_settings(Terminal_Screen* ts, const Terminal_Settings& set) {
    if (!ts) return;
    ts->mux.shell = set.shell;
    // Follows the same rule as terminal_screen_build, and the two have to stay alike.
    ts->mux.scrollback = std::clamp<int64_t>(set.scrollback < 1 ? 10000 : set.scrollback, 1, settings_max_scrollback);
    terminal_screen_apply_style(ts);
}

// ---- tabs and status ----

void terminal_screen_update_tabs(Terminal_Screen* ts) {
    if (!ts) return;
    int64_t n = int64_t(ts->mux.tabs.size());
    for (int64_t i = 0; i < 9; ++i) {
        Terminal_Tab_Slot& slot = ts->tabs[size_t(i)];
        if (i < n) {
            Mux_Tab& tab = *ts->mux.tabs[size_t(i)];
            // A tab without a title reads "Terminal", and a waiting notice adds a star: "vim"
            // becomes "vim *".
            std::string label = tab.title.empty() ? "Terminal" : tab.title;
            if (tab.attention) label += " *";
            bool active = i == ts->mux.active;
            if (!slot.shown || active != slot.active || !slot.styled) apply_slot_style(slot, true, active);
            // The text is set only when it differs, which spares a new layout on calls that change
            // nothing.
            if (Text_Data* t = node_text(slot.label); t && t->text != label) set_text(slot.label, label);
        } else if (slot.shown) {
            apply_slot_style(slot, false, false);
        }
    }
}

void terminal_screen_update_status(Terminal_Screen* ts) {
    // Builds a line such as "vim   /tmp   80 x 24   2 panes", leaving out the folder when the tab
    // has none. Without an active session the line becomes empty.
    if (!ts || !node_text(ts->status_text)) return;
    std::string out;
    Mux_Tab* tab = mux_active_tab(ts->mux);
    if (tab && tab->active_pane && tab->active_pane->session) {
        const Emulator& em = tab->active_pane->session->emulator;
        const char* title = tab->title.empty() ? "Terminal" : tab->title.c_str();
        int64_t panes = mux_count_panes(tab->root.get());
        // snprintf stops at the buffer's end, so a long title or folder is cut at 511 bytes and
        // stays terminated.
        char buf[512];
        if (!tab->working_directory.empty())
            std::snprintf(buf, sizeof buf, "%s   %s   %d x %d   %d pane%s", title, tab->working_directory.c_str(),
                          int(em.columns), int(em.rows), int(panes), panes == 1 ? "" : "s");
        else
            std::snprintf(buf, sizeof buf, "%s   %d x %d   %d pane%s", title, int(em.columns), int(em.rows),
                          int(panes), panes == 1 ? "" : "s");
        out = buf;
    }
    // This runs every frame, so the comparison keeps an unchanged status from touching the node.
    if (node_text(ts->status_text)->text != out) set_text(ts->status_text, out);
}

// ---- focus ----

void terminal_send_focus_report(Mux_Pane* pane, bool in) {
    if (!pane || !pane->session) return;
    Session& s = *pane->session;
    std::string report = term_encode_focus(s.emulator.modes, in);
    if (s.exited || report.empty()) return;
    session_write_input(s, report);
}

// Moves focus from one pane to another: a focus-out report to the old pane, the change in the mux,
// then a focus-in report to the new one. Reports go out only while the screen itself has focus.
void terminal_screen_focus_pane(Terminal_Screen* ts, Mux_Pane* pane) {
    if (!ts || !pane) return;
    // The pane already has focus, so no reports are sent and the selection stays. Keyboard focus
    // is still taken back, as another node may hold it.
    if (pane == ts->focused_pane) {
        mux_focus_pane(ts->mux, pane);
        set_focus(ts->surface.input_node);
        return;
    }
    if (ts->focused && ts->focused_pane) terminal_send_focus_report(ts->focused_pane, false);
    if (!mux_focus_pane(ts->mux, pane)) return;
    ts->focused_pane = pane;
    // Selection rows are line numbers of one pane's emulator. In another pane they would mark
    // unrelated text, so the selection is dropped.
    ts->surface.selection_shown = false;
    ts->surface.selecting = false;
    if (ts->focused) terminal_send_focus_report(pane, true);
    set_focus(ts->surface.input_node);
    ts->mux.changed = true;
    terminal_screen_update_tabs(ts);
    terminal_screen_update_status(ts);
}

// Handles three cases: gaining focus, losing it, and being focused with no pane recorded, as after
// a close. Repeated calls with the same value send no second report.
void terminal_screen_set_focus(Terminal_Screen* ts, bool gained) {
    if (!ts) return;
    if (gained && !ts->focused) {
        // Set before the call below, since terminal_screen_focus_pane reads it to decide whether
        // to send the focus-in report.
        ts->focused = true;
        if (Mux_Pane* p = mux_active_pane(ts->mux)) terminal_screen_focus_pane(ts, p);
    } else if (!gained && ts->focused) {
        terminal_send_focus_report(ts->focused_pane, false);
        ts->focused_pane = nullptr;
        ts->focused = false;
    } else if (ts->focused && !ts->focused_pane) {
        if (Mux_Pane* p = mux_active_pane(ts->mux)) terminal_screen_focus_pane(ts, p);
    }
}

// Ends a running slide at once by putting the resting style back; otherwise the root would keep
// the opacity and transform of the last animated frame.
static void stop_anim(Terminal_Screen* ts) {
    if (!ts->anim.active) return;
    ts->anim.active = false;
    if (Box_Data* b = node_box(ts->root)) {
        b->style = ts->anim.base;
        mark_dirty(ts->root);
    }
}

// Leaves the terminal for the return screen, or for the home screen when none is set. The tabs are
// not touched, so terminal_screen_open finds them again.
void terminal_screen_blur(Terminal_Screen* ts) {
    if (!ts) return;
    // under_screen is set from return_screen, so it may be the very screen shown at the end. It
    // has to be hidden before that, or the user would return to a hidden screen.
    if (ts->under_screen) {
        ts->under_screen->hidden = true;
        ts->under_screen = nullptr;
    }
    stop_anim(ts);
    if (ts->focused) {
        terminal_send_focus_report(ts->focused_pane, false);
        ts->focused_pane = nullptr;
        ts->focused = false;
    }
    Screen* back = ts->return_screen && ts->return_screen != ts->screen ? ts->return_screen : app_state().home_screen;
    if (back) screen_show_alone(back);
}

// ---- tabs: open, select, close ----

void terminal_screen_new_tab(Terminal_Screen* ts) {
    if (!ts) return;
    std::string error;
    Mux_Tab* tab = mux_new_tab(ts->mux, ts->working_folder, &error);
    if (!tab) {
        ts->last_error = error;
        return;
    }
    ts->last_error.clear();
    ts->mux.changed = true;
    if (tab->active_pane) terminal_screen_focus_pane(ts, tab->active_pane);
    terminal_screen_update_tabs(ts);
    terminal_screen_update_status(ts);
}

// An index outside the tabs is ignored. The active index is set before the focus moves, so the
// labels and the status line are built for the new tab.
void terminal_screen_select_tab(Terminal_Screen* ts, int64_t index) {
    if (!ts || index < 0 || index >= int64_t(ts->mux.tabs.size())) return;
    ts->mux.active = index;
    ts->mux.changed = true;
    if (Mux_Pane* p = ts->mux.tabs[size_t(index)]->active_pane) terminal_screen_focus_pane(ts, p);
    terminal_screen_update_tabs(ts);
    terminal_screen_update_status(ts);
}

// Runs after the mux has dropped a tab or pane: leaves the screen when no tab remains, otherwise
// gives focus to whichever pane is now active. Callers clear focused_pane first if its pane may be
// gone.
static void after_close(Terminal_Screen* ts) {
    if (ts->mux.tabs.empty()) {
        terminal_screen_blur(ts);
        return;
    }
    if (ts->mux.active >= 0 && ts->mux.active < int64_t(ts->mux.tabs.size())) {
        ts->mux.changed = true;
        if (Mux_Pane* p = mux_active_pane(ts->mux)) terminal_screen_focus_pane(ts, p);
        terminal_screen_update_tabs(ts);
        terminal_screen_update_status(ts);
    }
}

void terminal_screen_close_tab(Terminal_Screen* ts) {
    if (!ts || ts->mux.tabs.empty()) return;
    // The pane may not survive the close. Clearing the pointer first keeps
    // terminal_screen_focus_pane from sending a focus-out report through it.
    ts->focused_pane = nullptr;
    mux_close_tab(ts->mux, ts->mux.active);
    after_close(ts);
}

void terminal_screen_close_pane(Terminal_Screen* ts) {
    if (!ts || ts->mux.tabs.empty()) return;
    ts->focused_pane = nullptr;
    mux_close_pane(ts->mux);
    after_close(ts);
}

void terminal_screen_open(std::string_view folder, Screen* return_to) {
    Screen* s = app_state().terminal_screen;
    Terminal_Screen* ts = terminal_screen_state(s);
    if (!ts) return;
    // Read before screen_show_alone changes it. The slide keeps the old screen visible beneath
    // only when the terminal was not already showing.
    bool was_hidden = s->hidden;
    // The terminal is never stored as its own return screen, or leaving it would have nowhere to
    // go. A null return_to keeps the earlier choice.
    if (return_to && return_to != s) ts->return_screen = return_to;
    ts->working_folder = std::string(folder);
    ts->opened = true;
    if (!ts->mux.tabs.empty()) {
        if (ts->mux.active >= 0 && ts->mux.active < int64_t(ts->mux.tabs.size())) {
            ts->mux.changed = true;
            terminal_screen_update_tabs(ts);
            terminal_screen_update_status(ts);
        }
    } else {
        terminal_screen_new_tab(ts);
    }
    screen_show_alone(s);
    // This has to follow screen_show_alone, which would hide the return screen again.
    // terminal_screen_update hides it once the slide is over.
    if (was_hidden && ts->return_screen) {
        ts->return_screen->hidden = false;
        ts->under_screen = ts->return_screen;
    }
    panel_anim_start(&ts->anim);
    // terminal_screen_new_tab may already have recorded the pane while the screen was unfocused,
    // without a report. With that record left in place, terminal_screen_focus_pane would take its
    // same-pane path and the program would get no focus-in report.
    ts->focused_pane = nullptr;
    ts->focused = false;
    terminal_screen_set_focus(ts, true);
}

// ---- key hook ----

bool terminal_screen_on_key(void* user, int32_t key, int32_t mods) {
    auto* ts = static_cast<Terminal_Screen*>(user);
    if (!ts) return false;
    bool ctrl = (mods & int32_t(mod::Control)) != 0, shift = (mods & int32_t(mod::Shift)) != 0;
    // Shift is not looked at here, so Ctrl+Shift+R leaves the terminal as well.
    if (ctrl && key == GLFW_KEY_R) {
        terminal_screen_blur(ts);
        return true;
    }
    if (ctrl && key == GLFW_KEY_TAB) {
        int64_t n = int64_t(ts->mux.tabs.size());
        // Adding n keeps the left side from going negative. With 3 tabs and tab 0 active, stepping
        // back gives (0 - 1 + 3) % 3 = 2, and stepping forward from tab 2 gives 0.
        if (n > 0) terminal_screen_select_tab(ts, shift ? (ts->mux.active - 1 + n) % n : (ts->mux.active + 1) % n);
        return true;
    }
    if (ctrl && shift) {
        switch (key) {
        case GLFW_KEY_T: terminal_screen_new_tab(ts); return true;
        case GLFW_KEY_W: terminal_screen_close_pane(ts); return true;
        case GLFW_KEY_Q: terminal_screen_close_tab(ts); return true;
        case GLFW_KEY_C: terminal_surface_copy_selection(ts); return true;
        case GLFW_KEY_V: terminal_surface_paste(ts); return true;
        case GLFW_KEY_D:
        case GLFW_KEY_E: {
            std::string error;
            // D puts the new pane beside the present one and E stacks them. A failed split leaves
            // the focus alone and stores its reason in last_error, as a failed new tab does.
            Mux_Pane* p = terminal_spawn_pane(ts->mux, key == GLFW_KEY_D ? MUX_SIDE_BY_SIDE : MUX_STACKED, &error);
            if (p) terminal_screen_focus_pane(ts, p);
            else ts->last_error = error;
            return true;
        }
        case GLFW_KEY_LEFT: terminal_surface_focus_direction(ts, Terminal_Focus_Direction::Left); return true;
        case GLFW_KEY_RIGHT: terminal_surface_focus_direction(ts, Terminal_Focus_Direction::Right); return true;
        case GLFW_KEY_UP: terminal_surface_focus_direction(ts, Terminal_Focus_Direction::Up); return true;
        case GLFW_KEY_DOWN: terminal_surface_focus_direction(ts, Terminal_Focus_Direction::Down); return true;
        default: break;
        }
    }
    if (shift && !ctrl && (key == GLFW_KEY_PAGE_UP || key == GLFW_KEY_PAGE_DOWN)) {
        if (Mux_Pane* p = mux_active_pane(ts->mux); p && p->session) {
            Emulator& em = p->session->emulator;
            // A page is one row less than the view, so one line stays in sight: 24 rows move by
            // 23. From an offset of 10, Page Down gives -13, which the clamp turns into 0. The
            // outer max keeps a one-row pane moving.
            int64_t page = std::max<int64_t>(em.rows - 1, 1);
            int64_t v = em.view_offset + (key == GLFW_KEY_PAGE_UP ? page : -page);
            em.view_offset = std::clamp<int64_t>(v, 0, em.count);
        }
        return true;
    }
    return false;
}

// ---- per-frame update ----

void terminal_screen_update(void* user, float dt) {
    // The order of the steps matters: output is parsed before tabs are judged finished, and
    // closing comes before the labels are rebuilt. An update before the first open, or after the
    // last tab ended, does nothing.
    auto* ts = static_cast<Terminal_Screen*>(user);
    if (!ts || !ts->opened) return;
    Mux& mux = ts->mux;
    // 1. Pump every session; synchronized output that was never ended stops after its time-out.
    // The frame's parsing time is shared by the panes; it grows while output waits and the user
    // is not typing, so a flood runs at the parser's speed without slowing what the user types.
    int64_t panes_live = 0;
    for (auto& tab : mux.tabs)
        if (tab) panes_live += mux_count_panes(tab->root.get());
    // While a backlog waits, parsing may take as long as the rest of the last frame did (at least
    // PUMP_BACKLOG_BUDGET): a slow renderer then still lets a flood run at the pipe's rate.
    double rest = std::isfinite(dt) ? double(dt) - ts->last_pump_seconds : 0;
    // mux.backlog and typed still describe the time since the previous update, so they are read
    // here before being cleared below. With dt at 0.050 s and 0.010 s spent pumping, rest is 0.040
    // s before the clamp.
    double frame_budget = mux.backlog && !ts->surface.typed
                              ? std::clamp(rest, PUMP_BACKLOG_BUDGET, PUMP_BACKLOG_MAX)
                              : PUMP_TIME_BUDGET;
    // Panes of background tabs count too, since they are pumped as well. The max avoids dividing
    // by zero when there is no pane.
    mux.pump_budget = frame_budget / double(std::max<int64_t>(panes_live, 1));
    // Cleared so that the pumping below can raise it again; what it holds afterwards becomes
    // output_backlog.
    mux.backlog = false;
    ts->surface.typed = false;
    double now = emulator_now();
    for (auto& tab : mux.tabs) {
        if (!tab) continue;
        mux_tick_node(mux, *tab, tab->root.get());
        // The tab is only marked here. Closing it now would remove an element from the vector this
        // loop is walking.
        if (!tab->drained && mux_node_drained(tab->root.get())) {
            tab->drained = true;
            mux.changed = true;
        }
        std::vector<Mux_Pane*> panes;
        mux_collect_panes(tab->root.get(), panes);
        for (Mux_Pane* p : panes)
            if (p->session) emulator_sync_expire(p->session->emulator, now);
    }
    ts->output_backlog = mux.backlog;
    ts->last_pump_seconds = std::max(emulator_now() - now, 0.0);
    // Comes after the pumping, because new output may have changed or scrolled away the selected
    // text.
    terminal_selection_follow(ts);
    // 2.
    if (ts->under_screen && !ts->anim.active) {
        ts->under_screen->hidden = true;
        ts->under_screen = nullptr;
    }
    // 3-4.
    bool active_closed = false;
    Mux_Tab* active_before = mux_active_tab(mux);
    bool closed_any = false;
    // Walks backwards because closing tab i shifts just the tabs behind it, which have already
    // been visited.
    for (int64_t i = int64_t(mux.tabs.size()) - 1; i >= 0; --i) {
        Mux_Tab* tab = mux.tabs[size_t(i)].get();
        if (tab && tab->drained && mux_tab_drained(*tab)) {
            // Compared by pointer, since indices move as tabs close. focused_pane is dropped only
            // for the active tab; closing a background tab leaves it valid.
            if (tab == active_before) {
                ts->focused_pane = nullptr;
                active_closed = true;
            }
            mux_close_tab(mux, i);
            closed_any = true;
        }
    }
    (void)active_closed;
    if (mux.tabs.empty()) {
        terminal_screen_blur(ts);
        // Stops further updates until terminal_screen_open sets it again.
        ts->opened = false;
        return;
    }
    if (closed_any) after_close(ts);
    // 5.
    if (Mux_Tab* tab = mux_active_tab(mux); tab && tab->active_pane && mux_pane_finished(*tab->active_pane)) {
        if (mux_count_panes(tab->root.get()) > 1) terminal_screen_close_pane(ts);
        else terminal_screen_close_tab(ts);
        if (mux.tabs.empty()) ts->opened = false;
        return;
    }
    // 6.
    if (mux.changed) {
        mux.changed = false;
        terminal_screen_update_tabs(ts);
    }
    // 7.
    if (Mux_Tab* tab = mux_active_tab(mux); tab && !tab->working_directory.empty() && tab->working_directory != ts->working_folder)
        ts->working_folder = tab->working_directory;
    // 8.
    if (mux.clipboard_pending) {
        mux.clipboard_pending = false;
        clipboard_set(mux.clipboard);
    }
    // 9.
    Terminal_Surface& s = ts->surface;
    // An infinite step would keep the wrapping loop below from ever ending, and a NaN would stay
    // in the phase for good, so both are left out.
    if (std::isfinite(dt) && dt > 0) s.blink_phase += dt;
    while (s.blink_phase > 1) s.blink_phase -= 1;
    // The cursor's blink turns at every half second of the phase.
    if (s.cursor_blink) frame_wake_after(0.5 - std::fmod(double(s.blink_phase), 0.5));
    // A suppression that nothing has cleared lapses by itself: the count goes 1, 2, and at 3 the
    // flag drops. Frames are requested meanwhile, as an idle window might not draw and the count
    // would stand still.
    if (s.suppress_char) {
        if (++s.suppress_frames > 2) s.suppress_char = false, s.suppress_frames = 0;
        else frame_request();  // counted in frames
    } else {
        s.suppress_frames = 0;
    }
    // 10. Pointer motion for applications that track every movement.
    Vec2 m = mouse_position();
    // The new position is stored even if no pane wants motion, so a resting pointer sends nothing
    // on later frames.
    if (m.x != s.mouse_position.x || m.y != s.mouse_position.y) {
        s.mouse_position = m;
        int64_t col = 0, row = 0;
        if (Mux_Pane* p = terminal_pane_at(ts, m, &col, &row);
            p && p->session && p->session->emulator.modes.mouse_tracking == 4)
            terminal_surface_mouse_report(ts, p, s.pressed_button, 2, m, current_mods());
    }
    // 11. Openers that ended are forgotten.
    for (size_t i = 0; i < ts->openers.size();) {
        // Erasing moves the next opener into place i, so i advances only when nothing was removed.
        if (process_wait(ts->openers[i], 0)) {
            process_close_pipes(ts->openers[i]);
            ts->openers.erase(ts->openers.begin() + int64_t(i));
        } else {
            ++i;
        }
    }
    // 12.
    terminal_screen_update_status(ts);
}

// ---- hyperlinks ----

bool terminal_link_allowed(std::string_view link) {
    // The scheme is what stands before the first colon. "README.md" has none and ":x" has an empty
    // one, so both are refused.
    size_t colon = link.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string scheme;
    for (char c : link.substr(0, colon)) {
        // The cast to uint8_t is needed because isalnum is undefined for negative values, which
        // bytes above 0x7F can have as plain char.
        if (!(std::isalnum(uint8_t(c)) || c == '+' || c == '-' || c == '.')) return false;
        // Lower case makes the final comparison ignore case, so a link starting with "HTTPS:"
        // passes.
        scheme += char(std::tolower(uint8_t(c)));
    }
    if (!std::isalpha(uint8_t(link[0]))) return false;
    // Control characters are refused anywhere in the link, not just in the scheme. Bytes of UTF-8
    // text, from 0x80 up, pass.
    for (char c : link)
        if (uint8_t(c) < 0x20 || c == 0x7F) return false;
    return scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "mailto" || scheme == "file";
}

bool terminal_open_hyperlink(Terminal_Screen* ts, std::string_view link) {
    if (!ts || link.empty() || !terminal_link_allowed(link)) return false;
    Process_Options o;
    // The link is one argument of the desktop's opener; no shell ever sees it.
    o.argv = {"xdg-open", std::string(link)};
    o.null_output = true;
    auto p = process_spawn(o);
    if (!p) return false;
    // Kept so that terminal_screen_update can collect the opener when it ends, or
    // terminal_screen_destroy can stop it if it is still running.
    ts->openers.push_back(*p);
    return true;
}

// ---- shut-down ----

void terminal_screen_destroy(Screen* screen) {
    Terminal_Screen* ts = terminal_screen_state(screen);
    if (!ts) return;
    // Sent while the session still exists, so it has to come before mux_destroy.
    if (ts->focused) terminal_send_focus_report(ts->focused_pane, false);
    // Openers run in their own process groups: each group is asked to end, killed after a grace
    // period, and reaped.
    for (Process& p : ts->openers) {
        process_terminate(p);
        process_close_pipes(p);
    }
    ts->openers.clear();
    ts->focused_pane = nullptr;
    mux_destroy(ts->mux);
    terminal_surface_reset_fonts(ts->surface);
    // The nodes outlive the record until the window goes: they must not reach it.
    if (Custom_Data* cd = node_custom(ts->surface.node)) cd->user = nullptr;
    // With a null user, callbacks such as terminal_tab_on_click and terminal_screen_update return
    // at once. The tab buttons need this too, since their slots are part of the state being freed.
    if (Interactable_Data* in = node_interactable(ts->surface.input_node)) in->handlers.user = nullptr;
    for (Terminal_Tab_Slot& slot : ts->tabs)
        if (Interactable_Data* in = node_interactable(slot.button)) in->handlers.user = nullptr;
    if (Interactable_Data* in = node_interactable(ts->new_tab.button)) in->handlers.user = nullptr;
    // The animation record also lives inside the state, so the ticker node has to let go of it
    // before the delete.
    ts->anim.node = nullptr;
    if (Custom_Data* cd = node_custom(ts->anim_node)) cd->user = nullptr;
    delete ts;
    // Makes terminal_screen_state return null from here on, so a second call of this function does
    // nothing.
    screen->user = nullptr;
}

}  // namespace qv
