// A pipe that wakes threads blocked on other descriptors. Once signalled it stays readable, so
// every waiter (now and later) sees it: it serves as a level-triggered "stop" for I/O threads.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qv {

struct Wake_Pipe {
    int read_fd = -1;
    int write_fd = -1;
};

bool wake_pipe_create(Wake_Pipe& w);
void wake_pipe_signal(Wake_Pipe& w);
bool wake_pipe_signalled(const Wake_Pipe& w);
void wake_pipe_close(Wake_Pipe& w);

enum class Fd_Wait { Ready, Woken, Timeout, Error };

// Waits until fd can be read (or written, for_write) or has hung up, or wake_fd (may be -1)
// became readable, for at most timeout_ms (negative: no limit). Retries on EINTR.
Fd_Wait fd_wait_or_wake(int fd, bool for_write, int wake_fd, int timeout_ms);

// One write on a descriptor that may be non-blocking: bytes written, 0 when it would block,
// -1 on error (EINTR is retried).
int64_t fd_write_some(int fd, const void* data, size_t size);

}  // namespace qv
