// Terminal modes: set, reset, save and restore, the alternate screen and synchronized output.
#include <algorithm>
#include <chrono>

#include "terminal/protocol.h"

namespace qv {

double emulator_now() {
    using namespace std::chrono;
    // The steady clock does not follow changes to the system time, so these do not stretch or cut
    // short the synchronized output timeout. Only differences between two results mean anything.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void emulator_sync_begin(Emulator& em) {
    // A second begin keeps the first picture and its start time, so setting the mode again and
    // again cannot put off the timeout.
    if (em.snapshot.active) return;
    em.snapshot.lines.clear();
    em.snapshot.lines.reserve(size_t(em.rows));
    // The lines are copied, so later output changes the live screen and not the picture. The size
    // is stored with them because the emulator's own may change in the meantime.
    for (const auto& line : emulator_active(em)) em.snapshot.lines.push_back(line);
    em.snapshot.cursor = em.cursor;
    em.snapshot.rows = em.rows;
    em.snapshot.columns = em.columns;
    em.snapshot.started = emulator_now();
    em.snapshot.active = 1;
}

void emulator_sync_end(Emulator& em) {
    if (!em.snapshot.active) return;
    em.snapshot.lines.clear();
    // Clearing alone would keep the capacity of a whole screen of lines allocated between updates.
    em.snapshot.lines.shrink_to_fit();
    em.snapshot.active = 0;
}

// The time passed in must come from the clock of emulator_now. The result is true only when this
// call ended the update, and the mode flag is cleared with it so that emulator_mode_state reports
// the mode as reset.
bool emulator_sync_expire(Emulator& em, double now) {
    if (!em.snapshot.active || now - em.snapshot.started < SYNC_OUTPUT_TIMEOUT) return false;
    emulator_sync_end(em);
    em.modes.synchronized_output = 0;
    return true;
}

void emulator_enter_alternate(Emulator& em, bool clear) {
    // Entering twice must not save again, or the alternate screen's cursor would replace the
    // primary screen's in the only slot.
    if (em.alternate_active) return;
    emulator_save_cursor(em);
    em.alternate_active = true;
    // Without clear, as for mode 47, the old alternate cells stay and the cursor keeps its
    // position.
    if (clear) {
        for (auto& line : em.alternate) {
            std::fill(line.cells.begin(), line.cells.end(), blank_cell(0));
            line.wrapped = 0;
        }
        em.cursor.row = em.cursor.column = 0;
        em.cursor.pending_wrap = 0;
        em.cursor.visible = em.modes.cursor_visible;
    }
}

void emulator_leave_alternate(Emulator& em) {
    // Outside the alternate screen no restore happens, so a stray reset of mode 47, 1047 or 1049
    // does not move the cursor.
    if (!em.alternate_active) return;
    em.alternate_active = false;
    emulator_restore_cursor(em);
}

void emulator_set_private_mode(Emulator& em, int64_t mode, bool set) {
    Terminal_Modes& m = em.modes;
    uint8_t v = set ? 1 : 0;
    switch (mode) {
    case 1: m.app_cursor_keys = v; break;
    case 5: m.reverse_video = v; break;
    case 6:
        m.origin = v;
        // The cursor goes home on both changes: to the corner of the margins when origin mode is
        // turned on, to the corner of the screen when it is turned off.
        em.cursor.row = set ? em.top : 0;
        em.cursor.column = set ? em.left : 0;
        em.cursor.pending_wrap = 0;
        break;
    case 7: m.autowrap = v; break;
    // The mouse modes share one level, so setting one replaces another, and resetting one turns
    // tracking off whichever was set: after 1000 and then 1003, a reset of 1000 leaves level 0.
    case 9: m.mouse_tracking = set ? 1 : 0; break;
    case 12: m.cursor_blink = v; break;
    case 25:
        m.cursor_visible = v;
        em.cursor.visible = v;
        break;
    case 47:
        if (set) emulator_enter_alternate(em, false);
        else emulator_leave_alternate(em);
        break;
    case 66: m.app_keypad = v; break;
    case 67: m.backarrow = v; break;
    case 69:
        m.left_right_margin = v;
        // The full width has to come back here, because emulator_restore_cursor clamps to left and
        // right in origin mode without looking at this flag.
        if (!set) {
            em.left = 0;
            em.right = em.columns - 1;
        }
        break;
    case 1000: m.mouse_tracking = set ? 2 : 0; break;
    case 1002: m.mouse_tracking = set ? 3 : 0; break;
    case 1003: m.mouse_tracking = set ? 4 : 0; break;
    case 1004: m.focus_events = v; break;
    case 1005: m.utf8_mouse = v; break;
    case 1006: m.sgr_mouse = v; break;
    case 1007: m.alternate_scroll = v; break;
    case 1047:
        if (set) emulator_enter_alternate(em, true);
        else emulator_leave_alternate(em);
        break;
    case 1048:
        if (set) emulator_save_cursor(em);
        else emulator_restore_cursor(em);
        break;
    case 1049:
        if (set) {
            // The test comes before the save to protect the primary screen's cursor when 1049 is
            // set twice.
            if (!em.alternate_active) {
                emulator_save_cursor(em);
                emulator_enter_alternate(em, true);
            }
        } else {
            emulator_leave_alternate(em);
        }
        break;
    case 2004: m.bracketed_paste = v; break;
    case 2026:
        m.synchronized_output = v;
        if (set) emulator_sync_begin(em);
        else emulator_sync_end(em);
        break;
    default: break;
    }
}

// Answers 1 for set, 2 for reset and 0 for a mode not known here. csi_save_private_modes stores
// the same numbers, so they must stay in step with csi_restore_private_modes.
int emulator_mode_state(const Emulator& em, int64_t mode) {
    const Terminal_Modes& m = em.modes;
    auto f = [](uint8_t v) { return v ? 1 : 2; };
    switch (mode) {
    case 1: return f(m.app_cursor_keys);
    case 5: return f(m.reverse_video);
    case 6: return f(m.origin);
    case 7: return f(m.autowrap);
    // Mouse modes are compared with the exact level: while 1003 is set, 1000 and 1002 read as
    // reset.
    case 9: return f(m.mouse_tracking == 1);
    case 12: return f(m.cursor_blink);
    case 25: return f(m.cursor_visible);
    case 47:
    case 1047:
    case 1049: return f(em.alternate_active);
    case 66: return f(m.app_keypad);
    case 67: return f(m.backarrow);
    case 69: return f(m.left_right_margin);
    case 1000: return f(m.mouse_tracking == 2);
    case 1002: return f(m.mouse_tracking == 3);
    case 1003: return f(m.mouse_tracking == 4);
    case 1004: return f(m.focus_events);
    case 1005: return f(m.utf8_mouse);
    case 1006: return f(m.sgr_mouse);
    case 1007: return f(m.alternate_scroll);
    case 2004: return f(m.bracketed_paste);
    case 2026: return f(m.synchronized_output);
    default: return 0;
    }
}

void csi_set_modes(Emulator& em, uint8_t prefix, std::string_view params, bool set) {
    int64_t count = std::max<int64_t>(csi_param_count(params), 1);
    for (int64_t i = 0; i < count; i++) {
        int64_t mode = csi_param(params, i, 0);
        // The '?' prefix selects the private modes, and no prefix the two ANSI modes below.
        // Another prefix changes nothing.
        if (prefix == '?') {
            emulator_set_private_mode(em, mode, set);
        } else if (prefix == 0) {
            if (mode == 4) em.modes.insert = set;
            else if (mode == 20) em.modes.newline = set;
        }
    }
}

void csi_save_private_modes(Emulator& em, std::string_view params) {
    if (params.empty()) return;
    // The table is allocated at the first save, one byte for each mode number up to 2047.
    if (em.saved_modes.size() < 2048) em.saved_modes.assign(2048, 0);
    int64_t count = csi_param_count(params);
    for (int64_t i = 0; i < count; i++) {
        int64_t mode = csi_param(params, i, 0);
        if (mode > 2047) continue;
        int s = emulator_mode_state(em, mode);
        // An unknown mode leaves its slot as it was, so the restore does not act on it.
        if (s != 0) em.saved_modes[size_t(mode)] = uint8_t(s);
    }
}

void csi_restore_private_modes(Emulator& em, std::string_view params) {
    if (params.empty() || em.saved_modes.size() < 2048) return;
    int64_t count = csi_param_count(params);
    for (int64_t i = 0; i < count; i++) {
        int64_t mode = csi_param(params, i, 0);
        if (mode > 2047) continue;
        uint8_t s = em.saved_modes[size_t(mode)];
        // The restore goes through the normal setter so that side effects happen too: mode 1049
        // switches screens and mode 6 moves the cursor. The slot is kept and can be restored
        // again.
        if (s == 1) emulator_set_private_mode(em, mode, true);
        else if (s == 2) emulator_set_private_mode(em, mode, false);
    }
}

}  // namespace qv
