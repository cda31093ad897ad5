// Starting and stopping a client, its status, and finding the server command.
#include "lsp/lsp_client.h"

#include <cstdio>

#include <fmt/format.h>

#include "core/buffer.h"
#include "lsp/lsp_json.h"
#include "lsp/lsp_reader.h"
#include "lsp/lsp_uri.h"
#include "platform/files.h"
#include "platform/session_capture.h"
#include "platform/system.h"
#include "platform/frame_schedule.h"

namespace qv {

namespace {

// Set once the login shell's PATH has been asked for, whether or not that helped, so a missing
// server costs the slow probe only once per process. It is a plain bool, so clients must be
// started from one thread at a time.
bool shell_path_loaded = false;

// Flushes each time so that the message appears at once even when stdout is a pipe or a file.
void print_line(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

bool is_regular_file(const std::string& path) {
    auto info = file_stat(path);
    return info && info->kind == File_Kind::File;
}

// A failed conversion becomes an empty string, which lsp_find_command's callers read as "not
// found".
std::string absolute(const std::string& path) {
    auto abs = path_absolute(path);
    return abs ? *abs : std::string();
}

}  // namespace

int lsp_shell_probe_timeout_ms = 5000;
// Copied into each client when it starts, so a change affects only clients started afterwards.
int lsp_stop_grace_ms = 1000;

// Resolves a command much as a shell would and returns an absolute path, or an empty string when
// nothing matches. The first matching PATH entry wins.
std::string lsp_find_command(std::string_view command) {
    if (command.empty()) return {};
    std::string cmd(command);
    // A command containing a slash names a file directly and is never looked up in PATH.
    if (cmd.find('/') != std::string::npos) return is_regular_file(cmd) ? absolute(cmd) : std::string();
    std::string path = env_get("PATH").value_or("");
    size_t pos = 0;
    for (;;) {
        size_t end = path.find(':', pos);
        // An empty piece stands for the current folder, as in a shell: "/usr/bin::/opt/bin" tries
        // /usr/bin, then the bare command name, then /opt/bin. An unset PATH is one empty piece.
        std::string piece = path.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        std::string candidate = piece.empty() ? cmd : path_join(piece, cmd);
        // The server runs in the project's folder: a relative hit must become absolute here,
        // or the child would pick up a program of that name inside the project.
        if (is_regular_file(candidate)) return absolute(candidate);
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return {};
}

// Cuts the PATH out from between two markers, because an interactive shell's startup files may
// print text of their own before or after it. Output lacking either marker gives nothing.
std::optional<std::string> lsp_shell_path_from_output(std::string_view output) {
    static constexpr std::string_view begin = "__QUORVEL_PATH_BEGIN__";
    static constexpr std::string_view end = "__QUORVEL_PATH_END__";
    size_t b = output.find(begin);
    if (b == std::string_view::npos) return std::nullopt;
    b += begin.size();
    // The search starts behind the first marker, so an end marker printed earlier cannot match and
    // e - b cannot go negative.
    size_t e = output.find(end, b);
    if (e == std::string_view::npos) return std::nullopt;
    std::string_view text = output.substr(b, e - b);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
    // An empty value counts as a failure; otherwise lsp_load_shell_path would replace a usable
    // PATH with nothing.
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

// Runs the shell as interactive because many users extend PATH in files that are read only then.
// Once the shell has started, only the markers decide: output holding both is accepted however the
// run ended.
std::optional<std::string> lsp_shell_probe_path(const std::string& shell, int timeout_ms) {
    Session_Capture run = capture_in_new_session(
        {shell, "-ic", "printf '__QUORVEL_PATH_BEGIN__'; command printenv PATH; printf '__QUORVEL_PATH_END__'"},
        timeout_ms);
    if (!run.started) return std::nullopt;
    return lsp_shell_path_from_output(run.out);
}

void lsp_load_shell_path() {
    std::string shell = env_get("SHELL").value_or("");
    if (shell.empty()) shell = "/bin/sh";
    // This changes PATH for the whole process, so later lookups see it as well. When the probe
    // fails, the old value stays.
    if (auto path = lsp_shell_probe_path(shell, lsp_shell_probe_timeout_ms)) env_set("PATH", *path);
}

LSP_Status lsp_get_status(LSP_Client* client) {
    if (!client) return LSP_Status::Off;
    std::lock_guard lock(client->status_lock);
    return client->status;
}

// Marks the client as failed. Only the first failure is printed and remembered, so an error that
// merely follows from it, such as a write to a dead server, does not hide the cause.
void lsp_fail(LSP_Client* client, std::string_view reason) {
    if (!client) return;
    std::lock_guard lock(client->status_lock);
    if (client->status != LSP_Status::Failed) {
        print_line(fmt::format("LSP Failed: {}: {}\n", client->config.command, reason));
        client->fail_reason = std::string(reason);
    }
    client->status = LSP_Status::Failed;
    frame_request();
}

// Returns a copy made under the lock, since lsp_fail may assign the string from another thread.
std::string lsp_fail_reason(LSP_Client* client) {
    if (!client) return {};
    std::lock_guard lock(client->status_lock);
    return client->status == LSP_Status::Failed ? client->fail_reason : std::string();
}

int64_t lsp_document_version(LSP_Client* client) {
    if (!client) return 0;
    std::lock_guard lock(client->document_lock);
    return client->document_version;
}

namespace {

// The fixed client capabilities, in the order the server sees them.
constexpr std::string_view client_capabilities =
    R"({"textDocument":{"publishDiagnostics":{"versionSupport":true},)"
    R"("hover":{"contentFormat":["plaintext","markdown"]},)"
    R"("completion":{"completionItem":{"snippetSupport":true,"documentationFormat":["plaintext","markdown"],)"
    R"("resolveSupport":{"properties":["documentation","detail"]}}},)"
    R"("signatureHelp":{},"references":{},"rename":{},"formatting":{},)"
    R"("codeAction":{"codeActionLiteralSupport":{"codeActionKind":{"valueSet":["quickfix","refactor",)"
    R"("refactor.extract","refactor.inline","refactor.rewrite","source","source.organizeImports","source.fixAll"]}}},)"
    R"("documentSymbol":{"hierarchicalDocumentSymbolSupport":true}},)"
    R"("workspace":{"workspaceEdit":{"documentChanges":true}}})";

// Joins the parts as text so that the members keep the order written here. A quoted string has at
// least its two quotes, so an empty result can only mean that quoting failed, and it is passed on
// as an empty return value.
std::string initialize_params(int64_t process_id, const std::string& root_uri) {
    std::string uri = lsp_json_quote(root_uri);
    if (uri.empty()) return {};
    return R"({"processId":)" + std::to_string(process_id) + R"(,"rootUri":)" + uri + R"(,"capabilities":)" +
           std::string(client_capabilities) + "}";
}

}  // namespace

void lsp_did_open(LSP_Client* client, const Buffer& buffer) {
    using OJ = nlohmann::ordered_json;
    // The buffer's own version: a buffer edited before the client started must not be
    // announced as version 1, or the server's diagnostics for later versions look stale.
    int64_t version = int64_t(buffer.version);
    // The ordered variant writes members in the order they are added; the plain json type would
    // sort them by key.
    OJ item = OJ::object();
    item["uri"] = client->uri;
    item["languageId"] = client->language_id;
    item["version"] = version;
    item["text"] = buffer_snapshot(buffer);
    OJ params = OJ::object();
    params["textDocument"] = std::move(item);
    std::string text;
    try {
        // Invalid UTF-8 in the buffer is written as U+FFFD instead of throwing, so a file with
        // stray bytes can still be opened. If dump throws for another reason, nothing is sent and
        // the recorded version stays as it was.
        text = params.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (...) {
        return;
    }
    {
        // Recorded before the notification goes out, so a reply about this version cannot arrive
        // while an older number is still stored.
        std::lock_guard lock(client->document_lock);
        client->document_version = version;
    }
    lsp_send_notification(client, "textDocument/didOpen", text);
}

// Finds the program, fills in the client, hands over the first two messages and only then starts
// the manager thread. Returns null when the command is not found or the initialize parameters
// cannot be built. The caller owns the result and must end it with lsp_stop, which also frees it.
LSP_Client* lsp_client_start(const LSP_Server_Config& config, std::string_view path, std::string_view root,
                             const Buffer& buffer, Project* project) {
    std::string program = lsp_find_command(config.command);
    // The shell is asked only after a plain lookup has failed, because the probe can block for up
    // to lsp_shell_probe_timeout_ms. It helps an editor launched from a desktop, whose PATH is
    // often shorter than the one in a terminal.
    if (program.empty() && !shell_path_loaded) {
        shell_path_loaded = true;
        lsp_load_shell_path();
        program = lsp_find_command(config.command);
    }
    if (program.empty()) {
        print_line(fmt::format("LSP Failed: {}: command not found\n", config.command));
        return nullptr;
    }
    // A server that dies while we write to it must not take the editor with it.
    process_ignore_sigpipe();

    // The fields are filled without locks, which holds only because no other thread knows the
    // client until the manager starts below.
    auto* client = new LSP_Client;
    client->project = project;
    client->path = std::string(path);
    client->uri = file_path_to_uri(path);
    client->root = std::string(root);
    client->config = config;
    client->program = program;
    client->language_id = config.language_id;
    client->next_id = 1;
    client->status = LSP_Status::Starting;
    client->sync_kind = 2;
    client->stop_grace_ms = lsp_stop_grace_ms;
    wake_pipe_create(client->wake);

    std::string init = initialize_params(process_id(), file_path_to_uri(client->root));
    if (init.empty()) {
        // Works on a half-built client too: no process is stored and no thread is joinable, so
        // this just closes what was opened and frees it.
        lsp_stop(client);
        return nullptr;
    }
    // The protocol requires initialize to be the first request, so it is handed over ahead of
    // didOpen, and both before the manager thread exists.
    lsp_send_request(client, "initialize", init, {});
    lsp_did_open(client, buffer);
    client->manager_thread = std::thread(lsp_manager_thread, client);
    return client;
}

// Shuts down in a fixed order: announce the stop, wake whoever waits, end the process, join the
// threads, then close descriptors and free the client. It must not be called from the manager or
// writer thread, which would be joining itself, and the pointer is dead afterwards.
void lsp_stop(LSP_Client* client) {
    if (!client) return;
    {
        std::lock_guard lock(client->status_lock);
        client->status = LSP_Status::Stopped;
    }
    std::optional<Process> process;
    {
        std::lock_guard lock(client->queue_lock);
        // The flag and the process change hands under one lock, so a manager that checks the flag
        // under it before storing a process cannot slip one in unnoticed. Moving the process out
        // lets the slow termination below run without holding the lock.
        client->stop_requested = true;
        process = std::move(client->process);
        client->process.reset();
    }
    client->queue_cond.notify_all();
    {
        // Nothing changes under this lock, but passing through it closes the gap between a
        // waiter's last test and its wait; a notify falling into that gap would be lost.
        std::lock_guard lock(client->init_lock);
    }
    client->init_cond.notify_all();
    // Reads and writes in progress return at once, even when the server's pipes stay open
    // (a grandchild that inherited them, or a server that ignores SIGTERM for a while).
    wake_pipe_signal(client->wake);
    // May hold up the caller for the grace time, 1000 ms by default, when the server is slow to
    // exit.
    if (process) process_terminate(*process, client->stop_grace_ms);
    if (client->manager_thread.joinable()) client->manager_thread.join();
    if (client->writer_thread.joinable()) client->writer_thread.join();
    {
        std::lock_guard lock(client->queue_lock);
        // Closed only after both threads have ended: a descriptor number closed earlier could be
        // reused for another file while a thread still reads or writes it.
        fd_close(client->server_stdout);
        fd_close(client->server_stdin);
        if (client->process) {  // stored by a manager that saw no stop (cannot happen after join)
            process_terminate(*client->process, 0);
            client->process.reset();
        }
    }
    // The same order applies to the wake pipe, which the threads may be watching until they are
    // joined.
    wake_pipe_close(client->wake);
    delete client;
}

void lsp_push_event(LSP_Client* client, LSP_Event event) {
    if (!client) return;
    std::lock_guard lock(client->events_lock);
    try {
        client->events.push_back(std::move(event));
    } catch (...) {
        // Out of memory: the event is dropped and the list stays as it was.
    }
}

// Hands out events oldest first, one per call, so a caller loops until false. When the list is
// empty, out is left untouched.
bool lsp_take_event(LSP_Client* client, LSP_Event& out) {
    if (!client) return false;
    std::lock_guard lock(client->events_lock);
    if (client->events.empty()) return false;
    out = std::move(client->events.front());
    client->events.pop_front();
    return true;
}

// Moves the waiting set for a uri to the caller and keeps a copy in diagnostics_taken for
// lsp_copy_taken_diagnostics. A second call returns null until a new set for that uri arrives.
std::unique_ptr<LSP_Diagnostic_Set> lsp_take_diagnostics(LSP_Client* client, std::string_view uri) {
    if (!client) return nullptr;
    std::lock_guard lock(client->diagnostics_lock);
    for (size_t i = 0; i < client->diagnostics.size(); i++) {
        if (client->diagnostics[i]->uri == uri) {
            auto set = std::move(client->diagnostics[i]);
            // The moved-from slot now holds a null pointer and must go before the lock is
            // released, since the search above dereferences each entry.
            client->diagnostics.erase(client->diagnostics.begin() + long(i));
            auto copy = std::make_unique<LSP_Diagnostic_Set>(*set);
            bool replaced = false;
            // Keeps at most one taken copy per uri: a newer set replaces the older one, so the
            // list grows with the number of documents and not with the number of updates.
            for (auto& held : client->diagnostics_taken)
                if (held->uri == copy->uri) {
                    held = std::move(copy);
                    replaced = true;
                    break;
                }
            if (!replaced) client->diagnostics_taken.push_back(std::move(copy));
            return set;
        }
    }
    return nullptr;
}

// Gives the caller a copy of its own because the held set may be replaced by the next take. A set
// that is still waiting and was never taken is not seen here.
std::unique_ptr<LSP_Diagnostic_Set> lsp_copy_taken_diagnostics(LSP_Client* client, std::string_view uri) {
    if (!client) return nullptr;
    std::lock_guard lock(client->diagnostics_lock);
    for (const auto& held : client->diagnostics_taken)
        if (held->uri == uri) return std::make_unique<LSP_Diagnostic_Set>(*held);
    return nullptr;
}

std::unique_ptr<LSP_Semantic_Set> lsp_take_semantic(LSP_Client* client) {
    if (!client) return nullptr;
    std::lock_guard lock(client->legend_lock);
    // Moving out leaves null behind, so each set is delivered once and the next call returns null
    // until another is stored.
    return std::move(client->semantic);
}

// The caller's pointer is null afterwards, so a repeated call does nothing.
void lsp_diagnostic_set_destroy(std::unique_ptr<LSP_Diagnostic_Set>& set) { set.reset(); }
void lsp_semantic_set_destroy(std::unique_ptr<LSP_Semantic_Set>& set) { set.reset(); }

// Reports to the server whether an edit it asked for was applied. Without a request id there is
// nothing to answer, so the call does nothing.
void lsp_answer_apply_edit(LSP_Client* client, std::string_view apply_request_id, bool applied,
                           std::string_view failure_reason) {
    if (!client || apply_request_id.empty()) return;
    // A reason is sent only with a refusal, and only when there is one: an empty reason leaves the
    // member out instead of sending an empty string.
    std::string result = applied ? std::string(R"({"applied":true})")
                         : failure_reason.empty()
                             ? std::string(R"({"applied":false})")
                             : R"({"applied":false,"failureReason":)" + lsp_json_quote(failure_reason) + "}";
    lsp_enqueue(client, LSP_Outgoing{lsp_response_body(apply_request_id, result), "workspace/applyEdit", false});
}

}  // namespace qv
