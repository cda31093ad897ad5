// Streams recorded once from real programs (with `script`), replayed through termdump and
// through tmux: the screens, the cursor and the colours of every cell must agree.
#include <gtest/gtest.h>

#include <sstream>

#include "support/test_support.h"
#include "term_test_util.h"

namespace qv::test {

namespace {

struct Tmux_Screen {
    std::string text;    // capture-pane -p
    std::string styled;  // capture-pane -p -e: the same with SGR sequences
    std::string cursor;  // "row column"
};

bool tmux_replay(const std::string& file, int columns, int rows, Tmux_Screen& out) {
    Temp_Dir dir;
    std::string sock = dir.file("sock");
    std::string size_x = std::to_string(columns), size_y = std::to_string(rows);
    std::string cmd = "cat '" + file + "'; tmux -S '" + sock + "' wait-for -S done; sleep 60";
    auto started = run({"tmux", "-S", sock, "-f", "/dev/null", "new-session", "-d", "-x", size_x, "-y", size_y, cmd});
    if (started.status != 0) return false;
    bool ok = run({"timeout", "20", "tmux", "-S", sock, "wait-for", "done"}).status == 0;
    if (ok) {
        out.text = run({"tmux", "-S", sock, "capture-pane", "-p", "-t", "0"}).out;
        out.styled = run({"tmux", "-S", sock, "capture-pane", "-p", "-e", "-t", "0"}).out;
        out.cursor = run({"tmux", "-S", sock, "display", "-p", "-t", "0", "#{cursor_y} #{cursor_x}"}).out;
    }
    run({"tmux", "-S", sock, "kill-server"});
    return ok;
}

// The look of a cell as text: colours and attributes, without the underline detail tmux drops.
std::string look(const Emulator& em, const Screen_Cell& c) {
    const Cell_Style& s = emulator_style(em, cell_style_id(c));
    std::string out;
    Cell_Style plain = s;
    plain.underline_color = {};
    sgr_append_report(out, plain);
    return out;
}

}  // namespace

TEST(TerminalReplay, RecordedProgramsMatchTmux) {
    if (run({"tmux", "-V"}).status != 0) GTEST_SKIP() << "tmux is not installed (scripts/setup installs it)";
    const char* names[] = {"ls", "top", "less"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::string file = source_dir() + "/tests/terminal/recordings/" + name + ".bytes";
        auto dumped = run({binary_dir() + "/termdump", "--size", "80x24", file});
        ASSERT_EQ(dumped.status, 0) << dumped.err;
        Tmux_Screen tmux;
        ASSERT_TRUE(tmux_replay(file, 80, 24, tmux));
        EXPECT_EQ(dumped.out, tmux.text);
        EXPECT_NE(dumped.err.find("cursor " + tmux.cursor.substr(0, tmux.cursor.find('\n'))), std::string::npos)
            << dumped.err << " vs tmux " << tmux.cursor;

        // Colours: tmux writes its screen back as text with SGR sequences; read that with our own
        // emulator and compare cell by cell with the replayed stream.
        Emulator ours, theirs;
        emulator_init(ours, emulator_default_config(80, 24, 0));
        emulator_init(theirs, emulator_default_config(80, 24, 0));
        parser_feed(ours, read_file(file));
        std::string styled;
        for (char c : tmux.styled) {
            if (c == '\n') styled += "\x1b[m\r\n";
            else styled += c;
        }
        if (styled.size() >= 2) styled.resize(styled.size() - 2);  // no scroll after the last row
        parser_feed(theirs, styled);
        int differences = 0, coloured = 0;
        for (int64_t r = 0; r < 24 && differences < 5; r++) {
            for (int64_t c = 0; c < 80; c++) {
                const Screen_Cell& a = emulator_active(ours)[size_t(r)].cells[size_t(c)];
                const Screen_Cell& b = emulator_active(theirs)[size_t(r)].cells[size_t(c)];
                // tmux leaves blank cells at the end of a line without their colour.
                if (a.rune == 32 && b.rune == 32) continue;
                if (cell_style_id(a) != 0) coloured++;
                if (look(ours, a) != look(theirs, b)) {
                    ADD_FAILURE() << "row " << r << " column " << c << ": " << look(ours, a) << " vs tmux "
                                  << look(theirs, b);
                    differences++;
                    break;
                }
            }
        }
        if (std::string(name) != "top") EXPECT_GT(coloured, 0) << "the recording should show colours";
    }
}

}  // namespace qv::test
