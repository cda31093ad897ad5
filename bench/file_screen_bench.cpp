// CPU time of the editor panes' frame work with a 100,000-line C file: the surfaces' update
// (blink, highlight replay, scroll, view range) and drawing (row cache, spans, quads), without the
// GL submission. Cases: idle, one edit per frame, scrolling one row per frame, a new line per
// frame, eight panes.
// Needs a display (Xvfb): the shell starts in a real window. Highlights are a span per word of
// the view's range, as the worker publishes them.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <filesystem>
#include <sstream>
#include <string>

#include "app/app_state.h"
#include "app/startup.h"
#include "core/edit_history.h"
#include "core/project.h"
#include "platform/files.h"
#include "platform/system.h"
#include "screens/file_screen.h"
#include "syntax/syntax.h"
#include "ui/canvas.h"
#include "ui/render.h"
#include "ui/window.h"

namespace {

using namespace qv;

std::string big_c_file() {
    std::string s;
    s.reserve(4'000'000);
    for (int i = 0; i < 100000; ++i) {
        switch (i % 5) {
            case 0: s += "static int function_" + std::to_string(i) + "(int value, const char *name) {\n"; break;
            case 1: s += "    if (value > " + std::to_string(i) + ") return value * 2; /* doubled */\n"; break;
            case 2: s += "    printf(\"%s %d\\n\", name, value);\n"; break;
            case 3: s += "    return value + " + std::to_string(i % 97) + ";\n"; break;
            default: s += "}\n"; break;
        }
    }
    return s;
}

struct Session {
    std::string dir;
    bool ok = false;
    Session() {
        dir = std::filesystem::temp_directory_path() / ("qv-bench-" + std::to_string(process_id()));
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
            env_set(v, dir + "/" + v);
        make_dirs(dir + "/work");
        std::string path = dir + "/work/big.c";
        std::string text = big_c_file();
        file_write_atomic(path, text);
        std::ostringstream out;
        if (init(out) != Init_Result::Ok) return;
        App_State& app = app_state();
        app.projects[0] = project_make("", dir + "/work", path, "main", "");
        app.project_used[0] = 1;
        app.active_slot = 0;
        ok = true;
    }
    ~Session() {
        if (ok) {
            deinit();
            project_destroy(app_state().projects[0]);
            app_state().project_used[0] = 0;
        }
        std::filesystem::remove_all(dir);
    }
};

// Made on first use and ended by main: the shell's own process-wide state must still exist when
// it shuts down.
Session* the_session = nullptr;
Session& session() {
    if (!the_session) the_session = new Session;
    return *the_session;
}

// Lays the project out with n panes (a chain of side-by-side splits) on the same file.
File_Screen* bind_panes(int n) {
    App_State& app = app_state();
    Project& p = app.projects[0];
    Project_Pane first = p.panes[0];
    first.used = true;
    for (int i = 0; i < 8; ++i) p.panes[size_t(i)] = i < n ? first : Project_Pane{};
    p.pane_nodes = {};
    int64_t count = 0;
    // Node 2k is a split of leaf k and the rest; the last is a leaf.
    std::function<int64_t(int)> build = [&](int k) -> int64_t {
        int64_t me = count++;
        if (k == n - 1) {
            p.pane_nodes[size_t(me)] = {0, k, 0, 0, 0};
            return me;
        }
        int64_t leaf = count++;
        p.pane_nodes[size_t(leaf)] = {0, k, 0, 0, 0};
        int64_t rest = build(k + 1);
        p.pane_nodes[size_t(me)] = {1, 0, 0, leaf, rest};
        return me;
    };
    p.pane_root = build(0);
    p.pane_node_count = count;
    p.pane_count = n;
    p.active_pane = 0;
    file_screen_bind_project(app.file_screen, project_summary(&p));
    screen_show_alone(app.file_screen);
    for (int i = 0; i < 3; ++i) app_frame();
    return file_screen_state(app.file_screen);
}

// A result as the worker publishes it: a span per word of the registered range.
void install_highlights(Editor_Surface& s) {
    Editor& e = *s.editor;
    auto r = std::make_unique<Syntax_Result>();
    r->version = e.buffer->version;
    r->range_id = s.range_id;
    int64_t a = std::max<int64_t>(s.range_start, 0), b = s.range_end > a ? s.range_end : std::min<int64_t>(a + 8000, buffer_length(e.buffer));
    r->range_start = uint32_t(a);
    r->range_end = uint32_t(b);
    std::string t = buffer_text_range(*e.buffer, a, b);
    for (size_t i = 0; i < t.size();) {
        if (isalnum(uint8_t(t[i])) || t[i] == '_') {
            size_t j = i;
            while (j < t.size() && (isalnum(uint8_t(t[j])) || t[j] == '_')) ++j;
            r->spans.push_back({uint32_t(a + int64_t(i)), uint32_t(a + int64_t(j)), int32_t(i % 7), 0, 0, 0});
            i = j;
        } else {
            ++i;
        }
    }
    s.syntax = std::move(r);
}

Node* surface_node(File_Pane& p) { return p.input && !p.input->_children.empty() ? p.input->_children[0] : nullptr; }

// One frame of the panes' own work.
void pane_frame(File_Screen* fs, int n) {
    render_begin_pass(1280, 720);
    for (int i = 0; i < n; ++i) {
        File_Pane& p = fs->panes[size_t(i)];
        editor_surface_update(&p.surface, 1.0f / 60);
        Canvas c;
        c.active = true;
        editor_surface_draw(&p.surface, surface_node(p), &c);
    }
}

void run(benchmark::State& state, int panes, int mode) {
    if (!session().ok) {
        state.SkipWithError("no window (is DISPLAY set?)");
        return;
    }
    File_Screen* fs = bind_panes(panes);
    for (int i = 0; i < panes; ++i) {
        Editor& e = fs->panes[size_t(i)].editor;
        e.cursor = e.anchor = buffer_line_start(e.buffer, 50000 + i * 40);
        e.follow_cursor = true;
    }
    pane_frame(fs, panes);
    for (int i = 0; i < panes; ++i) install_highlights(fs->panes[size_t(i)].surface);
    pane_frame(fs, panes);
    Editor& e = *fs->active_editor;
    for (auto _ : state) {
        if (mode == 1) {
            // Typing: a character per frame, a new line once the line is 80 bytes long.
            int64_t line = buffer_line_of_offset(e.buffer, e.cursor);
            std::string_view t = e.cursor - buffer_line_start(e.buffer, line) >= 80 ? "\n" : "x";
            Buffer_Edit be = editor_apply_edit(e, e.cursor, e.cursor, t, true, true);
            editor_finish_edit(e, be, t, be.new_end, be.new_end);
        } else if (mode == 3) {
            // A line split in the middle of the view, then joined again: every later line moves
            // down a row, then back up.
            int64_t ls = buffer_line_start(e.buffer, 50005);
            bool split = buffer_line_end(e.buffer, 50005) - ls > 6;
            int64_t at = split ? ls + 6 : buffer_line_end(e.buffer, 50005);
            Buffer_Edit be = editor_apply_edit(e, at, split ? at : at + 1, split ? "\n" : "", true, true);
            editor_finish_edit(e, be, split ? "\n" : "", be.new_end, be.new_end);
        } else if (mode == 2) {
            e.follow_cursor = false;
            e.scroll = e.scroll_visual = e.scroll_visual + 1;
        }
        pane_frame(fs, panes);
    }
    state.counters["rows"] = double(fs->panes[0].surface.line_runs.size());
}

void BM_PaneIdle(benchmark::State& s) { run(s, 1, 0); }
void BM_PaneTypingOneEditPerFrame(benchmark::State& s) { run(s, 1, 1); }
void BM_PaneScrollOneRowPerFrame(benchmark::State& s) { run(s, 1, 2); }
void BM_PaneNewLinePerFrame(benchmark::State& s) { run(s, 1, 3); }
void BM_EightPanesIdle(benchmark::State& s) { run(s, 8, 0); }
void BM_EightPanesTyping(benchmark::State& s) { run(s, 8, 1); }

BENCHMARK(BM_PaneIdle)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PaneTypingOneEditPerFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PaneScrollOneRowPerFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PaneNewLinePerFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_EightPanesIdle)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_EightPanesTyping)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete the_session;
    return 0;
}
