// Start-up to the first swapped frame, and what an idle editor costs per frame and per second,
// in a real window (run under Xvfb, where swaps do not wait for a display refresh, so a fixed
// number of frames is timed).
#include <benchmark/benchmark.h>

#include <ctime>
#include <sstream>

#include "app/app_state.h"
#include "app/startup.h"
#include "platform/system.h"

namespace qv {
namespace {

double process_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double wall_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void BM_StartupToFirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        std::ostringstream out;
        if (init(out) != Init_Result::Ok) {
            state.SkipWithError("no window");
            break;
        }
        app_frame();
        state.PauseTiming();
        deinit();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartupToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

void BM_IdleFrame(benchmark::State& state) {
    std::ostringstream out;
    if (init(out) != Init_Result::Ok) {
        state.SkipWithError("no window");
        return;
    }
    for (int i = 0; i < 10; ++i) app_frame();
    double cpu0 = process_cpu_seconds(), wall0 = wall_seconds();
    for (auto _ : state) app_frame();
    double cpu = process_cpu_seconds() - cpu0, wall = wall_seconds() - wall0;
    // At a 60 Hz display the loop runs 60 frames a second: the CPU share that costs.
    double per_frame = cpu / double(state.iterations());
    state.counters["cpu_ms_per_frame"] = per_frame * 1e3;
    state.counters["cpu_share_at_60Hz"] = per_frame * 60;
    state.counters["cpu_share_unpaced"] = wall > 0 ? cpu / wall : 0;
    deinit();
}
BENCHMARK(BM_IdleFrame)->Unit(benchmark::kMillisecond)->Iterations(600)->UseRealTime();

}  // namespace
}  // namespace qv

BENCHMARK_MAIN();
