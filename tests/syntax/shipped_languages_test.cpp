// Every shipped language definition builds from its grammar repository (a local copy of the
// grammar package, tagged with the pinned revision), and its highlight query compiles against
// that grammar, uses only the capture names themes colour, and colours a sample as expected.
#include <set>

#include <gtest/gtest.h>

#include "core/buffer.h"
#include "core/token_names.h"
#include "syntax/grammar_fixture.h"
#include "syntax/syntax_programs.h"
#include "syntax/syntax_spans.h"
#include "syntax/syntax_worker.h"

namespace qv {
namespace {

// The lookup is on the full dotted name and has no fallback to a parent: "string.regex" passes
// because it is listed itself, not because "string" is. A query that introduces a new capture name
// therefore fails until that name is added here.
const std::set<std::string> theme_capture_names = {
    "keyword", "keyword.control", "keyword.function", "keyword.return", "keyword.operator",
    "keyword.import", "keyword.storage", "keyword.directive", "string", "string.escape",
    "string.special", "string.regex", "character", "number", "boolean", "constant",
    "constant.builtin", "constant.macro", "comment", "comment.doc", "function", "function.call",
    "function.builtin", "function.method", "function.macro", "type", "type.builtin",
    "type.definition", "variable", "variable.builtin", "variable.parameter", "variable.member",
    "property", "attribute", "label", "namespace", "module", "operator", "punctuation",
    "punctuation.bracket", "punctuation.delimiter", "punctuation.special", "tag", "tag.attribute",
    "constructor", "escape", "embedded", "markup", "markup.heading", "markup.bold",
    "markup.italic", "markup.link", "markup.raw", "markup.list", "markup.quote",
    "markup.strikethrough", "diff", "diff.plus", "diff.minus", "error"};

struct Sample {
    // Used twice: it selects the fixture grammar to load, and it is the key that the path lookup
    // must return.
    const char* key;
    const char* path;       // a file the definition must claim
    const char* text;
    const char* word;       // first occurrence of this text ...
    const char* capture;    // ... is coloured with this capture
};

// The capture that colours the first byte of `word` in `text`.
std::string capture_at(const Syntax_Result& r, const std::string& text, const std::string& word) {
    // The search stops at the first occurrence, so a sample must not contain the word earlier in
    // another role. In the Python sample with len, the word is first found at byte 21, after
    // "return ".
    size_t at = text.find(word);
    if (at == std::string::npos) return "(word not in sample)";
    // Spans are half-open, so a byte at s.end belongs to the next span, if there is one.
    for (const auto& s : r.spans)
        if (s.start <= at && at < s.end) return std::string(token_name_for_id(s.token));
    // Neither this text nor the one for a missing word is a capture name, so both fail the
    // comparison and the failure message tells them apart.
    return "(none)";
}

// Some languages appear with two different paths, such as main.c and x.h or run.sh and .bashrc, so
// that the path lookup is exercised along with the colouring.
const Sample samples[] = {
    {"c", "main.c", "#include <stdio.h>\nint main(void) { return printf(\"hi\\n\"); }\n", "return", "keyword.return"},
    {"c", "x.h", "static const int N = 4; // four\n", "// four", "comment"},
    {"cpp", "a.cpp", "namespace ns { class Foo { public: void bar(); }; }\n", "class", "keyword"},
    {"cpp", "a.hpp", "auto f() -> int { return 1; }\n", "1", "number"},
    {"json", "a.json", "{\"key\": [1, true, null]}\n", "\"key\"", "property"},
    {"python", "a.py", "def f(x):\n    return len(x)\n", "len", "function.builtin"},
    {"python", "a.py", "import os\nclass Foo: pass\n", "Foo", "type.definition"},
    {"javascript", "a.js", "const re = /ab+c/g; function g() {}\n", "/ab+c/", "string.regex"},
    {"javascript", "a.jsx", "let x = `a${b}`;\n", "let", "keyword.storage"},
    {"rust", "a.rs", "fn main() { println!(\"{}\", 1); }\n", "println", "function.macro"},
    {"rust", "a.rs", "/// doc\nstruct S;\n", "/// doc", "comment.doc"},
    {"go", "a.go", "package main\nfunc main() { x := len(\"s\") }\n", "func", "keyword.function"},
    {"go", "a.go", "package main\nvar e error\n", "error", "type.builtin"},
    {"bash", "run.sh", "if [ -n \"$X\" ]; then echo hi; fi\n", "echo", "function.builtin"},
    {"bash", ".bashrc", "export PATH=\"$HOME/bin\"\n", "export", "keyword.storage"},
    {"markdown", "README.md", "# Title\n\n- item\n\n```c\nint x;\n```\n", "# ", "punctuation.special"},
    {"markdown", "notes.markdown", "> quoted\n", "quoted", "markup.quote"},
};

// GoogleTest creates a new fixture object for each test, so the settings are applied again before
// each body runs.
class Shipped_Languages : public ::testing::Test {
protected:
    void SetUp() override { test::use_fixture_grammar_settings(); }
};

TEST_F(Shipped_Languages, EveryDefinitionBuildsAndItsQueryCompiles) {
    // The registry is local and is loaded from the source tree, so the loop below walks the
    // definitions found in that directory.
    Language_Registry shipped;
    language_registry_load_into(shipped, test::source_dir() + "/resources/languages");
    std::set<std::string> keys;
    for (const auto& d : shipped.defs) keys.insert(d->key);
    // Without this check an empty or partly loaded registry would let the test pass, because the
    // loop over the definitions would simply run fewer times or not at all.
    for (const char* want : {"c", "cpp", "json", "python", "javascript", "rust", "go", "bash", "markdown"})
        EXPECT_TRUE(keys.count(want)) << want;
    for (const auto& shipped_def : shipped.defs) {
        SCOPED_TRACE(shipped_def->key);
        EXPECT_FALSE(shipped_def->query.empty());
        EXPECT_FALSE(shipped_def->tree_sitter.repo.empty());
        EXPECT_FALSE(shipped_def->tree_sitter.revision.empty());
        // The fields are checked on the shipped definition, but the grammar is built from the
        // fixture's definition with the same key.
        const Language_Def* d = test::fixture_language(shipped_def->key);
        ASSERT_NE(d, nullptr);
        Syntax_Grammar g;
        std::string message;
        if (!parser_load(d, g, message)) {
            // Say where: load the library alone and compile the query for its error offset.
            Language_Def no_query = *d;
            // ERROR is a node name built into tree-sitter, so this query compiles for any grammar.
            // If loading still fails, the highlight query is not the cause and the assertion ends
            // the test; otherwise g.language is ready for the compile below.
            no_query.query = "(ERROR) @error";
            ASSERT_TRUE(parser_load(&no_query, g, message)) << message;
            uint32_t offset = 0;
            TSQueryError error{};
            // The compile is repeated only for its offset and error kind. A failed compile returns
            // null, which ts_query_delete accepts.
            ts_query_delete(ts_query_new(g.language, d->query.data(), uint32_t(d->query.size()), &offset, &error));
            ADD_FAILURE() << message << " " << syntax_query_error_name(error) << " at: " << d->query.substr(offset, 60);
            syntax_grammar_destroy(g);
            // ADD_FAILURE does not end the test, so the remaining languages are still checked
            // after one query fails.
            continue;
        }
        for (uint32_t i = 0; i < ts_query_capture_count(g.query); ++i) {
            uint32_t len = 0;
            const char* chars = ts_query_capture_name_for_id(g.query, i, &len);
            std::string name(chars, len);
            EXPECT_TRUE(theme_capture_names.count(name)) << "capture @" << name;
        }
        auto programs = syntax_build_programs(g.query);
        // A disabled pattern would contribute no colours without any error, so each one is
        // reported by its index, which follows the order of patterns in the query.
        for (size_t p = 0; p < programs.size(); ++p) EXPECT_TRUE(programs[p].enabled) << "pattern " << p;
        syntax_grammar_destroy(g);
    }
}

// Each sample goes through the whole chain: path to definition, definition to grammar, text to
// tree, tree to spans, and span to capture name.
TEST_F(Shipped_Languages, SamplesAreColouredAsExpected) {
    Language_Registry shipped;
    language_registry_load_into(shipped, test::source_dir() + "/resources/languages");
    for (const Sample& s : samples) {
        SCOPED_TRACE(std::string(s.key) + ": " + s.text);
        const Language_Def* claimed = language_for_path_in(shipped, s.path, "");
        ASSERT_NE(claimed, nullptr);
        EXPECT_EQ(claimed->key, s.key);
        const Language_Def* d = test::fixture_language(s.key);
        ASSERT_NE(d, nullptr);
        Syntax_Grammar g;
        std::string message;
        ASSERT_TRUE(parser_load(d, g, message)) << message;
        auto programs = syntax_build_programs(g.query);
        TSParser* parser = ts_parser_new();
        // tree-sitter refuses a language whose ABI version it does not support, and parsing could
        // not work after that.
        ASSERT_TRUE(ts_parser_set_language(parser, g.language));
        std::string text = s.text;
        TSTree* tree = ts_parser_parse_string(parser, nullptr, text.data(), uint32_t(text.size()));
        Gap_Buffer gap = gap_buffer_make(64);
        // The buffer must hold the same bytes that were parsed, because node positions in the tree
        // are byte offsets into that text.
        gap_buffer_insert(gap, 0, text);
        auto result = syntax_query_range(g.query, programs, tree, gap, 1, 0, int64_t(text.size()));
        ASSERT_TRUE(result);
        EXPECT_EQ(capture_at(*result, text, s.word), s.capture);
        // The tree and the parser refer to the language held by the grammar, so the grammar is
        // destroyed last.
        ts_tree_delete(tree);
        ts_parser_delete(parser);
        syntax_grammar_destroy(g);
    }
}

}  // namespace
}  // namespace qv
