// Runs every fixture file: each case is fed whole and checked against what the file says, then
// fed byte by byte and at random split points, which must give exactly the same state.
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "term_test_util.h"

namespace qv::test {

namespace {

std::string folder() { return source_dir() + "/tests/terminal/fixtures"; }

// Grid, history, cursor, styles and wrapped rows are compared where the fixture states them. The
// invariants and the replies are checked for every case, so input that makes the terminal answer
// needs that answer in its fixture.
void check(const Fixture& f, Emulator& em) {
    SCOPED_TRACE(f.file + ":" + std::to_string(f.line) + " " + f.name);
    std::string why;
    EXPECT_TRUE(emulator_check_invariants(em, &why)) << why;
    if (f.has_grid) {
        // The loop below indexes f.grid by row, so a short grid would be read past its end. The
        // ASSERT leaves this function alone, and the caller goes on with the next fixture.
        ASSERT_EQ(int64_t(f.grid.size()), f.rows) << "the fixture's grid must show every row";
        for (int64_t r = 0; r < f.rows; r++)
            EXPECT_EQ(emulator_line_text(em, emulator_active(em)[size_t(r)], true), f.grid[size_t(r)]) << "row " << r;
    }
    if (f.has_history) {
        ASSERT_EQ(int64_t(f.history.size()), em.count) << "scrollback lines";
        for (int64_t i = 0; i < em.count; i++)
            EXPECT_EQ(emulator_line_text(em, emulator_scrollback_line(em, i), true), f.history[size_t(i)]) << "history " << i;
    }
    if (f.has_cursor) {
        EXPECT_EQ(em.cursor.row, f.cursor_row) << "cursor row";
        EXPECT_EQ(em.cursor.column, f.cursor_column) << "cursor column";
        // A negative pending value leaves the wrap state unchecked.
        if (f.pending >= 0) EXPECT_EQ(int(em.cursor.pending_wrap), f.pending) << "pending wrap";
    }
    EXPECT_EQ(escape_bytes(em.replies), f.replies) << "replies";
    for (const auto& [pos, want] : f.styles) {
        std::string got;
        const Screen_Cell& c = emulator_active(em)[size_t(pos.first)].cells[size_t(pos.second)];
        // Styles are compared as SGR text, not as ids, so a fixture does not depend on the order
        // in which the emulator numbered them.
        sgr_append_report(got, emulator_style(em, cell_style_id(c)));
        EXPECT_EQ(got, want) << "style of " << pos.first << "," << pos.second;
    }
    if (f.has_wrapped) {
        // Rows are collected from the top down, so the fixture has to list its wrapped rows in
        // rising order.
        std::vector<int64_t> got;
        for (int64_t r = 0; r < em.rows; r++)
            if (emulator_active(em)[size_t(r)].wrapped) got.push_back(r);
        EXPECT_EQ(got, f.wrapped) << "wrapped rows";
    }
}

}  // namespace

TEST(TerminalFixtures, EveryCaseGivesItsGrid) {
    auto fixtures = load_fixtures(folder());
    // With no fixtures the loop would check nothing and still pass.
    ASSERT_FALSE(fixtures.empty());
    for (const auto& f : fixtures) {
        Emulator em;
        emulator_init(em, emulator_default_config(f.columns, f.rows, f.scrollback));
        parser_feed(em, f.input);
        check(f, em);
    }
}

TEST(TerminalFixtures, ChunkBoundariesChangeNothing) {
    auto fixtures = load_fixtures(folder());
    for (const auto& f : fixtures) {
        SCOPED_TRACE(f.file + ":" + std::to_string(f.line) + " " + f.name);
        Emulator whole;
        emulator_init(whole, emulator_default_config(f.columns, f.rows, f.scrollback));
        parser_feed(whole, f.input);
        // The state after one whole feed is the reference. Comparing the full state text also
        // catches differences in things the fixture itself does not state.
        std::string want = emulator_state_text(whole);

        Emulator bytewise;
        emulator_init(bytewise, emulator_default_config(f.columns, f.rows, f.scrollback));
        // One byte per call cuts every escape sequence and every multi-byte character at each
        // possible place, so the parser has to carry its partial state between calls.
        for (char c : f.input) parser_feed(bytewise, std::string_view(&c, 1));
        EXPECT_EQ(emulator_state_text(bytewise), want) << "byte by byte";

        for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
            // Fixed seeds give the same cuts on each run, so a failure can be repeated from the
            // seed in its message.
            std::mt19937 rng(seed);
            Emulator split;
            emulator_init(split, emulator_default_config(f.columns, f.rows, f.scrollback));
            feed_split(split, f.input, rng, 7);
            EXPECT_EQ(emulator_state_text(split), want) << "random split, seed " << seed;
        }
    }
}

}  // namespace qv::test
