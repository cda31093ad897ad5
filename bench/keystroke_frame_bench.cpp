// Keystroke to painted frame in a 100,000-line file, measured inside the program: from the key and
// its character entering the window's input queue to the frame's buffers being swapped. Run under
// Xvfb (swaps do not wait for a display refresh). The whole-frame CPU time of the same frames and
// of idle frames is reported beside it, and the floor first: a bare GLFW window of the same size
// that only clears and swaps, whose median main-thread CPU the typing frame's is divided by
// (x_bare_cpu).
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
};

double bare_cpu_median = 0;  // seconds, from BM_BareGlfwClearAndSwap

void report(benchmark::State& state, std::vector<double>& wall, std::vector<double>& cpu) {
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    if (bare_cpu_median > 0) state.counters["x_bare_cpu"] = cpu[cpu.size() / 2] / bare_cpu_median;
    state.counters["median_ms"] = wall[wall.size() / 2] * 1e3;
    state.counters["worst_ms"] = wall.back() * 1e3;
    state.counters["cpu_median_ms"] = cpu[cpu.size() / 2] * 1e3;
    state.counters["cpu_worst_ms"] = cpu.back() * 1e3;
}

// The floor: the least a frame of a 1280x720 GL 3.3 window costs the main thread here.
void BM_BareGlfwClearAndSwap(benchmark::State& state) {
    if (!glfwInit()) {
        state.SkipWithError("no display");
        return;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    GLFWwindow* win = glfwCreateWindow(1280, 720, "bare", nullptr, nullptr);
    if (!win) {
        glfwTerminate();
        state.SkipWithError("no window");
        return;
    }
    glfwMakeContextCurrent(win);
    glfwSwapInterval(1);
    auto clear = reinterpret_cast<void (*)(unsigned)>(glfwGetProcAddress("glClear"));
    auto clear_color = reinterpret_cast<void (*)(float, float, float, float)>(glfwGetProcAddress("glClearColor"));
    clear_color(0, 0, 0, 1);
    for (int i = 0; i < 10; ++i) {
        clear(0x00004000);  // GL_COLOR_BUFFER_BIT
        glfwSwapBuffers(win);
    }
    std::vector<double> wall, cpu;
    for (auto _ : state) {
        double w0 = now(CLOCK_MONOTONIC), c0 = now(CLOCK_THREAD_CPUTIME_ID);
        glfwPollEvents();
        clear(0x00004000);
        glfwSwapBuffers(win);
        wall.push_back(now(CLOCK_MONOTONIC) - w0);
        cpu.push_back(now(CLOCK_THREAD_CPUTIME_ID) - c0);
    }
    glfwDestroyWindow(win);
    glfwTerminate();
    std::vector<double> sorted = cpu;
    std::sort(sorted.begin(), sorted.end());
    bare_cpu_median = sorted[sorted.size() / 2];
    report(state, wall, cpu);
}
BENCHMARK(BM_BareGlfwClearAndSwap)->Unit(benchmark::kMillisecond)->Iterations(300)->UseRealTime();

void BM_KeystrokeToSwappedFrame(benchmark::State& state) {
    Session s;
    if (!s.ok) {
        state.SkipWithError("no window or file");
        return;
    }
    Window* w = app_state().main_window;
    // Insert mode, then type; every 40 keys a newline so lines stay short.
    window_on_key(w, GLFW_KEY_I, 0, GLFW_PRESS, 0);
    window_on_char(w, 'i');
    app_frame();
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
