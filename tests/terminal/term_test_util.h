// Shared helpers for the terminal tests: an emulator fed from escaped text, and the fixture
// files of tests/terminal/fixtures (one case per "===" block, read by a person and the runner).
#pragma once
#include <random>
#include <string>
#include <vector>

#include "terminal/dump.h"
#include "terminal/emulator.h"
#include "terminal/protocol.h"

namespace qv::test {

struct Term {
    Emulator em;
    Term(int64_t columns, int64_t rows, int64_t scrollback = 100) {
        emulator_init(em, emulator_default_config(columns, rows, scrollback));
    }
    // Feeds text written with the escapes of unescape_bytes (\e, \r, \n, \xNN).
    Term& feed(std::string_view escaped) {
        parser_feed(em, unescape_bytes(escaped));
        return *this;
    }
    Term& raw(std::string_view bytes) {
        parser_feed(em, bytes);
        return *this;
    }
    std::string row(int64_t r, bool trim = true) const { return emulator_line_text(em, emulator_active(em)[size_t(r)], trim); }
    std::string screen() const { return emulator_screen_text(em, true); }
    std::string take_replies() {
        std::string r = escape_bytes(em.replies);
        em.replies.clear();
        return r;
    }
    const Screen_Cell& cell(int64_t r, int64_t c) const { return emulator_active(em)[size_t(r)].cells[size_t(c)]; }
    std::string style(int64_t r, int64_t c) const {
        std::string s;
        sgr_append_report(s, emulator_style(em, cell_style_id(cell(r, c))));
        return s;
    }
};

struct Fixture {
    std::string name;
    std::string file;
    int line = 0;
    int64_t columns = 80, rows = 24, scrollback = 100;
    std::string input;  // raw bytes
    bool has_grid = false;
    std::vector<std::string> grid;
    bool has_history = false;
    std::vector<std::string> history;
    bool has_cursor = false;
    int64_t cursor_row = 0, cursor_column = 0;
    int pending = -1;
    std::string replies;  // escaped
    std::vector<std::pair<std::pair<int64_t, int64_t>, std::string>> styles;
    bool has_wrapped = false;
    std::vector<int64_t> wrapped;
};

std::vector<Fixture> load_fixtures(const std::string& folder);

// Everything a fixture can check, as one comparable text: grid, history, cursor, replies, the
// style and wide-character bits of every cell and the wrapped flags.
std::string emulator_state_text(const Emulator& em);

// Feeds bytes in chunks split at random points.
void feed_split(Emulator& em, std::string_view bytes, std::mt19937& rng, size_t max_chunk);

}  // namespace qv::test
