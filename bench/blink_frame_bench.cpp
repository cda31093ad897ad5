// What a caret blink and a typed character cost at 1280x720 with a small file open, drawn in
// part over the last frame and copied to the front (the program's path where the GL can copy a
// rectangle), against the same frames drawn whole and swapped, in the same run: CPU of the whole
// process (the GL's rasteriser threads do most of the work) and of the main thread, per frame.
// Run under Xvfb; x_full_process is the whole-frame path's process CPU over this one's.
#include <epoxy/gl.h>

#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <vector>

#include "editor_session.h"
#include "ui/window.h"
#include "ui/window_input.h"

namespace qv {
namespace {

std::map<int, double> process_median;  // by case, for the ratio

// Arg 0: every frame drawn whole and swapped; 1: drawn in part where the GL allows.
void frames(benchmark::State& state, bool typing) {
    Editor_Session s("idle.txt", "#include <stdio.h>\nint main(void) {\n    return puts(\"idle\");\n}\n", 0);
    Window* w = s.ok ? app_state().main_window : nullptr;
    if (!w) {
        state.SkipWithError("no window or file");
        return;
    }
    bool partial = state.range(0) == 1;
    if (typing) {
        window_on_key(w, GLFW_KEY_I, 0, GLFW_PRESS, 0);
        window_on_char(w, 'i');
        window_on_key(w, GLFW_KEY_I, 0, GLFW_RELEASE, 0);
        app_frame();
    }
    std::vector<double> wall, thread, process;
    int64_t n = 0;
    for (auto _ : state) {
        // 0 = "this context cannot copy": the whole-frame path, as before partial frames.
        if (!partial) w->_render.drawn.copy_sub_buffer = 0;
        double w0 = now(CLOCK_MONOTONIC), t0 = now(CLOCK_THREAD_CPUTIME_ID), p0 = now(CLOCK_PROCESS_CPUTIME_ID);
        if (typing) {
            // Letters, and a new line every 30 so the line stays short.
            int key = n % 30 == 29 ? GLFW_KEY_ENTER : GLFW_KEY_A + int(n % 26);
            window_on_key(w, key, 0, GLFW_PRESS, 0);
            if (key != GLFW_KEY_ENTER) window_on_char(w, uint32_t('a' + n % 26));
            window_on_key(w, key, 0, GLFW_RELEASE, 0);
        } else {
            // The loop slept until the caret's next turn.
            ui_state().idle_ns += 530'000'000;
        }
        app_frame();
        glFinish();  // the rasteriser's work belongs to this frame
        wall.push_back(now(CLOCK_MONOTONIC) - w0);
        thread.push_back(now(CLOCK_THREAD_CPUTIME_ID) - t0);
        process.push_back(now(CLOCK_PROCESS_CPUTIME_ID) - p0);
        ++n;
    }
    for (auto* v : {&wall, &thread, &process}) std::sort(v->begin(), v->end());
    double pm = process[process.size() / 2];
    int key = typing ? 2 : 0;
    process_median[key + int(partial)] = pm;
    state.counters["wall_ms"] = wall[wall.size() / 2] * 1e3;
    state.counters["main_cpu_ms"] = thread[thread.size() / 2] * 1e3;
    state.counters["process_cpu_ms"] = pm * 1e3;
    if (partial && process_median.count(key) && pm > 0) state.counters["x_full_process"] = process_median[key] / pm;
}

void BM_CaretBlinkFrame(benchmark::State& state) { frames(state, false); }
void BM_TypedCharacterFrame(benchmark::State& state) { frames(state, true); }

}  // namespace
}  // namespace qv

BENCHMARK(qv::BM_CaretBlinkFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(60)->UseRealTime();
BENCHMARK(qv::BM_TypedCharacterFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();
BENCHMARK_MAIN();
