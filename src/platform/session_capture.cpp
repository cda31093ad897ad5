/*
 * Runs a program in a session of its own, collects its two output streams separately, and reports
 * whether it started and finished. Both pipes are drained in one poll loop, then the child is
 * reaped, all under one deadline. On a timeout its whole process group is killed, and the result
 * keeps the output read so far without finished being set.
 */
#include "platform/session_capture.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform/process.h"

extern char** environ;

namespace qv {

namespace {

int64_t now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

Session_Capture capture_in_new_session(const std::vector<std::string>& argv, int timeout_ms) {
    Session_Capture result;
    if (argv.empty()) return result;
    std::string program = argv[0];
    if (program.find('/') == std::string::npos) program = find_executable(program);
    if (program.empty()) return result;

    int out[2] = {-1, -1}, err[2] = {-1, -1};
    if (!pipe_create(out) || !pipe_create(err)) {
        fd_close(out[0]), fd_close(out[1]), fd_close(err[0]), fd_close(err[1]);
        return result;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t empty, defaults;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGCHLD, SIGTTOU, SIGTTIN}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attr, &empty);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // A new session has no controlling terminal, so the program cannot prompt there through
    // /dev/tty, and its pid is also the group that kill(-pid) reaches.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &fa, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // Our copies of the write ends must go, or the reads below would never see the end.
    fd_close(out[1]);
    fd_close(err[1]);
    if (rc != 0) {
        fd_close(out[0]);
        fd_close(err[0]);
        return result;
    }
    result.started = true;

    // Read both streams until both end (or time runs out); the session leader's pid is its group.
    int64_t deadline = timeout_ms < 0 ? -1 : now_ms() + timeout_ms;
    bool timed_out = false;
    char buf[16384];
    // Reading the streams together matters: waiting for one to end first would hang if the child
    // filled the other pipe and blocked.
    while (out[0] >= 0 || err[0] >= 0) {
        // poll skips entries with a negative descriptor, so a closed stream just drops out.
        pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        int wait = -1;
        if (deadline >= 0) {
            int64_t left = deadline - now_ms();
            if (left <= 0) {
                timed_out = true;
                break;
            }
            wait = int(left);
        }
        int r = poll(p, 2, wait);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) break;
        for (int i = 0; i < 2; i++) {
            // POLLHUP can come with data still in the pipe, so only a read of 0 or an error closes
            // the stream.
            if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            int64_t n = fd_read(p[i].fd, buf, sizeof buf);
            if (n <= 0) {
                fd_close(i == 0 ? out[0] : err[0]);
                continue;
            }
            (i == 0 ? result.out : result.err).append(buf, size_t(n));
        }
    }
    fd_close(out[0]);
    fd_close(err[0]);

    Process proc;
    proc.pid = pid;
    if (timed_out) {
        kill(-pid, SIGKILL);
        process_wait(proc, -1);
        return result;
    }
    // Both streams can close while the child runs on, so it gets what is left of the deadline, or
    // a single check when that is 0.
    int left = deadline < 0 ? -1 : int(std::max<int64_t>(0, deadline - now_ms()));
    if (!process_wait(proc, left)) {
        kill(-pid, SIGKILL);
        process_wait(proc, -1);
        return result;
    }
    result.finished = true;
    result.exit_code = proc.exit_code;
    return result;
}

}  // namespace qv
