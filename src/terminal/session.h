// One terminal session: an emulator joined to a child process on a pseudo-terminal through two
// byte queues. The UI thread owns the emulator and pumps the output queue into it once per frame;
// a reader thread fills the output queue from the child and a writer thread drains the input
// queue into it.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/pty.h"
#include "platform/wake_pipe.h"
#include "terminal/byte_queue.h"
#include "terminal/emulator.h"

namespace qv {

// Holds back a child that outruns the screen; large enough that the reader keeps taking the
// pseudo-terminal's output at its full rate while a slow frame draws.
constexpr int64_t SESSION_OUTPUT_CAPACITY = 8 << 20;
constexpr int64_t SESSION_INPUT_CAPACITY = 1 << 16;
// Parsing per frame is bounded by time, not bytes, so throughput follows the parser's speed
// while the frame stays short: a few milliseconds, more while a backlog waits and the user is
// not typing. The time is looked at after every chunk (at least one chunk per pump).
constexpr double PUMP_TIME_BUDGET = 0.004;     // seconds per frame
constexpr double PUMP_BACKLOG_BUDGET = 0.012;  // at least, per frame while output waits
constexpr double PUMP_BACKLOG_MAX = 0.050;     // at most, so a flood never holds a frame long
constexpr int64_t PUMP_CHUNK = 16 << 10;
constexpr int64_t REPLY_PIECE = 4096;
// Replies a child leaves unread beyond this are dropped rather than kept without bound.
constexpr int64_t REPLY_BACKLOG_MAX = 1 << 20;

struct Session_Config {
    int64_t columns = 80;
    int64_t rows = 24;
    int64_t scrollback = 10000;            // below 1: 10,000
    std::string working_directory;         // empty or missing: the home folder
    std::string shell;                     // empty: $SHELL, else /bin/sh
    std::vector<std::string> arguments;    // after the program name; none for an interactive shell
    std::array<Term_Color, 256> palette = term_default_palette();
    Term_Color foreground, background, cursor, selection;  // kind 0: palette 7, 0, 7 and 8
};

enum class Session_Stop : int { None = 0, Child_Gone = 1, Closing = 2 };

struct Session {
    Emulator emulator;
    Byte_Queue output;           // child -> emulator
    Byte_Queue input;            // UI -> child
    std::thread reader;          // first worker: child output into the output queue
    std::thread writer;          // second worker: input queue into the child
    bool output_ended = false;   // guarded by output.lock
    bool exited = false;         // UI thread only
    int64_t exit_code = 0;

    // The child-process side.
    Pty_Child child;
    std::string program;                 // what was started, as found on PATH
    Wake_Pipe wake;                      // makes the worker threads look at `stop`
    std::atomic<int> stop{0};            // a Session_Stop
    int64_t told_columns = 0, told_rows = 0;  // the size the child was last given
};

// Closes the queues, joins the threads, hangs the child up and frees the session.
void session_destroy(Session* session);
struct Session_Deleter {
    void operator()(Session* s) const { session_destroy(s); }
};
using Session_Ptr = std::unique_ptr<Session, Session_Deleter>;

// Builds a session and starts its child; nothing when the child cannot be started (error says
// why, when given) or memory runs out, and then nothing is left behind.
Session_Ptr session_spawn(const Session_Config& config, std::string* error = nullptr);

// Parses output for about budget seconds (one chunk at least, while output waits), sends the
// replies that produced without ever waiting for room, notices the child's exit and passes a new
// emulator size on to the child. The number of output bytes consumed. UI thread.
int64_t session_pump_output(Session& s, double budget_seconds = PUMP_TIME_BUDGET);

// Output is waiting in the queue: a pump now would have bytes to parse.
bool session_output_backlog(Session& s);

// Resizes the emulator (reflowing it) and tells the child at once.
void session_resize(Session& s, int64_t columns, int64_t rows);

// Sends bytes to the child, waiting while the input queue is full. Nothing once it has exited.
bool session_write_input(Session& s, std::string_view bytes);

// The child's output has ended and every byte of it was pumped (read under the queue's lock).
bool session_output_drained(Session& s);

// The first half of destruction, in order: close the output queue, then the input queue, stop
// and join the reader, then the writer. Safe to call more than once.
void session_close(Session& s);
// session_close, then hangs the child up without waiting for it: closing many sessions at once
// lets their children end side by side before each is destroyed.
void session_hangup(Session& s);

}  // namespace qv
