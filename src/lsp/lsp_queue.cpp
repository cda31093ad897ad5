// The outgoing queue, the message builders and the writer thread with its initialisation gate.
#include <algorithm>

#include <fmt/format.h>

#include "lsp/lsp_client.h"
#include "platform/process.h"

namespace qv {

size_t lsp_max_queue_bytes = size_t(8) << 20;

namespace {

// Queues at the back or the front; false (message dropped, client failed) past the bound.
bool enqueue(LSP_Client* client, LSP_Outgoing&& message, bool front) {
    size_t size = message.body.size();
    {
        std::lock_guard lock(client->queue_lock);
        // Judged on what already waits, so one message as large as the user's file still goes.
        if (client->queue_bytes <= lsp_max_queue_bytes) {
            client->queue_bytes += size;
            if (front) client->queue.push_front(std::move(message));
            else client->queue.push_back(std::move(message));
            size = 0;
        }
    }
    if (size != 0) {
        // The server has stopped reading: what is waiting would only grow. Failing hands the
        // client to the screen's supervision, which stops and restarts it like a crashed one.
        lsp_fail(client, fmt::format("the server stopped reading ({} MiB waiting to be sent)",
                                     lsp_max_queue_bytes >> 20));
        return false;
    }
    client->queue_cond.notify_one();
    return true;
}

}  // namespace

void lsp_enqueue(LSP_Client* client, LSP_Outgoing message) {
    if (client) enqueue(client, std::move(message), false);
}

void lsp_enqueue_front(LSP_Client* client, LSP_Outgoing message) {
    if (client) enqueue(client, std::move(message), true);
}

std::string lsp_request_body(int64_t id, std::string_view method, std::string_view params) {
    std::string body;
    body.reserve(64 + method.size() + params.size());
    body += R"({"jsonrpc":"2.0","id":)";
    body += std::to_string(id);
    body += R"(,"method":")";
    body += method;
    body += R"(","params":)";
    body += params;
    body += '}';
    return body;
}

std::string lsp_notification_body(std::string_view method, std::string_view params) {
    std::string body;
    body.reserve(48 + method.size() + params.size());
    body += R"({"jsonrpc":"2.0","method":")";
    body += method;
    body += R"(","params":)";
    body += params;
    body += '}';
    return body;
}

std::string lsp_response_body(std::string_view id_json, std::string_view result) {
    std::string body;
    body.reserve(40 + id_json.size() + result.size());
    body += R"({"jsonrpc":"2.0","id":)";
    body += id_json;
    body += R"(,"result":)";
    body += result;
    body += '}';
    return body;
}

int64_t lsp_send_request(LSP_Client* client, std::string_view method, std::string_view params,
                         const LSP_Request_Context& context) {
    if (!client) return 0;
    int64_t id;
    {
        std::lock_guard lock(client->pending_lock);
        if (client->next_id < 2) {
            id = 1;
            client->next_id = 2;
        } else {
            id = client->next_id++;
        }
        LSP_Request_Context stored = context;
        if (stored.method.empty()) stored.method = std::string(method);
        client->pending[id] = std::move(stored);
    }
    lsp_enqueue(client, LSP_Outgoing{lsp_request_body(id, method, params), std::string(method), method != "initialize"});
    return id;
}

void lsp_send_notification(LSP_Client* client, std::string_view method, std::string_view params) {
    if (!client) return;
    lsp_enqueue(client, LSP_Outgoing{lsp_notification_body(method, params), std::string(method), method != "initialized"});
}

std::string lsp_frame(std::string_view body) {
    std::string out = fmt::format("Content-Length: {}\r\n\r\n", body.size());
    out += body;
    return out;
}

namespace {

// Writes everything unless the server stops taking bytes for good or the client is stopped:
// the descriptor is non-blocking so that a server that never reads cannot hold the writer.
bool write_all_or_wake(int fd, const char* data, size_t size, int wake_fd) {
    while (size > 0) {
        int64_t n = fd_write_some(fd, data, size);
        if (n < 0) return false;
        if (n == 0) {
            Fd_Wait w = fd_wait_or_wake(fd, true, wake_fd, -1);
            if (w != Fd_Wait::Ready) return false;
            continue;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

bool lsp_write_message(LSP_Client* client, int fd, const LSP_Outgoing& message) {
    if (fd < 0) return false;
    std::string header = fmt::format("Content-Length: {}\r\n\r\n", message.body.size());
    int wake_fd = client ? client->wake.read_fd : -1;
    if (!write_all_or_wake(fd, header.data(), header.size(), wake_fd)) return false;
    return write_all_or_wake(fd, message.body.data(), message.body.size(), wake_fd);
}

void lsp_writer_thread(LSP_Client* client) {
    if (!client) return;
    for (;;) {
        LSP_Outgoing message;
        int fd = -1;
        {
            std::unique_lock lock(client->queue_lock);
            while (client->queue.empty()) {
                if (client->stop_requested) return;
                client->queue_cond.wait(lock);
            }
            message = std::move(client->queue.front());
            client->queue.pop_front();
            client->queue_bytes -= std::min(client->queue_bytes, message.body.size());
            while (client->server_stdin < 0 && !client->stop_requested) client->queue_cond.wait(lock);
            if (client->stop_requested) return;  // the taken message goes unsent
            fd = client->server_stdin;
        }
        if (message.wait_init) {
            std::unique_lock lock(client->init_lock);
            while (!client->initialized) {
                if (client->stop_requested) return;
                client->init_cond.wait(lock);
            }
            if (client->stop_requested) return;
        }
        if (message.method != "initialized") {
            // "initialized" is put at the head when the gate opens; it must precede what we hold.
            LSP_Outgoing first;
            bool have_first = false;
            {
                std::lock_guard lock(client->queue_lock);
                if (!client->queue.empty() && client->queue.front().method == "initialized") {
                    first = std::move(client->queue.front());
                    client->queue.pop_front();
                    client->queue_bytes -= std::min(client->queue_bytes, first.body.size());
                    have_first = true;
                }
            }
            if (have_first) lsp_write_message(client, fd, first);
        }
        lsp_write_message(client, fd, message);
    }
}

}  // namespace qv
