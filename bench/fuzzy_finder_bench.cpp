// The file finder's listing over a full project index (200,000 paths): the subsequence filter,
// the score and the best-ten list. BM_FinderListing is the plain listing over every path;
// BM_FinderFirstKey is the finder's table with nothing to narrow from (the first keystroke after
// opening, or after a deletion), BM_FinderTyping one keystroke of typing a word letter by letter.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <thread>

#include "screens/file_screen/file_fuzzy.h"
#include "screens/file_screen/fuzzy_finder.h"

namespace {

const std::vector<std::string>& index_paths() {
    static std::vector<std::string> paths = [] {
        static const char* dirs[] = {"src", "lib", "include", "tests", "docs", "tools", "app", "core"};
        static const char* words[] = {"main", "editor", "buffer", "render", "parser", "window", "input",
                                      "layout", "theme", "session", "project", "index", "screen", "font"};
        static const char* exts[] = {".cpp", ".h", ".c", ".md", ".json", ".txt"};
        std::mt19937 rng(7);
        std::vector<std::string> out;
        out.reserve(200000);
        for (int i = 0; i < 200000; ++i) {
            std::string p = "/home/user/project/";
            p += dirs[rng() % 8];
            for (int d = int(rng() % 3); d > 0; --d) p += std::string("/") + words[rng() % 14] + "_" + std::to_string(rng() % 50);
            p += std::string("/") + words[rng() % 14] + "_" + words[rng() % 14] + std::to_string(i) + exts[rng() % 6];
            out.push_back(std::move(p));
        }
        return out;
    }();
    return paths;
}

void BM_FinderListing(benchmark::State& state, const char* query) {
    const auto& paths = index_paths();
    std::vector<qv::Fuzzy_Result> out;
    for (auto _ : state) {
        out.clear();
        qv::fuzzy_rank_paths("/home/user/project", paths, query, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(paths.size()));
}

BENCHMARK_CAPTURE(BM_FinderListing, empty_query, "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FinderListing, one_letter, "e")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FinderListing, word, "editor")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FinderListing, path_query, "src/rend")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FinderListing, no_match, "zzqx")->Unit(benchmark::kMillisecond);

std::shared_ptr<const std::vector<std::string>> shared_paths() {
    static auto shared = std::make_shared<const std::vector<std::string>>(index_paths());
    return shared;
}

void BM_FinderFirstKey(benchmark::State& state, const char* query) {
    qv::Fuzzy_Finder finder;
    qv::fuzzy_finder_prepare(finder, shared_paths(), "/home/user/project");
    std::vector<qv::Fuzzy_Result> out;
    for (auto _ : state) {
        out.clear();
        qv::fuzzy_finder_forget_query(finder);
        qv::fuzzy_finder_rank(finder, query, out);
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK_CAPTURE(BM_FinderFirstKey, empty_query, "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FinderFirstKey, one_letter, "e")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FinderFirstKey, word, "editor")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FinderFirstKey, path_query, "src/rend")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FinderFirstKey, no_match, "zzqx")->Unit(benchmark::kMillisecond);

// Time per keystroke while the query is typed from empty, one letter at a time.
void BM_FinderTyping(benchmark::State& state, const char* word) {
    qv::Fuzzy_Finder finder;
    qv::fuzzy_finder_prepare(finder, shared_paths(), "/home/user/project");
    std::string w = word;
    std::vector<qv::Fuzzy_Result> out;
    for (auto _ : state) {
        qv::fuzzy_finder_forget_query(finder);
        for (size_t n = 1; n <= w.size(); ++n) {
            out.clear();
            qv::fuzzy_finder_rank(finder, std::string_view(w).substr(0, n), out);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(w.size()));
    state.counters["ms_per_key"] = benchmark::Counter(double(w.size()) / 1000.0,
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(BM_FinderTyping, editor, "editor")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FinderTyping, src_render, "src/render")->Unit(benchmark::kMillisecond);

// Building the table once per index snapshot, inline (the finder's worker runs this).
void BM_FinderPrepare(benchmark::State& state) {
    for (auto _ : state) {
        qv::Fuzzy_Finder finder;
        qv::fuzzy_finder_prepare(finder, shared_paths(), "/home/user/project");
        benchmark::DoNotOptimize(finder.table->folded.data());
    }
}
BENCHMARK(BM_FinderPrepare)->Unit(benchmark::kMillisecond);

// What the UI thread spends on a new snapshot now that the worker builds the table: asking for
// it, and taking it over once built (with the old table's release). The wait is not counted.
void BM_FinderNewSnapshotOnTheUiThread(benchmark::State& state) {
    qv::Fuzzy_Finder finder;
    std::vector<std::shared_ptr<const std::vector<std::string>>> snapshots = {
        shared_paths(), std::make_shared<const std::vector<std::string>>(index_paths())};
    size_t next = 0;
    using clock = std::chrono::steady_clock;
    for (auto _ : state) {
        auto paths = snapshots[next++ % 2];
        auto t0 = clock::now();
        bool ready = qv::fuzzy_finder_request(finder, paths, "/home/user/project");
        double ui = std::chrono::duration<double>(clock::now() - t0).count();
        while (!ready) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            auto t1 = clock::now();
            ready = qv::fuzzy_finder_take_built(finder);
            ui += std::chrono::duration<double>(clock::now() - t1).count();
        }
        state.SetIterationTime(ui);
    }
}
BENCHMARK(BM_FinderNewSnapshotOnTheUiThread)->UseManualTime()->Iterations(40)->Unit(benchmark::kMicrosecond);

void BM_Score(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(qv::file_fuzzy_score("edtor", "src/ui/editor_surface_draw.cpp"));
}
BENCHMARK(BM_Score);

}  // namespace

BENCHMARK_MAIN();
