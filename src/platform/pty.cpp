/*
 * Runs a program on the slave side of a pseudo-terminal and keeps the master side to talk to it.
 * pty_spawn fills a Pty_Child, whose owner can then wait, read and write until pty_close hangs up
 * and kills what outlasts the grace time. A closed terminal has master_fd -1 and an ended child
 * has reaped set; pty_hangup and pty_poll_exit check these, so hanging up early and closing later
 * works. Reaping happens in pty_poll_exit alone.
 */
#include "platform/pty.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "platform/process.h"

#include "platform/posix_detail.h"

extern char** environ;

namespace qv {

namespace {

using posix_detail::decode_status;
using posix_detail::now_ms;
using posix_detail::set_error;

// The kernel's fields are unsigned short, so values are clamped before the cast: 70000 columns
// become 65535, not 4464. Columns and rows stay at least 1, while 0 pixels is let through as
// unknown.
winsize make_winsize(int columns, int rows, int pw, int ph) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(std::clamp(columns, 1, 65535));
    ws.ws_row = static_cast<unsigned short>(std::clamp(rows, 1, 65535));
    ws.ws_xpixel = static_cast<unsigned short>(std::clamp(pw, 0, 65535));
    ws.ws_ypixel = static_cast<unsigned short>(std::clamp(ph, 0, 65535));
    return ws;
}

// Sleeps 0.5, 1, 2, 4, 8 and then 16 ms between checks, so a quick exit is noticed quickly and a
// slow one costs little. A timeout of 0 still checks once.
bool wait_reaped(Pty_Child& c, int timeout_ms) {
    int64_t deadline = now_ms() + timeout_ms;
    int sleep_us = 500;
    for (;;) {
        if (pty_poll_exit(c)) return true;
        if (now_ms() >= deadline) return false;
        usleep(sleep_us);
        if (sleep_us < 10000) sleep_us *= 2;
    }
}

}  // namespace

std::optional<Pty_Child> pty_spawn(const Pty_Options& o, std::string* error) {
    if (o.argv.empty()) {
        set_error(error, "no program given");
        return std::nullopt;
    }
    std::string program = find_executable(o.argv[0]);
    if (program.empty()) {
        set_error(error, o.argv[0] + ": not found");
        return std::nullopt;
    }

    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        set_error(error, std::string("posix_openpt: ") + strerror(errno));
        return std::nullopt;
    }
    char name[128];
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        set_error(error, std::string("pseudo-terminal: ") + strerror(errno));
        close(master);
        return std::nullopt;
    }
    // Held open until the child has its own copy, so that the master never reads as hung up in
    // between.
    int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        set_error(error, std::string(name) + ": " + strerror(errno));
        close(master);
        return std::nullopt;
    }
    // Set before the program starts, so its first look at the size is already right.
    winsize ws = make_winsize(o.columns, o.rows, o.pixel_width, o.pixel_height);
    ioctl(master, TIOCSWINSZ, &ws);
    termios t{};
    if (tcgetattr(slave, &t) == 0) {
        t.c_iflag |= IUTF8;  // line editing erases whole UTF-8 characters
        tcsetattr(slave, TCSANOW, &t);
    }

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!o.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, o.cwd.c_str());
    // A session leader without a controlling terminal that opens a terminal gets it as its own.
    posix_spawn_file_actions_addopen(&fa, 0, name, O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&fa, 0, 1);
    posix_spawn_file_actions_adddup2(&fa, 0, 2);
    // Comes last because 0, 1 and 2 are in place by then; whatever else the child inherited,
    // close-on-exec or not, goes.
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t empty, defaults;
    sigemptyset(&empty);
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    posix_spawnattr_setsigmask(&attr, &empty);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // The new session is made before the file actions run, so the open of the slave above happens
    // in a session leader, and the child's pid names its session and group.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    for (const auto& a : o.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        std::string_view key = entry.substr(0, entry.find('='));
        // Only inherited entries are dropped, so a name in both env_remove and env_add ends up set
        // to the added value. Whole names are compared: removing TERM leaves TERMINFO alone.
        bool drop = false;
        for (const auto& r : o.env_remove) drop = drop || key == r;
        for (const auto& a : o.env_add) drop = drop || key == std::string_view(a).substr(0, a.find('='));
        if (!drop) env.emplace_back(entry);
    }
    for (const auto& a : o.env_add) env.push_back(a);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // With our copy left open, pty_read would never see the terminal end after the child's copies
    // close.
    close(slave);
    if (rc != 0) {
        set_error(error, program + ": " + strerror(rc));
        close(master);
        return std::nullopt;
    }
    fd_set_nonblocking(master, true);
    Pty_Child c;
    c.pid = pid;
    c.master_fd = master;
    return c;
}

bool pty_set_size(Pty_Child& c, int columns, int rows, int pw, int ph) {
    if (c.master_fd < 0) return false;
    winsize ws = make_winsize(columns, rows, pw, ph);
    return ioctl(c.master_fd, TIOCSWINSZ, &ws) == 0;
}

bool pty_get_size(const Pty_Child& c, int& columns, int& rows) {
    winsize ws{};
    if (c.master_fd < 0 || ioctl(c.master_fd, TIOCGWINSZ, &ws) != 0) return false;
    columns = ws.ws_col;
    rows = ws.ws_row;
    return true;
}

Pty_Read pty_read(Pty_Child& c, void* data, size_t size, size_t& got) {
    got = 0;
    for (;;) {
        ssize_t n = read(c.master_fd, data, size);
        if (n > 0) {
            got = size_t(n);
            return Pty_Read::Data;
        }
        if (n == 0) return Pty_Read::Ended;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return Pty_Read::Would_Block;
        return Pty_Read::Ended;  // EIO: the slave side is closed everywhere
    }
}

int64_t pty_write_some(Pty_Child& c, const void* data, size_t size) {
    if (c.master_fd < 0) return -1;
    return fd_write_some(c.master_fd, data, size);
}

Fd_Wait pty_wait(const Pty_Child& c, bool for_write, int wake_fd, int timeout_ms) {
    return fd_wait_or_wake(c.master_fd, for_write, wake_fd, timeout_ms);
}

// Repeated calls are harmless: after reaping it answers from the flag, since a freed pid could by
// then belong to another child. A child that was lost leaves exit_code at -1.
bool pty_poll_exit(Pty_Child& c) {
    if (c.reaped || c.pid <= 0) return true;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(c.pid, &status, WNOHANG);
        if (r == c.pid) {
            c.reaped = true;
            c.exit_code = decode_status(status);
            return true;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {  // not our child any more; nothing left to wait for
            c.reaped = true;
            return true;
        }
        return false;
    }
}

void pty_hangup(Pty_Child& c) {
    if (c.master_fd < 0) return;
    // Shells give jobs their own process groups, which a signal to -c.pid misses, so the
    // foreground one is noted while the master is still open to ask. Our own group is left out so
    // that we never hang up ourselves, and the child's because it is signalled separately.
    pid_t foreground = tcgetpgrp(c.master_fd);
    c.foreground = foreground > 0 && foreground != getpgrp() && foreground != c.pid ? foreground : -1;
    if (c.pid > 0 && !pty_poll_exit(c)) {
        kill(-c.pid, SIGHUP);
        // A stopped process acts on SIGHUP only once it continues.
        kill(-c.pid, SIGCONT);
    }
    if (c.foreground > 0) {
        kill(-c.foreground, SIGHUP);
        kill(-c.foreground, SIGCONT);
    }
    fd_close(c.master_fd);
}

void pty_close(Pty_Child& c, int grace_ms) {
    pty_hangup(c);
    if (c.pid <= 0) return;
    if (!wait_reaped(c, grace_ms)) {
        kill(-c.pid, SIGKILL);
        // The hang-up kept c.foreground for this, since the closed master can no longer be asked.
        if (c.foreground > 0) kill(-c.foreground, SIGKILL);
        // A child stuck in the kernel is left behind rather than hanging the caller.
        wait_reaped(c, 5000);
    }
}

}  // namespace qv
