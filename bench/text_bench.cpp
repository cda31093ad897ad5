// Text path costs per frame for an editor view of a 10,000-line file: 60 visible rows of 120
// columns shaped and laid out cold and through the caches, the glyph-cache hit path, and a
// whole frame of text nodes painted with baking and atlas growth against the steady state.
// The painting benchmarks need a display (DISPLAY set, e.g. Xvfb); they skip without one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui/canvas.h"
#include "ui/font.h"
#include "ui/glyph_cache.h"
#include "ui/layout.h"
#include "ui/render.h"
#include "ui/render_gl.h"
#include "ui/shaping.h"
#include "ui/text_layout.h"
#include "ui/window.h"

namespace {

using namespace qv;

constexpr int file_lines = 10000, rows = 60, cols = 120;

const std::vector<std::string>& code_file() {
    static std::vector<std::string> lines = [] {
        std::vector<std::string> out;
        const char* shapes[] = {
            "    for (size_t i = 0; i < items.size(); ++i) total += weigh(items[i], factor_%d);",
            "static int parse_value_%d(const char *text, long *out) { return strtol(text, 0, 10); }",
            "    if (state->count > limit_%d && !(flags & FLAG_READY)) { reset(state); continue; }",
            "// %d: explains why the cache is dropped when the generation moves on, briefly",
            "    return make_pair(std::string(\"key_%d\"), value * 3 + offset - (delta >> 2));",
        };
        char buf[512];
        for (int i = 0; i < file_lines; ++i) {
            std::snprintf(buf, sizeof buf, shapes[i % 5], i);
            std::string s = buf;
            while (int(s.size()) < cols) s += " x += y;";
            s.resize(cols);
            out.push_back(s);
        }
        return out;
    }();
    return lines;
}

Font_Set& mono() {
    static Font_Set* set = [] {
        fonts_init();
        auto* s = new Font_Set(load_font_set({std::getenv("QV_BENCH_MONO") ? std::getenv("QV_BENCH_MONO") : "JetBrains Mono"}));
        static Font_Set emoji = load_font_set({"Noto Color Emoji"});
        static Font_Set display = load_font_set({"Inter"});
        set_default_font_set(&display);
        font_state().fallback_font_set = &emoji;
        return s;
    }();
    return *set;
}

// Shaping and layout of the visible rows with nothing cached: new runs, no advance cache.
void BM_VisibleRowsCold(benchmark::State& state) {
    Font_Set& set = mono();
    const auto& file = code_file();
    int first = 0;
    for (auto _ : state) {
        clear_hinted_advances();
        std::vector<Text_Run*> runs;
        for (int r = 0; r < rows; ++r) runs.push_back(text_run_create(file[size_t(first + r)], &set, 14, 400, 20));
        float x = 0;
        for (Text_Run* run : runs) x += text_run_x_of(run, 80);
        benchmark::DoNotOptimize(x);
        for (Text_Run* run : runs) text_run_destroy(run);
        first = (first + rows) % (file_lines - rows);
    }
    state.SetLabel("per frame: 60 rows x 120 columns");
}
BENCHMARK(BM_VisibleRowsCold)->Unit(benchmark::kMicrosecond);

// The same rows kept across frames: layout checks, caret x positions through the item caches.
void BM_VisibleRowsCached(benchmark::State& state) {
    Font_Set& set = mono();
    const auto& file = code_file();
    std::vector<Text_Run*> runs;
    for (int r = 0; r < rows; ++r) runs.push_back(text_run_create(file[size_t(r)], &set, 14, 400, 20));
    for (auto _ : state) {
        float x = 0;
        for (Text_Run* run : runs) {
            text_run_layout(run);
            x += text_run_x_of(run, 80);
        }
        benchmark::DoNotOptimize(x);
    }
    for (Text_Run* run : runs) text_run_destroy(run);
    state.SetLabel("per frame: 60 rows x 120 columns");
}
BENCHMARK(BM_VisibleRowsCached)->Unit(benchmark::kMicrosecond);

// Rows kept as objects but given new text each frame (scrolling through the file): shaping
// and layout with warm hinted advances and reused storage.
void BM_VisibleRowsReshapeWarm(benchmark::State& state) {
    Font_Set& set = mono();
    const auto& file = code_file();
    std::vector<Text_Run*> runs;
    for (int r = 0; r < rows; ++r) runs.push_back(text_run_create(file[size_t(r)], &set, 14, 400, 20));
    int first = rows;
    for (auto _ : state) {
        for (int r = 0; r < rows; ++r) {
            set_text_data(runs[size_t(r)]->data, file[size_t(first + r)]);
            text_run_layout(runs[size_t(r)]);
        }
        benchmark::DoNotOptimize(runs.data());
        first = (first + rows) % (file_lines - rows);
    }
    for (Text_Run* run : runs) text_run_destroy(run);
    state.SetLabel("per frame: 60 rows x 120 columns");
}
BENCHMARK(BM_VisibleRowsReshapeWarm)->Unit(benchmark::kMicrosecond);

// The floor for the rows above: HarfBuzz alone shaping the same 60 rows with the same face.
void BM_VisibleRowsHarfBuzzOnly(benchmark::State& state) {
    Font_Set& set = mono();
    const auto& file = code_file();
    hb_buffer_t* buf = hb_buffer_create();
    const Font& f = set[0];
    font_set_units_size(f);
    uint32_t upem = font_units_per_em(f);
    hb_font_set_scale(f.hb_font, int(upem), int(upem));
    int first = 0;
    for (auto _ : state) {
        unsigned total = 0;
        for (int r = 0; r < rows; ++r) {
            const std::string& line = file[size_t(first + r)];
            hb_buffer_reset(buf);
            hb_buffer_add_utf8(buf, line.data(), int(line.size()), 0, int(line.size()));
            hb_buffer_guess_segment_properties(buf);
            hb_shape(f.hb_font, buf, nullptr, 0);
            total += hb_buffer_get_length(buf);
        }
        benchmark::DoNotOptimize(total);
        first = (first + rows) % (file_lines - rows);
    }
    hb_buffer_destroy(buf);
    state.SetLabel("per frame: 60 rows x 120 columns");
}
BENCHMARK(BM_VisibleRowsHarfBuzzOnly)->Unit(benchmark::kMicrosecond);

// The line being typed into, one character more per frame (what a keystroke costs the editor's
// row): "abc…" typed before a short C statement, 40 variants in turn.
const std::vector<std::string>& typed_line_variants() {
    static std::vector<std::string> v = [] {
        std::vector<std::string> out;
        std::string typed;
        for (int i = 0; i < 40; ++i) {
            out.push_back(typed + "    value_50000 = compute(46);");
            typed += char('a' + i % 26);
        }
        return out;
    }();
    return v;
}

// Each edit shapes the whole line into a new run, then the caret's x is asked.
void BM_EditedLineFreshRun(benchmark::State& state) {
    Font_Set& set = mono();
    const auto& lines = typed_line_variants();
    size_t i = 0;
    for (auto _ : state) {
        const std::string& line = lines[i % lines.size()];
        Text_Run* run = text_run_create(line, &set, 14, 400, 20);
        benchmark::DoNotOptimize(text_run_x_of(run, int64_t(i % lines.size())));
        text_run_destroy(run);
        ++i;
    }
    state.SetLabel("per edit: a 30-69 byte C line");
}
BENCHMARK(BM_EditedLineFreshRun)->Unit(benchmark::kMicrosecond);

// The same edits given to one kept run: only the bytes around each edit are shaped again.
void BM_EditedLineReplaced(benchmark::State& state) {
    Font_Set& set = mono();
    const auto& lines = typed_line_variants();
    Text_Run* run = text_run_create(lines[0], &set, 14, 400, 20);
    size_t i = 1;
    for (auto _ : state) {
        // Past the last variant the run starts over from the first (one whole shaping in 40).
        text_replace(run->data, run->ctx, run->layout_width, lines[i % lines.size()]);
        benchmark::DoNotOptimize(text_run_x_of(run, int64_t(i % lines.size())));
        ++i;
    }
    text_run_destroy(run);
    state.SetLabel("per edit: a 30-69 byte C line");
}
BENCHMARK(BM_EditedLineReplaced)->Unit(benchmark::kMicrosecond);

Window* bench_window() {
    static Window* w = [] { return std::getenv("DISPLAY") ? create_window() : nullptr; }();
    return w;
}

// get_glyph for every item of the visible rows, all already in the atlas.
void BM_GlyphCacheHit(benchmark::State& state) {
    Window* w = bench_window();
    if (!w) {
        state.SkipWithError("needs a display");
        return;
    }
    Font_Set& set = mono();
    const auto& file = code_file();
    std::vector<Text_Run*> runs;
    for (int r = 0; r < rows; ++r) runs.push_back(text_run_create(file[size_t(r)], &set, 14, 400, 20));
    for (int pass = 0; pass < 3; ++pass) {
        for (Text_Run* run : runs)
            for (Shaped_Item& it : run->data.shaped) {
                Glyph* g;
                get_glyph(it, 14, g);
            }
        grow_glyph_atlas();
    }
    int64_t n = 0;
    for (auto _ : state) {
        for (Text_Run* run : runs)
            for (Shaped_Item& it : run->data.shaped) {
                Glyph* g;
                benchmark::DoNotOptimize(get_glyph(it, 14, g));
                ++n;
            }
    }
    state.SetItemsProcessed(n);
    for (Text_Run* run : runs) text_run_destroy(run);
}
BENCHMARK(BM_GlyphCacheHit)->Unit(benchmark::kMicrosecond);

struct Editor_Screen {
    Screen* screen = nullptr;
    std::vector<Node*> lines;
};

Editor_Screen& editor_screen(Window* w) {
    static Editor_Screen es = [w] {
        Editor_Screen e;
        Style root_style;
        root_style.width = px(1280);
        root_style.height = px(720);
        Node* root = box(nullptr, root_style);
        Text_Style ts;
        ts.font = &mono();
        ts.size = px(11);
        ts.color = Color{0.8f, 0.85f, 0.9f, 1};
        ts.line_height = px(12);
        ts.wrap = Text_Wrap::None;
        for (int r = 0; r < rows; ++r) e.lines.push_back(text(root, code_file()[size_t(r)], ts));
        e.screen = make_screen(root, nullptr, 0, true, false, nullptr, nullptr, nullptr, false);
        window_add_screen(w, e.screen);
        return e;
    }();
    return es;
}

// A frame after the fonts changed: every glyph baked again, the atlas grown from 512 x 512.
void BM_FirstFrame(benchmark::State& state) {
    Window* w = bench_window();
    if (!w) {
        state.SkipWithError("needs a display");
        return;
    }
    Editor_Screen& es = editor_screen(w);
    for (auto _ : state) {
        invalidate_fonts();
        for (int i = 0; i < 4; ++i) {
            grow_glyph_atlas();
            render_window_frame(w);
        }
    }
    (void)es;
    state.SetLabel("4 frames: bake, grow, draw");
}
BENCHMARK(BM_FirstFrame)->Unit(benchmark::kMillisecond);

// The toolkit's own part of a steady frame: painting the laid-out rows into quads, no GL.
void BM_SteadyPaintOnly(benchmark::State& state) {
    Window* w = bench_window();
    if (!w) {
        state.SkipWithError("needs a display");
        return;
    }
    Editor_Screen& es = editor_screen(w);
    for (int i = 0; i < 6; ++i) {
        grow_glyph_atlas();
        render_window_frame(w);
    }
    for (auto _ : state) {
        render_begin_pass(1280, 720);
        ui_state().paint_node(es.screen->root, {0, 0}, render_state().current_clip, {}, 1, affine_identity());
        benchmark::DoNotOptimize(render_state().vertices.data());
    }
    state.SetLabel("per frame: 60 text rows x 120 columns");
}
BENCHMARK(BM_SteadyPaintOnly)->Unit(benchmark::kMicrosecond);

// The steady state: layout cached, every glyph in the atlas; one frame's CPU work including the
// GL driver's (llvmpipe rasterises on the CPU here).
void BM_SteadyFrame(benchmark::State& state) {
    Window* w = bench_window();
    if (!w) {
        state.SkipWithError("needs a display");
        return;
    }
    editor_screen(w);
    for (int i = 0; i < 6; ++i) {
        grow_glyph_atlas();
        render_window_frame(w);
    }
    for (auto _ : state) {
        grow_glyph_atlas();
        render_window_frame(w);
    }
    state.SetLabel("per frame: 60 text rows x 120 columns");
}
BENCHMARK(BM_SteadyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
