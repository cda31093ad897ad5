// The escape-sequence state machine. Its state lives in the emulator, so any chunk boundary
// (inside UTF-8, a control sequence or a string) gives the same result as the whole stream.
#include <algorithm>

#include "terminal/emulator.h"
#include "terminal/protocol.h"

namespace qv {

namespace {

// Splits terminal output into text, controls and sequences, and calls the emulator for each.
// parser_feed switches on em.state byte by byte; escape_final, csi_final and end_string finish a
// sequence and pass it to the emulator, to csi_dispatch or to the protocol handlers. Sequences
// share one set of buffers and flags in the emulator, which enter clears as it changes state. A
// state change that must keep collected bytes, such as Osc to Osc_Escape, therefore assigns
// em.state directly. A sequence that outgrows its buffer is marked by em.overflow and dropped
// whole at its end.
void enter(Emulator& em, Parser_State s) {
    em.state = s;
    parser_clear_sequence(em);
}

// CSI bytes go to the fixed sequence array, string bytes to string_buffer, whose limit depends on
// whether a DCS is being read. A byte past the limit is discarded and overflow set, so csi_final
// or end_string drops the sequence instead of acting on a truncated one.
void parser_append(Emulator& em, uint8_t b) {
    if (em.state == Parser_State::Csi) {
        if (em.sequence_length >= int64_t(PARSER_SEQUENCE_MAX)) em.overflow = 1;
        else em.sequence[size_t(em.sequence_length++)] = b;
        return;
    }
    size_t limit = (em.state == Parser_State::Dcs || em.state == Parser_State::Dcs_Escape) ? PARSER_DCS_MAX
                                                                                          : PARSER_STRING_MAX;
    if (em.string_buffer.size() >= limit) {
        em.overflow = 1;
        return;
    }
    // Doubling keeps the total copying proportional to the payload length; the minimum of 8 covers
    // a capacity of zero.
    if (em.string_buffer.size() == em.string_buffer.capacity())
        em.string_buffer.reserve(std::max<size_t>(em.string_buffer.capacity() * 2, 8));
    em.string_buffer.push_back(char(b));
}

// Keeps track of UTF-8 inside a string so that a continuation byte 0x9C is text, not ST.
void string_track_utf8(Emulator& em, uint8_t b) {
    // The counter holds how many continuation bytes are still due. For E2 9C 9C it goes 2, 1, 0,
    // so both 9C bytes are text and a third one would end the string. A byte that fits nowhere
    // resets it to 0.
    if (em.string_utf8_left > 0 && b >= 0x80 && b <= 0xBF) em.string_utf8_left--;
    else if (b >= 0xC2 && b <= 0xDF) em.string_utf8_left = 1;
    else if (b >= 0xE0 && b <= 0xEF) em.string_utf8_left = 2;
    else if (b >= 0xF0 && b <= 0xF4) em.string_utf8_left = 3;
    else em.string_utf8_left = 0;
}

void string_append(Emulator& em, uint8_t b) {
    string_track_utf8(em, b);
    parser_append(em, b);
}

// Finishes an OSC or DCS: the kind is read from the state before Ground replaces it, then the
// payload is dispatched unless it overflowed.
void end_string(Emulator& em) {
    bool osc = em.state == Parser_State::Osc || em.state == Parser_State::Osc_Escape;
    bool dcs = em.state == Parser_State::Dcs || em.state == Parser_State::Dcs_Escape;
    em.state = Parser_State::Ground;
    if (!em.overflow) {
        // Moving the payload out leaves string_buffer empty while the handler runs, and the
        // handler reads from a string that parser calls do not touch.
        std::string payload = std::move(em.string_buffer);
        em.string_buffer.clear();
        if (osc) protocol_osc_dispatch(em, payload);
        else if (dcs) protocol_dcs_dispatch(em, payload);
        // Hands the allocation back for the next string, which saves an allocation per short
        // title. A payload with more than 4096 bytes of capacity is freed on leaving this block,
        // so one large string does not hold its memory.
        if (em.string_buffer.capacity() < payload.capacity() && payload.capacity() <= 4096) {
            payload.clear();
            em.string_buffer = std::move(payload);
        }
    }
    parser_clear_sequence(em);
}

// Joins the payload bits of a complete character: E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
// Lead bytes are accepted loosely in parser_feed, so the range checks here are what turn bad
// encodings into U+FFFD.
void print_utf8(Emulator& em) {
    const uint8_t* u = em.utf8.data();
    uint32_t c = 0;
    switch (em.utf8_needed) {
    case 2:
        c = uint32_t(u[0] & 0x1F) << 6 | (u[1] & 0x3F);
        // A two-byte form below 0x80 is overlong: C0 80 decodes to 0 and prints U+FFFD.
        if (c < 0x80) c = 0xFFFD;
        break;
    case 3:
        c = uint32_t(u[0] & 0x0F) << 12 | uint32_t(u[1] & 0x3F) << 6 | (u[2] & 0x3F);
        // Besides overlong forms this rejects surrogates: ED A0 80 decodes to 0xD800.
        if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        break;
    default:
        c = uint32_t(u[0] & 0x07) << 18 | uint32_t(u[1] & 0x3F) << 12 | uint32_t(u[2] & 0x3F) << 6 | (u[3] & 0x3F);
        if (c < 0x10000 || c > 0x10FFFF) c = 0xFFFD;
        break;
    }
    em.utf8_held = em.utf8_needed = 0;
    emulator_print(em, c);
}

// Acts on the byte that ends an escape sequence. Ground is set first, and the introducers then
// replace it through enter. The early returns for intermediates leave em.intermediate set; the
// enter that opens the next sequence clears it.
void escape_final(Emulator& em, uint8_t b) {
    uint8_t i = em.intermediate;
    em.state = Parser_State::Ground;
    if (i == '(' || i == ')') {
        emulator_designate(em, i == '(' ? 0 : 1, b);
        return;
    }
    if (i == '#') {
        if (b == '8') emulator_alignment_test(em);
        return;
    }
    // These sequences are consumed without effect. Without the return, ESC * D would reach the
    // switch below and be run as an index.
    if (i == '%' || i == '*' || i == '+' || i == '-' || i == '.' || i == '/') return;
    if (i == 0) {
        switch (b) {
        // Each introducer returns at once: enter has already cleared the buffers and chosen the
        // state that collects what follows.
        case 'P': return enter(em, Parser_State::Dcs);
        case 'X':
        case '^':
        case '_': return enter(em, Parser_State::Ignore_String);
        case '[': return enter(em, Parser_State::Csi);
        case ']': return enter(em, Parser_State::Osc);
        default: break;
        }
    }
    switch (b) {
    case '7': emulator_save_cursor(em); break;
    case '8': emulator_restore_cursor(em); break;
    case '=': em.modes.app_keypad = 1; break;
    case '>': em.modes.app_keypad = 0; break;
    case 'D': emulator_index(em); break;
    case 'E': emulator_next_line(em); break;
    case 'H': emulator_set_tab_stop(em); break;
    case 'M': emulator_reverse_index(em); break;
    case 'Z': emulator_write(em, "\x1b[?1;2c"); break;
    case 'c': emulator_full_reset(em); break;
    default: break;
    }
    if (em.state == Parser_State::Ground) parser_clear_sequence(em);
}

// Splits the collected bytes into prefix and parameters and passes them on with the intermediate
// and the final byte.
void csi_final(Emulator& em, uint8_t b) {
    em.state = Parser_State::Ground;
    if (em.overflow) {
        parser_clear_sequence(em);
        return;
    }
    const char* p = reinterpret_cast<const char*>(em.sequence.data());
    size_t n = size_t(em.sequence_length);
    uint8_t prefix = 0;
    // A private marker counts just in first position: for CSI ? 25 h the prefix becomes '?' and
    // the parameters "25".
    if (n > 0 && (p[0] == '<' || p[0] == '=' || p[0] == '>' || p[0] == '?')) {
        prefix = uint8_t(p[0]);
        p++;
        n--;
    }
    uint8_t inter = em.intermediate;
    // Resetting the length does not erase the bytes, so the view given to csi_dispatch still reads
    // em.sequence. It stays valid as long as nothing is appended during the dispatch.
    em.sequence_length = 0;
    em.intermediate = 0;
    csi_dispatch(em, b, prefix, inter, std::string_view(p, n));
}

// Handles the 8-bit forms of escape sequences: the byte minus 0x40 is the character after ESC, so
// 0x9B acts as ESC [ and 0x84 as ESC D. parser_feed calls it just when no UTF-8 character is
// pending, since the same values are continuation bytes there. Stray bytes without a case are
// ignored.
void c1_control(Emulator& em, uint8_t b) {
    switch (b) {
    case 0x84: emulator_index(em); break;
    case 0x85: emulator_next_line(em); break;
    case 0x88: emulator_set_tab_stop(em); break;
    case 0x8D: emulator_reverse_index(em); break;
    case 0x90: enter(em, Parser_State::Dcs); break;
    case 0x98:
    case 0x9E:
    case 0x9F: enter(em, Parser_State::Ignore_String); break;
    case 0x9A: emulator_write(em, "\x1b[?1;2c"); break;
    case 0x9B: enter(em, Parser_State::Csi); break;
    case 0x9D: enter(em, Parser_State::Osc); break;
    default: break;
    }
}

}  // namespace

// Leaves em.state and the partly read UTF-8 character of Ground alone; callers set the state
// themselves.
void parser_clear_sequence(Emulator& em) {
    em.sequence_length = 0;
    em.string_buffer.clear();
    em.overflow = 0;
    em.intermediate = 0;
    em.string_utf8_left = 0;
}

void parser_feed(Emulator& em, std::span<const uint8_t> bytes) {
    if (em.snapshot.active) emulator_sync_expire(em, emulator_now());
    const uint8_t* p = bytes.data();
    const uint8_t* end = p + bytes.size();
    const uint8_t* checked = p;
    while (p < end) {
        // Pools are compacted between bytes, where no operation holds an id: a caller that
        // feeds a huge buffer at once stays bounded too.
        if (p - checked >= 65536) {
            emulator_compact_pools(em);
            checked = p;
        }
        uint8_t b = *p;
        switch (em.state) {
        case Parser_State::Ground:
            if (b >= 0x20 && b <= 0x7E) {
                const uint8_t* run = p;
                while (p < end && *p >= 0x20 && *p <= 0x7E) p++;
                // Hands the whole printable run over in one call. The loop above already moved p
                // past the run, so continue skips the p++ at the bottom.
                emulator_print_ascii(em, run, size_t(p - run));
                continue;
            }
            if (b == 0x1B) {
                enter(em, Parser_State::Escape);
            } else if (b <= 0x1F) {
                emulator_execute_control(em, b);
            } else if (b == 0x7F) {
            } else if (em.utf8_needed > 0) {
                if (b > 0xBF) {
                    // A byte above 0xBF cannot continue a character. The partial one is dropped
                    // unprinted, and the same byte is read again as a possible lead byte.
                    em.utf8_held = em.utf8_needed = 0;
                    continue;  // examine again
                }
                em.utf8[size_t(em.utf8_held++)] = b;
                if (em.utf8_held >= em.utf8_needed) print_utf8(em);
            } else if (b >= 0xC0 && b <= 0xF7) {
                em.utf8[0] = b;
                em.utf8_held = 1;
                // The lead byte fixes the length: C0 to DF two bytes, E0 to EF three, F0 to F7
                // four. Leads that can never be valid, such as C0 or F5, pass here and end as
                // U+FFFD in print_utf8.
                em.utf8_needed = b <= 0xDF ? 2 : b <= 0xEF ? 3 : 4;
            } else {
                c1_control(em, b);
            }
            break;

        case Parser_State::Escape:
            if (b == 0x18 || b == 0x1A) em.state = Parser_State::Ground;
            else if (b == 0x1B) parser_clear_sequence(em);
            else if (b >= 0x20 && b <= 0x2F) em.intermediate = b;
            else escape_final(em, b);
            break;

        case Parser_State::Csi:
            if (b == 0x18 || b == 0x1A) {
                em.state = Parser_State::Ground;
                parser_clear_sequence(em);
            } else if (b == 0x1B) {
                enter(em, Parser_State::Escape);
            } else if (b >= 0x20 && b <= 0x2F) {
                // Kept apart from the parameters, so csi_dispatch can compare it directly; with
                // several intermediates the last one wins.
                em.intermediate = b;
            } else if (b <= 0x1F) {
                // A control inside a CSI acts at once and does not end it: in CSI 1 BS 2 C the
                // cursor steps back first, then the sequence completes with parameter 12.
                emulator_execute_control(em, b);
            } else if (b == 0x7F) {
            } else if (b < 0x40 || b > 0x7E) {
                // Reached by 0x30 to 0x3F (digits, separators, private markers) and by bytes from
                // 0x80 up; csi_param later skips what is not a digit.
                parser_append(em, b);
            } else {
                csi_final(em, b);
            }
            break;

        case Parser_State::Osc:
            // BEL ends an OSC but not a DCS. 0x9C ends it unless string_utf8_left says that it
            // belongs to a character.
            if (b == 0x07 || (b == 0x9C && em.string_utf8_left == 0)) {
                end_string(em);
            } else if (b == 0x18 || b == 0x1A) {
                // CAN and SUB abort the string.
                em.state = Parser_State::Ground;
                parser_clear_sequence(em);
            } else if (b == 0x1B) {
                // Not done through enter, which would clear the payload before end_string could
                // dispatch it.
                em.state = Parser_State::Osc_Escape;
            } else if (b > 0x1F && b != 0x7F) {
                // Remaining control characters and DEL are left out of the payload.
                string_append(em, b);
            }
            break;

        case Parser_State::Dcs:
            if (b == 0x9C && em.string_utf8_left == 0) {
                end_string(em);
            } else if (b == 0x18 || b == 0x1A) {
                em.state = Parser_State::Ground;
                parser_clear_sequence(em);
            } else if (b == 0x1B) {
                em.state = Parser_State::Dcs_Escape;
            } else {
                // Unlike an OSC, a DCS keeps control bytes such as BEL and line feed in its
                // payload.
                string_append(em, b);
            }
            break;

        case Parser_State::Osc_Escape:
        case Parser_State::Dcs_Escape:
            if (b == 0x5C || b == 0x9C) {
                end_string(em);
            } else if (b == 0x18 || b == 0x1A) {
                em.state = Parser_State::Ground;
                parser_clear_sequence(em);
            } else {
                // ESC and anything but a backslash ends the string and starts the next sequence.
                end_string(em);
                // Must follow end_string, because enter clears the buffer. The byte is then read
                // again in the new state: in ESC ] 0;t ESC [ the payload "0;t" is dispatched and
                // the '[' opens a CSI.
                enter(em, Parser_State::Escape);
                continue;
            }
            break;

        case Parser_State::Ignore_String:
            if (b == 0x18 || b == 0x1A || (b == 0x9C && em.string_utf8_left == 0)) {
                em.state = Parser_State::Ground;
                parser_clear_sequence(em);
            } else if (b == 0x1B) {
                em.state = Parser_State::Ignore_String_Escape;
            } else {
                // The text is discarded, but UTF-8 is still tracked so that 0x9C inside a
                // character does not end the string early.
                string_track_utf8(em, b);
            }
            break;

        case Parser_State::Ignore_String_Escape:
            if (b == 0x18 || b == 0x1A || b == 0x5C || b == 0x9C) {
                em.state = Parser_State::Ground;
                parser_clear_sequence(em);
            } else {
                // The ESC began a new sequence, so this byte is read again as the one that follows
                // it.
                enter(em, Parser_State::Escape);
                continue;
            }
            break;
        }
        p++;
    }
    emulator_compact_pools(em);
}

// Skips index semicolons, then reads digits up to the next one. A missing field or one without
// digits gives the fallback: in "5;;7" field 1 falls back and field 2 is 7. An explicit 0 is
// returned as 0.
int64_t csi_param(std::string_view params, int64_t index, int64_t fallback) {
    int64_t i = 0;
    size_t pos = 0;
    while (i < index) {
        size_t semi = params.find(';', pos);
        if (semi == std::string_view::npos) return fallback;
        pos = semi + 1;
        i++;
    }
    int64_t value = 0;
    bool digit = false;
    for (; pos < params.size() && params[pos] != ';'; pos++) {
        char ch = params[pos];
        if (ch < '0' || ch > '9') continue;
        digit = true;
        // Clamping at each digit keeps a long number from overflowing: 99999 becomes 65535 on its
        // fifth digit and stays there.
        value = std::min<int64_t>(value * 10 + (ch - '0'), 65535);
    }
    return digit ? value : fallback;
}

// Empty fields count, so ";" has two parameters while an empty string has none.
int64_t csi_param_count(std::string_view params) {
    if (params.empty()) return 0;
    return int64_t(std::count(params.begin(), params.end(), ';')) + 1;
}

// Picks a block by prefix and intermediate, then a case by final byte; a combination without a
// case does nothing. The params view lies in em.sequence when called from csi_final.
void csi_dispatch(Emulator& em, uint8_t final, uint8_t prefix, uint8_t inter, std::string_view params) {
    auto n = [&](int64_t fallback) { return csi_param(params, 0, fallback); };
    // n passes an explicit 0 through, which the erase and mode cases need as a value; n1 raises it
    // to 1, so CSI 0 A moves one row like CSI A.
    auto n1 = [&]() { return std::max<int64_t>(csi_param(params, 0, 1), 1); };
    // emulator_cursor_to is given positions counted from the margins in origin mode, so relative
    // moves subtract the margin first: row 9 with top 5 is passed as 4.
    auto origin_col = [&]() { return em.modes.origin ? em.left : 0; };
    auto origin_row = [&]() { return em.modes.origin ? em.top : 0; };

    if (prefix == 0 && inter == 0) {
        switch (final) {
        case '@': return emulator_insert_cells(em, n(1));
        case 'A': return emulator_cursor_move(em, -n1(), 0);
        case 'B': return emulator_cursor_move(em, n1(), 0);
        case 'C': return emulator_cursor_move(em, 0, n1());
        case 'D': return emulator_cursor_move(em, 0, -n1());
        case 'E':
            emulator_cursor_move(em, n1(), 0);
            em.cursor.column = em.modes.origin ? em.left : 0;
            return;
        case 'F':
            emulator_cursor_move(em, -n1(), 0);
            em.cursor.column = em.modes.origin ? em.left : 0;
            return;
        case 'G':
        case '`':
            if (em.modes.origin) return emulator_cursor_to(em, em.cursor.row - em.top, n1() - 1);
            // Parameters count from 1, columns from 0: on 80 columns CSI 999 G lands on column 79.
            em.cursor.column = std::clamp<int64_t>(n1() - 1, 0, em.columns - 1);
            // A leftover pending wrap would send the next character to the following line instead
            // of this column.
            em.cursor.pending_wrap = 0;
            return;
        case 'H':
        case 'f': {
            // A missing and a zero coordinate both mean the first: CSI H gives 0, 0 and CSI 5;10 H
            // gives 4, 9.
            int64_t r = std::max<int64_t>(csi_param(params, 0, 1), 1) - 1;
            int64_t c = std::max<int64_t>(csi_param(params, 1, 1), 1) - 1;
            return emulator_cursor_to(em, r, c);
        }
        case 'I': return emulator_tab_forward(em, n1());
        case 'J': return emulator_erase_display(em, n(0), false);
        case 'K': return emulator_erase_line(em, n(0), false);
        case 'L': return emulator_insert_lines(em, n1());
        case 'M': return emulator_delete_lines(em, n1());
        case 'P': return emulator_delete_cells(em, n(1));
        case 'S':
            if (csi_param_count(params) > 1) return;
            return emulator_scroll_up(em, em.top, em.bottom, n1());
        case 'T':
        case '^':
            // With several parameters T is xterm's mouse highlight tracking, not a scroll.
            if (csi_param_count(params) > 1) return;
            return emulator_scroll_down(em, em.top, em.bottom, n1());
        case 'X': return emulator_erase_cells(em, n(1));
        case 'Z': return emulator_tab_backward(em, n1());
        case 'a':
            return emulator_cursor_to(em, em.cursor.row - origin_row(), em.cursor.column - origin_col() + n1());
        case 'b': return emulator_repeat(em, n(1));
        case 'c': return csi_device_attributes(em, prefix);
        case 'd': return emulator_cursor_to(em, n1() - 1, em.cursor.column - origin_col());
        case 'e':
            return emulator_cursor_to(em, em.cursor.row - origin_row() + n1(), em.cursor.column - origin_col());
        case 'g': {
            int64_t v = n(0);
            if (v == 0) {
                // Parameter 0 clears the stop under the cursor, 3 clears them all; the bounds
                // check covers a column outside the table.
                if (em.cursor.column < int64_t(em.tab_stops.size())) em.tab_stops[size_t(em.cursor.column)] = 0;
            } else if (v == 3) {
                std::fill(em.tab_stops.begin(), em.tab_stops.end(), 0);
            }
            return;
        }
        case 'h': return csi_set_modes(em, 0, params, true);
        case 'l': return csi_set_modes(em, 0, params, false);
        case 'm': sgr_apply(em, params); return;
        case 'n': return csi_device_status_report(em, 0, params);
        case 'r': return emulator_set_top_bottom(em, params);
        case 's':
            // The same final byte has two meanings: left and right margins while that mode is on,
            // otherwise save cursor, and that just without parameters.
            if (em.modes.left_right_margin) return emulator_set_left_right(em, params);
            if (params.empty()) emulator_save_cursor(em);
            return;
        case 't': return window_report(em, params);
        case 'u': return emulator_restore_cursor(em);
        case 'x': {
            int64_t v = n(0);
            if (v == 0 || v == 1) {
                std::string r = "\x1b[";
                // The reply's first number is the request plus 2: request 0 is answered with 2,
                // request 1 with 3.
                r += std::to_string(v + 2);
                r += ";1;1;128;128;1;0x";
                emulator_write(em, r);
            }
            return;
        }
        default: return;
        }
    }
    if (prefix == 0 && inter == ' ') {
        switch (final) {
        case '@': return emulator_shift_left(em, n(1));
        case 'A': return emulator_shift_right(em, n(1));
        case 'q': return emulator_set_cursor_style(em, n(0));
        default: return;
        }
    }
    if (prefix == '?' && inter == 0) {
        switch (final) {
        case 'J': return emulator_erase_display(em, n(0), true);
        case 'K': return emulator_erase_line(em, n(0), true);
        case 'W':
            if (n(0) == 5 || n(0) == 0) {
                std::fill(em.tab_stops.begin(), em.tab_stops.end(), 0);
                // Restores a stop at every eighth column, counted from 0: 8, 16, 24. Column 0 gets
                // none.
                for (size_t c = 8; c < em.tab_stops.size(); c += 8) em.tab_stops[c] = 1;
            }
            return;
        case 'h': return csi_set_modes(em, '?', params, true);
        case 'l': return csi_set_modes(em, '?', params, false);
        case 'n': return csi_device_status_report(em, '?', params);
        case 'r': return csi_restore_private_modes(em, params);
        case 's': return csi_save_private_modes(em, params);
        default: return;
        }
    }
    if ((prefix == '=' || prefix == '>') && inter == 0 && final == 'c') return csi_device_attributes(em, prefix);
    if (prefix == '>' && inter == 0 && final == 'q') {
        emulator_write(em, "\x1bP>|quorvel\x1b\\");
        return;
    }
    if (prefix == 0 && inter == '!' && final == 'p') return emulator_reset_state(em);
    if ((prefix == 0 || prefix == '?') && inter == '$' && final == 'p') return mode_report(em, prefix, params);
    if (prefix == 0 && inter == '"' && final == 'q') {
        // Parameter 1 turns protection on and other values turn it off. It affects cells written
        // later, through cell_attr, not those already on the screen.
        em.protected_pen = n(0) == 1;
        return;
    }
}

}  // namespace qv
