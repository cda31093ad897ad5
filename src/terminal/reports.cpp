// Replies to questions a program asks: modes, status, cursor position, device attributes and
// window operations with the title stack.
#include <algorithm>

#include "terminal/protocol.h"

namespace qv {

namespace {
constexpr size_t TITLE_STACK_MAX = 10;
}

// Digits come out lowest first, so they are buffered and then copied in reverse. A negative value
// appends nothing, and the do-while makes 0 yield "0". The 24 bytes hold the 19 digits an int64_t
// can need.
void append_int(std::string& out, int64_t value) {
    if (value < 0) return;
    char buf[24];
    int n = 0;
    do {
        buf[n++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n > 0) out += buf[--n];
}

// For the two modes without '?', state 1 means set, 2 reset and 0 not recognised. With insert mode
// on, parameter 4 is answered with ESC [ 4 ; 1 $ y.
void mode_report(Emulator& em, uint8_t prefix, std::string_view params) {
    int64_t ps = csi_param(params, 0, 0);
    int state;
    if (prefix == '?') state = emulator_mode_state(em, ps);
    else if (ps == 4) state = em.modes.insert ? 1 : 2;
    else if (ps == 20) state = em.modes.newline ? 1 : 2;
    else state = 0;
    std::string r = prefix == '?' ? "\x1b[?" : "\x1b[";
    append_int(r, ps);
    r += ';';
    append_int(r, state);
    r += "$y";
    emulator_write(em, r);
}

void write_cursor_report(Emulator& em, bool private_flag) {
    int64_t row = em.cursor.row + 1, col = em.cursor.column + 1;
    // Origin mode makes positions relative to the margins. With top 3, a cursor on zero-based row
    // 5 is reported as 5 + 1 - 3 = 3.
    if (em.modes.origin) {
        row -= em.top;
        col -= em.left;
    }
    std::string r = private_flag ? "\x1b[?" : "\x1b[";
    append_int(r, row);
    r += ';';
    append_int(r, col);
    r += 'R';
    emulator_write(em, r);
}

// Without a prefix only 5 and 6 are answered. Any other prefix goes to the second table, where all
// but the cursor report are fixed strings. Unknown requests get no reply.
void csi_device_status_report(Emulator& em, uint8_t prefix, std::string_view params) {
    int64_t ps = csi_param(params, 0, 0);
    if (prefix == 0) {
        if (ps == 5) emulator_write(em, "\x1b[0n");
        else if (ps == 6) write_cursor_report(em, false);
        return;
    }
    switch (ps) {
    case 6: write_cursor_report(em, true); break;
    case 15: emulator_write(em, "\x1b[?13n"); break;
    case 25: emulator_write(em, "\x1b[?20n"); break;
    case 26: emulator_write(em, "\x1b[?27;1;0;0n"); break;
    case 55: emulator_write(em, "\x1b[?53n"); break;
    case 56: emulator_write(em, "\x1b[?57;0n"); break;
    default: break;
    }
}

void csi_device_attributes(Emulator& em, uint8_t prefix) {
    if (prefix == 0) emulator_write(em, "\x1b[?1;2c");
    else if (prefix == '>') emulator_write(em, "\x1b[>1;0;0c");
    else if (prefix == '=') emulator_write(em, "\x1bP!|00000000\x1b\\");
}

void write_title_report(Emulator& em, char letter) {
    // The title is never read back: a program could otherwise place text of its choosing on the
    // shell's input line. The reply keeps its form with an empty title.
    std::string r = "\x1b]";
    r += letter;
    r += "\x1b\\";
    emulator_write(em, r);
}

void window_report(Emulator& em, std::string_view params) {
    std::string_view first = params.substr(0, params.find(';'));
    // An operation number without a single digit is dropped before it is parsed.
    if (std::none_of(first.begin(), first.end(), [](char c) { return c >= '0' && c <= '9'; })) return;
    int64_t ps = csi_param(params, 0, 0);
    auto three = [&](int code, int64_t a, int64_t b) {
        std::string r = "\x1b[";
        append_int(r, code);
        r += ';';
        append_int(r, a);
        r += ';';
        append_int(r, b);
        r += 't';
        emulator_write(em, r);
    };
    switch (ps) {
    case 11: emulator_write(em, "\x1b[1t"); return;
    case 14: return three(4, em.text_height_px, em.text_width_px);
    case 16: return three(6, em.cell_height_px, em.cell_width_px);
    // The screen size asked for by 19 is answered with the grid size too, so 18 and 19 differ only
    // in the reply code.
    case 18: return three(8, em.rows, em.columns);
    case 19: return three(9, em.rows, em.columns);
    case 20: return write_title_report(em, 'L');
    case 21: return write_title_report(em, 'l');
    case 22:
    case 23: break;
    default: return;
    }
    int64_t ps2 = csi_param(params, 1, 0), ps3 = csi_param(params, 2, 0);
    // Selectors 0, 1 and 2 all share the one title stack; anything higher is ignored.
    if (ps2 >= 3) return;
    auto& stack = em.title_stack;
    auto& filled = em.title_stack_filled;
    // filled runs parallel to the stack, so the lengths are matched before either is indexed.
    filled.resize(stack.size(), 0);
    if (ps == 22) {
        // A third parameter from 1 to 10 names a slot directly. Storing to slot 3 of an empty
        // stack creates slots 1 and 2 unfilled, then fills slot 3.
        if (ps3 >= 1 && ps3 <= int64_t(TITLE_STACK_MAX)) {
            while (int64_t(stack.size()) < ps3) {
                stack.emplace_back();
                filled.push_back(0);
            }
            stack[size_t(ps3 - 1)] = em.title;
            filled[size_t(ps3 - 1)] = 1;
        } else {
            // A plain push onto a full stack drops the oldest title, so the stack never exceeds
            // its maximum.
            if (stack.size() >= TITLE_STACK_MAX) {
                stack.erase(stack.begin());
                filled.erase(filled.begin());
            }
            stack.push_back(em.title);
            filled.push_back(1);
        }
        return;
    }
    if (ps3 >= 1 && ps3 <= int64_t(TITLE_STACK_MAX)) {
        // Restoring from a numbered slot copies the title and leaves the stack as it was. Missing
        // or unfilled slots change nothing.
        if (int64_t(stack.size()) >= ps3 && filled[size_t(ps3 - 1)]) {
            em.title = stack[size_t(ps3 - 1)];
            em.title_changed = 1;
        }
        return;
    }
    if (stack.empty()) return;
    em.title = std::move(stack.back());
    stack.pop_back();
    filled.pop_back();
    em.title_changed = 1;
}

}  // namespace qv
