// The finder's ranking: scores of single candidates and the best-ten list, no window needed.
#include <gtest/gtest.h>

#include <climits>

#include "screens/file_screen/file_fuzzy.h"

namespace qv {
namespace {

TEST(FuzzyScore, CandidatesScoreByDistanceThenLength) {
    struct Case {
        std::string_view query, candidate;
        int64_t score;
    };
    const std::string long_path = "src/" + std::string(1196, 'x');
    const Case cases[] = {
        {"", "src/main.c", 0},
        {"main", "src/main.c", 10},          // prefix of the stem
        {"MAI", "src/Main.cpp", 12},         // case folded
        {"mian", "src/main.c", 2010},        // two substitutions on the stem
        {"edtor", "src/editor.cpp", 1014},   // one insertion
        {"src/ma", "src/main.c", 4010},      // a slash compares the whole path
        {"mainx", "src/main.c", 6010},       // longer than the stem: whole path
        {"git", ".gitignore", 7010},         // a leading dot belongs to the stem: no prefix
        {"x", long_path, 999},               // the length term is capped
        {"\xC3\x89", "\xC3\xA9", 1002},      // only ASCII letters fold
        {"a", "", 1000},                     // an empty candidate counts as "."
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.query) + " / " + std::string(c.candidate.substr(0, 40)));
        EXPECT_EQ(file_fuzzy_score(c.query, c.candidate), c.score);
    }
}

TEST(FuzzyScore, LongTextsCountTheBytesPastTheTable) {
    std::string q(200, 'b');
    std::string t(300, 'a');
    // 192 substitutions in the table, then 8 + 108 bytes cut off and counted.
    EXPECT_EQ(file_fuzzy_score(q, "d/" + t + ".c"), (192 + 8 + 108) * 1000 + 304);
}

TEST(FuzzyScore, SubsequenceFoldsAsciiOnly) {
    EXPECT_TRUE(file_fuzzy_subsequence("SMc", "src/main.c"));
    EXPECT_TRUE(file_fuzzy_subsequence("", "x"));
    EXPECT_FALSE(file_fuzzy_subsequence("zm", "src/main.c"));
    EXPECT_FALSE(file_fuzzy_subsequence("nm", "src/main.c"));
    EXPECT_FALSE(file_fuzzy_subsequence("\xC3\x89", "\xC3\xA9"));
}

Fuzzy_Result with(int64_t score, std::string target) {
    Fuzzy_Result r;
    r.score = score;
    r.target = std::move(target);
    return r;
}

TEST(FuzzyScore, RankedListKeepsTheBestTenInOrder) {
    std::vector<Fuzzy_Result> list;
    for (int i = 0; i < 10; ++i) fuzzy_ranked_insert(list, with(100 + (i % 3), "f" + std::to_string(i)));
    ASSERT_EQ(list.size(), 10u);
    // A newcomer tying the worst is dropped, one below it takes the first worst's place.
    fuzzy_ranked_insert(list, with(102, "tie"));
    for (const Fuzzy_Result& r : list) EXPECT_NE(r.target, "tie");
    fuzzy_ranked_insert(list, with(5, "best"));
    ASSERT_EQ(list.size(), 10u);
    EXPECT_EQ(list[0].target, "best");
    for (size_t i = 1; i < list.size(); ++i) EXPECT_LE(list[i - 1].score, list[i].score);
    // f2 was the first record of score 102, so it went; f5 and f8 stay.
    int worst = 0;
    for (const Fuzzy_Result& r : list) {
        EXPECT_NE(r.target, "f2");
        worst += r.score == 102;
    }
    EXPECT_EQ(worst, 2);
    // Equal scores are ordered by length, then by arrival.
    std::vector<Fuzzy_Result> ties;
    fuzzy_ranked_insert(ties, with(0, "long/name"));
    fuzzy_ranked_insert(ties, with(0, "b"));
    fuzzy_ranked_insert(ties, with(0, "a"));
    EXPECT_EQ(ties[0].target, "b");
    EXPECT_EQ(ties[1].target, "a");
    EXPECT_EQ(ties[2].target, "long/name");
}

TEST(FuzzyGrep, LinesAreMatchedAsBytesAndTrimmed) {
    std::vector<Fuzzy_Result> out;
    std::string long_line = "  " + std::string(150, 'x') + "Foo" + std::string(150, 'y');
    std::string text = "foo\n\tFoo Foo\r\n" + long_line + "\nend\n";
    file_grep_text(text, "Foo", "a.txt", out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].line, 1);
    EXPECT_EQ(out[0].title, "Foo Foo");  // one row per line; the carriage return is trimmed
    EXPECT_EQ(out[0].target, "a.txt");
    EXPECT_EQ(out[1].line, 2);
    EXPECT_EQ(out[1].title.size(), 160u);
    EXPECT_EQ(out[1].title, long_line.substr(2, 160));
    out.clear();
    // The final empty line after the last line feed never matches a non-empty query.
    file_grep_text("a\n", "\n", "b", out);
    EXPECT_TRUE(out.empty());
    file_grep_text("last line without feed", "feed", "c", out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].line, 0);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// The bounded form must agree exactly below the limit and never claim a better score above it.
TEST(FuzzyScore, BoundedScoreAgreesBelowItsLimit) {
    const char* queries[] = {"main", "mian", "edtor", "src/ma", "zzzz", "e", "MAINX", "a/b/c"};
    const char* candidates[] = {"src/main.c", "src/editor.cpp", "docs/readme.md", ".gitignore", "",
                                "a/b/c/d.txt", "x/very_long_file_name_here.json"};
    const int64_t limits[] = {0, 1, 10, 999, 1000, 1014, 2010, 4011, 6010, 50000, INT64_MAX};
    for (const char* q : queries)
        for (const char* c : candidates) {
            int64_t exact = file_fuzzy_score(q, c);
            for (int64_t limit : limits) {
                SCOPED_TRACE(std::string(q) + " / " + c + " / " + std::to_string(limit));
                int64_t bounded = fuzzy_score_below(q, c, limit);
                if (exact < limit) EXPECT_EQ(bounded, exact);
                else EXPECT_GE(bounded, limit);
            }
        }
}

}  // namespace
}  // namespace qv
