/*
 * Stores keyboard focus in each window's input state and moves it for Tab. focus_next settles on a
 * scope, gathers the focusable nodes of that scope or of the visible screens, orders them by
 * tab_index, and steps from the focused node with wrap-around. Both collectors share one tree walk
 * that leaves out hidden subtrees.
 */
#include "ui/focus.h"

#include "ui/window.h"

namespace qv {

// A node goes to its own input state, without a check that it is focusable. Null clears the active
// window's focus, or the fallback state's when no window is active.
void set_focus(Node* node) {
    if (node) {
        if (Input_State* in = node_input_state(node)) in->focused = node;
        return;
    }
    Window* w = active_window();
    (w ? w->_input : ui_state().fallback_input).focused = nullptr;
}

Node* focused_node() {
    Window* w = active_window();
    return w ? w->_input.focused : nullptr;
}

namespace {

bool hidden_subtree(Node* n) {
    Box_Data* b = content_box(n);
    return b && b->style.display == Display::None;
}

// Tree order (node before descendants), iterative so deep trees are safe.
template <class Pick>
void walk(Node* root, Pick pick) {
    if (!root) return;
    std::vector<Node*> stack{root};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        // Skipping before the children are pushed drops the whole subtree.
        if (hidden_subtree(n)) continue;
        pick(n);
        // Pushed last to first, so the first child is popped next and tree order holds.
        for (size_t i = n->_children.size(); i-- > 0;) stack.push_back(n->_children[i]);
    }
}

}  // namespace

void collect_focusables(Node* node, std::vector<Node*>& out) {
    walk(node, [&](Node* n) {
        // A negative tab_index keeps a node out of Tab traversal even if it is focusable.
        Interactable_Data* d = node_interactable(n);
        if (d && d->focusable && !d->disabled && d->tab_index >= 0) out.push_back(n);
    });
}

void collect_tab_exclusives(Node* node, std::vector<Node*>& out) {
    walk(node, [&](Node* n) {
        Box_Data* b = node_box(n);
        if (b && b->style.tab_exclusive) out.push_back(n);
    });
}

void focus_next(Window* window, bool backward) {
    if (!window) return;
    Input_State& in = window->_input;
    std::vector<Node*> list;
    Node* scope = nullptr;
    bool focus_hidden = false;
    for (Node* n = in.focused; n; n = n->_parent) {
        // The innermost exclusive ancestor wins, but the climb goes on to the root to look for
        // hidden ancestors.
        if (Box_Data* b = node_box(n); b && b->style.tab_exclusive && !scope) scope = n;
        focus_hidden |= hidden_subtree(n);
    }
    // A focus left inside a hidden subtree does not hold Tab inside that hidden scope.
    if (focus_hidden) scope = nullptr;
    auto screens = window_exclusive_screens(window);
    if (!scope) {
        std::vector<Node*> exclusives;
        for (Screen* s : screens) {
            if (!s || s->hidden) continue;
            collect_tab_exclusives(s->root, exclusives);
            collect_tab_exclusives(s->overlay, exclusives);
        }
        // Overlays are collected after roots and later screens after earlier ones, so the last
        // entry takes Tab.
        if (!exclusives.empty()) scope = exclusives.back();
    }
    if (scope) {
        collect_focusables(scope, list);
    } else {
        for (Screen* s : screens) {
            if (!s || s->hidden) continue;
            collect_focusables(s->overlay, list);
            collect_focusables(s->root, list);
        }
    }
    if (list.empty()) {
        in.focused = nullptr;
        return;
    }
    // Stable insertion sort by tab_index: equal indexes keep tree order.
    for (size_t i = 1; i < list.size(); ++i) {
        Node* v = list[i];
        int32_t key = node_interactable(v)->tab_index;
        size_t j = i;
        // The strict comparison keeps ties in place: indexes 2, 0, 2, 1 become 0, 1, 2, 2.
        while (j > 0 && node_interactable(list[j - 1])->tab_index > key) {
            list[j] = list[j - 1];
            --j;
        }
        list[j] = v;
    }
    size_t n = list.size();
    for (size_t k = 0; k < n; ++k)
        if (list[k] == in.focused) {
            // Adding n first avoids unsigned underflow: going back from 0 of 3 gives 2.
            in.focused = list[backward ? (k + n - 1) % n : (k + 1) % n];
            return;
        }
    // The focused node is not in the list, so traversal enters at the end it would come from.
    in.focused = backward ? list.back() : list.front();
}

void focus_next_active(bool backward) {
    if (Window* w = active_window()) focus_next(w, backward);
}

}  // namespace qv
