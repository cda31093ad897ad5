/*
 * Starts children with posix_spawn, hands their pipe ends to the caller, and waits for, signals
 * and reaps them. process_run_capture shows the whole path: process_spawn opens the pipes and
 * fills a Process, fd_wait_readable and fd_read drain the output, and process_wait or
 * process_terminate collects the status. Once reaped is set in the Process, no later call waits on
 * that pid again. Whoever calls process_spawn has to both reap the child and close its pipes.
 */
#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform/system.h"

#include "platform/posix_detail.h"

extern char** environ;

namespace qv {

namespace {

using posix_detail::decode_status;
using posix_detail::now_ms;
using posix_detail::set_error;

}  // namespace

bool pipe_create(int fds[2]) { return pipe2(fds, O_CLOEXEC) == 0; }

void fd_set_nonblocking(int fd, bool on) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return;
    fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
}

// Takes the descriptor by reference and leaves -1 behind, so closing twice does nothing and cannot
// hit a number the system has since given to another file.
void fd_close(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

int64_t fd_read(int fd, void* data, size_t size) {
    for (;;) {
        ssize_t n = read(fd, data, size);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        return -1;
    }
}

bool fd_write_all(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A full non-blocking descriptor is not a failure: wait up to 100 ms for room, then
            // let the next write tell whether it came or the other end is gone.
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd pfd{fd, POLLOUT, 0};
                poll(&pfd, 1, 100);
                continue;
            }
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

int64_t fd_available(int fd) {
    int n = 0;
    if (ioctl(fd, FIONREAD, &n) != 0) return -1;
    return n;
}

bool fd_wait_readable(int fd, int timeout_ms) {
    pollfd pfd{fd, POLLIN, 0};
    for (;;) {
        int r = poll(&pfd, 1, timeout_ms);
        if (r < 0 && errno == EINTR) continue;
        return r > 0;
    }
}

void process_ignore_sigpipe() { signal(SIGPIPE, SIG_IGN); }

std::string find_executable(const std::string& name, const std::string* path_value) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) {
        return access(name.c_str(), X_OK) == 0 ? name : std::string();
    }
    std::string path = path_value ? *path_value : env_get("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
    size_t pos = 0;
    // The bound is <= so that an empty last element still gets its turn: "/bin:" tries /bin, then
    // at pos 5 the empty name, which stands for the current folder.
    while (pos <= path.size()) {
        size_t end = path.find(':', pos);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(pos, end - pos);
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + name;
        struct stat st{};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        pos = end + 1;
    }
    return {};
}

std::optional<Process> process_spawn(const Process_Options& o, std::string* error) {
    if (o.argv.empty()) {
        set_error(error, "no program given");
        return std::nullopt;
    }
    std::string program = o.argv[0];
    // posix_spawn does not search PATH, so the name is resolved here. The child's own PATH decides
    // when env has a non-empty one, with the last entry winning; otherwise ours does.
    if (program.find('/') == std::string::npos) {
        std::string path_value;
        if (o.env) {
            for (const auto& e : *o.env)
                if (e.rfind("PATH=", 0) == 0) path_value = e.substr(5);
        }
        std::string found = find_executable(program, o.env && !path_value.empty() ? &path_value : nullptr);
        if (found.empty()) {
            set_error(error, program + ": not found");
            return std::nullopt;
        }
        program = found;
    }

    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    auto close_all = [&] {
        for (int* fd : {&in[0], &in[1], &out[0], &out[1], &err[0], &err[1]}) fd_close(*fd);
    };
    if ((o.pipe_stdin && !pipe_create(in)) || (o.pipe_stdout && !pipe_create(out)) ||
        (o.pipe_stderr && !o.stderr_to_stdout && !pipe_create(err))) {
        set_error(error, std::string("pipe: ") + strerror(errno));
        close_all();
        return std::nullopt;
    }

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (o.pipe_stdin) posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    else if (o.null_stdin) posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // Standard output is settled before standard error: stdout_to_stderr must copy descriptor 2
    // while it is still the inherited one, and null_output lets 2 copy the /dev/null already open
    // at 1.
    if (o.pipe_stdout) posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    else if (o.null_output) posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    else if (o.stdout_to_stderr) posix_spawn_file_actions_adddup2(&fa, 2, 1);
    if (o.stderr_to_stdout && o.pipe_stdout) posix_spawn_file_actions_adddup2(&fa, out[1], 2);
    else if (o.pipe_stderr) posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    else if (o.null_output) posix_spawn_file_actions_adddup2(&fa, 1, 2);
    if (!o.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, o.cwd.c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // An ignored signal stays ignored across exec and a blocked one stays blocked. The child
    // therefore gets an empty mask and default handling of the signals listed below, SIGPIPE among
    // them because process_ignore_sigpipe may have turned it off here.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (o.new_process_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        // Group 0 means a new group numbered like the child's pid, which is what lets the later
        // calls signal it as -pid.
        posix_spawnattr_setpgroup(&attr, 0);
    }
    posix_spawnattr_setflags(&attr, flags);
    sigset_t empty, defaults;
    sigemptyset(&empty);
    posix_spawnattr_setsigmask(&attr, &empty);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigdefault(&attr, &defaults);

    std::vector<char*> argv;
    for (const auto& a : o.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    std::vector<std::string> merged;
    bool own_env = o.env || !o.env_add.empty();
    if (own_env) {
        if (o.env) merged = *o.env;
        else
            for (char** e = environ; e && *e; ++e) merged.emplace_back(*e);
        for (const auto& add : o.env_add) {
            size_t eq = add.find('=');
            // The '=' is part of the compared prefix: adding "A=1" removes "A=0" but keeps "AB=2".
            std::string_view name(add.data(), eq == std::string::npos ? add.size() : eq + 1);
            std::erase_if(merged, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
            merged.push_back(add);
        }
        // Pointers are taken only now that merged has stopped growing, since a push_back could
        // move the strings they point into.
        for (const auto& e : merged) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
    }

    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &fa, &attr, argv.data(), own_env ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        set_error(error, program + ": " + strerror(rc));
        close_all();
        return std::nullopt;
    }

    Process p;
    p.pid = pid;
    // The child has its own copies. Keeping out[1] or err[1] open here would stop the read ends
    // from ever reporting the end of output.
    fd_close(in[0]);
    fd_close(out[1]);
    fd_close(err[1]);
    p.stdin_fd = in[1];
    p.stdout_fd = out[0];
    p.stderr_fd = err[0];
    return p;
}

// With a negative timeout waitpid itself blocks; otherwise it is polled, with sleeps of 1, 2, 4,
// 8, 16 and then 32 ms between tries. A timeout of 0 checks once and returns without sleeping.
bool process_wait(Process& p, int timeout_ms) {
    if (p.reaped) return true;
    if (p.pid <= 0) return true;
    int64_t deadline = timeout_ms < 0 ? -1 : now_ms() + timeout_ms;
    int sleep_us = 1000;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(p.pid, &status, timeout_ms < 0 ? 0 : WNOHANG);
        if (r == p.pid) {
            p.reaped = true;
            p.exit_code = decode_status(status);
            return true;
        }
        if (r < 0 && errno != EINTR) {
            // Someone else reaped it (should not happen: nobody waits on -1 here).
            p.reaped = true;
            // The status is lost, so exit_code stays at its initial -1.
            return true;
        }
        if (timeout_ms >= 0) {
            if (now_ms() >= deadline) return false;
            usleep(sleep_us);
            if (sleep_us < 20000) sleep_us *= 2;
        }
    }
}

void process_interrupt(Process& p) {
    if (p.pid > 0 && !p.reaped && kill(-p.pid, SIGINT) != 0) kill(p.pid, SIGINT);
}

void process_terminate(Process& p, int grace_ms) {
    if (p.pid <= 0 || p.reaped) return;
    if (kill(-p.pid, SIGTERM) != 0) kill(p.pid, SIGTERM);
    if (process_wait(p, grace_ms)) {
        kill(-p.pid, SIGKILL);  // stragglers of the group
        return;
    }
    if (kill(-p.pid, SIGKILL) != 0) kill(p.pid, SIGKILL);
    process_wait(p, -1);
}

void process_close_pipes(Process& p) {
    fd_close(p.stdin_fd);
    fd_close(p.stdout_fd);
    fd_close(p.stderr_fd);
}

bool process_run_capture(const Process_Options& options, std::string& output, int& exit_code,
                         int timeout_ms, std::string* error) {
    Process_Options o = options;
    // Both streams share one pipe, so one loop drains everything in the order written. Output is
    // appended, and what arrived before a timeout stays in it.
    o.pipe_stdout = true;
    o.stderr_to_stdout = true;
    o.pipe_stderr = false;
    auto p = process_spawn(o, error);
    if (!p) return false;
    int64_t deadline = timeout_ms < 0 ? -1 : now_ms() + timeout_ms;
    char buf[65536];
    for (;;) {
        int wait_ms = 200;
        if (deadline >= 0) {
            int64_t left = deadline - now_ms();
            if (left <= 0) {
                process_terminate(*p, 500);
                process_close_pipes(*p);
                set_error(error, "timed out");
                exit_code = p->exit_code;
                return false;
            }
            wait_ms = int(std::min<int64_t>(left, 200));
        }
        if (!fd_wait_readable(p->stdout_fd, wait_ms)) continue;
        int64_t n = fd_read(p->stdout_fd, buf, sizeof buf);
        // End of output comes once every holder of the write end has closed it, so a grandchild
        // that kept it delays this too.
        if (n <= 0) break;
        output.append(buf, size_t(n));
    }
    process_close_pipes(*p);
    // Closing its output does not mean the child has ended, so the wait gets the rest of the same
    // deadline; if none is left, 0 still allows one check.
    int left = deadline < 0 ? -1 : int(std::max<int64_t>(0, deadline - now_ms()));
    if (!process_wait(*p, left)) {
        process_terminate(*p, 500);
        set_error(error, "timed out");
        exit_code = p->exit_code;
        return false;
    }
    exit_code = p->exit_code;
    return true;
}

}  // namespace qv
