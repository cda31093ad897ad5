// Keystroke to painted frame in a 100,000-line file, measured inside the program: from the key and
// its character entering the window's input queue to the frame's buffers being swapped; and a
// 300-character burst dispatched in one frame. Run under
// Xvfb (swaps do not wait for a display refresh). The whole-frame CPU time of the same frames and
// of idle frames is reported beside it, and the floor first: a bare GLFW window of the same size
// that only clears and swaps, whose median main-thread CPU the typing frame's is divided by
// (x_bare_cpu). A 10 MB line has its own case, with the resident memory per byte of the file.
#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sstream>

#include <unistd.h>
#include <vector>

#include "editor_session.h"
#include "c_grammar.h"
#include "resident.h"
#include "app/app_state.h"
#include "app/startup.h"
#include "core/project.h"
#include "platform/files.h"
#include "platform/system.h"
#include "screens/file_screen/editor_surface.h"
#include "screens/file_screen/file_screen.h"
#include "syntax/grammar_prompt.h"
#include "ui/render.h"
#include "syntax/syntax.h"
#include "ui/window_input.h"

namespace qv {
namespace {

std::string hundred_thousand_lines() {
    std::string text;
    text.reserve(100000 * 40);
    for (int i = 0; i < 100000; ++i)
        text += "    value_" + std::to_string(i) + " = compute(" + std::to_string(i % 97) + ");\n";
    return text;
}

// One line of 10 MB (C tokens, no break), then a short one.
std::string ten_megabyte_line() {
    std::string text;
    text.reserve(10'000'100);
    for (int i = 0; text.size() < 10'000'000; ++i) text += "v_" + std::to_string(i) + " = f(" + std::to_string(i % 97) + "); ";
    return text + "\nint end;\n";
}

// One cache folder for the whole run, holding the C grammar built from the local package, so a
// highlighted session finds it compiled (no question, no network).
struct Shared_Cache {
    std::string dir;
    Shared_Cache() {
        char tmpl[] = "/tmp/qvbench-cache-XXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : "";
        if (dir.empty()) return;
        env_set("XDG_CACHE_HOME", dir);
        bench_c_language(dir + "/grammar-work", app_folders().cache);
    }
    ~Shared_Cache() {
        if (!dir.empty()) remove_tree(dir);
    }
};
const std::string& shared_cache_dir() {
    static Shared_Cache cache;
    return cache.dir;
}

struct Session : Editor_Session {
    explicit Session(const std::string& text = hundred_thousand_lines(), int64_t line = 50000,
                     const std::string& name = "big.c")
        : Editor_Session(name, text, line, shared_cache_dir()) {}
    // The main window with the editor in Insert mode; null (the benchmark skipped) without one.
    // With highlight, the grammar is built when needed and the first colours are waited for.
    Window* typing_window(benchmark::State& state, bool highlight = false) {
        if (!ok) {
            state.SkipWithError("no window or file");
            return nullptr;
        }
        // The C file's grammar question would take the keyboard: answer it first.
        if (parser_prompt_pending()) highlight ? parser_prompt_accept() : parser_prompt_decline();
        for (int i = 0; i < 3; ++i) app_frame();
        if (highlight && !wait_for_colours()) {
            state.SkipWithError("no highlighting");
            return nullptr;
        }
        Window* w = app_state().main_window;
        window_on_key(w, GLFW_KEY_I, 0, GLFW_PRESS, 0);
        window_on_char(w, 'i');
        app_frame();
        return w;
    }
    bool wait_for_colours();
};

bool Session::wait_for_colours() {
    for (int i = 0; i < 6000; ++i) {  // the grammar build included
        const File_Screen* fs = file_screen_state(app_state().file_screen);
        if (fs && fs->active_surface && fs->active_surface->syntax) return true;
        app_frame();
        usleep(10000);
    }
    return false;
}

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
    state.counters["draw_calls"] = double(render_state().draw_calls);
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

// A 10 MB line: typing at its start (0), typing at its end (1), growing a selection with
// Shift+Left from its end (2), and typing at the end of the same line in a plain text file (3: no
// highlighting worker and no language server, whose copies and trees of the text the resident
// memory of 0-2 includes): keystroke to swapped frame, and the resident memory against the
// file's size once typed. The C cases are highlighted (the grammar is built once per run).
void BM_KeystrokeOnA10MBLine(benchmark::State& state) {
    const int64_t where = state.range(0);
    std::string text = ten_megabyte_line();
    const std::string name = where == 3 ? "big.txt" : "big.c";
    // The floor: the same session on a one-line file, alive, so that the window, fonts and
    // driver are not counted against the file.
    long before = 0;
    {
        Session tiny("int x;\n", 0, name);
        if (!tiny.typing_window(state, where != 3)) return;
        for (int i = 0; i < 10; ++i) app_frame();
        before = rss_kib();
    }
    // The text stays alive to the end, as it was while the floor was measured.
    Session s(text, 0, name);
    const double file_bytes = double(text.size());
    if (!s.ok) {
        state.SkipWithError("no window or file");
        return;
    }
    // The C cases wait for the highlighting worker's first colours.
    Window* w = s.typing_window(state, where != 3);
    if (!w) return;
    Editor* e = file_screen_state(app_state().file_screen)->active_editor;
    if (where > 0) {
        e->cursor = e->anchor = buffer_line_end(e->buffer, 0);
        e->follow_cursor = e->follow_cursor_x = true;
        for (int i = 0; i < 3; ++i) app_frame();
    }
    int64_t length_before = buffer_length(e->buffer);
    int64_t cursor_before = e->cursor;
    std::vector<double> wall, cpu;
    int64_t n = 0;
    for (auto _ : state) {
        int key = where == 2 ? GLFW_KEY_LEFT : GLFW_KEY_A + int(n % 26);
        int mods = where == 2 ? GLFW_MOD_SHIFT : 0;
        double w0 = now(CLOCK_MONOTONIC), c0 = now(CLOCK_THREAD_CPUTIME_ID);
        window_on_key(w, key, 0, GLFW_PRESS, mods);
        if (where != 2) window_on_char(w, uint32_t('a' + n % 26));
        app_frame();
        wall.push_back(now(CLOCK_MONOTONIC) - w0);
        cpu.push_back(now(CLOCK_THREAD_CPUTIME_ID) - c0);
        window_on_key(w, key, 0, GLFW_RELEASE, mods);
        ++n;
    }
    report(state, wall, cpu);
    // Every key must have reached the line (a prompt holding the keyboard would measure nothing).
    state.counters["typed"] = double(buffer_length(e->buffer) - length_before);
    state.counters["moved"] = double(cursor_before - e->cursor);
    state.counters["rss_over_file"] = double(rss_kib() - before) * 1024.0 / file_bytes;
}
BENCHMARK(BM_KeystrokeOnA10MBLine)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace
}  // namespace qv

BENCHMARK_MAIN();
