/*
 * Checks the table that turns a name into a small integer id and an id back into a view of the
 * name. The table outlives a single test, so the first test measures ids against the count it
 * finds at its start. The other two check that growth leaves earlier views usable and that
 * concurrent callers get the same ids.
 */
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/token_names.h"

namespace qv {
namespace {

TEST(TokenNames, InternsDenselyAndCaseSensitively) {
    // Other tests of this program may have interned names already: ids are relative to that.
    int32_t base = token_name_count();
    int32_t a = token_name_id("tn.keyword");
    EXPECT_EQ(a, base);
    EXPECT_EQ(token_name_id("tn.keyword"), a);
    EXPECT_EQ(token_name_count(), base + 1);
    int32_t upper = token_name_id("tn.Keyword");
    EXPECT_NE(upper, a);
    int32_t empty = token_name_id("");
    EXPECT_EQ(token_name_id(""), empty);
    EXPECT_EQ(token_name_for_id(a), "tn.keyword");
    EXPECT_EQ(token_name_for_id(upper), "tn.Keyword");
    EXPECT_EQ(token_name_for_id(empty), "");
    // Ids are dense, so the count itself is the first id not handed out yet.
    EXPECT_EQ(token_name_for_id(token_name_count()), "");
    EXPECT_EQ(token_name_for_id(-1), "");
}

TEST(TokenNames, ViewsStayValidAsTheTableGrows) {
    std::string_view first = token_name_for_id(token_name_id("tn.stable"));
    const char* bytes = first.data();
    // At 9 characters the name fits inside common std::string objects, so moving those would
    // change data().
    for (int i = 0; i < 5000; ++i) token_name_id("tn.grow." + std::to_string(i));
    EXPECT_EQ(token_name_for_id(token_name_id("tn.stable")).data(), bytes);
    EXPECT_EQ(first, "tn.stable");
}

TEST(TokenNames, ThreadsAskingForTheSameNamesShareIds) {
    const int threads = 8;
    std::vector<std::vector<int32_t>> seen(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            // Each thread appends only to its own presized slot, so this needs no lock.
            for (int i = 0; i < 500; ++i) seen[size_t(t)].push_back(token_name_id("tn.shared." + std::to_string(i)));
        });
    for (auto& th : pool) th.join();
    for (int t = 1; t < threads; ++t) EXPECT_EQ(seen[size_t(t)], seen[0]);
    std::set<int32_t> distinct(seen[0].begin(), seen[0].end());
    EXPECT_EQ(distinct.size(), 500u);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(token_name_for_id(seen[0][size_t(i)]), "tn.shared." + std::to_string(i));
}

}  // namespace
}  // namespace qv
