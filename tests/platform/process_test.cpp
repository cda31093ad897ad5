/*
 * Starts real shell commands and checks their pipes, exit codes, time limits and termination, then
 * the pipe helpers, the program search and the loading of libraries. A spawned process is followed
 * through one structure, which holds its pipe ends and, once it has been waited for or terminated,
 * its exit code.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "platform/dynlib.h"
#include "platform/process.h"
#include "support/test_support.h"

namespace qv {
namespace {

TEST(Process, PipesWorkingFolderAndEnvironment) {
    test::Temp_Dir dir;
    Process_Options o;
    o.argv = {"sh", "-c", "pwd; echo \"$QV_X\"; cat; echo err >&2"};
    o.cwd = dir.path;
    o.env = std::vector<std::string>{"QV_X=hello", "PATH=/usr/bin:/bin"};
    o.pipe_stdin = o.pipe_stdout = o.pipe_stderr = true;
    auto p = process_spawn(o);
    ASSERT_TRUE(p);
    ASSERT_TRUE(fd_write_all(p->stdin_fd, "from stdin\n", 11));
    // cat runs until its input ends. Without this close the shell would not exit and the read loop
    // below would block.
    fd_close(p->stdin_fd);
    std::string out, err;
    char buf[256];
    // Output is read to its end before errors. That works because the few bytes on stderr fit in
    // the pipe; a child that filled it would block.
    for (int64_t n; (n = fd_read(p->stdout_fd, buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    for (int64_t n; (n = fd_read(p->stderr_fd, buf, sizeof buf)) > 0;) err.append(buf, size_t(n));
    ASSERT_TRUE(process_wait(*p, 5000));
    EXPECT_EQ(p->exit_code, 0);
    EXPECT_EQ(out, dir.path + "\nhello\nfrom stdin\n");
    EXPECT_EQ(err, "err\n");
    process_close_pipes(*p);
}

TEST(Process, MissingProgramFails) {
    std::string error;
    // A program that cannot be found fails in the spawn itself and not later through an exit code.
    EXPECT_FALSE(process_spawn({.argv = {"no-such-program-qv"}}, &error));
    EXPECT_NE(error.find("not found"), std::string::npos);
    EXPECT_FALSE(process_spawn({.argv = {}}, &error));
}

// True while the process exists and is not a zombie (which nobody here may reap).
bool alive(int pid) {
    std::string stat = test::read_file("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return false;
    // The program name stands in parentheses and may contain some itself, so the last one is
    // searched for. The state follows two characters on: in "12 (sh) Z" the parenthesis is at 6
    // and the Z at 8.
    auto close = stat.rfind(')');
    return close == std::string::npos || stat.size() < close + 3 || stat[close + 2] != 'Z';
}

TEST(Process, WaitTimesOutThenTerminateStopsTheGroup) {
    // The shell starts a grandchild; stopping by group must end both.
    test::Temp_Dir dir;
    auto p = process_spawn({.argv = {"sh", "-c", "sleep 30 & echo $! > " + dir.file("pid") + "; wait"}});
    ASSERT_TRUE(p);
    // The 200 ms also give the shell time to write the pid that is read next.
    EXPECT_FALSE(process_wait(*p, 200));
    int grandchild = std::atoi(test::read_file(dir.file("pid")).c_str());
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(alive(grandchild));
    auto t0 = std::chrono::steady_clock::now();
    process_terminate(*p, 2000);
    EXPECT_TRUE(p->reaped);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    // The grandchild is not ours to wait for, so its end is polled for up to about a second.
    for (int i = 0; i < 100 && alive(grandchild); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(alive(grandchild)) << "the whole group is stopped";
}

TEST(Process, ChildThatIgnoresTermIsKilled) {
    auto p = process_spawn({.argv = {"sh", "-c", "trap '' TERM; while :; do sleep 0.05; done"}});
    ASSERT_TRUE(p);
    // Gives the shell time to set its trap; a TERM sent earlier would simply end it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    process_terminate(*p, 300);
    EXPECT_TRUE(p->reaped);
    // Death by a signal is reported as 128 plus its number, here 128 + 9 = 137.
    EXPECT_EQ(p->exit_code, 128 + SIGKILL);
}

TEST(Process, RunCaptureCollectsOutputAndStatus) {
    std::string out;
    int code = -1;
    ASSERT_TRUE(process_run_capture({.argv = {"sh", "-c", "echo a; echo b >&2; exit 4"}}, out, code));
    EXPECT_EQ(code, 4);
    // Both outputs land in one string, in the order they were written.
    EXPECT_EQ(out, "a\nb\n");
    out.clear();
    EXPECT_FALSE(process_run_capture({.argv = {"sleep", "10"}}, out, code, 200));
}

TEST(Process, PipeAvailableAndWrites) {
    int fds[2];
    ASSERT_TRUE(pipe_create(fds));
    EXPECT_EQ(fd_available(fds[0]), 0);
    EXPECT_FALSE(fd_wait_readable(fds[0], 10));
    ASSERT_TRUE(fd_write_all(fds[1], "12345", 5));
    EXPECT_EQ(fd_available(fds[0]), 5);
    EXPECT_TRUE(fd_wait_readable(fds[0], 10));
    fd_close(fds[0]);
    // Has to come before the write: by default SIGPIPE would end the test program.
    process_ignore_sigpipe();
    EXPECT_FALSE(fd_write_all(fds[1], "x", 1)) << "a closed reader gives EPIPE, not a signal";
    fd_close(fds[1]);
    // fd_close also sets the variable to -1, so a stale number is not used again.
    EXPECT_EQ(fds[1], -1);
}

TEST(Process, FindExecutable) {
    EXPECT_FALSE(find_executable("sh").empty());
    std::string path = "/nonexistent";
    // The given search path is used in place of PATH.
    EXPECT_TRUE(find_executable("sh", &path).empty());
    EXPECT_EQ(find_executable("/bin/sh"), "/bin/sh");
}

TEST(DynamicLibrary, LoadsAndFindsSymbols) {
    std::string error;
    Dynamic_Library lib = dynlib_open("libm.so.6", &error);
    ASSERT_TRUE(lib.handle) << error;
    EXPECT_TRUE(dynlib_symbol(lib, "cos"));
    EXPECT_FALSE(dynlib_symbol(lib, "no_such_symbol_qv"));
    dynlib_close(lib);
    Dynamic_Library bad = dynlib_open("/nonexistent/parser.so", &error);
    EXPECT_FALSE(bad.handle);
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace qv
