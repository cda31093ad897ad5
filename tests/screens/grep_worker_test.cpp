// Project grep's search and its worker, without a window: rows in index order up to the row
// limit, skipped files, and jobs that replace or cancel each other without leaking rows.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "screens/file_screen/file_fuzzy.h"
#include "screens/file_screen/grep_worker.h"
#include "support/test_support.h"

namespace qv {
namespace {

std::vector<std::string> labels(const std::vector<Fuzzy_Result>& rows) {
    std::vector<std::string> out;
    for (const Fuzzy_Result& r : rows) out.push_back(r.target + ":" + std::to_string(r.line) + " " + r.title);
    return out;
}

std::vector<Fuzzy_Result> search_all(const std::vector<std::string>& paths, const std::string& root,
                                     const std::string& query) {
    std::vector<Fuzzy_Result> out;
    grep_search(paths, root, query, [&](std::vector<Fuzzy_Result>& rows) {
        for (auto& r : rows) out.push_back(std::move(r));
    }, [] { return false; });
    return out;
}

// Takes rows until the job ends (bounded wait).
bool take_all(Grep_Worker& w, uint64_t job, std::vector<Fuzzy_Result>& out) {
    for (int i = 0; i < 2000; ++i) {
        if (grep_worker_take(w, job, out)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

TEST(GrepText, RowsAreLinesCountedAcrossMatches) {
    struct Case {
        std::string text, query;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"ab\nxx\nab ab\n\n\nab", "ab", {"f:0 ab", "f:2 ab ab", "f:5 ab"}},
        {"ab", "ab", {"f:0 ab"}},
        {"\nab\r\n", "ab", {"f:1 ab"}},
        {"a\nb", "a\nb", {}},  // a row is one line: a line feed in the query matches none
        {"xaax", "aa", {"f:0 xaax"}},
        {"aaa\naaa", "aa", {"f:0 aaa", "f:1 aaa"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<Fuzzy_Result> out;
        grep_text_rows(c.text, c.query, "f", out);
        EXPECT_EQ(labels(out), c.rows);
    }
    std::vector<Fuzzy_Result> out;
    grep_text_rows("a\na\na\na\n", "a", "f", out, 2);
    EXPECT_EQ(out.size(), 2u);
}

struct GrepTree : ::testing::Test {
    test::Temp_Dir dir;
    std::vector<std::string> paths;
    void add(const std::string& name, const std::string& text) { paths.push_back(dir.write(name, text)); }
};

TEST_F(GrepTree, SearchKeepsIndexOrderSkipsWhatItCannotReadAndStopsAtTheLimit) {
    add("b.txt", "needle one\n");
    add("a.txt", "no\nneedle two\n");
    paths.push_back(dir.path);               // a folder is skipped
    paths.push_back(dir.file("gone.txt"));   // so is a file that went away
    paths.push_back("/elsewhere/needle.txt");  // and one outside the root
    add("many.txt", std::string("needle\n").append(std::string("needle\n")).append("x\n"));
    EXPECT_EQ(labels(search_all(paths, dir.path, "needle")),
              (std::vector<std::string>{"b.txt:0 needle one", "a.txt:1 needle two", "many.txt:0 needle",
                                        "many.txt:1 needle"}));
    // The limit counts rows over all files: the second file is cut part way.
    std::string lines;
    for (int i = 0; i < 6000; ++i) lines += "hit\n";
    std::vector<std::string> two = {dir.write("one.txt", lines), dir.write("two.txt", lines)};
    std::vector<Fuzzy_Result> rows = search_all(two, dir.path, "hit");
    ASSERT_EQ(rows.size(), grep_max_results);
    EXPECT_EQ(rows.back().target, "two.txt");
    EXPECT_EQ(rows.back().line, int64_t(grep_max_results) - 6001);
}

TEST_F(GrepTree, WorkerStreamsOneJobAndDropsReplacedAndCancelledOnes) {
    for (int i = 0; i < 300; ++i) add("f" + std::to_string(1000 + i) + ".txt", "alpha\nbeta " + std::to_string(i) + "\n");
    auto shared = std::make_shared<const std::vector<std::string>>(paths);
    Grep_Worker w;
    uint64_t first = grep_worker_start(w, shared, dir.path, "alpha");
    uint64_t second = grep_worker_start(w, shared, dir.path, "beta");
    std::vector<Fuzzy_Result> got;
    // The replaced job hands nothing over, now or later.
    EXPECT_FALSE(grep_worker_take(w, first, got));
    ASSERT_TRUE(take_all(w, second, got));
    EXPECT_FALSE(grep_worker_take(w, first, got));
    EXPECT_EQ(labels(got), labels(search_all(paths, dir.path, "beta")));
    EXPECT_FALSE(grep_worker_has_news(w, second));  // all taken
    // A cancelled job ends with nothing, and a later one runs normally on the same thread.
    uint64_t third = grep_worker_start(w, shared, dir.path, "alpha");
    grep_worker_cancel(w);
    std::vector<Fuzzy_Result> none;
    EXPECT_FALSE(grep_worker_take(w, third, none));
    EXPECT_TRUE(none.empty());
    uint64_t fourth = grep_worker_start(w, shared, dir.path, "zzz");
    std::vector<Fuzzy_Result> empty;
    ASSERT_TRUE(take_all(w, fourth, empty));
    EXPECT_TRUE(empty.empty());
    grep_worker_stop(w);
}

TEST_F(GrepTree, StoppingAWorkerInTheMiddleOfASearchReturns) {
    for (int i = 0; i < 2000; ++i) add("g" + std::to_string(i) + ".txt", "x\n");
    Grep_Worker w;
    grep_worker_start(w, std::make_shared<const std::vector<std::string>>(paths), dir.path, "x");
    grep_worker_stop(w);
    EXPECT_FALSE(w.thread.joinable());
}

}  // namespace
}  // namespace qv
