/*
 * Tests the conversions between byte offsets, grapheme columns and UTF-16 columns, cursor motion
 * by cluster, word classes and forward search. One table of texts with hand-written cluster
 * boundaries drives the first tests: the segmenter is checked against it, then motions and columns
 * on a short line. The long-line test trusts the segmenter in turn and compares the chunked walk
 * with its result for the whole line. UTF-16 columns are checked against a separate decoder in
 * this file, so an error in the library's decoding cannot hide itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/buffer.h"
#include "core/editor.h"
#include "core/text_position.h"

namespace qv {
namespace {

// An independent UTF-16 count: strict decoding, every byte that does not start a valid sequence
// is one unit, characters above U+FFFF are two.
int64_t count_utf16(const std::string& s) {
    int64_t units = 0;
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte sets the length, and 0 marks a byte that cannot start a sequence. C0 and
        // C1 are left out because they could only begin overlong forms, F5 and above because they
        // would pass U+10FFFF.
        size_t n = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3
                 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
        // Also guards the loop below, which stops on ok being false and so never reads past the
        // end of a cut-off sequence.
        bool ok = n > 0 && i + n <= s.size();
        uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1Fu) : n == 3 ? (c & 0x0Fu) : (c & 0x07u);
        for (size_t k = 1; ok && k < n; k++) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) ok = false;
            // Each continuation byte adds six bits: E4 B8 AD goes 0x04, 0x138, 0x4E2D.
            cp = (cp << 6) | (d & 0x3Fu);
        }
        // Smallest code point allowed for each length; anything lower is an overlong form. E0 80
        // 80 decodes to 0, below 0x800, and is refused.
        static const uint32_t min_for[] = {0, 0, 0x80, 0x800, 0x10000};
        if (ok && (cp < min_for[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (!ok) {
            // Only one byte is skipped, so its followers are judged again on their own: ED A0 80
            // decodes to the surrogate 0xD800 and counts as three units.
            units++;
            i++;
            continue;
        }
        units += cp > 0xFFFF ? 2 : 1;
        i += n;
    }
    return units;
}

// starts holds the byte offset of each cluster and, last, the size of the text, so there is one
// entry more than there are clusters. An empty text has the single entry 0 and no clusters.
struct Grapheme_Case {
    const char* name;
    std::string text;
    std::vector<int64_t> starts;
};

const std::vector<Grapheme_Case>& grapheme_cases() {
    // Some literals are split, as in "\xA3" "b", because a hex escape takes in every hex digit
    // that follows and would swallow the b. Flags pair up from the left: three regional indicators
    // of 4 bytes each give boundaries 0, 8 and 12.
    static const std::vector<Grapheme_Case> cases = {
        {"empty", "", {0}},
        {"ascii", "abc", {0, 1, 2, 3}},
        {"combining acute", "e\xCC\x81x", {0, 3, 4}},
        {"two combining marks", "a\xCC\x81\xCC\xA3" "b", {0, 5, 6}},
        {"precomposed", "\xC3\xA9t\xC3\xA9", {0, 2, 3, 5}},
        {"zwj family", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7!", {0, 18, 19}},
        {"skin tone", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", {0, 8}},
        {"two flags", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", {0, 8, 16}},
        {"odd regional indicator", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xA9", {0, 8, 12}},
        {"hangul jamo LVT", "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8" "a", {0, 9, 10}},
        {"hangul syllables", "\xED\x95\x9C\xEA\xB8\x80", {0, 3, 6}},
        {"cr lf is one cluster", "a\r\nb", {0, 1, 3, 4}},
        {"lone cr", "a\rb", {0, 1, 2, 3}},
        {"tab and space", "\t x", {0, 1, 2, 3}},
        {"invalid byte", "a\xFF" "b", {0, 1, 2, 3}},
        {"lone surrogate", "\xED\xA0\x80z", {0, 1, 2, 3, 4}},
        {"truncated sequence", "\xE2\x82", {0, 1, 2}},
        {"overlong slash", "\xC0\xAF", {0, 1, 2}},
        {"mark after invalid byte", "\xFF\xCC\x81", {0, 3}},
        {"leading combining mark", "\xCC\x81" "a", {0, 2, 3}},
        {"cjk and ascii", "\xE4\xB8\xAD\xE6\x96\x87" "ab", {0, 3, 6, 7, 8}},
        {"astral letter", "\xF0\x9D\x90\x80x", {0, 4, 5}},
    };
    return cases;
}

TEST(GraphemeStarts, SegmentsEachText) {
    // Reused for every text, so grapheme_starts has to replace the old contents rather than
    // append.
    std::vector<int64_t> out;
    for (const auto& c : grapheme_cases()) {
        grapheme_starts(c.text, out);
        EXPECT_EQ(out, c.starts) << c.name;
    }
}

// Every text of the table as one line of a buffer with neighbours around it: motions step
// exactly over the clusters, columns count them, UTF-16 columns agree with the independent count.
TEST(GraphemeStarts, MotionsAndColumnsOnEveryText) {
    for (const auto& c : grapheme_cases()) {
        if (c.text.find('\r') != std::string::npos) continue;  // line breaks are tested apart
        std::string text = "first\n" + c.text + "\nlast";
        auto b = buffer_from_text(text);
        Editor e;
        e.buffer = b.get();
        const int64_t s = 6;
        const int64_t end = s + int64_t(c.text.size());
        int64_t clusters = int64_t(c.starts.size()) - 1;
        EXPECT_EQ(buffer_line_grapheme_count(b.get(), 1), clusters) << c.name;

        // Forward walk from the line start visits every cluster start and then the next line.
        int64_t at = s;
        for (int64_t k = 1; k <= clusters; k++) {
            at = buffer_next_grapheme_offset(&e, at);
            ASSERT_EQ(at, s + c.starts[size_t(k)]) << c.name << " step " << k;
        }
        // The line break is a step of its own: from the end of the line the cursor moves past the
        // newline to the next line's start.
        EXPECT_EQ(buffer_next_grapheme_offset(&e, end), end + 1) << c.name;
        // And back again; from the line start to the end of line 0.
        for (int64_t k = clusters - 1; k >= 0; k--) {
            at = buffer_prev_grapheme_offset(&e, at);
            ASSERT_EQ(at, s + c.starts[size_t(k)]) << c.name << " back " << k;
        }
        EXPECT_EQ(buffer_prev_grapheme_offset(&e, s), 5) << c.name;

        for (int64_t k = 0; k <= clusters; k++) {
            int64_t off = s + c.starts[size_t(k)];
            EXPECT_EQ(buffer_column_of_offset(b.get(), off), k) << c.name;
            EXPECT_EQ(buffer_offset_of_column(b.get(), 1, k), off) << c.name;
            e.cursor = off;
            int64_t line = -1;
            // Cutting at a cluster start never splits a valid sequence, so the count of the prefix
            // is the UTF-16 column.
            int64_t units = count_utf16(c.text.substr(0, size_t(c.starts[size_t(k)])));
            EXPECT_EQ(editor_cursor_lsp_position(&e, &line), units) << c.name;
            EXPECT_EQ(line, 1);
            EXPECT_EQ(buffer_offset_from_utf16(b.get(), 1, units), off) << c.name << " column " << k;
        }
        // Inside a cluster the column is that of the next boundary.
        for (int64_t k = 0; k < clusters; k++)
            for (int64_t off = s + c.starts[size_t(k)] + 1; off < s + c.starts[size_t(k) + 1]; off++)
                EXPECT_EQ(buffer_column_of_offset(b.get(), off), k + 1) << c.name;
        // Columns outside the line clamp to its ends instead of running into the neighbouring
        // lines.
        EXPECT_EQ(buffer_offset_of_column(b.get(), 1, clusters + 5), end);
        EXPECT_EQ(buffer_offset_of_column(b.get(), 1, -3), s);
        EXPECT_EQ(buffer_offset_from_utf16(b.get(), 1, 1 << 30), end);
    }
}

// Every text of the table deep inside a line too long to segment whole: motions and columns must
// match the whole-line segmentation of the same line. The prefixes put the text past the first
// walking chunk, across its edge (a sequence split between two chunks), and behind text with no
// ASCII pair to restart from.
TEST(GraphemeStarts, DeepInsideALongLine) {
    std::string cjk;
    while (cjk.size() < 70000) cjk += "\xE4\xB8\xAD";
    // The cjk string stops at 23334 characters, or 70002 bytes. With 65535 bytes in front, the
    // text's first byte lies before offset 65536 and its second byte on it.
    const std::vector<std::pair<const char*, std::string>> prefixes = {
        {"ascii", std::string(70001, 'x')},
        {"chunk edge", std::string(65535, 'y')},
        {"no safe start", cjk},
    };
    std::vector<int64_t> ref;
    for (const auto& [pname, prefix] : prefixes) {
        for (const auto& c : grapheme_cases()) {
            if (c.text.find('\r') != std::string::npos) continue;
            std::string line = prefix + c.text + "tail";
            // The whole line is segmented again for each pair, as the text's first cluster may
            // join the end of the prefix: a leading combining mark attaches to the last x.
            grapheme_starts(line, ref);
            auto b = buffer_from_text("first\n" + line + "\nlast");
            Editor e;
            e.buffer = b.get();
            const int64_t s = 6, p = int64_t(prefix.size());
            // The reference clusters from the one before the text to the one after it.
            auto lo = std::lower_bound(ref.begin(), ref.end(), p);
            // Stepping back one cannot wrap, since ref[0] is 0 and each prefix is longer than
            // that. For 70001 x's and the 4 bytes of "combining acute", from is 70000, the last x,
            // and to is 70004, the a of "tail".
            size_t from = size_t(lo - ref.begin()) - 1, to = size_t(std::upper_bound(ref.begin(), ref.end(),
                                                                  p + int64_t(c.text.size())) - ref.begin());
            // k + 1 has to stay in range because each step is compared with the following
            // boundary.
            for (size_t k = from; k + 1 < ref.size() && k <= to; k++) {
                EXPECT_EQ(buffer_next_grapheme_offset(&e, s + ref[k]), s + ref[k + 1]) << pname << " " << c.name;
                EXPECT_EQ(buffer_prev_grapheme_offset(&e, s + ref[k + 1]), s + ref[k]) << pname << " " << c.name;
                // From inside a cluster both ways land on its edges.
                if (ref[k + 1] - ref[k] > 1) {
                    EXPECT_EQ(buffer_next_grapheme_offset(&e, s + ref[k] + 1), s + ref[k + 1]) << c.name;
                    EXPECT_EQ(buffer_prev_grapheme_offset(&e, s + ref[k + 1] - 1), s + ref[k]) << c.name;
                }
                // A cluster's index in the reference list is its column, however far into the line
                // it lies.
                EXPECT_EQ(buffer_column_of_offset(b.get(), s + ref[k]), int64_t(k)) << pname << " " << c.name;
                EXPECT_EQ(buffer_offset_of_column(b.get(), 1, int64_t(k)), s + ref[k]) << pname << " " << c.name;
            }
            EXPECT_EQ(buffer_line_grapheme_count(b.get(), 1), int64_t(ref.size()) - 1) << pname << " " << c.name;
            int64_t end = s + int64_t(line.size());
            EXPECT_EQ(buffer_next_grapheme_offset(&e, end - 1), end);
            EXPECT_EQ(buffer_next_grapheme_offset(&e, end), end + 1);
            // With the cjk prefix this offset is inside the first character, and the step back
            // still lands on the line start.
            EXPECT_EQ(buffer_prev_grapheme_offset(&e, s + 1), s);
            EXPECT_EQ(buffer_offset_of_column(b.get(), 1, int64_t(ref.size()) + 3), end);
        }
    }
}

// A family emoji 9.9 MB into a 10 MB line: one step over it, its column, and the way back.
TEST(GraphemeStarts, ClusterDeepInATenMegabyteLine) {
    // Three emoji of 4 bytes and two joiners of 3 make one cluster of 18 bytes.
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    std::string line(9'900'000, 'a');
    line += family + "e\xCC\x81" + std::string(100'000, 'b');
    auto b = buffer_from_text(line);
    Editor e;
    e.buffer = b.get();
    // Everything before this is one byte per cluster, so the number serves as both offset and
    // column. The family ends at at + 18, and the e with its 2-byte accent at at + 21.
    const int64_t at = 9'900'000;
    EXPECT_EQ(buffer_next_grapheme_offset(&e, at), at + 18);
    EXPECT_EQ(buffer_next_grapheme_offset(&e, at + 18), at + 21);
    EXPECT_EQ(buffer_prev_grapheme_offset(&e, at + 21), at + 18);
    EXPECT_EQ(buffer_prev_grapheme_offset(&e, at + 18), at);
    EXPECT_EQ(buffer_column_of_offset(b.get(), at + 18), at + 1);
    // An offset inside the family gives the column of the boundary after it, the same as at + 18.
    EXPECT_EQ(buffer_column_of_offset(b.get(), at + 5), at + 1);
    EXPECT_EQ(buffer_offset_of_column(b.get(), 0, at + 2), at + 21);
    EXPECT_EQ(buffer_line_grapheme_count(b.get(), 0), at + 2 + 100'000);
}

TEST(GraphemeStarts, LineBreaksAndEnds) {
    auto b = buffer_from_text("ab\r\ncd\n\nef");
    // Offsets: a0 b1 \r2 \n3 c4 d5 \n6 \n7 e8 f9 end10.
    struct Case {
        // The pair \r\n is crossed in one step, so 2 leads to 4, and offset 3 between its halves
        // moves just as 2 does. Going back from 4 stops at 2, the end of "ab". Offsets outside the
        // text act as its ends: -5 as 0 and 99 as 10.
        int64_t from, next, prev;
    } cases[] = {
        {0, 1, 0},    {2, 4, 1},  {3, 4, 1},  {4, 5, 2},   {6, 7, 5},
        {7, 8, 6},    {8, 9, 7},  {10, 10, 9}, {-5, 1, 0}, {99, 10, 9},
    };
    for (auto c : cases) {
        EXPECT_EQ(buffer_next_grapheme(b.get(), c.from), c.next) << c.from;
        EXPECT_EQ(buffer_prev_grapheme(b.get(), c.from), c.prev) << c.from;
    }
    std::span<const int64_t> starts;
    EXPECT_EQ(buffer_line_grapheme_starts(b.get(), 2, starts), "");
    // An empty line still has its closing boundary 0. The span is copied into a vector because
    // std::span has no equality operator.
    EXPECT_EQ(std::vector<int64_t>(starts.begin(), starts.end()), std::vector<int64_t>{0});
    EXPECT_EQ(buffer_column_of_offset(b.get(), 7), 0);
    EXPECT_EQ(buffer_column_of_offset(b.get(), 3), 2);  // on the break: the line's end
    // Lines out of range clamp to the first and last.
    EXPECT_EQ(buffer_offset_of_column(b.get(), -4, 1), 1);
    EXPECT_EQ(buffer_offset_of_column(b.get(), 40, 1), 9);
    EXPECT_EQ(buffer_offset_from_utf16(b.get(), 40, 1), 9);
    EXPECT_EQ(buffer_offset_from_utf16(b.get(), 1, 0), 4);
    EXPECT_EQ(buffer_offset_from_utf16(b.get(), 2, 3), 7);
}

TEST(GraphemeStarts, AbsentBufferAndEditor) {
    std::span<const int64_t> starts;
    EXPECT_EQ(buffer_line_grapheme_starts(nullptr, 0, starts), "");
    // Without a buffer there is no boundary at all, unlike an empty line, which has one.
    EXPECT_TRUE(starts.empty());
    EXPECT_EQ(buffer_column_of_offset(nullptr, 5), 0);
    EXPECT_EQ(buffer_offset_of_column(nullptr, 1, 1), 0);
    EXPECT_EQ(buffer_offset_from_utf16(nullptr, 1, 1), 0);
    EXPECT_EQ(buffer_prev_grapheme_offset(nullptr, 3), 0);
    EXPECT_EQ(buffer_next_grapheme_offset(nullptr, 3), 0);
    Editor e;
    EXPECT_EQ(buffer_next_grapheme_offset(&e, 3), 0);
    // Starts away from 0 to show that the line is written even when the editor has no buffer.
    int64_t line = 7;
    EXPECT_EQ(editor_cursor_lsp_position(&e, &line), 0);
    EXPECT_EQ(line, 0);
}

TEST(Utf16, ColumnInsideSurrogatePairAndPastTheLine) {
    auto b = buffer_from_text("\xF0\x9F\x98\x80x\xF0\x9F\x98\x80");
    // The text is 4 + 1 + 4 bytes but 2 + 1 + 2 UTF-16 units. Column 1 falls between the halves of
    // the first pair and rounds up to the character's end at 4, as column 4 does to 9.
    EXPECT_EQ(buffer_offset_from_utf16(b.get(), 0, 1), 4);
    EXPECT_EQ(buffer_offset_from_utf16(b.get(), 0, 2), 4);
    EXPECT_EQ(buffer_offset_from_utf16(b.get(), 0, 3), 5);
    EXPECT_EQ(buffer_offset_from_utf16(b.get(), 0, 4), 9);
    EXPECT_EQ(buffer_offset_from_utf16(b.get(), 0, 5), 9);
    Editor e;
    e.buffer = b.get();
    e.cursor = 1000;  // past the end: the line's end
    // The line pointer is optional; the returned column does not depend on it.
    EXPECT_EQ(editor_cursor_lsp_position(&e, nullptr), 5);
    e.cursor = -3;
    EXPECT_EQ(editor_cursor_lsp_position(&e, nullptr), 0);
}

TEST(WordClass, Classes) {
    // Word takes in letters and numbers of any script, such as superscript two (0xB2) and one half
    // (0xBD). Space includes invisible characters such as 0x200B and 0xFEFF, but the joiners
    // 0x200C and 0x200D and a lone combining mark are Other. So are surrogates and values above
    // 0x10FFFF, which are not characters.
    struct Case {
        uint32_t cp;
        Word_Class want;
    } cases[] = {
        {'_', Word_Class::Word},     {'a', Word_Class::Word},      {'Z', Word_Class::Word},
        {'7', Word_Class::Word},     {0xB2, Word_Class::Word},     {0xBD, Word_Class::Word},
        {0xE9, Word_Class::Word},    {0x4E2D, Word_Class::Word},   {0x1D400, Word_Class::Word},
        {0x0661, Word_Class::Word},  {0x2167, Word_Class::Word},   {0xD55C, Word_Class::Word},
        {' ', Word_Class::Space},    {'\t', Word_Class::Space},    {'\n', Word_Class::Space},
        {'\r', Word_Class::Space},   {0x0B, Word_Class::Space},    {0x0C, Word_Class::Space},
        {0x85, Word_Class::Space},   {0xA0, Word_Class::Space},    {0x1680, Word_Class::Space},
        {0x2000, Word_Class::Space}, {0x200A, Word_Class::Space},  {0x200B, Word_Class::Space},
        {0x200E, Word_Class::Space}, {0x200F, Word_Class::Space},  {0x2028, Word_Class::Space},
        {0x2029, Word_Class::Space}, {0x202F, Word_Class::Space},  {0x205F, Word_Class::Space},
        {0x3000, Word_Class::Space}, {0xFEFF, Word_Class::Space},  {'-', Word_Class::Other},
        {'(', Word_Class::Other},    {'.', Word_Class::Other},     {0x01, Word_Class::Other},
        {0x1F, Word_Class::Other},   {0x7F, Word_Class::Other},    {0x200C, Word_Class::Other},
        {0x200D, Word_Class::Other}, {0x0301, Word_Class::Other},  {0x1F600, Word_Class::Other},
        {0xFFFD, Word_Class::Other}, {0, Word_Class::Other},       {0x110000, Word_Class::Other},
        {0xD800, Word_Class::Other},
    };
    for (auto c : cases) EXPECT_EQ(rune_word_class(c.cp), c.want) << std::hex << c.cp;
}

TEST(FindForward, Windows) {
    std::string text(70000, 'x');
    text.replace(65538, 6, "needle");  // straddles the first window of 65541 bytes
    auto b = buffer_from_text(text);
    // 65541 is 65536 plus the 5 bytes by which a 6-byte needle can overhang. The match needs bytes
    // 65538 to 65543 and the first window ends at 65540, so it has to be found by a later,
    // overlapping window.
    EXPECT_EQ(buffer_find_forward(b.get(), 0, "needle"), 65538);
    EXPECT_EQ(buffer_find_forward(b.get(), 65538, "needle"), 65538);
    // A match may begin exactly at the start offset, as above, but not one byte before it.
    EXPECT_EQ(buffer_find_forward(b.get(), 65539, "needle"), -1);
    // A negative start counts as 0, and the x just before the needle gives 65537.
    EXPECT_EQ(buffer_find_forward(b.get(), -10, "xn"), 65537);
    EXPECT_EQ(buffer_find_forward(b.get(), 69995, "xxxxxxxx"), -1);  // longer than what is left
    EXPECT_EQ(buffer_find_forward(b.get(), 1 << 30, "x"), -1);
    EXPECT_EQ(buffer_find_forward(b.get(), 0, ""), -1);
    EXPECT_EQ(buffer_find_forward(nullptr, 0, "x"), -1);
    // Case-sensitive, and found across the gap after an edit.
    auto c = buffer_from_text("Hello world");
    // The empty range 5 to 5 makes this an insertion and the text "Hello, world". The match at 4
    // then takes in bytes from before, inside and after the inserted text.
    buffer_replace(*c, 5, 5, ",");
    EXPECT_EQ(buffer_find_forward(c.get(), 0, "o, w"), 4);
    EXPECT_EQ(buffer_find_forward(c.get(), 0, "hello"), -1);
}

}  // namespace
}  // namespace qv
