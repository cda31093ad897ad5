// Language-server client: reading and dispatch throughput over a real pipe, the latency from a
// response's last byte to its event, draining a long queue behind the initialisation gate, and
// clangd's start-up as the client sees it.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "core/buffer.h"
#include "lsp/lsp_client.h"
#include "lsp/lsp_reader.h"
#include "lsp/lsp_requests.h"
#include "platform/files.h"
#include "platform/process.h"

namespace qv {
namespace {

std::string framed(const std::string& body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A diagnostics notification whose body is about `size` bytes.
std::string diagnostics_message(size_t size, const std::string& uri) {
    std::string msg(size > 200 ? size - 200 : 1, 'm');
    return framed(R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":")" + uri +
                  R"(","version":1,"diagnostics":[{"range":{"start":{"line":1,"character":2},"end":{"line":1,"character":3}},"severity":1,"message":")" +
                  msg + R"("}]}})");
}

// Messages of the given size written into a pipe by another thread, read, parsed and stored
// by the same code the manager thread runs.
void BM_ReadAndDispatch(benchmark::State& state) {
    size_t size = size_t(state.range(0));
    int count = int(std::max<int64_t>(1, (int64_t(32) << 20) / int64_t(size)));
    std::string one = diagnostics_message(size, "file:///a.c");
    int64_t bytes = 0;
    for (auto _ : state) {
        int fds[2];
        if (!pipe_create(fds)) {
            state.SkipWithError("pipe");
            return;
        }
        LSP_Client client;
        std::thread writer([&] {
            for (int i = 0; i < count; i++) fd_write_all(fds[1], one.data(), one.size());
            fd_close(fds[1]);
        });
        LSP_Reader reader;
        reader.fd = fds[0];
        std::string body;
        int seen = 0;
        while (read_lsp_message(reader, body)) {
            lsp_handle_message(&client, body);
            seen++;
        }
        writer.join();
        fd_close(fds[0]);
        if (seen != count) state.SkipWithError("messages lost");
        bytes += int64_t(one.size()) * count;
        state.counters["messages/s"] = benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate);
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReadAndDispatch)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same stream read the unbuffered way: the header one byte per read call, then the body
// with repeated reads. Kept here as the baseline that the buffered reader is measured against.
bool read_unbuffered(int fd, std::string& body) {
    char header[1024] = {};
    size_t n = 0;
    for (;;) {
        if (n == sizeof header) return false;
        if (fd_read(fd, header + n, 1) != 1) return false;
        n++;
        if (n >= 4 && std::memcmp(header + n - 4, "\r\n\r\n", 4) == 0) break;
    }
    int64_t length = lsp_header_content_length(std::string_view(header, n));
    if (length <= 0 || length > lsp_max_body_bytes) return false;
    body.resize(size_t(length));
    size_t have = 0;
    while (have < size_t(length)) {
        int64_t got = fd_read(fd, body.data() + have, size_t(length) - have);
        if (got <= 0) return false;
        have += size_t(got);
    }
    return true;
}

// Framing alone (no JSON), small messages: where the per-byte header reads show.
template <bool buffered>
void read_only(benchmark::State& state) {
    std::string one = framed(R"({"jsonrpc":"2.0","id":1,"result":null})");
    int count = 200000;
    for (auto _ : state) {
        int fds[2];
        if (!pipe_create(fds)) return;
        std::thread writer([&] {
            std::string chunk;
            for (int i = 0; i < 1000; i++) chunk += one;
            for (int i = 0; i < count / 1000; i++) fd_write_all(fds[1], chunk.data(), chunk.size());
            fd_close(fds[1]);
        });
        std::string body;
        int seen = 0;
        if constexpr (buffered) {
            LSP_Reader reader;
            reader.fd = fds[0];
            while (read_lsp_message(reader, body)) seen++;
        } else {
            while (read_unbuffered(fds[0], body)) seen++;
        }
        writer.join();
        fd_close(fds[0]);
        if (seen != count) state.SkipWithError("messages lost");
        state.counters["messages/s"] = benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate);
    }
}
void BM_ReadOnlyBuffered(benchmark::State& state) { read_only<true>(state); }
void BM_ReadOnlyUnbuffered(benchmark::State& state) { read_only<false>(state); }
BENCHMARK(BM_ReadOnlyBuffered)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadOnlyUnbuffered)->Unit(benchmark::kMillisecond)->UseRealTime();

// From the last byte of a hover response written into the server's pipe to the event in the
// client's list, with the reader blocked in its wait as it is between messages.
void BM_ResponseToEvent(benchmark::State& state) {
    int fds[2];
    if (!pipe_create(fds)) return;
    LSP_Client client;
    std::atomic<bool> done{false};
    std::thread reader_thread([&] {
        LSP_Reader reader;
        reader.fd = fds[0];
        std::string body;
        while (read_lsp_message(reader, body)) lsp_handle_message(&client, body);
        done = true;
    });
    for (auto _ : state) {
        int64_t id = lsp_send_request(&client, "textDocument/hover", "{}", {});
        client.queue.clear();
        std::string msg = framed(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":{"contents":"x"}})");
        std::this_thread::sleep_for(std::chrono::microseconds(200));  // let the reader block
        auto t0 = std::chrono::steady_clock::now();
        fd_write_all(fds[1], msg.data(), msg.size());
        LSP_Event e;
        while (!lsp_take_event(&client, e)) {
        }
        auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    fd_close(fds[1]);
    reader_thread.join();
    fd_close(fds[0]);
}
BENCHMARK(BM_ResponseToEvent)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

// 10,000 one-character edits queued while the gate is closed, then drained by the writer
// thread into /dev/null once it opens: the queue gives up its head in constant time.
void BM_QueueBehindGate(benchmark::State& state) {
    int count = int(state.range(0));
    for (auto _ : state) {
        auto buffer = buffer_from_text(std::string(4096, 'a'));
        auto* client = new LSP_Client;
        client->uri = "file:///a.c";
        int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < count; i++) {
            Buffer_Edit e = buffer_replace(*buffer, 10, 11, "b");
            lsp_document_changed(client, *buffer, e, "b");
        }
        auto t1 = std::chrono::steady_clock::now();
        client->server_stdin = null_fd;
        client->writer_thread = std::thread(lsp_writer_thread, client);
        {
            std::lock_guard lock(client->init_lock);
            client->initialized = true;
        }
        client->init_cond.notify_all();
        for (;;) {
            std::lock_guard lock(client->queue_lock);
            if (client->queue.empty()) break;
        }
        auto t2 = std::chrono::steady_clock::now();
        {
            std::lock_guard lock(client->queue_lock);
            client->stop_requested = true;
        }
        client->queue_cond.notify_all();
        client->writer_thread.join();
        fd_close(client->server_stdin);
        delete client;
        state.counters["queue_ms"] = std::chrono::duration<double, std::milli>(t1 - t0).count();
        state.counters["drain_ms"] = std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
}
BENCHMARK(BM_QueueBehindGate)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// clangd on a small C++ file: from lsp_client_start to Ready and to the first diagnostics.
void BM_ClangdStartup(benchmark::State& state) {
    if (find_executable("clangd").empty()) {
        state.SkipWithError("clangd is not installed");
        return;
    }
    std::string dir = std::filesystem::temp_directory_path() / ("qv-bench-" + std::to_string(getpid()));
    make_dirs(dir);
    std::string text = "int add(int a, int b) { return a + b; }\nint main() { return add(1, undefined_name); }\n";
    file_write_atomic(dir + "/main.cpp", text);
    auto buffer = buffer_from_text(text);
    double ready_ms = 0, diag_ms = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        LSP_Client* c = lsp_client_start({"clangd", {"--log=error", "--background-index=false"}, "cpp"}, dir + "/main.cpp",
                                         dir, *buffer);
        if (!c) {
            state.SkipWithError("start failed");
            break;
        }
        while (lsp_get_status(c) != LSP_Status::Ready) std::this_thread::sleep_for(std::chrono::microseconds(100));
        auto t1 = std::chrono::steady_clock::now();
        while (!lsp_take_diagnostics(c, c->uri)) std::this_thread::sleep_for(std::chrono::microseconds(100));
        auto t2 = std::chrono::steady_clock::now();
        ready_ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
        diag_ms += std::chrono::duration<double, std::milli>(t2 - t0).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
        lsp_stop(c);
    }
    state.counters["to_ready_ms"] = ready_ms / double(state.iterations());
    state.counters["to_diagnostics_ms"] = diag_ms / double(state.iterations());
    remove_tree(dir);
}
BENCHMARK(BM_ClangdStartup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace qv

BENCHMARK_MAIN();
