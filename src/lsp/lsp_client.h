// One language-server client: the server process, its manager (spawn and read) and writer
// threads, the outgoing queue with its initialisation gate, the pending-request table, and the
// results kept for the UI thread (events, diagnostics, semantic tokens).
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "lsp/lsp_records.h"
#include "platform/process.h"
#include "platform/wake_pipe.h"

namespace qv {

struct Project;
struct Buffer;

enum class LSP_Status : int64_t { Off = 0, Starting = 1, Initializing = 2, Ready = 3, Failed = 4, Stopped = 5 };

// The server settings of a language (copied from its definition).
struct LSP_Server_Config {
    std::string command;
    std::vector<std::string> args;
    std::string language_id;
};

// One queued message: its whole JSON text and the method it carries (for a reply, the method
// of the request it answers). wait_init holds it until the server has answered "initialize".
struct LSP_Outgoing {
    std::string body;
    std::string method;
    bool wait_init = false;
};

// What a request leaves in the pending table for its response.
struct LSP_Request_Context {
    std::string method;  // dispatch method; empty: the method sent
    int64_t version = 0;
    int64_t line = 0;
    int64_t character = 0;
    int64_t item_index = 0;
    bool fallback = false;
};

struct LSP_Client {
    // Set once by lsp_start before any thread of the client exists.
    Project* project = nullptr;
    std::string path;
    std::string uri;
    std::string root;
    LSP_Server_Config config;
    std::string program;  // the command resolved to an absolute path
    std::string language_id;
    int stop_grace_ms = 1000;  // how long a stopped server may take to exit before SIGKILL

    std::thread manager_thread;
    std::thread writer_thread;  // started by the manager under queue_lock

    std::mutex queue_lock;  // queue, stop_requested, process, server_stdin, server_stdout
    std::condition_variable queue_cond;
    std::deque<LSP_Outgoing> queue;
    size_t queue_bytes = 0;  // bodies waiting in queue
    std::atomic<bool> stop_requested{false};  // written under queue_lock; read under other locks too
    std::optional<Process> process;  // pid only: the pipe ends live in the two fields below
    int server_stdin = -1;
    int server_stdout = -1;
    Wake_Pipe wake;  // signalled by lsp_stop: unblocks reads and writes in progress

    std::mutex init_lock;
    std::condition_variable init_cond;
    bool initialized = false;

    std::mutex document_lock;
    int64_t document_version = 0;
    int64_t sync_kind = 2;

    std::mutex status_lock;
    LSP_Status status = LSP_Status::Starting;
    bool fail_reported = false;
    std::string fail_reason;  // why the client failed, for the status line

    std::mutex pending_lock;
    int64_t next_id = 1;
    std::unordered_map<int64_t, LSP_Request_Context> pending;

    std::mutex diagnostics_lock;
    std::vector<std::unique_ptr<LSP_Diagnostic_Set>> diagnostics;
    // The last set taken for each URI, so that a view rebuilt from scratch (a theme change) can
    // show again what the server said without waiting for its next publish.
    std::vector<std::unique_ptr<LSP_Diagnostic_Set>> diagnostics_taken;

    // Documents besides the client's own that the server was told about (didOpen) because an
    // edit changed their text in memory: URI -> the version last sent. Main thread only.
    std::unordered_map<std::string, int64_t> other_documents;

    std::mutex legend_lock;
    std::unique_ptr<LSP_Semantic_Set> semantic;
    std::vector<std::string> token_types;

    std::mutex events_lock;
    std::deque<LSP_Event> events;
};

// Starts a client for a document with the given server settings: resolves the command (asking
// the login shell for its PATH once per process when needed), queues "initialize" and
// "textDocument/didOpen" (with the buffer's text and version) and starts the manager thread.
// Null, after printing "LSP Failed: <command>: command not found", when the command is missing.
LSP_Client* lsp_client_start(const LSP_Server_Config& config, std::string_view path, std::string_view root,
                             const Buffer& buffer, Project* project = nullptr);

// Stops the server and both threads and releases the client; null does nothing. Returns once
// both threads have ended and the process has exited. Queued messages are discarded.
void lsp_stop(LSP_Client* client);
LSP_Status lsp_get_status(LSP_Client* client);
// Reports a failure once (on standard output) and sets Failed; the first reason is kept.
void lsp_fail(LSP_Client* client, std::string_view reason);
// Why the client failed; empty when it has not.
std::string lsp_fail_reason(LSP_Client* client);

// The absolute path of a server command, or empty when it cannot be found: a command with a
// "/" is a path (relative to the working directory); others are looked up in each piece of PATH.
std::string lsp_find_command(std::string_view command);
inline bool lsp_command_available(std::string_view command) { return !lsp_find_command(command).empty(); }

// The login-shell PATH probe: runs $SHELL (or /bin/sh) -ic with marker text, at most once per
// process, and sets PATH from what it prints. lsp_shell_probe_path runs one probe with a given shell.
void lsp_load_shell_path();
std::optional<std::string> lsp_shell_probe_path(const std::string& shell, int timeout_ms);
std::optional<std::string> lsp_shell_path_from_output(std::string_view output);
extern int lsp_shell_probe_timeout_ms;
// How long a stopped server may take to exit after SIGTERM before it is killed.
extern int lsp_stop_grace_ms;

// Outgoing queue. Once the bodies waiting in it pass this many bytes, a server that stopped
// reading fails the client instead of growing the editor without end: the next message is
// dropped. (One message is never refused for its own size: a whole-text sync of a large file.)
extern size_t lsp_max_queue_bytes;
void lsp_enqueue(LSP_Client* client, LSP_Outgoing message);
void lsp_enqueue_front(LSP_Client* client, LSP_Outgoing message);
// Records the pending request and queues it; the id, or 0 for a null client.
int64_t lsp_send_request(LSP_Client* client, std::string_view method, std::string_view params,
                         const LSP_Request_Context& context);
void lsp_send_notification(LSP_Client* client, std::string_view method, std::string_view params);
std::string lsp_request_body(int64_t id, std::string_view method, std::string_view params);
std::string lsp_notification_body(std::string_view method, std::string_view params);
std::string lsp_response_body(std::string_view id_json, std::string_view result);
// "Content-Length: N\r\n\r\n" followed by the body.
std::string lsp_frame(std::string_view body);
void lsp_writer_thread(LSP_Client* client);
// Writes one framed message; false when the server cannot take it (gone, or a stop came).
bool lsp_write_message(LSP_Client* client, int fd, const LSP_Outgoing& message);

// Results for the UI thread.
void lsp_push_event(LSP_Client* client, LSP_Event event);
// Takes the oldest event; false when there is none.
bool lsp_take_event(LSP_Client* client, LSP_Event& out);
// Takes the diagnostics held for a URI, or null. A copy stays behind for lsp_copy_taken_diagnostics.
std::unique_ptr<LSP_Diagnostic_Set> lsp_take_diagnostics(LSP_Client* client, std::string_view uri);
// A copy of the set last taken for a URI, or null.
std::unique_ptr<LSP_Diagnostic_Set> lsp_copy_taken_diagnostics(LSP_Client* client, std::string_view uri);
std::unique_ptr<LSP_Semantic_Set> lsp_take_semantic(LSP_Client* client);
void lsp_diagnostic_set_destroy(std::unique_ptr<LSP_Diagnostic_Set>& set);
void lsp_semantic_set_destroy(std::unique_ptr<LSP_Semantic_Set>& set);

int64_t lsp_document_version(LSP_Client* client);

// Answers a server's "workspace/applyEdit" once the consumer of the Workspace_Edit event has
// applied it (applied true) or could not (false, with a reason for the server).
void lsp_answer_apply_edit(LSP_Client* client, std::string_view apply_request_id, bool applied,
                           std::string_view failure_reason = {});

}  // namespace qv
