/*
 * Checks how overlapping captures are reduced to sorted spans that do not overlap, each with one
 * token. Hand-made spans go straight to the resolver to pin down who wins and what merges. Queries
 * over parsed C text then cover clipping to a range, priorities set in the query, and the shipped
 * C query. Finally the resolver is compared with a simple repainting version on random spans, so a
 * change to the painting or merging rules has to be made in both.
 */
#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "core/token_names.h"
#include "platform/files.h"
#include "syntax/parsed_text.h"

namespace qv {
namespace {

// The sequence is the order in which captures were produced; it decides between spans that agree
// in range, priority and pattern.
Syntax_Span raw(uint32_t start, uint32_t end, int32_t token, int32_t priority, uint32_t pattern, uint32_t sequence) {
    return Syntax_Span{start, end, token, priority, pattern, sequence};
}

// Leaves out priority, pattern and sequence, so the painting cases compare only which token ends
// up on which bytes.
struct Piece {
    uint32_t start, end;
    int32_t token;
    bool operator==(const Piece&) const = default;
};

std::vector<Piece> pieces(const std::vector<Syntax_Span>& spans) {
    std::vector<Piece> out;
    for (const auto& s : spans) out.push_back({s.start, s.end, s.token});
    return out;
}

// Priority decides first. At equal priority a later start or an inner span wins, over identical
// bytes the higher pattern index wins, and then the later sequence. With A over 0-30, B over 5-25
// and C over 10-15, C keeps its bytes, B shows on both sides of it, and A shows at the two ends.
TEST(SyntaxSpans, PaintingAndMerging) {
    const int32_t A = 1, B = 2, C = 3;
    struct Case {
        const char* what;
        std::vector<Syntax_Span> raw;
        std::vector<Piece> want;
    } cases[] = {
        {"a higher priority wins even when listed first",
         {raw(0, 10, A, 110, 0, 0), raw(0, 10, B, 0, 1, 1)}, {{0, 10, A}}},
        {"equal priority over the same bytes: the later pattern wins",
         {raw(0, 10, A, 0, 7, 0), raw(0, 10, B, 0, 3, 1)}, {{0, 10, A}}},
        {"the inner capture wins on its bytes",
         {raw(0, 100, A, 0, 0, 0), raw(10, 20, B, 0, 0, 1)}, {{0, 10, A}, {10, 20, B}, {20, 100, A}}},
        {"the inner capture wins whatever the order of production",
         {raw(10, 20, B, 0, 0, 0), raw(0, 100, A, 0, 0, 1)}, {{0, 10, A}, {10, 20, B}, {20, 100, A}}},
        {"identical captures: the one produced later wins",
         {raw(0, 5, A, 0, 2, 0), raw(0, 5, B, 0, 2, 1)}, {{0, 5, B}}},
        {"a later start wins the overlap", {raw(0, 10, A, 0, 0, 0), raw(5, 15, B, 0, 0, 1)}, {{0, 5, A}, {5, 15, B}}},
        {"adjacent pieces of one token and priority merge", {raw(0, 5, A, 0, 0, 0), raw(5, 9, A, 0, 1, 1)}, {{0, 9, A}}},
        {"adjacent pieces with different priorities stay apart",
         {raw(0, 5, A, 1, 0, 0), raw(5, 9, A, 0, 1, 1)}, {{0, 5, A}, {5, 9, A}}},
        {"a gap keeps pieces apart", {raw(0, 5, A, 0, 0, 0), raw(6, 9, A, 0, 0, 1)}, {{0, 5, A}, {6, 9, A}}},
        {"pieces of one span rejoin around a covered hole of the same token",
         {raw(0, 30, A, 0, 0, 0), raw(10, 20, A, 0, 1, 1)}, {{0, 30, A}}},
        {"empty spans are skipped", {raw(4, 4, B, 9, 0, 0), raw(0, 8, A, 0, 0, 1)}, {{0, 8, A}}},
        {"three levels", {raw(0, 30, A, 0, 0, 0), raw(5, 25, B, 0, 0, 1), raw(10, 15, C, 0, 0, 2)},
         {{0, 5, A}, {5, 10, B}, {10, 15, C}, {15, 25, B}, {25, 30, A}}},
    };
    for (const auto& c : cases) EXPECT_EQ(pieces(syntax_resolve_tokens(c.raw)), c.want) << c.what;
}

// The merged span takes only its end from the second piece; pattern 4 and sequence 0 come from the
// first.
TEST(SyntaxSpans, MergedSpanKeepsTheFirstPiecesPatternAndSequence) {
    auto out = syntax_resolve_tokens({raw(0, 5, 1, 0, 4, 0), raw(5, 9, 1, 0, 2, 1)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].pattern, 4u);
    EXPECT_EQ(out[0].sequence, 0u);
}

TEST(SyntaxSpans, RangeClipping) {
    const std::string source = "int alpha; int beta;\n";  // 21 bytes
    auto p = test::parse_c("(declaration) @keyword (identifier) @variable", source);
    ASSERT_TRUE(p);
    // A reversed range, a range starting at or beyond byte 21 and an empty range all give a null
    // pointer, not a result without spans.
    EXPECT_FALSE(p->query(50, 40));
    EXPECT_FALSE(p->query(30, 40));
    EXPECT_FALSE(p->query(21, 30));
    EXPECT_FALSE(p->query(5, 5));
    // Limits outside the text are pulled in: -5 becomes 0 and 1000 becomes 21.
    auto clipped = p->query(-5, 1000);
    ASSERT_TRUE(clipped);
    EXPECT_EQ(clipped->range_start, 0u);
    EXPECT_EQ(clipped->range_end, 21u);
    // Starting inside "alpha": the capture is clipped to the range start.
    auto inner = p->query(6, 13, 5);
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->version, 5u);
    EXPECT_EQ(inner->range_id, 0);
    // Bytes 6-9 give "pha", byte 9 is the semicolon, and bytes 11-13 give "in". The space at byte
    // 10 lies between the two declarations and has no colour, so the two keyword pieces do not
    // merge.
    EXPECT_EQ(test::describe(*inner, source), (std::vector<std::string>{"pha:variable", ";:keyword", "in:keyword"}));
    for (const auto& s : inner->spans) {
        EXPECT_GE(s.start, 6u);
        EXPECT_LE(s.end, 13u);
    }
}

TEST(SyntaxSpans, NoCapturesGivesAnEmptyResult) {
    auto p = test::parse_c("(string_literal) @string", "int a;");
    ASSERT_TRUE(p);
    auto r = p->query_all();
    // The range is valid, so a result is returned even though nothing was captured; null is kept
    // for ranges that cover no text.
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->spans.empty());
}

// The three patterns capture the same identifier. By pattern order alone @constant would win, but
// priority 110 lifts the first pattern above the other two.
TEST(SyntaxSpans, PrioritiesFromTheQuery) {
    const std::string source = "int foo;";
    auto p = test::parse_c(R"(((identifier) @function (#set! priority 110))
                              (identifier) @variable
                              (identifier) @constant)",
                           source);
    ASSERT_TRUE(p);
    EXPECT_EQ(test::describe(*p->query_all(), source), std::vector<std::string>{"foo:function"});
}

// The shipped C query over real code: keywords, strings, comments, functions, and the
// predicates that pick constants, builtins and doc comments.
TEST(SyntaxSpans, ShippedCQueryColoursRealCode) {
    std::string query;
    ASSERT_TRUE(file_read_all(test::source_dir() + "/resources/languages/c.scm", query));
    const std::string source =
        "#include <stdio.h>\n"
        "/** Adds. */\n"
        "static int add(int a, int b) { return a + b; }\n"
        "// plain\n"
        "int main(void) {\n"
        "    const char *s = \"hi\\n\";\n"
        "    if (MAX_SIZE > 0) printf(s);\n"
        "    return add(1, 2);\n"
        "}\n";
    auto p = test::parse_c(query, source);
    ASSERT_TRUE(p);
    auto r = p->query_all();
    ASSERT_TRUE(r);
    // Gives the colour of the first byte of the word. With nth at 0 the first occurrence is used,
    // and each further step searches again from one byte later: "add" is the definition, and "add"
    // with 1 is the call in main.
    auto at = [&](const std::string& word, size_t nth = 0) {
        size_t pos = source.find(word);
        for (size_t i = 0; i < nth; ++i) pos = source.find(word, pos + 1);
        for (const auto& s : r->spans)
            if (s.start <= pos && pos < s.end) return std::string(token_name_for_id(s.token));
        return std::string("(none)");
    };
    EXPECT_EQ(at("#include"), "keyword.directive");
    EXPECT_EQ(at("<stdio.h>"), "string.special");
    EXPECT_EQ(at("/** Adds. */"), "comment.doc");
    EXPECT_EQ(at("// plain"), "comment");
    EXPECT_EQ(at("static"), "keyword.storage");
    EXPECT_EQ(at("int"), "type.builtin");
    EXPECT_EQ(at("add"), "function");
    EXPECT_EQ(at("add", 1), "function.call");
    EXPECT_EQ(at("a,"), "variable.parameter");
    EXPECT_EQ(at("return"), "keyword.return");
    EXPECT_EQ(at("if"), "keyword.control");
    EXPECT_EQ(at("\"hi"), "string");
    // This searches for a backslash followed by the letter n, not a line break. The escape lies
    // inside the string literal, so it also shows the inner capture painted over the outer one.
    EXPECT_EQ(at("\\n"), "string.escape");
    EXPECT_EQ(at("MAX_SIZE"), "constant");
    EXPECT_EQ(at("printf"), "function.builtin");
    EXPECT_EQ(at("1,"), "number");
    EXPECT_EQ(at("{"), "punctuation.bracket");
    EXPECT_EQ(at(";"), "punctuation.delimiter");
    // Neighbouring spans may touch but not overlap, and they must come in text order.
    for (size_t i = 1; i < r->spans.size(); ++i) EXPECT_LE(r->spans[i - 1].end, r->spans[i].start);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// The plain way to paint: every span in paint order repaints the list it lands on. The resolver
// must give exactly what this gives.
std::vector<Syntax_Span> paint_by_repainting(std::vector<Syntax_Span> raw) {
    // Paint order puts the weakest span first, so whatever is painted later may overwrite what is
    // already there.
    std::sort(raw.begin(), raw.end(), syntax_span_less_paint);
    std::vector<Syntax_Span> painted;
    for (const Syntax_Span& r : raw) {
        // An empty span must not reach the cutting below: one at 4-4 would split a piece 0-8 into
        // 0-4 and 4-8 and add itself between them.
        if (r.start >= r.end) continue;
        std::vector<Syntax_Span> next;
        for (const Syntax_Span& p : painted) {
            // With half-open ranges, pieces that merely touch do not overlap and are kept whole.
            if (p.end <= r.start || p.start >= r.end) {
                next.push_back(p);
                continue;
            }
            // What remains on either side of the new span survives. Painting 10-20 over 0-100
            // leaves 0-10 and 20-100; a piece that is fully covered leaves nothing.
            if (p.start < r.start) {
                Syntax_Span l = p;
                l.end = r.start;
                next.push_back(l);
            }
            if (p.end > r.end) {
                Syntax_Span rr = p;
                rr.start = r.end;
                next.push_back(rr);
            }
        }
        // The new span is appended after the remains, so the list is not in text order until it is
        // sorted below.
        next.push_back(r);
        painted.swap(next);
    }
    // Merging compares a span only with the one before it, which requires text order.
    std::sort(painted.begin(), painted.end(), syntax_span_less_position);
    std::vector<Syntax_Span> merged;
    for (const Syntax_Span& s : painted) {
        if (!merged.empty() && s.start == merged.back().end && s.token == merged.back().token &&
            s.priority == merged.back().priority) {
            // Only the end is extended, so the pattern and sequence of the leftmost piece stay, as
            // the resolver is expected to do.
            merged.back().end = s.end;
            continue;
        }
        merged.push_back(s);
    }
    return merged;
}

TEST(SyntaxSpans, ResolverMatchesRepaintingOnRandomSpans) {
    // The fixed seed gives the same numbers on each run, so a round number in a failure message
    // can be reproduced.
    std::mt19937 rng(77);
    for (int round = 0; round < 2000; ++round) {
        std::vector<Syntax_Span> raw;
        // Between 0 and 23 spans, so an empty input is covered too. Positions stay below 60, which
        // makes overlaps, shared edges and nesting frequent.
        int n = int(rng() % 24);
        for (int k = 0; k < n; ++k) {
            uint32_t a = rng() % 60, b = rng() % 60;
            if (rng() % 8 == 0) b = a;  // some empty ones
            // Few tokens and priorities from -1 to 1 lead to many ties and merges. The index k is
            // unique within a round, so no two spans are identical in every field.
            raw.push_back(Syntax_Span{std::min(a, b), std::max(a, b), int32_t(rng() % 4), int32_t(rng() % 3) - 1,
                                      uint32_t(rng() % 5), uint32_t(k)});
        }
        // Whole spans are compared here instead of pieces, and the first round that differs ends
        // the test.
        ASSERT_EQ(syntax_resolve_tokens(raw), paint_by_repainting(raw)) << "round " << round;
    }
}

}  // namespace
}  // namespace qv
