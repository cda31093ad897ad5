// The manager thread: starts the server, cuts its output into messages and dispatches them.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/lsp_client.h"
#include "lsp/lsp_json.h"

namespace qv {

// Limits on what a server may announce: a header (all its lines) and a body.
inline constexpr size_t lsp_max_header_bytes = 1024;
inline constexpr int64_t lsp_max_body_bytes = int64_t(64) << 20;

// Buffered reading of the server's output; a read in progress gives up when wake_fd fires.
struct LSP_Reader {
    int fd = -1;
    int wake_fd = -1;
    std::vector<char> buffer = std::vector<char>(size_t(64) << 10);
    size_t pos = 0;
    size_t len = 0;
    std::string error;  // why the last read failed when the stream was unusable, else empty
};

// Reads one framed message into body. False on the end of the stream, a read error, a stop,
// a header without "Content-Length:" or longer than its limit, or a length out of range (the
// last three also set reader.error).
bool read_lsp_message(LSP_Reader& reader, std::string& body);
// The Content-Length value of a header, or -1 when it has none.
int64_t lsp_header_content_length(std::string_view header);

void lsp_manager_thread(LSP_Client* client);
void lsp_handle_message(LSP_Client* client, std::string_view body);
void lsp_handle_server_request(LSP_Client* client, const LSP_Json& id, std::string_view method, const LSP_Json* params);
void lsp_handle_response(LSP_Client* client, int64_t id, const LSP_Json* result);
void lsp_parse_initialize(LSP_Client* client, const LSP_Json* result);
void lsp_parse_hover(LSP_Client* client, const LSP_Json* result, const LSP_Request_Context& context, int64_t id);
void lsp_parse_definition(LSP_Client* client, const LSP_Json* result, const LSP_Request_Context& context);
void lsp_parse_completion(LSP_Client* client, const LSP_Json* result, const LSP_Request_Context& context, int64_t id);

}  // namespace qv
