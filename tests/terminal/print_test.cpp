// Widths, and the fast ASCII path against the one-character-at-a-time path.
#include <gtest/gtest.h>

#include "term_test_util.h"

namespace qv::test {

// Neighbouring values pin the edges of the ranges: 0x2FF takes one cell and 0x300 none, 0xD7A3
// takes two and 0xD7B0 none. Leading Hangul consonants count 2 while the vowels and finals that
// join them count 0, so a composed syllable still fills two cells.
TEST(TerminalWidth, TableOfCodePoints) {
    struct Case {
        uint32_t c;
        int width;
    } cases[] = {
        {0x07, 0}, {0x41, 1}, {0x7F, 0}, {0x9F, 0}, {0xA0, 1}, {0xAD, 1}, {0x2FF, 1},
        {0x300, 0}, {0x36F, 0}, {0x483, 0}, {0x200B, 0}, {0x200D, 0}, {0x2060, 0}, {0xFEFF, 0},
        {0xFE00, 0}, {0xFE0F, 0}, {0x20E3, 0}, {0x1F3FB, 0}, {0x1F3FF, 0}, {0xE0001, 0}, {0xE007F, 0},
        {0xE0100, 0}, {0x1160, 0}, {0x11A8, 0}, {0x11FF, 0}, {0xD7B0, 0}, {0xD7FB, 0}, {0x1100, 2}, {0x115F, 2}, {0x231A, 2}, {0x2764, 1},
        {0x3042, 2}, {0x4E2D, 2}, {0xAC00, 2}, {0xD7A3, 2}, {0xFF01, 2}, {0xFF61, 1}, {0x1F1E6, 2},
        {0x1F468, 2}, {0x1F600, 2}, {0x20000, 2}, {0x3FFFD, 2}, {0x10FFFF, 1}, {0xE9, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(rune_width(c.c), c.width) << std::hex << c.c;
}

namespace {

// The same bytes through the one-character path: every printable byte through emulator_print,
// every control through the control path.
void feed_slow(Emulator& em, std::string_view bytes) {
    // The unsigned type matters, since a signed char would turn bytes from 0x80 up into negative
    // values. Input must be plain ASCII without escape sequences, because nothing here decodes
    // UTF-8 or tracks parser state.
    for (unsigned char b : bytes) {
        if (b >= 0x20 && b <= 0x7E) emulator_print(em, b);
        else emulator_execute_control(em, b);
    }
}

}  // namespace

TEST(TerminalPrint, FastPathGivesTheSlowPathsGrid) {
    const char controls[] = {'\r', '\n', '\t', '\b', '\x0b'};
    for (unsigned seed = 1; seed <= 40; seed++) {
        std::mt19937 rng(seed);
        int64_t cols = 1 + int64_t(rng() % 30), rows = 1 + int64_t(rng() % 6);
        std::string bytes;
        size_t n = 200 + rng() % 2000;
        for (size_t i = 0; i < n; i++) {
            unsigned r = rng() % 100;
            // About 6 bytes in 100 are controls, which leaves printable runs long enough to cross
            // row ends. The rest span 0x20 to 0x7E, so no escape byte can start a sequence that
            // feed_slow could not follow.
            if (r < 6) bytes += controls[rng() % 5];
            else bytes += char(0x20 + rng() % 95);
        }
        for (bool autowrap : {true, false}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + (autowrap ? " autowrap" : " no autowrap"));
            Emulator fast, slow;
            emulator_init(fast, emulator_default_config(cols, rows, 20));
            emulator_init(slow, emulator_default_config(cols, rows, 20));
            fast.modes.autowrap = slow.modes.autowrap = autowrap;
            // Some wide characters already on the screen, to be overwritten by both paths.
            parser_feed(fast, "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\r");
            // The slow emulator also takes this prefix through the parser, as feed_slow cannot
            // decode it. The final carriage return puts the cursor back on the first column, so
            // the random bytes start on top of the wide characters.
            parser_feed(slow, "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\r");
            parser_feed(fast, bytes);
            feed_slow(slow, bytes);
            EXPECT_EQ(emulator_state_text(fast), emulator_state_text(slow));
            EXPECT_EQ(fast.last_rune, slow.last_rune);
            std::string why;
            EXPECT_TRUE(emulator_check_invariants(fast, &why)) << why;
        }
    }
}

TEST(TerminalPrint, InsertModePushesCellsRight) {
    Term t(6, 1);
    // The two inserted cells move b, c and d from columns 1-3 to 3-5, which just fills the six
    // columns. The cursor is left on b, so Z replaces it once insert mode is off.
    t.feed("abcd\e[1;2H\e[4hXY");
    EXPECT_EQ(t.row(0), "aXYbcd");
    t.feed("\e[4lZ");
    EXPECT_EQ(t.row(0), "aXYZcd");
}

TEST(TerminalPrint, DecSpecialGraphicsTakesTheSlowPathWithTheSameResult) {
    Term t(5, 2);
    // With this character set q prints as U+2500, and the sixth one wraps on a five-column screen.
    // last_rune must hold the mapped character, not the q that was sent.
    t.feed("\e(0qqqqqq");
    EXPECT_EQ(t.row(0), "\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80");
    EXPECT_EQ(t.row(1), "\xe2\x94\x80");
    EXPECT_EQ(t.em.last_rune, 0x2500u);
}

TEST(TerminalPrint, RepeatCountIsBounded) {
    Term t(10, 3, 0);
    // The count is clamped to 65,535, and the x already printed makes 65,536: 6,553 full rows of
    // ten and six left over.
    t.feed("x\e[99999b");
    EXPECT_EQ(t.row(2), "xxxxxx");  // 65,536 x's on a 10 x 3 screen end on the last row
    std::string why;
    EXPECT_TRUE(emulator_check_invariants(t.em, &why)) << why;
}

}  // namespace qv::test
