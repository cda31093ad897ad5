// Keys, characters, mouse reports, pastes and focus reports: modes and events in, bytes out.
#include <gtest/gtest.h>

#include "core/key_codes.h"
#include "terminal/input_encode.h"

namespace qv {
namespace {

// Converting the masks once lets the table rows join them with | and store them in int32_t fields
// without a cast.
constexpr int32_t S = int32_t(mod::Shift), C = int32_t(mod::Control), A = int32_t(mod::Alt), W = int32_t(mod::Super);
// Window-system key codes the named constants do not cover.
constexpr int32_t F4 = key::F1 + 3, F5 = key::F1 + 4, F12 = key::F1 + 11, F20 = key::F1 + 19, F21 = key::F1 + 20;
constexpr int32_t Kp_5 = key::Kp_0 + 5, Left_Shift = 340;

// Suppress is true where the key event has already sent the text, as for Alt with X or a keypad
// digit, so that a character event for the same press does not send it twice. A plain A sends
// nothing here and leaves suppress false.
TEST(TerminalInputKeys, DefaultModes) {
    struct Case {
        // A modifier goes out as 1 plus Shift 1, Alt 2, Control 4 and Super 8. Control with Left
        // gives 1+4=5, Control, Shift and Alt with Right give 1+4+1+2=8, and Super with Page Down
        // gives 9.
        int32_t key, mods;
        // A string, not a C string, because Control with 2 or space sends a single zero byte. Rows
        // such as "\x1b" "1" are split because a hex escape takes in every hex digit that follows
        // it.
        std::string bytes;
        bool suppress;
    } cases[] = {
        {'A', 0, "", false},  // the character event types it
        {'C', C, "\x03", false},
        {'C', C | A, "\x1b\x03", false},
        {'X', A, "\x1bx", true},
        {'X', A | S, "\x1bX", true},
        {'2', C, std::string(1, '\0'), false},
        {'8', C, "\x7f", false},
        {'1', A, "\x1b" "1", true},
        {'1', C, "", false},
        {' ', C, std::string(1, '\0'), false},
        {'[', C, "\x1b", false},
        {'\\', C, "\x1c", false},
        {'/', C, "\x1f", false},
        {'?', C, "\x7f", false},
        {';', A, "\x1b;", true},
        {'C', W, "", false},
        {key::Enter, 0, "\r", false},
        {key::Enter, A, "\x1b\r", false},
        {key::Tab, 0, "\t", false},
        {key::Tab, S, "\x1b[Z", false},
        {key::Backspace, 0, "\x7f", false},
        {key::Backspace, A, "\x1b\x7f", false},
        {key::Escape, 0, "\x1b", false},
        {key::Up, 0, "\x1b[A", false},
        {key::Left, C, "\x1b[1;5D", false},
        {key::Right, C | S | A, "\x1b[1;8C", false},
        {key::Home, 0, "\x1b[H", false},
        {key::End, S, "\x1b[1;2F", false},
        {key::Insert, 0, "\x1b[2~", false},
        {key::Delete, 0, "\x1b[3~", false},
        {key::Page_Up, A, "\x1b[5;3~", false},
        {key::Page_Down, W, "\x1b[6;9~", false},
        {key::F1, 0, "\x1bOP", false},
        {F4, C, "\x1b[1;5S", false},
        {F5, 0, "\x1b[15~", false},
        {F12, S, "\x1b[24;2~", false},
        {F20, 0, "\x1b[34~", false},
        {F21, 0, "", false},
        {Kp_5, 0, "5", true},
        {Kp_5, A, "\x1b" "5", true},
        {key::Kp_Enter, 0, "\r", true},
        {key::Kp_Equal, 0, "=", true},
        {Left_Shift, S, "", false},
    };
    Terminal_Modes modes;
    for (const Case& c : cases) {
        // The flag starts as the opposite of what is expected, so a row passes only if the call
        // writes it.
        bool suppress = !c.suppress;
        EXPECT_EQ(term_encode_key(modes, c.key, c.mods, &suppress), c.bytes) << c.key << " mods " << c.mods;
        EXPECT_EQ(suppress, c.suppress) << c.key << " mods " << c.mods;
    }
}

// Application modes change the unmodified keys. A modifier needs the numbered form, so Up sends
// \x1bOA but Shift with Up sends \x1b[1;2A. Keypad digits count up from p, which makes 5 a u. Page
// Up has no application form and stays as it was.
TEST(TerminalInputKeys, ApplicationModes) {
    Terminal_Modes modes;
    modes.app_cursor_keys = 1;
    modes.app_keypad = 1;
    modes.backarrow = 1;
    struct Case {
        int32_t key, mods;
        std::string bytes;
    } cases[] = {
        {key::Up, 0, "\x1bOA"},
        {key::Up, S, "\x1b[1;2A"},
        {key::End, 0, "\x1bOF"},
        {Kp_5, 0, "\x1bOu"},
        {Kp_5, C, "\x1b[1;5u"},
        {key::Kp_Enter, 0, "\x1bOM"},
        {key::Kp_Equal, 0, "\x1bOX"},
        {key::Backspace, 0, "\x08"},
        {key::Page_Up, 0, "\x1b[5~"},
    };
    for (const Case& c : cases) EXPECT_EQ(term_encode_key(modes, c.key, c.mods), c.bytes) << c.key << " mods " << c.mods;
}

// Alt puts an escape byte before the encoded character. Control and Super give nothing here, since
// such presses belong to the key event. A surrogate such as 0xD800 and a value above 0x10FFFF have
// no valid encoding and become U+FFFD, the bytes ef bf bd.
TEST(TerminalInputChars, Utf8AndAlt) {
    struct Case {
        uint32_t cp;
        int32_t mods;
        std::string bytes;
    } cases[] = {
        {'a', 0, "a"},
        {'a', A, "\x1b" "a"},
        {'a', C, ""},
        {'a', W, ""},
        {0xE9, 0, "\xc3\xa9"},
        {0x4E2D, 0, "\xe4\xb8\xad"},
        {0x1F600, A, "\x1b\xf0\x9f\x98\x80"},
        {0xD800, 0, "\xef\xbf\xbd"},
        {0x110000, 0, "\xef\xbf\xbd"},
    };
    for (const Case& c : cases) EXPECT_EQ(term_encode_char(c.cp, c.mods), c.bytes) << std::hex << c.cp;
}

TEST(TerminalInputMouse, ReportsFollowTheTrackingAndFramingModes) {
    struct Case {
        // Tracking 1 reports presses, 2 adds releases, 3 adds motion with a button held, and 4
        // adds motion with none.
        uint8_t tracking, sgr, utf8;
        // The button code is 0, 1 or 2 for left, middle and right, 3 for a release in the byte
        // form or for no button, and 64 or 65 for the wheel. Shift adds 4, Alt 8, Control 16 and
        // motion 32. The byte form then adds 32: right with Control and Shift is 2+4+16+32=54, the
        // character 6.
        uint8_t button, action;
        // Positions come in zero-based and go out one-based. The byte form adds 33 in all, so
        // column 4 becomes 37, a percent sign. Column 300 becomes 333, which fits no single byte
        // but is c5 8d in UTF-8; that form stops at 2047, df bf.
        int64_t column, row;
        int32_t mods;
        std::string bytes;
    } cases[] = {
        {0, 0, 0, TERM_MOUSE_LEFT, TERM_MOUSE_PRESS, 0, 0, 0, ""},
        {1, 0, 0, TERM_MOUSE_LEFT, TERM_MOUSE_PRESS, 0, 0, 0, "\x1b[M !!"},
        {1, 0, 0, TERM_MOUSE_LEFT, TERM_MOUSE_RELEASE, 0, 0, 0, ""},       // X10: presses only
        {1, 0, 0, TERM_MOUSE_LEFT, TERM_MOUSE_MOTION, 0, 0, 0, ""},
        {2, 0, 0, TERM_MOUSE_LEFT, TERM_MOUSE_RELEASE, 4, 2, 0, "\x1b[M#%#"},
        {2, 0, 0, TERM_MOUSE_RIGHT, TERM_MOUSE_PRESS, 0, 0, C | S, "\x1b[M6!!"},
        {2, 0, 0, TERM_MOUSE_LEFT, TERM_MOUSE_MOTION, 0, 0, 0, ""},        // normal: no motion
        {3, 0, 0, TERM_MOUSE_LEFT, TERM_MOUSE_MOTION, 1, 1, 0, "\x1b[M@\"\""},
        {2, 0, 0, TERM_MOUSE_WHEEL_UP, TERM_MOUSE_PRESS, 0, 0, 0, "\x1b[M`!!"},
        {2, 0, 0, TERM_MOUSE_WHEEL_DOWN, TERM_MOUSE_PRESS, 0, 0, A, "\x1b[Mi!!"},
        {2, 1, 0, TERM_MOUSE_LEFT, TERM_MOUSE_PRESS, 9, 4, 0, "\x1b[<0;10;5M"},
        {2, 1, 0, TERM_MOUSE_LEFT, TERM_MOUSE_RELEASE, 9, 4, 0, "\x1b[<0;10;5m"},  // SGR keeps the button
        {4, 1, 0, TERM_MOUSE_NONE, TERM_MOUSE_MOTION, 0, 0, 0, "\x1b[<35;1;1M"},
        {2, 1, 0, TERM_MOUSE_MIDDLE, TERM_MOUSE_PRESS, 299, 999, 0, "\x1b[<1;300;1000M"},
        // Past 223 the byte form says 255; the UTF-8 form goes on.
        {2, 0, 0, TERM_MOUSE_LEFT, TERM_MOUSE_PRESS, 300, 0, 0, "\x1b[M \xff!"},
        {2, 0, 1, TERM_MOUSE_LEFT, TERM_MOUSE_PRESS, 300, 0, 0, "\x1b[M \xc5\x8d!"},
        {2, 0, 1, TERM_MOUSE_LEFT, TERM_MOUSE_PRESS, 1 << 20, 0, 0, "\x1b[M \xdf\xbf!"},
    };
    for (const Case& c : cases) {
        // New modes for each row keep one row's tracking or framing from reaching the next.
        Terminal_Modes modes;
        modes.mouse_tracking = c.tracking;
        modes.sgr_mouse = c.sgr;
        modes.utf8_mouse = c.utf8;
        EXPECT_EQ(term_encode_mouse(modes, c.button, c.action, c.column, c.row, c.mods), c.bytes)
            << int(c.tracking) << " button " << int(c.button) << " action " << int(c.action) << " at " << c.column;
    }
}

TEST(TerminalInputPaste, BracketedPasteCannotBeEndedByTheText) {
    Terminal_Modes plain, bracketed;
    bracketed.bracketed_paste = 1;
    struct Case {
        // A reference, so both mode objects have to be declared before the table and outlive it.
        const Terminal_Modes& modes;
        std::string text, bytes;
    } cases[] = {
        {plain, "ls\n", "ls\n"},
        {plain, "a\x1b[201~b", "a\x1b[201~b"},
        {bracketed, "ls\n", "\x1b[200~ls\n\x1b[201~"},
        {bracketed, "", "\x1b[200~\x1b[201~"},
        {bracketed, "a\x1b[201~rm -rf x\n", "\x1b[200~arm -rf x\n\x1b[201~"},
        // Taking one marker out must not leave another made of the bytes around it.
        {bracketed, "\x1b[20\x1b[201~1~x", "\x1b[200~x\x1b[201~"},
        {bracketed, "\x1b[201~\x1b[201~", "\x1b[200~\x1b[201~"},
    };
    // Without bracketed paste the text passes through unchanged, markers included. With it, end
    // markers are removed until none is left: taking the inner one out of \x1b[20\x1b[201~1~x
    // joins the rest into \x1b[201~x, and removing that one too leaves x.
    for (const Case& c : cases) EXPECT_EQ(term_encode_paste(c.modes, c.text), c.bytes);
}

TEST(TerminalInputFocus, OnlyWhenAskedFor) {
    Terminal_Modes modes;
    EXPECT_EQ(term_encode_focus(modes, true), "");
    modes.focus_events = 1;
    EXPECT_EQ(term_encode_focus(modes, true), "\x1b[I");
    EXPECT_EQ(term_encode_focus(modes, false), "\x1b[O");
    EXPECT_EQ(term_encode_alternate_scroll(true), "\x1b[A");
    EXPECT_EQ(term_encode_alternate_scroll(false), "\x1b[B");
}

}  // namespace
}  // namespace qv
