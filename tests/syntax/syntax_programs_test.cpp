/*
 * Checks how the predicates and directives of a query pattern become a program, and which matches
 * that program lets through. The table tests compile a query with one pattern, parse a short C
 * text and look at the resulting program; the predicate table also runs a cursor over the tree and
 * filters each match by the program of its pattern. Integer parsing is tested directly. The last
 * test builds its predicates and its match by hand, which lets it name captures that the match
 * does not contain.
 */
#include <gtest/gtest.h>

#include "syntax/parsed_text.h"

namespace qv {
namespace {

// The texts of all captures of accepted matches of pattern 0, in match order.
std::vector<std::string> accepted(const test::Parsed_Text& p) {
    std::vector<std::string> out;
    TSQueryCursor* cursor = ts_query_cursor_new();
    ts_query_cursor_exec(cursor, p.grammar.query, ts_tree_root_node(p.tree));
    TSQueryMatch m;
    std::string scratch;
    while (ts_query_cursor_next_match(cursor, &m)) {
        // The programs are indexed by pattern, so there must be one for each pattern of the query,
        // in query order.
        const Syntax_Program& prog = p.programs[m.pattern_index];
        // A disabled program has an empty predicate list, which leaves nothing to refuse a match,
        // so the flag has to be tested as well.
        if (!prog.enabled || !syntax_program_accepts(prog, m, p.text, scratch)) continue;
        for (uint16_t i = 0; i < m.capture_count; ++i) {
            TSNode n = m.captures[i].node;
            // Each capture adds its own text: for x = x, a pattern that captures both sides adds
            // "x" twice.
            out.push_back(p.source.substr(ts_node_start_byte(n), ts_node_end_byte(n) - ts_node_start_byte(n)));
        }
    }
    ts_query_cursor_delete(cursor);
    return out;
}

using Texts = std::vector<std::string>;

// Empty texts mean two different things: with enabled true the predicate ran and refused the
// matches, with enabled false the whole pattern is off.
struct Predicate_Case {
    const char* query;
    const char* source;
    bool enabled;
    Texts texts;
};

TEST(SyntaxPrograms, PredicatesFilterMatches) {
    // #eq? compares the whole text, so foox is refused for "foo", while #match? searches anywhere,
    // so "bar" accepts foobarbaz. Strings after a second capture in #any-of? do not count: @x "a"
    // @x "b" accepts a but not b. #has-parent? reaches beyond the direct parent: in g(h), h sits
    // in an argument_list, yet "call_expression" accepts it.
    const Predicate_Case cases[] = {
        {R"(((identifier) @x (#eq? @x "foo")))", "int foo; int bar; int foox;", true, {"foo"}},
        {R"(((identifier) @x (#not-eq? @x "foo")))", "int foo; int bar;", true, {"bar"}},
        {R"(((identifier) @x (#match? @x "^[A-Z]")))", "int Foo; int foo;", true, {"Foo"}},
        {R"(((identifier) @x (#match? @x "bar")))", "int foobarbaz; int baz;", true, {"foobarbaz"}},
        {R"(((identifier) @x (#not-match? @x "^_")))", "int _a; int b;", true, {"b"}},
        {R"(((identifier) @x (#match? @x "\\d")))", "int x1; int y;", true, {"x1"}},
        // A Lua pattern would accept x1; the text is taken as a regular expression instead.
        {R"(((identifier) @x (#lua-match? @x "%d+")))", "int x1; int y;", true, {}},
        {R"(((identifier) @x (#not-lua-match? @x "^y$")))", "int x1; int y;", true, {"x1"}},
        // Regular expressions the engine rejects switch the whole pattern off.
        {R"(((identifier) @x (#eq? @x "a") (#match? @x "[")))", "int a;", false, {}},
        {R"(((identifier) @x (#match? @x "(?<=a)b")))", "int ab;", false, {}},
        {R"(((identifier) @x (#match? @x "a{2,1}")))", "int aa;", false, {}},
        {R"(((identifier) @x (#any-of? @x "a" "b")))", "int a; int b; int c;", true, {"a", "b"}},
        {R"(((identifier) @x (#not-any-of? @x "a")))", "int a; int b; int c;", true, {"b", "c"}},
        {R"(((identifier) @x (#any-of? @x "a" @x "b")))", "int a; int b;", true, {"a"}},
        {R"(((identifier) @x (#any-of? @x @x)))", "int a;", false, {}},
        {R"(((identifier) @x (#any-of? @x)))", "int a;", false, {}},
        {R"(((identifier) @x (#has-parent? @x "call_expression")))", "void f(void) { g(h); }", true, {"g", "h"}},
        {R"(((identifier) @x (#not-has-parent? @x "call_expression" "argument_list")))", "void f(void) { g(h); }",
         true, {"f"}},
        {R"(((identifier) @x (#has-parent? @x @x)))", "int a;", false, {}},
        {R"(((identifier) @x (#eq? @x)))", "int a;", false, {}},
        {R"(((identifier) @x (#eq? "a" @x)))", "int a;", false, {}},
        {R"(((identifier) @x (#match? @x)))", "int a;", false, {}},
        {R"((assignment_expression left: (identifier) @a right: (identifier) @b (#eq? @a @b)))",
         "void f(void) { x = x; x = y; }", true, {"x", "x"}},
        {R"((assignment_expression left: (identifier) @a right: (identifier) @b (#not-eq? @a @b)))",
         "void f(void) { x = x; x = y; }", true, {"x", "y"}},
        // Predicates outside the supported set have no effect.
        {R"(((identifier) @x (#is? @x "local") (#other-thing! @x)))", "int a; int b;", true, {"a", "b"}},
        {R"(((identifier) @x (#set! priority 5) (#eq? @x "b")))", "int a; int b;", true, {"b"}},
    };
    for (const Predicate_Case& c : cases) {
        SCOPED_TRACE(c.query);
        std::string message;
        auto p = test::parse_c(c.query, c.source, &message);
        ASSERT_TRUE(p) << message;
        ASSERT_EQ(p->programs.size(), 1u);
        EXPECT_EQ(p->programs[0].enabled, c.enabled);
        // The case with a valid #eq? before a broken #match? shows that predicates already
        // gathered are dropped when a later one fails.
        if (!c.enabled) EXPECT_TRUE(p->programs[0].predicates.empty());
        EXPECT_EQ(accepted(*p), c.texts);
    }
}

// A value that is not a number keeps the pattern on with priority 0, but a priority directive with
// no value at all switches the pattern off. Setting some other key changes neither field.
TEST(SyntaxPrograms, SetPriority) {
    struct Case {
        const char* directive;
        bool enabled;
        int32_t priority;
    } cases[] = {
        {"(#set! priority 105)", true, 105},
        {"(#set! priority \"-3\")", true, -3},
        {"(#set! priority 0x10)", true, 16},
        {"(#set! priority high)", true, 0},
        {"(#set! priority 12abc)", true, 0},
        {"(#set! priority)", false, 0},
        {"(#set! conceal \"x\")", true, 0},
        {"(#set! priority 4294967297)", true, 1},  // the low 32 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directive);
        // The pieces join into a single grouped pattern, for example ((identifier) @x (#set!
        // priority 105)).
        auto p = test::parse_c(std::string("((identifier) @x ") + c.directive + ")", "int a;");
        ASSERT_TRUE(p);
        EXPECT_EQ(p->programs[0].enabled, c.enabled);
        EXPECT_EQ(p->programs[0].priority, c.priority);
    }
}

// The prefix picks the base: 0b101 is 4 + 1 = 5, 0o17 is 8 + 7 = 15, and 0z10 is one twelve. The
// whole text has to be consumed, so 12a, a leading space and a bare prefix fail, and a number too
// large for 64 bits fails instead of wrapping.
TEST(SyntaxPrograms, IntegerParsing) {
    struct Case {
        const char* text;
        bool ok;
        int64_t value;
    } cases[] = {
        {"105", true, 105}, {"-3", true, -3},    {"+7", true, 7},     {"0x1F", true, 31}, {"0b101", true, 5},
        {"0o17", true, 15}, {"0d12", true, 12},  {"0z10", true, 12},  {"007", true, 7},   {"high", false, 0},
        {"12a", false, 0},  {"", false, 0},      {"0x", false, 0},    {"-", false, 0},    {"0b2", false, 0},
        {"99999999999999999999999", false, 0},  {" 1", false, 0},
    };
    for (const auto& c : cases) {
        int64_t v = 0;
        EXPECT_EQ(syntax_parse_integer(c.text, v), c.ok) << c.text;
        // The output is compared only after success; what a failed parse leaves in v is not
        // specified here.
        if (c.ok) EXPECT_EQ(v, c.value) << c.text;
    }
}

// Matches lacking the predicate's capture: every kind fails, and a capture-to-capture
// inequality counts an absent second capture as unequal.
TEST(SyntaxPrograms, AbsentCaptures) {
    // The query serves only to obtain a grammar, a tree and a text; its matches are not used.
    auto p = test::parse_c("(identifier) @x", "int a;");
    ASSERT_TRUE(p);
    TSNode root = ts_tree_root_node(p->tree);
    TSNode decl = ts_node_named_child(root, 0);
    // The last argument is the length of the field name: "declarator" has 10 letters.
    TSNode id = ts_node_child_by_field_name(decl, "declarator", 10);
    ASSERT_FALSE(ts_node_is_null(id));
    TSQueryCapture capture{id, 0};
    TSQueryMatch match{};
    match.capture_count = 1;
    // The match only points at the local capture, so that capture has to live as long as the match
    // is used.
    match.captures = &capture;
    std::string scratch;
    using K = Syntax_Predicate_Kind;
    auto program_of = [](Syntax_Predicate pred) {
        Syntax_Program prog;
        prog.predicates.push_back(std::move(pred));
        return prog;
    };
    // Capture 0 is present with the text "a" and capture 7 is not in the match. Not_Eq accepts
    // this, and the same predicate turned into Eq refuses it.
    Syntax_Predicate unequal;
    unequal.kind = K::Not_Eq;
    unequal.capture = 0;
    unequal.capture2 = 7;
    unequal.second_is_capture = true;
    EXPECT_TRUE(syntax_program_accepts(program_of(unequal), match, p->text, scratch));
    Syntax_Predicate eq = unequal;
    eq.kind = K::Eq;
    EXPECT_FALSE(syntax_program_accepts(program_of(eq), match, p->text, scratch));
    // Here the tested capture itself, number 3, is absent. The negated form still refuses, even
    // though no listed text was found.
    Syntax_Predicate not_any;
    not_any.kind = K::Not_Any_Of;
    not_any.capture = 3;
    not_any.texts = {"zzz"};
    EXPECT_FALSE(syntax_program_accepts(program_of(not_any), match, p->text, scratch));
    // In this case the capture is present: a lies inside a declaration, so "declaration" refuses
    // the match and "call_expression" lets it through.
    Syntax_Predicate not_parent;
    not_parent.kind = K::Not_Has_Parent;
    not_parent.capture = 0;
    not_parent.texts = {"declaration"};
    EXPECT_FALSE(syntax_program_accepts(program_of(not_parent), match, p->text, scratch));
    not_parent.texts = {"call_expression"};
    EXPECT_TRUE(syntax_program_accepts(program_of(not_parent), match, p->text, scratch));

    EXPECT_TRUE(syntax_nodes_equal(p->text, id, id));
    // A zeroed TSNode is a null node and must not count as equal to a real one.
    EXPECT_FALSE(syntax_nodes_equal(p->text, id, TSNode{}));
    EXPECT_EQ(syntax_node_text(p->text, id, scratch), "a");
}

}  // namespace
}  // namespace qv
