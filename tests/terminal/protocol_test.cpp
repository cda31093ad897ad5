// OSC and DCS strings: titles, colours, working directory, hyperlinks, clipboard, sized text,
// DECRQSS and XTGETTCAP.
#include <gtest/gtest.h>

#include "term_test_util.h"

namespace qv::test {

TEST(TerminalOsc, Titles) {
    struct Case {
        const char* seq;
        const char* title;
        bool changed;
    } cases[] = {
        {"\e]2;title\a", "title", true}, {"\e]0;icon and title\a", "icon and title", true},
        {"\e]1;x\a", "x", true},         {"\e]0\e\\", "", true},
        {"\e]x;y\a", "old", false},      {"\e];y\a", "old", false},
        {"\e]\a", "old", false},         {"\e]2;\xc3\xa9t\xc3\xa9\a", "\xc3\xa9t\xc3\xa9", true},
    };
    for (const auto& c : cases) {
        Term t(5, 1);
        // A title set beforehand tells a sequence that was ignored from one that set an empty
        // title: OSC 0 without any text clears it and counts as a change, while a missing or
        // non-numeric command number leaves "old" in place.
        t.em.title = "old";
        t.raw(c.seq);
        EXPECT_EQ(t.em.title, c.title) << escape_bytes(c.seq);
        EXPECT_EQ(bool(t.em.title_changed), c.changed) << escape_bytes(c.seq);
    }
}

// Each rgb: channel may have one to four hex digits and is scaled to a byte by its own length: 8
// of f gives 8 * 255 / 15 = 0x88, and so does 888 of fff. The # form is accepted with three or six
// digits. An uppercase RGB prefix, an empty channel, a fifth digit or a fourth channel makes the
// whole spec fail.
TEST(TerminalOsc, ColourSpecs) {
    struct Case {
        const char* spec;
        bool ok;
        uint32_t rgb;
    } cases[] = {
        {"#fff", true, 0xFFFFFF},           {"#ABC", true, 0xAABBCC},        {"#ff8800", true, 0xFF8800},
        {"rgb:f/8/0", true, 0xFF8800},      {"rgb:ff/88/00", true, 0xFF8800}, {"rgb:fff/888/000", true, 0xFF8800},
        {"rgb:ffff/8888/0000", true, 0xFF8800}, {"RGB:f/f/f", false, 0},    {"rgb:1e/1e/2e", true, 0x1E1E2E},
        {"#ff88", false, 0},                {"#ggg", false, 0},              {"rgb:f/8", false, 0},
        {"rgb:f/8/0/1", false, 0},          {"rgb:f//0", false, 0},          {"rgb:fffff/0/0", false, 0},
        {"red", false, 0},                  {"", false, 0},                  {"rgb:x/0/0", false, 0},
    };
    for (const auto& c : cases) {
        Term_Color out;
        EXPECT_EQ(protocol_parse_color(c.spec, out), c.ok) << c.spec;
        // The output is compared only after success, so callers should not rely on its value when
        // parsing fails.
        if (c.ok) EXPECT_EQ(out, term_color_rgb(c.rgb)) << c.spec;
    }
}

TEST(TerminalOsc, PaletteAndDefaultColoursWithQueries) {
    Term t(5, 1);
    t.em.palette[1] = term_color_rgb(0xCC6666);
    t.raw("\e]4;1;?\a");
    EXPECT_EQ(t.take_replies(), "\\e]4;1;rgb:cccc/6666/6666\\e\\\\");
    // OSC 4 takes pairs of index and colour. Index 300 lies outside the palette, so its pair is
    // skipped whole and the next pair still lines up.
    t.raw("\e]4;300;#fff;2;#00ff00\a");
    EXPECT_EQ(t.em.palette[2], term_color_rgb(0x00FF00));
    // A bad colour spoils only its own pair, and one sequence may mix settings with queries: entry
    // 4 is set and entry 5 reported.
    t.raw("\e]4;3;junk;4;#010203;5;?\a");
    EXPECT_EQ(t.em.palette[4], term_color_rgb(0x010203));
    EXPECT_EQ(t.take_replies(), "\\e]4;5;rgb:cdcd/0000/cdcd\\e\\\\");
    // With indexes, OSC 104 resets just those entries, so entry 1 keeps its colour until the bare
    // form below resets it too.
    t.raw("\e]104;2;4\a");
    EXPECT_EQ(t.em.palette[2], t.em.initial_palette[2]);
    EXPECT_EQ(t.em.palette[4], t.em.initial_palette[4]);
    EXPECT_EQ(t.em.palette[1], term_color_rgb(0xCC6666));
    t.raw("\e]104\a");
    EXPECT_EQ(t.em.palette[1], t.em.initial_palette[1]);

    t.raw("\e]10;rgb:f/8/0\a");
    EXPECT_EQ(t.em.default_foreground, term_color_rgb(0xFF8800));
    // The rejected name leaves the earlier colour in place, which the query then reports.
    t.raw("\e]10;red\a\e]10;?\a");
    EXPECT_EQ(t.take_replies(), "\\e]10;rgb:ffff/8888/0000\\e\\\\");
    // Text after the first colour has no effect on the background that is set.
    t.raw("\e]11;#1e1e2e;ignored\a\e]11;?\a");
    EXPECT_EQ(t.take_replies(), "\\e]11;rgb:1e1e/1e1e/2e2e\\e\\\\");
    t.raw("\e]12;#123\a\e]110\a\e]111\a\e]112\a");
    EXPECT_EQ(t.em.default_foreground, t.em.initial_foreground);
    EXPECT_EQ(t.em.default_background, t.em.initial_background);
    EXPECT_EQ(t.em.default_cursor, t.em.initial_cursor);
    // The default colours are palette entries here: the report gives the entry's colour.
    t.raw("\e]10;?\a");
    EXPECT_EQ(t.take_replies(), "\\e]10;rgb:e5e5/e5e5/e5e5\\e\\\\");
}

TEST(TerminalOsc, WorkingDirectory) {
    struct Case {
        const char* data;
        const char* cwd;  // nullptr: unchanged
    } cases[] = {
        {"file://host/home/a%20b", "/home/a b"}, {"file:///tmp", "/tmp"}, {"/x/y", "/x/y"},
        {"/a", "/a"},                            {"file:/x/y", nullptr},  {"abc", nullptr},
        {"", nullptr},                           {"file://host", nullptr}, {"/a%zz%4", "/a%zz%4"},
        {"/%41%42", "/AB"},
    };
    for (const auto& c : cases) {
        Term t(5, 1);
        t.raw(std::string("\e]7;") + c.data + "\a");
        if (c.cwd) {
            EXPECT_EQ(t.em.working_directory, c.cwd) << c.data;
            EXPECT_TRUE(t.em.working_directory_changed) << c.data;
        } else {
            EXPECT_FALSE(t.em.working_directory_changed) << c.data;
        }
    }
}

TEST(TerminalOsc, HyperlinksMarkOnlyTheirText) {
    Term t(20, 1);
    // Only the first semicolon after the parameters separates them from the URI, so the one inside
    // the query string belongs to the link. The second opening has no id, yet it must share the
    // first one's pool entry.
    t.raw("a\e]8;id=1;http://x/?q=1;2\e\\link\e]8;;\e\\b\e]8;;http://x/?q=1;2\e\\c");
    EXPECT_EQ(t.cell(0, 0).hyperlink, 0u);
    uint32_t link = t.cell(0, 1).hyperlink;
    ASSERT_NE(link, 0u);
    // Cells store the pool index plus one, which leaves 0 free to mean no link.
    EXPECT_EQ(t.em.hyperlinks.items[link - 1], "http://x/?q=1;2");
    EXPECT_EQ(t.cell(0, 4).hyperlink, link);
    EXPECT_EQ(t.cell(0, 5).hyperlink, 0u);
    EXPECT_EQ(t.cell(0, 6).hyperlink, link) << "the same uri reuses its pool entry";
    EXPECT_EQ(t.em.hyperlinks.items.size(), 1u);
    // Without the second semicolon the sequence is ignored and does not close the link opened
    // before c, so d still carries it.
    t.raw("\e]8;nosemicolon\e\\d");
    EXPECT_EQ(t.cell(0, 7).hyperlink, link);
}

TEST(TerminalOsc, ClipboardSetsButNeverAnswersAQuery) {
    Term t(5, 1);
    t.raw("\e]52;c;?\a");
    EXPECT_EQ(t.take_replies(), "") << "the clipboard is never read back to a program";
    t.raw("\e]52;c;aGVsbG8=\a");
    EXPECT_EQ(t.em.clipboard, "hello");
    EXPECT_TRUE(t.em.clipboard_changed);
    // Asking again with text stored shows that the silence above was not just due to an empty
    // clipboard.
    t.raw("\e]52;c;?\a");
    EXPECT_EQ(t.take_replies(), "");
    struct Case {
        const char* payload;
        bool ok;
        const char* decoded;
    } cases[] = {{"aGk=", true, "hi"},  {"aGk", true, "hi"},    {"aA==", true, "h"},  {"a", false, ""},
                 {"a===", false, ""},   {"aGk=aGk=", false, ""}, {"a*b=", false, ""}, {"", false, ""}};
    // Missing padding is accepted when the remaining digits still make a byte. A lone digit, data
    // after the padding, a foreign character or an empty payload is rejected whole. A new terminal
    // for each case starts with the changed flag clear.
    for (const auto& c : cases) {
        Term u(5, 1);
        u.raw(std::string("\e]52;c;") + c.payload + "\a");
        EXPECT_EQ(bool(u.em.clipboard_changed), c.ok) << c.payload;
        if (c.ok) EXPECT_EQ(u.em.clipboard, c.decoded) << c.payload;
    }
    Term big(5, 1);
    // Base64 turns four characters into three bytes, so 6 MiB of input decodes to 4.5 MiB, enough
    // to pass the 4 MiB cap.
    big.raw("\e]52;c;" + std::string(6u << 20, 'A') + "\a");
    EXPECT_EQ(big.em.clipboard.size(), 4u << 20) << "the stored payload stops at 4 MiB";
}

// The w value reserves a block of cells: two letters in w=3 leave a blank before the bar, and text
// too long for the block is cut, as with the second wide character in w=2. Without w the text
// prints at its normal width. A block wider than the screen prints nothing, and a control byte
// inside the text is dropped.
TEST(TerminalOsc, TextSizing) {
    struct Case {
        int64_t columns;
        const char* seq;
        const char* row;
        int64_t cursor;
    } cases[] = {
        {10, "\e]66;w=3;ab\a|", "ab |", 4},
        {10, "\e]66;w=2;abc\a|", "ab|", 3},
        {10, "\e]66;;abc\a|", "abc|", 4},
        {10, "\e]66;w=2:s=2;\xe4\xb8\xad\xe4\xb8\xad\a|", "\xe4\xb8\xad|", 3},
        {4, "\e]66;w=9;x\a|", "|", 1},
        {10, "\e]66;w=3;a\x01" "b\a|", "ab |", 4},
        {10, "\e]66 no semicolon\a|", "|", 1},
    };
    for (const auto& c : cases) {
        Term t(c.columns, 2);
        t.raw(c.seq);
        EXPECT_EQ(t.row(0), c.row) << escape_bytes(c.seq);
        EXPECT_EQ(t.em.cursor.column, c.cursor) << escape_bytes(c.seq);
    }
    // One column is left after abcd, so the three-cell block moves to the next row in one piece,
    // and the first row is marked as soft-wrapped.
    Term wrap(5, 2);
    wrap.raw("abcd\e]66;w=3;xy\a");
    EXPECT_EQ(wrap.row(0), "abcd");
    EXPECT_EQ(wrap.row(1), "xy");
    EXPECT_TRUE(wrap.em.primary[0].wrapped);
}

// A reply starting with 1 carries the current setting and one starting with 0 rejects the request.
// The left and right margins are set only after mode 69 is turned on, which is why that setup
// sends both sequences.
TEST(TerminalDcs, DecrqssReports) {
    struct Case {
        const char* setup;
        const char* setting;
        const char* reply;
    } cases[] = {
        {"", "r", "\\eP1$r1;24r\\e\\\\"},
        {"\e[5;10r", "r", "\\eP1$r5;10r\\e\\\\"},
        {"", "s", "\\eP1$r1;80s\\e\\\\"},
        {"\e[?69h\e[3;9s", "s", "\\eP1$r3;9s\\e\\\\"},
        {"", " q", "\\eP1$r1 q\\e\\\\"},
        {"\e[4 q", " q", "\\eP1$r4 q\\e\\\\"},
        {"\e[6 q", " q", "\\eP1$r6 q\\e\\\\"},
        {"", "\"p", "\\eP1$r1\"p\\e\\\\"},
        {"\e[1;31m", "m", "\\eP1$r0;1;31;49m\\e\\\\"},
        {"", "x", "\\eP0$r\\e\\\\"},
        {"", "", "\\eP0$r\\e\\\\"},
    };
    for (const auto& c : cases) {
        Term t(80, 24);
        t.feed(c.setup);
        t.raw(std::string("\eP$q") + c.setting + "\e\\");
        EXPECT_EQ(t.take_replies(), c.reply) << c.setting;
    }
    // Every letter gets a defined reply.
    for (char ch = 'A'; ch <= 'z'; ch++) {
        Term t(80, 24);
        t.raw(std::string("\eP$q") + ch + "\e\\");
        // This reads the reply buffer directly, so the escape is one real byte and four characters
        // reach the dollar sign. The range also covers the punctuation between Z and a. A lone q
        // or p is refused because those settings need their prefix character.
        EXPECT_EQ(t.em.replies.substr(0, 4), "\eP" + std::string(ch == 'm' || ch == 'r' || ch == 's' ? "1" : "0") + "$");
    }
}

// Names arrive in hex and are echoed with the letter case of the request. Several names get one
// reply each, in order. A well-formed but unknown name is answered with 0, while an odd number of
// digits or a non-hex character gets no reply at all.
TEST(TerminalDcs, Xtgettcap) {
    struct Case {
        const char* names;
        const char* reply;
    } cases[] = {
        {"544e", "\\eP1+r544e=71756f7276656c\\e\\\\"},
        {"544E", "\\eP1+r544E=71756f7276656c\\e\\\\"},
        {"436f", "\\eP1+r436f=323536\\e\\\\"},
        {"524742", "\\eP1+r524742=382f382f38\\e\\\\"},
        {"5463;5375", "\\eP1+r5463=31\\e\\\\\\eP1+r5375=30\\e\\\\"},
        {"7878", "\\eP0+r7878\\e\\\\"},
        {"544", ""},
        {"zz", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        Term t(5, 1);
        t.raw(std::string("\eP+q") + c.names + "\e\\");
        EXPECT_EQ(t.take_replies(), c.reply) << c.names;
    }
}

}  // namespace qv::test
