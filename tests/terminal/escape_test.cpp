// Resets and the cursor style: what they keep and what they put back.
#include <gtest/gtest.h>

#include "term_test_util.h"

namespace qv::test {

// The setup moves each checked field off its reset value, so no expectation below can hold by
// luck. Row numbers are zero-based: the region 2;4 becomes 0 to 4 again on this five-row screen,
// and the cursor goes from 3;3 back to 0,0.
TEST(TerminalEscape, SoftResetKeepsPasteAndMouseModes) {
    Term t(10, 5);
    t.feed("\e[?2004h\e[?1002h\e[?12l\e[2;4r\e[?6h\e[?7l\e[4h\e[1;31m\e[1\"q\e(0\e[3;3H");
    t.feed("\e[!p");
    EXPECT_TRUE(t.em.modes.bracketed_paste);
    EXPECT_EQ(t.em.modes.mouse_tracking, 3);
    EXPECT_FALSE(t.em.modes.cursor_blink);  // blink is kept too
    EXPECT_FALSE(t.em.modes.origin);
    EXPECT_TRUE(t.em.modes.autowrap);
    EXPECT_FALSE(t.em.modes.insert);
    EXPECT_EQ(t.em.top, 0);
    EXPECT_EQ(t.em.bottom, 4);
    EXPECT_EQ(t.em.cursor.row, 0);
    EXPECT_EQ(t.em.cursor.column, 0);
    EXPECT_EQ(t.em.pen_id, 0u);
    EXPECT_FALSE(t.em.protected_pen);
    // The setup also chose the line-drawing set with \e(0, where q draws a horizontal line. A
    // plain q here shows that the reset put the character set back.
    t.feed("q");
    EXPECT_EQ(t.row(0), "q");
}

TEST(TerminalEscape, FullResetEmptiesPoolsAndKeepsTheTitle) {
    Term t(10, 3, 10);
    // Four line feeds on three rows push the linked text and the accented e into the scrollback,
    // so the reset has to empty the history as well as the screen.
    t.raw("\e]2;mine\a\e]8;;http://x\e\\link\e]8;;\e\\e\xcc\x81\r\n\r\n\r\n\r\n\e]4;1;#123456\a\e[22t");
    ASSERT_GT(t.em.hyperlinks.items.size(), 0u);
    ASSERT_GT(t.em.graphemes.items.size(), 0u);
    t.feed("\ec");
    EXPECT_EQ(t.em.hyperlinks.items.size(), 0u);
    EXPECT_EQ(t.em.graphemes.items.size(), 0u);
    EXPECT_EQ(t.em.styles.size(), 1u);
    EXPECT_EQ(t.em.count, 0);
    EXPECT_TRUE(t.em.title_stack.empty());
    EXPECT_EQ(t.em.palette[1], t.em.initial_palette[1]);
    EXPECT_EQ(t.em.title, "mine");
    EXPECT_EQ(t.screen(), "\n\n\n");
}

TEST(TerminalEscape, CursorStyleTable) {
    struct Case {
        const char* seq;
        uint8_t shape, blink;
    } cases[] = {{"\e[0 q", 0, 1}, {"\e[ q", 0, 1}, {"\e[1 q", 0, 1}, {"\e[2 q", 0, 0}, {"\e[3 q", 1, 1},
                 {"\e[4 q", 1, 0}, {"\e[5 q", 2, 1}, {"\e[6 q", 2, 0}, {"\e[7 q", 2, 1}, {"\e[9 q", 0, 1}};
    for (const auto& c : cases) {
        Term t(5, 1);
        // Starting from shape 1 without blink makes a sequence that is ignored show up. The
        // out-of-range 9 must give 0 and 1, not leave 1 and 0.
        t.feed("\e[4 q");
        t.feed(c.seq);
        EXPECT_EQ(t.em.cursor.shape, c.shape) << escape_bytes(unescape_bytes(c.seq));
        EXPECT_EQ(t.em.modes.cursor_blink, c.blink) << escape_bytes(unescape_bytes(c.seq));
    }
}

TEST(TerminalEscape, RequestTerminalParameters) {
    Term t(5, 1);
    // The first number of a reply is the request plus 2: 0 gives 2 and 1 gives 3. Request 2 gets
    // no reply.
    t.feed("\e[x\e[1x\e[2x");
    EXPECT_EQ(t.take_replies(), "\\e[2;1;1;128;128;1;0x\\e[3;1;1;128;128;1;0x");
}

}  // namespace qv::test
