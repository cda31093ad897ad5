/*
 * Checks running a command in a session of its own with its output captured, and waiting on a
 * descriptor while another thread may interrupt the wait. The capture tests cover separate
 * outputs, the time limit and commands that cannot start. The wake test takes one pipe through
 * empty, writable, full and readerless states, with the wake descriptor beside it.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/process.h"
#include "platform/session_capture.h"
#include "platform/wake_pipe.h"

namespace qv {
namespace {

TEST(Session_Capture, OutputsApartAndNoTerminal) {
    // `cat` returns at once only if standard input is at its end, and ps prints "?" for a process
    // without a terminal.
    auto r = capture_in_new_session({"/bin/sh", "-c", "echo out; echo err >&2; cat; ps -o tty= -p $$"}, 5000);
    ASSERT_TRUE(r.started);
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "out\n?\n") << "standard input is empty and there is no controlling terminal";
    EXPECT_EQ(r.err, "err\n");
}

TEST(Session_Capture, TimeLimitKillsTheWholeSession) {
    // Both sleeps inherit the output descriptors, so killing the shell alone would leave them held
    // open for 30 seconds.
    auto r = capture_in_new_session({"/bin/sh", "-c", "printf partial; sleep 30 & sleep 30"}, 300);
    ASSERT_TRUE(r.started);
    EXPECT_FALSE(r.finished);
    EXPECT_EQ(r.out, "partial");
    EXPECT_FALSE(capture_in_new_session({"/no/such/program"}, 1000).started);
    EXPECT_FALSE(capture_in_new_session({}, 1000).started);
}

TEST(Wake_Pipe, WakesEveryWaiterAndStaysSignalled) {
    process_ignore_sigpipe();
    Wake_Pipe w;
    ASSERT_TRUE(wake_pipe_create(w));
    int fds[2];
    ASSERT_TRUE(pipe_create(fds));
    EXPECT_EQ(fd_wait_or_wake(fds[0], false, w.read_fd, 10), Fd_Wait::Timeout);
    EXPECT_EQ(fd_wait_or_wake(fds[1], true, w.read_fd, 10), Fd_Wait::Ready);
    std::thread waiter([&] { EXPECT_EQ(fd_wait_or_wake(fds[0], false, w.read_fd, -1), Fd_Wait::Woken); });
    EXPECT_FALSE(wake_pipe_signalled(w));
    wake_pipe_signal(w);
    waiter.join();
    EXPECT_TRUE(wake_pipe_signalled(w));
    // Nothing drains the wake pipe, so a wait begun after the signal returns at once too.
    EXPECT_EQ(fd_wait_or_wake(fds[0], false, w.read_fd, -1), Fd_Wait::Woken);
    // A full pipe: non-blocking writes report 0 instead of blocking.
    fd_set_nonblocking(fds[1], true);
    // Nobody reads this pipe, so repeated 65536-byte writes must fill it.
    std::string chunk(1 << 16, 'x');
    int64_t n = 1;
    while (n > 0) n = fd_write_some(fds[1], chunk.data(), chunk.size());
    EXPECT_EQ(n, 0);
    fd_close(fds[0]);
    EXPECT_EQ(fd_write_some(fds[1], "x", 1), -1) << "the reader is gone (SIGPIPE is ignored)";
    fd_close(fds[1]);
    wake_pipe_close(w);
}

}  // namespace
}  // namespace qv
