// The parser on its own: parameters, limits, and bytes no program should send.
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "term_test_util.h"
#include "terminal/selection.h"

namespace qv::test {

TEST(TerminalParser, CsiParamTable) {
    struct Case {
        const char* params;
        int64_t index, fallback, want;
    } cases[] = {
        {"1;;3", 0, 7, 1}, {"1;;3", 1, 7, 7}, {"1;;3", 2, 7, 3}, {"1;;3", 3, 7, 7}, {"99999", 0, 1, 65535},
        {"0", 0, 1, 0},    {"", 0, 5, 5},     {"4:3", 0, 0, 43}, {"1x2", 0, 0, 12}, {"9999999999", 0, 1, 65535},
    };
    for (const auto& c : cases) EXPECT_EQ(csi_param(c.params, c.index, c.fallback), c.want) << c.params << " #" << c.index;
}

TEST(TerminalParser, OverlongSequencesAreDroppedWhole) {
    Term t(10, 2);
    t.raw("\x1b[" + std::string(4097, '1') + "m" + "x");
    EXPECT_EQ(t.style(0, 0), "0;39;49m");
    EXPECT_EQ(t.row(0), "x");
    // A string over its limit is dropped when it ends, and the parser goes on.
    t.raw("\x1b]2;" + std::string(PARSER_STRING_MAX + 10, 'a') + "\x07y");
    EXPECT_EQ(t.em.title, "");
    EXPECT_EQ(t.row(0), "xy");
    EXPECT_LE(t.em.string_buffer.capacity(), PARSER_STRING_MAX * 2);
    t.raw("\x1bP$q" + std::string(PARSER_DCS_MAX + 10, 'm') + "\x1b\\z");
    EXPECT_EQ(t.take_replies(), "");
    EXPECT_EQ(t.row(0), "xyz");
}

TEST(TerminalParser, HugeAndManyParameters) {
    Term t(20, 5);
    t.raw("\x1b[9999999999;9999999999H");
    EXPECT_EQ(t.em.cursor.row, 4);
    EXPECT_EQ(t.em.cursor.column, 19);
    std::string many = "\x1b[";
    for (int i = 0; i < 10000; i++) many += "1;";
    many += "m";
    t.raw(many + "\x1b[1;1Hq");
    EXPECT_EQ(t.row(0), "q");
    for (const char* final : {"@", "L", "M", "P", "S", "T", "X", "b", "I", "Z", "J", "K", "r", "s", "g"}) {
        t.raw(std::string("\x1b[65535") + final);
        std::string why;
        ASSERT_TRUE(emulator_check_invariants(t.em, &why)) << final << ": " << why;
    }
}

TEST(TerminalParser, TitleEndsTheSameWayForEveryTerminator) {
    for (const char* end : {"\x07", "\x1b\\", "\x9c"}) {
        Term t(10, 1);
        t.raw(std::string("\x1b]0;hello") + end + "x");
        EXPECT_EQ(t.em.title, "hello") << escape_bytes(end);
        EXPECT_EQ(t.row(0), "x");
    }
}

TEST(TerminalParser, RandomBytesKeepEveryInvariant) {
    struct Size {
        int64_t columns, rows;
    } sizes[] = {{1, 1}, {2, 1}, {1, 3}, {7, 4}, {80, 24}};
    // Bytes that steer into every state, mixed with plain noise.
    const std::string pieces[] = {"\x1b[", "\x1b]", "\x1bP", "\x1b_", "\x1b", "\x9b", "\x9d", "\x90", "\x9c",
                                  ";",     "?",     "1",     "25",    "h",    "l",    "m",    "r",    "H",
                                  "\x18",  "\x1a",  "\x07",  "\n",    "\r",   "\t",   "\xe4\xb8\xad",
                                  "\xf0\x9f\x91\xa8", "\xe2\x80\x8d", "\xcc\x81", "\xef\xb8\x8f", "\x1b#8",
                                  "\x1b" "c", "\x1b[?1049h", "\x1b[?69h", "\x1b[2;3s", "\x1b[?6h", "\x1b[4h"};
    for (const auto& size : sizes) {
        for (unsigned seed = 1; seed <= 30; seed++) {
            std::mt19937 rng(seed);
            Term t(size.columns, size.rows, 5);
            std::string bytes;
            for (int i = 0; i < 3000; i++) {
                if (rng() % 3 == 0) bytes += pieces[rng() % std::size(pieces)];
                else bytes += char(rng() % 256);
            }
            feed_split(t.em, bytes, rng, 64);
            std::string why;
            ASSERT_TRUE(emulator_check_invariants(t.em, &why))
                << size.columns << "x" << size.rows << " seed " << seed << ": " << why;
        }
    }
}

TEST(TerminalParser, LargeScreen) {
    Term t(1000, 1000, 10);
    t.raw("\x1b[500;500H\xe4\xb8\xad\x1b[1000;999H\xe4\xb8\xad\x1b[2J\x1b[?1049h\x1b#8\x1b[?1049l");
    std::string why;
    EXPECT_TRUE(emulator_check_invariants(t.em, &why)) << why;
    EXPECT_EQ(t.row(0), "");
}

// Input at the limits: work and memory stay bounded and the parser goes on afterwards.
TEST(TerminalParser, InputAtTheLimits) {
    {
        // A million parameters: one sequence, dropped whole, and the next one works.
        Term t(20, 3);
        std::string many = "\x1b[";
        for (int i = 0; i < 1000000; i++) many += "1;";
        t.raw(many + "31mq\x1b[1;1Hr");
        EXPECT_EQ(t.row(0), "r");
        EXPECT_EQ(t.style(0, 0), "0;39;49m");
    }
    {
        // 10 MB of OSC that never ends: held at most to its limit, and a terminator ends it.
        Term t(20, 3);
        std::string osc = "\x1b]2;" + std::string(10'000'000, 't');
        for (size_t at = 0; at < osc.size(); at += 65536) t.raw(std::string_view(osc).substr(at, 65536));
        EXPECT_LE(t.em.string_buffer.capacity(), PARSER_STRING_MAX * 2);
        t.raw("\x07ok");
        EXPECT_EQ(t.row(0), "ok");
        EXPECT_EQ(t.em.title, "");
    }
    {
        // 40 MB of DCS: nothing kept past its limit, no reply, and the text after it prints.
        Term t(20, 3);
        std::string chunk = std::string(65536, 'q');
        t.raw("\x1bP+q");
        for (int i = 0; i < 40 * 16; i++) t.raw(chunk);
        EXPECT_LE(t.em.string_buffer.capacity(), PARSER_STRING_MAX * 2);
        t.raw("\x1b\\ok");
        EXPECT_EQ(t.take_replies(), "");
        EXPECT_EQ(t.row(0), "ok");
    }
    {
        // Counts of 65535, thousands of times: scrolling the screen away keeps its text once and
        // pushes no blank lines; deleting lines keeps nothing.
        Term t(80, 24, 10000);
        t.raw("a");
        for (int i = 0; i < 3000; i++) t.raw("\x1b[65535S");
        EXPECT_EQ(t.em.count, 1);
        t.raw("\x1b[1;1Hb");
        for (int i = 0; i < 3000; i++) t.raw("\x1b[1;1H\x1b[65535M\x1b[65535L\x1b[65535@\x1b[65535P\x1b[65535X");
        EXPECT_EQ(t.em.count, 1);
        EXPECT_EQ(emulator_line_text(t.em, emulator_scrollback_line(t.em, 0), true), "a");
        std::string why;
        EXPECT_TRUE(emulator_check_invariants(t.em, &why)) << why;
    }
}

// Recorded sessions with bytes flipped, dropped and repeated, fed in random pieces: the grid
// stays sound and copying every line it holds works.
TEST(TerminalParser, MutatedRecordingsKeepEveryInvariant) {
    for (const char* name : {"less", "ls", "top"}) {
        std::string original = read_file(source_dir() + "/tests/terminal/recordings/" + name + ".bytes");
        ASSERT_FALSE(original.empty()) << name;
        for (unsigned seed = 1; seed <= 6; seed++) {
            std::mt19937 rng(seed);
            std::string bytes = original;
            for (int m = 0; m < 400 && !bytes.empty(); m++) {
                size_t at = rng() % bytes.size();
                switch (rng() % 4) {
                case 0: bytes[at] = char(rng() % 256); break;
                case 1: bytes.erase(at, 1 + rng() % 8); break;
                case 2: bytes.insert(at, bytes.substr(at, 1 + rng() % 16)); break;
                default: bytes[at] ^= char(1u << (rng() % 8)); break;
                }
            }
            Term t(1 + int64_t(rng() % 100), 1 + int64_t(rng() % 40), 50);
            feed_split(t.em, bytes, rng, 512);
            std::string why;
            ASSERT_TRUE(emulator_check_invariants(t.em, &why)) << name << " seed " << seed << ": " << why;
            Term_Point first{t.em.lines_scrolled - t.em.count, 0}, last{t.em.lines_scrolled + t.em.rows - 1, t.em.columns};
            emulator_text_between(t.em, first, last);
            emulator_resize(t.em, 1 + int64_t(rng() % 120), 1 + int64_t(rng() % 50));
            ASSERT_TRUE(emulator_check_invariants(t.em, &why)) << name << " seed " << seed << " resized: " << why;
        }
    }
}

}  // namespace qv::test
