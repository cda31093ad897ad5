// The finder's fast listing against the plain one: the same rows in the same order for every
// query, whether typed letter by letter (narrowing), edited in the middle, or fresh.
#include <gtest/gtest.h>

#include <random>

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

}  // namespace
}  // namespace qv
