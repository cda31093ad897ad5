// CPU cost of one editor-like frame of quads and batches, and of uploading it; layout of an
// unchanged tree against one with a dirty leaf.
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <cstdlib>
#include <vector>

#include "ui/layout.h"
#include "ui/node.h"
#include "ui/render.h"
#include "ui/render_gl.h"
#include "ui/window.h"

namespace {

using namespace qv;

// An editor screen: 60 lines x 120 coloured glyph cells, a gutter, panel borders with radii,
// a popup with a shadow, and a few clip changes (panes, the popup's rounded clip).
void build_editor_frame() {
    Render_State& rs = render_state();
    render_begin_pass(1280, 720);
    float uv[4] = {0, 0, 0.01f, 0.01f};
    // Panels: background, border, radius.
    Quad_Params panel;
    panel.rect = {0, 0, 1280, 720};
    for (auto& c : panel.corners) c = {0.1f, 0.1f, 0.12f, 1};
    for (auto& c : panel.border_colors) c = {0.3f, 0.3f, 0.3f, 1};
    for (float& w : panel.border_widths) w = 1;
    for (float& r : panel.radii) r = 6;
    panel.mode = 1;
    panel.texture = rs.ui_texture;
    panel.center = {640, 360};
    panel.half = {640, 360};
    emit_quad_ex(panel);
    for (int pane = 0; pane < 2; ++pane) {
        Clip_Region clip = rs.current_clip;
        clip.id = next_clip_id();
        clip.rect = {pane * 640.f, 0, 640, 720};
        set_current_clip(clip);
        fill_rounded_rect({pane * 640.f, 0, 48, 720}, {0.12f, 0.12f, 0.14f, 1}, 0, true);  // gutter
        for (int line = 0; line < 30; ++line) {
            float y = 4 + line * 24.f;
            if (line == 7) fill_rounded_rect({pane * 640.f + 48, y, 592, 24}, {0.2f, 0.2f, 0.3f, 1}, 3, false);
            for (int col = 0; col < 120; ++col) {
                Color c{0.5f + (col % 7) * 0.05f, 0.6f, 0.7f - (col % 5) * 0.05f, 1};
                draw_glyph_quad({pane * 640.f + 52 + col * 4.9f, y + 4, 8, 16}, c, uv);
            }
        }
    }
    // A popup with a shadow and a rounded clip.
    Clip_Region popup = rs.current_clip;
    popup.id = next_clip_id();
    popup.rect = {0, 0, 1280, 720};
    popup.count = 0;
    set_current_clip(popup);
    Quad_Params shadow;
    shadow.rect = {380, 180, 540, 380};
    for (auto& c : shadow.corners) c = {0, 0, 0, 0.4f};
    shadow.blur = 20;
    shadow.mode = 2;
    shadow.texture = rs.ui_texture;
    shadow.center = {650, 370};
    shadow.half = {250, 170};
    for (float& r : shadow.radii) r = 8;
    emit_quad_ex(shadow);
    panel.rect = {400, 200, 500, 340};
    panel.center = {650, 370};
    panel.half = {250, 170};
    emit_quad_ex(panel);
    Clip_Region inner = popup;
    inner.id = next_clip_id();
    inner.rect = {400, 200, 500, 340};
    inner.count = 1;
    inner.shapes[0] = {{650, 370}, {250, 170}, {8, 8, 8, 8}};
    set_current_clip(inner);
    for (int row = 0; row < 12; ++row)
        for (int col = 0; col < 60; ++col)
            draw_glyph_quad({410 + col * 8.f, 210 + row * 26.f, 8, 16}, {0.9f, 0.9f, 0.9f, 1}, uv);
    end_batch();
}

void BM_BuildEditorFrame(benchmark::State& state) {
    render_state().ui_texture = 1;
    for (auto _ : state) {
        build_editor_frame();
        benchmark::DoNotOptimize(render_state().vertices.data());
    }
    Render_State& rs = render_state();
    state.counters["quads"] = double(rs.vertices.size() / 4);
    state.counters["bytes"] = double(rs.vertices.size() * sizeof(Quad_Vertex) + rs.indices.size() * 4);
    state.counters["batches"] = double(rs.batches.size());
}
BENCHMARK(BM_BuildEditorFrame)->Unit(benchmark::kMicrosecond);

Window* bench_window() {
    static Window* w = std::getenv("DISPLAY") ? create_window() : nullptr;
    return w;
}

// Building and uploading the same frame in a real window (skipped without a display). The
// draw itself is left out: under Xvfb the software rasteriser would dominate the figure.
void BM_BuildAndUploadEditorFrame(benchmark::State& state) {
    Window* w = bench_window();
    if (!w) {
        state.SkipWithError("no display");
        return;
    }
    Vec2 size;
    render_frame_begin(w, &size);
    for (auto _ : state) {
        build_editor_frame();
        render_upload(w);
    }
    glFinish();
}
BENCHMARK(BM_BuildAndUploadEditorFrame)->Unit(benchmark::kMicrosecond);

// Upload and draw of the same frame in a real window (skipped without a display).
void BM_UploadAndDrawEditorFrame(benchmark::State& state) {
    Window* w = bench_window();
    if (!w) {
        state.SkipWithError("no display");
        return;
    }
    Vec2 size;
    for (auto _ : state) {
        render_frame_begin(w, &size);
        build_editor_frame();
        render_submit(w, size.x, size.y);
    }
    Render_State& rs = render_state();
    int64_t batches = 0;
    for (const Draw_Batch& b : rs.batches) batches += b.count > 0;
    state.counters["batches"] = double(batches);
    state.counters["draw_calls"] = double(rs.draw_calls);
}
BENCHMARK(BM_UploadAndDrawEditorFrame)->Unit(benchmark::kMicrosecond);

struct Tree {
    Node* root = nullptr;
    std::vector<Node*> leaves;
};

// 5,000 nodes: 50 rows of 10 cells of 9 leaves, each leaf a fixed-size box.
Tree make_tree() {
    Tree t;
    Style root_style;
    root_style.width = px(1280);
    root_style.height = px(720);
    t.root = box(nullptr, root_style);
    for (int r = 0; r < 50; ++r) {
        Style row;
        row.direction = Direction::Row;
        row.gap.x = px(2);
        Node* rn = box(t.root, row);
        for (int c = 0; c < 10; ++c) {
            Style cell;
            cell.padding = edges_all(px(2));
            cell.grow = 1;
            Node* cn = box(rn, cell);
            for (int l = 0; l < 8; ++l) {
                Style leaf;
                leaf.width = px(10);
                leaf.height = px(12);
                t.leaves.push_back(box(cn, leaf));
            }
        }
    }
    layout_root(t.root, {1280, 720});
    return t;
}

void BM_LayoutUnchangedTree(benchmark::State& state) {
    Tree t = make_tree();
    for (auto _ : state) layout_root(t.root, {1280, 720});
    destroy_node(t.root);
}
BENCHMARK(BM_LayoutUnchangedTree);

void BM_LayoutOneDirtyLeaf(benchmark::State& state) {
    Tree t = make_tree();
    size_t i = 0;
    uint64_t m0 = layout_stats().measures;
    for (auto _ : state) {
        mark_dirty(t.leaves[(i++ * 7919) % t.leaves.size()]);
        layout_root(t.root, {1280, 720});
    }
    state.counters["measures_per_pass"] =
        double(layout_stats().measures - m0) / double(std::max<int64_t>(state.iterations(), 1));
    destroy_node(t.root);
}
BENCHMARK(BM_LayoutOneDirtyLeaf)->Unit(benchmark::kMicrosecond);

void BM_LayoutWholeTreeDirty(benchmark::State& state) {
    Tree t = make_tree();
    for (auto _ : state) {
        mark_subtree_dirty(t.root);
        layout_root(t.root, {1280, 720});
    }
    destroy_node(t.root);
}
BENCHMARK(BM_LayoutWholeTreeDirty)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
