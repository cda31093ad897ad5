// Keys, typed characters, mouse buttons, drags, wheel steps and pastes on the terminal surface,
// turned into the bytes terminal applications expect and written to the active pane's session;
// selection with the mouse, copying it, and Ctrl+click on hyperlinks.
#include <algorithm>
#include <cmath>

#include "core/key_codes.h"
#include "screens/terminal_screen.h"
#include "terminal/input_encode.h"
#include "terminal/selection.h"
#include "ui/window_input.h"

namespace qv {

namespace {
// Short names for the encoder's button codes, held in the uint8_t that
// terminal_surface_mouse_report takes.
enum : uint8_t {
    MB_NONE = TERM_MOUSE_NONE,
    MB_LEFT = TERM_MOUSE_LEFT,
    MB_MIDDLE = TERM_MOUSE_MIDDLE,
    MB_RIGHT = TERM_MOUSE_RIGHT,
    MB_WHEEL_UP = TERM_MOUSE_WHEEL_UP,
    MB_WHEEL_DOWN = TERM_MOUSE_WHEEL_DOWN,
};
enum : uint8_t { MA_PRESS = TERM_MOUSE_PRESS, MA_RELEASE = TERM_MOUSE_RELEASE, MA_MOTION = TERM_MOUSE_MOTION };

// Null when there is no screen, no active pane or no session in it, so callers need a single
// check. The pointer is borrowed from the pane, which keeps ownership.
Session* active_session(Terminal_Screen* ts) {
    Mux_Pane* p = ts ? mux_active_pane(ts->mux) : nullptr;
    return p && p->session ? p->session.get() : nullptr;
}

// Input for an exited session is dropped here, so callers need not test for it. Mouse reports and
// wheel steps come here directly and leave the typed flag alone.
void write_to(Session& s, std::string_view bytes) {
    if (!s.exited && !bytes.empty()) session_write_input(s, bytes);
}

// What the user typed or pasted keeps the next frame's parsing short.
void send_typed(Terminal_Screen* ts, Session& s, std::string_view bytes) {
    ts->surface.typed = true;
    write_to(s, bytes);
}

// The selection's points are numbered lines, so they stay on their text while output scrolls.
void selection_move_head(Terminal_Screen* ts, Mux_Pane* pane, Vec2 position) {
    // Moves the free end of the selection while the anchor stays. The guard is taken again for the
    // new span, because terminal_selection_follow later checks the emulator against it.
    if (!pane->session) return;
    Terminal_Surface& s = ts->surface;
    const Emulator& em = pane->session->emulator;
    int64_t row = 0;
    int64_t col = terminal_pane_cell_at(ts, pane, position, &row);
    s.head = {emulator_view_to_line(em, row), col};
    selection_guard_take(s.guard, em, {s.anchor.row, s.anchor.column}, {s.head.row, s.head.column});
}
}  // namespace

bool terminal_surface_on_key(void* user, int32_t key, int32_t mods) {
    auto* ts = static_cast<Terminal_Screen*>(user);
    Session* s = active_session(ts);
    if (!s) return false;
    // Any key returns the view from the scrollback to offset 0, even one that encodes to nothing
    // and is reported as unhandled below.
    s->emulator.view_offset = 0;
    bool suppress = false;
    std::string bytes = term_encode_key(s->emulator.modes, key, mods, &suppress);
    // False leaves the key unconsumed; text from it can still arrive through
    // terminal_surface_on_char.
    if (bytes.empty()) return false;
    // The key's bytes are already on their way, so the character event that may follow must be
    // swallowed or the input would be sent twice.
    if (suppress) {
        ts->surface.suppress_char = true;
        ts->surface.suppress_frames = 0;
    }
    send_typed(ts, *s, bytes);
    return true;
}

void terminal_surface_on_char(void* user, int32_t cp) {
    auto* ts = static_cast<Terminal_Screen*>(user);
    if (!ts) return;
    // Swallows a single character: the flag is cleared at once, before the session lookup, so the
    // next character goes through even if the session is gone.
    if (ts->surface.suppress_char) {
        ts->surface.suppress_char = false;
        ts->surface.suppress_frames = 0;
        return;
    }
    Session* s = active_session(ts);
    if (!s) return;
    std::string out = term_encode_char(uint32_t(cp), current_mods());
    if (out.empty()) return;
    send_typed(ts, *s, out);
    s->emulator.view_offset = 0;
}

// Reports to the given pane, which need not be the active one. The encoder decides from the pane's
// modes whether there is anything to send, and an empty result writes nothing.
void terminal_surface_mouse_report(Terminal_Screen* ts, Mux_Pane* pane, uint8_t button, uint8_t action, Vec2 position,
                                   int32_t mods) {
    if (!ts || !pane || !pane->session) return;
    Emulator& em = pane->session->emulator;
    int64_t row = 0;
    int64_t col = terminal_pane_cell_at(ts, pane, position, &row);
    std::string out = term_encode_mouse(em.modes, button, action, col, row, mods);
    if (out.empty()) return;
    write_to(*pane->session, out);
}

void terminal_surface_on_pointer(void* user, const Pointer_Event* ev) {
    auto* ts = static_cast<Terminal_Screen*>(user);
    if (!ts || !ev) return;
    Terminal_Surface& s = ts->surface;
    s.mouse_position = ev->position;
    bool shift = ev->mods & int32_t(mod::Shift), ctrl = ev->mods & int32_t(mod::Control);
    bool left = ev->button == Pointer_Button::Left, press = ev->action == Pointer_Action::Press;
    // Handled before the pane lookup, so a drag released outside every pane still ends. The head
    // is placed in the active pane, the one focused by the press, even if the pointer is now over
    // another.
    if (left && !press && s.selecting) {
        if (Mux_Pane* active = mux_active_pane(ts->mux)) selection_move_head(ts, active, ev->position);
        s.selecting = false;
        return;
    }
    int64_t col = 0, row = 0;
    Mux_Pane* pane = terminal_pane_at(ts, ev->position, &col, &row);
    if (!pane || !pane->session) return;
    Emulator& em = pane->session->emulator;
    bool tracking = em.modes.mouse_tracking != 0;
    if (left && !press) {
        if (tracking && !shift) terminal_surface_mouse_report(ts, pane, MB_LEFT, MA_RELEASE, ev->position, ev->mods);
        // Cleared even when no report was sent, for example because the application switched
        // tracking off while the button was down.
        if (s.pressed_button == MB_LEFT) s.pressed_button = MB_NONE;
        return;
    }
    if (left && press) {
        // Focus comes first because dragging, copying and following the selection all work on the
        // active pane; otherwise the anchor and head could come from different panes.
        terminal_screen_focus_pane(ts, pane);
        if (ctrl) {
            // A line can hold fewer cells than the pane has columns, so a click past its end has
            // no cell to look at.
            if (const Screen_Line* line = emulator_view_line(em, row); line && col < int64_t(line->cells.size())) {
                // A wide character fills several cells; stepping back from a continuation cell
                // reaches the one whose hyperlink is read.
                int64_t c = col;
                while (c > 0 && cell_is_continuation(line->cells[size_t(c)])) --c;
                uint32_t link = line->cells[size_t(c)].hyperlink;
                // Link numbers start at 1 and 0 means none, so link 3 is items[2]. The range check
                // covers numbers without an entry.
                if (link != 0 && link - 1 < em.hyperlinks.items.size()) {
                    std::string_view uri = em.hyperlinks.items[link - 1];
                    if (!uri.empty()) {
                        // An opened link uses up the press: no selection starts and nothing is
                        // reported. Without a link, Ctrl+click goes on as an ordinary press.
                        terminal_open_hyperlink(ts, uri);
                        return;
                    }
                }
            }
        }
        // Shift lets the user select text even while the application tracks the mouse.
        if (shift || !tracking) {
            s.selection_shown = true;
            s.selecting = true;
            // Both ends start on the clicked cell, stored as a line number instead of a view row,
            // so scrolling does not shift them.
            s.anchor = s.head = {emulator_view_to_line(em, row), col};
            selection_guard_take(s.guard, em, {s.anchor.row, s.anchor.column}, {s.head.row, s.head.column});
        } else {
            // Remembered so that terminal_surface_on_drag can name the held button in its motion
            // reports.
            s.pressed_button = MB_LEFT;
            terminal_surface_mouse_report(ts, pane, MB_LEFT, MA_PRESS, ev->position, ev->mods);
        }
        return;
    }
    // Any button other than left and right counts as middle.
    uint8_t b = ev->button == Pointer_Button::Right ? MB_RIGHT : MB_MIDDLE;
    if (tracking && !shift) {
        terminal_surface_mouse_report(ts, pane, b, press ? MA_PRESS : MA_RELEASE, ev->position, ev->mods);
        if (press) {
            s.pressed_button = b;
            return;
        }
    }
    // Reached by releases and by presses that were not reported; a release clears the button only
    // if it is the one remembered.
    if (!press && s.pressed_button == b) s.pressed_button = MB_NONE;
}

void terminal_surface_on_drag(void* user, Vec2 position) {
    auto* ts = static_cast<Terminal_Screen*>(user);
    if (!ts) return;
    Terminal_Surface& s = ts->surface;
    s.mouse_position = position;
    // A running selection takes the drag before any reporting, so the application gets no motion
    // from it.
    if (s.selecting) {
        if (Mux_Pane* active = mux_active_pane(ts->mux)) selection_move_head(ts, active, position);
        return;
    }
    int64_t col = 0, row = 0;
    Mux_Pane* pane = terminal_pane_at(ts, position, &col, &row);
    if (!pane || !pane->session) return;
    uint8_t tracking = pane->session->emulator.modes.mouse_tracking;
    // Tracking 4 reports motion with or without a button, 3 only while one is held, and other
    // values report none.
    if (tracking == 4 || (tracking == 3 && s.pressed_button != MB_NONE))
        terminal_surface_mouse_report(ts, pane, s.pressed_button, MA_MOTION, position, current_mods());
}

void terminal_surface_on_scroll(void* user, float, float dy) {
    auto* ts = static_cast<Terminal_Screen*>(user);
    if (!ts) return;
    // The wheel event carries no position, so the current one is read to find the pane under the
    // pointer.
    Vec2 m = mouse_position();
    ts->surface.mouse_position = m;
    int64_t col = 0, row = 0;
    Mux_Pane* pane = terminal_pane_at(ts, m, &col, &row);
    // With the pointer over no pane, the wheel acts on the active one.
    if (!pane) pane = mux_active_pane(ts->mux);
    if (!pane || !pane->session) return;
    Emulator& em = pane->session->emulator;
    if (em.modes.mouse_tracking) {
        // One report per event, whatever the size of dy; its sign picks the button.
        if (dy > 0) terminal_surface_mouse_report(ts, pane, MB_WHEEL_UP, MA_PRESS, m, current_mods());
        else if (dy < 0) terminal_surface_mouse_report(ts, pane, MB_WHEEL_DOWN, MA_PRESS, m, current_mods());
    } else if (!em.alternate_active || !em.modes.alternate_scroll) {
        // Three lines per step, cut toward zero: dy = 1 moves 3 lines, 0.5 moves 1 and 0.25 none.
        // The clamp keeps the offset between 0 and em.count.
        em.view_offset = std::clamp<int64_t>(em.view_offset + int64_t(3 * dy), 0, em.count);
    } else if (dy != 0) {
        // On the alternate screen with alternate scroll on, the wheel is sent to the application
        // as input instead of moving the view.
        write_to(*pane->session, term_encode_alternate_scroll(dy > 0));
    }
}

void terminal_surface_paste(Terminal_Screen* ts) {
    Session* s = active_session(ts);
    if (!s) return;
    std::string text;
    // An unreadable or empty clipboard sends nothing and leaves the view where it is.
    if (!clipboard_get(&text) || text.empty()) return;
    send_typed(ts, *s, term_encode_paste(s->emulator.modes, text));
    s->emulator.view_offset = 0;
}

std::string terminal_selection_text(Terminal_Screen* ts) {
    Session* s = active_session(ts);
    if (!s || !ts->surface.selection_shown) return {};
    const Terminal_Surface& sf = ts->surface;
    // The points go in as they were set, so after dragging upwards the head lies before the
    // anchor.
    return emulator_text_between(s->emulator, {sf.anchor.row, sf.anchor.column}, {sf.head.row, sf.head.column});
}

// Drops a selection whose guard no longer holds or whose session is gone. terminal_selection_text
// does not check the guard itself. The screen must not be null.
void terminal_selection_follow(Terminal_Screen* ts) {
    Terminal_Surface& sf = ts->surface;
    if (!sf.selection_shown) return;
    Session* s = active_session(ts);
    if (!s || !selection_guard_holds(sf.guard, s->emulator)) {
        sf.selection_shown = false;
        // Also ends a drag in progress, which would otherwise go on moving the head of a dropped
        // selection.
        sf.selecting = false;
        sf.guard = Term_Selection_Guard{};
    }
}

void terminal_surface_copy_selection(Terminal_Screen* ts) {
    std::string text = terminal_selection_text(ts);
    // With nothing selected the clipboard keeps its contents.
    if (!text.empty()) clipboard_set(text);
}

}  // namespace qv
