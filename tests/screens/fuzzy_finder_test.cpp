// The finder's fast listing against the plain one: the same rows in the same order for every
// query, whether typed letter by letter (narrowing), edited in the middle, or fresh.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "screens/file_screen/file_fuzzy.h"
#include "screens/file_screen/fuzzy_finder.h"

namespace qv {
namespace {

const std::string root = "/p/proj";

// Paths with many equal lengths and equal scores (so the tie rules matter), capitals, dots in
// folders, leading-dot names, long names past the distance table and a few outside the root.
std::vector<std::string> make_paths() {
    static const char* dirs[] = {"src", "Lib", "a.b", "tests", "src/ui", "x"};
    static const char* words[] = {"main", "Main", "editor", "ed", "render", ".gitignore", "r", "mainx", "SRC"};
    static const char* exts[] = {".c", ".cpp", "", ".tar.gz", ".H"};
    std::mt19937 rng(11);
    std::vector<std::string> out;
    for (int i = 0; i < 3000; ++i) {
        std::string p = root + "/" + dirs[rng() % 6];
        if (rng() % 3 == 0) p += std::string("/") + words[rng() % 9];
        p += std::string("/") + words[rng() % 9];
        if (rng() % 2) p += std::to_string(rng() % 20);
        p += exts[rng() % 5];
        out.push_back(p);
    }
    out.push_back(root + "/" + std::string(250, 'm') + "/" + std::string(230, 'a') + ".c");
    out.push_back(root + "/" + std::string(70, 'e') + ".txt");
    out.push_back("/elsewhere/main.c");
    out.push_back(root);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::pair<std::string, int64_t>> rows(const std::vector<Fuzzy_Result>& list) {
    std::vector<std::pair<std::string, int64_t>> out;
    for (const Fuzzy_Result& r : list) out.emplace_back(r.target, r.score);
    return out;
}

TEST(FuzzyFinder, ListsWhatThePlainListingLists) {
    auto paths = std::make_shared<const std::vector<std::string>>(make_paths());
    Fuzzy_Finder finder;
    fuzzy_finder_prepare(finder, paths, root);
    // Each sequence is typed in one popup: growing queries narrow, others start again.
    const std::vector<std::vector<std::string>> sequences = {
        {"", "m", "ma", "mai", "main", "mainx", "mainxq"},
        {"e", "ed", "edi", "edit", "editor", "edito", "edi", "e", ""},
        {"s", "sr", "src", "src/", "src/u", "src/ui/m", "srcuim"},
        {"MAIN", "MAIN.C", "main.c"},
        {"r", "rnd", "rend", "render"},            // a letter put in the middle still narrows
        {".g", ".git", "gitignore", "a.b/."},
        {std::string(70, 'e'), std::string(80, 'e')},  // longer than one machine word
        {std::string(200, 'm'), "mmmm/aaaa"},
        {"zzz", "q", "x/r"},
    };
    for (const auto& seq : sequences) {
        fuzzy_finder_forget_query(finder);
        for (const std::string& q : seq) {
            SCOPED_TRACE("query " + q.substr(0, 20));
            std::vector<Fuzzy_Result> fast, plain;
            fuzzy_finder_rank(finder, q, fast);
            fuzzy_rank_paths(root, *paths, q, plain);
            EXPECT_EQ(rows(fast), rows(plain));
        }
    }
}

TEST(FuzzyFinder, ANewSnapshotReplacesTheTable) {
    auto first = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{root + "/old.c"});
    auto second = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{root + "/new.c"});
    Fuzzy_Finder finder;
    std::vector<Fuzzy_Result> out;
    fuzzy_finder_prepare(finder, first, root);
    fuzzy_finder_rank(finder, "o", out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].target, "old.c");
    // The narrowing of the old table must not carry over.
    fuzzy_finder_prepare(finder, second, root);
    out.clear();
    fuzzy_finder_rank(finder, "n", out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].target, "new.c");
    out.clear();
    fuzzy_finder_prepare(finder, nullptr, root);
    fuzzy_finder_rank(finder, "", out);
    EXPECT_TRUE(out.empty());
}

// Takes over the worker's table once it is built (bounded wait).
bool wait_for_table(Fuzzy_Finder& f) {
    for (int i = 0; i < 5000; ++i) {
        if (fuzzy_finder_take_built(f)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

void expect_same_table(const Fuzzy_Finder_Table& a, const Fuzzy_Finder_Table& b) {
    EXPECT_EQ(a.paths, b.paths);
    EXPECT_EQ(a.root, b.root);
    EXPECT_EQ(a.folded, b.folded);
    EXPECT_EQ(a.offsets, b.offsets);
    EXPECT_EQ(a.source, b.source);
    EXPECT_EQ(a.stem_from, b.stem_from);
    EXPECT_EQ(a.stem_size, b.stem_size);
    EXPECT_EQ(a.bytes_seen, b.bytes_seen);
}

// Enough paths that a build takes a while, so that requests and clears land while it runs.
std::shared_ptr<const std::vector<std::string>> many_paths(const std::string& tag) {
    std::vector<std::string> out;
    for (int i = 0; i < 150000; ++i) out.push_back(root + "/" + tag + "/dir" + std::to_string(i % 97) + "/file" + std::to_string(i) + ".c");
    return std::make_shared<const std::vector<std::string>>(std::move(out));
}

TEST(FuzzyFinder, TheWorkersTableEqualsTheOneBuiltInline) {
    auto paths = std::make_shared<const std::vector<std::string>>(make_paths());
    Fuzzy_Finder inline_finder, finder;
    fuzzy_finder_prepare(inline_finder, paths, root);
    EXPECT_FALSE(fuzzy_finder_request(finder, paths, root));
    EXPECT_EQ(finder.table, nullptr);  // nothing half built is ever ranked
    ASSERT_TRUE(wait_for_table(finder));
    ASSERT_TRUE(fuzzy_finder_has_table_of(finder, paths));
    expect_same_table(*finder.table, *inline_finder.table);
    EXPECT_TRUE(fuzzy_finder_request(finder, paths, root));  // kept from now on
    for (const char* q : {"", "m", "src/ui", "editor"}) {
        std::vector<Fuzzy_Result> fast, plain;
        fuzzy_finder_rank(finder, q, fast);
        fuzzy_rank_paths(root, *paths, q, plain);
        EXPECT_EQ(rows(fast), rows(plain)) << q;
    }
}

TEST(FuzzyFinder, ASnapshotAskedForWhileAnotherBuildsReplacesIt) {
    auto first = many_paths("first"), second = many_paths("second");
    auto small = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{root + "/old.c"});
    Fuzzy_Finder finder;
    fuzzy_finder_prepare(finder, small, root);
    EXPECT_FALSE(fuzzy_finder_request(finder, first, root));
    EXPECT_FALSE(fuzzy_finder_request(finder, second, root));
    // The older table serves until the newest one is built; the first one never arrives.
    EXPECT_TRUE(fuzzy_finder_has_table_of(finder, small));
    ASSERT_TRUE(wait_for_table(finder));
    EXPECT_TRUE(fuzzy_finder_has_table_of(finder, second));
    EXPECT_FALSE(fuzzy_finder_take_built(finder));
    std::vector<Fuzzy_Result> out;
    fuzzy_finder_rank(finder, "second/dir1/file1.c", out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0].target, "second/dir1/file1.c");
    // A table of another root is dropped at once rather than shown for it.
    EXPECT_FALSE(fuzzy_finder_request(finder, first, "/p/other"));
    EXPECT_EQ(finder.table, nullptr);
}

TEST(FuzzyFinder, ClearingOrEndingWhileATableBuildsLeavesNothing) {
    {
        Fuzzy_Finder finder;
        EXPECT_FALSE(fuzzy_finder_request(finder, many_paths("a"), root));
        fuzzy_finder_clear(finder);  // another project bound while the build ran
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(fuzzy_finder_take_built(finder));
        EXPECT_EQ(finder.table, nullptr);
        // The worker serves the next request.
        auto next = many_paths("b");
        EXPECT_FALSE(fuzzy_finder_request(finder, next, root));
        ASSERT_TRUE(wait_for_table(finder));
        EXPECT_TRUE(fuzzy_finder_has_table_of(finder, next));
    }
    // The finder's end stops the build it asked for and joins its worker.
    Fuzzy_Finder finder;
    EXPECT_FALSE(fuzzy_finder_request(finder, many_paths("c"), root));
}

}  // namespace
}  // namespace qv
