// The highlighting worker thread: loads (and if need be builds) the grammar, keeps a private
// copy of the text, parses incrementally and publishes spans for every view range per batch.
#pragma once
#include <atomic>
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

struct View_Range {
    int64_t range_id = 0;
    int64_t start = 0;
    int64_t end = 0;
};

// A windowed view: the text around its range (from base) and whether it changed since it was
// last published.
struct View_Window {
    View_Range range;
    int64_t base = 0;
    Gap_Buffer text;
    bool dirty = false;   // its text changed: parse it again
    bool moved = false;   // only moved by an edit before it: publish its moved spans
    std::vector<Syntax_Span> spans;  // of the last parse, in buffer offsets
};

// Applies one edit to a window's copy: edits after it leave it alone, edits before it move it,
// and an edit overlapping it is applied to the part it holds (the window then starts no later
// than the edit and ends no earlier than the inserted text). The copy stays equal to the
// buffer's bytes from base on. The view's range moves with the text.
void syntax_window_apply_edit(View_Window& window, const Buffer_Edit& edit, std::string_view inserted);

// Text of at least this many bytes gets a quick parse of the visible range first.
inline constexpr int64_t syntax_preview_threshold = 2097153;

// Runs until stopped, then frees the state (see syntax_stop).
void syntax_worker(Syntax_State* state);
// The worker's last step: frees the state and counts the worker as ended.
void syntax_worker_finished(Syntax_State* state);
// Waits for commands (or stop) and takes the whole queue.
std::vector<Syntax_Command> syntax_take_commands(Syntax_State* state);

// Finds the cached grammar (building it when missing), loads it and compiles the highlight
// query, all under the process-wide grammar lock. On failure returns false with the reason. A
// set cancel flag ends a build between its steps.
bool parser_load(const Language_Def* language, Syntax_Grammar& grammar, std::string& message,
                 const std::atomic<bool>* cancel = nullptr);
void syntax_grammar_destroy(Syntax_Grammar& grammar);

// The name of a query error kind: None, Syntax, Node_Type, Field, Capture, Structure, Language.
const char* syntax_query_error_name(TSQueryError error);

}  // namespace qv
