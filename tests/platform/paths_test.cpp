/*
 * Compares relative paths with a table of expected results, working on the text alone, so none of
 * the folders has to exist.
 */
#include <gtest/gtest.h>

#include "platform/paths.h"

namespace qv {
namespace {

TEST(Paths, Relative) {
    struct Case {
        const char* path;
        const char* base;
        // No value is expected when either path is empty or not absolute; equal paths give a
        // single dot.
        std::optional<std::string> want;
    } cases[] = {
        {"/a/b/c.txt", "/a/b", "c.txt"},
        {"/a/b/c.txt", "/a/b/", "c.txt"},
        {"/a/b/./d/../c.txt", "/a/b", "c.txt"},
        {"/a//b/c", "/a/b", "c"},
        {"/a/b", "/a/b", "."},
        {"/a/x/c", "/a/b", "../x/c"},
        {"/a/b/c", "a/b", std::nullopt},
        {"", "/a", std::nullopt},
        {"/a", "", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(path_relative(c.path, c.base), c.want) << c.path << " " << c.base;
    EXPECT_TRUE(path_is_absolute("/x"));
    EXPECT_FALSE(path_is_absolute("x/y"));
    EXPECT_FALSE(path_is_absolute(""));
}

}  // namespace
}  // namespace qv
