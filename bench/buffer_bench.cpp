// Buffer: loading a large file, line queries, scattered single-character inserts and a big paste.
// The file comes from QV_BENCH_FILE (bench/buffer_vs_wc.sh makes one) or is generated here.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sys/resource.h>

#include "core/buffer.h"
#include "platform/files.h"
#include "platform/system.h"

namespace {

std::string bench_file() {
    if (auto f = qv::env_get("QV_BENCH_FILE")) return *f;
    static std::string path = [] {
        std::string p = "/tmp/qv-bench-100m.txt";
        if (auto info = qv::file_stat(p); info && info->size > 100'000'000) return p;
        std::ofstream out(p, std::ios::binary);
        std::mt19937 rng(1);
        std::string line;
        for (int i = 0; i < 2'000'000; i++) {
            line.assign(size_t(20 + rng() % 62), 'a' + char(i % 26));
            out << line << '\n';
        }
        return p;
    }();
    return path;
}

double peak_rss_mib() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024.0;
}

void BM_Load(benchmark::State& state) {
    std::string path = bench_file();
    int64_t size = qv::file_stat(path)->size;
    for (auto _ : state) {
        auto b = qv::buffer_load(path);
        benchmark::DoNotOptimize(b->lines.line_count);
    }
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

void BM_LineQueries(benchmark::State& state) {
    auto b = qv::buffer_load(bench_file());
    std::mt19937 rng(2);
    int64_t lines = b->lines.line_count, bytes = b->gap.length;
    for (auto _ : state) {
        int64_t line = int64_t(rng() % uint64_t(lines));
        benchmark::DoNotOptimize(qv::buffer_line_start(b.get(), line));
        benchmark::DoNotOptimize(qv::buffer_line_end(b.get(), line));
        benchmark::DoNotOptimize(qv::buffer_line_of_offset(b.get(), int64_t(rng() % uint64_t(bytes))));
    }
}
BENCHMARK(BM_LineQueries);

// Each insert at a random line moves the gap across, on average, a third of the text: this shows
// the worst case of a gap buffer (typing stays near the gap and costs almost nothing). The count
// defaults to 100,000 as asked; QV_BENCH_INSERTS lowers it for a quick run.
void BM_RandomInserts(benchmark::State& state) {
    auto b = qv::buffer_load(bench_file());
    double file_mib = double(b->gap.length) / 1048576.0;
    int count = int(std::strtol(qv::env_get("QV_BENCH_INSERTS").value_or("100000").c_str(), nullptr, 10));
    std::mt19937 rng(3);
    for (auto _ : state) {
        for (int i = 0; i < count; i++) {
            int64_t line = int64_t(rng() % uint64_t(b->lines.line_count));
            int64_t at = qv::buffer_line_start(b.get(), line);
            qv::buffer_replace(*b, at, at, "x");
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["per_insert_us"] = benchmark::Counter(double(count) * state.iterations(),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    state.counters["peak_rss_over_file"] = peak_rss_mib() / file_mib;
}
BENCHMARK(BM_RandomInserts)->Unit(benchmark::kMillisecond)->Iterations(1);

// Typing: inserts at nearby random places (within a few lines of the last one).
void BM_LocalInserts(benchmark::State& state) {
    auto b = qv::buffer_load(bench_file());
    std::mt19937 rng(4);
    int64_t line = b->lines.line_count / 2;
    for (auto _ : state) {
        line = std::clamp<int64_t>(line + int64_t(rng() % 7) - 3, 0, b->lines.line_count - 1);
        int64_t at = qv::buffer_line_start(b.get(), line);
        qv::buffer_replace(*b, at, at, "x");
    }
}
BENCHMARK(BM_LocalInserts);

void BM_Paste10MiB(benchmark::State& state) {
    auto b = qv::buffer_load(bench_file());
    double file_mib = double(b->gap.length) / 1048576.0;
    std::string paste;
    while (paste.size() < 10 * 1048576) paste += "pasted line of text with some words in it\n";
    for (auto _ : state) {
        int64_t mid = qv::buffer_line_start(b.get(), b->lines.line_count / 2);
        qv::buffer_replace(*b, mid, mid, paste);
    }
    state.counters["peak_rss_over_file"] = peak_rss_mib() / file_mib;
}
BENCHMARK(BM_Paste10MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
