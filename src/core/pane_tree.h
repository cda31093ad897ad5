// The split tree of a project's panes: at most 8 panes in at most 15 nodes, leaves are panes and
// inner nodes split their area in two. Trees may come from a session file, so every walk checks
// indices and refuses trees that are not trees (a child out of range, a node reached twice).
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/project.h"

namespace qv {

// One pane on the active file (when path is empty or names that file).
void project_reset_panes(Project& p, std::string_view path);
// True when the subtree under node is a proper tree: indices valid, no node reached twice, kinds
// 0 or 1, leaves naming pane slots 0 to 7.
bool pane_tree_valid(const Project& p, int64_t node);
// Pane slot of the first leaf under node, or -1 (also for a malformed subtree).
int64_t pane_tree_first_leaf(const Project& p, int64_t node);
// Index of the leaf under node that shows pane, or -1.
int64_t pane_tree_find_leaf(const Project& p, int64_t node, int64_t pane);
// Copies node's subtree into out without pane's leaf (children before parents); the copy's index in
// out, or -1 when nothing is left or the subtree is malformed.
int64_t pane_tree_copy_without(const Project& p, int64_t node, int64_t pane, Pane_Nodes& out, int64_t& count);
// Splits pane's leaf; the new pane's slot, or nothing when the limits forbid it.
std::optional<int64_t> project_split_pane(Project& p, int64_t pane, int64_t axis);
// Closes a pane (refused with fewer than 2 panes or a pane not in the tree); the first leaf of
// the new root becomes active.
bool project_close_pane(Project& p, int64_t pane);

}  // namespace qv
