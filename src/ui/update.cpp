#include "ui/update.h"

#include <cmath>
#include <vector>

#include "ui/virtual_list.h"
#include "ui/window.h"
#include "platform/frame_schedule.h"

namespace qv {

namespace {

void update_one(Node* n, float dt) {
    double dx = n->scroll.x - n->scroll_display.x, dy = n->scroll.y - n->scroll_display.y;
    if (dx != 0 || dy != 0) {
        if (std::fabs(dx) < scroll_snap_distance && std::fabs(dy) < scroll_snap_distance) {
            n->scroll_display = n->scroll;
        } else {
            double k = 1.0 - std::exp(-double(scroll_ease_rate) * double(dt > 0 ? dt : 0));
            n->scroll_display.x += k * dx;
            n->scroll_display.y += k * dy;
            frame_request();  // still gliding
        }
    }
    if (!n->_ticks) return;
    if (Custom_Data* c = node_custom(n); c && c->update) c->update(c->user, dt);
    if (Box_Data* b = node_box(n); b && b->virtual_state) virtual_arrange(n);
}

// The walk's stack, kept between frames so no frame allocates it. An update that walks a tree
// of its own (nested call) works above the caller's part.
std::vector<Node*>& walk_stack() {
    static thread_local std::vector<Node*> stack;
    return stack;
}

}  // namespace

void update_node(Node* node, float dt) {
    if (!node) return;
    // Iterative pre-order walk. Children are read after the node's own update, so a custom
    // update or a virtual list that replaces children is walked with its new children.
    std::vector<Node*>& stack = walk_stack();
    const size_t base = stack.size();
    stack.push_back(node);
    while (stack.size() > base) {
        Node* n = stack.back();
        stack.pop_back();
        update_one(n, dt);
        // Nodes lie far apart in memory: ask for all children at once, not one miss at a time.
        Node* const* kids = n->_children.data();
        for (size_t i = n->_children.size(); i-- > 0;) {
            __builtin_prefetch(kids[i]);
            stack.push_back(kids[i]);
        }
    }
}

void window_update(Window* window, float dt) {
    if (!window) return;
    std::vector<Screen*> screens = window->_screens;
    for (Screen* s : screens) {
        if (!s || s->hidden) continue;
        update_node(s->root, dt);
        update_node(s->overlay, dt);
        if (window->_destroyed) return;
    }
}

}  // namespace qv
