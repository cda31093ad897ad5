// The highlighting worker thread over real C: batches, ranges, previews of large texts, and
// incremental parses that end where a fresh parse of the final text does.
#include <chrono>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "core/project.h"
#include "platform/files.h"
#include "syntax/parsed_text.h"
#include "syntax/syntax.h"
#include "syntax/syntax_worker.h"

namespace qv {
namespace {

// The function-local static is built on the first call and lives until the program ends, so a
// state started in one test can still point at this project after that test has returned.
Project* owner() {
    static Project project;
    return &project;
}

// The definition is copied once into a static, so the returned pointer stays valid for the whole
// run. A test that needs another query copies the result first, because changing it in place would
// change it for the other tests.
const Language_Def* c_with_shipped_query() {
    static Language_Def def = [] {
        Language_Def d = *test::c_language();
        return d;
    }();
    return &def;
}

// Polls every 2 ms and tests the predicate once more after the deadline, so a condition met during
// the last sleep still counts. The predicate runs many times; several callers take a result inside
// it, which works because the loop ends on the first call that yields one.
template <class Pred>
bool wait_until(Pred pred, int timeout_ms = 20000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < until) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pred();
}

// The worker appends from its own thread, so even reading the size needs results_lock.
size_t published(Syntax_State* s) {
    std::lock_guard guard(s->results_lock);
    return s->results.size();
}

// The return value is move-constructed before the guard releases the lock, and that leaves the
// state's vector empty. A later published() therefore counts from zero again, which tests with two
// batches depend on.
std::vector<std::unique_ptr<Syntax_Result>> take_all(Syntax_State* s) {
    std::lock_guard guard(s->results_lock);
    return std::move(s->results);
}

// A state whose first batch is exactly the given commands: the thread starts after they are
// queued.
Syntax_State* start_with(const Language_Def* def, std::vector<Syntax_Command> commands) {
    // Every field is filled before the thread is created, so these writes need no lock and the
    // worker sees them all. Starting the thread any earlier would let it wake up to a partial
    // batch.
    auto* s = new Syntax_State;
    s->owner = owner();
    s->path = "test.c";
    // Its own copy, as syntax_start makes: a stopped worker may outlive the caller's definition.
    s->language_copy = std::make_shared<const Language_Def>(*def);
    // The raw pointer refers into the shared copy, so the copy has to be assigned first and must
    // live as long as the pointer is used.
    s->language = s->language_copy.get();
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

// Must be called straight after its edit and before the next one, because the inserted text is
// read back from the buffer as it is now. Replacing bytes 0 to 3 with "long" gives start 0 and
// new_end 4, so the command carries "long".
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
    // The lock is held across all the pushes. Locking per command would let the worker wake
    // between two of them and split the batch.
    std::lock_guard guard(s->commands_lock);
    for (auto& c : commands) s->commands.push_back(std::move(c));
    s->commands_cond.notify_one();
}

std::vector<std::string> spans_of(const Syntax_Result& r, const std::string& text) { return test::describe(r, text); }

// The reference the worker is measured against: a parse from scratch, queried for the same range.
// Failures come back as marker strings, so a comparison fails with a readable message instead of
// dereferencing null.
std::vector<std::string> fresh_spans(const std::string& text, int64_t start, int64_t end) {
    auto p = test::parse_c(c_with_shipped_query()->query, text);
    if (!p) return {"(no parse)"};
    auto r = p->query(start, end);
    return r ? test::describe(*r, text) : std::vector<std::string>{"(no result)"};
}

// The text is 41 bytes long: lines of 17, 22 and 2 bytes with their breaks. Fixed ranges such as 0
// to 40 and 5 to 30 in the tests below rely on that.
const std::string sample = "int main(void) {\n    return 0; // done\n}\n";

TEST(SyntaxWorker, SetTextThenRangePublishesOnceForThatRange) {
    auto buffer = buffer_from_text(sample);
    Syntax_State* s = syntax_start(owner(), "main.c", c_with_shipped_query(), buffer.get());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->path, "main.c");
    // The first batch held only the text: nothing is published for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // This can only catch a result that arrives within the sleep above; a longer pause makes the
    // check stronger, not more correct.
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
    // Drops the first batch's two results, so that the wait for two below can be met only by
    // results published afterwards.
    take_all(s);
    std::vector<Syntax_Command> batch;
    for (const char* word : {"x", "y", "z"}) {
        // All three go in at offset 4, so each lands in front of the one before and the line ends
        // up starting with "int zyxmain". Applying them in another order would give a different
        // text.
        Buffer_Edit e = buffer_replace(*buffer, 4, 4, word);
        batch.push_back(edit_command(*buffer, e));
    }
    enqueue_batch(s, std::move(batch));
    ASSERT_TRUE(wait_until([&] { return published(s) == 2; }));
    // Waiting for a count of two is not enough to prove there are exactly two. The pause gives
    // surplus results, such as a set for each edit, time to show up before the size is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto results = take_all(s);
    ASSERT_EQ(results.size(), 2u);
    std::string text = buffer_snapshot(*buffer);
    // Both results must carry the version of the last edit; a result for the text after "x" or "y"
    // alone would fail here.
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
    // Three ranges are queued but one result is due: the second command with id 3 replaces 0 to 10
    // by 5 to 30, and id 4 ends before it starts.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->range_id, 3);
    EXPECT_EQ(results[0]->range_start, 5u);
    EXPECT_EQ(results[0]->range_end, 30u);
    syntax_stop(s);
}

TEST(SyntaxWorker, EditsQueuedWithTheTextApplyInOrder) {
    auto buffer = buffer_from_text(sample);
    // The text command holds the bytes from before the edits, and both edits follow it in the same
    // batch. The worker has to replay them on its copy before it answers the range.
    std::vector<Syntax_Command> first = {set_text(sample, buffer->version)};
    Buffer_Edit a = buffer_replace(*buffer, 0, 3, "long");
    first.push_back(edit_command(*buffer, a));
    Buffer_Edit b = buffer_replace(*buffer, 0, 0, "/* c */ ");
    first.push_back(edit_command(*buffer, b));
    std::string text = buffer_snapshot(*buffer);
    // The range is measured on the final text: 41 bytes, plus 1 for "long" in place of "int", plus
    // 8 for the comment, makes 50. Its offsets are meaningless until both edits have been applied.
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
    // One range request is expected to yield two results here, the preview and then the full
    // parse. The timeout is raised to a minute because the second needs the whole text parsed.
    ASSERT_TRUE(wait_until([&] { return published(s) == 2; }, 60000));
    auto results = take_all(s);
    ASSERT_EQ(results.size(), 2u);
    for (const auto& r : results) {
        // The preview carries the same version and range id as the full result, so a reader cannot
        // tell them apart by those fields.
        EXPECT_EQ(r->version, 9u);
        EXPECT_EQ(r->range_id, 0);
        EXPECT_FALSE(r->spans.empty());
    }
    // Whole declarations inside the range parse alike either way.
    EXPECT_EQ(spans_of(*results[0], text).front(), spans_of(*results[1], text).front());
    syntax_stop(s);
}

// A stop in the middle of a whole-file parse cuts the parse short instead of waiting for it
// (a whole parse of this text takes seconds).
TEST(SyntaxWorker, StopDuringAWholeFileParseEndsTheWorkerPromptly) {
    std::string text;
    while (text.size() < 8u * 1024 * 1024)
        text += "int f_" + std::to_string(text.size()) + "(int a) { return a * 2 + (a > 1 ? 3 : 4); }\n";
    Syntax_State* s = start_with(c_with_shipped_query(), {set_text(text, 1)});
    // Gives the worker time to take the batch and get into the parse; a stop sent at once could
    // arrive before there was a parse to cut short.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto before = std::chrono::steady_clock::now();
    syntax_stop(s);
    // Two separate limits are checked: the call itself has to return within 100 ms, and the worker
    // behind it has to finish within the longer wait below. The state is not touched after the
    // stop.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(100)) << "the stop waited";
    // Well short of the whole parse (seconds), with room for a loaded machine.
    EXPECT_TRUE(syntax_wait_stopped(5000));
}

// A window's copy equals the buffer's bytes from its base after any edit: before it, touching
// or straddling either end, inside, covering it, after it, and random ones.
TEST(SyntaxWorker, WindowCopyFollowsEditsAnywhere) {
    std::string start_text;
    for (int i = 0; i < 100; ++i) start_text += "int v_" + std::to_string(i) + " = 1;\n";
    // The copied window covers bytes 600 to 900 of a text of 1390 bytes, so there is room for
    // edits on both sides and for one that covers it entirely.
    const int64_t ws = 600, we = 900;
    struct Case {
        const char* name;
        int64_t start, end;
        const char* text;
    };
    const Case cases[] = {
        {"before", 10, 20, "abc\n"},      {"touching start", 590, 600, ""}, {"straddling start", 590, 610, "Z"},
        {"inside", 700, 705, "long\ntext"}, {"straddling end", 890, 950, ""}, {"touching end", 900, 900, "tail"},
        {"after", 950, 960, "x"},          {"covering", 500, 1000, "all"},   {"insert at base", 600, 600, "h"},
    };
    // The window's text is a gap buffer, so its content is the part before the gap joined to the
    // part after it. That must equal the buffer's bytes from base on, and the viewed range must
    // still lie inside the window.
    auto check = [&](View_Window& w, const Buffer& b, const std::string& label) {
        EXPECT_EQ(buffer_text_range(b, w.base, w.base + w.text.length),
                  std::string(gap_buffer_before(w.text)) + std::string(gap_buffer_after(w.text)))
            << label;
        EXPECT_LE(w.base, w.range.start) << label;
        EXPECT_LE(w.range.end, w.base + w.text.length) << label;
    };
    auto window_of = [&](const Buffer& b) {
        View_Window w;
        w.base = ws;
        // The view is set 20 bytes in from both ends, 620 to 880, so some cases touch the window
        // without touching the view.
        w.range = View_Range{0, ws + 20, we - 20};
        std::string bytes = buffer_text_range(b, ws, we);
        w.text = gap_buffer_make(int64_t(bytes.size()) + 64);
        gap_buffer_insert(w.text, 0, bytes);
        return w;
    };
    for (const Case& c : cases) {
        auto b = buffer_from_text(start_text);
        View_Window w = window_of(*b);
        // The buffer changes first and the window then gets the same edit with its inserted text.
        // In the "before" case ten bytes become four, so what stood at 600 now stands at 594 and
        // base has to follow.
        Buffer_Edit e = buffer_replace(*b, c.start, c.end, c.text);
        syntax_window_apply_edit(w, e, c.text);
        check(w, *b, c.name);
        gap_buffer_destroy(w.text);
    }
    auto b = buffer_from_text(start_text);
    // One window is carried through all 400 edits, so a small slip in one step stays and shows up
    // in later checks.
    View_Window w = window_of(*b);
    std::mt19937 rng(7);
    for (int i = 0; i < 400; ++i) {
        int64_t len = buffer_length(b.get());
        int64_t at = int64_t(rng() % uint64_t(len + 1));
        // Deletions reach 39 bytes while insertions stay at 6 or fewer, so the text shrinks on
        // average and later edits run on a nearly empty buffer. With length 0, both the position
        // and the deletion come out as 0.
        int64_t del = std::min<int64_t>(int64_t(rng() % 40), len - at);
        std::string ins(size_t(rng() % 6), char('a' + rng() % 26));
        if (rng() % 5 == 0) ins += '\n';
        Buffer_Edit e = buffer_replace(*b, at, at + del, ins);
        syntax_window_apply_edit(w, e, ins);
        check(w, *b, "random edit " + std::to_string(i));
        // Once the window has drifted, the following checks would mostly repeat the same failure.
        if (HasFailure()) break;
    }
    gap_buffer_destroy(w.text);
}

// A windowed worker colours each view from the text its request carried, in buffer offsets, and
// keeps colouring it as edits arrive (no new request), as a fresh parse of the same bytes does.
TEST(SyntaxWorker, WindowedViewsAreColouredFromTheirWindow) {
    std::string text;
    for (int i = 0; i < 12000; ++i) text += "static int f_" + std::to_string(i) + "(void) { return \"s\" [0]; } // c\n";
    auto buffer = buffer_from_text(text);
    // A windowed worker is given no text up front, only the version; the bytes to parse arrive
    // with the view request.
    Syntax_Command set = set_text("", buffer->version);
    set.windowed = true;
    Syntax_State* s = start_with(c_with_shipped_query(), {std::move(set)});
    s->windowed = true;
    int64_t vs = buffer_line_start(buffer.get(), 6000), ve = buffer_line_start(buffer.get(), 6060);
    auto [ws, we] = syntax_window_of(buffer.get(), vs, ve);
    EXPECT_LT(ws, vs);
    EXPECT_GT(we, ve);
    EXPECT_LT(we - ws, int64_t(text.size()) / 10);
    // The spans a fresh parse of just the window's bytes gives, moved to buffer offsets.
    auto expected = [&](int64_t w_start, int64_t w_end, int64_t v_start, int64_t v_end) {
        std::string all = buffer_snapshot(*buffer);
        auto p = test::parse_c(c_with_shipped_query()->query, all.substr(size_t(w_start), size_t(w_end - w_start)));
        auto r = p ? p->query(v_start - w_start, v_end - w_start) : nullptr;
        std::vector<Syntax_Span> spans = r ? r->spans : std::vector<Syntax_Span>{};
        for (Syntax_Span& sp : spans) {
            sp.start += uint32_t(w_start);
            sp.end += uint32_t(w_start);
        }
        return spans;
    };
    syntax_request_view(s, buffer.get(), 0, vs, ve);
    std::unique_ptr<Syntax_Result> r;
    // The predicate stores the result as it polls, so r is set exactly when the wait succeeds.
    ASSERT_TRUE(wait_until([&] { return bool(r = syntax_take_result(s, 0, buffer->version, vs, ve)); }));
    ASSERT_FALSE(r->spans.empty());
    EXPECT_EQ(r->spans, expected(ws, we, vs, ve));

    struct Step {
        const char* name;
        int64_t at;  // from the view's start
        int64_t remove;
        const char* insert;
    };
    const Step steps[] = {{"inside the view", 200, 6, "return 1; /* x */"}, {"before the window", -40000, 30, ""},
                          {"opening a comment in the view", 10, 0, "/* "}};
    for (const Step& st : steps) {
        int64_t at = vs + st.at;
        Buffer_Edit e = buffer_replace(*buffer, at, at + st.remove, st.insert);
        syntax_on_edit(s, buffer.get(), e);
        // The change in length: the first step puts 17 bytes in place of 6 and gives 11, the
        // second gives -30 and the third 3.
        int64_t d = e.new_end - e.old_end;
        if (at < ws) ws += d;
        else we += d;
        // The start moves only for an edit in front of the view, while the end moves for all three
        // steps, since none of them lies past it. The request must use these moved offsets to
        // match the result.
        vs = at < vs ? vs + d : vs;
        ve += d;
        ASSERT_TRUE(wait_until([&] { return bool(r = syntax_take_result(s, 0, buffer->version, vs, ve)); })) << st.name;
        EXPECT_EQ(r->spans, expected(ws, we, vs, ve)) << st.name;
    }
    syntax_stop(s);
}

// Whether a text is coloured in windows: by its size, or by a line too long for one tree.
TEST(SyntaxWindowing, ModeFollowsSizeAndLongestLine) {
    const int64_t mib = 1048576;
    struct Case {
        const char* name;
        int64_t size;     // bytes of short lines
        int64_t longest;  // one line of this many bytes (with its break) among them, 0: none
        bool windowed;
    };
    // The pairs sit on either side of both thresholds: 15 and 16 MiB for the total size, and the
    // limit and one byte more for a line. A line of exactly the limit still counts as short.
    const Case cases[] = {
        {"small file", 4096, 0, false},
        {"15 MiB of short lines", 15 * mib, 0, false},
        {"16 MiB of short lines", 16 * mib, 0, true},
        {"a 64 KiB line", 200000, 64 * 1024, false},
        {"a line of exactly the limit", 3 * mib, syntax_long_line_limit, false},
        {"a line one byte past the limit", 3 * mib, syntax_long_line_limit + 1, true},
        {"one 10 MB line alone", 0, 10000000, true},
        {"a 2 MB line in the middle of short lines", 6 * mib, 2000000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        text.reserve(size_t(c.size + c.longest));
        const std::string line = "int value_of_some_length = 12345; /* a comment to fill */\n";
        while (int64_t(text.size() + line.size()) <= c.size / 2) text += line;
        if (c.longest > 0) {
            // One byte is left for the break, so the line is exactly `longest` bytes with it. The
            // spaces set below cut it into words of seven letters.
            std::string l(size_t(c.longest - 1), 'x');
            for (size_t i = 7; i < l.size(); i += 8) l[i] = ' ';
            text += l + "\n";
        }
        while (int64_t(text.size() + line.size()) <= c.size + c.longest) text += line;
        // The filler line has 58 bytes and rarely divides the wanted size, so the remainder is
        // padded with line breaks. Without this the 16 MiB case would fall just short of its
        // threshold.
        text.resize(size_t(std::max<int64_t>(int64_t(text.size()), c.size + c.longest)), '\n');
        auto b = buffer_from_text(text);
        // Checked apart from the mode, because the 16 MiB case is windowed without having any long
        // line.
        EXPECT_EQ(syntax_has_line_over(b.get(), syntax_long_line_limit), c.longest > syntax_long_line_limit);
        EXPECT_EQ(syntax_should_window(b.get()), c.windowed);
    }
    // The worker is started in that mode and is handed no whole copy of the text.
    auto b = buffer_from_text(std::string(2000000, 'a'));
    Syntax_State* s = syntax_start(owner(), "long.c", c_with_shipped_query(), b.get());
    ASSERT_NE(s, nullptr);
    // Here syntax_start picks the mode itself, whereas the tests built on start_with set the flag
    // by hand.
    EXPECT_TRUE(s->windowed);
    syntax_stop(s);
}

// A 10 MB line of C: the text of a view deep in it.
std::string long_c_line(int64_t bytes) {
    std::string text;
    text.reserve(size_t(bytes) + 64);
    for (int i = 0; int64_t(text.size()) < bytes; ++i) text += "a_" + std::to_string(i % 1000) + " = b + 1; ";
    text += "\n";
    return text;
}

// A view deep in a long line is sent only the bytes around it, however the range is asked for,
// and each shown part of several long lines gets its own window in one result.
TEST(SyntaxWindowing, ViewDeepInALongLineGetsABoundedWindow) {
    std::string text = long_c_line(10000000);
    auto buffer = buffer_from_text(text);
    ASSERT_TRUE(syntax_should_window(buffer.get()));
    struct Case {
        const char* name;
        int64_t start, end;
    };
    const Case cases[] = {
        {"deep in the line", 9000000, 9000300},
        {"at the line's start", 0, 400},
        {"at the line's end", int64_t(text.size()) - 500, int64_t(text.size())},
        {"the whole line asked for", 0, int64_t(text.size())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [ws, we] = syntax_window_of(buffer.get(), c.start, c.end);
        EXPECT_LE(ws, c.start);
        // The bound holds whatever was asked for, including the 10 MB case, where the window
        // cannot contain the whole request.
        EXPECT_LE(we - ws, syntax_window_line_cap + syntax_window_before) << "megabytes of one line";
        if (c.end - c.start < syntax_window_line_cap) {
            EXPECT_GE(we, c.end) << "the asked bytes are not all in the window";
            // Three bytes of slack allow the start to be moved off the middle of a UTF-8
            // character, which has at most three continuation bytes. Near the start of the text
            // the context is limited to what exists.
            EXPECT_GE(c.start - ws, std::min<int64_t>(c.start, syntax_window_before - 3)) << "no context before";
        }
        // Cut between characters, and only where asked in a line.
        if (ws > 0) EXPECT_NE(uint8_t(text[size_t(ws)]) & 0xC0, 0x80);
    }

    // Through the worker: two long lines with a short one between them, parts shown deep in each.
    std::string two = long_c_line(3000000) + "int between;\n" + long_c_line(3000000);
    auto b2 = buffer_from_text(two);
    Syntax_Command set = set_text("", b2->version);
    set.windowed = true;
    Syntax_State* s = start_with(c_with_shipped_query(), {std::move(set)});
    s->windowed = true;
    // Lines count from zero: 0 is the first long line, 1 is "int between;" and 2 is the second
    // long line.
    int64_t second = buffer_line_start(b2.get(), 2);
    std::vector<std::pair<int64_t, int64_t>> parts = {{2500000, 2503000}, {second + 1000000, second + 1003000}};
    // The requested range is the whole text, but the parts name the two stretches really shown.
    // The result is later taken by the whole range, not by the parts.
    syntax_request_view(s, b2.get(), 0, 0, int64_t(two.size()), parts);
    std::unique_ptr<Syntax_Result> r;
    ASSERT_TRUE(wait_until([&] { return bool(r = syntax_take_result(s, 0, b2->version, 0, int64_t(two.size()))); }));
    auto spans_in = [&](const Syntax_Result& res, int64_t a, int64_t e) {
        size_t n = 0;
        for (const Syntax_Span& sp : res.spans) n += int64_t(sp.start) >= a && int64_t(sp.end) <= e;
        return n;
    };
    // A statement takes at most 15 bytes, so 3000 bytes hold about 200 of them, each with a number
    // to colour; 100 leaves a wide margin.
    EXPECT_GT(spans_in(*r, parts[0].first, parts[0].second), 100u);
    EXPECT_GT(spans_in(*r, parts[1].first, parts[1].second), 100u);
    // Spans from both windows share one list, so they must be in order and free of overlap across
    // the join as well.
    for (size_t i = 1; i < r->spans.size(); ++i) ASSERT_GE(r->spans[i].start, r->spans[i - 1].end) << "unsorted at " << i;
    for (const Syntax_Span& sp : r->spans) {
        bool near_a_part = std::any_of(parts.begin(), parts.end(), [&](auto p) {
            return int64_t(sp.start) >= p.first - syntax_window_before && int64_t(sp.end) <= p.second + syntax_window_after;
        });
        ASSERT_TRUE(near_a_part) << "span at " << sp.start << " is outside every window";
    }
    // The numbers in the parts are coloured as a fresh parse of that stretch colours them.
    auto fresh = test::parse_c(c_with_shipped_query()->query, two.substr(size_t(parts[1].first), 3000));
    ASSERT_TRUE(fresh);
    auto fr = fresh->query(0, 3000);
    ASSERT_TRUE(fr);
    std::set<std::pair<uint32_t, int32_t>> expected, got;
    // Spans within 50 bytes of either edge are left out, because the cut-out text can begin or
    // stop inside a statement that the worker sees whole.
    for (const Syntax_Span& sp : fr->spans)
        if (sp.start > 50 && sp.end < 2950) expected.emplace(sp.start + uint32_t(parts[1].first), sp.token);
    for (const Syntax_Span& sp : r->spans) got.emplace(sp.start, sp.token);
    // The check goes one way: the worker's set also holds the other part and the context around
    // both, so it is expected to be larger.
    for (const auto& e : expected) EXPECT_TRUE(got.count(e)) << "span at " << e.first;

    // An edit before both windows only moves them: the same spans come back, moved.
    Buffer_Edit e = buffer_replace(*b2, 10, 10, "abc");
    syntax_on_edit(s, b2.get(), e);
    std::unique_ptr<Syntax_Result> moved;
    // The insertion at offset 10 adds three bytes, so the whole-text range now ends three later.
    // No new request is sent.
    ASSERT_TRUE(wait_until([&] { return bool(moved = syntax_take_result(s, 0, b2->version, 0, int64_t(two.size()) + 3)); }));
    ASSERT_EQ(moved->spans.size(), r->spans.size());
    for (size_t i = 0; i < r->spans.size(); ++i) {
        EXPECT_EQ(moved->spans[i].start, r->spans[i].start + 3);
        EXPECT_EQ(moved->spans[i].token, r->spans[i].token);
    }
    syntax_stop(s);
}

TEST(SyntaxWorker, GrammarThatCannotLoadNeverPublishes) {
    Language_Def bad = *c_with_shipped_query();
    // The query names a node type that C's grammar does not have, so it cannot be compiled.
    // start_with copies the definition, so this local one need not outlive the worker.
    bad.query = "(no_such_node) @keyword";
    Syntax_State* s = start_with(&bad, {set_text(sample, 1), range(0, 0, 10)});
    syntax_request_range(s, 0, 0, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(published(s), 0u);
    syntax_stop(s);
    // The second case has nothing but a key, with no grammar to load at all.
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
    // Many pieces are unbalanced on purpose, so parses pass through broken code. Edits fall on
    // byte offsets and may therefore split the two-byte "é".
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
            // Keeps an edit from being empty on both sides, with nothing removed and nothing
            // inserted.
            if (del == 0 && ins.empty()) ins = "z";
            Buffer_Edit e = buffer_replace(*buffer, at, at + del, ins);
            // Built inside the loop because the command reads its text from the buffer, which the
            // next edit will change.
            batch.push_back(edit_command(*buffer, e));
        }
        // Sometimes all in one batch, sometimes one by one as typing would send them.
        if (round % 2) enqueue_batch(s, std::move(batch));
        else
            for (auto& c : batch) syntax_enqueue(s, std::move(c));
        std::string text = buffer_snapshot(*buffer);
        // Adding 1 keeps the divisor above zero even if the text were empty. The start falls in
        // the first half and the end is clamped to the text.
        int64_t start = int64_t(rng() % uint64_t(text.size() / 2 + 1));
        int64_t end = std::min<int64_t>(int64_t(text.size()), start + 700);
        syntax_request_range(s, 0, start, end);
        std::unique_ptr<Syntax_Result> r;
        // Asking for the buffer's current version rules out results from the middle of the burst.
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
        // The first round stops a worker that was asked for nothing; later ones queue one to four
        // ranges just before the stop, so it can arrive with work still pending.
        for (int k = 0; k < i; ++k) syntax_request_range(s, k, 0, 30);
        syntax_stop(s);
    }
}

}  // namespace
}  // namespace qv
