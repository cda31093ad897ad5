// Columns, UTF-16 columns and caret steps on lines too long to segment whole, which answer from
// checkpoints that edits keep: every answer must be the one a plain count from the line's start
// gives, however the line was edited before.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/buffer.h"
#include "core/edit_history.h"
#include "core/editor.h"
#include "core/long_line.h"
#include "core/project.h"
#include "core/text_position.h"

namespace qv {
namespace {

// The plain answers for one line's text: whole-line segmentation and counts from its start.
struct Plain_Line {
    std::string text;
    std::vector<int64_t> starts;  // grapheme starts, then the length
    explicit Plain_Line(std::string t) : text(std::move(t)) { grapheme_starts(text, starts); }
    int64_t length() const { return int64_t(text.size()); }
    int64_t utf16(int64_t x) const { return utf16_length(std::string_view(text).substr(0, size_t(x))); }
    int64_t column(int64_t x) const {
        if (x >= length()) return int64_t(starts.size()) - 1;
        return int64_t(std::lower_bound(starts.begin(), starts.end(), x) - starts.begin());
    }
    int64_t next(int64_t x) const { return *std::upper_bound(starts.begin(), starts.end() - 1, x); }
    int64_t prev(int64_t x) const { return *(std::lower_bound(starts.begin(), starts.end(), x) - 1); }
    // Where a server's UTF-16 column lands: after the code point that reaches it.
    int64_t offset_from_utf16(int64_t target) const {
        int64_t walked = 0, units = 0, n = length();
        if (n == 0 || target < 1) return 0;
        while (walked < n) {
            uint32_t cp = 0;
            int len = decode_at(text.data() + walked, n - walked, cp);
            walked += len;
            if (walked >= n) break;
            units += cp > 0xFFFF ? 2 : 1;
            if (units >= target) break;
        }
        return walked;
    }
};

const Line_Checkpoints* checkpoints_of(const Buffer& b, int64_t line) {
    for (const Line_Checkpoints& c : b.long_lines)
        if (c.line == line) return &c;
    return nullptr;
}

// Every question on the line at a set of offsets (and the columns and UTF-16 columns found
// there), against the plain answers; the kept checkpoints themselves too.
void expect_line_answers(Buffer& b, int64_t line, const std::vector<int64_t>& near, const std::string& what) {
    std::vector<char> scratch;
    Plain_Line plain(std::string(buffer_line_text(b, line, scratch)));
    const int64_t s = buffer_line_start(&b, line), n = plain.length();
    std::vector<int64_t> offsets = {0, 1, n - 1, n};
    std::mt19937 rng{uint32_t(n)};
    for (int i = 0; i < 8; i++) offsets.push_back(int64_t(rng() % uint32_t(n + 1)));
    for (int64_t x : near)
        for (int64_t d = -4; d <= 4; d++) offsets.push_back(x - s + d);
    if (const Line_Checkpoints* c = checkpoints_of(b, line)) {
        for (const Line_Checkpoint& m : c->marks) {
            ASSERT_LE(m.offset, n) << what;
            EXPECT_EQ(m.utf16, plain.utf16(m.offset)) << what << " checkpoint at " << m.offset;
            EXPECT_EQ(m.column, plain.column(m.offset)) << what << " checkpoint at " << m.offset;
            offsets.push_back(m.offset);
        }
    }
    Editor e;
    e.buffer = &b;
    for (int64_t x : offsets) {
        if (x < 0 || x > n) continue;
        SCOPED_TRACE(what + " at " + std::to_string(x) + " of " + std::to_string(n));
        int64_t column = plain.column(x), units = plain.utf16(x);
        ASSERT_EQ(buffer_column_of_offset(&b, s + x), column);
        ASSERT_EQ(buffer_utf16_length(&b, s, x), units);
        e.cursor = s + x;
        ASSERT_EQ(editor_cursor_lsp_position(&e, nullptr), units);
        int64_t at_column = column < int64_t(plain.starts.size()) - 1 ? plain.starts[size_t(column)] : n;
        ASSERT_EQ(buffer_offset_of_column(&b, line, column), s + at_column);
        for (int64_t u : {units, units + 1})
            ASSERT_EQ(buffer_offset_from_utf16(&b, line, u), s + plain.offset_from_utf16(u)) << "units " << u;
        if (x < n) ASSERT_EQ(buffer_next_grapheme(&b, s + x), s + plain.next(x));
        if (x > 0) ASSERT_EQ(buffer_prev_grapheme(&b, s + x), s + plain.prev(x));
    }
    EXPECT_EQ(buffer_line_grapheme_count(&b, line), int64_t(plain.starts.size()) - 1) << what;
}

// A replacement whose edit record (what the language server is sent) must hold the plain counts.
Buffer_Edit replace_checked(Buffer& b, int64_t start, int64_t end, const std::string& text) {
    auto plain_utf16 = [&](int64_t offset) {
        int64_t line = buffer_line_of_offset(&b, offset);
        int64_t ls = buffer_line_start(&b, line);
        int64_t x = std::min(offset, buffer_line_end(&b, line));
        return utf16_length(buffer_text_range(b, ls, x));
    };
    int64_t want_start = plain_utf16(start), want_old_end = plain_utf16(end);
    Buffer_Edit edit = buffer_replace(b, start, end, text);
    EXPECT_EQ(edit.start_utf16, want_start) << "edit at " << start;
    EXPECT_EQ(edit.old_end_utf16, want_old_end) << "edit at " << start;
    EXPECT_EQ(edit.new_end_utf16, plain_utf16(edit.new_end)) << "edit at " << start;
    return edit;
}

// Lines of about 200 KB of one kind of text each.
struct Line_Kind {
    const char* name;
    std::vector<std::string> pieces;
};

const std::vector<Line_Kind>& line_kinds() {
    static const std::vector<Line_Kind> kinds = {
        {"ascii", {"int ", "x", " = ", "f(a, b);", "\t", "// note "}},
        {"mixed scripts", {"word ", "\xD0\x96\xD1\x8F", "\xE4\xB8\xAD\xE6\x96\x87", "e\xCC\x81", "o\xCC\x88\xCC\xA3",
                           "\xF0\x9F\x98\x80", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "\xED\x95\x9C", " "}},
        // No two ASCII bytes side by side anywhere: caret steps cannot restart near the caret.
        {"cjk only", {"\xE4\xB8\xAD", "\xE6\x96\x87", "\xE5\xAD\x97"}},
        {"invalid utf-8", {"\xFF", "\xE2\x82", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a", "\xCC\x81", "\xF0\x9F\x98"}},
        {"astral only", {"\xF0\x9F\x98\x80", "\xF0\x9D\x90\x80", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9"}},
        // One flag after another: where pairs start depends on everything before.
        {"regional indicators", {"\xF0\x9F\x87\xAB", "\xF0\x9F\x87\xB7", "\xF0\x9F\x87\xA9"}},
        // Clusters of hundreds of bytes straddle every checkpoint.
        {"long combining runs", {"a", "\xCC\x81\xCC\x81\xCC\x81\xCC\x81\xCC\x81\xCC\x81\xCC\x81\xCC\x81", "\xCC\xA3"}},
        {"lone carriage returns", {"a\r", "\rb", "x"}},
    };
    return kinds;
}

std::string line_of_kind(const Line_Kind& k, size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < size) s += k.pieces[rng() % k.pieces.size()];
    return s;
}

// A sequence of edits on line 1 of "head\n<line>\r\n" + "tail": each is applied, then the line
// (and the line the edit made, when it split one) is asked everything. Offsets are from the
// long line's start; checkpoints lie about every 16 KiB.
struct Long_Line_Edits : ::testing::TestWithParam<size_t> {};

TEST_P(Long_Line_Edits, AnswersMatchPlainCounts) {
    struct Edit {
        const char* what;
        int64_t at, length;
        std::string text;  // "{kind}" inserts 40 KB of the line's own kind
    };
    const std::vector<Edit> edits = {
        {"insert before every checkpoint", 5, 0, "x"},
        {"astral char straddling a checkpoint", 16384 - 2, 0, "\xF0\x9F\x98\x80"},
        {"combining mark at a checkpoint", 32768, 0, "\xCC\x81"},
        {"delete across a checkpoint", 49150, 10, ""},
        {"replace several checkpoints", 60000, 40000, "short"},
        {"insert many checkpoints' worth", 20000, 0, "{kind}"},
        {"half a sequence", 70000, 0, "\xE2\x82"},
        {"its last byte, completing it", 70002, 0, "\xAC"},
        {"a regional indicator, flipping the pairs after it", 3, 0, "\xF0\x9F\x87\xAB"},
        {"delete the last byte", -1, 1, ""},
        {"append at the end", -1, 0, "end"},
        {"a lone carriage return", 100000, 0, "\r"},
        {"split the line", 90000, 0, "\n"},
        {"join it again", 90000, 1, ""},
        {"delete the line's start", 0, 3, ""},
    };
    {
        const Line_Kind& kind = line_kinds()[GetParam()];
        std::string line = line_of_kind(kind, 200'000, 7);
        auto b = buffer_from_text("head\n" + line + "\r\ntail");
        const int64_t s = 5;
        expect_line_answers(*b, 1, {}, std::string(kind.name) + " before edits");
        for (const Edit& ed : edits) {
            std::string what = std::string(kind.name) + ": " + ed.what;
            int64_t n = buffer_line_end(b.get(), 1) - s;
            int64_t at = ed.at < 0 ? n + ed.at + 1 - ed.length : ed.at;
            if (ed.at == -1 && ed.length == 0) at = n;
            std::string text = ed.text == "{kind}" ? line_of_kind(kind, 40'000, 11) : ed.text;
            int64_t lines_before = buffer_line_count(b.get());
            replace_checked(*b, s + at, s + at + ed.length, text);
            // Checkpoints past a small edit outlive it (unless the flags' pairing changed).
            if (ed.length + int64_t(text.size()) < 16 && at + 20'000 < n && buffer_line_count(b.get()) == lines_before &&
                std::string(kind.name) != "regional indicators" && std::string(ed.what).find("flipping") == std::string::npos) {
                const Line_Checkpoints* c = checkpoints_of(*b, 1);
                ASSERT_NE(c, nullptr) << what;
                EXPECT_GT(c->marks.back().offset, at + 16384) << what;
            }
            expect_line_answers(*b, 1, {s + at, s + at + int64_t(text.size())}, what);
            if (buffer_line_count(b.get()) > lines_before) expect_line_answers(*b, 2, {}, what + ", second half");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(LongLine, Long_Line_Edits, ::testing::Range<size_t>(0, line_kinds().size()),
                         [](const auto& info) {
                             std::string name = line_kinds()[info.param].name;
                             std::replace_if(name.begin(), name.end(), [](char c) { return !isalnum(c); }, '_');
                             return name;
                         });

// A checkpoint right after the start of a sequence that is cut short; bytes inserted just past
// it complete the sequence, so the checkpoint no longer falls between two code points and must
// go. The line is ASCII elsewhere, so the checkpoint lies exactly 16 KiB in.
TEST(LongLine, SequenceCompletedJustPastACheckpoint) {
    const struct {
        const char* name;
        std::string before;  // from 16383 on; the checkpoint is at 16384
        int64_t at;          // from the checkpoint
        std::string inserted;
    } cases[] = {
        {"lead byte alone", "\xE2", 0, "\x82\xAC"},
        {"lead and one", "\xF0\x9F", 1, "\x98\x80"},
        {"lead and two", "\xF0\x9F\x98", 2, "\x80"},
        {"combining mark on the letter before", "a", 0, "\xCC\x81"},
    };
    for (const auto& c : cases) {
        std::string line = std::string(16383, 'a') + c.before + std::string(100'000, 'a');
        auto b = buffer_from_text("\n" + line);
        expect_line_answers(*b, 1, {}, std::string(c.name) + " before");
        const Line_Checkpoints* marks = checkpoints_of(*b, 1);
        ASSERT_NE(marks, nullptr);
        ASSERT_EQ(marks->marks[1].offset, 16384) << c.name;
        replace_checked(*b, 1 + 16384 + c.at, 1 + 16384 + c.at, c.inserted);
        expect_line_answers(*b, 1, {1 + 16384}, c.name);
    }
}

// Through the editor's own undo and redo: each step back and forth leaves exact answers.
TEST(LongLine, UndoAndRedoKeepAnswersExact) {
    Project p = project_make("", "/long-line-test", "", "", "");
    Project_File* f = project_add_untitled(p);
    std::string line = line_of_kind(line_kinds()[1], 300'000, 3);
    f->buffer = buffer_from_text("a\n" + line + "\nb");
    Editor e;
    ASSERT_EQ(editor_attach_file(e, &p, f, nullptr), Attach_Status::Ok);
    const int64_t s = 2;
    struct Step {
        int64_t at, length;
        std::string text;
    } steps[] = {{250'000, 0, "\xF0\x9F\x98\x80"}, {17, 0, "e\xCC\x81"}, {100'000, 50'000, ""}, {16'383, 2, "\r"},
                 {120'000, 0, std::string(70'000, 'q')}, {1000, 0, "\n"}};
    for (const Step& st : steps) {
        Buffer_Edit be = editor_apply_edit(e, s + st.at, s + st.at + st.length, st.text, true, true);
        editor_finish_edit(e, be, st.text, be.new_end, be.new_end);
        expect_line_answers(*e.buffer, 1, {s + st.at}, "after an edit at " + std::to_string(st.at));
    }
    int undone = 0;
    while (editor_undo(e)) expect_line_answers(*e.buffer, 1, {e.cursor}, "undo " + std::to_string(++undone));
    EXPECT_EQ(buffer_snapshot(*e.buffer), "a\n" + line + "\nb");
    while (editor_redo(e)) expect_line_answers(*e.buffer, 1, {e.cursor}, "redo " + std::to_string(undone--));
    editor_detach(e);
    project_destroy(p);
}

// Edits elsewhere move a long line (new lines before it, bytes before it) without costing its
// checkpoints; a line cut below the threshold keeps none, and one that grows long again starts
// afresh.
TEST(LongLine, CheckpointsFollowTheLineAndLeaveWhenItShrinks) {
    std::string line = line_of_kind(line_kinds()[1], 150'000, 5);
    auto b = buffer_from_text("x\n" + line + "\ny");
    EXPECT_EQ(buffer_line_grapheme_count(b.get(), 1), Plain_Line(line).column(int64_t(line.size())));
    size_t marks = checkpoints_of(*b, 1)->marks.size();
    ASSERT_GT(marks, 5u);
    replace_checked(*b, 1, 1, "\n\n\xF0\x9F\x98\x80");
    const Line_Checkpoints* c = checkpoints_of(*b, 3);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->marks.size(), marks);
    EXPECT_EQ(c->start, buffer_line_start(b.get(), 3));
    expect_line_answers(*b, 3, {}, "moved by two lines and four bytes");
    replace_checked(*b, 0, 7, "");
    expect_line_answers(*b, 1, {}, "moved back");

    // Cut to 60 KB (below the threshold), then grown past it again.
    int64_t s = buffer_line_start(b.get(), 1);
    replace_checked(*b, s + 30'000, s + 120'000, "");
    EXPECT_EQ(checkpoints_of(*b, 1), nullptr);
    expect_line_answers(*b, 1, {s + 30'000}, "below the threshold");
    replace_checked(*b, s + 10, s + 10, line_of_kind(line_kinds()[4], 80'000, 9));
    expect_line_answers(*b, 1, {s + 10}, "long again");
}

// More long lines than are kept: the least recently asked give way, answers stay exact.
TEST(LongLine, ManyLongLines) {
    std::string text;
    for (int i = 0; i < 12; i++) text += line_of_kind(line_kinds()[size_t(i) % line_kinds().size()], 70'000, uint32_t(i)) + "\n";
    auto b = buffer_from_text(text);
    for (int round = 0; round < 2; round++)
        for (int64_t l = 0; l < 12; l++) {
            int64_t s = buffer_line_start(b.get(), l);
            replace_checked(*b, s + 66'000, s + 66'000, "\xC3\xA9");
            expect_line_answers(*b, l, {s + 66'000}, "line " + std::to_string(l));
        }
    EXPECT_LE(b->long_lines.size(), 8u);
}

// Counting across the gap: every range of short texts with the gap at every place, against a
// count of the same bytes in one piece.
TEST(LongLine, Utf16CountAcrossTheGap) {
    const std::vector<std::string> texts = {
        "a\xF0\x9F\x98\x80" "b\xE2\x82\xAC" "c", "\xE2\x82" "ab\xF0\x9F\x98" "\xFF\xC3\xA9\xED\xA0\x80",
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9" "0123456789",
    };
    for (const std::string& t : texts) {
        auto b = buffer_from_text(t);
        const int64_t n = int64_t(t.size());
        for (int64_t gap = 0; gap <= n; gap++) {
            gap_buffer_move_gap(b->gap, gap);
            for (int64_t from = 0; from <= n; from++)
                for (int64_t to = from; to <= n; to++)
                    ASSERT_EQ(buffer_utf16_length(b.get(), from, to - from),
                              utf16_length(std::string_view(t).substr(size_t(from), size_t(to - from))))
                        << "gap " << gap << " range " << from << ".." << to;
        }
    }
}

}  // namespace
}  // namespace qv
