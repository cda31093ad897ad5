// The highlighting worker thread: loads (and if need be builds) the grammar, keeps a private
// copy of the text, parses incrementally and publishes spans for every view range per batch.
#pragma once
#include <string>
#include <vector>

#include <tree_sitter/api.h>

#include "platform/dynlib.h"
#include "syntax/syntax.h"

namespace qv {

struct Syntax_Grammar {
    Dynamic_Library library;
    const TSLanguage* language = nullptr;
    TSQuery* query = nullptr;
};

// Text of at least this many bytes gets a quick parse of the visible range first.
inline constexpr int64_t syntax_preview_threshold = 2097153;

void syntax_worker(Syntax_State* state);
// Waits for commands (or stop) and takes the whole queue.
std::vector<Syntax_Command> syntax_take_commands(Syntax_State* state);

// Finds the cached grammar (building it when missing), loads it and compiles the highlight
// query, all under the process-wide grammar lock. On failure returns false with the reason.
bool parser_load(const Language_Def* language, Syntax_Grammar& grammar, std::string& message);
void syntax_grammar_destroy(Syntax_Grammar& grammar);

// The name of a query error kind: None, Syntax, Node_Type, Field, Capture, Structure, Language.
const char* syntax_query_error_name(TSQueryError error);

}  // namespace qv
