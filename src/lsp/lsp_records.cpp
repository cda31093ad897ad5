/*
 * Resets records by assigning default values and finds one document's edits through the workspace
 * edit's index.
 */
#include "lsp/lsp_records.h"

namespace qv {

void lsp_text_edit_destroy(LSP_Text_Edit& edit) { edit = {}; }

void lsp_symbol_destroy(LSP_Symbol& symbol) { symbol = {}; }

void lsp_workspace_edit_destroy(LSP_Workspace_Edit& edit) { edit = {}; }

void lsp_code_action_destroy(LSP_Code_Action* action) {
    if (action) *action = {};
}

void lsp_event_destroy(LSP_Event* event) {
    if (event) *event = {};
}

const LSP_Document_Edits* lsp_workspace_edit_find(const LSP_Workspace_Edit& edit, std::string_view uri) {
    auto it = edit.index.find(std::string(uri));
    // The stored position is used unchecked, so index must match documents; the pointer lasts
    // until that vector changes.
    return it == edit.index.end() ? nullptr : &edit.documents[it->second];
}

}  // namespace qv
