/*
 * Runs real /bin/sh children on pseudo-terminals and checks what they print, how they exit and
 * what is left behind. A typical test spawns a child, collects its output with read_until,
 * compares it, then calls pty_close and looks at the exit code or reaped flag. The helpers poll
 * against a steady-clock deadline, so a stuck child fails a test instead of hanging it. Facts the
 * child cannot report about itself, such as whether a process is still alive, come from /proc.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <functional>
#include <sstream>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "platform/pty.h"
#include "support/test_support.h"

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;

// Reads what the child prints until `done` holds for it, the terminal hangs up or the deadline
// passes. The terminal turns "\n" into "\r\n".
std::string read_until(Pty_Child& c, const std::function<bool(const std::string&)>& done, int seconds = 10,
                       bool* ended = nullptr) {
    std::string out;
    auto deadline = Clock::now() + std::chrono::seconds(seconds);
    char buf[4096];
    if (ended) *ended = false;
    while (Clock::now() < deadline && !done(out)) {
        size_t got = 0;
        Pty_Read r = pty_read(c, buf, sizeof buf, got);
        if (r == Pty_Read::Data) {
            out.append(buf, got);
        } else if (r == Pty_Read::Ended) {
            if (ended) *ended = true;
            break;
        } else {
            // Nothing to read yet: a short wait returns to the loop often enough for the deadline
            // to be checked.
            pty_wait(c, false, -1, 50);
        }
    }
    return out;
}

auto contains(std::string text) {
    return [text](const std::string& out) { return out.find(text) != std::string::npos; };
}

// The count includes the descriptor opendir itself holds. That extra one is in both the before and
// after counts, so comparing them still works.
int count_open_fds() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
    return n;
}

// True once the process no longer runs (gone, or a zombie waiting for its parent).
bool process_gone(int pid) {
    std::string stat = test::read_file("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return true;
    // The command name may itself contain spaces or parentheses, so the last ')' marks its end. In
    // "42 (sh) Z 1" it is at index 6 and the state letter at index 8.
    size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
}

bool wait_gone(int pid, int seconds = 10) {
    auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
        if (process_gone(pid)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The terminal can hang up before the exit status is available, so tests poll here before they
// read exit_code.
bool wait_exit(Pty_Child& c, int seconds = 10) {
    auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
        if (pty_poll_exit(c)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(Pty, ChildLeadsItsSessionOnTheTerminalWithCleanDescriptorsAndSignals) {
    // A descriptor without close-on-exec and an ignored signal in this process must not reach
    // the shell.
    int leaky[2];
    // Plain pipe() sets no close-on-exec flag, so these two descriptors would survive an exec
    // unless the spawn deals with them.
    ASSERT_EQ(pipe(leaky), 0);
    auto old_pipe = signal(SIGPIPE, SIG_IGN);
    test::Temp_Dir dir;
    Pty_Options o;
    // $$ keeps the probes on the shell itself: ls lists the shell's descriptors, not its own.
    // ${LINES-unset} prints "unset" only when the variable is absent, not when it is empty.
    o.argv = {"sh", "-c",
              "read s < /proc/$$/stat; echo \"stat=$s\"; echo \"pid=$$\"; [ -t 0 ] && [ -t 1 ] && echo tty-ok; "
              "stty size; pwd; echo fds:; ls -1 /proc/$$/fd; echo :fds; "
              "grep SigIgn /proc/$$/status; echo \"term=$TERM lines=${LINES-unset}\"; echo end"};
    o.cwd = dir.path;
    o.columns = 91;
    o.rows = 17;
    o.env_add = {"TERM=xterm-256color"};
    o.env_remove = {"LINES"};
    // Puts LINES in this process's environment so that env_remove has something to remove.
    setenv("LINES", "99", 1);
    std::string error;
    auto c = pty_spawn(o, &error);
    unsetenv("LINES");
    signal(SIGPIPE, old_pipe);
    ASSERT_TRUE(c) << error;
    bool ended = false;
    // The predicate never holds, so reading goes on until the hangup; `ended` tells that apart
    // from running out of time.
    std::string out = read_until(*c, [](const std::string&) { return false; }, 10, &ended);
    EXPECT_TRUE(ended);
    close(leaky[0]);
    close(leaky[1]);

    std::string pid = std::to_string(c->pid);
    // Fields after the command name: state, parent, group, session.
    size_t paren = out.find(") ");
    ASSERT_NE(paren, std::string::npos) << out;
    std::istringstream fields(out.substr(paren + 2));
    std::string state, ppid, pgrp, sid;
    fields >> state >> ppid >> pgrp >> sid;
    // A process that leads its session has its own pid as both group and session id.
    EXPECT_EQ(pgrp, pid);
    EXPECT_EQ(sid, pid);
    EXPECT_NE(out.find("pid=" + pid + "\r\n"), std::string::npos);
    EXPECT_NE(out.find("tty-ok\r\n"), std::string::npos);
    // stty prints rows before columns, the reverse of the order the options are set in above.
    EXPECT_NE(out.find("17 91\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find(dir.path + "\r\n"), std::string::npos);
    // An inherited end of the leaky pipe would show up as a further number before ":fds".
    EXPECT_NE(out.find("fds:\r\n0\r\n1\r\n2\r\n:fds"), std::string::npos) << out;
    // No standard signal is ignored (the C library's own real-time signals are not ours to set).
    size_t ign = out.find("SigIgn:\t");
    ASSERT_NE(ign, std::string::npos);
    // The label is 8 characters long and 16 hex digits follow. Signal n is bit n-1, so an ignored
    // SIGPIPE (13) would show as 0x1000; the mask keeps signals 1 to 31.
    EXPECT_EQ(std::stoull(out.substr(ign + 8, 16), nullptr, 16) & 0x7fffffffull, 0u) << out.substr(ign, 24);
    EXPECT_NE(out.find("term=xterm-256color lines=unset"), std::string::npos) << out;
    ASSERT_TRUE(wait_exit(*c));
    EXPECT_EQ(c->exit_code, 0);
    pty_close(*c);
    EXPECT_EQ(c->master_fd, -1);
}

TEST(Pty, InputReachesTheChildAndExitStatusIsKept) {
    auto c = pty_spawn({.argv = {"/bin/sh", "-c", "read line; echo \"got:$line\"; exit 7"}});
    ASSERT_TRUE(c);
    // Enter sends "\r", which the terminal's input side turns into the newline that `read` waits
    // for.
    const char typed[] = "hello there\r";
    ASSERT_EQ(pty_write_some(*c, typed, sizeof typed - 1), int64_t(sizeof typed - 1));
    bool ended = false;
    std::string out = read_until(*c, [](const std::string&) { return false; }, 10, &ended);
    EXPECT_TRUE(ended);
    EXPECT_NE(out.find("hello there\r\n"), std::string::npos);  // the terminal's echo
    EXPECT_NE(out.find("got:hello there\r\n"), std::string::npos);
    ASSERT_TRUE(wait_exit(*c));
    EXPECT_EQ(c->exit_code, 7);
    pty_close(*c);
}

TEST(Pty, ResizeReachesTheForegroundJob) {
    // A shell runs a trap only once its current foreground command ends, so the loop sleeps in
    // short steps to answer the resize quickly.
    auto c = pty_spawn({.argv = {"/bin/sh", "-c", "trap 'stty size' WINCH; echo ready; while :; do sleep 0.05; done"}});
    ASSERT_TRUE(c);
    // SIGWINCH does nothing by default, so a resize made before the trap is set would be lost.
    read_until(*c, contains("ready"));
    ASSERT_TRUE(pty_set_size(*c, 132, 43));
    int columns = 0, rows = 0;
    ASSERT_TRUE(pty_get_size(*c, columns, rows));
    EXPECT_EQ(columns, 132);
    EXPECT_EQ(rows, 43);
    std::string out = read_until(*c, contains("43 132"));
    EXPECT_NE(out.find("43 132"), std::string::npos) << out;
    pty_close(*c);
    EXPECT_TRUE(c->reaped);
}

TEST(Pty, CloseKillsAGroupThatIgnoresTheHangup) {
    int fds_before = count_open_fds();
    // Signals ignored through an empty trap stay ignored across fork and exec, so the background
    // sleep also shrugs off HUP and TERM. `wait` keeps the shell alive beside it.
    auto c = pty_spawn({.argv = {"/bin/sh", "-c", "trap '' HUP TERM; sleep 1000 & echo \"bg=$!\"; wait"}});
    ASSERT_TRUE(c);
    // Waits for the line end after "bg=" because a read may stop in the middle of the number.
    // While "bg=" is absent the inner find gives npos, and a search from there finds nothing.
    std::string out = read_until(*c, [](const std::string& s) { return s.find("\r\n", s.find("bg=")) != std::string::npos; });
    size_t at = out.find("bg=");
    ASSERT_NE(at, std::string::npos) << out;
    int sleeper = std::stoi(out.substr(at + 3));
    EXPECT_FALSE(process_gone(sleeper));
    pty_close(*c, 100);
    EXPECT_TRUE(c->reaped);
    // Death by a signal is reported the way shells do it, as 128 plus the signal number: 137 for
    // SIGKILL.
    EXPECT_EQ(c->exit_code, 128 + SIGKILL);
    // The sleep is the shell's child, not this process's, so its end can only be watched through
    // /proc.
    EXPECT_TRUE(wait_gone(sleeper));
    EXPECT_EQ(count_open_fds(), fds_before);
}

TEST(Pty, HangupEndsAnInteractiveShellAndItsForegroundJob) {
    auto c = pty_spawn({.argv = {"/bin/sh", "-i"}, .env_add = {"PS1=$ "}});
    ASSERT_TRUE(c);
    const char cmd[] = "echo shell=$$; sleep 1000\r";
    ASSERT_GT(pty_write_some(*c, cmd, sizeof cmd - 1), 0);
    // The terminal echoes the typed command, so "shell=$$" appears before the real output. Taking
    // the last match and refusing a '$' after the 6 characters of "shell=" leaves only the printed
    // pid.
    std::string out = read_until(*c, [](const std::string& s) {
        size_t at = s.rfind("shell=");
        return at != std::string::npos && s.find("\r\n", at) != std::string::npos && s[at + 6] != '$';
    });
    size_t at = out.rfind("shell=");
    ASSERT_NE(at, std::string::npos) << out;
    int shell = std::stoi(out.substr(at + 6));
    // Find the sleep the shell started (its child).
    int sleeper = -1;
    // The pid is printed before the shell starts the sleep, so one scan of /proc may come too
    // early; it is repeated until a sleep with that parent shows up.
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (sleeper < 0 && Clock::now() < deadline) {
        DIR* d = opendir("/proc");
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
            std::string stat = test::read_file(std::string("/proc/") + e->d_name + "/stat");
            size_t paren = stat.rfind(')');
            if (paren == std::string::npos || stat.find("(sleep)") == std::string::npos) continue;
            std::istringstream f(stat.substr(paren + 2));
            std::string state;
            int ppid = 0;
            f >> state >> ppid;
            if (ppid == shell) sleeper = std::atoi(e->d_name);
        }
        closedir(d);
        if (sleeper < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(sleeper, 0);
    // An interactive shell gives a foreground job its own process group, so a signal to the
    // shell's group alone does not reach the sleep directly.
    pty_close(*c);
    EXPECT_TRUE(c->reaped);
    EXPECT_TRUE(wait_gone(sleeper));
}

TEST(Pty, MissingProgramOrFolderLeavesNothingOpen) {
    int fds_before = count_open_fds();
    std::string error;
    EXPECT_FALSE(pty_spawn({.argv = {"no-such-shell-qv"}}, &error));
    EXPECT_NE(error.find("not found"), std::string::npos);
    // The program exists here and only the folder is missing, which tests a different failure from
    // the one above.
    EXPECT_FALSE(pty_spawn({.argv = {"/bin/sh"}, .cwd = "/no/such/folder/qv"}, &error));
    EXPECT_FALSE(pty_spawn({.argv = {}}, &error));
    EXPECT_EQ(count_open_fds(), fds_before);
}

}  // namespace
}  // namespace qv
