/*
 * Exercises the binary tree that lays out a project's panes: splitting, closing, resetting and
 * refusing damaged trees. Nodes sit in a fixed array and name their children by index; a leaf
 * carries a pane slot, a split an axis and two node indices. The used flags, both counts, the root
 * and the active pane describe the same layout and have to change together. The leaves helpers
 * flatten a tree into pane order, and check_layout compares that list with the rest of the state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "core/pane_tree.h"
#include "core/project.h"

namespace qv {
namespace {

// Leaves in order, first child before second. Only for trees that passed pane_tree_valid.
void leaves(const Project& p, int64_t node, std::vector<int64_t>& out) {
    const Project_Pane_Node& n = p.pane_nodes[size_t(node)];
    if (n.kind == 0) {
        out.push_back(n.pane);
        return;
    }
    leaves(p, n.first, out);
    leaves(p, n.second, out);
}

// Gives an empty list for a tree that fails validation, because the recursive walk has no bounds
// or cycle check of its own.
std::vector<int64_t> leaves(const Project& p) {
    std::vector<int64_t> out;
    if (pane_tree_valid(p, p.pane_root)) leaves(p, p.pane_root, out);
    return out;
}

// The invariants of a project's layout after any split or close.
void check_layout(const Project& p) {
    ASSERT_TRUE(pane_tree_valid(p, p.pane_root));
    std::vector<int64_t> l = leaves(p);
    ASSERT_EQ(int64_t(l.size()), p.pane_count);
    // Each split joins two subtrees, so n leaves need n - 1 splits: 8 panes take 8 + 7 = 15 nodes.
    EXPECT_EQ(p.pane_node_count, 2 * p.pane_count - 1);
    int64_t used = 0;
    for (int64_t i = 0; i < project_pane_capacity; i++) {
        bool in_tree = std::find(l.begin(), l.end(), i) != l.end();
        EXPECT_EQ(p.panes[size_t(i)].used, in_tree) << i;
        used += p.panes[size_t(i)].used;
        if (in_tree) EXPECT_GE(pane_tree_find_leaf(p, p.pane_root, i), 0);
    }
    // Together with the list size checked above, this rules out a pane that sits in two leaves: it
    // would lengthen the list but count as one used slot.
    EXPECT_EQ(used, p.pane_count);
    EXPECT_TRUE(p.panes[size_t(p.active_pane)].used);
}

TEST(PaneTree, FreshProjectHasOnePane) {
    Project p = project_make("", "/r", "", "", "");
    EXPECT_EQ(p.pane_root, 0);
    EXPECT_EQ(p.pane_count, 1);
    EXPECT_EQ(p.pane_node_count, 1);
    EXPECT_EQ(p.active_pane, 0);
    EXPECT_EQ(p.pane_nodes[0], (Project_Pane_Node{0, 0, 0, 0, 0}));
    EXPECT_TRUE(p.panes[0].used);
    EXPECT_EQ(pane_tree_first_leaf(p, 0), 0);
    EXPECT_FALSE(project_close_pane(p, 0));  // the last pane stays
}

TEST(PaneTree, ResetTakesTheActiveFilesCaret) {
    Project p = project_make("", "/r", "/r/a.c", "", "");
    Project_File& f = *p.files[0];
    f.cursor_offset_valid = true;
    f.cursor_offset = 12;
    f.anchor = 3;
    f.desired_column = 4;
    f.scroll = 2.5;
    f.scroll_x = 7;
    project_split_pane(p, 0, 0);
    project_reset_panes(p, "a.c");
    EXPECT_EQ(p.pane_count, 1);
    EXPECT_FALSE(p.panes[1].used);
    EXPECT_EQ(p.panes[0].file_uid, f.uid);
    EXPECT_TRUE(p.panes[0].view_valid);
    EXPECT_EQ(p.panes[0].cursor, 12);
    EXPECT_EQ(p.panes[0].anchor, 3);
    EXPECT_EQ(p.panes[0].scroll_x, 7);
    project_reset_panes(p, "/r/a.c");
    EXPECT_EQ(p.panes[0].file_uid, f.uid);
    project_reset_panes(p, "other.c");
    EXPECT_EQ(p.panes[0].file_uid, 0u);
}

TEST(PaneTree, SplitUpToEightPanes) {
    Project p = project_make("", "/r", "/r/a.c", "", "");
    // Set in pane 0 only. Each split below starts from the newest pane, so 42 reaches pane 7 only
    // if every new pane takes over its source's view.
    p.panes[0].cursor = 42;
    p.panes[0].view_valid = true;
    int64_t last = 0;
    for (int i = 1; i < 8; i++) {
        auto n = project_split_pane(p, last, i % 2);
        ASSERT_TRUE(n) << i;
        EXPECT_EQ(*n, i);
        EXPECT_EQ(p.active_pane, i);
        EXPECT_EQ(p.panes[size_t(*n)].file_uid, p.panes[0].file_uid);
        EXPECT_EQ(p.panes[size_t(*n)].cursor, 42);
        check_layout(p);
        if (i == 3) EXPECT_EQ(p.pane_node_count, 7);
        last = *n;
    }
    EXPECT_EQ(p.pane_node_count, 15);
    EXPECT_FALSE(project_split_pane(p, 0, 0));
    EXPECT_EQ(p.pane_count, 8);
    // Refused splits: unknown or unused panes, and a node array without room for two more.
    Project q = project_make("", "/r", "", "", "");
    EXPECT_FALSE(project_split_pane(q, 3, 0));
    EXPECT_FALSE(project_split_pane(q, -1, 0));
    EXPECT_FALSE(project_split_pane(q, 8, 0));
    // A split adds two nodes: 14 + 2 = 16 exceeds the 15 slots, while 13 + 2 = 15 just fits.
    q.pane_node_count = 14;
    EXPECT_FALSE(project_split_pane(q, 0, 0));
    q.pane_node_count = 13;
    EXPECT_TRUE(project_split_pane(q, 0, 0));
}

TEST(PaneTree, CloseInEveryOrder) {
    // Three shapes of eight panes: a chain, a balanced tree and a random one.
    auto build = [](int shape) {
        Project p = project_make("", "/r", "", "", "");
        std::mt19937 rng(99);
        std::vector<int64_t> panes = {0};
        for (size_t k = 1; k < 8; k++) {
            // Shape 0 splits the newest pane each time and grows a chain. Shape 1 splits list
            // positions 0, 0, 1, 1, 2, 2, 3 for k = 1 to 7; the modulo changes nothing there, as
            // (k - 1) / 2 stays below the list size k. Shape 2 has a fixed seed, so each run
            // builds the same tree.
            int64_t target = shape == 0 ? panes.back() : shape == 1 ? panes[(k - 1) / 2 % panes.size()]
                                                                    : panes[rng() % panes.size()];
            auto n = project_split_pane(p, target, int64_t(k % 2));
            // Not ASSERT_TRUE, which needs a function returning void, while this lambda returns a
            // Project.
            EXPECT_TRUE(n);
            panes.push_back(*n);
        }
        return p;
    };
    for (int shape = 0; shape < 3; shape++) {
        Project base = build(shape);
        std::vector<int64_t> order(8);
        // next_permutation reaches every order only when it starts from the ascending one; it
        // returns false on wrapping back to it.
        std::iota(order.begin(), order.end(), 0);
        int64_t perms = 0;
        do {
            // Only the layout fields are copied, so base stays as built and each order begins with
            // the same eight panes.
            Project p;
            p.panes = base.panes;
            p.pane_nodes = base.pane_nodes;
            p.pane_node_count = base.pane_node_count;
            p.pane_root = base.pane_root;
            p.pane_count = base.pane_count;
            p.active_pane = base.active_pane;
            std::vector<int64_t> expect = leaves(p);
            for (size_t k = 0; k < 7; k++) {
                ASSERT_TRUE(project_close_pane(p, order[k]));
                expect.erase(std::find(expect.begin(), expect.end(), order[k]));
                // Closing keeps the other panes in their order and gives a proper tree.
                ASSERT_EQ(leaves(p), expect);
                ASSERT_EQ(p.pane_count, int64_t(7 - k));
                ASSERT_EQ(p.pane_node_count, 2 * p.pane_count - 1);
                ASSERT_FALSE(p.panes[size_t(order[k])].used);
                // The first remaining leaf becomes active after each close, even when the closed
                // pane was not the active one.
                ASSERT_EQ(p.active_pane, expect.front());
            }
            EXPECT_FALSE(project_close_pane(p, order[7]));
            // The surviving leaf ends up in node slot 0, wherever it sat in the eight-pane tree.
            EXPECT_EQ(p.pane_root, 0);
            EXPECT_EQ(p.pane_nodes[0].kind, 0);
            perms++;
        } while (std::next_permutation(order.begin(), order.end()));
        // 8! = 40320, so no order was skipped.
        EXPECT_EQ(perms, 40320);
        check_layout(base);
    }
}

TEST(PaneTree, CloseSecondOfTwoAndPromoteSibling) {
    Project p = project_make("", "/r", "", "", "");
    project_split_pane(p, 0, 0);
    ASSERT_TRUE(project_close_pane(p, 1));
    EXPECT_EQ(p.pane_root, 0);
    EXPECT_EQ(p.pane_node_count, 1);
    EXPECT_EQ(p.pane_nodes[0], (Project_Pane_Node{0, 0, 0, 0, 0}));
    EXPECT_EQ(p.active_pane, 0);

    // 0 | (1 over 2): closing 0 promotes the horizontal split, axis kept.
    project_split_pane(p, 0, 0);
    project_split_pane(p, 1, 1);
    EXPECT_EQ(pane_tree_first_leaf(p, p.pane_root), 0);
    ASSERT_TRUE(project_close_pane(p, 0));
    const Project_Pane_Node& root = p.pane_nodes[size_t(p.pane_root)];
    EXPECT_EQ(root.kind, 1);
    // The removed root had axis 0, so axis 1 can only come from the promoted split.
    EXPECT_EQ(root.axis, 1);
    EXPECT_EQ(leaves(p), (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(p.active_pane, 1);
    EXPECT_FALSE(project_close_pane(p, 0));  // no longer there
    check_layout(p);
}

TEST(PaneTree, MalformedTreesAreRefused) {
    // Trees as a session file might hold them. Every walk must end and answer -1.
    struct Case {
        const char* name;
        // Read as kind, pane, axis, first, second: kind 0 is a leaf and uses pane, kind 1 is a
        // split and uses the other three.
        std::vector<Project_Pane_Node> nodes;
        // The count is given apart from the listed nodes so that it can lie. With a count of 20,
        // child 15 is below the count, and only the array's 15 slots rule it out.
        int64_t count, root;
    } cases[] = {
        {"child out of range", {{1, 0, 0, 1, 5}, {0, 0, 0, 0, 0}}, 2, 0},
        {"negative child", {{1, 0, 0, -1, 1}, {0, 1, 0, 0, 0}}, 2, 0},
        {"child beyond 14", {{1, 0, 0, 1, 15}, {0, 1, 0, 0, 0}}, 20, 0},
        {"self loop", {{1, 0, 0, 0, 0}}, 1, 0},
        {"cycle", {{1, 0, 0, 1, 2}, {0, 0, 0, 0, 0}, {1, 0, 0, 0, 1}}, 3, 0},
        {"second child cycles", {{1, 0, 0, 1, 2}, {0, 0, 0, 0, 0}, {1, 0, 0, 2, 2}}, 3, 0},
        {"shared child", {{1, 0, 0, 1, 1}, {0, 0, 0, 0, 0}}, 2, 0},
        {"unknown kind", {{7, 0, 0, 0, 0}}, 1, 0},
        {"leaf pane out of range", {{0, 9, 0, 0, 0}}, 1, 0},
        {"negative leaf pane", {{0, -1, 0, 0, 0}}, 1, 0},
        {"root out of range", {{0, 0, 0, 0, 0}}, 1, 3},
        {"negative root", {{0, 0, 0, 0, 0}}, 1, -1},
        {"negative count", {{0, 0, 0, 0, 0}}, -4, 0},
    };
    for (const auto& c : cases) {
        Project p = project_make("", "/r", "", "", "");
        p.pane_nodes = {};
        for (size_t i = 0; i < c.nodes.size(); i++) p.pane_nodes[i] = c.nodes[i];
        p.pane_node_count = c.count;
        p.pane_root = c.root;
        // With pane 1 in use and a count of 2, the close below cannot be refused for an unused or
        // last pane; the tree has to be the reason.
        p.panes[1].used = true;
        p.pane_count = 2;
        EXPECT_FALSE(pane_tree_valid(p, p.pane_root)) << c.name;
        EXPECT_EQ(pane_tree_first_leaf(p, p.pane_root), -1) << c.name;
        EXPECT_EQ(pane_tree_find_leaf(p, p.pane_root, 0), -1) << c.name;
        Pane_Nodes out;
        // A value the copy has to overwrite, as a failed copy reports a count of 0.
        int64_t count = 99;
        EXPECT_EQ(pane_tree_copy_without(p, p.pane_root, 1, out, count), -1) << c.name;
        EXPECT_EQ(count, 0);
        EXPECT_FALSE(project_split_pane(p, 0, 0)) << c.name;
        EXPECT_FALSE(project_close_pane(p, 1)) << c.name;
    }
    // Children may sit before their parent.
    Project p = project_make("", "/r", "", "", "");
    p.pane_nodes = {};
    // Node and pane numbers are crossed: node 0 holds pane 1 and node 1 holds pane 0. Finding pane
    // 1 therefore gives node 0, and mixing up the two numberings would show.
    p.pane_nodes[0] = {0, 1, 0, 0, 0};
    p.pane_nodes[1] = {0, 0, 0, 0, 0};
    p.pane_nodes[2] = {1, 0, 1, 1, 0};
    p.pane_node_count = 3;
    p.pane_root = 2;
    p.pane_count = 2;
    p.panes[1].used = true;
    EXPECT_EQ(pane_tree_first_leaf(p, 2), 0);
    EXPECT_EQ(pane_tree_find_leaf(p, 2, 1), 0);
    EXPECT_EQ(pane_tree_find_leaf(p, 2, 5), -1);
    ASSERT_TRUE(project_close_pane(p, 0));
    EXPECT_EQ(leaves(p), (std::vector<int64_t>{1}));
}

}  // namespace
}  // namespace qv
