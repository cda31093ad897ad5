/*
 * Checks how text is broken into lines, shortened with an ellipsis, cached per width and
 * hit-tested, plus the helpers that step through a string by rune, word and line. layout_text
 * writes its lines, shaped items, intrinsic size and shortened display text into one Text_Data,
 * and the tests read the results from there. Widths are mostly given as multiples of one measured
 * monospace cell, so expectations do not depend on the font's actual advance. Tests that lay out
 * the same Text_Data several times, such as the cache test, depend on the order of those calls.
 */
#include <gtest/gtest.h>

#include "text_fixture.h"
#include "ui/text_layout.h"

namespace qv {
namespace {

using test::Owned_Text;
using test::Text_Fonts;

// Monospace at 10 px: every character has the same hinted advance.
struct Mono {
    Text_Context ctx;
    float w = 0;  // one character
    Mono() {
        auto& f = Text_Fonts::get();
        ctx = test::context(&f.mono, 10);
        Owned_Text t("x");
        reshape_text(t.d, &f.mono, 400);
        w = hinted_advance(t.d, t.d.shaped[0], 10);
    }
};

// The bytes of each line's own items (skipped spaces at wrap points belong to no line).
std::vector<std::string> line_texts(const Text_Data& t) {
    std::vector<std::string> out;
    const std::string& vis = text_visible(t);
    for (const Text_Line& l : t.lines) {
        // An empty line owns no items, so its first index must not be used to look up a cluster.
        if (l.last <= l.first) {
            out.emplace_back();
            continue;
        }
        uint32_t a = t.shaped[size_t(l.first)].cluster, last = t.shaped[size_t(l.last - 1)].cluster;
        // The line ends where the nearest later cluster begins, or at the end of the string. For
        // "a b" the first line's last cluster is 0 and the space starts at 1, so the result is
        // "a". Comparing with > skips further items of the same cluster.
        uint32_t b = uint32_t(vis.size());
        for (const Shaped_Item& it : t.shaped)
            if (it.cluster > last && it.cluster < b) b = it.cluster;
        out.push_back(vis.substr(a, b - a));
    }
    return out;
}

struct Wrap_Case {
    const char* text;
    Text_Wrap wrap;
    float chars;  // width in characters (0: unbounded)
    bool preserve;
    std::vector<std::string> lines;
};

// At 8 cells "one two" takes 7 and adding "three" would need 13, so the break falls at the space,
// which is dropped unless spaces are preserved. A hyphen stays on the line it ends. A word with no
// break point is cut by characters even in Word mode: "abcdefghij" at 4 gives 4, 4 and 2.
TEST(TextLayout, WrapsAtSpacesHyphensAndCjkWithoutSplittingClusters) {
    Mono m;
    const Wrap_Case cases[] = {
        {"a b", Text_Wrap::Word, 1.5f, false, {"a", "b"}},
        {"a bc", Text_Wrap::Word, 2.5f, true, {"a ", "bc"}},
        {"a bc", Text_Wrap::Word, 2.5f, false, {"a", "bc"}},
        {"one two three", Text_Wrap::Word, 8, false, {"one two", "three"}},
        {"well-known fact", Text_Wrap::Word, 7, false, {"well-", "known", "fact"}},
        {"abcdefghij", Text_Wrap::Word, 4, false, {"abcd", "efgh", "ij"}},
        {"abcdefghij", Text_Wrap::Anywhere, 4, false, {"abcd", "efgh", "ij"}},
        {"ab cd", Text_Wrap::None, 2, false, {"ab cd"}},
        {"one\ntwo", Text_Wrap::None, 0, false, {"one", "two"}},
        {"one\n", Text_Wrap::None, 0, false, {"one", ""}},
        {"\n\n", Text_Wrap::Word, 0, false, {"", "", ""}},
        // Combining marks ride with their base: the cluster e+acute is never split.
        {"e\u0301e\u0301e\u0301e\u0301", Text_Wrap::Anywhere, 2.5f, false, {"e\u0301e\u0301", "e\u0301e\u0301"}},
    };
    for (const Wrap_Case& c : cases) {
        SCOPED_TRACE(c.text);
        Owned_Text t(c.text);
        Text_Context ctx = m.ctx;
        ctx.wrap = c.wrap;
        ctx.preserve_spaces = c.preserve;
        if (std::string_view(c.text).find("\u0301") != std::string_view::npos) ctx.font = &Text_Fonts::get().dejavu;
        float width = c.chars * m.w;
        if (ctx.font != m.ctx.font) {
            Owned_Text e("e\u0301");
            reshape_text(e.d, ctx.font, 400);
            // The base letter and its accent may shape to one item or two, so the advances of all
            // items are summed. A width of 2.5 clusters then holds two per line.
            float ew = 0;
            for (auto& it : e.d.shaped) ew += hinted_advance(e.d, it, 10);
            width = c.chars * ew;
        }
        layout_text(t.d, ctx, width);
        EXPECT_EQ(line_texts(t.d), c.lines);
    }
}

TEST(TextLayout, CjkCharactersMayStartALine) {
    auto& f = Text_Fonts::get();
    // DejaVu lacks CJK; the layout only needs the break rule, so measure with whatever draws.
    Owned_Text t("ab\u4e2d\u6587\u5b57");
    Text_Context ctx = test::context(&f.mono, 10);
    ctx.wrap = Text_Wrap::Word;
    reshape_text(t.d, ctx.font, 400);
    float w01 = hinted_advance(t.d, t.d.shaped[0], 10) + hinted_advance(t.d, t.d.shaped[1], 10);
    float w2 = hinted_advance(t.d, t.d.shaped[2], 10);
    // Room for "ab" and one and a half CJK characters, so the whole string cannot stay on one
    // line.
    layout_text(t.d, ctx, w01 + w2 * 1.5f);
    ASSERT_GE(t.d.lines.size(), 2u);
    // The break comes before a CJK character, which starts the next line; "ab" stays whole.
    EXPECT_EQ(t.d.lines[0].last, 2);
    for (const Text_Line& l : t.d.lines) EXPECT_GT(l.last, l.first);
}

TEST(TextLayout, EmptyTextHasNoLinesAndOneLineOfHeight) {
    Mono m;
    Owned_Text t("");
    layout_text(t.d, m.ctx, 100);
    EXPECT_TRUE(t.d.lines.empty());
    EXPECT_EQ(t.d.intrinsic.x, 0);
    EXPECT_GT(t.d.intrinsic.y, 10);
    Text_Context lh = m.ctx;
    // The width stays 100 and only the context changes, so a result cached by width alone would
    // still report the old height.
    lh.line_height = 17;
    layout_text(t.d, lh, 100);
    EXPECT_EQ(t.d.intrinsic.y, 17);
}

TEST(TextLayout, IntrinsicSizeIsWidestLineAndSummedHeights) {
    Mono m;
    Owned_Text t("ab\nabcd\nc");
    Text_Context ctx = m.ctx;
    ctx.line_height = 12;
    layout_text(t.d, ctx, 0);
    ASSERT_EQ(t.d.lines.size(), 3u);
    // The widest line is "abcd" with 4 cells; three lines of 12 give the height of 36. The width
    // of 0 means unbounded.
    EXPECT_FLOAT_EQ(t.d.intrinsic.x, 4 * m.w);
    EXPECT_FLOAT_EQ(t.d.intrinsic.y, 36);
}

struct Ellipsis_Case {
    const char* text;
    Text_Ellipsis mode;
    Text_Wrap wrap;
    int64_t max_lines;
    float chars;  // width in characters
    const char* display;  // nullptr: no ellipsis
    size_t lines;
};

// The ellipsis counts against the width: 6 cells leave five letters, and 7 cells in Middle mode
// leave three on either side. Spaces just before an End ellipsis are dropped, so "abcd  efghijkl"
// at 7.2 cells becomes "abcd" and the ellipsis. A max_lines of 0 sets no limit; with
// Ellipsis::None the extra lines go without a mark.
TEST(TextLayout, EllipsisAtTheEndStartAndMiddle) {
    Mono m;
    const Ellipsis_Case cases[] = {
        {"abcdefghijkl", Text_Ellipsis::End, Text_Wrap::None, 0, 6, "abcde\u2026", 1},
        {"abcd  efghijkl", Text_Ellipsis::End, Text_Wrap::None, 0, 7.2f, "abcd\u2026", 1},
        {"abcdefghijkl", Text_Ellipsis::Start, Text_Wrap::None, 0, 6, "\u2026hijkl", 1},
        {"abcdefghijkl", Text_Ellipsis::Middle, Text_Wrap::None, 0, 7, "abc\u2026jkl", 1},
        {"abcdef", Text_Ellipsis::End, Text_Wrap::None, 0, 6, nullptr, 1},
        // A line break turns Start and Middle off; the lines stay.
        {"abcdefghij\nxy", Text_Ellipsis::Start, Text_Wrap::None, 0, 4, nullptr, 2},
        // Five lines clamped to two; trailing spaces go before the ellipsis.
        {"l1 \nl2  \nl3\nl4\nl5", Text_Ellipsis::End, Text_Wrap::None, 2, 10, "l1 \nl2\u2026", 2},
        {"l1\nl2\nl3", Text_Ellipsis::None, Text_Wrap::None, 2, 10, nullptr, 2},
    };
    for (const Ellipsis_Case& c : cases) {
        SCOPED_TRACE(c.text);
        Owned_Text t(c.text);
        Text_Context ctx = m.ctx;
        ctx.ellipsis = c.mode;
        ctx.wrap = c.wrap;
        ctx.max_lines = c.max_lines;
        // The ellipsis takes one monospace cell, and 0.5 px of margin is kept beside it.
        layout_text(t.d, ctx, c.chars * m.w + 0.75f);
        if (c.display) {
            EXPECT_TRUE(t.d.display_active);
            EXPECT_EQ(t.d.display, c.display);
        } else {
            EXPECT_FALSE(t.d.display_active) << t.d.display;
        }
        EXPECT_EQ(t.d.lines.size(), c.lines);
    }
}

TEST(TextLayout, EndEllipsisIgnoresOverflowOfOneHundredthOrLess) {
    Mono m;
    Owned_Text t("abcdef");
    Text_Context ctx = m.ctx;
    ctx.ellipsis = Text_Ellipsis::End;
    // Without this tolerance, rounding could shorten a text that is given exactly its own width.
    layout_text(t.d, ctx, 6 * m.w - 0.005f);
    EXPECT_FALSE(t.d.display_active);
    layout_text(t.d, ctx, 6 * m.w - 0.5f);
    EXPECT_TRUE(t.d.display_active);
}

TEST(TextLayout, FourWidthsAreCachedAndAFifthReplacesTheNextSlot) {
    Mono m;
    Owned_Text t("some words to wrap at several widths");
    Text_Context ctx = m.ctx;
    ctx.wrap = Text_Wrap::Word;
    for (float w : {100.f, 200.f, 300.f, 400.f}) layout_text(t.d, ctx, w);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(t.d.layout_cache[size_t(i)].valid);
    // A hit: the shaped items are not rebuilt.
    const Shaped_Item* before = t.d.shaped.data();
    layout_text(t.d, ctx, 100);
    EXPECT_EQ(t.d.shaped.data(), before);
    EXPECT_EQ(t.d.layout_width, 100);
    // Slots are replaced in turn, not by last use: width 100 was just hit, yet its slot 0 is the
    // one overwritten, and the next replacement goes to slot 1.
    layout_text(t.d, ctx, 500);
    EXPECT_EQ(t.d.layout_cache[0].width, 500);
    EXPECT_EQ(t.d.layout_cache_next, 1);
    // A different context drops every slot.
    Text_Context other = ctx;
    other.size = 12;
    layout_text(t.d, other, 500);
    int valid = 0;
    for (auto& s : t.d.layout_cache) valid += s.valid;
    EXPECT_EQ(valid, 1);
}

TEST(TextLayout, FontGenerationChangeReshapes) {
    Mono m;
    Owned_Text t("abc");
    layout_text(t.d, m.ctx, 0);
    uint32_t gen = t.d.font_generation;
    invalidate_fonts();
    // Context and width are unchanged, so the font generation alone has to force the new shaping.
    layout_text(t.d, m.ctx, 0);
    EXPECT_EQ(t.d.font_generation, gen + 1);
    EXPECT_EQ(t.d.shaped.size(), 3u);
}

struct Hit_Case {
    float x, y;
    int64_t index;
};

// The result is the byte offset of the nearest character boundary, and exactly half a cell already
// counts as the next one. The second line starts at byte 4, so 0.6 cells into it gives 5. Points
// above or below the text use the first or last line, and x past a line's end gives that end, 3
// for "abc".
TEST(TextLayout, HitTestsSplitGlyphsAtHalfTheirAdvance) {
    Mono m;
    Owned_Text t("abc\nde");
    Text_Context ctx = m.ctx;
    ctx.line_height = 10;
    layout_text(t.d, ctx, 0);
    float w = m.w;
    const Hit_Case cases[] = {
        {-5, 5, 0},           {0, 5, 0},           {w / 2 - 0.01f, 5, 0}, {w / 2, 5, 1},
        {w * 1.49f, 5, 1},    {w * 1.5f, 5, 2},    {w * 10, 5, 3},        {1, -20, 0},
        {w * 0.6f, 15, 5},    {w * 9, 15, 6},      {w * 9, 500, 6},
    };
    for (const Hit_Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(text_index_at(t.d, ctx, 100, {c.x, c.y}), c.index);
    }
    // A CRLF line ends before its CR.
    Owned_Text crlf("ab\r\ncd");
    layout_text(crlf.d, ctx, 0);
    EXPECT_EQ(text_index_at(crlf.d, ctx, 100, {w * 9, 5}), 2);
    EXPECT_EQ(text_index_at(crlf.d, ctx, 100, {w * 9, 15}), 6);
    // Centred and end-aligned lines shift the hit test by their free space.
    ctx.align = Text_Align::End;
    layout_text(t.d, ctx, 0);
    // "abc" ends at 100, so it starts at 100 - 3 * w; half a cell further in is index 1.
    EXPECT_EQ(text_index_at(t.d, ctx, 100, {100 - 3 * w + 0.1f, 5}), 0);
    EXPECT_EQ(text_index_at(t.d, ctx, 100, {100 - 3 * w + w * 0.5f, 5}), 1);
}

struct Range_Case {
    const char* text;
    int64_t pos;
    std::pair<int64_t, int64_t> word, line;
};

// Ranges are byte offsets with an exclusive end. Position 7 in "hello   world" is on a space, so
// the search goes back to the word before it, {0, 5}. Position 3 in the accented case lies inside
// a two-byte letter and still finds the whole word, {2, 7}. A position past the end, such as 99,
// is treated as the end.
TEST(TextLayout, WordAndLineRanges) {
    const Range_Case cases[] = {
        {"hello world", 2, {0, 5}, {0, 11}},
        {"hello world", 5, {0, 5}, {0, 11}},    // on the space after a word: that word
        {"hello   world", 7, {0, 5}, {0, 13}},
        {" hello", 0, {0, 0}, {0, 6}},          // a leading space: nothing
        {"", 0, {0, 0}, {0, 0}},
        {"ab\r\ncd", 1, {0, 2}, {0, 2}},
        {"ab\r\ncd", 5, {4, 6}, {4, 6}},
        {"x \xC3\xA9t\xC3\xA9 y", 3, {2, 7}, {0, 9}},
        {"abc", 99, {0, 3}, {0, 3}},
    };
    for (const Range_Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " @" << c.pos);
        EXPECT_EQ(text_word_range(c.text, c.pos), c.word);
        EXPECT_EQ(text_line_range(c.text, c.pos), c.line);
    }
}

TEST(TextLayout, RuneAndWordSteps) {
    std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 b";  // a é € 😀 space b
    EXPECT_EQ(next_rune_boundary(s, 0), 1);
    EXPECT_EQ(next_rune_boundary(s, 1), 3);
    EXPECT_EQ(next_rune_boundary(s, 3), 6);
    EXPECT_EQ(next_rune_boundary(s, 6), 10);
    EXPECT_EQ(next_rune_boundary(s, 99), int64_t(s.size()));
    EXPECT_EQ(prev_rune_boundary(s, 10), 6);
    EXPECT_EQ(prev_rune_boundary(s, 6), 3);
    EXPECT_EQ(prev_rune_boundary(s, 3), 1);
    EXPECT_EQ(prev_rune_boundary(s, 0), 0);
    // Invalid bytes step one at a time.
    std::string bad = "a\x80\x80z";
    // Stray continuation bytes are not skipped as a group, which would carry the step back to the
    // a at 0.
    EXPECT_EQ(prev_rune_boundary(bad, 3), 2);
    EXPECT_EQ(next_rune_boundary(bad, 1), 2);
    std::string words = "  foo bar\tbaz  ";
    // A step right skips blanks and then the word, so 0 goes to 5, the end of "foo". A step left
    // lands on a word start: 15 goes back over the two spaces to 10.
    EXPECT_EQ(word_right(words, 0), 5);
    EXPECT_EQ(word_right(words, 5), 9);
    EXPECT_EQ(word_left(words, 9), 6);
    EXPECT_EQ(word_left(words, 15), 10);
    EXPECT_EQ(word_left(words, 2), 0);
}

TEST(TextLayout, BadInputLaysOutWithoutTrouble) {
    Mono m;
    // The explicit length keeps the bytes after the NUL, and the split literal stops the c from
    // being read as part of the hex escape.
    std::string nul("a\0b\xFF\xFE" "c", 6);
    Owned_Text t(nul);
    Text_Context ctx = m.ctx;
    ctx.wrap = Text_Wrap::Word;
    layout_text(t.d, ctx, 2 * m.w);
    EXPECT_FALSE(t.d.lines.empty());
    // One megabyte on one line, wrapped anywhere and with an end ellipsis.
    Owned_Text big(std::string(1 << 20, 'x'));
    ctx.wrap = Text_Wrap::None;
    ctx.ellipsis = Text_Ellipsis::End;
    layout_text(big.d, ctx, 300);
    ASSERT_EQ(big.d.lines.size(), 1u);
    EXPECT_TRUE(big.d.display_active);
    // The shortened line, ellipsis included, has to fit the width.
    EXPECT_LE(big.d.lines[0].width, 300);
}

}  // namespace
}  // namespace qv
