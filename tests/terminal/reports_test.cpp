// Reports: status, cursor position, device attributes, window operations and the title stack.
#include <gtest/gtest.h>

#include "term_test_util.h"

namespace qv::test {

// Every case gets its own Term, so no cursor position, margin or mode carries over. The sequences
// hold a real ESC byte while the expected replies spell it out as text, and an empty reply means
// the request must be ignored. In the origin mode case the margins start at row 6 and column 11,
// and the cursor still reports 1;1 because positions then count from the margins.
TEST(TerminalReports, RepliesByteForByte) {
    struct Case {
        const char* seq;
        const char* reply;
    } cases[] = {
        {"\e[5n", "\\e[0n"},
        {"\e[6n", "\\e[1;1R"},
        {"\e[3;7H\e[6n", "\\e[3;7R"},
        {"\e[?6n", "\\e[?1;1R"},
        {"\e[6;24r\e[?69h\e[11;40s\e[?6h\e[6n", "\\e[1;1R"},
        {"\e[?15n", "\\e[?13n"},
        {"\e[?25n", "\\e[?20n"},
        {"\e[?26n", "\\e[?27;1;0;0n"},
        {"\e[?55n", "\\e[?53n"},
        {"\e[?56n", "\\e[?57;0n"},
        {"\e[7n", ""},
        {"\e[c", "\\e[?1;2c"},
        {"\e[0c", "\\e[?1;2c"},
        {"\e[>c", "\\e[>1;0;0c"},
        {"\e[>0c", "\\e[>1;0;0c"},
        {"\e[=c", "\\eP!|00000000\\e\\\\"},
        {"\e[>q", "\\eP>|quorvel\\e\\\\"},
        {"\e[11t", "\\e[1t"},
        {"\e[18t", "\\e[8;24;80t"},
        {"\e[19t", "\\e[9;24;80t"},
        {"\e[t", ""},
        {"\e[8;24;80t", ""},
        {"\e[99999;99999t", ""},
        {"\e[65535t", ""},
    };
    for (const auto& c : cases) {
        Term t(80, 24);
        t.feed(c.seq);
        EXPECT_EQ(t.take_replies(), c.reply) << escape_bytes(unescape_bytes(c.seq));
    }
}

TEST(TerminalReports, PixelSizes) {
    Term t(80, 24);
    // The sizes agree with the grid, 80 x 10 = 800 and 24 x 20 = 480. Unequal widths and heights
    // reveal a swap, as the replies put height first.
    t.em.text_width_px = 800;
    t.em.text_height_px = 480;
    t.em.cell_width_px = 10;
    t.em.cell_height_px = 20;
    t.feed("\e[14t\e[16t");
    EXPECT_EQ(t.take_replies(), "\\e[4;480;800t\\e[6;20;10t");
}

TEST(TerminalReports, TitleReadBackIsEmpty) {
    Term t(80, 24);
    // Output chose this title, so sending it back would put its text and carriage return on the
    // child's input as if typed. Both answers therefore keep their framing but carry no text.
    t.raw("\e]2;rm -rf ~\r\a\e[21t\e[20t");
    EXPECT_EQ(t.take_replies(), "\\e]l\\e\\\\\\e]L\\e\\\\");
}

TEST(TerminalReports, TitleStackKeepsTheTenNewest) {
    Term t(80, 24);
    // Eleven titles, t0 to t10, are each set and then pushed. The last push drops the oldest, t0.
    for (int i = 0; i < 11; i++) t.raw("\e]2;t" + std::to_string(i) + "\a\e[22t");
    EXPECT_EQ(t.em.title_stack.size(), 10u);
    std::vector<std::string> popped;
    for (int i = 0; i < 11; i++) {
        // Resetting the title first makes a pop that restores nothing visible: the eleventh one
        // finds the stack empty and leaves "none".
        t.em.title = "none";
        t.raw("\e[23t");
        popped.push_back(t.em.title);
    }
    EXPECT_EQ(popped.front(), "t10");
    EXPECT_EQ(popped[9], "t1");
    EXPECT_EQ(popped[10], "none");
}

TEST(TerminalReports, TitleStackStoreAndRestore) {
    Term t(80, 24);
    // Storing at position 3 of an empty stack extends it to three entries, and only the third
    // holds "kept".
    t.raw("\e]2;kept\a\e[22;0;3t");
    EXPECT_EQ(t.em.title_stack.size(), 3u);
    t.raw("\e]2;other\a\e[23;0;3t");
    EXPECT_EQ(t.em.title, "kept");
    EXPECT_EQ(t.em.title_stack.size(), 3u);
    t.raw("\e]2;other\a\e[23;0;1t");
    EXPECT_EQ(t.em.title, "other") << "an entry made only by extending is never restored";
    t.raw("\e[22;5t");
    EXPECT_EQ(t.em.title_stack.size(), 3u) << "Ps2 of 3 or more is ignored";
    // Without a position the newest entry is taken and removed, unlike the restore from position 3
    // above, which left the size at three.
    t.raw("\e[23t");
    EXPECT_EQ(t.em.title, "kept");
    EXPECT_EQ(t.em.title_stack.size(), 2u);
}

TEST(TerminalReports, AppendIntTable) {
    struct Case {
        int64_t v;
        const char* text;
    } cases[] = {{0, "0"}, {7, "7"}, {65535, "65535"}, {-1, ""}, {1234567890123, "1234567890123"}};
    for (const auto& c : cases) {
        // The leading "x" shows that digits are appended rather than written over the string. A
        // negative value adds nothing, so -1 leaves just "x".
        std::string s = "x";
        append_int(s, c.v);
        EXPECT_EQ(s, std::string("x") + c.text);
    }
}

}  // namespace qv::test
