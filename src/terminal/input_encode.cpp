// Key, character, mouse, paste and focus encoding.
#include "terminal/input_encode.h"

#include <algorithm>

#include "core/key_codes.h"
#include "terminal/utf8.h"

namespace qv {

namespace {

// A negative number writes nothing, so no minus sign can get into a sequence.
void put_decimal(std::string& out, int64_t v) {
    if (v < 0) return;
    out += std::to_string(v);
}

// The modifier is the second parameter, so a 1 has to fill the first place. Control+Up, with m =
// 5, gives ESC [1;5A.
void modified_csi(std::string& out, int m, char final) {
    out += "\x1b[1;";
    put_decimal(out, m);
    out += final;
}

// The byte Control gives a printable key, or -1 when it gives none.
int control_byte(int32_t key) {
    // Letter keys are expected as capitals: 'C' is 67 and gives byte 3. A lower-case code falls
    // through to -1.
    if (key >= 'A' && key <= 'Z') return key - 64;
    switch (key) {
    // Zero is a real result here, which is why "none" is -1 and the caller tests for c >= 0.
    case ' ': case '@': case '2': return 0x00;
    case '3': case '[': return 0x1B;
    case '4': case '\\': return 0x1C;
    case '5': case ']': return 0x1D;
    case '6': case '^': return 0x1E;
    case '7': case '/': case '_': return 0x1F;
    case '8': case '?': return 0x7F;
    default: return -1;
    }
}

}  // namespace

// Printable keys produce bytes only with Control or Alt; the others get a control byte or an
// escape sequence chosen by the modes. A key that leaves b empty returns before suppress_char can
// be set, so its character still arrives through term_encode_char.
std::string term_encode_key(const Terminal_Modes& modes, int32_t key_code, int32_t mods, bool* suppress_char) {
    if (suppress_char) *suppress_char = false;
    bool shift = mods & int32_t(mod::Shift), ctrl = mods & int32_t(mod::Control), alt = mods & int32_t(mod::Alt),
         super = mods & int32_t(mod::Super);
    // The modifier parameter is one plus a bit for each modifier, so 1 means none. Control+Shift
    // gives 1 + 1 + 4 = 6.
    int m = 1 + (shift ? 1 : 0) + (alt ? 2 : 0) + (ctrl ? 4 : 0) + (super ? 8 : 0);
    bool modified = m != 1;
    std::string b;
    auto esc_alt = [&]() {
        if (alt) b += '\x1b';
    };
    bool keypad = key_code >= key::Kp_0 && key_code <= key::Kp_Equal;
    bool printable = key_code >= 32 && key_code <= 126;
    if (printable) {
        int c = ctrl ? control_byte(key_code) : -1;
        // A Control combination without a byte of its own, such as Control+;, goes on to the Alt
        // branch, and sends nothing when Alt is not held.
        if (c >= 0) {
            esc_alt();
            b += char(c);
        } else if (alt) {
            b += '\x1b';
            // Key codes carry capitals whatever Shift does, so Alt+A without Shift has to be
            // lowered: 65 + 32 sends ESC a.
            b += char(key_code >= 'A' && key_code <= 'Z' && !shift ? key_code + 32 : key_code);
        }
    } else {
        // Delete sends ESC [3~, and with Shift ESC [3;2~.
        auto tilde = [&](int n) {
            b += "\x1b[";
            put_decimal(b, n);
            if (modified) b += ';', put_decimal(b, m);
            b += '~';
        };
        // Application cursor mode changes only the unmodified form: Up is ESC O A instead of ESC [
        // A. With a modifier the CSI form is used in both modes, as it has room for the parameter.
        auto cursor_key = [&](char letter) {
            if (modified) modified_csi(b, m, letter);
            else b += modes.app_cursor_keys ? "\x1bO" : "\x1b[", b += letter;
        };
        switch (key_code) {
        case key::Escape: esc_alt(); b += '\x1b'; break;
        case key::Enter: esc_alt(); b += '\r'; break;
        case key::Tab:
            // Shift is tested first, so Shift+Tab sends the same bytes with or without Alt.
            if (shift) b += "\x1b[Z";
            else esc_alt(), b += '\t';
            break;
        case key::Backspace: esc_alt(); b += modes.backarrow ? '\x08' : '\x7f'; break;
        case key::Insert: tilde(2); break;
        case key::Delete: tilde(3); break;
        case key::Page_Up: tilde(5); break;
        case key::Page_Down: tilde(6); break;
        case key::Home: cursor_key('H'); break;
        case key::End: cursor_key('F'); break;
        case key::Up: cursor_key('A'); break;
        case key::Down: cursor_key('B'); break;
        case key::Right: cursor_key('C'); break;
        case key::Left: cursor_key('D'); break;
        case key::F1: case key::F1 + 1: case key::F1 + 2: case key::F1 + 3: {
            // F1 to F4 map to the letters P, Q, R and S, so their key codes must be consecutive.
            char letter = char('P' + (key_code - key::F1));
            if (modified) modified_csi(b, m, letter);
            else b += "\x1bO", b += letter;
            break;
        }
        default:
            if (key_code >= key::F1 + 4 && key_code <= key::F1 + 19) {
                // The codes for F5 to F20 are listed because they skip 16, 22, 27 and 30: F5 is 15
                // but F6 is 17.
                static constexpr int codes[] = {15, 17, 18, 19, 20, 21, 23, 24, 25, 26, 28, 29, 31, 32, 33, 34};
                tilde(codes[key_code - (key::F1 + 4)]);
            } else if (keypad) {
                // Both strings follow the order of the key codes from Kp_0 to Kp_Equal, 17 entries
                // each, and must change together with it. Keypad 5 is entry 5: ESC O u in
                // application mode, otherwise the character 5.
                static constexpr char finals[] = "pqrstuvwxynojmkMX";
                static constexpr char chars[] = "0123456789./*-+\r=";
                int i = key_code - key::Kp_0;
                if (modes.app_keypad) {
                    if (modified) modified_csi(b, m, finals[i]);
                    else b += "\x1bO", b += finals[i];
                } else {
                    esc_alt();
                    b += chars[i];
                }
            }
            break;
        }
    }
    if (b.empty()) return {};
    // A printable key without Control or Super gets here only through Alt, and its ESC and
    // character are already in b. Control and Super need no flag, because term_encode_char returns
    // nothing for them.
    if (suppress_char && (keypad || (printable && !ctrl && !super))) *suppress_char = true;
    return b;
}

std::string term_encode_char(uint32_t code_point, int32_t mods) {
    if (mods & int32_t(mod::Control | mod::Super)) return {};
    std::string out;
    if (mods & int32_t(mod::Alt)) out += '\x1b';
    utf8_append(out, code_point);
    return out;
}

std::string term_encode_mouse(const Terminal_Modes& modes, uint8_t button, uint8_t action, int64_t column, int64_t row,
                              int32_t mods) {
    // The level comes from emulator_set_private_mode: 1 for mode 9, 2 for 1000, 3 for 1002 and 4
    // for 1003.
    uint8_t tracking = modes.mouse_tracking;
    if (tracking == 0) return {};
    if (action == TERM_MOUSE_RELEASE && tracking == 1) return {};
    // X10 mode reports presses only; motion needs button-event or any-event tracking.
    if (action == TERM_MOUSE_MOTION && tracking < 3) return {};
    // Indexed by the TERM_MOUSE button values: none is 3, left is 0, wheel up is 64. Values from 8
    // on are also sent as 3.
    static constexpr int button_codes[] = {3, 0, 1, 2, 64, 65, 66, 67};
    int code;
    // The older framing has no way to name the released button, so each release is code 3. SGR
    // keeps the button and marks the release with a final 'm'.
    if (action == TERM_MOUSE_RELEASE && !modes.sgr_mouse) code = 3;
    else code = button < 8 ? button_codes[button] : 3;
    if (mods & int32_t(mod::Shift)) code += 4;
    if (mods & int32_t(mod::Alt)) code += 8;
    if (mods & int32_t(mod::Control)) code += 16;
    // The additions are separate bits on top of the button: a left drag with Control is 0 + 16 +
    // 32 = 48.
    if (action == TERM_MOUSE_MOTION) code += 32;
    column = std::max<int64_t>(column, 0);
    row = std::max<int64_t>(row, 0);
    std::string out;
    // SGR writes coordinates as decimal text, so they have no upper limit: column 299 is sent as
    // 300.
    if (modes.sgr_mouse) {
        out = "\x1b[<";
        put_decimal(out, code);
        out += ';';
        put_decimal(out, column + 1);
        out += ';';
        put_decimal(out, row + 1);
        out += action == TERM_MOUSE_RELEASE ? 'm' : 'M';
        return out;
    }
    out = "\x1b[M";
    // Each value is raised by 32 to stay clear of the control bytes, and coordinates count from 1.
    // A left press in the top left cell sends 32, 33, 33.
    int64_t values[3] = {code + 32, column + 1 + 32, row + 1 + 32};
    for (int64_t v : values) {
        // 2047 is the highest code point that UTF-8 writes in two bytes.
        if (modes.utf8_mouse) utf8_append(out, uint32_t(std::min<int64_t>(v, 2047)));
        else out += char(uint8_t(std::min<int64_t>(v, 255)));
    }
    return out;
}

std::string term_encode_paste(const Terminal_Modes& modes, std::string_view text) {
    if (!modes.bracketed_paste) return std::string(text);
    static constexpr std::string_view end = "\x1b[201~";
    std::string body(text);
    // Removing one marker can join the bytes around it into another, so the search backs up.
    for (size_t at = 0; (at = body.find(end, at)) != std::string::npos;) {
        body.erase(at, end.size());
        // A marker formed across the join starts at most five bytes before it, so going back six
        // is enough. With ESC [20 before a removed marker and 1~ after it, the search returns to 0
        // and finds the new one.
        at = at >= end.size() ? at - end.size() : 0;
    }
    std::string out = "\x1b[200~";
    out += body;
    out += end;
    return out;
}

std::string term_encode_focus(const Terminal_Modes& modes, bool focused) {
    if (!modes.focus_events) return {};
    return focused ? "\x1b[I" : "\x1b[O";
}

std::string term_encode_alternate_scroll(bool up) { return up ? "\x1b[A" : "\x1b[B"; }

}  // namespace qv
