// Throughput of a terminal session: a child floods its pseudo-terminal, the reader thread moves
// the bytes into the output queue and the frame-loop pump parses them into the grid. The
// transport-only variant takes the bytes out of the queue without parsing them, which shows what
// the pseudo-terminal and the queue cost on their own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

#include "terminal/session.h"

namespace qv {
namespace {

constexpr int64_t FLOOD = 32 << 20;

Session_Config flood_config(const std::string& line) {
    Session_Config c;
    c.shell = "/bin/sh";
    c.arguments = {"-c", "stty -opost; yes \"$(printf '" + line + "\\r')\" | head -c " + std::to_string(FLOOD)};
    return c;
}

void run(benchmark::State& state, const std::string& line, bool parse) {
    int64_t bytes = 0;
    for (auto _ : state) {
        auto s = session_spawn(flood_config(line));
        if (!s) {
            state.SkipWithError("cannot start the shell");
            return;
        }
        int64_t total = 0;
        std::vector<uint8_t> sink(static_cast<size_t>(PUMP_CHUNK));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!(s->exited && session_output_drained(*s)) && std::chrono::steady_clock::now() < deadline) {
            if (!parse && total == FLOOD) break;
            int64_t n = parse ? session_pump_output(*s) : queue_take(s->output, sink);
            total += n;
            if (n == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (total != FLOOD) state.SkipWithError("bytes were lost");
        bytes += total;
    }
    state.SetBytesProcessed(bytes);
}

// 78 letters a line: mostly printing, one scroll per 80 bytes.
void BM_SessionFloodLongLines(benchmark::State& state) { run(state, std::string(78, 'y'), true); }
// "y" lines as `yes` prints them: a scroll every 3 bytes.
void BM_SessionFloodShortLines(benchmark::State& state) { run(state, "y", true); }
// Coloured words: SGR sequences between short runs of text.
void BM_SessionFloodColoured(benchmark::State& state) {
    run(state, "\\033[1;32mok\\033[m file.c \\033[38;5;208mwarn\\033[m line 42 \\033[38;2;10;20;30mrgb\\033[0m", true);
}
void BM_SessionTransportOnly(benchmark::State& state) { run(state, std::string(78, 'y'), false); }

BENCHMARK(BM_SessionFloodLongLines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SessionFloodShortLines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SessionFloodColoured)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SessionTransportOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace qv

BENCHMARK_MAIN();
