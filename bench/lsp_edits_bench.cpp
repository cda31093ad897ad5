// A formatting answer that re-indents every line of a file (N edits, one per line) applied to
// the active editor: resolving the edits against the buffer, then applying them with their undo
// history. Reported per answer, with the undo entries it leaves. The floor is one plain
// replacement of the whole text with the formatted text (what the answer amounts to).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/buffer.h"
#include "core/edit_history.h"
#include "core/editor.h"
#include "core/project.h"
#include "lsp/lsp_parse.h"

namespace {

std::string source(int64_t lines) {
    std::string text;
    for (int64_t i = 0; i < lines; i++) text += "  int value_" + std::to_string(i) + " = compute(a, b);\n";
    return text;
}

std::vector<qv::LSP_Text_Edit> reindent(int64_t lines) {
    std::vector<qv::LSP_Text_Edit> edits;
    edits.reserve(size_t(lines));
    for (int64_t i = 0; i < lines; i++) edits.push_back({{{i, 0}, {i, 2}}, "    "});
    return edits;
}

void BM_FormattingAnswer(benchmark::State& state) {
    int64_t lines = state.range(0);
    std::string text = source(lines);
    std::vector<qv::LSP_Text_Edit> edits = reindent(lines);
    size_t undo = 0;
    for (auto _ : state) {
        state.PauseTiming();
        qv::Project_File file;
        file.buffer = qv::buffer_from_text(text);
        qv::Editor e;
        e.buffer = file.buffer.get();
        e.file = &file;
        e.cursor = e.anchor = qv::buffer_length(e.buffer) / 2;
        state.ResumeTiming();
        std::vector<qv::LSP_Resolved_Edit> resolved = qv::lsp_resolve_text_edits(e.buffer, edits);
        qv::editor_apply_lsp_edits(e, resolved);
        benchmark::DoNotOptimize(e.cursor);
        undo = file.undo.size();
    }
    state.counters["undo_entries"] = double(undo);
}
BENCHMARK(BM_FormattingAnswer)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_FormattingFloorOneReplace(benchmark::State& state) {
    int64_t lines = state.range(0);
    std::string text = source(lines);
    std::string formatted;
    for (int64_t i = 0; i < lines; i++) formatted += "    int value_" + std::to_string(i) + " = compute(a, b);\n";
    for (auto _ : state) {
        state.PauseTiming();
        auto b = qv::buffer_from_text(text);
        state.ResumeTiming();
        qv::buffer_replace(*b, 0, qv::buffer_length(b.get()), formatted);
        benchmark::DoNotOptimize(b->version);
    }
}
BENCHMARK(BM_FormattingFloorOneReplace)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
