// Highlighting through the worker thread with the real C grammar (built once through the grammar
// pipeline from the npm package that setup fetched):
// - a 10,000-line C file: a full parse plus the query of one screen, against one character
//   typed plus the query of that screen (time from the command to the published result);
// - a 5 MiB C file: the time to the preview result and to the full result;
// - an 8 MiB C file: the time a stop takes on the UI thread during the whole-file parse;
// - a 100 MiB C file, coloured in windows: the time to a view's first result and the worker's
//   resident memory.
// Set QV_SOURCE_DIR to the source folder when the C grammar is not found.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "c_grammar.h"
#include "resident.h"
#include "core/buffer.h"
#include "core/languages.h"
#include "core/project.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"
#include "syntax/grammar_build.h"
#include "syntax/syntax.h"
#include "syntax/syntax_worker.h"

namespace {

using Clock = std::chrono::steady_clock;

// The shipped C definition, pointed at a local repository made from the npm package.
const qv::Language_Def* c_language() {
    static std::string work = "/tmp/qv-syntax-bench-" + std::to_string(qv::process_id());
    return bench_c_language(work);
}

std::string c_file(size_t min_bytes, int min_lines) {
    std::string text;
    for (int i = 0; text.size() < min_bytes || i < min_lines; ++i) {
        text += "/* Function number " + std::to_string(i) + " */\n";
        text += "static int compute_" + std::to_string(i) + "(int a, const char *s) {\n";
        text += "    if (a > " + std::to_string(i) + ") return printf(\"%d %s\\n\", a, s);\n";
        text += "    for (int k = 0; k < a; ++k) a += k * 2;\n";
        text += "    return a;\n}\n\n";
    }
    return text;
}

qv::Project* owner() {
    static qv::Project project;
    return &project;
}

std::unique_ptr<qv::Syntax_Result> wait_result(qv::Syntax_State* s, int64_t id, uint64_t version, int64_t start,
                                               int64_t end) {
    for (;;) {
        if (auto r = qv::syntax_take_result(s, id, version, start, end)) return r;
        std::this_thread::yield();
    }
}

void drain(qv::Syntax_State* s) {
    std::lock_guard guard(s->results_lock);
    s->results.clear();
}

constexpr int screen_lines = 60;

void BM_FullParseAndScreenQuery_10kLines(benchmark::State& state) {
    const qv::Language_Def* c = c_language();
    if (!c) return state.SkipWithError("no C grammar");
    auto buffer = qv::buffer_from_text(c_file(0, 10000 / 7 + 1));
    auto [start, end] = qv::syntax_view_range(buffer.get(), 5000, screen_lines);
    qv::Syntax_State* s = qv::syntax_start(owner(), "bench.c", c, buffer.get());
    qv::syntax_request_range(s, 0, start, end);
    wait_result(s, 0, buffer->version, start, end);
    uint64_t version = buffer->version;
    std::string text = qv::buffer_snapshot(*buffer);
    for (auto _ : state) {
        ++version;
        // The whole text again, with the screen's range in the same batch: one full parse.
        std::vector<qv::Syntax_Command> batch(2);
        batch[0].kind = qv::Syntax_Command_Kind::Set_Text;
        batch[0].text = text;
        batch[0].version = version;
        batch[1].kind = qv::Syntax_Command_Kind::Range;
        batch[1].range_start = start;
        batch[1].range_end = end;
        auto t0 = Clock::now();
        {
            std::lock_guard guard(s->commands_lock);
            for (auto& c : batch) s->commands.push_back(std::move(c));
            s->commands_cond.notify_one();
        }
        wait_result(s, 0, version, start, end);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    state.counters["lines"] = double(qv::buffer_line_count(buffer.get()));
    qv::syntax_stop(s);
}

void BM_CharacterEditAndScreenQuery_10kLines(benchmark::State& state) {
    const qv::Language_Def* c = c_language();
    if (!c) return state.SkipWithError("no C grammar");
    auto buffer = qv::buffer_from_text(c_file(0, 10000 / 7 + 1));
    auto [start, end] = qv::syntax_view_range(buffer.get(), 5000, screen_lines);
    qv::Syntax_State* s = qv::syntax_start(owner(), "bench.c", c, buffer.get());
    qv::syntax_request_range(s, 0, start, end);
    wait_result(s, 0, buffer->version, start, end);
    int64_t at = qv::buffer_line_start(buffer.get(), 5020) + 8;
    bool insert = true;
    for (auto _ : state) {
        qv::Buffer_Edit e = insert ? qv::buffer_replace(*buffer, at, at, "x") : qv::buffer_replace(*buffer, at, at + 1, "");
        insert = !insert;
        auto t0 = Clock::now();
        qv::syntax_on_edit(s, buffer.get(), e);
        wait_result(s, 0, buffer->version, start, end);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        drain(s);
    }
    qv::syntax_stop(s);
}

void BM_LargeFileFirstSpans_5MiB(benchmark::State& state) {
    const qv::Language_Def* c = c_language();
    if (!c) return state.SkipWithError("no C grammar");
    auto buffer = qv::buffer_from_text(c_file(5u << 20, 0));
    auto [start, end] = qv::syntax_view_range(buffer.get(), 0, screen_lines);
    double preview_total = 0, full_total = 0;
    for (auto _ : state) {
        // The view's range is in the first batch, as when a file opens on screen.
        auto* s = new qv::Syntax_State;
        s->owner = owner();
        s->language = c;
        s->commands.resize(2);
        s->commands[0].kind = qv::Syntax_Command_Kind::Set_Text;
        s->commands[0].text = qv::buffer_snapshot(*buffer);
        s->commands[0].version = buffer->version;
        s->commands[1].kind = qv::Syntax_Command_Kind::Range;
        s->commands[1].range_start = start;
        s->commands[1].range_end = end;
        auto t0 = Clock::now();
        s->thread = std::thread(qv::syntax_worker, s);
        wait_result(s, 0, buffer->version, start, end);
        auto t1 = Clock::now();
        wait_result(s, 0, buffer->version, start, end);
        auto t2 = Clock::now();
        double preview = std::chrono::duration<double>(t1 - t0).count();
        preview_total += preview;
        full_total += std::chrono::duration<double>(t2 - t0).count();
        state.SetIterationTime(preview);
        qv::syntax_stop(s);
    }
    state.counters["full_result_ms"] = full_total * 1000.0 / double(state.iterations());
    state.counters["preview_ms"] = preview_total * 1000.0 / double(state.iterations());
    state.counters["bytes"] = double(qv::buffer_length(buffer.get()));
}

// Closing a file while its worker parses the whole of it: the time the UI thread spends in
// syntax_stop, and until the worker has ended (counter).
void BM_StopDuringWholeParse_8MiB(benchmark::State& state) {
    const qv::Language_Def* c = c_language();
    if (!c) return state.SkipWithError("no C grammar");
    auto buffer = qv::buffer_from_text(c_file(8u << 20, 0));
    double ended_total = 0;
    for (auto _ : state) {
        qv::Syntax_State* s = qv::syntax_start(owner(), "bench.c", c, buffer.get());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // well inside the parse
        auto t0 = Clock::now();
        qv::syntax_stop(s);
        auto t1 = Clock::now();
        qv::syntax_wait_stopped(60000);
        ended_total += std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["worker_ended_ms"] = ended_total * 1000.0 / double(state.iterations());
}

// A 100 MiB file is coloured in windows around the view: time from the request to its result,
// and the resident memory the worker added (counter).
void BM_WindowedViewFirstSpans_100MiB(benchmark::State& state) {
    const qv::Language_Def* c = c_language();
    if (!c) return state.SkipWithError("no C grammar");
    auto buffer = qv::buffer_from_text(c_file(100u << 20, 0));
    auto [start, end] = qv::syntax_view_range(buffer.get(), qv::buffer_line_count(buffer.get()) / 2, screen_lines);
    long before = 0;
    for (auto _ : state) {
        before = qv::rss_kib();
        qv::Syntax_State* s = qv::syntax_start(owner(), "bench.c", c, buffer.get());
        auto t0 = Clock::now();
        qv::syntax_request_view(s, buffer.get(), 0, start, end);
        wait_result(s, 0, buffer->version, start, end);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        state.counters["worker_rss_mib"] = double(qv::rss_kib() - before) / 1024.0;
        qv::syntax_stop(s);
        qv::syntax_wait_stopped(60000);
    }
}

}  // namespace

BENCHMARK(BM_StopDuringWholeParse_8MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(1);
BENCHMARK(BM_WindowedViewFirstSpans_100MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(1);
BENCHMARK(BM_FullParseAndScreenQuery_10kLines)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_CharacterEditAndScreenQuery_10kLines)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LargeFileFirstSpans_5MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
