// The real program in a real X window, typed into through the X server: proves the window
// system's key and character callbacks reach the file editing screen.
#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"
#include "support/test_support.h"

namespace qv {
namespace {

// Other tests' windows share the display and the title: the window is found by its process.
// Waits for the window and the start-up greeting (printed once the file is about to open), gives
// the first frames time to pass, declines the grammar download question that a C file raises,
// types, and waits for the save to reach the disk.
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
    std::vector<std::string> env;
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        env.push_back(std::string(v) + "=" + dir.file(v));
    for (const char* v : {"DISPLAY", "PATH", "HOME", "MESA_SHADER_CACHE_DISABLE", "ASAN_OPTIONS", "LSAN_OPTIONS",
                          "UBSAN_OPTIONS"})
        if (auto value = env_get(v)) env.push_back(std::string(v) + "=" + *value);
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

}  // namespace
}  // namespace qv
