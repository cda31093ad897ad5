/*
 * Checks a gap buffer and its line index against a plain string model that works out line starts,
 * line ends, columns and UTF-16 lengths from scratch. replace_both applies one edit to both sides;
 * check_edit then compares the returned Buffer_Edit with positions taken from the model before and
 * after the edit, and expect_matches compares the text, the line queries and the sums kept inside
 * the index. Tables cover chosen edge cases and a seeded random run mixes them. The file tests
 * work in temporary folders and cover loading, saving, large files, failed writes and leftover
 * temporary files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/buffer.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace qv {
namespace {

// A plain model of the text: lines split after every "\n".
struct Model {
    std::string text;
    // There is always a first start at 0, so empty text has one line. "a\n" gives {0, 2}: the
    // second line is empty and starts at the end of the text. Each call scans the whole text, so
    // loops compute the starts once and pass them on.
    std::vector<int64_t> starts() const {
        std::vector<int64_t> s{0};
        for (size_t i = 0; i < text.size(); i++)
            if (text[i] == '\n') s.push_back(int64_t(i) + 1);
        return s;
    }
    // Takes the next line's start, or the text's length for the last line, and steps back over
    // "\n" and then at most one "\r": "x\r\r\n" ends at 2, with the first CR kept as content.
    int64_t line_end(int64_t line, const std::vector<int64_t>& s) const {
        int64_t end = line + 1 < int64_t(s.size()) ? s[size_t(line) + 1] : int64_t(text.size());
        if (end > s[size_t(line)] && text[size_t(end) - 1] == '\n') {
            end--;
            if (end > s[size_t(line)] && text[size_t(end) - 1] == '\r') end--;
        }
        return end;
    }
    int64_t line_end(int64_t line) const { return line_end(line, starts()); }
    static int64_t line_of(int64_t off, const std::vector<int64_t>& s) {
        return int64_t(std::upper_bound(s.begin(), s.end(), std::max<int64_t>(off, 0)) - s.begin()) - 1;
    }
    int64_t line_of(int64_t off) const { return line_of(off, starts()); }
};

// An independent UTF-16 count: decode strictly, invalid bytes one unit each.
int64_t model_utf16(const std::string& s) {
    int64_t units = 0;
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = s[i];
        // Sequence length from the lead byte's high bits: 110 means 2 bytes, 1110 means 3 and
        // 11110 means 4. A stray continuation byte or any other lead gives 0, which counts as
        // invalid.
        int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = n > 0 && i + n <= s.size();
        uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        // Stops at the first byte that is not of the form 10xxxxxx; what cp holds by then no
        // longer matters, as ok is false.
        for (int k = 1; ok && k < n; k++) {
            unsigned char d = s[i + k];
            if ((d & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // The smallest code point that needs n bytes, indexed by n. C0 AF decodes to 0x2F, below
        // the 0x80 required for two bytes, and is refused as overlong.
        static const uint32_t mins[] = {0, 0, 0x80, 0x800, 0x10000};
        if (ok && (cp < mins[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (!ok) {
            // Only one byte is skipped, and the ones after it are decoded afresh. That is why the
            // truncated F0 9F 98 counts three units, not one.
            units++;
            i++;
        } else {
            units += cp > 0xFFFF ? 2 : 1;
            i += size_t(n);
        }
    }
    return units;
}

// A position in the form Buffer_Edit reports it: a line counted from 0, a column in bytes, and the
// same column in UTF-16 units.
struct Col {
    int64_t line, column, utf16;
};
Col model_position(const Model& m, int64_t off) {
    int64_t line = m.line_of(off);
    int64_t start = m.starts()[size_t(line)];
    // The column stops at the line's end, so offsets inside a line break share it: in "a\r\nb",
    // offset 2 is the LF and gets column 1, like the CR at offset 1.
    int64_t column = std::max<int64_t>(0, std::min(off - start, m.line_end(line) - start));
    return {line, column, model_utf16(m.text.substr(size_t(start), size_t(column)))};
}

// A failed ASSERT leaves only this function, not the test that called it; a caller that must stop
// has to ask HasFatalFailure itself.
void expect_matches(const Buffer& b, const Model& m) {
    ASSERT_EQ(buffer_snapshot(b), m.text);
    auto starts = m.starts();
    ASSERT_EQ(buffer_line_count(&b), int64_t(starts.size()));
    ASSERT_EQ(b.lines.byte_count, int64_t(m.text.size()));
    for (size_t l = 0; l < starts.size(); l++) {
        ASSERT_EQ(buffer_line_start(&b, int64_t(l)), starts[l]) << "line " << l;
        ASSERT_EQ(buffer_line_end(&b, int64_t(l)), m.line_end(int64_t(l), starts)) << "line " << l;
    }
    // Runs up to and including the text's length, since the end of the text is a valid cursor
    // offset.
    for (int64_t off = 0; off <= int64_t(m.text.size()); off++)
        ASSERT_EQ(buffer_line_of_offset(&b, off), Model::line_of(off, starts)) << "offset " << off;
    // Structural invariants of the index.
    const Line_Index& li = b.lines;
    // Running totals of the blocks already visited, which is what each block's two prefix entries
    // must hold.
    int64_t lines = 0, bytes = 0;
    for (size_t i = 0; i < li.blocks.size(); i++) {
        ASSERT_LE(li.blocks[i]->count, 256);
        // A block that loses its last line must be dropped; only an index with a single block may
        // hold an empty one.
        ASSERT_TRUE(li.blocks[i]->count > 0 || li.blocks.size() == 1);
        ASSERT_EQ(li.block_line_starts[i], uint32_t(lines));
        ASSERT_EQ(li.block_byte_starts[i], bytes);
        int64_t sum = 0;
        // Adds up the stored line lengths, since the block's own byte total is updated separately
        // and could drift from them.
        for (int64_t k = 0; k < li.blocks[i]->count; k++) sum += li.blocks[i]->lengths[k];
        ASSERT_EQ(sum, li.blocks[i]->bytes);
        lines += li.blocks[i]->count;
        bytes += sum;
    }
    ASSERT_EQ(lines, li.line_count);
}

// Expects start and old_end already clamped to the old text. The start and old end are located in
// the text before the edit and the new end in the text after it, because line and column mean
// something only in the text they belong to.
void check_edit(const Buffer_Edit& e, const Model& before, const Model& after, int64_t start, int64_t old_end,
                int64_t inserted) {
    EXPECT_EQ(e.start, start);
    EXPECT_EQ(e.old_end, old_end);
    EXPECT_EQ(e.new_end, start + inserted);
    Col s = model_position(before, start), o = model_position(before, old_end),
        n = model_position(after, start + inserted);
    EXPECT_EQ(e.start_line, s.line);
    EXPECT_EQ(e.start_column, s.column);
    EXPECT_EQ(e.start_utf16, s.utf16);
    EXPECT_EQ(e.old_end_line, o.line);
    EXPECT_EQ(e.old_end_column, o.column);
    EXPECT_EQ(e.old_end_utf16, o.utf16);
    EXPECT_EQ(e.new_end_line, n.line);
    EXPECT_EQ(e.new_end_column, n.column);
    EXPECT_EQ(e.new_end_utf16, n.utf16);
}

// Applies a replacement to both and compares everything.
void replace_both(Buffer& b, Model& m, int64_t start, int64_t end, const std::string& text) {
    int64_t len = int64_t(m.text.size());
    // The model's copy of the clamping rule: start into the text, then end between start and the
    // text's length. {4, 2} becomes an insertion at 4 and {-5, -1} one at 0. buffer_replace gets
    // the raw values and has to arrive at the same range.
    int64_t s = std::clamp<int64_t>(start, 0, len);
    int64_t e = std::clamp<int64_t>(end, s, len);
    Model before = m;
    m.text.replace(size_t(s), size_t(e - s), text);
    // Saved first because the replacement changes the buffer in place. Each call must raise the
    // version by exactly one, even one that changes nothing.
    uint64_t version = b.version;
    Buffer_Edit edit = buffer_replace(b, start, end, text);
    EXPECT_EQ(edit.version, int64_t(version + 1));
    check_edit(edit, before, m, s, e, int64_t(text.size()));
    expect_matches(b, m);
}

// Every line ends in a break, so a buffer made from n lines counts n + 1, the last one empty.
std::string lines_of(int n, const std::string& prefix = "line") {
    std::string s;
    for (int i = 0; i < n; i++) s += prefix + std::to_string(i) + "\n";
    return s;
}

TEST(Buffer, EmptyBufferIsOneEmptyLine) {
    auto b = buffer_empty();
    EXPECT_EQ(b->version, 1u);
    EXPECT_FALSE(b->modified);
    EXPECT_EQ(b->gap.capacity, 1048576);
    EXPECT_EQ(buffer_line_count(b.get()), 1);
    EXPECT_EQ(buffer_line_end(b.get(), 0), 0);
    expect_matches(*b, Model{});
}

TEST(Buffer, AbsentBufferQueriesAreZero) {
    EXPECT_EQ(buffer_line_start(nullptr, 3), 0);
    EXPECT_EQ(buffer_line_end(nullptr, 3), 0);
    EXPECT_EQ(buffer_line_of_offset(nullptr, 3), 0);
    EXPECT_EQ(buffer_utf16_length(nullptr, 0, 3), 0);
    EXPECT_FALSE(buffer_write_raw(nullptr, "/tmp/x"));
}

TEST(Buffer, LineBreakShapes) {
    // ends holds the expected end of each line, before its break, and its size is the expected
    // number of lines.
    struct Case {
        std::string text;
        std::vector<int64_t> ends;
    } cases[] = {
        {"", {0}},
        {"a\n", {1, 2}},
        {"a\r\nb", {1, 4}},
        {"a\rb", {3}},            // a lone CR is not a break
        {"\n\n", {0, 1, 2}},
        {"\r\n", {0, 2}},
        {"x\r\r\n", {2, 4}},
    };
    for (const auto& c : cases) {
        auto b = buffer_from_text(c.text);
        expect_matches(*b, Model{c.text});
        ASSERT_EQ(buffer_line_count(b.get()), int64_t(c.ends.size())) << c.text;
        for (size_t i = 0; i < c.ends.size(); i++) EXPECT_EQ(buffer_line_end(b.get(), int64_t(i)), c.ends[i]);
    }
    // The LF of a CR LF belongs to its line; both bytes get the CR's column.
    auto b = buffer_from_text("a\r\nb");
    EXPECT_EQ(buffer_line_of_offset(b.get(), 2), 0);
    EXPECT_EQ(buffer_byte_column(b.get(), 1), 1);
    EXPECT_EQ(buffer_byte_column(b.get(), 2), 1);
}

TEST(Buffer, ReplacementTable) {
    // The steps of a case run in order on one buffer, so the offsets of a later step refer to the
    // text the earlier ones left.
    struct Step {
        int64_t start, end;
        std::string text;
    };
    struct Case {
        const char* name;
        std::string initial;
        std::vector<Step> steps;
    };
    // 600 lines and the empty one after them need at least three blocks of 256, so an edit in the
    // middle can span a whole block.
    std::string big = lines_of(600);
    std::string crlf;
    for (int i = 0; i < 300; i++) crlf += "r" + std::to_string(i) + "\r\n";
    // In "split a CRLF", the X goes between the two bytes and makes "a\rX\nb": the CR is now
    // content and the line's end moves from 1 to 3. The second step deletes that CR. In "UTF-8
    // columns", byte and UTF-16 columns differ, as the first character takes four bytes but two
    // units.
    std::vector<Case> cases = {
        {"insert into empty", "", {{0, 0, "hello"}, {5, 5, "\nworld\n"}, {0, 0, "\n"}}},
        {"delete everything", big, {{0, int64_t(big.size()), ""}}},
        {"start after end inserts at start", "abcdef", {{4, 2, "X"}}},
        {"start beyond the text appends", "abc", {{100, 200, "Z"}}},
        {"negative range clamps", "abc", {{-5, -1, "Q"}}},
        {"empty replace", "abc\ndef", {{2, 2, ""}}},
        {"replace across blocks", big, {{100, int64_t(big.size()) - 100, "joined\nhere"}}},
        {"delete whole blocks", big, {{int64_t(lines_of(10).size()), int64_t(lines_of(400).size()), ""}}},
        {"CRLF lines", crlf, {{3, 40, "x\r\ny\r"}, {0, 1, "\n"}, {int64_t(crlf.size()) - 2, int64_t(crlf.size()) - 1, ""}}},
        {"split a CRLF", "a\r\nb", {{2, 2, "X"}, {1, 2, ""}}},
        {"paste many lines in the middle", big, {{int64_t(big.size()) / 2, int64_t(big.size()) / 2, lines_of(1000, "p")}}},
        {"UTF-8 columns", "\xF0\x9F\x98\x80" "ab\xC3\xA9\ncd", {{4, 6, "\xE2\x82\xAC"}, {0, 0, "\xFF\xFE"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = buffer_from_text(c.initial);
        Model m{c.initial};
        expect_matches(*b, m);
        for (const auto& s : c.steps) replace_both(*b, m, s.start, s.end, s.text);
        // Holds for "empty replace" as well: replacing nothing with nothing still leaves the
        // buffer marked as modified.
        EXPECT_TRUE(b->modified);
    }
}

TEST(Buffer, BlockBoundaries) {
    // Inserting into a full block of 256 lines splits it 128/128; the new line stays in the lower
    // half at places up to 128 and goes to the upper half beyond.
    for (int64_t place : {0, 127, 128, 129, 255, 256}) {
        SCOPED_TRACE(place);
        Line_Index li;
        // Exactly fills one block, so that the next insertion has to split it. The inserted length
        // of 9 stands out among the 2s.
        for (int i = 0; i < 256; i++) line_index_append_length(li, 2);
        // Appending is followed by a rebuild of the prefix arrays before the index is edited or
        // queried.
        line_index_rebuild_prefixes(li);
        line_index_insert_one(li, place, 9);
        ASSERT_EQ(li.blocks.size(), 2u);
        EXPECT_EQ(li.line_count, 257);
        EXPECT_EQ(li.byte_count, 256 * 2 + 9);
        // Place 128 is the edge: the line goes to the end of the lower half, which then holds 129.
        // Place 129 becomes index 1 of the upper half.
        if (place <= 128) {
            EXPECT_EQ(li.blocks[0]->count, 129);
            EXPECT_EQ(li.blocks[0]->lengths[place], 9u);
            EXPECT_EQ(li.blocks[0]->bytes, 128 * 2 + 9);
        } else {
            EXPECT_EQ(li.blocks[0]->count, 128);
            EXPECT_EQ(li.blocks[1]->lengths[place - 128], 9u);
            EXPECT_EQ(li.blocks[1]->bytes, 128 * 2 + 9);
        }
        EXPECT_EQ(line_index_length(li, place), 9u);
        EXPECT_EQ(li.block_line_starts[1], uint32_t(li.blocks[0]->count));
    }
    // Removing the only line of a block drops the block, unless it is the only one.
    Line_Index li;
    // One line more than a block holds, so the second block has a single line, number 256.
    for (int i = 0; i < 257; i++) line_index_append_length(li, 1);
    line_index_rebuild_prefixes(li);
    ASSERT_EQ(li.blocks.size(), 2u);
    line_index_remove_one(li, 256);
    EXPECT_EQ(li.blocks.size(), 1u);
    // Takes the first line away each time until the block is empty; being the only block, it
    // stays.
    for (int i = 0; i < 256; i++) line_index_remove_one(li, 0);
    EXPECT_EQ(li.blocks.size(), 1u);
    EXPECT_EQ(li.line_count, 0);

    // Edits around lines 127, 128, 129, 255, 256 and 512 of a buffer, checked against the model.
    std::string text = lines_of(1000);
    auto b = buffer_from_text(text);
    Model m{text};
    for (int64_t line : {127, 128, 129, 256, 255, 512}) {
        int64_t s = buffer_line_start(b.get(), line);
        // Removes the break before the line and its first character, which joins two lines; the
        // next edit then inserts two breaks after the "#". Each round thus adds one line, and
        // later line numbers refer to the text as already edited.
        replace_both(*b, m, s - 1, s + 1, "#");
        replace_both(*b, m, s, s, "\n\n");
    }
}

TEST(Buffer, RandomEditsMatchModel) {
    // The fixed seed makes a failing run repeatable with the same standard library.
    std::mt19937 rng(12345);
    const char* pieces[] = {"a", "\n", "\r\n", "\r", "xyz\n\n", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xFF", "\n\n\n\n\n\n\n\n"};
    auto b = buffer_empty();
    Model m;
    for (int step = 0; step < 4000; step++) {
        int64_t len = int64_t(m.text.size());
        std::uniform_int_distribution<int64_t> pos(0, len);
        // Any byte offset will do, so edits also land inside a multi-byte character or between a
        // CR and its LF.
        int64_t start = pos(rng);
        // Most replaced ranges are at most 8 bytes long; about one in four may reach 400. Both are
        // capped at what is left of the text.
        int64_t end = start + std::uniform_int_distribution<int64_t>(0, std::min<int64_t>(len - start, rng() % 4 == 0 ? 400 : 8))(rng);
        std::string text;
        int n = int(rng() % 6);
        if (rng() % 50 == 0) n = 300;  // sometimes paste enough lines to split blocks
        for (int i = 0; i < n; i++) text += pieces[rng() % std::size(pieces)];
        // About a third of the steps insert nothing, which keeps deletions frequent and the text
        // from growing without check.
        if (rng() % 3 == 0) text.clear();
        int64_t s = std::clamp<int64_t>(start, 0, len), e = std::clamp<int64_t>(end, s, len);
        Model before = m;
        m.text.replace(size_t(s), size_t(e - s), text);
        Buffer_Edit edit = buffer_replace(*b, start, end, text);
        check_edit(edit, before, m, s, e, int64_t(text.size()));
        // The full comparison visits every offset, so it runs on every 97th step and on the last
        // 19; the steps between compare only the byte count.
        if (step % 97 == 0 || step > 3980) expect_matches(*b, m);
        else ASSERT_EQ(b->lines.byte_count, int64_t(m.text.size()));
        // An ASSERT that fails inside expect_matches returns only from there; without this check
        // the loop would go on with two sides that no longer agree.
        if (HasFatalFailure()) return;
    }
    expect_matches(*b, m);
}

TEST(Buffer, Utf16Lengths) {
    struct Case {
        std::string text;
        int64_t units;
    } cases[] = {
        {"abc", 3},
        {"\xC3\xA9", 1},
        {"\xE2\x82\xAC", 1},
        {"\xF0\x9F\x98\x80", 2},       // above U+FFFF: a surrogate pair
        {"\xFF", 1},                    // invalid byte
        {"\xF0\x9F\x98", 3},            // truncated sequence: three invalid bytes
        {"\xED\xA0\x80", 3},            // an encoded surrogate is not a code point
        {"\xC0\xAF", 2},                // overlong
        {"a\xF0\x9F\x98\x80" "b", 4},
    };
    for (const auto& c : cases) {
        auto b = buffer_from_text(c.text);
        EXPECT_EQ(buffer_utf16_length(b.get(), 0, int64_t(c.text.size())), c.units) << c.text;
        EXPECT_EQ(utf16_length(c.text), c.units);
        // The table also tests the model's own counter, because the column checks of the edit
        // tests rely on it.
        EXPECT_EQ(model_utf16(c.text), c.units);
    }
    // The window never reaches past offset + count.
    auto b = buffer_from_text("\xF0\x9F\x98\x80");
    // Half of the four-byte character is two invalid bytes of one unit each; the result equals
    // that of the whole pair only by chance.
    EXPECT_EQ(buffer_utf16_length(b.get(), 0, 2), 2);
    EXPECT_EQ(buffer_utf16_length(b.get(), 0, 0), 0);
}

TEST(Buffer, CopyRangeAcrossTheGap) {
    auto b = buffer_from_text("hello world");
    buffer_replace(*b, 5, 5, ",");  // gap now sits after the comma
    char dest[20] = {};
    // Offsets 3 to 8 of "hello, world" lie on both sides of the gap, so the copy has to join two
    // pieces.
    EXPECT_EQ(buffer_copy_range(*b, 3, 6, dest), 6);
    EXPECT_EQ(std::string(dest, 6), "lo, wo");
    // The start is moved from -4 to 0 without shortening the count of 3; the span's size then cuts
    // the copy to 2 bytes.
    EXPECT_EQ(buffer_copy_range(*b, -4, 3, std::span<char>(dest, 2)), 2);
    EXPECT_EQ(std::string(dest, 2), "he");
    EXPECT_EQ(buffer_copy_range(*b, 100, 5, dest), 0);
    EXPECT_EQ(buffer_copy_range(*b, 0, 0, dest), 0);
    std::vector<char> line;
    EXPECT_EQ(buffer_line_text(*b, 0, line), "hello, world");
}

TEST(Buffer, GapGrowsAtLeastDoubling) {
    // Room for four bytes: "ab" fits, but the ten bytes after it do not and force the storage to
    // grow.
    Gap_Buffer g = gap_buffer_make(4);
    gap_buffer_insert(g, 0, "ab");
    gap_buffer_insert(g, 1, std::string(10, 'x'));
    // After growing, the gap is at least 1 MiB less the ten bytes just inserted.
    EXPECT_GE(g.gap_end - g.gap_start, 1048576 - 10);
    EXPECT_EQ(g.length, 12);
    std::string s(size_t(g.length), '\0');
    gap_buffer_copy(g, 0, g.length, s.data());
    EXPECT_EQ(s, "a" + std::string(10, 'x') + "b");
    gap_buffer_destroy(g);
    EXPECT_EQ(g.capacity, 0);
}

TEST(BufferFiles, LoadAndSaveRoundTrip) {
    test::Temp_Dir dir;
    std::string text = "first\r\nsecond\n\xFF\xFE binary \0 zero\n";
    text.push_back('\0');
    std::string path = dir.write("a.txt", text);
    auto b = buffer_load(path);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->gap.gap_end - b->gap.gap_start, 1048576);
    EXPECT_EQ(buffer_snapshot(*b), text);
    expect_matches(*b, Model{text});
    // Edits before saving, so that the gap has been moved and partly filled; the file must hold
    // the text without it.
    buffer_replace(*b, 0, 5, "1st");
    ASSERT_TRUE(buffer_write_raw(b.get(), path));
    EXPECT_EQ(test::read_file(path), "1st" + text.substr(5));

    auto empty = dir.write("empty.txt", "");
    auto e = buffer_load(empty);
    ASSERT_TRUE(e);
    EXPECT_EQ(buffer_line_count(e.get()), 1);
}

// A file large enough for its own mapping, read in pieces: every line is found where it is,
// whether its break falls on a piece's or a 64-byte stride's edge, it spans pieces, or the
// file ends without a break; the text built from a string counts the same.
TEST(BufferFiles, LargeFileLinesAcrossPieceEdges) {
    test::Temp_Dir dir;
    std::string text;
    std::mt19937 rng(5);
    // Lengths just below, at and above 64 put breaks on either side of a stride's edge.
    const size_t lengths[] = {0, 1, 15, 62, 63, 64, 65, 127, 300, 4095};
    while (text.size() < 9u << 20) {
        size_t n = lengths[rng() % std::size(lengths)];
        if (rng() % 4000 == 0) n = (1u << 20) + rng() % 300;  // a line longer than a piece
        text.append(n, char('a' + rng() % 26));
        text += rng() % 7 == 0 ? "\r\n" : "\n";
    }
    // Breaks right at the edges of the first pieces.
    for (size_t edge : {size_t(1) << 20, size_t(2) << 20, (size_t(3) << 20) - 1}) text[edge] = '\n';
    text += "no break at the end";
    // Taken only now, since the edges and the tail above change where lines start.
    std::vector<int64_t> starts = Model{text}.starts();
    // Compares line starts only; expect_matches would also query each of the more than nine
    // million offsets.
    auto check = [&](const Buffer& b, const char* how) {
        ASSERT_EQ(buffer_line_count(&b), int64_t(starts.size())) << how;
        ASSERT_EQ(b.lines.byte_count, int64_t(text.size())) << how;
        for (size_t l = 0; l < starts.size(); ++l)
            ASSERT_EQ(buffer_line_start(&b, int64_t(l)), starts[l]) << how << " line " << l;
    };
    auto loaded = buffer_load(dir.write("big.txt", text));
    ASSERT_TRUE(loaded);
    // Compared with == inside EXPECT_TRUE so that a failure does not print two texts of over 9
    // MiB.
    EXPECT_TRUE(buffer_snapshot(*loaded) == text);
    check(*loaded, "loaded");
    check(*buffer_from_text(text), "from text");
    // Edits move the gap through the large storage and grow it.
    buffer_replace(*loaded, 5, 5, std::string(3u << 20, 'x'));
    // Measured after the first insertion, so that the second one lands at the very end and the gap
    // has to cross the whole text from near its start.
    int64_t end = buffer_length(loaded.get());
    buffer_replace(*loaded, end, end, "\nend");
    std::string edited = text.substr(0, 5) + std::string(3u << 20, 'x') + text.substr(5) + "\nend";
    EXPECT_TRUE(buffer_snapshot(*loaded) == edited);
    // The inserted x's contain no break, so only "\nend" adds a line.
    EXPECT_EQ(buffer_line_count(loaded.get()), int64_t(starts.size()) + 1);
}

TEST(BufferFiles, BadInputFailsCleanly) {
    test::Temp_Dir dir;
    std::string err;
    EXPECT_FALSE(buffer_load(dir.file("missing.txt"), &err));
    EXPECT_FALSE(buffer_load(dir.path, &err));  // a folder
    EXPECT_FALSE(buffer_load("/dev/null", &err));  // not a regular file
    auto b = buffer_from_text("text");
    // Writing into a folder that does not exist leaves nothing behind.
    EXPECT_FALSE(buffer_write_raw(b.get(), dir.file("nope/x.txt")));
    EXPECT_FALSE(buffer_write_raw(b.get(), ""));
    // Writing over a folder fails and leaves the folder alone.
    make_dirs(dir.file("sub"));
    EXPECT_FALSE(buffer_write_raw(b.get(), dir.file("sub")));
    auto entries = list_dir(dir.path);
    ASSERT_TRUE(entries);
    // The one entry is "sub" itself; a temporary file left by the failed write would make it two.
    EXPECT_EQ(entries->size(), 1u);
}

TEST(BufferFiles, FailedSaveKeepsTheOldFile) {
    // A write that fails half way (the file-size limit stands in for a full disk, and works for
    // root too) must leave the old file whole and no temporary file behind.
    test::Temp_Dir dir;
    std::string path = dir.write("keep.txt", "precious\n");
    auto b = buffer_from_text(std::string(100000, 'x'));
    // The limit and the ignored signal apply to the whole process, so they are set in a child and
    // the test process keeps its own.
    pid_t pid = fork();
    if (pid == 0) {
        // By default this signal ends the process when the limit is hit; ignored, it lets the
        // write fail with an error that buffer_write_raw can report.
        signal(SIGXFSZ, SIG_IGN);
        // 4096 bytes against a text of 100000, so the write gets started but cannot finish.
        rlimit lim{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &lim);
        // _exit leaves without running exit handlers or flushing output buffers inherited from the
        // parent, which could otherwise print twice. Code 3 stands for the failure this test
        // wants.
        _exit(buffer_write_raw(b.get(), path) ? 0 : 3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The exit code below means something only if the child exited by itself and was not ended by
    // a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(test::read_file(path), "precious\n");
    auto entries = list_dir(dir.path);
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), 1u);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// A save killed half way leaves its temporary file; the next save or open of the file removes it.
TEST(Buffer, SavingOrOpeningRemovesWhatADeadSaveLeft) {
    test::Temp_Dir dir;
    std::string path = dir.write("big.txt", "text\n");
    // Plants a leftover beside big.txt: the same name with a leading dot and a six-character
    // suffix. It returns the path so that the test can check that the file is gone.
    auto leave_temporary = [&] {
        std::string tmp = dir.write(".big.txt.Q7w2Er", "half");
        struct timespec t[2];
        clock_gettime(CLOCK_REALTIME, &t[0]);
        // Sets both the access and the modification time 30 seconds back, so the file does not
        // look as if a save were writing it right now.
        t[0].tv_sec -= 30;
        t[1] = t[0];
        utimensat(AT_FDCWD, tmp.c_str(), t, 0);
        return tmp;
    };
    std::string tmp = leave_temporary();
    auto b = buffer_load(path);
    ASSERT_TRUE(b);
    EXPECT_FALSE(file_stat(tmp)) << "opened";
    // Planted again because opening the file already removed the first one; this round tests
    // saving by itself.
    tmp = leave_temporary();
    ASSERT_TRUE(buffer_write_raw(b.get(), path));
    EXPECT_FALSE(file_stat(tmp)) << "saved";
    EXPECT_EQ(test::read_file(path), "text\n");
}

}  // namespace
}  // namespace qv
