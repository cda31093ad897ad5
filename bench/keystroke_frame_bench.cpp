// Keystroke to painted frame in a 100,000-line file, measured inside the program: from the key and
// its character entering the window's input queue to the frame's buffers being swapped; and a
// 300-character burst dispatched in one frame. Run under
// Xvfb (swaps do not wait for a display refresh). The whole-frame CPU time of the same frames and
// of idle frames is reported beside it.
#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <sstream>
#include <vector>

#include "app/app_state.h"
#include "app/startup.h"
#include "core/project.h"
#include "platform/files.h"
#include "platform/system.h"
#include "screens/file_screen/file_screen.h"
#include "syntax/grammar_prompt.h"
#include "ui/window_input.h"

namespace qv {
namespace {

double now(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct Session {
    std::string dir;
    bool ok = false;
    Session() {
        char tmpl[] = "/tmp/qvbench-XXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : "";
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
            env_set(v, dir + "/" + v);
        std::string text;
        text.reserve(100000 * 40);
        for (int i = 0; i < 100000; ++i)
            text += "    value_" + std::to_string(i) + " = compute(" + std::to_string(i % 97) + ");\n";
        std::string path = dir + "/big.c";
        std::ostringstream out;
        if (!file_write_atomic(path, text) || init(out) != Init_Result::Ok) return;
        App_State& app = app_state();
        app.projects[0] = project_make("bench", dir, path, "", "");
        app.project_used[0] = 1;
        ok = file_screen_open_file(0, path, 50000, 0, true);
        for (int i = 0; i < 10; ++i) app_frame();
    }
    ~Session() {
        if (ok) deinit();
        if (!dir.empty()) remove_tree(dir);
    }
    // The main window with the editor in Insert mode; null (the benchmark skipped) without one.
    Window* typing_window(benchmark::State& state) {
        if (!ok) {
            state.SkipWithError("no window or file");
            return nullptr;
        }
        // The C file's grammar question would take the keyboard: answer "Not now" first.
        if (parser_prompt_pending()) parser_prompt_decline();
        for (int i = 0; i < 3; ++i) app_frame();
        Window* w = app_state().main_window;
        window_on_key(w, GLFW_KEY_I, 0, GLFW_PRESS, 0);
        window_on_char(w, 'i');
        app_frame();
        return w;
    }
};

void report(benchmark::State& state, std::vector<double>& wall, std::vector<double>& cpu) {
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    state.counters["median_ms"] = wall[wall.size() / 2] * 1e3;
    state.counters["worst_ms"] = wall.back() * 1e3;
    state.counters["cpu_median_ms"] = cpu[cpu.size() / 2] * 1e3;
    state.counters["cpu_worst_ms"] = cpu.back() * 1e3;
}

void BM_KeystrokeToSwappedFrame(benchmark::State& state) {
    Session s;
    // Insert mode, then type; every 40 keys a newline so lines stay short.
    Window* w = s.typing_window(state);
    if (!w) return;
    std::vector<double> wall, cpu;
    int64_t n = 0;
    for (auto _ : state) {
        int key = n % 40 == 39 ? GLFW_KEY_ENTER : GLFW_KEY_A + int(n % 26);
        double w0 = now(CLOCK_MONOTONIC), c0 = now(CLOCK_THREAD_CPUTIME_ID);
        window_on_key(w, key, 0, GLFW_PRESS, 0);
        if (key != GLFW_KEY_ENTER) window_on_char(w, uint32_t('a' + n % 26));
        app_frame();
        wall.push_back(now(CLOCK_MONOTONIC) - w0);
        cpu.push_back(now(CLOCK_THREAD_CPUTIME_ID) - c0);
        window_on_key(w, key, 0, GLFW_RELEASE, 0);
        ++n;
    }
    report(state, wall, cpu);
}
BENCHMARK(BM_KeystrokeToSwappedFrame)->Unit(benchmark::kMillisecond)->Iterations(1000)->UseRealTime();

// 300 characters typed between two frames (a paste through the keyboard, a fast macro): the
// frame that dispatches the whole burst, and how many of the characters reached the buffer.
void BM_BurstOf300ToSwappedFrame(benchmark::State& state) {
    Session s;
    Window* w = s.typing_window(state);
    if (!w) return;
    Editor* e = file_screen_state(app_state().file_screen)->active_editor;
    std::vector<double> wall, cpu;
    int64_t typed = 0, kept = 0;
    for (auto _ : state) {
        int64_t before = buffer_length(e->buffer);
        double w0 = now(CLOCK_MONOTONIC), c0 = now(CLOCK_THREAD_CPUTIME_ID);
        for (int i = 0; i < 300; ++i) {
            window_on_key(w, GLFW_KEY_A + i % 26, 0, GLFW_PRESS, 0);
            window_on_char(w, uint32_t('a' + i % 26));
            window_on_key(w, GLFW_KEY_A + i % 26, 0, GLFW_RELEASE, 0);
        }
        app_frame();
        wall.push_back(now(CLOCK_MONOTONIC) - w0);
        cpu.push_back(now(CLOCK_THREAD_CPUTIME_ID) - c0);
        typed += 300;
        kept += buffer_length(e->buffer) - before;
        // A new line, untimed, so lines stay short.
        window_on_key(w, GLFW_KEY_ENTER, 0, GLFW_PRESS, 0);
        app_frame();
    }
    report(state, wall, cpu);
    state.counters["kept_percent"] = typed ? 100.0 * double(kept) / double(typed) : 0;
}
BENCHMARK(BM_BurstOf300ToSwappedFrame)->Unit(benchmark::kMillisecond)->Iterations(100)->UseRealTime();

void BM_IdleFrameInLargeFile(benchmark::State& state) {
    Session s;
    if (!s.ok) {
        state.SkipWithError("no window or file");
        return;
    }
    std::vector<double> wall, cpu;
    for (auto _ : state) {
        double w0 = now(CLOCK_MONOTONIC), c0 = now(CLOCK_THREAD_CPUTIME_ID);
        app_frame();
        wall.push_back(now(CLOCK_MONOTONIC) - w0);
        cpu.push_back(now(CLOCK_THREAD_CPUTIME_ID) - c0);
    }
    report(state, wall, cpu);
}
BENCHMARK(BM_IdleFrameInLargeFile)->Unit(benchmark::kMillisecond)->Iterations(300)->UseRealTime();

}  // namespace
}  // namespace qv

BENCHMARK_MAIN();
