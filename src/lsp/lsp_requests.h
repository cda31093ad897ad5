// Every request and notification the editor sends, and the document synchronisation.
// Positions are (0-based line, UTF-16 character); the callers convert buffer positions.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/lsp_client.h"

namespace qv {

struct Buffer;
struct Buffer_Edit;

// A diagnostic handed back to the server with a code-action request.
struct LSP_Diagnostic_Param {
    LSP_Range range;
    int64_t severity = 0;  // left out when 0
    std::string source;    // left out when empty
    std::string message;
};

// Announces the document with the buffer's whole text and version.
void lsp_did_open(LSP_Client* client, const Buffer& buffer);
// Sends one applied edit by the server's sync kind (full text, incremental, or none).
void lsp_document_changed(LSP_Client* client, const Buffer& buffer, const Buffer_Edit& edit, std::string_view inserted);
void lsp_did_close(LSP_Client* client);
// Tells the server the whole current text of a document other than the client's own, whose
// text changed in memory (an edit applied to an open, inactive file): didOpen the first time,
// then didChange with the full text, so its next answers use the text the user sees.
void lsp_sync_other_document(LSP_Client* client, std::string_view path, const Buffer& buffer);

// Request ids (0 when nothing was sent).
int64_t lsp_request_hover(LSP_Client* client, int64_t line, int64_t character);
int64_t lsp_request_definition(LSP_Client* client, int64_t line, int64_t character);
int64_t lsp_request_definition_standard(LSP_Client* client, int64_t line, int64_t character);
void lsp_request_semantic_tokens(LSP_Client* client);
int64_t lsp_request_completion(LSP_Client* client, int64_t line, int64_t character, int64_t trigger_kind,
                               std::string_view trigger_character);
int64_t lsp_request_completion_resolve(LSP_Client* client, std::string_view raw_item, int64_t item_index);
int64_t lsp_request_references(LSP_Client* client, int64_t line, int64_t character);
int64_t lsp_request_rename(LSP_Client* client, int64_t line, int64_t character, std::string_view new_name);
int64_t lsp_request_formatting(LSP_Client* client);
int64_t lsp_request_code_actions(LSP_Client* client, int64_t line, int64_t character,
                                 const std::vector<LSP_Diagnostic_Param>& diagnostics);
int64_t lsp_request_signature_help(LSP_Client* client, int64_t line, int64_t character);
int64_t lsp_request_document_symbols(LSP_Client* client);
// Sends nothing for an empty command; arguments is JSON text (empty or "null": none).
void lsp_execute_command(LSP_Client* client, std::string_view command, std::string_view arguments);

}  // namespace qv
