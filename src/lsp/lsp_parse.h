// Turning server results into the client's records. Everything kept is copied out of the JSON,
// except where a record is said to borrow.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "lsp/lsp_json.h"
#include "lsp/lsp_records.h"

namespace qv {

struct Buffer;
struct LSP_Client;
struct LSP_Request_Context;

inline constexpr size_t lsp_max_completion_items = 128;
inline constexpr int lsp_max_symbol_depth = 9;

std::optional<LSP_Location> lsp_parse_location(const LSP_Json& v);
std::optional<LSP_Definition_Target> lsp_parse_definition_location(const LSP_Json& v);
std::optional<LSP_Text_Edit> lsp_parse_text_edit(const LSP_Json& v);
std::vector<LSP_Text_Edit> lsp_parse_text_edits(const LSP_Json& v);
// Takes the edits on success; false (edits untouched) for an empty URI or no edits.
bool lsp_workspace_edit_add(LSP_Workspace_Edit& edit, std::string_view uri, std::vector<LSP_Text_Edit>& edits);
bool lsp_parse_workspace_edit(const LSP_Json& v, LSP_Workspace_Edit& out);
// UI thread: text edits as byte ranges of the buffer (clamped), sorted stably by start, end.
std::vector<LSP_Resolved_Edit> lsp_resolve_text_edits(Buffer* buffer, std::span<const LSP_Text_Edit> edits);
std::optional<LSP_Completion_Item> lsp_parse_completion_item(const LSP_Json& v);
void lsp_collect_document_symbols(const LSP_Json& v, std::vector<LSP_Symbol>& out, int depth);

// These build events or client state (manager thread).
void lsp_parse_completion_resolve(LSP_Client* client, const LSP_Json* result, int64_t version, int64_t item_index,
                                  int64_t id);
// These carry the client's document URI, the version the request was made at and its id, so
// that the screen can tell an answer that no longer fits the text. References, code actions
// and symbols are reported also when empty (the user asked and must see "none").
void lsp_parse_references(LSP_Client* client, const LSP_Json* result, const LSP_Request_Context& context, int64_t id);
void lsp_parse_rename(LSP_Client* client, const LSP_Json* result, const LSP_Request_Context& context, int64_t id);
void lsp_parse_formatting(LSP_Client* client, const LSP_Json* result, const LSP_Request_Context& context, int64_t id);
void lsp_parse_code_actions(LSP_Client* client, const LSP_Json* result, const LSP_Request_Context& context, int64_t id);
void lsp_parse_signature_help(LSP_Client* client, const LSP_Json* result);
void lsp_parse_document_symbols(LSP_Client* client, const LSP_Json* result, const LSP_Request_Context& context,
                                int64_t id);
void lsp_parse_semantic_tokens(LSP_Client* client, const LSP_Json* result, int64_t version);
void lsp_parse_diagnostics(LSP_Client* client, const LSP_Json& params);

}  // namespace qv
