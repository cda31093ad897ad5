/*
 * Runs short texts through json_parse_lenient and compares the compact dump, so comments and
 * trailing commas are accepted, string contents stay untouched, and truncated or empty input is
 * refused.
 */
#include <gtest/gtest.h>

#include "core/json_file.h"

namespace qv {
namespace {

TEST(JsonFile, CommentsAndTrailingCommas) {
    struct Case {
        const char* text;
        const char* compact;  // nullptr: must not parse
    } cases[] = {
        {R"({"a": 1,})", R"({"a":1})"},
        {R"([1, 2, /* c */ ,])", nullptr},  // a doubled comma stays an error
        {"[1, 2, // note\n ]", "[1,2]"},
        {R"({"s": "a,}", "t": [1,],})", R"({"s":"a,}","t":[1]})"},
        {R"({"q": "say \"hi\",]"})", R"({"q":"say \"hi\",]"})"},
        {"/* lead */ {\"x\": true /* , */ , }", R"({"x":true})"},
        {"{\"a\": 1", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        auto j = json_parse_lenient(c.text);
        if (!c.compact) {
            EXPECT_FALSE(j) << c.text;
            continue;
        }
        // ASSERT leaves the test on failure, so the dereference below never sees a failed parse.
        ASSERT_TRUE(j) << c.text;
        EXPECT_EQ(j->dump(), c.compact) << c.text;
    }
}

}  // namespace
}  // namespace qv
