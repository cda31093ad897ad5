// Modes: set, reset, DECRQM over every mode, XTSAVE/XTRESTORE, the alternate screen forms and
// synchronized output.
#include <gtest/gtest.h>

#include "term_test_util.h"

namespace qv::test {

// Each mode is asked for three times: when new, after being switched away from its first state,
// and after being switched back. Mode 7 answers 1, then 2 after l, then 1 after h.
TEST(TerminalModes, DecrqmReportsEveryPrivateMode) {
    // mode, sequence that sets it (empty: set by its own number), state of a new emulator
    struct Case {
        int mode;
        int fresh;  // 1 set, 2 reset
    } cases[] = {{1, 2},    {5, 2},    {6, 2},    {7, 1},    {9, 2},    {12, 1},   {25, 1},   {47, 2},
                 {66, 2},   {67, 2},   {69, 2},   {1000, 2}, {1002, 2}, {1003, 2}, {1004, 2}, {1005, 2},
                 {1006, 2}, {1007, 2}, {1047, 2}, {1049, 2}, {2004, 2}, {2026, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // A new terminal for each mode, because some of them touch each other: the mouse modes
        // share one field, and several modes switch the screen.
        Term t(10, 3);
        std::string m = std::to_string(c.mode);
        t.feed("\e[?" + m + "$p");
        EXPECT_EQ(t.take_replies(), "\\e[?" + m + ";" + std::to_string(c.fresh) + "$y");
        t.feed("\e[?" + m + (c.fresh == 1 ? "l" : "h") + "\e[?" + m + "$p");
        EXPECT_EQ(t.take_replies(), "\\e[?" + m + ";" + std::to_string(c.fresh == 1 ? 2 : 1) + "$y");
        t.feed("\e[?" + m + (c.fresh == 1 ? "h" : "l") + "\e[?" + m + "$p");
        EXPECT_EQ(t.take_replies(), "\\e[?" + m + ";" + std::to_string(c.fresh) + "$y");
    }
}

// The answer 0 means the mode is not recognised. Mode 1048 gets it too. Private and ANSI numbers
// are separate: 7 is known only with the question mark, and setting ?4 leaves ANSI mode 4 reset.
TEST(TerminalModes, DecrqmUnknownAndAnsiModes) {
    struct Case {
        const char* seq;
        const char* reply;
    } cases[] = {
        {"\e[?9999$p", "\\e[?9999;0$y"}, {"\e[?1048$p", "\\e[?1048;0$y"}, {"\e[4$p", "\\e[4;2$y"},
        {"\e[4h\e[4$p", "\\e[4;1$y"},    {"\e[20h\e[20$p", "\\e[20;1$y"},  {"\e[7$p", "\\e[7;0$y"},
        {"\e[?4h\e[4$p", "\\e[4;2$y"},
    };
    for (const auto& c : cases) {
        Term t(10, 3);
        t.feed(c.seq);
        EXPECT_EQ(t.take_replies(), c.reply) << escape_bytes(unescape_bytes(c.seq));
    }
}

// The tracking modes write to one field, 9 as 1, 1002 as 3 and 1003 as 4, so the last one set
// wins. Resetting 1000 clears the field even though 1002 had set it.
TEST(TerminalModes, MouseTrackingResetByAnyOfItsModes) {
    Term t(10, 3);
    t.feed("\e[?1002h");
    EXPECT_EQ(t.em.modes.mouse_tracking, 3);
    t.feed("\e[?1000l");
    EXPECT_EQ(t.em.modes.mouse_tracking, 0);
    t.feed("\e[?9h");
    EXPECT_EQ(t.em.modes.mouse_tracking, 1);
    t.feed("\e[?1003h\e[?1006h\e[?1004h\e[?2004h\e[?1h\e[?66h");
    EXPECT_EQ(t.em.modes.mouse_tracking, 4);
    EXPECT_TRUE(t.em.modes.sgr_mouse && t.em.modes.focus_events && t.em.modes.bracketed_paste);
    EXPECT_TRUE(t.em.modes.app_cursor_keys && t.em.modes.app_keypad);
}

TEST(TerminalModes, SaveAndRestore) {
    Term t(10, 3);
    t.feed("\e[?25;7s\e[?25l\e[?7l\e[?25;7r");
    EXPECT_TRUE(t.em.modes.cursor_visible);
    // Visibility is held both in the modes and in the cursor, and a restore has to bring back the
    // two together.
    EXPECT_TRUE(t.em.cursor.visible);
    EXPECT_TRUE(t.em.modes.autowrap);
    // Mode 3000 is unknown, so saving and restoring it must do no harm. Saving 1048, which DECRQM
    // does not recognise, leaves 0 as its entry.
    t.feed("\e[?3000s\e[?3000r\e[?1048s");
    EXPECT_EQ(t.em.saved_modes[1048], 0);
    t.feed("\e[?s\e[?r");  // no parameters: nothing at all
    // Restoring keeps the saved entries for the next time.
    t.feed("\e[?25l\e[?25r\e[?25l\e[?25r");
    EXPECT_TRUE(t.em.modes.cursor_visible);
}

TEST(TerminalModes, AlternateScreenForms) {
    Term t(10, 3);
    // The h ends the sequence, so the text written is old. Mode 47 leaves the cursor where prim
    // ended, which is why old starts at column 4.
    t.feed("prim\e[?47hold\e[?47l");
    EXPECT_EQ(t.row(0), "prim");
    t.feed("\e[?47h");
    EXPECT_EQ(t.row(0), "    old") << "47 shows the alternate screen with its old content";
    t.feed("\e[?47l\e[?1047h");
    EXPECT_EQ(t.row(0), "") << "1047 clears it";
    t.feed("\e[?1047l");
    EXPECT_EQ(t.row(0), "prim");
}

TEST(TerminalModes, Mode1049KeepsThePrimaryScreenByteForByte) {
    Term t(12, 4, 10);
    // The primary screen gets a pen, a link, a wide character, a combining mark and a coloured
    // background, so that losing any of them shows in the state text.
    t.raw("\e[1;31mred\e[0m \e]8;;http://x\e\\link\e]8;;\e\\\r\nwide \xe4\xb8\xad e\xcc\x81\r\n\e[44mbg\e[0m\e[2;3H");
    std::string before = emulator_state_text(t.em);
    t.feed("\e[?1049h\e[2J\e[1;1Hfull screen app\e[5;5H\e[?1049h\e[?1049l");
    EXPECT_EQ(emulator_state_text(t.em), before);
}

TEST(TerminalModes, Mode1049TwiceRestoresTheFirstCursor) {
    Term t(10, 4);
    // Entering saves the cursor at 1,2, counted from zero. The second 1049h comes while the
    // alternate screen is already showing and must not save again, or leaving would put the cursor
    // at 3,3.
    t.feed("\e[2;3H\e[?1049h\e[4;4H\e[?1049h\e[?1049l");
    EXPECT_EQ(t.em.cursor.row, 1);
    EXPECT_EQ(t.em.cursor.column, 2);
}

TEST(TerminalModes, OriginModeMovesTheCursor) {
    Term t(10, 6);
    // Mode 69 has to come before the s sequence, which sets left and right margins only while that
    // mode is on. Origin mode then homes the cursor to the corner of the region, row 1 and column
    // 2 counted from zero.
    t.feed("\e[2;5r\e[?69h\e[3;8s\e[?6h");
    EXPECT_EQ(t.em.cursor.row, 1);
    EXPECT_EQ(t.em.cursor.column, 2);
    t.feed("\e[?6l");
    EXPECT_EQ(t.em.cursor.row, 0);
    EXPECT_EQ(t.em.cursor.column, 0);
}

TEST(TerminalModes, SynchronizedOutputShowsASnapshotUntilItEnds) {
    Term t(10, 3, 10);
    // The h ends the sequence, so after is written behind before. That makes eleven characters on
    // ten columns, and the r wraps to the next row.
    t.feed("before\e[?2026hafter");
    // Reads what a viewer is shown, which during synchronized output is the snapshot, while t.row
    // reads the live screen.
    auto shown = [&](int64_t r) { return emulator_line_text(t.em, *emulator_view_line(t.em, r), true); };
    EXPECT_EQ(shown(0), "before");
    EXPECT_EQ(t.row(0), "beforeafte");
    t.em.view_offset = 0;
    t.feed("\e[?2026l");
    EXPECT_EQ(shown(0), "beforeafte");
}

TEST(TerminalModes, SynchronizedOutputEndsByItself) {
    Term t(10, 3, 10);
    t.feed("a\e[?2026hb");
    ASSERT_TRUE(t.em.snapshot.active);
    // The time is passed in, so the test can step past the timeout without waiting.
    EXPECT_FALSE(emulator_sync_expire(t.em, t.em.snapshot.started + 0.5));
    EXPECT_TRUE(t.em.snapshot.active);
    EXPECT_TRUE(emulator_sync_expire(t.em, t.em.snapshot.started + SYNC_OUTPUT_TIMEOUT + 0.01));
    EXPECT_FALSE(t.em.snapshot.active);
    EXPECT_FALSE(t.em.modes.synchronized_output);
    EXPECT_EQ(emulator_line_text(t.em, *emulator_view_line(t.em, 0), true), "ab");
}

TEST(TerminalModes, ScrollingBackDuringSynchronizedOutputShowsTheLiveLines) {
    Term t(10, 2, 10);
    // The snapshot holds 2 and 3. The 4 then scrolls 2 into the history and leaves 3 and 4 live.
    // Scrolled back by one, the view is 2 from the history and 3 from the live screen; taking the
    // lower row from the snapshot would show 2 twice.
    t.feed("1\r\n2\r\n3\e[?2026h\r\n4");
    t.em.view_offset = 1;
    EXPECT_EQ(emulator_line_text(t.em, *emulator_view_line(t.em, 0), true), "2");
    EXPECT_EQ(emulator_line_text(t.em, *emulator_view_line(t.em, 1), true), "3");
}

}  // namespace qv::test
