// Numbered lines, copied text and the guard that drops a selection whose text moved or changed.
#include <gtest/gtest.h>

#include "term_test_util.h"
#include "terminal/selection.h"

namespace qv::test {
namespace {

// Points are a line and a column, and both ends are included: columns 1 to 2 of "hello" give "el".
// They may come in either order. In the wide character case, column 4 of a 5-column row cannot
// hold two columns, so the character wraps and the column left empty must not be copied as a
// space.
TEST(TerminalCopy, TrailingBlanksGoAndSoftWrapsJoin) {
    struct Case {
        const char* name;
        int64_t columns;
        std::string input;
        Term_Point a, b;
        std::string text;
    } cases[] = {
        {"padding after the text", 20, "hello", {0, 0}, {0, 19}, "hello"},
        {"two rows", 20, "ab\r\ncd", {0, 0}, {1, 19}, "ab\ncd"},
        {"dragged backwards", 20, "ab\r\ncd", {1, 19}, {0, 0}, "ab\ncd"},
        {"a soft wrap is no line break", 10, "0123456789abc", {0, 0}, {1, 9}, "0123456789abc"},
        {"a space where the row wrapped is text", 10, "012345678 abc", {0, 0}, {1, 9}, "012345678 abc"},
        {"the pad before a wide character that moved on", 5, "abcd\xe4\xb8\xad!", {0, 0}, {1, 4}, "abcd\xe4\xb8\xad!"},
        {"coloured blanks at the end go too", 20, "ab\e[41m   \e[m", {0, 0}, {0, 19}, "ab"},
        {"blanks inside a row stay", 20, "a   b", {0, 0}, {0, 19}, "a   b"},
        {"an empty row between", 20, "a\r\n\r\nb", {0, 0}, {2, 19}, "a\n\nb"},
        {"part of a row", 20, "hello", {0, 1}, {0, 2}, "el"},
        {"only blanks selected", 20, "ab", {0, 5}, {0, 9}, ""},
        {"a cluster and a wide character", 20, "e\xcc\x81\xe4\xb8\xad.", {0, 0}, {0, 19}, "e\xcc\x81\xe4\xb8\xad."},
    };
    for (const Case& c : cases) {
        // Four rows are enough for every input, so nothing scrolls and the line numbers in the
        // cases equal the screen rows.
        Term t(c.columns, 4, 10);
        t.raw(c.input);
        EXPECT_EQ(emulator_text_between(t.em, c.a, c.b), c.text) << c.name;
    }
}

TEST(TerminalSelection, PointsStayOnTheirTextWhileOutputScrolls) {
    Term t(10, 3, 100);
    t.raw("one\r\ntwo\r\nthree");
    // View rows are turned into line numbers before any scrolling, since a row number would soon
    // mean other text. Column 9 is the last of ten, so b takes in the whole second row.
    Term_Point a{emulator_view_to_line(t.em, 0), 0}, b{emulator_view_to_line(t.em, 1), 9};
    Term_Selection_Guard g;
    selection_guard_take(g, t.em, a, b);
    // The cursor is on the bottom row, so each of the three line breaks moves one line into the
    // scrollback. "one" goes from row 0 to row -3, above the view, while its line number stays the
    // same.
    t.raw("\r\nfour\r\nfive\r\nsix");
    EXPECT_TRUE(selection_guard_holds(g, t.em));
    EXPECT_EQ(emulator_text_between(t.em, a, b), "one\ntwo");
    EXPECT_EQ(emulator_line_to_view(t.em, a.line), -3);
    // Scrolling the view back brings the selected lines to the top of the view.
    t.em.view_offset = 3;
    EXPECT_EQ(emulator_view_to_line(t.em, 0), a.line);
}

// The guard may hold only while both selected lines still exist with the same text under the same
// numbers. Scrolling into the scrollback keeps that true. Scrolling inside a region does not,
// since "two" moves up into the place of "one".
TEST(TerminalSelection, GuardFailsOnceTheTextMovedOrChanged) {
    struct Case {
        const char* name;
        std::string after;     // bytes fed after the selection of rows 0-1 was taken
        int64_t resize_columns;  // 0: no resize
        bool holds;
    } cases[] = {
        {"nothing happened", "", 0, true},
        {"output below the selection", "\e[3;1Hxyz", 0, true},
        {"plain scrolling into the scrollback", "\e[3;1H\n\n\n", 0, true},
        {"a selected row is overwritten", "\e[2;1Hxx", 0, false},
        {"a selected row is erased", "\e[1;1H\e[2K", 0, false},
        {"scrolled within a region", "\e[1;2r\e[2;1H\n", 0, false},
        {"lines deleted under it", "\e[1;1H\e[M", 0, false},
        {"the alternate screen came up", "\e[?1049h", 0, false},
        {"scrolled out of the scrollback", "\e[3;1H\n\n\n\n\n\n\n\n", 0, false},
        {"scrollback cleared after it went there", "\e[3;1H\n\n\n\e[3J", 0, false},
        {"resized", "", 12, false},
    };
    for (const Case& c : cases) {
        Term t(10, 3, 5);
        t.raw("one\r\ntwo\r\nthree");
        Term_Point a{emulator_view_to_line(t.em, 0), 0}, b{emulator_view_to_line(t.em, 1), 9};
        Term_Selection_Guard g;
        selection_guard_take(g, t.em, a, b);
        t.raw(c.after);
        if (c.resize_columns) emulator_resize(t.em, c.resize_columns, 3);
        EXPECT_EQ(selection_guard_holds(g, t.em), c.holds) << c.name;
        // The text is compared only where the guard should hold, because otherwise the points may
        // name other lines or none.
        if (c.holds) EXPECT_EQ(emulator_text_between(t.em, a, b), "one\ntwo") << c.name;
    }
}

}  // namespace
}  // namespace qv::test
