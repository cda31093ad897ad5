// A child process on a pseudo-terminal: the terminal's shells run here. The child leads its own
// session with the terminal's slave side as its controlling terminal; we keep the master side.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/wake_pipe.h"

namespace qv {

struct Pty_Options {
    std::vector<std::string> argv;      // argv[0] is looked up on PATH when it has no '/'
    std::string cwd;                    // empty: inherit
    std::vector<std::string> env_add;   // "NAME=value", set on top of our environment
    std::vector<std::string> env_remove;  // names left out of the child's environment
    int columns = 80;
    int rows = 24;
    int pixel_width = 0;                // of the whole text area, 0 when unknown
    int pixel_height = 0;
};

struct Pty_Child {
    int pid = -1;         // also its process group and session id
    int master_fd = -1;   // non-blocking, close-on-exec
    bool reaped = false;
    int exit_code = -1;   // exit status, or 128 + signal
    int foreground = -1;  // the terminal's foreground group when it was hung up
};

// Opens a pseudo-terminal pair with the given size and starts the program on its slave side.
// Every descriptor but 0, 1 and 2 is closed in the child and every signal is at its default.
// Nothing is left open on failure.
std::optional<Pty_Child> pty_spawn(const Pty_Options& options, std::string* error = nullptr);

// Tells the terminal (and through it the foreground job, with SIGWINCH) its new size.
bool pty_set_size(Pty_Child& child, int columns, int rows, int pixel_width = 0, int pixel_height = 0);
// The size the terminal has now; false when it cannot be read.
bool pty_get_size(const Pty_Child& child, int& columns, int& rows);

enum class Pty_Read { Data, Would_Block, Ended };

// One non-blocking read from the master side. Ended once every holder of the slave side closed
// it (EIO) or on any other error.
Pty_Read pty_read(Pty_Child& child, void* data, size_t size, size_t& got);

// One non-blocking write: bytes written, 0 when the terminal's input buffer is full, -1 when the
// terminal is gone.
int64_t pty_write_some(Pty_Child& child, const void* data, size_t size);

// Waits for the master to be readable (or writable) or for wake_fd, at most timeout_ms.
Fd_Wait pty_wait(const Pty_Child& child, bool for_write, int wake_fd, int timeout_ms);

// Reaps the child without blocking; true once it has exited (exit_code is then set).
bool pty_poll_exit(Pty_Child& child);

// Hangs the terminal up without waiting: SIGHUP and SIGCONT to the child's process group and to
// the terminal's foreground group, then closes the master.
void pty_hangup(Pty_Child& child);

// Hangs up (when not done yet), gives the child up to grace_ms to go, then kills both groups and
// reaps the child. Programs that left the session on purpose (setsid, daemons) live on, as they
// would after closing any terminal window.
void pty_close(Pty_Child& child, int grace_ms = 250);

}  // namespace qv
