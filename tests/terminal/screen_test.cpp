// The screen model: construction, interning, the scrollback ring, the view and colours, and the
// bounds on the pools.
#include <gtest/gtest.h>

#include "term_test_util.h"

namespace qv::test {

TEST(TerminalScreen, NewEmulatorDefaults) {
    Term t(80, 24);
    for (int64_t c = 0; c < 80; c++) EXPECT_EQ(t.em.tab_stops[size_t(c)], c % 8 == 0 ? 1 : 0) << c;
    // The one entry is the default style with id 0, so the table is never empty.
    EXPECT_EQ(t.em.styles.size(), 1u);
    EXPECT_EQ(t.em.cursor.row, 0);
    EXPECT_EQ(t.em.cursor.column, 0);
    EXPECT_TRUE(t.em.modes.autowrap);
    EXPECT_TRUE(t.em.modes.cursor_visible);
    EXPECT_TRUE(t.em.modes.cursor_blink);
    EXPECT_EQ(t.cell(0, 0), blank_cell());
    // The attr of a blank cell is not zero, so zero-filled memory does not make blank cells.
    EXPECT_EQ(blank_cell().attr, 0x10000000u);
}

TEST(TerminalScreen, StyleInterningReusesIds) {
    Term t(10, 2);
    Cell_Style bold;
    bold.attributes = ATTR_BOLD;
    uint32_t a = style_intern(t.em, bold);
    EXPECT_EQ(style_intern(t.em, bold), a);
    Cell_Style red;
    red.foreground = term_color_index(1);
    // The id right after bold's also proves that the repeated lookup of bold added no entry.
    EXPECT_EQ(style_intern(t.em, red), a + 1);
    // The default style finds the entry the table started with.
    EXPECT_EQ(style_intern(t.em, Cell_Style{}), 0u);
}

TEST(TerminalScreen, RingKeepsTheNewestLinesInOrder) {
    Term t(5, 1, 3);
    t.feed("1\r\n2\r\n3\r\n4\r\n5\r\n6");
    ASSERT_EQ(t.em.count, 3);
    EXPECT_EQ(t.em.head, 2);
    EXPECT_EQ(emulator_line_text(t.em, emulator_scrollback_line(t.em, 0), true), "3");
    EXPECT_EQ(emulator_line_text(t.em, emulator_scrollback_line(t.em, 2), true), "5");
    EXPECT_EQ(t.row(0), "6");
}

TEST(TerminalScreen, ScrolledBackViewStaysInPlace) {
    Term t(5, 3, 100);
    for (int i = 0; i < 20; i++) t.feed(std::to_string(i) + "\r\n");
    t.em.view_offset = 5;
    const Screen_Line* before = emulator_view_line(t.em, 0);
    // The text is copied before more output arrives, so the comparison does not depend on what the
    // pointer refers to afterwards.
    std::string text = emulator_line_text(t.em, *before, true);
    t.feed("x\r\n");
    EXPECT_EQ(t.em.view_offset, 6);
    EXPECT_EQ(emulator_line_text(t.em, *emulator_view_line(t.em, 0), true), text);
}

TEST(TerminalScreen, ViewLinesJoinScrollbackAndScreen) {
    Term t(5, 3, 100);
    t.feed("a\r\nb\r\nc\r\nd\r\ne");  // a, b in the ring; c, d, e on the screen
    auto view = [&](int64_t r) {
        // Rows outside the view give a null pointer, which must be checked before the line is
        // read.
        const Screen_Line* l = emulator_view_line(t.em, r);
        return l ? emulator_line_text(t.em, *l, true) : std::string("<none>");
    };
    EXPECT_EQ(view(0), "c");
    EXPECT_EQ(view(3), "<none>");
    EXPECT_EQ(view(-1), "<none>");
    // Two lines back, rows 0 and 1 come from the ring and row 2 is the first line of the screen.
    t.em.view_offset = 2;
    EXPECT_EQ(view(0), "a");
    EXPECT_EQ(view(1), "b");
    EXPECT_EQ(view(2), "c");
}

TEST(TerminalScreen, CellColorsSwapForInverseAndReverseVideo) {
    Term t(5, 1);
    t.feed("\e[7;31;42mx");
    const float fg[4] = {1, 1, 1, 1}, bg[4] = {0, 0, 0, 1};
    Cell_Colors c = cell_colors(t.em, t.cell(0, 0), fg, bg);
    EXPECT_FLOAT_EQ(c.foreground[1], 0xCD / 255.0f);  // green background drawn as the text
    EXPECT_FLOAT_EQ(c.background[0], 0xCD / 255.0f);  // red text drawn as the background
    // Reverse video applies to the whole screen and cancels the cell's own inverse, so the text is
    // red again without the cell being rewritten.
    t.feed("\e[?5h");
    c = cell_colors(t.em, t.cell(0, 0), fg, bg);
    EXPECT_FLOAT_EQ(c.foreground[0], 0xCD / 255.0f);
    EXPECT_FLOAT_EQ(c.foreground[1], 0.0f);
    // Only the style bits are replaced, the rest of attr stays as it was. Reverse video is still
    // on here.
    Screen_Cell odd = t.cell(0, 0);
    odd.attr = (odd.attr & ~CELL_STYLE_MASK) | 0x0FFFFFF;  // an id past the table uses style 0
    c = cell_colors(t.em, odd, fg, bg);
    EXPECT_FLOAT_EQ(c.foreground[0], 0.0f);  // reverse video swaps the defaults
}

TEST(TerminalScreen, CellTextOfRuneAndCluster) {
    Term t(5, 1);
    // The literal is split because a hex escape takes every hex digit that follows, so an "a"
    // right after \x81 would become part of it.
    t.feed("e\xcc\x81" "a");
    char scratch[8];
    EXPECT_EQ(cell_text(t.em, t.cell(0, 0), scratch), "e\xcc\x81");
    EXPECT_EQ(cell_text(t.em, t.cell(0, 1), scratch), "a");
    // 0xD800 is a surrogate, which has no valid UTF-8 form, so U+FFFD is given instead.
    Screen_Cell bad{0xD800, CELL_WIDTH_1, 0, 0};
    EXPECT_EQ(cell_text(t.em, bad, scratch), "\xef\xbf\xbd");
    // U+20AC needs three bytes. With room for one the result is empty, not a cut-off sequence.
    char tiny[1];
    EXPECT_EQ(cell_text(t.em, Screen_Cell{0x20AC, CELL_WIDTH_1, 0, 0}, tiny), "");
}

TEST(TerminalScreen, ClusterStopsGrowingAt128Bytes) {
    Term t(5, 1);
    std::string s = "e";
    for (int i = 0; i < 62; i++) s += "\xcc\x81";  // 1 + 124 bytes
    s += "\xcc\x81";                               // 127 bytes
    t.raw(s);
    // The selector is refused whole, since 127 + 4 passes the limit and a part of it would be
    // broken UTF-8. The size stays at 127.
    t.raw("\xf3\xa0\x84\x80");  // a 4-byte variation selector would make 131
    char scratch[8];
    EXPECT_EQ(cell_text(t.em, t.cell(0, 0), scratch).size(), 127u);
}

// A child that prints a new colour per cell, forever, must not grow memory without end.
TEST(TerminalScreen, PoolsStayBoundedUnderEndlessNewStyles) {
    Term t(80, 24, 50);
    size_t most_styles = 0, most_graphemes = 0, most_links = 0;
    for (int round = 0; round < 40; round++) {
        std::string chunk;
        for (int i = 0; i < 2000; i++) {
            // v runs from 0 to 79,999 without repeating, so every step makes a new colour and a
            // new link. The clusters do repeat: 48 first marks times 16 second marks give 768
            // different ones.
            uint32_t v = uint32_t(round * 2000 + i);
            chunk += "\e[38;2;" + std::to_string(v >> 16 & 255) + ";" + std::to_string(v >> 8 & 255) + ";" +
                     std::to_string(v & 255) + "mx";
            chunk += "\e]8;;http://h/" + std::to_string(v) + "\e\\y";
            chunk += "e";
            chunk += char(0xCC);
            chunk += char(0x80 + (v % 0x30));
            chunk += char(0xE2 + 0);  // another mark joined on, to make many different clusters
            chunk += char(0x83);
            chunk += char(0x90 + (v / 0x30) % 0x10);
        }
        parser_feed(t.em, chunk);
        // The peaks are sampled after each chunk, because a size read only at the end could come
        // just after a compaction and hide earlier growth.
        most_styles = std::max(most_styles, t.em.styles.size());
        most_graphemes = std::max(most_graphemes, t.em.graphemes.items.size());
        most_links = std::max(most_links, t.em.hyperlinks.items.size());
        std::string why;
        ASSERT_TRUE(emulator_check_invariants(t.em, &why)) << why;
    }
    // Live cells: 80 x (24 + 50) = 5,920; the pools may hold twice the live entries plus a chunk.
    EXPECT_LT(most_styles, 40000u);
    EXPECT_LT(most_graphemes, 20000u);
    // 80,000 different links were printed, so this bound can hold only if entries no longer in use
    // are dropped.
    EXPECT_LT(most_links, 20000u);
    // Compaction keeps what the cells show.
    EXPECT_EQ(t.style(t.em.cursor.row, 0).substr(0, 8), "0;38;2;1");
}

TEST(TerminalScreen, CompactionKeepsEveryCellsLook) {
    Term t(20, 4, 10);
    // The input puts entries in all three pools: styles, links and clusters, the last from a
    // combining mark and a joined emoji pair.
    t.raw("\e[1;31mred\e[0m \e]8;;u1\e\\link\e]8;;\e\\ e\xcc\x81\r\n\e[44mblue\e[m\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9");
    std::string before = emulator_state_text(t.em);
    // No cell uses these hundred styles, so compaction has something to remove while the state
    // text must stay the same.
    for (int i = 0; i < 100; i++) style_intern(t.em, Cell_Style{term_color_rgb(uint32_t(i)), {}, {}, 0, 0, 0});
    emulator_compact_pools(t.em, true);
    EXPECT_EQ(emulator_state_text(t.em), before);
    std::string why;
    EXPECT_TRUE(emulator_check_invariants(t.em, &why)) << why;
}

}  // namespace qv::test
