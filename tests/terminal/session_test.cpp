// Sessions on real pseudo-terminals running the real /bin/sh.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <functional>
#include <thread>

#include "platform/frame_schedule.h"
#include "platform/system.h"
#include "support/test_support.h"
#include "terminal/dump.h"
#include "terminal/protocol.h"
#include "terminal/session.h"

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;

Session_Config sh(std::string command, int64_t columns = 80, int64_t rows = 24) {
    Session_Config c;
    c.columns = columns;
    c.rows = rows;
    c.shell = "/bin/sh";
    c.arguments = {"-c", std::move(command)};
    return c;
}

std::string screen(const Session& s) { return emulator_screen_text(s.emulator, true); }

bool screen_has(const Session& s, std::string_view text) { return screen(s).find(text) != std::string::npos; }

// Pumps as the frame loop does until done() holds or the deadline passes; the pumped total.
int64_t pump_until(Session& s, const std::function<bool()>& done, int seconds = 10) {
    int64_t total = 0;
    auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!done() && Clock::now() < deadline) {
        int64_t n = session_pump_output(s);
        total += n;
        if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return total;
}

bool pump_until_text(Session& s, std::string_view text, int seconds = 10) {
    pump_until(s, [&] { return screen_has(s, text); }, seconds);
    return screen_has(s, text);
}

bool input_closed(Session& s) {
    std::lock_guard<std::mutex> g(s.input.lock);
    return s.input.closed;
}

int count_open_fds() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
    return n;
}

bool process_gone(int pid) {
    std::string stat = test::read_file("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return true;
    size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
}

bool wait_gone(int pid) {
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        if (process_gone(pid)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The number printed after `key` on the screen, or -1.
int number_after(const Session& s, std::string_view key) {
    std::string text = screen(s);
    size_t at = text.find(key);
    if (at == std::string::npos || at + key.size() >= text.size() || !isdigit(text[at + key.size()])) return -1;
    return std::atoi(text.c_str() + at + key.size());
}

TEST(Terminal_Session, ChildOutputReachesTheGridAndItsExitEndsBothThreads) {
    auto s = session_spawn(sh("printf 'hello \\033[1mworld\\033[m\\n'; exit 3"));
    ASSERT_TRUE(s);
    pump_until(*s, [&] { return s->exited && session_output_drained(*s); });
    ASSERT_TRUE(s->exited);
    EXPECT_EQ(s->exit_code, 3);
    EXPECT_EQ(emulator_line_text(s->emulator, s->emulator.primary[0], true), "hello world");
    EXPECT_EQ(s->emulator.cursor.row, 1);  // the terminal turned "\n" into "\r\n"
    EXPECT_EQ(s->emulator.cursor.column, 0);
    // The reader ended the output and the writer closed the input queue on its way out.
    EXPECT_TRUE(session_output_drained(*s));
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!input_closed(*s) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(input_closed(*s));
    // Nothing more goes to a child that has exited, replies included.
    EXPECT_FALSE(session_write_input(*s, "late"));
    s->emulator.replies = "\x1b[1;1R";
    EXPECT_EQ(session_pump_output(*s), 0);
    EXPECT_TRUE(s->emulator.replies.empty());
}

std::atomic<int> loop_wakes{0};
void note_wake() { ++loop_wakes; }

// A waiting UI loop is woken by the child's output: nothing else would make it pump.
TEST(Terminal_Session, OutputWakesAWaitingLoop) {
    frame_schedule_take();
    loop_wakes = 0;
    frame_set_waker(note_wake);
    ASSERT_TRUE(frame_wait_begin(steady_now_ns() + 60'000'000'000));
    auto s = session_spawn(sh("printf 'ready\\n'; sleep 1"));
    ASSERT_TRUE(s);
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (loop_wakes == 0 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    frame_wait_end();
    frame_set_waker(nullptr);
    EXPECT_GE(loop_wakes, 1);
    EXPECT_TRUE(frame_schedule_take().requested);
    EXPECT_TRUE(pump_until_text(*s, "ready"));
}

TEST(Terminal_Session, TypedInputReachesTheChild) {
    auto s = session_spawn(sh("exec cat"));
    ASSERT_TRUE(s);
    ASSERT_TRUE(session_write_input(*s, "abc\xc3\xa9\r"));
    // The terminal echoes the line, then cat prints it back.
    pump_until(*s, [&] { return screen(*s).find("abc\xc3\xa9\nabc\xc3\xa9") != std::string::npos; });
    EXPECT_NE(screen(*s).find("abc\xc3\xa9\nabc\xc3\xa9"), std::string::npos) << screen(*s);
    ASSERT_TRUE(session_write_input(*s, "\x04"));  // end of file for cat
    pump_until(*s, [&] { return s->exited; });
    EXPECT_TRUE(s->exited);
    EXPECT_EQ(s->exit_code, 0);
}

TEST(Terminal_Session, InteractiveShellRunsTypedCommands) {
    Session_Config c;
    c.shell = "/bin/sh";
    auto s = session_spawn(c);
    ASSERT_TRUE(s);
    // Typing before the prompt shows would put the answer after the prompt.
    pump_until(*s, [&] { return screen(*s).find_first_not_of(" \n") != std::string::npos; });
    ASSERT_TRUE(session_write_input(*s, "echo \"=$((6 * 7))=\"\r"));
    EXPECT_TRUE(pump_until_text(*s, "\n=42=")) << "[" << screen(*s) << "]";
    ASSERT_TRUE(session_write_input(*s, "exit 5\r"));
    pump_until(*s, [&] { return s->exited && session_output_drained(*s); });
    EXPECT_TRUE(s->exited);
    EXPECT_EQ(s->exit_code, 5);
}

TEST(Terminal_Session, DeviceStatusReportIsAnsweredToTheChild) {
    // The child asks where the cursor is and prints the answer it reads, byte by byte in hex.
    auto s = session_spawn(
        sh("stty -icanon -echo min 1; printf '\\033[5;10H\\033[6n'; dd bs=1 count=7 2>/dev/null | od -An -tx1"));
    ASSERT_TRUE(s);
    EXPECT_TRUE(pump_until_text(*s, "1b 5b 35 3b 31 30 52")) << screen(*s);  // ESC [ 5 ; 1 0 R
}

TEST(Terminal_Session, RepliesReachTheChildWhole) {
    test::Temp_Dir dir;
    std::string file = dir.file("replies");
    auto s = session_spawn(sh("stty raw -echo; echo ready; head -c 10000 > '" + file + "'; echo done"));
    ASSERT_TRUE(s);
    ASSERT_TRUE(pump_until_text(*s, "ready"));
    std::string replies;
    for (int i = 0; i < 10000; i++) replies += char('A' + i % 26);
    s->emulator.replies = replies;  // more than two pieces of 4 KiB
    EXPECT_TRUE(pump_until_text(*s, "done"));
    EXPECT_EQ(test::read_file(file), replies);
}

TEST(Terminal_Session, AChildThatNeverReadsDoesNotStallThePump) {
    auto s = session_spawn(sh("exec sleep 1000"));
    ASSERT_TRUE(s);
    // Far more replies than the terminal and the input queue can hold: every pump still returns.
    std::string asks;
    for (int i = 0; i < 40000; i++) asks += "\x1b[6n";
    for (int round = 0; round < 20; round++) {
        ASSERT_TRUE(queue_write(s->output, asks));
        while (session_pump_output(*s) > 0) {
            EXPECT_LE(int64_t(s->emulator.replies.size()), REPLY_BACKLOG_MAX);
        }
    }
    EXPECT_LE(queue_count(s->input), SESSION_INPUT_CAPACITY);
    EXPECT_FALSE(s->exited);
}

TEST(Terminal_Session, PumpBudgetAndRingWrapKeepOutputInOrder) {
    auto s = session_spawn(sh("exec sleep 1000"));
    ASSERT_TRUE(s);
    auto lines = [](int from, int to) {
        std::string out;
        char buf[32];
        for (int i = from; i < to; i++) out += std::string(buf, size_t(snprintf(buf, sizeof buf, "L%07d\r\n", i)));
        return out;  // 10 bytes a line
    };
    ASSERT_TRUE(queue_write(s->output, lines(0, 30000)));  // 300,000 bytes
    // Without time to spare a pump parses one chunk; with time it takes everything waiting.
    EXPECT_EQ(session_pump_output(*s, 0), PUMP_CHUNK);
    EXPECT_TRUE(session_output_backlog(*s));
    EXPECT_EQ(session_pump_output(*s, 60), 300000 - PUMP_CHUNK);
    EXPECT_FALSE(session_output_backlog(*s));
    EXPECT_EQ(session_pump_output(*s), 0);
    EXPECT_EQ(emulator_line_text(s->emulator, s->emulator.primary[22], true), "L0029999");
    // More bytes leave the ring's head 48,576 bytes before its end, so the next write wraps.
    const int near_end = int((SESSION_OUTPUT_CAPACITY - 48576) / 10);
    ASSERT_TRUE(queue_write(s->output, lines(30000, near_end)));
    while (session_pump_output(*s) > 0) {
    }
    const int last = near_end + 30000;
    ASSERT_TRUE(queue_write(s->output, lines(near_end, last)));
    EXPECT_LT(s->output.head + s->output.count, int64_t(SESSION_OUTPUT_CAPACITY) * 2);
    EXPECT_GT(s->output.head + s->output.count, int64_t(SESSION_OUTPUT_CAPACITY));
    while (session_pump_output(*s) > 0) {
    }
    for (int r = 0; r < 23; r++)
        EXPECT_EQ(emulator_line_text(s->emulator, s->emulator.primary[size_t(r)], true),
                  lines(last - 23 + r, last - 22 + r).substr(0, 8));
}

TEST(Terminal_Session, ResizeReachesTheChild) {
    auto s = session_spawn(sh("trap 'stty size' WINCH; stty size; while :; do sleep 0.05; done"));
    ASSERT_TRUE(s);
    EXPECT_TRUE(pump_until_text(*s, "24 80"));
    session_resize(*s, 100, 30);
    EXPECT_EQ(s->emulator.columns, 100);
    EXPECT_TRUE(pump_until_text(*s, "30 100")) << screen(*s);
    // A resize made on the emulator alone (as the drawing code does) reaches it with the next pump.
    emulator_resize(s->emulator, 90, 20);
    EXPECT_TRUE(pump_until_text(*s, "20 90")) << screen(*s);
}

TEST(Terminal_Session, ConfigurationLimitsAndDefaultColours) {
    Session_Config c = sh("exit 0", 0, -3);
    c.scrollback = -1;
    c.foreground = term_color_rgb(0x123456);
    auto s = session_spawn(c);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->emulator.columns, 1);
    EXPECT_EQ(s->emulator.rows, 1);
    EXPECT_EQ(s->emulator.capacity, 10000);
    EXPECT_EQ(s->emulator.default_foreground, term_color_rgb(0x123456));
    EXPECT_EQ(s->emulator.initial_foreground, term_color_rgb(0x123456));
    EXPECT_EQ(s->emulator.default_background, term_color_index(0));
    EXPECT_EQ(s->emulator.default_cursor, term_color_index(7));
    EXPECT_EQ(s->emulator.default_selection, term_color_index(8));
    EXPECT_EQ(s->output.buffer.size(), size_t(SESSION_OUTPUT_CAPACITY));
    EXPECT_EQ(s->input.buffer.size(), size_t(SESSION_INPUT_CAPACITY));
}

TEST(Terminal_Session, ShellAndFolderChoice) {
    std::optional<std::string> saved = env_get("SHELL");
    struct Case {
        const char* setting;
        const char* env;  // nullptr: unset
        const char* program;
    } cases[] = {
        {"/bin/sh", "/no/such/shell", "/bin/sh"},
        {"", "/bin/sh", "/bin/sh"},
        {"", nullptr, "/bin/sh"},
        {"", "/no/such/shell", "/bin/sh"},
        {"sh", nullptr, "sh"},
    };
    for (const Case& k : cases) {
        if (k.env) env_set("SHELL", k.env);
        else env_unset("SHELL");
        Session_Config c = sh("exit 0");
        c.shell = k.setting;
        auto s = session_spawn(c);
        ASSERT_TRUE(s) << k.setting;
        EXPECT_EQ(s->program, k.program) << k.setting << " / " << (k.env ? k.env : "unset");
    }
    if (saved) env_set("SHELL", *saved);
    else env_unset("SHELL");

    std::string error;
    Session_Config missing = sh("exit 0");
    missing.shell = "no-such-shell-qv";
    int fds = count_open_fds();
    EXPECT_FALSE(session_spawn(missing, &error));
    EXPECT_NE(error.find("not found"), std::string::npos);
    EXPECT_EQ(count_open_fds(), fds);

    test::Temp_Dir dir;
    Session_Config in_dir = sh("pwd");
    in_dir.working_directory = dir.path;
    auto s = session_spawn(in_dir);
    ASSERT_TRUE(s);
    EXPECT_TRUE(pump_until_text(*s, dir.path));
    // A folder that is gone falls back to the home folder.
    Session_Config gone = sh("pwd");
    gone.working_directory = dir.file("removed");
    auto g = session_spawn(gone);
    ASSERT_TRUE(g);
    pump_until(*g, [&] { return g->exited && session_output_drained(*g); });
    EXPECT_EQ(emulator_line_text(g->emulator, g->emulator.primary[0], true), home_folder());
}

TEST(Terminal_Session, DestroyWhileRunningStopsTheGroupAndJoinsEverything) {
    int fds = count_open_fds();
    auto s = session_spawn(sh("stty raw -echo; sleep 1000 & echo \"bg=$!\"; echo \"sh=$$\"; exec sleep 1001"));
    ASSERT_TRUE(s);
    ASSERT_TRUE(pump_until_text(*s, "sh="));
    pump_until(*s, [&] { return number_after(*s, "sh=") > 0 && screen(*s).find('\n', screen(*s).find("sh=")) != std::string::npos; });
    int bg = number_after(*s, "bg="), shell = number_after(*s, "sh=");
    ASSERT_GT(bg, 0);
    ASSERT_EQ(shell, s->child.pid);
    // Keep the reader blocked on a full output queue and the writer on the terminal, as a
    // flooding child would.
    std::string fill(size_t(SESSION_OUTPUT_CAPACITY), 'x');
    ASSERT_TRUE(queue_write(s->output, fill));
    ASSERT_TRUE(session_write_input(*s, std::string(size_t(SESSION_INPUT_CAPACITY), 'y')));
    s.reset();
    EXPECT_TRUE(wait_gone(shell));
    EXPECT_TRUE(wait_gone(bg));
    EXPECT_EQ(count_open_fds(), fds);
}

TEST(Terminal_Session, OutputEndsWhenTheShellExitsEvenIfAJobKeepsTheTerminal) {
    auto s = session_spawn(sh("(trap '' HUP; exec sleep 1000) & echo \"bg=$!\"; echo bye"));
    ASSERT_TRUE(s);
    pump_until(*s, [&] { return s->exited && session_output_drained(*s); });
    EXPECT_TRUE(s->exited);
    EXPECT_TRUE(session_output_drained(*s));
    EXPECT_TRUE(screen_has(*s, "bye"));
    int bg = number_after(*s, "bg=");
    ASSERT_GT(bg, 0);
    s.reset();
    kill(bg, SIGKILL);  // it ignored the hang-up on purpose, so it outlives the terminal
    EXPECT_TRUE(wait_gone(bg));
}

TEST(Terminal_Session, FloodNeitherBlocksThePumpNorLosesBytes) {
    // 625,000 lines of 78 letters, each ended by "\r\n" as the child writes them.
    const int64_t flood = 50'000'000;
    const std::string line(78, 'y');
    auto s = session_spawn(sh("stty -opost; yes \"$(printf '" + line + "\\r')\" | head -c " + std::to_string(flood)));
    ASSERT_TRUE(s);
    int64_t total = 0, pumps = 0, largest = 0;
    auto deadline = Clock::now() + std::chrono::seconds(240);
    while (!(s->exited && session_output_drained(*s)) && Clock::now() < deadline) {
        // No time to spare: every pump parses one chunk and returns.
        int64_t n = session_pump_output(*s, 0);
        total += n;
        pumps++;
        largest = std::max(largest, n);
        if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(s->exited);
    EXPECT_EQ(s->exit_code, 0);
    EXPECT_EQ(total, flood);
    EXPECT_LE(largest, PUMP_CHUNK);
    EXPECT_GE(pumps, flood / PUMP_CHUNK);
    EXPECT_EQ(emulator_line_text(s->emulator, s->emulator.primary[22], true), line);
}

}  // namespace
}  // namespace qv
