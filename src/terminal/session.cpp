#include "terminal/session.h"

#include <algorithm>
#include <chrono>
#include <new>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"
#include "terminal/protocol.h"
#include "platform/frame_schedule.h"

namespace qv {

namespace {

std::span<const uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

void end_output(Session& s) {
    std::lock_guard<std::mutex> g(s.output.lock);
    s.output_ended = true;
    s.output.wake.notify_all();
}

// Everything the child writes goes into the output queue, waiting while the queue is full. Once
// the child is gone the reader drains what the terminal still holds and ends the output, even
// when a left-behind background job keeps the terminal open.
void reader_main(Session* s) {
    std::vector<uint8_t> buf(static_cast<size_t>(PUMP_CHUNK));
    for (;;) {
        if (s->stop.load() == int(Session_Stop::Closing)) return;
        size_t got = 0;
        Pty_Read r = pty_read(s->child, buf.data(), buf.size(), got);
        if (r == Pty_Read::Data) {
            if (!queue_write(s->output, std::span<const uint8_t>(buf.data(), got))) return;
            frame_request();
            continue;
        }
        if (r == Pty_Read::Ended) break;
        int stop = s->stop.load();
        if (stop == int(Session_Stop::Closing)) return;
        if (stop == int(Session_Stop::Child_Gone)) break;
        if (pty_wait(s->child, false, s->wake.read_fd, -1) == Fd_Wait::Error) break;
    }
    end_output(*s);
    frame_request();
}

// Takes what the UI queued and writes it to the child without ever blocking on the terminal, so
// that a closing session can always stop it.
void writer_main(Session* s) {
    std::vector<uint8_t> buf(static_cast<size_t>(REPLY_PIECE));
    for (;;) {
        int64_t n = queue_read(s->input, buf);
        if (n <= 0) return;
        int64_t off = 0;
        while (off < n) {
            int64_t w = pty_write_some(s->child, buf.data() + off, size_t(n - off));
            if (w > 0) {
                off += w;
                continue;
            }
            if (w < 0) {
                // The terminal is gone: later writers must not wait for a consumer.
                queue_close(s->input);
                return;
            }
            Fd_Wait fw = pty_wait(s->child, true, s->wake.read_fd, -1);
            int stop = s->stop.load();
            if (stop == int(Session_Stop::Closing)) return;
            if (stop == int(Session_Stop::Child_Gone) || fw == Fd_Wait::Error) {
                // Nobody may ever read what is left; input after the exit is not sent anyway.
                queue_close(s->input);
                return;
            }
        }
    }
}

std::string pick_shell(const std::string& configured) {
    if (!configured.empty()) return configured;
    if (auto sh = env_get("SHELL"); sh && !sh->empty() && !find_executable(*sh).empty()) return *sh;
    return "/bin/sh";
}

bool is_folder(const std::string& path) {
    auto info = file_stat(path);
    return info && info->kind == File_Kind::Directory;
}

void tell_size(Session& s) {
    const Emulator& em = s.emulator;
    pty_set_size(s.child, int(em.columns), int(em.rows), int(em.text_width_px), int(em.text_height_px));
    s.told_columns = em.columns;
    s.told_rows = em.rows;
}

}  // namespace

Session_Ptr session_spawn(const Session_Config& config, std::string* error) {
    Session_Ptr s(new (std::nothrow) Session);
    if (!s) {
        if (error) *error = "out of memory";
        return nullptr;
    }
    Emulator_Config ec;
    ec.columns = std::max<int64_t>(config.columns, 1);
    ec.rows = std::max<int64_t>(config.rows, 1);
    ec.scrollback = config.scrollback < 1 ? 10000 : config.scrollback;
    ec.palette = config.palette;
    ec.foreground = config.foreground.kind ? config.foreground : term_color_index(7);
    ec.background = config.background.kind ? config.background : term_color_index(0);
    ec.cursor = config.cursor.kind ? config.cursor : term_color_index(7);
    ec.selection = config.selection.kind ? config.selection : term_color_index(8);
    try {
        emulator_init(s->emulator, ec);
    } catch (const std::bad_alloc&) {
        if (error) *error = "out of memory";
        return nullptr;
    }
    // A zero-capacity queue could never be written, so it fails the session like a child that
    // cannot start.
    if (!queue_init(s->output, SESSION_OUTPUT_CAPACITY) || !queue_init(s->input, SESSION_INPUT_CAPACITY)) {
        if (error) *error = "out of memory";
        return nullptr;
    }
    if (!wake_pipe_create(s->wake)) {
        if (error) *error = "cannot create a wake pipe";
        return nullptr;
    }

    Pty_Options po;
    s->program = pick_shell(config.shell);
    po.argv.push_back(s->program);
    for (const auto& a : config.arguments) po.argv.push_back(a);
    // A project folder that was removed since must not keep the terminal from opening.
    po.cwd = is_folder(config.working_directory) ? config.working_directory : home_folder();
    if (!is_folder(po.cwd)) po.cwd.clear();
    po.env_add = {"TERM=xterm-256color", "COLORTERM=truecolor"};
    po.env_remove = {"COLUMNS", "LINES", "TERMCAP"};
    po.columns = int(ec.columns);
    po.rows = int(ec.rows);
    auto child = pty_spawn(po, error);
    if (!child) return nullptr;
    s->child = *child;
    s->told_columns = ec.columns;
    s->told_rows = ec.rows;
    try {
        s->reader = std::thread(reader_main, s.get());
        s->writer = std::thread(writer_main, s.get());
    } catch (const std::system_error&) {
        if (error) *error = "cannot start the session's threads";
        return nullptr;  // the deleter stops whatever started
    }
    return s;
}

int64_t session_pump_output(Session& s, double budget_seconds) {
    uint8_t scratch[PUMP_CHUNK];
    int64_t total = 0;
    auto start = std::chrono::steady_clock::now();
    auto budget = std::chrono::duration<double>(std::max(budget_seconds, 0.0));
    for (;;) {
        int64_t n = queue_take(s.output, std::span<uint8_t>(scratch, sizeof scratch));
        if (n < 1) break;
        parser_feed(s.emulator, std::span<const uint8_t>(scratch, size_t(n)));
        total += n;
        if (std::chrono::steady_clock::now() - start >= budget) break;
    }
    // The budget ran out with output still queued: the rest is parsed next frame.
    if (session_output_backlog(s)) frame_request();

    std::string& replies = s.emulator.replies;
    if (s.exited) {
        replies.clear();
    } else if (!replies.empty()) {
        // Never waits: a child that does not read its input must not stall the frame. What does
        // not fit goes out with a later pump.
        size_t sent = 0;
        while (sent < replies.size()) {
            size_t piece = std::min<size_t>(size_t(REPLY_PIECE), replies.size() - sent);
            int64_t n = queue_write_some(s.input, bytes_of(std::string_view(replies).substr(sent, piece)));
            if (n <= 0) break;
            sent += size_t(n);
            if (size_t(n) < piece) break;
        }
        replies.erase(0, sent);
        if (int64_t(replies.size()) > REPLY_BACKLOG_MAX) replies.clear();
    }

    if (!s.exited && pty_poll_exit(s.child)) {
        s.exited = true;
        s.exit_code = s.child.exit_code < 0 ? 1 : s.child.exit_code;
        int expected = int(Session_Stop::None);
        s.stop.compare_exchange_strong(expected, int(Session_Stop::Child_Gone));
        wake_pipe_signal(s.wake);
        queue_close(s.input);  // nothing more is sent, so the writer can end now
    }
    if (!s.exited && (s.emulator.columns != s.told_columns || s.emulator.rows != s.told_rows)) tell_size(s);
    return total;
}

void session_resize(Session& s, int64_t columns, int64_t rows) {
    columns = std::max<int64_t>(columns, 1);
    rows = std::max<int64_t>(rows, 1);
    if (columns != s.emulator.columns || rows != s.emulator.rows) emulator_resize(s.emulator, columns, rows);
    if (!s.exited) tell_size(s);
}

bool session_write_input(Session& s, std::string_view bytes) {
    if (s.exited) return false;
    return queue_write(s.input, bytes_of(bytes));
}

bool session_output_backlog(Session& s) {
    std::lock_guard<std::mutex> g(s.output.lock);
    return s.output.count > 0;
}

bool session_output_drained(Session& s) {
    std::lock_guard<std::mutex> g(s.output.lock);
    return s.output_ended && s.output.count == 0;
}

void session_close(Session& s) {
    queue_close(s.output);
    queue_close(s.input);
    s.stop.store(int(Session_Stop::Closing));
    wake_pipe_signal(s.wake);
    if (s.reader.joinable()) s.reader.join();
    if (s.writer.joinable()) s.writer.join();
}

void session_hangup(Session& s) {
    session_close(s);
    pty_hangup(s.child);
}

void session_destroy(Session* s) {
    if (!s) return;
    session_close(*s);
    pty_close(s->child);
    wake_pipe_close(s->wake);
    queue_destroy(s->output);
    queue_destroy(s->input);
    emulator_destroy(s->emulator);
    delete s;
}

}  // namespace qv
