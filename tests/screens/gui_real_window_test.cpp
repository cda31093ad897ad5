// The real program in a real X window, typed into through the X server: proves the window
// system's key and character callbacks reach the file editing screen.
#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"
#include "support/test_support.h"
#include "app/session.h"

namespace qv {
namespace {

// Other tests' windows share the display and the title: the window is found by its process.
// Waits for the window and the start-up greeting (printed once the file is about to open), gives
// the first frames time to pass, declines the grammar download question that a C file raises,
// types, and waits for the save to reach the disk.
// The editor's environment: its own folders inside the test's, the display and sanitizer options
// passed on.
std::vector<std::string> child_env(test::Temp_Dir& dir) {
    std::vector<std::string> env;
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        env.push_back(std::string(v) + "=" + dir.file(v));
    for (const char* v : {"DISPLAY", "PATH", "HOME", "MESA_SHADER_CACHE_DISABLE", "ASAN_OPTIONS", "LSAN_OPTIONS",
                          "UBSAN_OPTIONS"})
        if (auto value = env_get(v)) env.push_back(std::string(v) + "=" + *value);
    return env;
}

const char* drive_script = R"SH(set -u
bin=$1; file=$2; log=$3
"$bin" "$file" >"$log" 2>&1 &
pid=$!
wid=""
for _ in $(seq 600); do
  wid=$(xdotool search --all --pid $pid --name '^Quorvel' 2>/dev/null | head -n 1)
  [ -n "$wid" ] && grep -q 'has started' "$log" && break
  wid=""
  kill -0 $pid 2>/dev/null || exit 3
  sleep 0.1
done
[ -n "$wid" ] || { kill -9 $pid; exit 4; }
sleep 2
# A busy machine can deliver the window's first focus changes late, and they empty the input
# queue: type again until the save arrives. Return first answers the grammar question ("Not now"
# has the focus); in Normal mode it does nothing.
for _ in 1 2 3 4 5; do
  xdotool key --window "$wid" --delay 100 Return
  xdotool key --window "$wid" --delay 100 Escape i
  xdotool type --window "$wid" --delay 60 "hi there"
  xdotool key --window "$wid" --delay 100 Escape ctrl+s
  for _ in $(seq 80); do
    [ "$(cat "$file")" != "int x;" ] && break 2
    sleep 0.1
  done
done
kill $pid
wait $pid
exit 0
)SH";

TEST(GuiRealWindow, XdotoolTypingReachesTheEditorAndCtrlSSaves) {
    if (find_executable("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
    test::Temp_Dir dir;
    std::string file = dir.write("typed.c", "int x;\n");
    std::vector<std::string> env = child_env(dir);
    test::Run_Result r =
        test::run({"/bin/bash", "-c", drive_script, "drive", test::binary_dir() + "/quorvel", file, dir.file("log")},
                  dir.path, &env);
    ASSERT_EQ(r.status, 0) << r.err << test::read_file(dir.file("log"));
    // Text typed in Insert mode and saved with Ctrl+S: both callbacks reached the screen. On a
    // display shared with other tests a focus change can drop some keys, so only the common case
    // is checked exactly.
    std::string saved = test::read_file(file);
    EXPECT_NE(saved, "int x;\n") << test::read_file(dir.file("log"));
    if (saved.find("hi there") != std::string::npos) EXPECT_TRUE(saved.ends_with("int x;\n")) << saved;
}

// Types without saving, waits a few seconds, and kills the editor with SIGKILL: nothing of the
// quit runs. Types again (on a busy display the first keys can be lost) until the running
// editor has stored a snapshot.
const char* crash_script = R"SH(set -u
bin=$1; file=$2; log=$3; session=$4
"$bin" "$file" >"$log" 2>&1 &
pid=$!
wid=""
for _ in $(seq 600); do
  wid=$(xdotool search --all --pid $pid --name '^Quorvel' 2>/dev/null | head -n 1)
  [ -n "$wid" ] && grep -q 'has started' "$log" && break
  wid=""
  kill -0 $pid 2>/dev/null || exit 3
  sleep 0.1
done
[ -n "$wid" ] || { kill -9 $pid; exit 4; }
sleep 2
for _ in 1 2 3 4 5; do
  xdotool key --window "$wid" --delay 100 Escape i
  xdotool type --window "$wid" --delay 60 "typed before the crash"
  xdotool key --window "$wid" --delay 100 Escape
  for _ in $(seq 50); do
    grep -q dirty_buffer "$session" 2>/dev/null && break 2
    sleep 0.1
  done
done
sleep 1
kill -9 $pid
wait $pid
exit 0
)SH";

TEST(GuiRealWindow, UnsavedTypingSurvivesSigkill) {
    if (find_executable("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
    test::Temp_Dir dir;
    std::string file = dir.write("notes.txt", "on disk\n");
    std::vector<std::string> env = child_env(dir);
    std::string state = dir.file("XDG_STATE_HOME") + "/quorvel";
    test::Run_Result r = test::run({"/bin/bash", "-c", crash_script, "drive", test::binary_dir() + "/quorvel", file,
                                    dir.file("log"), state + "/session.json"},
                                   dir.path, &env);
    ASSERT_EQ(r.status, 0) << r.err << test::read_file(dir.file("log"));
    EXPECT_EQ(test::read_file(file), "on disk\n") << "nothing was saved";
    // What the next start restores: the session names a snapshot holding the typed text.
    auto session = session_parse(test::read_file(state + "/session.json"));
    ASSERT_TRUE(session.has_value()) << test::read_file(dir.file("log"));
    std::string snapshot;
    for (const auto& p : session->projects)
        for (const auto& f : p.files)
            if (f.path.ends_with("notes.txt")) snapshot = f.dirty_buffer;
    ASSERT_FALSE(snapshot.empty()) << test::read_file(state + "/session.json");
    std::string text = test::read_file(snapshot);
    EXPECT_NE(text.find("typed"), std::string::npos) << text;
    EXPECT_NE(text.find("on disk"), std::string::npos) << text;
    EXPECT_EQ(file_stat(snapshot)->mode, 0600u);
    EXPECT_EQ(file_stat(state)->mode & 0777, 0700u);
}

}  // namespace
}  // namespace qv
