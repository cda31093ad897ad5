// The manager thread: server start-up, message framing on input, classification and dispatch.
#include "lsp/lsp_reader.h"

#include <cstdio>
#include <cstring>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "lsp/lsp_parse.h"
#include "lsp/lsp_requests.h"
#include "lsp/lsp_uri.h"
#include "platform/system.h"
#include "platform/frame_schedule.h"

namespace qv {

namespace {

// Held by lsp_manager_thread from the log line through process_spawn, so clients that start at the
// same moment take turns.
std::mutex lsp_spawn_lock;

// Makes bytes available in the reader's buffer; false at the end of the stream, on an error
// or when the client is being stopped.
bool fill(LSP_Reader& r) {
    if (r.pos < r.len) return true;
    // Reached only when everything buffered has been consumed, so rewinding to the front
    // overwrites no unread byte.
    r.pos = r.len = 0;
    for (;;) {
        Fd_Wait w = fd_wait_or_wake(r.fd, false, r.wake_fd, -1);
        if (w != Fd_Wait::Ready) return false;
        int64_t n = fd_read(r.fd, r.buffer.data(), r.buffer.size());
        // Zero is the end of the stream and a negative value an error. Neither sets r.error, which
        // is how lsp_manager_thread tells a lost server from a malformed header.
        if (n <= 0) return false;
        r.len = size_t(n);
        return true;
    }
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

}  // namespace

// Takes the text after the first case-sensitive match of the field name, trims it, cuts it at the
// first carriage return and reads digits. With "Content-Length: 42\r\nX: y\r\n\r\n" the trimmed
// value is "42\r\nX: y", the cut leaves "42" and the result is 42. A value without digits gives 0,
// which read_lsp_message refuses.
int64_t lsp_header_content_length(std::string_view header) {
    static constexpr std::string_view field = "Content-Length:";
    size_t at = header.find(field);
    if (at == std::string_view::npos) return -1;
    std::string_view v = header.substr(at + field.size());
    while (!v.empty() && is_space(v.front())) v.remove_prefix(1);
    while (!v.empty() && is_space(v.back())) v.remove_suffix(1);
    size_t cr = v.find('\r');
    if (cr != std::string_view::npos) v = v.substr(0, cr);
    // A signed decimal number, read as far as it goes; what follows is ignored.
    size_t i = 0;
    bool negative = false;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
    int64_t n = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; i++) {
        // Tested before the multiplication, so n is at most 2^40 when it is multiplied by ten and
        // cannot overflow. The 2^41 returned lies above lsp_max_body_bytes, so the caller refuses
        // the message.
        if (n > (int64_t(1) << 40)) return int64_t(1) << 41;  // far beyond any limit: stop growing
        n = n * 10 + (v[i] - '0');
    }
    return negative ? -n : n;
}

// Collects the header byte by byte through fill, then sizes body and reads exactly the announced
// length. Bytes of the next message may stay in r.buffer, so successive calls on one stream must
// share the same reader. After a false return body may be partly filled and must not be used.
bool read_lsp_message(LSP_Reader& r, std::string& body) {
    // Header: up to the blank line, within its limit. A header that does not end in time
    // fails the client instead of spilling its tail into the body.
    char header[lsp_max_header_bytes];
    size_t n = 0;
    for (;;) {
        if (!fill(r)) return false;
        while (r.pos < r.len) {
            // Checked before storing: a header whose blank line ends exactly at byte 1024 is
            // accepted, while a 1025th byte fails.
            if (n == sizeof header) {
                r.error = fmt::format("malformed header from the server: longer than {} bytes", sizeof header);
                return false;
            }
            header[n++] = r.buffer[r.pos++];
            // Compares the collected header rather than the read buffer, so a blank line split
            // over two reads is still recognised.
            if (n >= 4 && std::memcmp(header + n - 4, "\r\n\r\n", 4) == 0) goto header_done;
        }
    }
header_done:
    int64_t length = lsp_header_content_length(std::string_view(header, n));
    // A written value of -1 looks the same as a missing field in the return value, so the name is
    // searched again to choose the right error text.
    if (length < 0 && std::string_view(header, n).find("Content-Length:") == std::string_view::npos) {
        r.error = "malformed header from the server: no Content-Length";
        return false;
    }
    // Comes before the resize, so an announced length can make body grow to 64 MiB at most. Zero
    // is refused too, hence a successful read never yields an empty body.
    if (length <= 0 || length > lsp_max_body_bytes) {
        r.error = fmt::format("malformed header from the server: Content-Length {} out of range", length);
        return false;
    }
    body.resize(size_t(length));
    size_t have = 0;
    // With a length of 100 and 30 bytes buffered, 30 are copied here and the loop below reads the
    // other 70. When the buffer holds more than the body, the surplus stays for the next call.
    size_t from_buffer = std::min(size_t(length), r.len - r.pos);
    std::memcpy(body.data(), r.buffer.data() + r.pos, from_buffer);
    r.pos += from_buffer;
    have = from_buffer;
    while (have < size_t(length)) {
        // Large bodies go straight into place; the buffer is only for what follows them.
        Fd_Wait w = fd_wait_or_wake(r.fd, false, r.wake_fd, -1);
        if (w != Fd_Wait::Ready) return false;
        // Asks for no more than the missing bytes, so this read cannot swallow the start of the
        // next message.
        int64_t got = fd_read(r.fd, body.data() + have, size_t(length) - have);
        if (got <= 0) return false;
        have += size_t(got);
    }
    return true;
}

// Runs for the life of one server: spawn it, hand its descriptors to the client, start the writer,
// then read and handle messages in arrival order until the stream ends or a stop is requested. The
// last step records either Stopped or a failure.
void lsp_manager_thread(LSP_Client* client) {
    if (!client) return;
    std::vector<std::string> argv;
    argv.push_back(client->program);
    for (const auto& a : client->config.args) argv.push_back(a);

    std::optional<Process> proc;
    std::string error;
    {
        std::lock_guard lock(lsp_spawn_lock);
        std::string path = env_get("PATH").value_or("");
        std::string line = fmt::format("LSP spawn: {} {} (PATH={})\n", client->config.command, client->config.args, path);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
        Process_Options options;
        options.argv = argv;
        options.cwd = client->root;
        options.pipe_stdin = true;
        options.pipe_stdout = true;
        options.null_stdin = false;
        options.new_process_group = true;
        proc = process_spawn(options, &error);
    }
    if (!proc) {
        if (error.rfind("pipe:", 0) == 0) lsp_fail(client, "could not create pipes");
        else lsp_fail(client, fmt::format("could not start: {}", error));
        return;
    }
    {
        std::lock_guard lock(client->status_lock);
        // Advances only from Starting, so a status another thread has set in the meantime is kept.
        if (client->status == LSP_Status::Starting) client->status = LSP_Status::Initializing;
    }
    // The writer must never block on a server that stops reading: it waits in poll instead.
    fd_set_nonblocking(proc->stdin_fd, true);
    {
        std::unique_lock lock(client->queue_lock);
        // A stop that arrived during the spawn is handled here, before the client owns the
        // process: no writer is started, and this thread terminates the server and closes the
        // pipes itself. The lock is released first so that it is not held during the termination.
        if (client->stop_requested) {
            lock.unlock();
            client->queue_cond.notify_all();
            process_terminate(*proc, client->stop_grace_ms);
            process_close_pipes(*proc);
            return;
        }
        client->server_stdin = proc->stdin_fd;
        client->server_stdout = proc->stdout_fd;
        // The client's fields now hold both descriptors; clearing them here keeps the stored
        // process record from naming them a second time.
        proc->stdin_fd = proc->stdout_fd = -1;
        client->process = std::move(proc);
        client->writer_thread = std::thread(lsp_writer_thread, client);
    }
    client->queue_cond.notify_all();

    LSP_Reader reader;
    {
        std::lock_guard lock(client->queue_lock);
        reader.fd = client->server_stdout;
    }
    reader.wake_fd = client->wake.read_fd;
    std::string body;
    for (;;) {
        if (!read_lsp_message(reader, body)) break;
        lsp_handle_message(client, body);
        // Whatever the message changed (results, events, diagnostics, status) is drawn next frame.
        frame_request();
        if (client->stop_requested) break;
    }
    // A stop also makes the read return false, so the flag, not the read result, separates a
    // wanted end from a failure.
    if (client->stop_requested) {
        std::lock_guard lock(client->status_lock);
        client->status = LSP_Status::Stopped;
    } else {
        // A framing error leaves the server running but its stream unusable: say so rather than
        // blame an exit that did not happen. The supervision then stops and restarts it.
        lsp_fail(client, reader.error.empty() ? std::string("server exited unexpectedly") : reader.error);
    }
}

// Sorts by the members present: id with method is a request from the server, id alone answers one
// of ours, method alone is a notification. Parsing is set not to throw, and a body that is not a
// JSON object is dropped while the connection goes on.
void lsp_handle_message(LSP_Client* client, std::string_view body) {
    LSP_Json msg = LSP_Json::parse(body.begin(), body.end(), nullptr, false);
    if (msg.is_discarded() || !msg.is_object()) return;
    const LSP_Json* id = lsp_member(msg, "id");
    const LSP_Json* method = lsp_member(msg, "method");
    const LSP_Json* params = lsp_member(msg, "params");
    if (id && method) {
        lsp_handle_server_request(client, *id, lsp_string_value(method), params);
    } else if (id) {
        // An answer without a "result" member, such as an error, passes null on, and its pending
        // entry is still removed.
        lsp_handle_response(client, lsp_number_value(id), lsp_member(msg, "result"));
    } else if (method) {
        if (lsp_string_value(method) == "textDocument/publishDiagnostics" && params && params->is_object())
            lsp_parse_diagnostics(client, *params);
    }
}

namespace {

// Every URI of an edit the server wants applied must name a local file, and its path must be
// one the file system can take.
// The first document that names no local file, or null.
const LSP_Document_Edits* first_non_file(const LSP_Workspace_Edit& edit) {
    for (const auto& doc : edit.documents) {
        if (!std::string_view(doc.uri).starts_with("file:")) return &doc;
        std::string path = uri_to_file_path(doc.uri);
        // A NUL inside the path would end it early in a C-string file call, which would then name
        // a different file.
        if (path.empty() || path.find('\0') != std::string::npos) return &doc;
    }
    return nullptr;
}

}  // namespace

// Replies to a request with a usable id; a method not handled here gets a null result so that the
// server is not left waiting. An applicable "workspace/applyEdit" is the exception: it becomes an
// event and is answered later.
void lsp_handle_server_request(LSP_Client* client, const LSP_Json& id, std::string_view method, const LSP_Json* params) {
    // String ids are as valid as numbers; anything else cannot be answered.
    if (!id.is_number() && !id.is_string()) return;
    // Kept as JSON text so the reply repeats the id in its own type: the string "7" goes back
    // quoted, the number 7 bare.
    std::string id_json = lsp_json_dump(id);
    if (id_json.empty()) return;
    std::string result = "null";
    if (method == "workspace/configuration") {
        result = "[]";
    } else if (method == "workspace/applyEdit") {
        LSP_Workspace_Edit edit;
        const LSP_Json* e = params ? lsp_member(*params, "edit") : nullptr;
        const LSP_Document_Edits* bad = nullptr;
        // bad points into edit, which is therefore declared outside this condition: the refusal
        // below still reads the URI from it. The edit is moved away only when bad is null.
        if (e && lsp_parse_workspace_edit(*e, edit) && !(bad = first_non_file(edit))) {
            // Answered by the consumer once the edit is applied, with the true outcome.
            LSP_Event event;
            event.kind = LSP_Event_Kind::Workspace_Edit;
            event.workspace_edit = std::move(edit);
            event.apply_request_id = id_json;
            lsp_push_event(client, std::move(event));
            return;
        }
        result = bad ? R"({"applied":false,"failureReason":)" +
                           lsp_json_quote(fmt::format("{} is not a local file", bad->uri)) + "}"
                     : std::string(R"({"applied":false})");
    }
    // The final false is wait_init: the writer does not hold this reply at the initialisation
    // gate, since a server may ask before it has answered "initialize".
    lsp_enqueue(client, LSP_Outgoing{lsp_response_body(id_json, result), std::string(method), false});
}

// Finds out what an answer is for by the id that lsp_send_request stored, then passes it to the
// parser for that method. The entry is moved out and the lock released before parsing, because
// lsp_send_request takes the same lock and a parser may start a follow-up request.
void lsp_handle_response(LSP_Client* client, int64_t id, const LSP_Json* result) {
    LSP_Request_Context context;
    {
        std::lock_guard lock(client->pending_lock);
        auto it = client->pending.find(id);
        // An id that is not pending, for example in a second answer to the same request, is
        // ignored.
        if (it == client->pending.end()) return;
        context = std::move(it->second);
        client->pending.erase(it);
    }
    const std::string& m = context.method;
    if (m == "initialize") lsp_parse_initialize(client, result);
    else if (m == "textDocument/hover") lsp_parse_hover(client, result, context, id);
    else if (m == "textDocument/definition") lsp_parse_definition(client, result, context);
    else if (m == "textDocument/completion") lsp_parse_completion(client, result, context, id);
    else if (m == "completionItem/resolve")
        lsp_parse_completion_resolve(client, result, context.version, context.item_index, id);
    else if (m == "textDocument/references") lsp_parse_references(client, result, context, id);
    else if (m == "textDocument/rename") lsp_parse_rename(client, result, context, id);
    else if (m == "textDocument/formatting") lsp_parse_formatting(client, result, context, id);
    else if (m == "textDocument/codeAction") lsp_parse_code_actions(client, result, context, id);
    else if (m == "textDocument/signatureHelp") lsp_parse_signature_help(client, result);
    else if (m == "textDocument/documentSymbol") lsp_parse_document_symbols(client, result, context, id);
    else if (m == "textDocument/semanticTokens/full") lsp_parse_semantic_tokens(client, result, context.version);
}

// Stores the capabilities, marks the client Ready, queues "initialized", opens the writer's gate
// and then asks for semantic tokens. Without a result the capabilities keep their former values,
// but the gate opens all the same.
void lsp_parse_initialize(LSP_Client* client, const LSP_Json* result) {
    const LSP_Json* caps = result ? lsp_object_member(*result, "capabilities") : nullptr;
    if (caps) {
        if (const LSP_Json* sync = lsp_member(*caps, "textDocumentSync")) {
            std::optional<int64_t> kind;
            // The server may send the kind as a bare number or inside an object: 2 and
            // {"change":2} both store 2. An object without "change" leaves sync_kind as it was.
            if (sync->is_number()) kind = lsp_number_value(sync);
            else if (sync->is_object() && lsp_member(*sync, "change")) kind = lsp_number(*sync, "change");
            if (kind) {
                std::lock_guard lock(client->document_lock);
                client->sync_kind = *kind;
            }
        }
        const LSP_Json* provider = lsp_object_member(*caps, "semanticTokensProvider");
        const LSP_Json* legend = provider ? lsp_object_member(*provider, "legend") : nullptr;
        const LSP_Json* types = legend ? lsp_array_member(*legend, "tokenTypes") : nullptr;
        if (types) {
            std::lock_guard lock(client->legend_lock);
            client->token_types.clear();
            for (const auto& t : *types)
                if (t.is_string() && !t.get_ref<const std::string&>().empty())
                    client->token_types.push_back(t.get<std::string>());
        }
    }
    {
        std::lock_guard lock(client->status_lock);
        // Limited to the two start-up states so that a stop or failure recorded by another thread
        // is not turned back into Ready.
        if (client->status == LSP_Status::Initializing || client->status == LSP_Status::Starting)
            client->status = LSP_Status::Ready;
    }
    // "initialized" goes to the head before the gate opens: a writer that wakes at the gate
    // must find it there, or the message it holds would overtake it.
    lsp_enqueue_front(client, LSP_Outgoing{R"({"jsonrpc":"2.0","method":"initialized","params":{}})", "initialized", false});
    {
        std::lock_guard lock(client->init_lock);
        // Set under the lock the writer holds while testing the flag, so the change cannot fall
        // between its test and its wait and leave it asleep.
        client->initialized = true;
    }
    client->init_cond.notify_all();
    lsp_request_semantic_tokens(client);
}

namespace {

// The returned view borrows from the element, so it must be copied before the JSON goes away; an
// element of another type gives an empty view.
std::string_view hover_element_text(const LSP_Json& e) {
    if (e.is_string()) return e.get_ref<const std::string&>();
    if (e.is_object()) return lsp_string(e, "value");
    return {};
}

}  // namespace

// Accepts contents as a string, an object with "value" or an array of either. Without text no
// event is pushed. The position and version come from the request, not from the answer.
void lsp_parse_hover(LSP_Client* client, const LSP_Json* result, const LSP_Request_Context& context, int64_t id) {
    if (!result || !result->is_object()) return;
    const LSP_Json* contents = lsp_member(*result, "contents");
    if (!contents) return;
    std::string_view text;
    if (contents->is_string()) {
        text = contents->get_ref<const std::string&>();
    } else if (contents->is_object()) {
        text = lsp_string(*contents, "value");
    } else if (contents->is_array()) {
        for (const auto& e : *contents) {
            text = hover_element_text(e);
            // The first element with text wins: ["", {"value":"int x"}, "more"] shows "int x" and
            // drops the rest.
            if (!text.empty()) break;
        }
    } else {
        return;
    }
    if (text.empty()) return;
    LSP_Event event;
    event.kind = LSP_Event_Kind::Hover;
    event.line = context.line;
    event.character = context.character;
    event.version = context.version;
    event.request_id = id;
    event.text = std::string(text);
    lsp_push_event(client, std::move(event));
}

// Reads one location or an array of them and reports a single target. The targets borrow their
// URIs from result, so the chosen one is copied into the event.
void lsp_parse_definition(LSP_Client* client, const LSP_Json* result, const LSP_Request_Context& context) {
    std::vector<LSP_Definition_Target> targets;
    if (result) {
        if (result->is_array()) {
            for (const auto& e : *result)
                if (auto t = lsp_parse_definition_location(e)) targets.push_back(*t);
        } else if (auto t = lsp_parse_definition_location(*result)) {
            targets.push_back(*t);
        }
    }
    if (targets.empty()) {
        // With nothing usable, a request marked for fallback is followed by the standard
        // definition request at the same position; otherwise no event is pushed.
        if (context.fallback) lsp_request_definition_standard(client, context.line, context.character);
        return;
    }
    // Prefers the first target outside the current document. If the current file is a.c, targets
    // a.c, b.h, c.h give b.h; when all are in a.c the first stays chosen. URIs are compared as
    // exact text.
    const LSP_Definition_Target* chosen = &targets.front();
    for (const auto& t : targets) {
        if (t.uri != client->uri) {
            chosen = &t;
            break;
        }
    }
    LSP_Event event;
    event.kind = LSP_Event_Kind::Definition;
    event.uri = std::string(chosen->uri);
    event.line = chosen->line;
    event.character = chosen->character;
    lsp_push_event(client, std::move(event));
}

void lsp_parse_completion(LSP_Client* client, const LSP_Json* result, const LSP_Request_Context& context, int64_t id) {
    const LSP_Json* list = nullptr;
    // The items come either in an object's "items" member or as the result itself.
    if (result) list = result->is_object() ? lsp_member(*result, "items") : result;
    LSP_Event event;
    event.kind = LSP_Event_Kind::Completion;
    event.line = context.line;
    event.character = context.character;
    event.version = context.version;
    event.request_id = id;
    if (list && list->is_array()) {
        for (const auto& e : *list) {
            // Counts accepted items, not elements: if the first 10 of 200 do not parse, elements
            // 11 to 138 fill the 128 places.
            if (event.items.size() >= lsp_max_completion_items) break;
            if (auto item = lsp_parse_completion_item(e)) event.items.push_back(std::move(*item));
        }
    }
    // Pushed even without items, so the consumer learns that this request was answered.
    lsp_push_event(client, std::move(event));
}

}  // namespace qv
