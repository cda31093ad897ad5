// Real C text parsed with the real C grammar (built once through the grammar pipeline) and a
// query of the test's choosing.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "core/token_names.h"
#include "syntax/grammar_fixture.h"
#include "syntax/syntax_programs.h"
#include "syntax/syntax_spans.h"
#include "syntax/syntax_worker.h"

namespace qv::test {

struct Parsed_Text {
    Syntax_Grammar grammar;
    std::vector<Syntax_Program> programs;
    TSParser* parser = nullptr;
    TSTree* tree = nullptr;
    Gap_Buffer text;
    std::string source;
    std::string message;  // why the query did not load

    Parsed_Text() = default;
    Parsed_Text(const Parsed_Text&) = delete;
    ~Parsed_Text() {
        if (tree) ts_tree_delete(tree);
        if (parser) ts_parser_delete(parser);
        syntax_programs_destroy(programs);
        syntax_grammar_destroy(grammar);
    }
    std::unique_ptr<Syntax_Result> query(int64_t start, int64_t end, uint64_t version = 1) const {
        return syntax_query_range(grammar.query, programs, tree, text, version, start, end);
    }
    std::unique_ptr<Syntax_Result> query_all() const { return query(0, int64_t(source.size())); }
};

// Null (with the reason in message when given) when the query does not load.
inline std::unique_ptr<Parsed_Text> parse_c(const std::string& query, const std::string& source,
                                            std::string* message = nullptr) {
    const Language_Def* c = c_language();
    if (!c) return nullptr;
    Language_Def def = *c;
    def.query = query;
    auto p = std::make_unique<Parsed_Text>();
    if (!parser_load(&def, p->grammar, p->message)) {
        if (message) *message = p->message;
        return nullptr;
    }
    p->programs = syntax_build_programs(p->grammar.query);
    p->parser = ts_parser_new();
    ts_parser_set_language(p->parser, p->grammar.language);
    p->source = source;
    p->tree = ts_parser_parse_string(p->parser, nullptr, source.data(), uint32_t(source.size()));
    p->text = gap_buffer_make(16);
    gap_buffer_insert(p->text, 0, source);
    return p;
}

// "text:capture" for every span of a result, in order.
inline std::vector<std::string> describe(const Syntax_Result& r, const std::string& source) {
    std::vector<std::string> out;
    for (const auto& s : r.spans)
        out.push_back(source.substr(s.start, s.end - s.start) + ":" + std::string(token_name_for_id(s.token)));
    return out;
}

}  // namespace qv::test
