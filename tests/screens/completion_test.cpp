// Completion without a window: snippet expansion, the match score and the list's order, the
// range an accepted item replaces, and hostile answers and snippets.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/buffer.h"
#include "screens/file_screen/completion.h"
#include "screens/file_screen/snippet.h"

namespace qv {
namespace {

TEST(Snippet, ExpandsToTextAndCaret) {
    struct Case {
        std::string_view snippet, text;
        int64_t caret;
    };
    std::string ten;
    for (int i = 1; i <= 10; ++i) ten += "${" + std::to_string(i) + ":";
    ten += "x" + std::string(10, '}');
    const Case cases[] = {
        {"for (${1:i}) {$0}", "for (i) {}", 5},         // caret before the placeholder's text
        {"printf(${1:fmt})$0", "printf(fmt)", 7},       // the first stop wins over $0
        {"printf($0)", "printf()", 7},                  // only $0: between the brackets
        {"${1|one,two,three|}", "one", 0},              // a choice is its first option
        {"${1|a|}", "a", 0},
        {"${1|x,y}", "x", 0},                           // no closing bar
        {"${TM_FILENAME}", "", 0},                      // variables expand to nothing
        {"$TM_FILENAME", "", 0},
        {"${TM_FILENAME:name}", "name", 4},             // or to their default
        {"a\\$b\\}c\\\\d\\x", "a$b}c\\d\\x", 9},       // escapes; other backslashes stay
        {"x${1:a", "x${1:a", 6},                        // unmatched: kept as it stands
        {"${ $1 end", "${  end", 3},                    // and the rest is expanded
        {"a$", "a$", 2},                                // a dollar at the end
        {"$-$", "$-$", 3},
        {"a$2b$1c", "abc", 1},                          // first in the text, whatever its number
        {"${1:a${2:b}}", "ab", 0},                      // outer before inner
        {"${1:a\\}b}", "a}b", 0},                       // escaped brace inside a default
        {"x$2147483648y", "xy", 1},                     // tab stop numbers are never parsed
        {"${99999999999999999999:z}", "z", 0},
        {"${:x}${|y|}${}", "", 0},                      // empty names append nothing
        {"abc", "abc", 3},                              // no stops: caret at the end
        {"", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.snippet));
        Snippet_Expansion e = snippet_expand(c.snippet);
        EXPECT_EQ(e.text, c.text);
        EXPECT_EQ(e.caret, c.caret);
    }
    // Ten levels of placeholders: the tenth level's text is copied unexpanded.
    Snippet_Expansion deep = snippet_expand(ten);
    EXPECT_EQ(deep.text, "${10:x}");
    EXPECT_EQ(deep.caret, 0);
}

TEST(Snippet, HostileTextsStayBounded) {
    // Each case would take hours if every "${" scanned to the end; the output is never longer
    // than the input.
    const size_t mb = size_t(1) << 20;
    std::string opens;
    for (size_t i = 0; i < mb / 2; ++i) opens += "${";
    Snippet_Expansion a = snippet_expand(opens);
    EXPECT_EQ(a.text, opens);

    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "${1:";
    deep += "x";
    std::string closed = deep + std::string(100000, '}');
    Snippet_Expansion b = snippet_expand(closed);
    EXPECT_LE(b.text.size(), closed.size());
    EXPECT_EQ(b.text.substr(0, 4), "${1:");
    EXPECT_EQ(b.caret, 0);

    EXPECT_EQ(snippet_expand(deep).text, deep);  // none of them closed: kept as they stand
    std::string stops;
    for (int i = 0; i < 200000; ++i) stops += "$2147483648";
    EXPECT_EQ(snippet_expand(stops).text, "");
}

TEST(CompletionScore, MatchScores) {
    struct Case {
        std::string_view prefix, label;
        bool matched;
        int64_t score;
    };
    const Case cases[] = {
        {"pr", "print", true, 103},      // prefix: 3 + 100
        {"pr", "sprintf", true, 215},    // at byte 1: 10 + 5 + 200
        {"pr", "pr_info", true, 105},
        {"len", "str.len", true, 224},   // after '.': 40 + 4 + 180
        {"in", "pr_info", true, 215},    // after '_': 30 + 5 + 180
        {"x", "a:x", true, 202},         // after ':': 20 + 2 + 180
        {"PR", "print", true, 103},      // ASCII capitals fold
        {"pr", "sPRintf", true, 215},    // folded inside the label too
        {"ab", "xAxab", true, 233},      // a capital candidate that fails, then the real one
        {"pri", "pxpri", true, 222},     // the first candidate fails
        {"_x", "a_x", true, 211},        // a first byte without case
        {"ab", "AB", true, 0},           // same length, equal
        {"ab", "ac", false, 0},          // same length, not equal
        {"abc", "ab", false, 0},         // label shorter than the prefix
        {"zz", "print", false, 0},
        {"", "anything", true, 0},
        {"\xC3\xA9", "\xC3\x89t\xC3\xA9", true, 233},  // only ASCII folds: found at byte 3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.prefix) + " / " + std::string(c.label));
        Completion_Score s = file_completion_match_score(c.prefix, c.label);
        EXPECT_EQ(s.matched, c.matched);
        if (c.matched) EXPECT_EQ(s.score, c.score);
    }
}

Fuzzy_Result item(std::string title, std::string target = "") {
    Fuzzy_Result r;
    r.title = title;
    r.target = target.empty() ? title : target;
    return r;
}

std::vector<std::string> ranked(const std::vector<Fuzzy_Result>& items, std::string_view filter) {
    std::vector<Fuzzy_Result> out;
    completion_rank(items, filter, out);
    std::vector<std::string> titles;
    for (const Fuzzy_Result& r : out) titles.push_back(r.title + (r.target != r.title ? "=" + r.target : ""));
    return titles;
}

TEST(CompletionScore, OrderOfTheList) {
    using V = std::vector<std::string>;
    struct Case {
        std::vector<Fuzzy_Result> items;
        std::string_view filter;
        V order;
    };
    const Case cases[] = {
        {{item("sprintf"), item("print"), item("pr_info")}, "pr", V{"print", "pr_info", "sprintf"}},
        // Matched only through the insert text: after every label match.
        {{item("zeta", "print_zeta"), item("sprintf"), item("prx")}, "pr", V{"prx", "sprintf", "zeta=print_zeta"}},
        // Equal scores: the shorter label first (222 both), then the server's order.
        {{item("abccccccccccc"), item("aab"), item("xab"), item("yab")}, "b", V{"aab", "xab", "yab", "abccccccccccc"}},
        // Equal insert-text scores are ordered by the label's length, not the insert text's.
        {{item("zz", "prx"), item("z", "prx")}, "pr", V{"z=prx", "zz=prx"}},
        // No filter: every item, in the server's order.
        {{item("b"), item("a"), item("c")}, "", V{"b", "a", "c"}},
        {{item("print")}, "q", V{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.filter));
        EXPECT_EQ(ranked(c.items, c.filter), c.order);
    }
}

TEST(CompletionScore, HostileAnswersStayBounded) {
    // A megabyte label, invalid UTF-8 and an item the filter matches only deep inside.
    std::vector<Fuzzy_Result> items;
    std::string huge(size_t(1) << 20, 'a');
    items.push_back(item(huge + "pr"));
    items.push_back(item("\xFF\xFEpr\xC3"));
    items.push_back(item("print"));
    for (int i = 0; i < 100000; ++i) items.push_back(item("x" + std::to_string(i)));
    std::vector<std::string> order = ranked(items, "pr");
    ASSERT_EQ(order.size(), 2u);  // the megabyte label's match lies past where labels are searched
    EXPECT_EQ(order[0], "print");
    EXPECT_EQ(order[1], "\xFF\xFEpr\xC3");
    EXPECT_EQ(ranked(items, "x99999").size(), 1u);
    EXPECT_EQ(completion_kind_name(0), "");
    EXPECT_EQ(completion_kind_name(3), "FUNCTION");
    EXPECT_EQ(completion_kind_name(20), "ENUM MEMBER");
    EXPECT_EQ(completion_kind_name(25), "TYPE");
    EXPECT_EQ(completion_kind_name(26), "");
    EXPECT_EQ(completion_kind_name(-1), "");
}

TEST(CompletionRange, ReplacedRangeStaysInTheWord) {
    // Line 1 is "    pri" + "ntx", the caret after "pri".
    auto buffer = buffer_from_text("int main(void) {\n    printx;\n}\n");
    int64_t line1 = buffer_line_start(buffer.get(), 1);
    int64_t caret = line1 + 7;
    struct Case {
        std::string_view name;
        bool has_range;
        std::array<int64_t, 4> range;
        bool same_version;
        int64_t start, end;  // columns on line 1
    };
    const Case cases[] = {
        {"no range: the word before the caret", false, {}, true, 4, 7},
        {"the server's range on the line", true, {1, 4, 1, 7}, true, 4, 7},
        {"a replace range through the word", true, {1, 4, 1, 10}, true, 4, 10},
        {"a range starting before the word", true, {1, 3, 1, 7}, true, 3, 7},
        {"an older version: the typed word", true, {1, 0, 1, 7}, false, 4, 7},
        {"not containing the caret", true, {1, 0, 1, 2}, true, 4, 7},
        {"ending before the caret", true, {1, 4, 1, 6}, true, 4, 7},
        {"starting after the caret", true, {1, 8, 1, 10}, true, 4, 7},
        {"spanning other lines: the word", true, {0, 0, 2, 1}, true, 4, 10},
        {"past the end of the text", true, {1, 4, 9, 0}, true, 4, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        Fuzzy_Result r = item("printf");
        r.has_range = c.has_range;
        r.range = c.range;
        Completion_Range got = completion_replace_range(*buffer, caret, r, c.same_version);
        EXPECT_EQ(got.start - line1, c.start);
        EXPECT_EQ(got.end - line1, c.end);
    }
}

}  // namespace
}  // namespace qv
