// Flex layout in two passes: measure_box sizes a tree for an available area, arrange_box places
// it. Both cache on their inputs, so an unchanged subtree costs one comparison.
#pragma once

#include <cstdint>

#include "ui/node.h"

namespace qv {

struct Screen;

// Nodes nested deeper than this are not laid out (measured 0, placed at their parent's
// position): it bounds the recursion of both passes.
inline constexpr int max_layout_depth = 2048;

void measure_box(Node* node, Vec2 available, Vec2 force, const Text_Context& parent_ctx);
void arrange_box(Node* node, float x, float y);

// The context a root is measured with: default font set, base font size, weight 400, ...
Text_Context root_text_context();
// Measures and arranges a tree for `size` when it is dirty or not laid out.
void layout_root(Node* root, Vec2 size);
// layout_root for the screen's root, then its overlay.
void ui_relayout_roots(Screen* screen, Vec2 size);

// Hit testing skips subtrees outside their laid-out bounds. Code that gives a box a transform
// outside layout (animations) calls this so that the box and its ancestors are never skipped
// until the next layout of that chain.
void node_bounds_unbounded(Node* node);
bool style_may_transform(const Style& style);
Rect unbounded_rect();

// Counts of measures and arranges that did work (not cache hits); for tests and benchmarks.
struct Layout_Stats {
    uint64_t measures = 0;
    uint64_t arranges = 0;
};
Layout_Stats& layout_stats();

// The scrollbar space a box reserves: horizontal (for a vertical bar) and vertical.
Vec2 scrollbar_reservation(const Style& style, float em);

}  // namespace qv
