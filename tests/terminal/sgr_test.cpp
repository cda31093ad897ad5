// Graphic renditions: SGR sequences to the pen, the DECRQSS report of the pen, and back.
#include <gtest/gtest.h>

#include "term_test_util.h"

namespace qv::test {

// Each case gets a fresh terminal, so no pen carries over. The report starts with 0, lists
// attributes before colours and uses 39 and 49 for the defaults; an underline colour appears only
// when set.
TEST(TerminalSgr, SequencesToPen) {
    // Palette index 300 is held to 255, while 7 and 12 come back in the short forms 47 and 94. An
    // incomplete 38;2;1;2 drops only the 38, so 2, 1 and 2 are read as faint and bold.
    struct Case {
        const char* seq;
        const char* report;  // the pen afterwards, as DECRQSS reports it
    } cases[] = {
        {"\e[1m\e[m", "0;39;49m"},
        {"\e[1m\e[0m", "0;39;49m"},
        {"\e[;1m", "0;1;39;49m"},
        {"\e[1;2;3;5;7;8;9;53m", "0;1;2;3;5;7;8;9;53;39;49m"},
        {"\e[1;2m\e[22m", "0;39;49m"},
        {"\e[4m", "0;4;39;49m"},
        {"\e[4:3m", "0;4:3;39;49m"},
        {"\e[4:3m\e[4:0m", "0;39;49m"},
        {"\e[4:3m\e[4:9m", "0;4:3;39;49m"},
        {"\e[21m", "0;4:2;39;49m"},
        {"\e[4:5m\e[24m", "0;39;49m"},
        {"\e[31;42m", "0;31;42m"},
        {"\e[91;104m", "0;91;104m"},
        {"\e[38;5;300m", "0;38;5;255;49m"},
        {"\e[38;5;100;48;5;7m", "0;38;5;100;47m"},
        {"\e[38;2;300;0;0m", "0;38;2;255;0;0;49m"},
        {"\e[38:2::10:20:30m", "0;38;2;10;20;30;49m"},
        {"\e[38:2:10:20:30m", "0;38;2;10;20;30;49m"},
        {"\e[38:2:1:10:20:30m", "0;38;2;10;20;30;49m"},
        {"\e[38:2:10:20m", "0;39;49m"},
        {"\e[38:5m", "0;39;49m"},
        {"\e[38:5:12m", "0;94;49m"},
        {"\e[38;5m\e[1m", "0;1;5;39;49m"},  // 38 alone is consumed; 5 is read as blink
        {"\e[38;5;1m", "0;31;49m"},
        {"\e[38;2;1;2m", "0;1;2;39;49m"},
        {"\e[38;7;1m", "0;1;7;39;49m"},
        {"\e[58;5;9m", "0;39;49;58;5;9m"},
        {"\e[58:2::1:2:3m\e[59m", "0;39;49m"},
        {"\e[31m\e[39m\e[41m\e[49m", "0;39;49m"},
        {"\e[53m\e[55m", "0;39;49m"},
        {"\e[1;4:3;91;104m", "0;1;4:3;91;104m"},
        {"\e[7m\e[27m\e[8m\e[28m\e[9m\e[29m\e[3m\e[23m\e[5m\e[25m", "0;39;49m"},
        {"\e[99999m", "0;39;49m"},
    };
    for (const auto& c : cases) {
        Term t(5, 1);
        t.feed(c.seq);
        t.raw("\x1bP$qm\x1b\\");
        // take_replies returns escaped text, so the expected string holds a written backslash and
        // e, not an ESC byte.
        EXPECT_EQ(t.take_replies(), std::string("\\eP1$r") + c.report + "\\e\\\\") << escape_bytes(unescape_bytes(c.seq));
    }
}

// Thirty-one zeros put the 1 in slot 32 and the 3s past the limit. A smaller limit would lose
// bold; a larger one would add italic.
TEST(TerminalSgr, OnlyTheFirst32ParametersApply) {
    Term t(5, 1);
    std::string seq = "\x1b[";
    for (int i = 0; i < 31; i++) seq += "0;";
    seq += "1;";  // the 32nd
    for (int i = 0; i < 8; i++) seq += "3;";
    seq += "m";
    t.raw(seq);
    EXPECT_EQ(t.em.pen.attributes, ATTR_BOLD);
}

// The report is fed to a second terminal as an SGR sequence, and the pens are compared rather than
// the strings. Eight five-number colours make 40 parameters, over the limit of 32, which does no
// harm because the reference is the pen that resulted.
TEST(TerminalSgr, ReportRoundTripGivesTheSamePen) {
    std::mt19937 rng(7);
    for (int i = 0; i < 300; i++) {
        Term t(5, 1);
        std::string seq = "\x1b[";
        int n = 1 + int(rng() % 8);
        for (int k = 0; k < n; k++) {
            static const char* parts[] = {"1", "2", "3", "4", "4:2", "4:3", "4:4", "4:5", "5", "7", "8", "9",
                                          "53", "21", "22", "24", "27"};
            unsigned r = rng() % 6;
            if (r == 0) seq += parts[rng() % std::size(parts)];
            else if (r == 1) seq += "3" + std::to_string(rng() % 8);
            else if (r == 2) seq += "9" + std::to_string(rng() % 8);
            else if (r == 3) seq += "48;5;" + std::to_string(rng() % 256);
            else if (r == 4) seq += "38;2;" + std::to_string(rng() % 256) + ";" + std::to_string(rng() % 256) + ";7";
            else seq += "58;5;" + std::to_string(rng() % 256);
            seq += ';';
        }
        // Every part left a semicolon behind and there is at least one part, so the last one
        // becomes the final m.
        seq.back() = 'm';
        t.raw(seq);
        Cell_Style pen = t.em.pen;
        std::string report;
        sgr_append_report(report, pen);
        Term u(5, 1);
        u.raw("\x1b[" + report);
        EXPECT_EQ(u.em.pen, pen) << escape_bytes(seq) << " -> " << report;
    }
}

// Each sequence would set bold if its prefix or space were overlooked, and the pen would leave id
// 0.
TEST(TerminalSgr, PrefixedOrIntermediateSgrIsIgnored) {
    Term t(5, 1);
    t.feed("\e[>1m\e[?1m\e[1 m");
    EXPECT_EQ(t.em.pen_id, 0u);
}

}  // namespace qv::test
