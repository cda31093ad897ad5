// Child processes with pipes, in their own process group. Used for grammar builds, language
// servers and link openers; the terminal uses pty.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv {

struct Process_Options {
    std::vector<std::string> argv;          // argv[0] is looked up on PATH when it has no '/'
    std::string cwd;                        // empty: inherit
    std::optional<std::vector<std::string>> env;  // "NAME=value" entries; absent: inherit
    bool pipe_stdin = false;
    bool pipe_stdout = false;
    bool pipe_stderr = false;
    bool stderr_to_stdout = false;          // merge standard error into the stdout pipe
    bool null_stdin = true;                 // when not piped, read from /dev/null
    bool stdout_to_stderr = false;          // the child's output goes to our standard error
    bool null_output = false;               // standard output and error go to /dev/null
    std::vector<std::string> env_add;       // "NAME=value" entries set on top of env (or ours)
    bool new_process_group = true;
};

struct Process {
    int pid = -1;
    int stdin_fd = -1;    // write end, close-on-exec
    int stdout_fd = -1;   // read end
    int stderr_fd = -1;   // read end
    bool reaped = false;
    int exit_code = -1;   // exit status, or 128 + signal
};

// Starts the program. On failure returns nothing and sets error (when given).
std::optional<Process> process_spawn(const Process_Options& options, std::string* error = nullptr);

// Waits up to timeout_ms (negative: forever) for the child to end; reaps it by its own pid.
// True when the child has ended; its status is in exit_code.
bool process_wait(Process& p, int timeout_ms);

// Sends SIGINT to the child's group (the console break of other systems).
void process_interrupt(Process& p);

// Stops the whole group: SIGTERM, up to grace_ms of waiting, then SIGKILL, and reaps the child.
void process_terminate(Process& p, int grace_ms = 2000);

// Closes whichever pipe ends are still open.
void process_close_pipes(Process& p);

// Runs a program to completion and collects its merged output. False when it could not start
// or did not end within timeout_ms (it is killed then). exit_code is set when it ran.
bool process_run_capture(const Process_Options& options, std::string& output, int& exit_code,
                         int timeout_ms = -1, std::string* error = nullptr);

// Looks a program up on PATH (or the given PATH value); empty when not found.
std::string find_executable(const std::string& name, const std::string* path_value = nullptr);

// Pipe and descriptor helpers that retry on EINTR and handle short writes.
int64_t fd_read(int fd, void* data, size_t size);            // bytes read, 0 at end, -1 on error
bool fd_write_all(int fd, const void* data, size_t size);
int64_t fd_available(int fd);                                // bytes readable without blocking, -1 on error
// Waits until fd is readable (or hung up) for at most timeout_ms; true when it is.
bool fd_wait_readable(int fd, int timeout_ms);
void fd_close(int& fd);
// A close-on-exec pipe: fds[0] reads, fds[1] writes.
bool pipe_create(int fds[2]);
void fd_set_nonblocking(int fd, bool on);

// Ignores SIGPIPE for the whole process (writes to a dead child fail with EPIPE instead).
void process_ignore_sigpipe();

}  // namespace qv
