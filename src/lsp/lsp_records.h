// Results of a language server as plain records, and the events that carry them to the UI
// thread. Texts are UTF-8 bytes as received; positions are 0-based lines and UTF-16 columns.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/edit_history.h"  // LSP_Resolved_Edit, which the editing core applies

namespace qv {

struct LSP_Position {
    int64_t line = 0;
    int64_t character = 0;
    bool operator==(const LSP_Position&) const = default;
};

struct LSP_Range {
    LSP_Position start;
    LSP_Position end;
    bool operator==(const LSP_Range&) const = default;
};

struct LSP_Completion_Item {
    std::string label;        // never empty
    std::string insert_text;  // never empty
    int64_t kind = 0;
    int64_t insert_text_format = 0;  // 1 plain text, 2 snippet, 0 absent
    std::string detail;
    std::string documentation;
    LSP_Range range;          // replacement range of the item's text edit
    bool has_range = false;
    std::string raw;          // the whole item as compact JSON, sent back by completionItem/resolve
};

struct LSP_Location {
    std::string uri;
    LSP_Range range;
};

// Borrows its URI from the JSON value of the response being handled.
struct LSP_Definition_Target {
    std::string_view uri;
    int64_t line = 0;
    int64_t character = 0;
};

struct LSP_Text_Edit {
    LSP_Range range;
    std::string new_text;
};

struct LSP_Document_Edits {
    std::string uri;  // as the server sent it, not decoded
    std::vector<LSP_Text_Edit> edits;  // in the order they arrived
    // The document version the edits were computed for (documentChanges only): an open buffer
    // at another version must not take them.
    bool has_version = false;
    int64_t version = 0;
};

// Edits of several documents, keyed by URI; documents keep the order of their first edit.
struct LSP_Workspace_Edit {
    std::vector<LSP_Document_Edits> documents;
    std::unordered_map<std::string, size_t> index;  // uri -> position in documents
};

struct LSP_Code_Action {
    std::string title;      // never empty
    std::string kind;
    std::string command;    // command to execute after the edit, possibly empty
    std::string arguments;  // its arguments as compact JSON, empty when none
    LSP_Workspace_Edit edit;
};

struct LSP_Symbol {
    std::string name;  // never empty
    std::string detail;
    int64_t kind = 0;
    int64_t line = 0;
    int64_t character = 0;
};

struct LSP_Diagnostic {
    LSP_Range range;
    int64_t severity = 0;  // 1 error, 2 warning, 3 information, 4 hint, 0 none sent
    std::string message;
    std::string source;
};

struct LSP_Diagnostic_Set {
    std::string uri;      // exactly as the server sent it
    int64_t version = 0;  // 0 when the server sent none
    std::vector<LSP_Diagnostic> diagnostics;
};

struct LSP_Semantic_Token {
    int64_t line = 0;
    int64_t start = 0;   // UTF-16 column
    int64_t length = 0;  // UTF-16 units
    int32_t token_id = 0;
};

struct LSP_Semantic_Set {
    int64_t version = 0;  // document version of the request it answers
    std::vector<LSP_Semantic_Token> tokens;
};

enum class LSP_Event_Kind : int64_t {
    Hover = 0,
    Definition = 1,
    Completion = 2,
    Completion_Resolve = 3,
    References = 4,
    Workspace_Edit = 5,
    Formatting = 6,
    Code_Actions = 7,
    Signature_Help = 8,
    Document_Symbols = 9,
};

struct LSP_Event {
    LSP_Event_Kind kind = LSP_Event_Kind::Hover;
    std::string uri;
    int64_t line = 0;
    int64_t character = 0;
    int64_t version = 0;
    int64_t request_id = 0;
    int64_t item_index = 0;
    std::string text;
    std::vector<LSP_Completion_Item> items;
    std::vector<LSP_Location> locations;
    std::vector<LSP_Text_Edit> edits;
    std::vector<LSP_Code_Action> actions;
    std::vector<LSP_Symbol> symbols;
    LSP_Workspace_Edit workspace_edit;
    // Set only for a Workspace_Edit that the server asked for with "workspace/applyEdit": the
    // id of that request as JSON text. The server waits for the answer, which the consumer
    // gives with lsp_answer_apply_edit once it has applied (or failed to apply) the edit.
    std::string apply_request_id;
};

// Releasing; every procedure leaves a zeroed record that can be released again.
void lsp_event_destroy(LSP_Event* event);
void lsp_code_action_destroy(LSP_Code_Action* action);
void lsp_workspace_edit_destroy(LSP_Workspace_Edit& edit);
void lsp_text_edit_destroy(LSP_Text_Edit& edit);
void lsp_symbol_destroy(LSP_Symbol& symbol);

// The edits of one document, or null.
const LSP_Document_Edits* lsp_workspace_edit_find(const LSP_Workspace_Edit& edit, std::string_view uri);
inline bool lsp_workspace_edit_empty(const LSP_Workspace_Edit& edit) { return edit.documents.empty(); }

}  // namespace qv
