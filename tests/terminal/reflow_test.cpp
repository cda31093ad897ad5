// Resize and reflow: the primary screen with its scrollback re-wraps; the alternate screen is
// cut or padded; the cursor stays on its character.
#include <gtest/gtest.h>

#include "term_test_util.h"

namespace qv::test {

namespace {

// Every logical line of scrollback and screen, joined across soft wraps, trailing blanks dropped.
std::vector<std::string> logical_lines(const Emulator& em) {
    std::vector<std::string> out;
    std::string cur;
    auto add = [&](const Screen_Line& l) {
        cur += emulator_line_text(em, l, !l.wrapped);
        if (l.wrapped) {
            if (l.wide_pad && !cur.empty() && cur.back() == ' ') cur.pop_back();
            return;
        }
        out.push_back(cur);
        cur.clear();
    };
    for (int64_t i = 0; i < em.count; i++) add(emulator_scrollback_line(em, i));
    for (const auto& l : em.primary) add(l);
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

void expect_valid(const Emulator& em) {
    std::string why;
    EXPECT_TRUE(emulator_check_invariants(em, &why)) << why;
}

}  // namespace

TEST(TerminalReflow, NarrowThenWidenRestoresTheLines) {
    std::mt19937 rng(3);
    Term t(40, 10, 100000);
    std::string text;
    for (int i = 0; i < 60; i++) {
        int n = int(rng() % 90);
        for (int k = 0; k < n; k++) {
            unsigned r = rng() % 10;
            if (r == 0) text += "\xe4\xb8\xad";
            else if (r == 1) text += ' ';
            else text += char('a' + rng() % 26);
        }
        text += "\r\n";
    }
    t.raw(text);
    auto before = logical_lines(t.em);
    for (int64_t w : {17, 3, 2, 33, 80, 40}) {
        emulator_resize(t.em, w, 10);
        expect_valid(t.em);
    }
    EXPECT_EQ(logical_lines(t.em), before);
}

TEST(TerminalReflow, LineLengthsAtTheNewWidth) {
    struct Case {
        int length, width;
        std::vector<int> rows;  // cells per resulting row
    } cases[] = {{80, 80, {80}}, {81, 80, {80, 1}}, {100, 80, {80, 20}}, {100, 50, {50, 50}}, {30, 80, {30}}};
    for (const auto& c : cases) {
        Term t(120, 5, 10);
        t.raw(std::string(size_t(c.length), 'x') + "\r\n");
        emulator_resize(t.em, c.width, 5);
        for (size_t i = 0; i < c.rows.size(); i++) {
            EXPECT_EQ(int(t.row(int64_t(i)).size()), c.rows[i]) << c.length << " at " << c.width << " row " << i;
            EXPECT_EQ(bool(t.em.primary[i].wrapped), i + 1 < c.rows.size()) << c.length << " at " << c.width;
        }
    }
}

TEST(TerminalReflow, WideCharactersAreNeverSplit) {
    Term t(10, 4, 10);
    t.raw("abc\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad");  // 3 + 6 cells
    emulator_resize(t.em, 4, 4);
    expect_valid(t.em);
    EXPECT_EQ(t.row(0), "abc");
    EXPECT_TRUE(t.em.primary[0].wide_pad);
    EXPECT_EQ(t.row(1), "\xe4\xb8\xad\xe4\xb8\xad");
    EXPECT_EQ(t.row(2), "\xe4\xb8\xad");
    emulator_resize(t.em, 10, 4);
    EXPECT_EQ(t.row(0), "abc\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad");
}

TEST(TerminalReflow, PromptCursorStaysAfterThePrompt) {
    for (int64_t w : {3, 5, 20, 200}) {
        Term t(40, 5, 10);
        t.raw("output line\r\n$ ");
        emulator_resize(t.em, w, 5);
        EXPECT_EQ(t.em.cursor.column, 2) << w;
        EXPECT_EQ(t.row(t.em.cursor.row), "$") << w;
    }
}

TEST(TerminalReflow, WrappedPromptFollowsTheWidth) {
    Term t(10, 5, 10);
    t.raw("$ abcdefghijkl");  // 14 cells: a wrapped prompt line, cursor after the l
    ASSERT_EQ(t.em.cursor.row, 1);
    emulator_resize(t.em, 20, 5);
    EXPECT_EQ(t.row(0), "$ abcdefghijkl");
    EXPECT_EQ(t.em.cursor.row, 0);
    EXPECT_EQ(t.em.cursor.column, 14);
    emulator_resize(t.em, 5, 5);
    EXPECT_EQ(t.row(0), "$ abc");
    EXPECT_EQ(t.row(1), "defgh");
    EXPECT_EQ(t.row(2), "ijkl");
    EXPECT_EQ(t.em.cursor.row, 2);
    EXPECT_EQ(t.em.cursor.column, 4);
}

TEST(TerminalReflow, CursorStaysOnItsCharacter) {
    Term t(20, 4, 10);
    t.raw("0123456789abcdefghij0123\e[1;15H");  // on the e
    emulator_resize(t.em, 6, 6);
    const Screen_Cell& c = t.cell(t.em.cursor.row, t.em.cursor.column);
    EXPECT_EQ(c.rune, uint32_t('e'));
    emulator_resize(t.em, 13, 6);
    EXPECT_EQ(t.cell(t.em.cursor.row, t.em.cursor.column).rune, uint32_t('e'));
}

TEST(TerminalReflow, ScrollbackReflowsWithTheScreen) {
    Term t(10, 2, 100);
    t.raw("aaaaaaaaaabbbbb\r\nccc\r\nddd\r\n");
    ASSERT_EQ(t.em.count, 3);  // the first line wrapped into two rows
    emulator_resize(t.em, 20, 2);
    ASSERT_EQ(t.em.count, 2);
    EXPECT_EQ(emulator_line_text(t.em, emulator_scrollback_line(t.em, 0), true), "aaaaaaaaaabbbbb");
    EXPECT_EQ(emulator_line_text(t.em, emulator_scrollback_line(t.em, 1), true), "ccc");
    EXPECT_EQ(t.row(0), "ddd");
}

TEST(TerminalReflow, OldestLinesGoFirstWhenTheyDoNotFit) {
    Term t(10, 3, 2);
    t.raw("ab\r\ncd\r\nef");
    emulator_resize(t.em, 1, 3);  // six rows: one more than the screen and the scrollback hold
    EXPECT_EQ(t.em.count, 2);
    EXPECT_EQ(emulator_line_text(t.em, emulator_scrollback_line(t.em, 0), true), "b");
    EXPECT_EQ(emulator_line_text(t.em, emulator_scrollback_line(t.em, 1), true), "c");
    EXPECT_EQ(t.row(0), "d");
    EXPECT_EQ(t.row(2), "f");
}

TEST(TerminalReflow, ColouredTrailingSpacesSurvive) {
    Term t(10, 3, 10);
    t.raw("ab\e[44m   \e[0m\r\ncd   ");
    emulator_resize(t.em, 4, 3);
    EXPECT_EQ(t.row(0, false), "ab  ");
    EXPECT_EQ(t.style(0, 2), "0;39;44m");
    EXPECT_EQ(t.style(1, 0), "0;39;44m");
    EXPECT_EQ(t.style(1, 1), "0;39;49m");
    EXPECT_EQ(t.row(2), "cd");
}

TEST(TerminalReflow, AlternateScreenIsOnlyCutOrPadded) {
    Term t(10, 3, 10);
    t.raw("primary text that wraps\e[?1049h0123456789\r\nalt");
    emulator_resize(t.em, 5, 3);
    expect_valid(t.em);
    EXPECT_EQ(t.row(0), "01234");
    EXPECT_EQ(t.row(1), "alt");
    EXPECT_EQ(t.em.cursor.column, 3);
    t.raw("\e[?1049l");
    EXPECT_EQ(emulator_line_text(t.em, t.em.primary[0], true).substr(0, 3), "xt ") ;
}

TEST(TerminalReflow, ShrinkingTheHeightKeepsThePromptRow) {
    Term t(10, 6, 10);
    t.raw("1\r\n2\r\n3\r\n4\r\n5\r\n$ ");
    emulator_resize(t.em, 10, 3);
    EXPECT_EQ(t.row(2), "$");
    EXPECT_EQ(t.em.cursor.row, 2);
    EXPECT_EQ(t.em.cursor.column, 2);
    ASSERT_EQ(t.em.count, 3);
    EXPECT_EQ(emulator_line_text(t.em, emulator_scrollback_line(t.em, 2), true), "3");
    // With the cursor high up, the rows below it go first.
    Term u(10, 6, 10);
    u.raw("top\r\n$ ");
    emulator_resize(u.em, 10, 3);
    EXPECT_EQ(u.row(0), "top");
    EXPECT_EQ(u.em.count, 0);
    emulator_resize(u.em, 10, 8);
    EXPECT_EQ(u.row(1), "$");
    EXPECT_EQ(u.row(7), "");
}

TEST(TerminalReflow, TabStopsSurviveForTheColumnsThatRemain) {
    Term t(20, 2, 10);
    t.raw("\e[3g\e[1;4H\eH");
    emulator_resize(t.em, 30, 2);
    EXPECT_EQ(t.em.tab_stops[3], 1);
    EXPECT_EQ(t.em.tab_stops[8], 0);
    EXPECT_EQ(t.em.tab_stops[24], 1);
    EXPECT_EQ(t.em.tab_stops[20], 0);
}

TEST(TerminalReflow, TinyAndHugeSizesAndBack) {
    Term t(80, 24, 100);
    t.raw("\e]8;;x\e\\link\e]8;;\e\\ \xe4\xb8\xad e\xcc\x81 \e[?2026hsync\r\n\e[5;10r\e[?69h\e[3;9s");
    for (auto [c, r] : {std::pair{1, 1}, std::pair{1000, 1}, std::pair{1, 300}, std::pair{80, 24}}) {
        emulator_resize(t.em, c, r);
        expect_valid(t.em);
        EXPECT_FALSE(t.em.snapshot.active);
        EXPECT_EQ(t.em.right, c - 1);
    }
    EXPECT_EQ(t.row(0).substr(0, 4), "link");
}

// B lands in the last column with the wrap pending; after the resize the next character must
// follow B, never overwrite it.
TEST(TerminalReflow, PendingWrapSurvivesTheResize) {
    struct Case {
        int64_t columns, rows;
        std::vector<std::string> tail;  // rows from the one holding A, blanks at the end trimmed
    } cases[] = {
        {100, 24, {std::string(78, ' ') + "ABC"}},            // wider: C right after B
        {80, 30, {std::string(78, ' ') + "AB", "C"}},          // height only: the wrap stays pending
        {80, 20, {std::string(78, ' ') + "AB", "C"}},
        {40, 24, {"", std::string(38, ' ') + "AB", "C"}},      // B ends a row again: still pending
        {79, 24, {std::string(78, ' ') + "A", "BC"}},          // B moved to the next row
    };
    for (const auto& c : cases) {
        Term t(80, 24, 100);
        t.raw("\e[79GAB");
        ASSERT_TRUE(t.em.cursor.pending_wrap);
        emulator_resize(t.em, c.columns, c.rows);
        t.raw("C");
        expect_valid(t.em);
        for (size_t i = 0; i < c.tail.size(); i++)
            EXPECT_EQ(t.row(int64_t(i)), c.tail[i]) << c.columns << "x" << c.rows << " row " << i;
    }
}

TEST(TerminalReflow, PendingWrapOnTheAlternateScreenAfterWidening) {
    Term t(10, 3, 10);
    t.raw("\e[?1049h\e[1;9HAB");
    ASSERT_TRUE(t.em.cursor.pending_wrap);
    emulator_resize(t.em, 12, 3);
    t.raw("C");
    EXPECT_EQ(t.row(0), "        ABC");
}

TEST(TerminalReflow, ShorterScreenKeepsTextBelowTheCursor) {
    Term t(80, 30, 100);
    t.raw("Top\e[25Hbelow\e[15H");
    emulator_resize(t.em, 80, 20);
    expect_valid(t.em);
    // Only the five blank rows under "below" are dropped; the rest leaves through the top.
    ASSERT_EQ(t.em.count, 5);
    EXPECT_EQ(emulator_line_text(t.em, emulator_scrollback_line(t.em, 0), true), "Top");
    EXPECT_EQ(t.row(19), "below");
    EXPECT_EQ(t.em.cursor.row, 9);
    // Shorter still, with nothing blank below the cursor: every row above it goes first.
    emulator_resize(t.em, 80, 12);
    EXPECT_EQ(t.row(11), "below");
    EXPECT_EQ(t.em.count, 13);
    EXPECT_EQ(t.em.cursor.row, 1);
}

}  // namespace qv::test
