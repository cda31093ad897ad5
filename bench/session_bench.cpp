// Storing and restoring the session: 10 projects of 50 files each, 20 of them with unsaved
// buffers of 1 to 5 MB. Store writes every snapshot (temporary file, fsync, rename) and
// session.json (each buffer changed first: an unchanged snapshot is not written again); restore reads session.json only (snapshots load when a file is first shown), and
// the third benchmark also loads every snapshot the way the editor does when it shows the file.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "app/app_state.h"
#include "app/session.h"
#include "core/editor.h"
#include "core/pane_tree.h"
#include "platform/files.h"

namespace qv {
namespace {

std::string bench_folder() {
    const char* env = std::getenv("QV_BENCH_SESSION_DIR");
    return env ? env : "/tmp/qv-bench-session";
}

void clear_slots() {
    App_State& app = app_state();
    for (int i = 0; i < project_slot_count; i++) {
        project_destroy(app.projects[size_t(i)]);
        app.project_used[size_t(i)] = 0;
    }
    app.active_slot = -1;
}

int64_t unsaved_bytes = 0;

void fill_projects() {
    App_State& app = app_state();
    clear_slots();
    remove_tree(bench_folder());
    app.state_folder = bench_folder() + "/state";
    make_dirs(app.state_folder);
    unsaved_bytes = 0;
    int unsaved = 0;
    for (int s = 0; s < project_slot_count; s++) {
        std::string root = fmt::format("{}/work/p{}", bench_folder(), s);
        make_dirs(root);
        Project p = project_make({}, root, {}, "main", "today");
        for (int f = 0; f < 50; f++) {
            Project_File* rec = project_add_file(p, fmt::format("{}/src/file{}.c", root, f), {});
            rec->cursor_line = f;
            rec->cursor_offset = f * 10;
            rec->cursor_offset_valid = true;
            if (f < 2 && unsaved < 20) {
                size_t n = size_t(1 + unsaved % 5) << 20;
                std::string text(n, 'a');
                for (size_t i = 0; i < n; i += 61) text[i] = '\n';
                rec->buffer = buffer_empty();
                buffer_replace(*rec->buffer, 0, 0, text);
                unsaved_bytes += int64_t(n);
                unsaved++;
            }
        }
        project_split_pane(p, 0, 0);
        app.projects[size_t(s)] = std::move(p);
        app.project_used[size_t(s)] = 1;
    }
    app.active_slot = 0;
}

// One byte of every unsaved buffer changed, so that a store has every snapshot to write again.
void touch_unsaved() {
    App_State& app = app_state();
    for (int s = 0; s < project_slot_count; s++)
        for (auto& f : app.projects[size_t(s)].files)
            if (f->buffer && f->buffer->modified) buffer_replace(*f->buffer, 0, 1, f->buffer->version % 2 ? "b" : "a");
}

void BM_StoreSession(benchmark::State& state) {
    fill_projects();
    int64_t session_bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        touch_unsaved();
        state.ResumeTiming();
        if (!store_session()) state.SkipWithError("store failed");
        session_bytes = file_stat(session_file_path())->size;
    }
    state.counters["bytes_written"] = double(unsaved_bytes + session_bytes);
    state.counters["session_json_bytes"] = double(session_bytes);
    state.SetBytesProcessed(state.iterations() * (unsaved_bytes + session_bytes));
    clear_slots();
}
BENCHMARK(BM_StoreSession)->Unit(benchmark::kMillisecond)->Iterations(5);

// What a frame pays when the session is stored while the editor runs: the plan and the copies
// of the changed texts (60 MB here) on the main thread; the writes happen on a worker, waited for
// outside the timing.
void BM_AutosaveFrameCost(benchmark::State& state) {
    fill_projects();
    store_session();
    int64_t t = 0;
    for (auto _ : state) {
        state.PauseTiming();
        touch_unsaved();
        t += 60'000'000'000;
        session_autosave_update(t);  // notices the edits
        state.ResumeTiming();
        session_autosave_update(t + session_autosave_delay_ns);  // the frame that starts the store
        state.PauseTiming();
        session_autosave_wait();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * unsaved_bytes);
    clear_slots();
}
BENCHMARK(BM_AutosaveFrameCost)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RestoreSession(benchmark::State& state) {
    fill_projects();
    store_session();
    clear_slots();
    for (auto _ : state) {
        app_state().session_restored = false;
        if (!restore_session()) state.SkipWithError("restore failed");
        state.PauseTiming();
        clear_slots();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RestoreSession)->Unit(benchmark::kMillisecond);

void BM_RestoreAndLoadSnapshots(benchmark::State& state) {
    fill_projects();
    store_session();
    clear_slots();
    App_State& app = app_state();
    for (auto _ : state) {
        app.session_restored = false;
        restore_session();
        for (int s = 0; s < project_slot_count; s++)
            for (auto& f : app.projects[size_t(s)].files) {
                if (f->dirty_buffer.empty()) continue;
                Editor e;
                editor_attach_file(e, &app.projects[size_t(s)], f.get(), nullptr);
                editor_detach(e);
            }
        state.PauseTiming();
        clear_slots();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * unsaved_bytes);
}
BENCHMARK(BM_RestoreAndLoadSnapshots)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qv

BENCHMARK_MAIN();
