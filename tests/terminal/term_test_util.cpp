/*
 * Turns fixture text files into records, renders an emulator's state as one comparable text, and
 * feeds input in random pieces. The loader starts a record at each === line and fills it from the
 * lines below, decoding escapes in input and rows on the way. The state text and the split feeding
 * both take an emulator, so a caller can compare a run fed in pieces with one fed whole.
 */
#include "term_test_util.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qv::test {

namespace {

// A grid row is written between bars; blanks at its end need not be written out.
std::string strip_bars(const std::string& s) {
    std::string t = s;
    if (!t.empty() && t.front() == '|') t.erase(0, 1);
    // Emptiness is tested again because a line of a single bar is empty by now.
    if (!t.empty() && t.back() == '|') t.pop_back();
    // Decoding comes after the bars are gone, so a bar written as \x7c at the end of a row
    // survives.
    t = unescape_bytes(t);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

}  // namespace

std::vector<Fixture> load_fixtures(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().extension() == ".txt") files.push_back(e.path().string());
    // Directory iteration has no specified order; sorting gives the cases a fixed one.
    std::sort(files.begin(), files.end());
    std::vector<Fixture> out;
    for (const auto& path : files) {
        std::ifstream in(path);
        std::string line;
        int number = 0;
        enum { None, Grid, History } block = None;
        while (std::getline(in, line)) {
            number++;
            if (line.rfind("===", 0) == 0) {
                Fixture f;
                f.name = line.substr(line.find_first_not_of("= "));
                f.file = std::filesystem::path(path).filename().string();
                f.line = number;
                out.push_back(f);
                block = None;
                continue;
            }
            // Blank and # lines are skipped before block is reset, so they may stand inside a
            // grid.
            if (out.empty() || line.empty() || line[0] == '#') continue;
            Fixture& f = out.back();
            if (line[0] == '|') {
                (block == History ? f.history : f.grid).push_back(strip_bars(line));
                continue;
            }
            std::istringstream ls(line);
            std::string key;
            ls >> key;
            // Only one separator is dropped, so further leading spaces belong to the value.
            std::string rest = line.size() > key.size() + 1 ? line.substr(key.size() + 1) : "";
            block = None;
            if (key == "size") {
                char x;
                ls >> f.columns >> x >> f.rows;
            } else if (key == "scrollback") {
                ls >> f.scrollback;
            } else if (key == "in") {
                // Several in lines join with nothing between them; a line break must be written as
                // an escape.
                f.input += unescape_bytes(rest);
            } else if (key == "grid") {
                f.has_grid = true;
                block = Grid;
            } else if (key == "history") {
                f.has_history = true;
                block = History;
            } else if (key == "cursor") {
                f.has_cursor = true;
                ls >> f.cursor_row >> f.cursor_column;
                std::string w;
                if (ls >> w) f.pending = w == "wrap" ? 1 : 0;
                else f.pending = 0;
            } else if (key == "replies") {
                f.replies = rest;
            } else if (key == "style") {
                int64_t r, c;
                std::string s;
                ls >> r >> c >> s;
                f.styles.push_back({{r, c}, s});
            } else if (key == "wrapped") {
                f.has_wrapped = true;
                int64_t r;
                while (ls >> r) f.wrapped.push_back(r);
            }
        }
    }
    return out;
}

std::string emulator_state_text(const Emulator& em) {
    std::ostringstream o;
    o << "cursor " << em.cursor.row << ' ' << em.cursor.column << ' ' << int(em.cursor.pending_wrap) << '\n';
    for (int64_t i = 0; i < em.count; i++) o << "h|" << emulator_line_text(em, emulator_scrollback_line(em, i), false) << "|\n";
    for (const auto& line : emulator_active(em)) {
        o << "s|" << emulator_line_text(em, line, false) << "| " << int(line.wrapped) << ' ';
        for (const auto& c : line.cells) {
            std::string s;
            // The style is written out in place of its id, so the text compares what the pen looks
            // like, not how styles were numbered.
            sgr_append_report(s, emulator_style(em, cell_style_id(c)));
            o << s << (c.attr >> 28) << ',' << c.hyperlink << ' ';
        }
        o << '\n';
    }
    o << "replies " << escape_bytes(em.replies) << '\n';
    o << "title " << escape_bytes(em.title) << '\n';
    return o.str();
}

// max_chunk must be at least 1. Each draw is at least one byte, so the loop ends, and the last
// chunk is cut to what remains.
void feed_split(Emulator& em, std::string_view bytes, std::mt19937& rng, size_t max_chunk) {
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t n = std::uniform_int_distribution<size_t>(1, max_chunk)(rng);
        n = std::min(n, bytes.size() - pos);
        parser_feed(em, bytes.substr(pos, n));
        pos += n;
    }
}

}  // namespace qv::test
