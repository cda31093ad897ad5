// The project file index: a walk plus sort over generated trees of 10k, 100k and 250k files,
// beside `find . -type f | LC_ALL=C sort` on the same tree in the same run. Prints the ratio of
// the best times (index / find | sort). The 250k tree is walked up to the index's cap of 200,000
// paths, while find lists all of it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <unistd.h>

#include "app/project_index.h"
#include "platform/files.h"
#include "platform/process.h"

namespace qv {
namespace {

const int64_t sizes[] = {10000, 100000, 250000};
std::map<int64_t, double> best_index, best_find;
std::map<int64_t, size_t> found_index, found_find;

std::string bench_root() {
    const char* env = std::getenv("QV_BENCH_INDEX_DIR");
    return env ? env : "/tmp/qv-bench-index";
}

// n files in folders of 100 under 2 levels, with names of varying length, made once and reused.
std::string tree_for(int64_t n) {
    std::string root = bench_root() + "/t" + std::to_string(n);
    std::string marker = root + "/.complete";
    if (file_stat(marker)) return root;
    remove_tree(root);
    for (int64_t i = 0; i < n; i++) {
        std::string dir = root + "/m" + std::to_string(i / 10000) + "/d" + std::to_string((i / 100) % 100);
        if (i % 100 == 0) make_dirs(dir);
        std::string f = dir + "/file_" + std::to_string(i) + (i % 3 ? ".c" : ".header.h");
        int fd = ::open(f.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    }
    int fd = ::open(marker.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
    return root;
}

double now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BM_IndexWalkSort(benchmark::State& state) {
    int64_t n = state.range(0);
    std::string root = tree_for(n);
    for (auto _ : state) {
        double t = now_s();
        Project_Index index;
        index.root = root;
        project_index_worker(&index);  // walk, sort, publish
        double dt = now_s() - t;
        state.SetIterationTime(dt);
        found_index[n] = index.paths ? index.paths->size() : 0;
        if (!best_index.count(n) || dt < best_index[n]) best_index[n] = dt;
    }
    state.counters["paths"] = double(found_index[n]);
}

void BM_FindSort(benchmark::State& state) {
    int64_t n = state.range(0);
    std::string root = tree_for(n);
    for (auto _ : state) {
        double t = now_s();
        std::string out;
        int code = 0;
        process_run_capture({.argv = {"sh", "-c", "find . -type f | LC_ALL=C sort"}, .cwd = root}, out, code);
        double dt = now_s() - t;
        state.SetIterationTime(dt);
        found_find[n] = size_t(std::count(out.begin(), out.end(), '\n'));
        if (!best_find.count(n) || dt < best_find[n]) best_find[n] = dt;
    }
    state.counters["paths"] = double(found_find[n]);
}

void register_all() {
    for (int64_t n : sizes) {
        benchmark::RegisterBenchmark("BM_IndexWalkSort", BM_IndexWalkSort)
            ->Arg(n)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
        benchmark::RegisterBenchmark("BM_FindSort", BM_FindSort)
            ->Arg(n)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
    }
}

}  // namespace
}  // namespace qv

int main(int argc, char** argv) {
    qv::process_ignore_sigpipe();
    benchmark::Initialize(&argc, argv);
    qv::register_all();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n%-8s %12s %10s %14s %10s %8s\n", "files", "index ms", "paths", "find|sort ms", "paths", "ratio");
    for (int64_t n : qv::sizes) {
        if (!qv::best_index.count(n) || !qv::best_find.count(n)) continue;
        std::printf("%-8lld %12.1f %10zu %14.1f %10zu %8.2f\n", (long long)n, qv::best_index[n] * 1000,
                    qv::found_index[n], qv::best_find[n] * 1000, qv::found_find[n],
                    qv::best_index[n] / qv::best_find[n]);
    }
    return 0;
}
