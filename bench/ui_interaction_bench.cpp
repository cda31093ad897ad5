// Scrolling a 100,000-row virtual list (rows built and destroyed per frame, CPU per frame) and
// hit testing per pointer move in a 5,000-node tree.
#include <benchmark/benchmark.h>

#include <vector>

#include "ui/hit_test.h"
#include "ui/layout.h"
#include "ui/node.h"
#include "ui/update.h"
#include "ui/virtual_list.h"
#include "ui/window.h"

namespace {

using namespace qv;

// A row like a file picker's: a row box with an icon box and two label boxes.
Node* build_row(void*, int64_t) {
    Style row;
    row.direction = Direction::Row;
    row.width = percent(100);
    // The same 22 as the list's estimate and as the fixed row height, so both scrolling benchmarks
    // show rows of equal height and differ only in how the list learns it.
    row.height = px(22);
    row.padding = edges_all(px(2));
    row.gap.x = px(4);
    // Created without a parent, since the list that calls this builder takes the returned row.
    // With its three children a row is four nodes.
    Node* r = box(nullptr, row);
    Style icon;
    icon.width = px(16);
    icon.height = px(16);
    box(r, icon);
    Style label;
    // The label takes the width left over by the 16 px icon and the 60 px tail.
    label.grow = 1;
    label.height = px(16);
    box(r, label);
    Style tail;
    tail.width = px(60);
    tail.height = px(16);
    box(r, tail);
    return r;
}

// A row_height of 22 tells the list the height up front; 0 leaves it to measure the rows, starting
// from the estimate.
void scroll_list(benchmark::State& state, float row_height) {
    Style rs;
    rs.width = px(800);
    rs.height = px(700);
    Node* root = box(nullptr, rs);
    Style ls;
    ls.width = px(800);
    ls.height = px(700);
    Virtual_List_Options o;
    o.count = 100000;
    o.estimate = 22;
    o.row_height = row_height;
    o.overscan = 4;
    o.build = build_row;
    Node* list = virtual_list(ls, o);
    insert_child(root, list);
    layout_root(root, {800, 700});
    // Copied after the first layout, because the counters are running totals. Subtracting it
    // leaves out earlier work, including that of other benchmarks.
    Virtual_List_Stats start = virtual_list_stats();
    double y = 0;
    for (auto _ : state) {
        y += 37;  // a steady wheel: about 1.7 rows per frame
        // With 22 px rows the range is 100,000 * 22 - 700 = 2,199,300 px, so the jump back to the
        // top comes after about 59,000 frames. That frame replaces all visible rows, and its cost
        // is averaged in.
        if (y > list->scroll_max.y) y = 0;
        // Sets the offset directly, without a wheel event. The update and layout that follow make
        // up the rest of the frame.
        list->scroll.y = y;
        update_node(root, 1.0f / 60);
        layout_root(root, {800, 700});
    }
    double frames = double(std::max<int64_t>(state.iterations(), 1));
    state.counters["built_per_frame"] = double(virtual_list_stats().built - start.built) / frames;
    state.counters["destroyed_per_frame"] = double(virtual_list_stats().destroyed - start.destroyed) / frames;
    // Has to be read before destroy_node below, as the list belongs to the tree under root.
    state.counters["rows_alive"] = double(list->_children.size());
    destroy_node(root);
}

void BM_ScrollVirtualListFixedRows(benchmark::State& state) { scroll_list(state, 22); }
BENCHMARK(BM_ScrollVirtualListFixedRows)->Unit(benchmark::kMicrosecond);

void BM_ScrollVirtualListMeasuredRows(benchmark::State& state) { scroll_list(state, 0); }
BENCHMARK(BM_ScrollVirtualListMeasuredRows)->Unit(benchmark::kMicrosecond);

// 5,000 nodes: 50 rows of 10 buttons (interactable + box) with 8 leaves each, in a scroller.
void BM_HitTestPointerMove(benchmark::State& state) {
    // Headless, so this runs without a display.
    Window* w = window_create_headless(1280, 720);
    Style rs;
    rs.width = px(1280);
    rs.height = px(720);
    rs.overflow.y = Overflow::Scroll;
    Node* root = box(nullptr, rs);
    window_add_screen(w, make_screen(root, nullptr, 0, true, false, nullptr, nullptr, nullptr, false));
    for (int r = 0; r < 50; ++r) {
        Style row;
        row.direction = Direction::Row;
        Node* rn = box(root, row);
        for (int c = 0; c < 10; ++c) {
            // Each button adds 10 nodes: itself, its box and 8 leaves. A row is thus 101 nodes,
            // and the tree is 50 * 101 + 1 = 5,051 with the root.
            Node* b = interactable(rn, Handlers{}, true);
            Style cell;
            cell.padding = edges_all(px(2));
            cell.direction = Direction::Row;
            cell.grow = 1;
            Node* cn = box(b, cell);
            for (int l = 0; l < 8; ++l) {
                Style leaf;
                leaf.width = px(14);
                leaf.height = px(14);
                box(cn, leaf);
            }
        }
    }
    // Done once before the loop, so the timed part is hit testing alone against positions that do
    // not change.
    layout_root(root, {1280, 720});
    int i = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        // The steps share no factor with the window's sides, so x takes all 1,280 values and y all
        // 720. The points repeat after 11,520 moves, the least common multiple of the two.
        Vec2 p{float((i * 37) % 1280), float((i * 53) % 720)};
        ++i;
        // Adds 1 when the point lies over a button and 0 otherwise. The sum feeds hit_ratio, which
        // shows how many moves found a target.
        hits += ui_hit_test_layers(w, p).interactable != nullptr;
    }
    state.counters["hit_ratio"] = double(hits) / double(std::max<int64_t>(state.iterations(), 1));
    destroy_window_now(w);
}
BENCHMARK(BM_HitTestPointerMove)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
