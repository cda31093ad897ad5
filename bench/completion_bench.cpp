// One keystroke in an open completion list: filtering and ranking a 5,000-item answer (what
// clangd sends for an empty prefix) for the typed word. The floor is copying the same records,
// which the list does for every item it keeps. Goal: well under 2 ms per keystroke.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "screens/file_screen/completion.h"

namespace {

const std::vector<qv::Fuzzy_Result>& answer() {
    static std::vector<qv::Fuzzy_Result> items = [] {
        static const char* stems[] = {"print", "str", "mem", "file", "buffer", "read", "write", "get", "set",
                                      "list", "map", "vec", "node", "tree", "parse", "init", "free", "alloc"};
        static const char* tails[] = {"f", "_info", "len", "cpy", "cmp", "_at", "_size", "_count", "_next", "s"};
        std::mt19937 rng(11);
        std::vector<qv::Fuzzy_Result> out;
        out.reserve(5000);
        for (int i = 0; i < 5000; ++i) {
            qv::Fuzzy_Result r;
            std::string name = std::string(stems[rng() % 18]) + tails[rng() % 10] + std::to_string(i % 97);
            r.title = " " + name + "(int a, const char *b)";
            r.target = name + "(${1:int a}, ${2:const char *b})";
            r.detail = "int";
            r.documentation = "Does the thing " + name + " does, with a and b.";
            r.raw_item = "{\"label\":\"" + r.title + "\",\"kind\":3,\"insertTextFormat\":2,\"data\":{\"id\":" +
                         std::to_string(i) + "}}";
            r.kind = 3;
            r.insert_format = 2;
            r.item_index = i;
            out.push_back(std::move(r));
        }
        return out;
    }();
    return items;
}

void BM_RankKeystroke(benchmark::State& state) {
    static const char* words[] = {"", "p", "pr", "pri", "prin", "print", "s", "st", "str", "strl"};
    const std::string_view word = words[state.range(0)];
    std::vector<qv::Fuzzy_Result> out;
    for (auto _ : state) {
        qv::completion_rank(answer(), word, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel("\"" + std::string(word) + "\" keeps " + std::to_string(out.size()));
}
BENCHMARK(BM_RankKeystroke)->DenseRange(0, 9)->Unit(benchmark::kMicrosecond);

// Floor: copying every record once, as the list does for the empty word.
void BM_CopyAllRecords(benchmark::State& state) {
    std::vector<qv::Fuzzy_Result> out;
    for (auto _ : state) {
        out = answer();
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_CopyAllRecords)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
