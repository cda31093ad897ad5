/*
 * Builds, links, marks and frees the nodes of the UI tree. insert_child and detach_from_parent
 * keep _parent, _children and _window in agreement and mark the touched chain dirty, which is what
 * the layout passes test. Input states hold plain pointers to nodes, so a subtree that changes
 * window, is detached or is destroyed is removed from them through forget_node_input. Walks over
 * subtrees use an explicit stack instead of recursion.
 */
#include "ui/node.h"

#include <hb.h>

#include <algorithm>
#include <new>

#include "ui/virtual_list.h"
#include "ui/window.h"

namespace qv {

// Only a wrapper's first child counts; an empty wrapper gives null, and a node that is no wrapper
// is returned as it is.
Node* interactable_content(Node* node) {
    // Bounded by the tree depth; a cycle cannot exist because insert_child refuses one.
    while (node && node_kind(node) == Node_Kind::Interactable)
        node = node->_children.empty() ? nullptr : node->_children.front();
    return node;
}

Box_Data* content_box(Node* node) { return node_box(interactable_content(node)); }

bool node_is_within(const Node* node, const Node* ancestor) {
    for (const Node* n = node; n; n = n->_parent)
        if (n == ancestor) return true;
    return false;
}

Node* node_root(Node* node) {
    while (node && node->_parent) node = node->_parent;
    return node;
}

// ---- builders

namespace {

Node* new_node(Node* parent, Node_Data&& data) {
    Node* n = new (std::nothrow) Node;
    if (!n) return nullptr;
    n->_data = std::move(data);
    if (parent) insert_child(parent, n);
    return n;
}

}  // namespace

Node* box(Node* parent, const Style& style) {
    Box_Data d;
    d.style = style;
    return new_node(parent, std::move(d));
}

Node* box(const Style& style, std::initializer_list<Node*> children) {
    Node* n = box(nullptr, style);
    if (n)
        for (Node* c : children) insert_child(n, c);
    return n;
}

// Does not go through new_node, because the HarfBuzz buffer must be destroyed if the node cannot
// be allocated. Afterwards the node owns the buffer and free_node_payload releases it.
Node* text(Node* parent, std::string_view str, const Text_Style& style) {
    Text_Data d;
    d.buffer = hb_buffer_create();
    d.style = style;
    set_text_data(d, str);
    Node* n = new (std::nothrow) Node;
    if (!n) {
        hb_buffer_destroy(d.buffer);
        return nullptr;
    }
    n->_data = std::move(d);
    if (parent) insert_child(parent, n);
    return n;
}

Node* interactable(Node* parent, const Handlers& handlers, bool focusable) {
    Interactable_Data d;
    d.handlers = handlers;
    d.focusable = focusable;
    return new_node(parent, std::move(d));
}

Node* interactable(const Handlers& handlers, bool focusable, bool disabled, int32_t tab_index,
                   Cursor cursor) {
    Node* n = interactable(nullptr, handlers, focusable);
    if (auto* d = node_interactable(n)) {
        d->disabled = disabled;
        d->tab_index = tab_index;
        d->cursor = cursor;
    }
    return n;
}

Node* image(Node* parent, Texture texture, const Image_Style& style) {
    Image_Data d;
    d.texture = texture;
    d.style = style;
    if (d.style.tint == Color{}) d.style.tint = {1, 1, 1, 1};
    return new_node(parent, std::move(d));
}

Node* custom(Node* parent, const Custom_Data& data) {
    Node* n = new_node(parent, Custom_Data{data});
    if (n) n->_ticks = data.update != nullptr;
    return n;
}

// ---- dirty marking

void mark_dirty(Node* node) {
    // layout_root looks only at the root's flags, so the marks must reach the top or the change is
    // not laid out.
    for (Node* n = node; n; n = n->_parent) {
        n->_dirty = true;
        n->_laid_out = false;
    }
}

// Ancestors are not marked: below a clean parent the subtree is not reached until mark_dirty runs
// as well.
void mark_subtree_dirty(Node* node) {
    if (!node) return;
    // Iterative: trees may be deeper than the call stack allows.
    std::vector<Node*> stack{node};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        n->_dirty = true;
        n->_laid_out = false;
        for (Node* c : n->_children) stack.push_back(c);
    }
}

// ---- window links and input references

void forget_subtree_input(Window* window, Node* node) {
    if (!window || !node) return;
    std::vector<Node*> stack{node};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        forget_node_input(&window->_input, n);
        for (Node* c : n->_children) stack.push_back(c);
    }
}

void set_subtree_window(Node* node, Window* window) {
    if (!node) return;
    std::vector<Node*> stack{node};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        // The old window's input is cleared while _window still names it. Children are visited
        // even where the window already matches, because theirs may differ.
        if (n->_window != window) {
            if (n->_window) forget_node_input(&n->_window->_input, n);
            n->_window = window;
        }
        for (Node* c : n->_children) stack.push_back(c);
    }
}

namespace {

// The first window found walking up from the node, else the window showing its tree.
Window* current_window_of(Node* node) {
    for (Node* n = node; n; n = n->_parent)
        if (n->_window) return n->_window;
    return window_of_tree(node);
}

void remove_from_parent_list(Node* child) {
    auto& kids = child->_parent->_children;
    auto it = std::find(kids.begin(), kids.end(), child);
    if (it != kids.end()) kids.erase(it);
}

}  // namespace

// Also moves a child that already has a parent. A negative index or one past the end appends;
// null, self and ancestor insertions do nothing.
void insert_child(Node* parent, Node* child, int64_t index) {
    if (!parent || !child || parent == child) return;
    if (node_is_within(parent, child)) return;  // child is parent or one of its ancestors

    int64_t pos = static_cast<int64_t>(parent->_children.size());
    if (index >= 0 && index < pos) pos = index;

    // Must run before unlinking, because current_window_of climbs the parent links.
    if (child->_parent || child->_window) {
        Window* old = current_window_of(child);
        if (old && old != parent->_window) forget_subtree_input(old, child);
    }
    if (child->_parent) {
        Node* old_parent = child->_parent;
        remove_from_parent_list(child);
        if (old_parent != parent) mark_dirty(old_parent);
        child->_parent = nullptr;
    }
    int64_t count = static_cast<int64_t>(parent->_children.size());
    // The list is one shorter if the child came from this same parent. Moving A to index 2 in A,
    // B, C leaves B, C and then inserts at 2, so index is the final position.
    pos = std::clamp<int64_t>(pos, 0, count);
    try {
        parent->_children.insert(parent->_children.begin() + pos, child);
    } catch (const std::bad_alloc&) {
        return;  // the child stays detached
    }
    child->_parent = parent;
    if (child->_window != parent->_window) set_subtree_window(child, parent->_window);
    mark_dirty(parent);
}

void detach_from_parent(Node* node) {
    if (!node || !node->_parent) return;
    Node* parent = node->_parent;
    remove_from_parent_list(node);
    node->_parent = nullptr;
    set_subtree_window(node, nullptr);
    mark_dirty(parent);
}

namespace {

void free_node_payload(Node* n) {
    if (auto* c = node_custom(n)) {
        if (c->destroy) c->destroy(c->user);
    } else if (auto* t = node_text(n)) {
        if (t->buffer) hb_buffer_destroy(t->buffer);
        t->buffer = nullptr;
    } else if (auto* b = node_box(n)) {
        if (b->virtual_state) virtual_list_state_free(b->virtual_state);
        b->virtual_state = nullptr;
    }
}

// With no window given every window is searched. The fallback state is cleared in both cases,
// since node_input_state hands it out while no window is active.
void forget_everywhere(Node* n, Window* window) {
    UI_Shared_State& ui = ui_state();
    if (window) {
        forget_node_input(&window->_input, n);
    } else {
        for (Window* w : ui.windows) forget_node_input(&w->_input, n);
    }
    forget_node_input(&ui.fallback_input, n);
}

}  // namespace

// After detaching, the walk runs on_destroy from parent to child and frees from child to parent.
// For a root with children A and B, where A has a child A1, on_destroy runs for root, A, A1, B and
// the frees go A1, A, B, root, so B's callback runs after A is gone.
void destroy_node(Node* node, Window* window) {
    if (!node) return;
    ++ui_state().destroy_generation;
    if (node->_parent) detach_from_parent(node);
    // Depth-first with an explicit stack so deep trees cannot overflow the call stack. Order per
    // node: forget, on_destroy, children (in order), then the payload's own destroy and free.
    struct Frame {
        Node* node;
        std::vector<Node*> children;
        size_t next;
    };
    std::vector<Frame> stack;
    auto enter = [&](Node* n) {
        forget_everywhere(n, window);
        // The callback still sees the child list, but no parent; the list is taken over only
        // afterwards, so children it adds or removes are honoured.
        if (n->on_destroy) n->on_destroy(n);
        Frame f{n, std::move(n->_children), 0};
        n->_children.clear();
        stack.push_back(std::move(f));
    };
    enter(node);
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next < f.children.size()) {
            // enter pushes onto the stack and may move its storage, so f must not be used after
            // that call.
            Node* c = f.children[f.next++];
            c->_parent = nullptr;
            enter(c);
            continue;
        }
        Node* n = f.node;
        stack.pop_back();
        free_node_payload(n);
        delete n;
    }
}

void clear_children(Node* node) {
    if (!node) return;
    // Ends because destroy_node takes the child out of the list through detach_from_parent. A
    // child without a window passes null on and is then looked up in all windows.
    while (!node->_children.empty()) {
        Node* c = node->_children.back();
        destroy_node(c, c->_window);
    }
}

// ---- text and display

void set_text_data(Text_Data& d, std::string_view str) {
    // Everything derived from the old text goes with it, including the selection, whose offsets
    // would point into the wrong string. The node is not marked dirty here; set_text does that.
    d.text.assign(str.data(), str.size());
    d.display_active = false;
    d.display.clear();
    d.has_newline = str.find_first_of("\r\n") != std::string_view::npos;
    d.shaped.clear();
    d.lines.clear();
    d.layout_ctx_valid = false;
    for (auto& slot : d.layout_cache) slot.valid = false;
    d.font_set = nullptr;
    d.weight = 0;
    d.layout_width = -1;
    d.selection_unit = Text_Selection_Unit::Character;
    d.selection_anchor = 0;
    d.selection_caret = 0;
    d.selection_active = false;
}

void set_text(Node* node, std::string_view str) {
    Text_Data* d = node_text(node);
    if (!d) return;
    set_text_data(*d, str);
    mark_dirty(node);
    Input_State* in = node_input_state(node);
    if (in && in->text_selected_node == node) {
        in->text_selected_node = nullptr;
        in->text_select_moved = false;
    }
}

void set_text_style(Node* node, const Text_Style& style) {
    Text_Data* d = node_text(node);
    if (!d) return;
    d->style = style;
    if (style.color) node->ctx.color = *style.color;
    if (style.selection_color) node->ctx.selection_color = *style.selection_color;
    // A size, weight or wrap change needs a new layout; marking on colour changes too costs one
    // re-measure of this node and keeps the rule simple.
    mark_dirty(node);
}

void set_display(Node* node, Display display) {
    Node* content = interactable_content(node);
    Box_Data* b = node_box(content);
    if (!b || b->style.display == display) return;
    b->style.display = display;
    mark_dirty(content);
}

// ---- input references

void forget_node_input(Input_State* in, Node* node) {
    if (!in || !node) return;
    if (in->hovered == node) in->hovered = nullptr;
    if (in->pressed == node) in->pressed = nullptr;
    if (in->focused == node) in->focused = nullptr;
    if (in->scroll_drag == node) in->scroll_drag = nullptr;
    if (in->pan_scroll == node) in->pan_scroll = nullptr;
    for (auto& t : in->pointer_tracks)
        if (t.press_node == node) t.press_node = nullptr;
    // A selection lives in two places, the reference here and the range in the text data, and both
    // must go together. The node's payload has to be intact, so this runs before it is freed.
    if (in->text_selected_node == node) {
        if (Text_Data* d = node_text(node)) {
            d->selection_unit = Text_Selection_Unit::Character;
            d->selection_anchor = 0;
            d->selection_caret = 0;
            d->selection_active = false;
        }
        Input_State* own = node_input_state(node);
        // When in belongs to another window or is the fallback, the range just wiped was also the
        // owner's, so its reference goes too.
        if (own && own != in && own->text_selected_node == node) {
            own->text_selected_node = nullptr;
            own->text_select_moved = false;
        }
        in->text_selected_node = nullptr;
        in->text_select_moved = false;
    }
}

// The nearest window up the chain decides, then the window showing the tree, then the active
// window, then the fallback, so the result is never null.
Input_State* node_input_state(Node* node) {
    UI_Shared_State& ui = ui_state();
    for (Node* n = node; n; n = n->_parent) {
        if (n->_window) {
            if (!n->_window->_destroyed) return &n->_window->_input;
            break;  // destroyed: fall through to the active window
        }
    }
    if (node) {
        // A destroyed window leaves the loop above the same way as no window at all; this second
        // walk tells them apart, and only a chain without one is looked up by tree.
        bool chain_has_window = false;
        for (Node* n = node; n; n = n->_parent) chain_has_window |= n->_window != nullptr;
        if (!chain_has_window) {
            Window* w = window_of_tree(node);
            if (w && !w->_destroyed) return &w->_input;
        }
    }
    if (Window* w = active_window()) return &w->_input;
    return &ui.fallback_input;
}

}  // namespace qv
