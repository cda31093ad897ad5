// The UI side of a worker: result queue limits, adoption by view id and version, replay of
// later edits onto a held result, and the worker's reading of its private text.
#include <deque>

#include <gtest/gtest.h>

#include "core/languages.h"
#include "core/project.h"
#include "syntax/syntax.h"

namespace qv {
namespace {

// Bytes from start to old_end are replaced by bytes from start to new_end. An insertion has
// old_end equal to start, and a deletion has new_end equal to start. The version is the one the
// buffer reaches through this edit.
Buffer_Edit edit(int64_t start, int64_t old_end, int64_t new_end, int64_t version) {
    Buffer_Edit e;
    e.start = start;
    e.old_end = old_end;
    e.new_end = new_end;
    e.version = version;
    return e;
}

// Keeps just the byte ranges, so that cases can state their expected result as plain pairs.
std::vector<std::pair<uint32_t, uint32_t>> ranges_of(const Syntax_Result& r) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const auto& s : r.spans) out.push_back({s.start, s.end});
    return out;
}

// Token 7, priority 3, pattern 2 and sequence 1 all differ, so an edit that mixed up or lost a
// field would show in the checks.
Syntax_Result one_span(uint32_t start, uint32_t end) {
    Syntax_Result r;
    r.version = 1;
    r.range_start = 0;
    r.range_end = 100;
    r.spans.push_back(Syntax_Span{start, end, 7, 3, 2, 1});
    return r;
}

// Each case edits a span over bytes 4 to 20. Inserted bytes get no colour: five bytes at 10 leave
// 4-10 and move the rest to 15-25. A deletion inside also leaves two pieces, which touch but are
// not merged. Replacing 8-12 by one byte moves the end back by three, from 20 to 17.
TEST(SyntaxResults, ApplyEdit) {
    using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;
    struct Case {
        const char* what;
        Buffer_Edit e;
        Ranges want;
    } cases[] = {
        {"insert inside", edit(10, 10, 15, 2), {{4, 10}, {15, 25}}},
        {"delete inside", edit(10, 15, 10, 2), {{4, 10}, {10, 15}}},
        {"insert before", edit(0, 0, 3, 2), {{7, 23}}},
        {"insert at the start", edit(4, 4, 6, 2), {{6, 22}}},
        {"insert at the end", edit(20, 20, 25, 2), {{4, 20}}},
        {"insert after", edit(30, 30, 31, 2), {{4, 20}}},
        {"delete covering the span", edit(2, 25, 2, 2), {}},
        {"delete exactly the span", edit(4, 20, 4, 2), {}},
        {"delete over the start", edit(0, 8, 0, 2), {{0, 12}}},
        {"delete over the end", edit(15, 30, 15, 2), {{4, 15}}},
        {"replace inside", edit(8, 12, 9, 2), {{4, 8}, {9, 17}}},
        {"delete before", edit(0, 2, 0, 2), {{2, 18}}},
    };
    for (const auto& c : cases) {
        Syntax_Result r = one_span(4, 20);
        syntax_result_apply_edit(r, c.e);
        EXPECT_EQ(ranges_of(r), c.want) << c.what;
        EXPECT_EQ(r.version, 2u) << c.what;
        for (const auto& s : r.spans) {
            // Both pieces of a split span must carry the fields of the span they came from.
            EXPECT_EQ(s.token, 7);
            EXPECT_EQ(s.priority, 3);
            EXPECT_EQ(s.pattern, 2u);
            EXPECT_EQ(s.sequence, 1u);
            // The covered range has to move with the edit too, or a shifted span could end up
            // outside it.
            EXPECT_LE(r.range_start, s.start) << c.what;
            EXPECT_LE(s.end, r.range_end) << c.what;
        }
    }
}

// The held result is at version 7 and has to reach 9. The edit of version 6 is already contained
// in it and is skipped; versions 8 and 9 insert 2 + 3 bytes, which moves 4-20 to 9-25. When
// version 8 is not in the log the positions can no longer be worked out, so the result is dropped.
TEST(SyntaxResults, CatchUpReplaysTheLogOrDropsTheResult) {
    struct Case {
        const char* what;
        std::vector<Buffer_Edit> log;
        bool kept;
        std::vector<std::pair<uint32_t, uint32_t>> want;
    } cases[] = {
        {"two logged edits", {edit(0, 0, 1, 6), edit(0, 0, 2, 8), edit(0, 0, 3, 9)}, true, {{9, 25}}},
        {"an edit is missing", {edit(0, 0, 2, 9)}, false, {}},
        {"the log is empty", {}, false, {}},
    };
    for (const auto& c : cases) {
        auto held = std::make_unique<Syntax_Result>(one_span(4, 20));
        held->version = 7;
        // The owning pointer itself is passed, because dropping the result means leaving it empty.
        syntax_result_catch_up(held, 9, c.log);
        ASSERT_EQ(bool(held), c.kept) << c.what;
        if (held) {
            EXPECT_EQ(held->version, 9u);
            EXPECT_EQ(ranges_of(*held), c.want) << c.what;
        }
    }
    // Any container of edits will do, and a current result is left alone.
    std::deque<Buffer_Edit> log = {edit(0, 0, 1, 2)};
    auto held = std::make_unique<Syntax_Result>(one_span(4, 20));
    // The log holds an edit of version 2, but the target is version 1, so nothing may move yet.
    syntax_result_catch_up(held, 1, log);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->version, 1u);
    syntax_result_catch_up(held, 2, log);
    ASSERT_TRUE(held);
    EXPECT_EQ(ranges_of(*held), (std::vector<std::pair<uint32_t, uint32_t>>{{5, 21}}));
}

// Builds a result without spans; adoption is decided by the id, the version and the covered range.
std::unique_ptr<Syntax_Result> result(int64_t id, uint64_t version, uint32_t start, uint32_t end) {
    auto r = std::make_unique<Syntax_Result>();
    r->range_id = id;
    r->version = version;
    r->range_start = start;
    r->range_end = end;
    return r;
}

TEST(SyntaxResults, QueueKeepsTheNewest64AndViewsTakeTheirOwn) {
    Syntax_State state;  // no thread: only the queues are used
    // Versions 0 to 64 are published, one more than the limit. Version 0 falls out, so slot i
    // holds version i + 1.
    for (uint32_t i = 0; i < 65; ++i) syntax_publish(&state, result(0, i, 0, 10));
    ASSERT_EQ(state.results.size(), 64u);
    for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(state.results[i]->version, i + 1);
    state.results.clear();

    syntax_publish(&state, result(1, 3, 0, 50));   // another view's
    syntax_publish(&state, result(0, 3, 10, 50));  // does not cover the view
    syntax_publish(&state, result(0, 2, 0, 50));   // an older version
    syntax_publish(&state, result(0, 3, 0, 60));
    syntax_publish(&state, result(0, 3, 0, 70));
    // View 0 asks for version 3 over bytes 5 to 45. The first three entries fail on id, range
    // start and version; the entries ending at 60 and 70 both qualify, and the one published first
    // is taken.
    auto mine = syntax_take_result(&state, 0, 3, 5, 45);
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->range_end, 60u);  // the oldest that qualifies
    // Taking a result removes that entry alone; those passed over stay for other views or later
    // requests.
    EXPECT_EQ(state.results.size(), 4u);
    auto other = syntax_take_result(&state, 1, 3, 0, 50);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->range_id, 1);
    EXPECT_FALSE(syntax_take_result(&state, 2, 3, 0, 1));
    EXPECT_FALSE(syntax_take_result(nullptr, 0, 3, 0, 1));
    ASSERT_EQ(state.results.size(), 3u);
    EXPECT_EQ(state.results[0]->range_start, 10u);  // the rest keep their order
    EXPECT_EQ(state.results[1]->version, 2u);
    EXPECT_EQ(state.results[2]->range_end, 70u);
}

// Each of the three calls leaves out one requirement and must return null.
TEST(SyntaxResults, StartNeedsProjectDefinitionAndBuffer) {
    auto buffer = buffer_from_text("int x;");
    Language_Def def;
    Project owner;
    Project* project = &owner;
    EXPECT_EQ(syntax_start(project, "a.c", &def, nullptr), nullptr);
    EXPECT_EQ(syntax_start(project, "a.c", nullptr, buffer.get()), nullptr);
    EXPECT_EQ(syntax_start(nullptr, "a.c", &def, buffer.get()), nullptr);
    // These calls have no result to check; the test passes if they return without touching the
    // null state.
    syntax_stop(nullptr);
    syntax_on_edit(nullptr, buffer.get(), Buffer_Edit{});
    syntax_enqueue(nullptr, Syntax_Command{});
}

TEST(SyntaxResults, InputReadAcrossTheGap) {
    Gap_Buffer g = gap_buffer_make(8);
    gap_buffer_insert(g, 0, "hello world");
    gap_buffer_move_gap(g, 5);  // "hello" | gap | " world"
    uint32_t n = 0;
    // A read returns one contiguous run, so it stops at the gap with 5 bytes although 11 are
    // stored. The caller continues at offset 5, which is the first byte after the gap.
    const char* p = syntax_input_read(&g, 0, &n);
    EXPECT_EQ(std::string(p, n), "hello");
    p = syntax_input_read(&g, 2, &n);
    EXPECT_EQ(std::string(p, n), "llo");
    p = syntax_input_read(&g, 5, &n);
    EXPECT_EQ(std::string(p, n), " world");
    p = syntax_input_read(&g, 8, &n);
    EXPECT_EQ(std::string(p, n), "rld");
    // A length of zero tells tree-sitter that the input has ended. Offsets at or past the end and
    // a null buffer must all report it.
    syntax_input_read(&g, 11, &n);
    EXPECT_EQ(n, 0u);
    syntax_input_read(&g, 50, &n);
    EXPECT_EQ(n, 0u);
    syntax_input_read(nullptr, 0, &n);
    EXPECT_EQ(n, 0u);
}

TEST(SyntaxResults, ViewRange) {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "line " + std::to_string(i) + "\n";
    auto b = buffer_from_text(text);
    auto [s, e] = syntax_view_range(b.get(), 10, 20);
    EXPECT_EQ(s, buffer_line_start(b.get(), 8));
    EXPECT_EQ(e, buffer_line_start(b.get(), 32));
    std::tie(s, e) = syntax_view_range(b.get(), 0, 20);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(e, buffer_line_start(b.get(), 24));
    std::tie(s, e) = syntax_view_range(b.get(), 90, 20);
    EXPECT_EQ(s, buffer_line_start(b.get(), 88));
    EXPECT_EQ(e, buffer_length(b.get()));
    std::tie(s, e) = syntax_view_range(b.get(), 500, 20);
    // A first line far beyond the text is pulled back to the last line.
    EXPECT_EQ(s, buffer_line_start(b.get(), buffer_line_count(b.get()) - 1));
}

}  // namespace
}  // namespace qv
