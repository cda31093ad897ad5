/*
 * Keeps a project's panes in two tables that must agree: slots in p.panes, and tree nodes in
 * p.pane_nodes that name slots and link to each other by index. The public queries run
 * pane_tree_valid first and only then the recursive helpers, which check nothing themselves.
 * Splitting appends nodes and rewrites the old leaf in place, while closing copies the surviving
 * tree into a fresh array. Both finish their checks before writing to the project, so a refusal
 * leaves it as it was.
 */
#include "core/pane_tree.h"

#include <algorithm>

namespace qv {

namespace {

// The stored count is capped by the array's capacity, so an oversized count cannot admit an index
// past the array.
bool node_index_ok(const Project& p, int64_t i) {
    int64_t count = std::min(p.pane_node_count, project_pane_node_capacity);
    return i >= 0 && i < count;
}

// Recurses without checks, so the subtree must have passed pane_tree_valid; a cycle would never
// end.
int64_t first_leaf(const Project& p, int64_t i) {
    const Project_Pane_Node& n = p.pane_nodes[size_t(i)];
    if (n.kind == 0) return n.pane;
    int64_t a = first_leaf(p, n.first);
    return a >= 0 ? a : first_leaf(p, n.second);
}

int64_t find_leaf(const Project& p, int64_t i, int64_t pane) {
    const Project_Pane_Node& n = p.pane_nodes[size_t(i)];
    if (n.kind == 0) return n.pane == pane ? i : -1;
    int64_t a = find_leaf(p, n.first, pane);
    return a >= 0 ? a : find_leaf(p, n.second, pane);
}

// An inner node that loses one child is not copied: the surviving child's index goes up in its
// place. With node 0 split over leaves for panes 0 and 1, removing pane 1 writes pane 0's leaf to
// out[0] and returns 0 with count 1.
int64_t copy_without(const Project& p, int64_t i, int64_t pane, Pane_Nodes& out, int64_t& count) {
    const Project_Pane_Node& n = p.pane_nodes[size_t(i)];
    if (n.kind == 0) {
        if (n.pane == pane) return -1;
        out[size_t(count)] = n;
        return count++;
    }
    int64_t a = copy_without(p, n.first, pane, out, count);
    int64_t b = copy_without(p, n.second, pane, out, count);
    if (a < 0) return b;
    if (b < 0) return a;
    // Here a and b already index out, not p.pane_nodes, because the children were copied first.
    out[size_t(count)] = Project_Pane_Node{1, 0, n.axis, a, b};
    return count++;
}

}  // namespace

bool pane_tree_valid(const Project& p, int64_t node) {
    if (!node_index_ok(p, node)) return false;
    // Each node may be reached once; with at most 15 nodes the stack never holds more than 16.
    uint32_t seen = 0;
    int64_t stack[project_pane_node_capacity + 1];
    int64_t top = 0;
    stack[top++] = node;
    while (top > 0) {
        int64_t i = stack[--top];
        // The index check must come before the shift; a bit already set means a shared child or a
        // cycle.
        if (!node_index_ok(p, i) || (seen & (1u << i))) return false;
        seen |= 1u << i;
        const Project_Pane_Node& n = p.pane_nodes[size_t(i)];
        if (n.kind == 0) {
            if (n.pane < 0 || n.pane >= project_pane_capacity) return false;
        } else if (n.kind == 1) {
            if (top + 2 > project_pane_node_capacity + 1) return false;
            stack[top++] = n.second;
            stack[top++] = n.first;
        } else {
            return false;
        }
    }
    return true;
}

int64_t pane_tree_first_leaf(const Project& p, int64_t node) {
    return pane_tree_valid(p, node) ? first_leaf(p, node) : -1;
}

int64_t pane_tree_find_leaf(const Project& p, int64_t node, int64_t pane) {
    return pane_tree_valid(p, node) ? find_leaf(p, node, pane) : -1;
}

int64_t pane_tree_copy_without(const Project& p, int64_t node, int64_t pane, Pane_Nodes& out, int64_t& count) {
    count = 0;
    // Cleared before the source is read, so out must not be p.pane_nodes itself.
    out = Pane_Nodes{};
    return pane_tree_valid(p, node) ? copy_without(p, node, pane, out, count) : -1;
}

void project_reset_panes(Project& p, std::string_view path) {
    p.panes = {};
    p.pane_nodes = {};
    p.pane_node_count = 0;
    Project_Pane& pane = p.panes[0];
    pane.used = true;
    if (Project_File* f = project_active_file(p)) {
        // Files are stored in project form; compare the given path in that form too, so that an
        // absolute path inside the root finds its file.
        if (path.empty() || project_canonical_path(p, path) == f->path) pane.file_uid = f->uid;
        if (f->cursor_offset_valid) {
            pane.cursor = f->cursor_offset;
            pane.anchor = f->anchor;
            pane.desired_column = f->desired_column;
            pane.scroll = f->scroll;
            pane.scroll_x = f->scroll_x;
            pane.view_valid = true;
        }
    }
    p.pane_nodes[0] = Project_Pane_Node{0, 0, 0, 0, 0};
    p.pane_node_count = 1;
    p.pane_root = 0;
    p.pane_count = 1;
    p.active_pane = 0;
}

std::optional<int64_t> project_split_pane(Project& p, int64_t pane, int64_t axis) {
    if (p.pane_count >= project_pane_capacity) return std::nullopt;
    if (pane < 0 || pane >= project_pane_capacity || !p.panes[size_t(pane)].used) return std::nullopt;
    int64_t leaf = pane_tree_find_leaf(p, p.pane_root, pane);
    if (leaf < 0) return std::nullopt;
    if (p.pane_node_count + 2 > project_pane_node_capacity) return std::nullopt;
    int64_t slot = -1;
    for (int64_t i = 0; i < project_pane_capacity; i++)
        if (!p.panes[size_t(i)].used) {
            slot = i;
            break;
        }
    if (slot < 0) return std::nullopt;
    // The whole record is copied, so the new pane starts on the same file and view.
    p.panes[size_t(slot)] = p.panes[size_t(pane)];
    p.panes[size_t(slot)].used = true;
    int64_t n = p.pane_node_count;
    p.pane_nodes[size_t(n)] = Project_Pane_Node{0, pane, 0, 0, 0};
    p.pane_nodes[size_t(n + 1)] = Project_Pane_Node{0, slot, 0, 0, 0};
    // Reusing the leaf's index for the inner node keeps the parent's link, or pane_root, correct.
    // Splitting a lone leaf at node 0 puts leaves at 1 and 2 and makes node 0 their parent.
    p.pane_nodes[size_t(leaf)] = Project_Pane_Node{1, 0, axis, n, n + 1};
    p.pane_node_count += 2;
    p.pane_count += 1;
    p.active_pane = slot;
    return slot;
}

bool project_close_pane(Project& p, int64_t pane) {
    if (p.pane_count < 2) return false;
    if (pane < 0 || pane >= project_pane_capacity || !p.panes[size_t(pane)].used) return false;
    if (pane_tree_find_leaf(p, p.pane_root, pane) < 0) return false;
    Pane_Nodes out;
    int64_t count = 0;
    int64_t root = pane_tree_copy_without(p, p.pane_root, pane, out, count);
    if (root < 0) return false;
    p.pane_nodes = out;
    p.pane_node_count = count;
    p.pane_root = root;
    p.pane_count -= 1;
    p.panes[size_t(pane)] = Project_Pane{};
    // The lookup reads p's own nodes and count, so the new tree must be installed first. Slot
    // numbers survive a close; node indices may not.
    p.active_pane = pane_tree_first_leaf(p, root);
    return true;
}

}  // namespace qv
