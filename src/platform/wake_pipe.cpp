/*
 * Implements a stop signal on a pipe, plus the poll and write helpers that I/O threads can use
 * beside it. No function here reads the pipe, so one byte written by wake_pipe_signal keeps it
 * readable for every waiter until wake_pipe_close. fd_wait_or_wake watches that end together with
 * a working descriptor.
 */
#include "platform/wake_pipe.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace qv {

bool wake_pipe_create(Wake_Pipe& w) {
    int fds[2];
    // Non-blocking, so a signal to a full pipe gets EAGAIN instead of stalling the caller.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    w.read_fd = fds[0];
    w.write_fd = fds[1];
    return true;
}

void wake_pipe_signal(Wake_Pipe& w) {
    if (w.write_fd < 0) return;
    char c = 1;
    for (;;) {
        ssize_t n = write(w.write_fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        return;  // EAGAIN means it is already full, hence readable
    }
}

bool wake_pipe_signalled(const Wake_Pipe& w) {
    if (w.read_fd < 0) return false;
    pollfd p{w.read_fd, POLLIN, 0};
    for (;;) {
        int r = poll(&p, 1, 0);
        if (r < 0 && errno == EINTR) continue;
        return r > 0;
    }
}

void wake_pipe_close(Wake_Pipe& w) {
    if (w.read_fd >= 0) close(w.read_fd);
    if (w.write_fd >= 0) close(w.write_fd);
    // With both ends at -1, a second close or a late signal does nothing.
    w.read_fd = w.write_fd = -1;
}

Fd_Wait fd_wait_or_wake(int fd, bool for_write, int wake_fd, int timeout_ms) {
    pollfd p[2];
    p[0] = {fd, short(for_write ? POLLOUT : POLLIN), 0};
    p[1] = {wake_fd, POLLIN, 0};
    nfds_t n = wake_fd >= 0 ? 2 : 1;
    for (;;) {
        int r = poll(p, n, timeout_ms);
        if (r < 0) {
            if (errno == EINTR) continue;
            return Fd_Wait::Error;
        }
        if (r == 0) return Fd_Wait::Timeout;
        // Tested before fd, so a stop wins when both are ready.
        if (n == 2 && (p[1].revents & POLLIN)) return Fd_Wait::Woken;
        if (p[0].revents & POLLNVAL) return Fd_Wait::Error;
        return Fd_Wait::Ready;  // readable, writable, hung up or in error: the next call tells
    }
}

int64_t fd_write_some(int fd, const void* data, size_t size) {
    for (;;) {
        ssize_t n = write(fd, data, size);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

}  // namespace qv
