// The highlighting worker thread over real C: batches, ranges, previews of large texts, and
// incremental parses that end where a fresh parse of the final text does.
#include <chrono>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "core/project.h"
#include "platform/files.h"
#include "syntax/parsed_text.h"
#include "syntax/syntax.h"
#include "syntax/syntax_worker.h"

namespace qv {
namespace {

Project* owner() {
    static Project project;
    return &project;
}

const Language_Def* c_with_shipped_query() {
    static Language_Def def = [] {
        Language_Def d = *test::c_language();
        return d;
    }();
    return &def;
}

template <class Pred>
bool wait_until(Pred pred, int timeout_ms = 20000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < until) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pred();
}

size_t published(Syntax_State* s) {
    std::lock_guard guard(s->results_lock);
    return s->results.size();
}

std::vector<std::unique_ptr<Syntax_Result>> take_all(Syntax_State* s) {
    std::lock_guard guard(s->results_lock);
    return std::move(s->results);
}

// A state whose first batch is exactly the given commands: the thread starts after they are
// queued.
Syntax_State* start_with(const Language_Def* def, std::vector<Syntax_Command> commands) {
    auto* s = new Syntax_State;
    s->owner = owner();
    s->path = "test.c";
    s->language = def;
    s->commands = std::move(commands);
    s->thread = std::thread(syntax_worker, s);
    return s;
}

Syntax_Command set_text(std::string text, uint64_t version) {
    Syntax_Command c;
    c.kind = Syntax_Command_Kind::Set_Text;
    c.text = std::move(text);
    c.version = version;
    return c;
}

Syntax_Command range(int64_t id, int64_t start, int64_t end) {
    Syntax_Command c;
    c.kind = Syntax_Command_Kind::Range;
    c.range_id = id;
    c.range_start = start;
    c.range_end = end;
    return c;
}

Syntax_Command edit_command(const Buffer& b, const Buffer_Edit& e) {
    Syntax_Command c;
    c.kind = Syntax_Command_Kind::Edit;
    c.text = buffer_text_range(b, e.start, e.new_end);
    c.edit = e;
    c.version = uint64_t(e.version);
    return c;
}

// Queues commands so that the worker takes them as one batch.
void enqueue_batch(Syntax_State* s, std::vector<Syntax_Command> commands) {
    std::lock_guard guard(s->commands_lock);
    for (auto& c : commands) s->commands.push_back(std::move(c));
    s->commands_cond.notify_one();
}

std::vector<std::string> spans_of(const Syntax_Result& r, const std::string& text) { return test::describe(r, text); }

std::vector<std::string> fresh_spans(const std::string& text, int64_t start, int64_t end) {
    auto p = test::parse_c(c_with_shipped_query()->query, text);
    if (!p) return {"(no parse)"};
    auto r = p->query(start, end);
    return r ? test::describe(*r, text) : std::vector<std::string>{"(no result)"};
}

const std::string sample = "int main(void) {\n    return 0; // done\n}\n";

TEST(SyntaxWorker, SetTextThenRangePublishesOnceForThatRange) {
    auto buffer = buffer_from_text(sample);
    Syntax_State* s = syntax_start(owner(), "main.c", c_with_shipped_query(), buffer.get());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->path, "main.c");
    // The first batch held only the text: nothing is published for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(published(s), 0u);
    syntax_request_range(s, 0, 0, int64_t(sample.size()));
    ASSERT_TRUE(wait_until([&] { return published(s) == 1; }));
    auto r = syntax_take_result(s, 0, buffer->version, 0, int64_t(sample.size()));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->range_id, 0);
    EXPECT_EQ(spans_of(*r, sample), fresh_spans(sample, 0, int64_t(sample.size())));
    syntax_stop(s);
}

TEST(SyntaxWorker, EditsOfOneBatchCostOneParseAndRepublishEveryRange) {
    auto buffer = buffer_from_text(sample);
    Syntax_State* s = start_with(c_with_shipped_query(), {set_text(sample, buffer->version), range(0, 0, 20), range(1, 0, 40)});
    ASSERT_TRUE(wait_until([&] { return published(s) == 2; }));
    take_all(s);
    std::vector<Syntax_Command> batch;
    for (const char* word : {"x", "y", "z"}) {
        Buffer_Edit e = buffer_replace(*buffer, 4, 4, word);
        batch.push_back(edit_command(*buffer, e));
    }
    enqueue_batch(s, std::move(batch));
    ASSERT_TRUE(wait_until([&] { return published(s) == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto results = take_all(s);
    ASSERT_EQ(results.size(), 2u);
    std::string text = buffer_snapshot(*buffer);
    for (const auto& r : results) {
        EXPECT_EQ(r->version, buffer->version);
        EXPECT_EQ(spans_of(*r, text), fresh_spans(text, r->range_start, r->range_end));
    }
    EXPECT_EQ(results[0]->range_id, 0);
    EXPECT_EQ(results[1]->range_id, 1);
    syntax_stop(s);
}

TEST(SyntaxWorker, RangesAreReplacedByIdAndEmptyOnesYieldNothing) {
    Syntax_State* s = start_with(c_with_shipped_query(),
                                 {set_text(sample, 1), range(3, 0, 10), range(3, 5, 30), range(4, 20, 10)});
    ASSERT_TRUE(wait_until([&] { return published(s) >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto results = take_all(s);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->range_id, 3);
    EXPECT_EQ(results[0]->range_start, 5u);
    EXPECT_EQ(results[0]->range_end, 30u);
    syntax_stop(s);
}

TEST(SyntaxWorker, EditsQueuedWithTheTextApplyInOrder) {
    auto buffer = buffer_from_text(sample);
    std::vector<Syntax_Command> first = {set_text(sample, buffer->version)};
    Buffer_Edit a = buffer_replace(*buffer, 0, 3, "long");
    first.push_back(edit_command(*buffer, a));
    Buffer_Edit b = buffer_replace(*buffer, 0, 0, "/* c */ ");
    first.push_back(edit_command(*buffer, b));
    std::string text = buffer_snapshot(*buffer);
    first.push_back(range(0, 0, int64_t(text.size())));
    Syntax_State* s = start_with(c_with_shipped_query(), std::move(first));
    ASSERT_TRUE(wait_until([&] { return published(s) == 1; }));
    auto r = take_all(s);
    EXPECT_EQ(r[0]->version, buffer->version);
    EXPECT_EQ(spans_of(*r[0], text), fresh_spans(text, 0, int64_t(text.size())));
    syntax_stop(s);
}

TEST(SyntaxWorker, LargeTextGetsAPreviewFirst) {
    std::string text;
    while (text.size() < 3u * 1024 * 1024) text += "static int value_" + std::to_string(text.size()) + " = 42; /* x */\n";
    Syntax_State* s = start_with(c_with_shipped_query(), {set_text(text, 9), range(0, 0, 400)});
    ASSERT_TRUE(wait_until([&] { return published(s) == 2; }, 60000));
    auto results = take_all(s);
    ASSERT_EQ(results.size(), 2u);
    for (const auto& r : results) {
        EXPECT_EQ(r->version, 9u);
        EXPECT_EQ(r->range_id, 0);
        EXPECT_FALSE(r->spans.empty());
    }
    // Whole declarations inside the range parse alike either way.
    EXPECT_EQ(spans_of(*results[0], text).front(), spans_of(*results[1], text).front());
    syntax_stop(s);
}

TEST(SyntaxWorker, GrammarThatCannotLoadNeverPublishes) {
    Language_Def bad = *c_with_shipped_query();
    bad.query = "(no_such_node) @keyword";
    Syntax_State* s = start_with(&bad, {set_text(sample, 1), range(0, 0, 10)});
    syntax_request_range(s, 0, 0, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(published(s), 0u);
    syntax_stop(s);
    Language_Def none;
    none.key = "none";
    s = start_with(&none, {set_text(sample, 1), range(0, 0, 10)});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(published(s), 0u);
    syntax_stop(s);
}

// Random edits through the real buffer and the worker; after each burst the worker's spans
// equal those of a fresh parse of the same text.
TEST(SyntaxWorker, RandomEditsMatchAFreshParse) {
    const char* pieces[] = {"int ", "x", "y1", "(", ")", "{", "}", ";", " ", "\n", "\"s\\n\"", "/* c */",
                            "// line\n", "return 1;", "if (a) ", "else ", "42", "é", "#define M 1\n", "f(a, b)"};
    std::string seed_text;
    for (int i = 0; i < 40; ++i)
        seed_text += "static int f" + std::to_string(i) + "(int a) { return a * " + std::to_string(i) + "; }\n";
    auto buffer = buffer_from_text(seed_text);
    Syntax_State* s = syntax_start(owner(), "r.c", c_with_shipped_query(), buffer.get());
    std::mt19937 rng(1234);
    for (int round = 0; round < 30; ++round) {
        int edits = 1 + int(rng() % 6);
        std::vector<Syntax_Command> batch;
        for (int k = 0; k < edits; ++k) {
            int64_t len = buffer_length(buffer.get());
            int64_t at = len ? int64_t(rng() % uint64_t(len + 1)) : 0;
            int64_t del = (rng() % 3 == 0) ? std::min<int64_t>(len - at, int64_t(rng() % 12)) : 0;
            std::string ins = (rng() % 4 == 0) ? std::string() : pieces[rng() % std::size(pieces)];
            if (del == 0 && ins.empty()) ins = "z";
            Buffer_Edit e = buffer_replace(*buffer, at, at + del, ins);
            batch.push_back(edit_command(*buffer, e));
        }
        // Sometimes all in one batch, sometimes one by one as typing would send them.
        if (round % 2) enqueue_batch(s, std::move(batch));
        else
            for (auto& c : batch) syntax_enqueue(s, std::move(c));
        std::string text = buffer_snapshot(*buffer);
        int64_t start = int64_t(rng() % uint64_t(text.size() / 2 + 1));
        int64_t end = std::min<int64_t>(int64_t(text.size()), start + 700);
        syntax_request_range(s, 0, start, end);
        std::unique_ptr<Syntax_Result> r;
        ASSERT_TRUE(wait_until([&] { return bool(r = syntax_take_result(s, 0, buffer->version, start, end)); }))
            << "round " << round;
        ASSERT_EQ(spans_of(*r, text), fresh_spans(text, start, end)) << "round " << round << "\n" << text;
    }
    syntax_stop(s);
}

TEST(SyntaxWorker, StopWhileIdleOrBusyEndsTheThread) {
    auto buffer = buffer_from_text(sample);
    for (int i = 0; i < 5; ++i) {
        Syntax_State* s = syntax_start(owner(), "x.c", c_with_shipped_query(), buffer.get());
        for (int k = 0; k < i; ++k) syntax_request_range(s, k, 0, 30);
        syntax_stop(s);
    }
}

}  // namespace
}  // namespace qv
