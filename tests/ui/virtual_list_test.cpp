/*
 * Checks a list that builds nodes just for the rows near its viewport and works out the positions
 * of the others from an estimate, a fixed height or earlier measurements. Each List_Fixture sets
 * up a tree with one list, whose build callback makes rows from the fixture's Rows. Tests change
 * the row height or the scroll position, run frames through update_node, and then compare offsets,
 * children and the build count. A frame is needed before such a change shows up in the rows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ui/layout.h"
#include "ui/update.h"
#include "ui/virtual_list.h"

namespace qv {
namespace {

struct Rows {
    float height = 20;              // every row's real height unless `tall` says otherwise
    std::vector<float> tall;        // per-index overrides
    int64_t built = 0;
};

// Returns a node without a parent, which the list then takes as its child. The build count lets a
// test tell kept rows from rebuilt ones.
Node* build_row(void* user, int64_t index) {
    auto* r = static_cast<Rows*>(user);
    ++r->built;
    Style s;
    s.width = percent(100);
    float h = size_t(index) < r->tall.size() && r->tall[size_t(index)] > 0 ? r->tall[size_t(index)] : r->height;
    s.height = px(h);
    return box(nullptr, s);
}

struct List_Fixture {
    Rows rows;
    Node* root = nullptr;
    Node* list = nullptr;

    // A row_height of 0 makes the list measure its rows, starting from the estimate; a positive
    // one fixes the height. The layout at the end already builds the first rows.
    List_Fixture(int64_t count, float estimate, float row_height, float gap = 0, float width = 200, float height = 300) {
        Style rs;
        rs.width = px(1000);
        rs.height = px(1000);
        root = box(nullptr, rs);
        Style ls;
        ls.width = px(width);
        ls.height = px(height);
        ls.gap.y = px(gap);
        Virtual_List_Options o;
        o.count = count;
        o.estimate = estimate;
        o.row_height = row_height;
        o.overscan = 1;
        // The list keeps a pointer to this member, so the fixture must stay where it is while the
        // tree lives.
        o.user = &rows;
        o.build = build_row;
        list = virtual_list(ls, o);
        insert_child(root, list);
        layout_root(root, {1000, 1000});
    }
    ~List_Fixture() { destroy_node(root); }
    Virtual_List_State& state() { return *node_box(list)->virtual_state; }
    void frames(int n) {
        for (int i = 0; i < n; ++i) update_node(root, 0.016f);
    }
    // Sets the target and the displayed position together, so there is no smooth scrolling to wait
    // for.
    void scroll_to(double y) {
        list->scroll.y = list->scroll_display.y = y;
        frames(1);
    }
};

TEST(VirtualList, ExtentsFromEstimatesAndFixedRows) {
    List_Fixture v(1000, 20, 0, 3);
    // Every row is measured at 20 px, the estimate: the extent is exactly the estimated one.
    EXPECT_DOUBLE_EQ(v.list->scroll_max.y + 300, 20.0 * 1000 + 3.0 * 999);
    List_Fixture f(100, 20, 24, 2);
    EXPECT_DOUBLE_EQ(virtual_offset_of(f.state(), 10), 260);
    // Row 9 covers 234 to 258 and the gap runs to 260, so a point in the gap belongs to the row
    // above it.
    EXPECT_EQ(virtual_index_at(f.state(), 259), 9);
    EXPECT_EQ(virtual_index_at(f.state(), 260), 10);
    EXPECT_EQ(virtual_index_at(f.state(), 1e9), 99);
    EXPECT_EQ(virtual_index_at(f.state(), -5), 0);
    EXPECT_DOUBLE_EQ(f.list->scroll_max.y, 26.0 * 100 - 2 - 300);
}

TEST(VirtualList, BuildsOnlyTheVisibleRows) {
    List_Fixture v(100000, 20, 20);
    // 300 / 20 gives 15 rows; the other 3 allow for overscan on both sides and a partly visible
    // row.
    EXPECT_LE(v.list->_children.size(), size_t(300 / 20 + 3));
    EXPECT_EQ(v.state().first, 0);
    v.scroll_to(20 * 50000);
    EXPECT_EQ(v.state().first, 50000 - 1);
    EXPECT_LE(v.list->_children.size(), size_t(300 / 20 + 3));
    // Rows are placed with the scroll applied: item 50000 at the list's top.
    EXPECT_FLOAT_EQ(v.list->_children[1]->rect.y, v.list->content_rect.y);
}

TEST(VirtualList, AnchorHoldsWhileEstimatesBecomeMeasurements) {
    List_Fixture v(100000, 20, 0);
    v.rows.height = 45;
    v.scroll_to(20.0 * 5000);  // item 5000 by the estimate
    // Offsets change once built rows measure 45 instead of 20, so the scroll position has to move
    // with them to keep item 5000 at the top.
    int64_t first_visible = virtual_index_at(v.state(), v.list->scroll_display.y);
    EXPECT_EQ(first_visible, 5000);
    double into = v.list->scroll_display.y - virtual_offset_of(v.state(), 5000);
    EXPECT_NEAR(into, 0, 0.01);
    for (Node* r : v.list->_children) EXPECT_FLOAT_EQ(r->measured.y, 45);
}

TEST(VirtualList, PinnedToTheBottomStaysThere) {
    List_Fixture v(1000, 20, 0);
    v.scroll_to(v.list->scroll_max.y);
    v.rows.height = 60;  // rows measure taller than their estimate
    v.scroll_to(v.list->scroll_max.y);
    // Newly measured rows move the bottom further down, so many frames are run before the position
    // is compared with it.
    v.frames(200);
    EXPECT_NEAR(v.list->scroll.y, v.list->scroll_max.y, 0.5);
    EXPECT_NEAR(v.list->scroll_display.y, v.list->scroll_max.y, 0.5);
}

TEST(VirtualList, InvalidateKeepsThePosition) {
    List_Fixture v(10000, 20, 0);
    v.rows.height = 30;
    v.scroll_to(20.0 * 2000);
    int64_t before = virtual_index_at(v.state(), v.list->scroll_display.y);
    v.rows.height = 50;
    // Drops the rows at once; they are built and measured again in the next frame.
    virtual_invalidate(v.list);
    EXPECT_TRUE(v.list->_children.empty());
    v.frames(1);
    EXPECT_EQ(virtual_index_at(v.state(), v.list->scroll_display.y), before);
    for (Node* r : v.list->_children) EXPECT_FLOAT_EQ(r->measured.y, 50);
}

TEST(VirtualList, SetCountAndEstimateAndOverflow) {
    List_Fixture v(500, 0, 0);
    EXPECT_FLOAT_EQ(v.state().options.estimate, 1);
    v.scroll_to(200);
    int64_t built = v.rows.built;
    // An unchanged count must neither rebuild rows nor move the scroll, while the smaller count
    // below resets both. A negative count becomes 0.
    virtual_set_count(v.list, 500);
    EXPECT_EQ(v.rows.built, built);
    EXPECT_GT(v.list->scroll.y, 0);
    virtual_set_count(v.list, 40);
    EXPECT_DOUBLE_EQ(v.list->scroll.y, 0);
    EXPECT_TRUE(v.list->_children.empty());
    virtual_set_count(v.list, -3);
    EXPECT_EQ(v.state().options.count, 0);

    Style hidden;
    hidden.overflow.y = Overflow::Hidden;
    Virtual_List_Options o;
    o.build = build_row;
    Node* l = virtual_list(hidden, o);
    EXPECT_EQ(node_box(l)->style.overflow.y, Overflow::Hidden);
    Node* l2 = virtual_list(Style{}, o);
    EXPECT_EQ(node_box(l2)->style.overflow.y, Overflow::Scroll);
    // These two lists were never put under a root, so they are destroyed one by one.
    destroy_node(l);
    destroy_node(l2);
}

TEST(VirtualList, WidthChangeThreshold) {
    struct Case {
        float new_width;
        bool remeasured;
    } cases[] = {{199.6f, false}, {199.0f, true}};
    for (const Case& c : cases) {
        List_Fixture v(100, 20, 0);
        v.rows.height = 30;
        v.frames(1);
        // Counted after the first rows have settled, so that a later rise can come only from the
        // width change: 0.4 px is ignored, 1 px measures again.
        int64_t built = v.rows.built;
        node_box(v.list)->style.width = px(c.new_width);
        mark_dirty(v.list);
        layout_root(v.root, {1000, 1000});
        v.frames(1);
        EXPECT_EQ(v.rows.built > built, c.remeasured) << c.new_width;
    }
}

TEST(VirtualList, MovingWithoutResizeMovesTheRows) {
    List_Fixture v(100, 20, 20);
    float y0 = v.list->_children.front()->rect.y;
    // The list moves without scrolling or resizing, so its rows must be placed again for this
    // reason alone.
    node_box(v.list)->style.margin.top = px(50);
    mark_dirty(v.list);
    layout_root(v.root, {1000, 1000});
    v.frames(1);
    EXPECT_FLOAT_EQ(v.list->_children.front()->rect.y, y0 + 50);
}

}  // namespace
}  // namespace qv
