/*
 * Builds the JSON parameters of language-server messages and passes them as text to
 * lsp_send_request or lsp_send_notification. Requests about a cursor start from document_position
 * and leave through send, which carries along a context with the version and position they were
 * made for. Document changes take another path: they look up the server's sync kind under
 * document_lock, produce incremental or whole-text parameters, and record the new version before
 * notifying. Every entry point does nothing for a null client, and text that fails to serialise is
 * not sent.
 */
#include "lsp/lsp_requests.h"

#include "core/buffer.h"
#include "lsp/lsp_json.h"
#include "lsp/lsp_uri.h"

namespace qv {

namespace {

using OJ = nlohmann::ordered_json;

// Compact, with non-ASCII text left as UTF-8 and invalid bytes replaced instead of raising an
// error. Any exception becomes an empty string, which no JSON value serialises to, so callers can
// take it as "do not send".
std::string dump(const OJ& v) {
    try {
        return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (...) {
        return {};
    }
}

OJ position(int64_t line, int64_t character) {
    OJ p = OJ::object();
    p["line"] = line;
    p["character"] = character;
    return p;
}

OJ range_json(const LSP_Range& r) {
    OJ v = OJ::object();
    v["start"] = position(r.start.line, r.start.character);
    v["end"] = position(r.end.line, r.end.character);
    return v;
}

// Names the document without a version. Messages that need one, such as didChange, build their own
// object.
OJ document(const LSP_Client* client) {
    OJ d = OJ::object();
    d["uri"] = client->uri;
    return d;
}

OJ document_position(const LSP_Client* client, int64_t line, int64_t character) {
    OJ v = OJ::object();
    v["textDocument"] = document(client);
    v["position"] = position(line, character);
    return v;
}

// Takes the version at the moment of asking, so that a reply can be set against the text it was
// computed for.
LSP_Request_Context versioned(LSP_Client* client, int64_t line, int64_t character) {
    LSP_Request_Context c;
    c.version = lsp_document_version(client);
    c.line = line;
    c.character = character;
    return c;
}

// Returns 0 when the parameters could not be serialised, otherwise what lsp_send_request returns.
int64_t send(LSP_Client* client, std::string_view method, const OJ& params, const LSP_Request_Context& context) {
    std::string text = dump(params);
    if (text.empty()) return 0;
    return lsp_send_request(client, method, text, context);
}

// Takes document_lock itself; lsp_document_changed has let go of it before each call.
void set_document_version(LSP_Client* client, int64_t version) {
    std::lock_guard lock(client->document_lock);
    client->document_version = version;
}

}  // namespace

namespace {

// A string as dump() writes it, for ASCII text only; false for anything else (dump() then writes
// it, with its own handling of what is not UTF-8).
bool append_ascii_json_string(std::string& out, std::string_view s) {
    out += '"';
    for (char c : s) {
        auto u = static_cast<unsigned char>(c);
        // Leaves the partly written string in out, so the caller has to throw the whole of it
        // away.
        if (u >= 0x80) return false;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (u < 0x20) {
                    static const char hex[] = "0123456789abcdef";
                    out += "\\u00";
                    out += hex[u >> 4];
                    out += hex[u & 15];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return true;
}

// The params of an incremental didChange, byte for byte what dump() makes of them, written
// directly: typing sends one per key, and building the JSON tree cost more than the edit.
// Empty when a string is not ASCII.
std::string incremental_change_params(const std::string& uri, const Buffer_Edit& edit, std::string_view inserted) {
    std::string out;
    // An estimate for the fixed pieces and short numbers; escapes or longer numbers only make the
    // string grow.
    out.reserve(176 + uri.size() + inserted.size());
    out += R"({"textDocument":{"uri":)";
    if (!append_ascii_json_string(out, uri)) return {};
    out += R"(,"version":)";
    out += std::to_string(edit.version);
    out += R"(},"contentChanges":[{"range":{"start":{"line":)";
    out += std::to_string(edit.start_line);
    out += R"(,"character":)";
    out += std::to_string(edit.start_utf16);
    out += R"(},"end":{"line":)";
    out += std::to_string(edit.old_end_line);
    out += R"(,"character":)";
    out += std::to_string(edit.old_end_utf16);
    out += "}}";
    // The same condition as in the tree built by lsp_document_changed; change both together.
    // Replacing columns 4 to 7 gives 3.
    if (edit.start_line == edit.old_end_line) {
        out += R"(,"rangeLength":)";
        out += std::to_string(edit.old_end_utf16 - edit.start_utf16);
    }
    out += R"(,"text":)";
    if (!append_ascii_json_string(out, inserted)) return {};
    out += "}]}";
    return out;
}

}  // namespace

// The buffer must already contain the edit, because full sync sends its snapshot as the new text.
// The inserted text is used only for incremental sync.
void lsp_document_changed(LSP_Client* client, const Buffer& buffer, const Buffer_Edit& edit, std::string_view inserted) {
    if (!client) return;
    int64_t kind;
    {
        std::lock_guard lock(client->document_lock);
        kind = client->sync_kind;
    }
    // The server wants no changes, but the recorded version still follows the buffer.
    if (kind == 0) {
        set_document_version(client, edit.version);
        return;
    }
    // An empty text leads into the tree below: on purpose for full sync, and for incremental sync
    // when the URI or the inserted text is not ASCII.
    std::string text = kind == 1 ? std::string() : incremental_change_params(client->uri, edit, inserted);
    if (text.empty()) {
        OJ versioned_doc = OJ::object();
        versioned_doc["uri"] = client->uri;
        versioned_doc["version"] = edit.version;
        OJ change = OJ::object();
        if (kind == 1) {
            change["text"] = buffer_snapshot(buffer);
        } else {
            change["range"] = range_json({{edit.start_line, edit.start_utf16}, {edit.old_end_line, edit.old_end_utf16}});
            // rangeLength counts UTF-16 code units. Within one line it is the difference of the
            // columns; across lines the replaced text is gone, so it is left out (it is optional,
            // and a wrong value makes servers drop the document).
            if (edit.start_line == edit.old_end_line) change["rangeLength"] = edit.old_end_utf16 - edit.start_utf16;
            change["text"] = std::string(inserted);
        }
        OJ params = OJ::object();
        params["textDocument"] = std::move(versioned_doc);
        params["contentChanges"] = OJ::array({std::move(change)});
        text = dump(params);
    }
    // Leaving here keeps the recorded version at the last change that could be serialised.
    if (text.empty()) return;
    set_document_version(client, edit.version);
    lsp_send_notification(client, "textDocument/didChange", text);
}

// other_documents maps a URI to the version last sent. An absent entry means that didOpen is still
// due, a present one that only didChange may follow.
void lsp_sync_other_document(LSP_Client* client, std::string_view path, const Buffer& buffer) {
    if (!client || path.empty()) return;
    std::string uri = file_path_to_uri(path);
    // The client's own document goes through lsp_document_changed; opening it here too would
    // announce it twice, which the protocol forbids.
    if (uri == client->uri) return;
    int64_t version = int64_t(buffer.version);
    auto it = client->other_documents.find(uri);
    OJ params = OJ::object();
    if (it == client->other_documents.end()) {
        OJ item = OJ::object();
        item["uri"] = uri;
        item["languageId"] = client->language_id;
        item["version"] = version;
        item["text"] = buffer_snapshot(buffer);
        params["textDocument"] = std::move(item);
        std::string text = dump(params);
        if (text.empty()) return;
        // Recorded only once the text exists, so a failed serialisation is tried again as a
        // didOpen next time.
        client->other_documents.emplace(uri, version);
        lsp_send_notification(client, "textDocument/didOpen", text);
        return;
    }
    int64_t kind;
    {
        std::lock_guard lock(client->document_lock);
        kind = client->sync_kind;
    }
    // Compared for equality, not order: any version other than the last one sent goes out.
    if (kind == 0 || it->second == version) return;
    OJ doc = OJ::object();
    doc["uri"] = uri;
    doc["version"] = version;
    OJ change = OJ::object();
    change["text"] = buffer_snapshot(buffer);  // a change without a range is the whole text
    params["textDocument"] = std::move(doc);
    params["contentChanges"] = OJ::array({std::move(change)});
    std::string text = dump(params);
    if (text.empty()) return;
    it->second = version;
    lsp_send_notification(client, "textDocument/didChange", text);
}

void lsp_did_close(LSP_Client* client) {
    if (!client) return;
    OJ params = OJ::object();
    params["textDocument"] = document(client);
    std::string text = dump(params);
    if (!text.empty()) lsp_send_notification(client, "textDocument/didClose", text);
}

int64_t lsp_request_hover(LSP_Client* client, int64_t line, int64_t character) {
    if (!client) return 0;
    return send(client, "textDocument/hover", document_position(client, line, character),
                versioned(client, line, character));
}

// Also serves as the plain path of lsp_request_definition. Its context is empty, so it carries
// neither version nor position.
int64_t lsp_request_definition_standard(LSP_Client* client, int64_t line, int64_t character) {
    if (!client) return 0;
    return send(client, "textDocument/definition", document_position(client, line, character), {});
}

int64_t lsp_request_definition(LSP_Client* client, int64_t line, int64_t character) {
    if (!client) return 0;
    const std::string& id = client->language_id;
    if (id == "typescript" || id == "javascript" || id == "typescriptreact" || id == "javascriptreact") {
        std::string uri = lsp_json_quote(client->uri);
        std::string pos = dump(position(line, character));
        // If either part could not be written as JSON, the standard request below is used.
        if (!uri.empty() && !pos.empty()) {
            std::string params = R"({"command":"_typescript.goToSourceDefinition","arguments":[)" + uri + "," + pos + "]}";
            LSP_Request_Context c;
            // The context names the definition request, not the command actually sent, and keeps
            // the position, which is all that lsp_request_definition_standard needs besides the
            // client.
            c.method = "textDocument/definition";
            c.line = line;
            c.character = character;
            c.fallback = true;
            return lsp_send_request(client, "workspace/executeCommand", params, c);
        }
    }
    return lsp_request_definition_standard(client, line, character);
}

void lsp_request_semantic_tokens(LSP_Client* client) {
    if (!client) return;
    {
        std::lock_guard lock(client->legend_lock);
        // Semantic tokens refer to their types by index into the legend, so without one an answer
        // could not be read. The lock is released before sending.
        if (client->token_types.empty()) return;
    }
    OJ params = OJ::object();
    params["textDocument"] = document(client);
    LSP_Request_Context c;
    c.version = lsp_document_version(client);
    send(client, "textDocument/semanticTokens/full", params, c);
}

int64_t lsp_request_completion(LSP_Client* client, int64_t line, int64_t character, int64_t trigger_kind,
                               std::string_view trigger_character) {
    if (!client) return 0;
    OJ params = document_position(client, line, character);
    OJ ctx = OJ::object();
    ctx["triggerKind"] = trigger_kind;
    // The character is optional in the protocol and is left out when there is none; trigger_kind
    // goes out as the caller gave it.
    if (!trigger_character.empty()) ctx["triggerCharacter"] = std::string(trigger_character);
    params["context"] = std::move(ctx);
    return send(client, "textDocument/completion", params, versioned(client, line, character));
}

// raw_item must be complete JSON: it is sent as it stands, which keeps the fields a server adds to
// recognise its own item. The index travels only in the context.
int64_t lsp_request_completion_resolve(LSP_Client* client, std::string_view raw_item, int64_t item_index) {
    if (!client || raw_item.empty()) return 0;
    LSP_Request_Context c;
    c.version = lsp_document_version(client);
    c.item_index = item_index;
    return lsp_send_request(client, "completionItem/resolve", raw_item, c);
}

int64_t lsp_request_references(LSP_Client* client, int64_t line, int64_t character) {
    if (!client) return 0;
    OJ params = document_position(client, line, character);
    // The nested braces make an object, not an array, because the inner pair starts with a string.
    params["context"] = {{"includeDeclaration", true}};
    return send(client, "textDocument/references", params, versioned(client, line, character));
}

int64_t lsp_request_rename(LSP_Client* client, int64_t line, int64_t character, std::string_view new_name) {
    if (!client) return 0;
    OJ params = document_position(client, line, character);
    params["newName"] = std::string(new_name);
    return send(client, "textDocument/rename", params, versioned(client, line, character));
}

int64_t lsp_request_formatting(LSP_Client* client) {
    if (!client) return 0;
    OJ params = OJ::object();
    params["textDocument"] = document(client);
    OJ options = OJ::object();
    // Fixed options: the buffer is not consulted for its indentation.
    options["tabSize"] = 4;
    options["insertSpaces"] = true;
    params["options"] = std::move(options);
    // The request covers the whole document, so the position in the context is just 0, 0.
    return send(client, "textDocument/formatting", params, versioned(client, 0, 0));
}

int64_t lsp_request_code_actions(LSP_Client* client, int64_t line, int64_t character,
                                 const std::vector<LSP_Diagnostic_Param>& diagnostics) {
    if (!client) return 0;
    OJ list = OJ::array();
    for (const auto& d : diagnostics) {
        OJ v = OJ::object();
        v["range"] = range_json(d.range);
        if (d.severity != 0) v["severity"] = d.severity;
        if (!d.source.empty()) v["source"] = d.source;
        v["message"] = d.message;
        list.push_back(std::move(v));
    }
    OJ params = OJ::object();
    params["textDocument"] = document(client);
    // Start and end are equal: an empty range at the cursor.
    params["range"] = range_json({{line, character}, {line, character}});
    OJ ctx = OJ::object();
    ctx["diagnostics"] = std::move(list);
    params["context"] = std::move(ctx);
    return send(client, "textDocument/codeAction", params, versioned(client, line, character));
}

int64_t lsp_request_signature_help(LSP_Client* client, int64_t line, int64_t character) {
    if (!client) return 0;
    return send(client, "textDocument/signatureHelp", document_position(client, line, character), {});
}

int64_t lsp_request_document_symbols(LSP_Client* client) {
    if (!client) return 0;
    OJ params = OJ::object();
    params["textDocument"] = document(client);
    return send(client, "textDocument/documentSymbol", params, versioned(client, 0, 0));
}

// The command name is quoted here, but arguments is spliced in unchanged and so must already be a
// JSON array. Command "a.b" with "null" gives {"command":"a.b","arguments":[]}.
void lsp_execute_command(LSP_Client* client, std::string_view command, std::string_view arguments) {
    if (!client || command.empty()) return;
    std::string name = lsp_json_quote(command);
    if (name.empty()) return;
    std::string args = arguments.empty() || arguments == "null" ? std::string("[]") : std::string(arguments);
    std::string params = R"({"command":)" + name + R"(,"arguments":)" + args + "}";
    lsp_send_request(client, "workspace/executeCommand", params, {});
}

}  // namespace qv
