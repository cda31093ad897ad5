// Keys, typed characters, mouse buttons, drags, wheel steps and pastes on the terminal surface,
// turned into the bytes terminal applications expect and written to the active pane's session;
// selection with the mouse, copying it, and Ctrl+click on hyperlinks.
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>

#include "core/key_codes.h"
#include "screens/terminal_screen.h"
#include "ui/window_input.h"

namespace qv {

namespace {
enum : uint8_t { MB_NONE = 0, MB_LEFT = 1, MB_MIDDLE = 2, MB_RIGHT = 3, MB_WHEEL_UP = 4, MB_WHEEL_DOWN = 5 };
enum : uint8_t { MA_PRESS = 0, MA_RELEASE = 1, MA_MOTION = 2 };

struct Key_Buf {
    char bytes[64];
    size_t n = 0;
    void put(char c) {
        if (n < sizeof bytes) bytes[n++] = c;
    }
    void put(std::string_view s) {
        for (char c : s) put(c);
    }
    void put_decimal(int64_t v) {
        if (v < 0) return;
        char tmp[24];
        int k = 0;
        do tmp[k++] = char('0' + v % 10), v /= 10;
        while (v > 0);
        while (k > 0) put(tmp[--k]);
    }
    void modified_csi(int m, char final) {
        put("\x1b[1;");
        put_decimal(m);
        put(final);
    }
};

Session* active_session(Terminal_Screen* ts) {
    Mux_Pane* p = ts ? mux_active_pane(ts->mux) : nullptr;
    return p && p->session ? p->session.get() : nullptr;
}

void write_to(Session& s, std::string_view bytes) {
    if (!s.exited && !bytes.empty()) session_write_input(s, bytes);
}

void put_utf8(std::string& out, uint32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        out += "\xEF\xBF\xBD";
    } else if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18)), out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
    }
}
}  // namespace

std::string terminal_encode_key(const Emulator& em, int32_t key, int32_t mods, bool* suppress_char) {
    if (suppress_char) *suppress_char = false;
    bool shift = mods & int32_t(mod::Shift), ctrl = mods & int32_t(mod::Control), alt = mods & int32_t(mod::Alt),
         super = mods & int32_t(mod::Super);
    int m = 1 + (shift ? 1 : 0) + (alt ? 2 : 0) + (ctrl ? 4 : 0) + (super ? 8 : 0);
    bool modified = m != 1;
    bool app_cursor = em.modes.app_cursor_keys != 0;
    Key_Buf b;
    auto esc_alt = [&]() {
        if (alt) b.put('\x1b');
    };
    bool keypad = key >= GLFW_KEY_KP_0 && key <= GLFW_KEY_KP_EQUAL;
    bool printable = key >= 32 && key <= 126;
    if (printable) {
        if (key >= 'A' && key <= 'Z') {
            if (ctrl) {
                esc_alt();
                b.put(char(key - 64));
            } else if (alt) {
                b.put('\x1b');
                b.put(char(shift ? key : key + 32));
            }
        } else if (key >= '0' && key <= '9') {
            static constexpr char ctrl_digits[] = {0, 0, 0x00, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x7F, 0};
            if (ctrl && key >= '2' && key <= '8') {
                esc_alt();
                b.put(ctrl_digits[key - '0']);
            } else if (alt) {
                b.put('\x1b');
                b.put(char(key));
            }
        } else {
            int c = -1;
            if (ctrl) {
                switch (key) {
                case ' ': case '@': c = 0x00; break;
                case '/': case '_': c = 0x1F; break;
                case '?': c = 0x7F; break;
                case '[': c = 0x1B; break;
                case '\\': c = 0x1C; break;
                case ']': c = 0x1D; break;
                case '^': c = 0x1E; break;
                default: break;
                }
            }
            if (c >= 0) {
                esc_alt();
                b.put(char(c));
            } else if (alt) {
                b.put('\x1b');
                b.put(char(key));
            }
        }
    } else {
        auto tilde = [&](int n) {
            b.put("\x1b[");
            b.put_decimal(n);
            if (modified) b.put(';'), b.put_decimal(m);
            b.put('~');
        };
        auto cursor_key = [&](char letter) {
            if (modified) b.modified_csi(m, letter);
            else b.put(app_cursor ? "\x1bO" : "\x1b["), b.put(letter);
        };
        switch (key) {
        case GLFW_KEY_ESCAPE: esc_alt(); b.put('\x1b'); break;
        case GLFW_KEY_ENTER: esc_alt(); b.put('\r'); break;
        case GLFW_KEY_TAB:
            if (shift) b.put("\x1b[Z");
            else esc_alt(), b.put('\t');
            break;
        case GLFW_KEY_BACKSPACE: esc_alt(); b.put(em.modes.backarrow ? '\x08' : '\x7f'); break;
        case GLFW_KEY_INSERT: tilde(2); break;
        case GLFW_KEY_DELETE: tilde(3); break;
        case GLFW_KEY_PAGE_UP: tilde(5); break;
        case GLFW_KEY_PAGE_DOWN: tilde(6); break;
        case GLFW_KEY_HOME: cursor_key('H'); break;
        case GLFW_KEY_END: cursor_key('F'); break;
        case GLFW_KEY_UP: cursor_key('A'); break;
        case GLFW_KEY_DOWN: cursor_key('B'); break;
        case GLFW_KEY_RIGHT: cursor_key('C'); break;
        case GLFW_KEY_LEFT: cursor_key('D'); break;
        case GLFW_KEY_F1: case GLFW_KEY_F2: case GLFW_KEY_F3: case GLFW_KEY_F4: {
            char letter = char('P' + (key - GLFW_KEY_F1));
            if (modified) b.modified_csi(m, letter);
            else b.put("\x1bO"), b.put(letter);
            break;
        }
        default:
            if (key >= GLFW_KEY_F5 && key <= GLFW_KEY_F20) {
                static constexpr int codes[] = {15, 17, 18, 19, 20, 21, 23, 24, 25, 26, 28, 29, 31, 32, 33, 34};
                tilde(codes[key - GLFW_KEY_F5]);
            } else if (keypad) {
                static constexpr char finals[] = "pqrstuvwxynojmkMX";
                static constexpr char chars[] = "0123456789./*-+\r=";
                int i = key - GLFW_KEY_KP_0;
                if (em.modes.app_keypad) {
                    if (modified) b.modified_csi(m, finals[i]);
                    else b.put("\x1bO"), b.put(finals[i]);
                } else {
                    esc_alt();
                    b.put(chars[i]);
                }
            }
            break;
        }
    }
    if (b.n == 0) return {};
    if (suppress_char && (keypad || (printable && !ctrl && !super))) *suppress_char = true;
    return std::string(b.bytes, b.n);
}

bool terminal_surface_on_key(void* user, int32_t key, int32_t mods) {
    auto* ts = static_cast<Terminal_Screen*>(user);
    Session* s = active_session(ts);
    if (!s) return false;
    s->emulator.view_offset = 0;
    bool suppress = false;
    std::string bytes = terminal_encode_key(s->emulator, key, mods, &suppress);
    if (bytes.empty()) return false;
    if (suppress) {
        ts->surface.suppress_char = true;
        ts->surface.suppress_frames = 0;
    }
    write_to(*s, bytes);
    return true;
}

void terminal_surface_on_char(void* user, int32_t cp) {
    auto* ts = static_cast<Terminal_Screen*>(user);
    if (!ts) return;
    if (ts->surface.suppress_char) {
        ts->surface.suppress_char = false;
        ts->surface.suppress_frames = 0;
        return;
    }
    int32_t mods = current_mods();
    if (mods & int32_t(mod::Control | mod::Super)) return;
    Session* s = active_session(ts);
    if (!s) return;
    std::string out;
    if (mods & int32_t(mod::Alt)) out += '\x1b';
    put_utf8(out, uint32_t(cp));
    write_to(*s, out);
    s->emulator.view_offset = 0;
}

void terminal_surface_mouse_report(Terminal_Screen* ts, Mux_Pane* pane, uint8_t button, uint8_t action, Vec2 position,
                                   int32_t mods) {
    if (!ts || !pane || !pane->session) return;
    Emulator& em = pane->session->emulator;
    int64_t row = 0;
    int64_t col = terminal_pane_cell_at(ts, pane, position, &row);
    uint8_t tracking = em.modes.mouse_tracking;
    if (tracking == 0) return;
    int code;
    if (action == MA_RELEASE && tracking == 1) return;
    static constexpr int button_codes[] = {3, 0, 1, 2, 64, 65, 66, 67};
    if (action == MA_RELEASE && !em.modes.sgr_mouse) code = 3;
    else code = button < 8 ? button_codes[button] : 3;
    if (mods & int32_t(mod::Shift)) code += 4;
    if (mods & int32_t(mod::Alt)) code += 8;
    if (mods & int32_t(mod::Control)) code += 16;
    if (action == MA_MOTION) code += 32;
    std::string out;
    if (em.modes.sgr_mouse) {
        Key_Buf b;
        b.put("\x1b[<");
        b.put_decimal(code);
        b.put(';');
        b.put_decimal(col + 1);
        b.put(';');
        b.put_decimal(row + 1);
        b.put(action == MA_RELEASE ? 'm' : 'M');
        out.assign(b.bytes, b.n);
    } else {
        out = "\x1b[M";
        int64_t values[3] = {code + 32, col + 1 + 32, row + 1 + 32};
        for (int i = 0; i < 3; ++i) {
            if (em.modes.utf8_mouse) put_utf8(out, uint32_t(values[i]));
            else out += char(uint8_t(std::min<int64_t>(values[i], 255)));
        }
    }
    write_to(*pane->session, out);
}

void terminal_surface_on_pointer(void* user, const Pointer_Event* ev) {
    auto* ts = static_cast<Terminal_Screen*>(user);
    if (!ts || !ev) return;
    Terminal_Surface& s = ts->surface;
    s.mouse_position = ev->position;
    bool shift = ev->mods & int32_t(mod::Shift), ctrl = ev->mods & int32_t(mod::Control);
    bool left = ev->button == Pointer_Button::Left, press = ev->action == Pointer_Action::Press;
    if (left && !press && s.selecting) {
        if (Mux_Pane* active = mux_active_pane(ts->mux)) {
            int64_t row = 0;
            int64_t col = terminal_pane_cell_at(ts, active, ev->position, &row);
            s.head = {row, col};
        }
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
        if (s.pressed_button == MB_LEFT) s.pressed_button = MB_NONE;
        return;
    }
    if (left && press) {
        terminal_screen_focus_pane(ts, pane);
        if (ctrl) {
            if (const Screen_Line* line = emulator_view_line(em, row); line && col < int64_t(line->cells.size())) {
                int64_t c = col;
                while (c > 0 && cell_is_continuation(line->cells[size_t(c)])) --c;
                uint32_t link = line->cells[size_t(c)].hyperlink;
                if (link != 0 && link - 1 < em.hyperlinks.items.size()) {
                    std::string_view uri = em.hyperlinks.items[link - 1];
                    if (!uri.empty()) {
                        terminal_open_hyperlink(ts, uri);
                        return;
                    }
                }
            }
        }
        if (shift || !tracking) {
            s.selection_shown = true;
            s.selecting = true;
            s.anchor = s.head = {row, col};
        } else {
            s.pressed_button = MB_LEFT;
            terminal_surface_mouse_report(ts, pane, MB_LEFT, MA_PRESS, ev->position, ev->mods);
        }
        return;
    }
    uint8_t b = ev->button == Pointer_Button::Right ? MB_RIGHT : MB_MIDDLE;
    if (tracking && !shift) {
        terminal_surface_mouse_report(ts, pane, b, press ? MA_PRESS : MA_RELEASE, ev->position, ev->mods);
        if (press) {
            s.pressed_button = b;
            return;
        }
    }
    if (!press && s.pressed_button == b) s.pressed_button = MB_NONE;
}

void terminal_surface_on_drag(void* user, Vec2 position) {
    auto* ts = static_cast<Terminal_Screen*>(user);
    if (!ts) return;
    Terminal_Surface& s = ts->surface;
    s.mouse_position = position;
    if (s.selecting) {
        if (Mux_Pane* active = mux_active_pane(ts->mux)) {
            int64_t row = 0;
            int64_t col = terminal_pane_cell_at(ts, active, position, &row);
            s.head = {row, col};
        }
        return;
    }
    int64_t col = 0, row = 0;
    Mux_Pane* pane = terminal_pane_at(ts, position, &col, &row);
    if (!pane || !pane->session) return;
    uint8_t tracking = pane->session->emulator.modes.mouse_tracking;
    if (tracking == 4 || (tracking == 3 && s.pressed_button != MB_NONE))
        terminal_surface_mouse_report(ts, pane, s.pressed_button, MA_MOTION, position, current_mods());
}

void terminal_surface_on_scroll(void* user, float, float dy) {
    auto* ts = static_cast<Terminal_Screen*>(user);
    if (!ts) return;
    Vec2 m = mouse_position();
    ts->surface.mouse_position = m;
    int64_t col = 0, row = 0;
    Mux_Pane* pane = terminal_pane_at(ts, m, &col, &row);
    if (!pane) pane = mux_active_pane(ts->mux);
    if (!pane || !pane->session) return;
    Emulator& em = pane->session->emulator;
    if (em.modes.mouse_tracking) {
        if (dy > 0) terminal_surface_mouse_report(ts, pane, MB_WHEEL_UP, MA_PRESS, m, current_mods());
        else if (dy < 0) terminal_surface_mouse_report(ts, pane, MB_WHEEL_DOWN, MA_PRESS, m, current_mods());
    } else if (!em.alternate_active || !em.modes.alternate_scroll) {
        em.view_offset = std::clamp<int64_t>(em.view_offset + int64_t(3 * dy), 0, em.count);
    } else if (dy > 0) {
        write_to(*pane->session, "\x1b[A");
    } else if (dy < 0) {
        write_to(*pane->session, "\x1b[B");
    }
}

void terminal_surface_paste(Terminal_Screen* ts) {
    Session* s = active_session(ts);
    if (!s) return;
    std::string text;
    if (!clipboard_get(&text) || text.empty()) return;
    if (s->emulator.modes.bracketed_paste && !s->exited) {
        // An end marker inside the text would end the paste early for the application.
        static constexpr std::string_view end = "\x1b[201~";
        for (size_t at; (at = text.find(end)) != std::string::npos;) text.erase(at, end.size());
        write_to(*s, "\x1b[200~");
        write_to(*s, text);
        write_to(*s, end);
    } else {
        write_to(*s, text);
    }
    s->emulator.view_offset = 0;
}

std::string terminal_selection_text(Terminal_Screen* ts) {
    Session* s = active_session(ts);
    if (!s || !ts->surface.selection_shown) return {};
    Terminal_Cell_Ref a = ts->surface.anchor, h = ts->surface.head;
    bool forward = h.row > a.row || (h.row == a.row && h.column >= a.column);
    Terminal_Cell_Ref start = forward ? a : h, end = forward ? h : a;
    const Emulator& em = s->emulator;
    std::string out;
    char scratch[128];
    for (int64_t r = start.row; r <= end.row; ++r) {
        const Screen_Line* line = emulator_view_line(em, r);
        if (!line) continue;
        int64_t last = int64_t(line->cells.size()) - 1;
        int64_t from = r == start.row ? start.column : 0;
        int64_t to = r == end.row && end.column < last ? end.column : last;
        for (int64_t c = std::max<int64_t>(from, 0); c <= to; ++c) {
            const Screen_Cell& cell = line->cells[size_t(c)];
            if (!cell_is_continuation(cell)) out += cell_text(em, cell, scratch);
        }
        if (r != end.row) out += '\n';
    }
    return out;
}

void terminal_surface_copy_selection(Terminal_Screen* ts) {
    std::string text = terminal_selection_text(ts);
    if (!text.empty()) clipboard_set(text);
}

}  // namespace qv
