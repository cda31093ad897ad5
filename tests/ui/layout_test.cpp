/*
 * Checks the layout pass by building small node trees, running layout_root on them and comparing
 * the resulting rects. A table of named cases covers flex sizing, alignment, insets and clamping,
 * with expected rects in the root's coordinates. Separate tests cover scrolling, NaN input, very
 * deep trees and text, and count measure calls to show that unchanged subtrees are served from the
 * cache. A change reaches the next pass only once the node is marked dirty, directly or by a
 * setter. Each tree is freed through its root.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/layout.h"
#include "ui/node.h"
#include "ui/window.h"

namespace qv {
namespace {

// A negative argument leaves that side unset, while zero is a real size. A negative length
// therefore has to be written into the style directly, as zero_and_negative_sizes_clamp does for
// its height.
Style sized(float w, float h) {
    Style s;
    if (w >= 0) s.width = px(w);
    if (h >= 0) s.height = px(h);
    return s;
}

Style row_style(float w, float h) {
    Style s = sized(w, h);
    s.direction = Direction::Row;
    return s;
}

struct Layout_Case {
    std::string name;
    Vec2 size;
    // Builds the tree; pushes the nodes whose rects are checked, in the order of `expected`.
    std::function<Node*(std::vector<Node*>&)> build;
    // Positions count from the root's corner, not the parent's: a child of a line placed at y 20
    // is itself expected at y 20.
    std::vector<Rect> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const Layout_Case& c, std::ostream* os) { *os << c.name; }

class Layout_Table : public ::testing::TestWithParam<Layout_Case> {};

TEST_P(Layout_Table, PlacesEveryNode) {
    const Layout_Case& c = GetParam();
    std::vector<Node*> watched;
    Node* root = c.build(watched);
    layout_root(root, c.size);
    // Fatal, because the loop below indexes both lists with one counter.
    ASSERT_EQ(watched.size(), c.expected.size());
    for (size_t i = 0; i < watched.size(); ++i) {
        const Rect& got = watched[i]->rect;
        const Rect& want = c.expected[i];
        EXPECT_NEAR(got.x, want.x, 0.01) << "node " << i;
        EXPECT_NEAR(got.y, want.y, 0.01) << "node " << i;
        EXPECT_NEAR(got.w, want.w, 0.01) << "node " << i;
        EXPECT_NEAR(got.h, want.h, 0.01) << "node " << i;
    }
    destroy_node(root);
}

// The basis is the starting width in a row. The fixed height of 10 is why these cases expect 10
// whatever the width does.
Node* grow_child(Node* parent, float basis, float grow, float shrink = 0) {
    Style s;
    s.basis = px(basis);
    s.grow = grow;
    s.shrink = shrink;
    s.height = px(10);
    return box(parent, s);
}

const Layout_Case layout_cases[] = {
    {"grow_by_share", {600, 100},
     [](auto& w) {
         // Free space is 600 - 300 = 300 over 4 shares, 75 each: 100 + 75, 100 + 150, 100 + 75.
         Node* r = box(nullptr, row_style(600, 100));
         for (float g : {1.f, 2.f, 1.f}) w.push_back(grow_child(r, 100, g));
         return r;
     },
     {{0, 0, 175, 10}, {175, 0, 250, 10}, {425, 0, 175, 10}}},
    {"shrink_by_basis", {300, 100},
     [](auto& w) {
         // 600 px of basis in 300: equal bases share the 300 px overflow equally, 100 each.
         Node* r = box(nullptr, row_style(300, 100));
         for (int i = 0; i < 3; ++i) w.push_back(grow_child(r, 200, 0, 1));
         return r;
     },
     {{0, 0, 100, 10}, {100, 0, 100, 10}, {200, 0, 100, 10}}},
    {"shrink_weighted_by_basis", {300, 100},
     [](auto& w) {
         // The overflow of 100 is split by shrink times basis, 1 to 3, so the children lose 25 and
         // 75.
         Node* r = box(nullptr, row_style(300, 100));
         w.push_back(grow_child(r, 100, 0, 1));
         w.push_back(grow_child(r, 300, 0, 1));
         return r;
     },
     {{0, 0, 75, 10}, {75, 0, 225, 10}}},
    {"no_shrink_overflows", {300, 100},
     [](auto& w) {
         Node* r = box(nullptr, row_style(300, 100));
         for (int i = 0; i < 3; ++i) w.push_back(grow_child(r, 200, 0, 0));
         return r;
     },
     {{0, 0, 200, 10}, {200, 0, 200, 10}, {400, 0, 200, 10}}},
    {"padding_and_border_inset_children", {400, 400},
     [](auto& w) {
         // The declared size includes padding and border, so the outer rect stays 200 x 100. The
         // child starts at 10 + 2 = 12 across and 10 + 5 = 15 down, as the top border has its own
         // width.
         Style s = sized(200, 100);
         s.padding = edges_all(px(10));
         s.border.width = px(2);
         s.border.top.width = px(5);
         Node* r = box(nullptr, s);
         w.push_back(r);
         w.push_back(box(r, sized(50, 20)));
         return r;
     },
     {{0, 0, 200, 100}, {12, 15, 50, 20}}},
    {"auto_size_wraps_content", {400, 400},
     [](auto& w) {
         // Width is the wider child plus padding, 50 + 8 = 58. Height is 10 + 6 + 20 + 8 = 44,
         // with the gap counted once, between the two children.
         Style s;
         s.padding = edges_all(px(4));
         s.gap.y = px(6);
         Node* col = box(nullptr, Style{});
         Node* r = box(col, s);
         w.push_back(r);
         box(r, sized(30, 10));
         box(r, sized(50, 20));
         return col;
     },
     {{0, 0, 58, 44}}},
    {"min_and_max", {400, 400},
     [](auto& w) {
         Node* r = box(nullptr, Style{});
         Style a = sized(10, 10);
         a.min_width = px(40);
         // Half of the root's 400 caps the declared 500 at 200.
         Style b = sized(500, 10);
         b.max_width = percent(50);
         Style c = sized(10, 10);
         c.min_width = px(80);
         c.max_width = px(60);  // the maximum wins a conflict
         w.push_back(box(r, a));
         w.push_back(box(r, b));
         w.push_back(box(r, c));
         return r;
     },
     {{0, 0, 40, 10}, {0, 10, 200, 10}, {0, 20, 60, 10}}},
    {"justify_center_end_between", {300, 100},
     [](auto& w) {
         Node* r = box(nullptr, sized(300, 100));
         // Each line has 300 - 100 = 200 px free. Centring starts at 100 and End at 200;
         // Space_Between puts it all in the middle; Space_Evenly makes three gaps of 66.67, so the
         // second box starts at 2 * 66.67 + 50.
         for (Justify j : {Justify::Center, Justify::End, Justify::Space_Between, Justify::Space_Evenly}) {
             Style s = row_style(300, 20);
             s.justify = j;
             Node* line = box(r, s);
             w.push_back(box(line, sized(50, 10)));
             w.push_back(box(line, sized(50, 10)));
         }
         return r;
     },
     {{100, 0, 50, 10}, {150, 0, 50, 10},
      {200, 20, 50, 10}, {250, 20, 50, 10},
      {0, 40, 50, 10}, {250, 40, 50, 10},
      {200.f / 3, 60, 50, 10}, {400.f / 3 + 50, 60, 50, 10}}},
    {"space_between_single_item_starts", {300, 100},
     [](auto& w) {
         // With one item there is no gap to take the free space, so the item stays at the start.
         Style s = row_style(300, 20);
         s.justify = Justify::Space_Between;
         Node* r = box(nullptr, s);
         w.push_back(box(r, sized(50, 10)));
         return r;
     },
     {{0, 0, 50, 10}}},
    {"negative_free_space_packs_from_start", {100, 100},
     [](auto& w) {
         // The children exceed the line by 60 px. Plain centring would start them at -30; the
         // start is kept at 0 and the overflow goes off the far end.
         Style s = row_style(100, 20);
         s.justify = Justify::Center;
         Node* r = box(nullptr, s);
         w.push_back(box(r, sized(80, 10)));
         w.push_back(box(r, sized(80, 10)));
         return r;
     },
     {{0, 0, 80, 10}, {80, 0, 80, 10}}},
    {"stretch_keeps_explicit_cross_size", {300, 100},
     [](auto& w) {
         Style s = row_style(300, 100);
         s.align = Align::Stretch;
         Node* r = box(nullptr, s);
         // Stretching fills the line less the margins: 100 - 5 - 15 = 80. The sibling with its own
         // height keeps 30.
         Style a = sized(50, -1);
         a.margin.top = px(5);
         a.margin.bottom = px(15);
         w.push_back(box(r, a));
         w.push_back(box(r, sized(50, 30)));
         return r;
     },
     {{0, 5, 50, 80}, {50, 0, 50, 30}}},
    {"align_self_and_margins", {300, 100},
     [](auto& w) {
         // The first box is centred at (100 - 20) / 2 = 40. The second overrides that with End, at
         // 100 - 20 = 80, and its left margin puts it at 50 + 10.
         Style s = row_style(300, 100);
         s.align = Align::Center;
         Node* r = box(nullptr, s);
         w.push_back(box(r, sized(50, 20)));
         Style e = sized(50, 20);
         e.align_self = Align_Self::End;
         e.margin.left = px(10);
         w.push_back(box(r, e));
         return r;
     },
     {{0, 40, 50, 20}, {60, 80, 50, 20}}},
    {"absolute_insets", {400, 400},
     [](auto& w) {
         Style s = sized(200, 100);
         s.padding = edges_all(px(10));
         Node* r = box(nullptr, s);
         // Insets count from inside the padding. The left edge is 10 + 10 + 5 = 25, and with no
         // width set the two insets give it: 180 - 10 - 10 - 5 = 155. With no top inset it stays
         // at the content's top, 10.
         Style a;
         a.position = Position::Absolute;
         a.inset.left = px(10);
         a.inset.right = px(10);
         a.margin.left = px(5);
         a.height = px(20);
         w.push_back(box(r, a));
         // Right edge at 190, so x is 160. The bottom inset is 10% of the 80 px content height, 8,
         // so y is 100 - 10 - 8 - 30 = 52.
         Style b = sized(30, 30);
         b.position = Position::Absolute;
         b.inset.right = px(0);
         b.inset.bottom = percent(10);
         w.push_back(box(r, b));
         w.push_back(box(r, sized(40, 40)));  // flow child ignores the absolute ones
         return r;
     },
     {{25, 10, 155, 20}, {160, 52, 30, 30}, {10, 10, 40, 40}}},
    {"display_none_takes_no_space", {300, 300},
     [](auto& w) {
         Node* r = box(nullptr, Style{});
         Style hidden = sized(50, 50);
         hidden.display = Display::None;
         box(r, hidden);
         w.push_back(box(r, sized(20, 20)));
         return r;
     },
     {{0, 0, 20, 20}}},
    {"interactable_is_transparent", {300, 300},
     [](auto& w) {
         Style s = row_style(300, 50);
         s.gap.x = px(7);
         Node* r = box(nullptr, s);
         box(r, sized(10, 10));
         // The interactable takes over its child's margin and has the same rect: 10 + 7 of gap + 3
         // of margin = 20.
         Node* i = interactable(r, Handlers{}, true);
         Style c = sized(30, 20);
         c.margin.left = px(3);
         Node* content = box(i, c);
         w.push_back(i);
         w.push_back(content);
         return r;
     },
     {{20, 0, 30, 20}, {20, 0, 30, 20}}},
    {"percent_padding_uses_each_axis", {300, 100},
     [](auto& w) {
         // Left padding is 10% of the width, 30, and top padding 10% of the height, 10. CSS
         // differs here: it takes both from the width.
         Style s;
         s.padding = edges_all(percent(10));
         Node* outer = box(nullptr, Style{});
         Node* r = box(outer, s);
         w.push_back(box(r, sized(5, 5)));
         return outer;
     },
     {{30, 10, 5, 5}}},
    {"zero_and_negative_sizes_clamp", {100, 100},
     [](auto& w) {
         Node* r = box(nullptr, Style{});
         Style s = sized(-50, -1);
         s.height = px(-20);
         s.padding = edges_all(px(-5));
         w.push_back(box(r, s));
         w.push_back(box(r, sized(0, 0)));
         return r;
     },
     {{0, 0, 0, 0}, {0, 0, 0, 0}}},
};

// Names each test after its case instead of an index. GoogleTest accepts only letters, digits and
// underscores here, and the names must be unique.
INSTANTIATE_TEST_SUITE_P(Trees, Layout_Table, ::testing::ValuesIn(layout_cases),
                         [](const auto& info) { return info.param.name; });

TEST(Layout, NanLengthsNeverReachSizes) {
    Style s;
    s.width = px(std::nanf(""));
    s.height = percent(std::nanf(""));
    s.padding = edges_all(em(std::nanf("")));
    Node* r = box(nullptr, Style{});
    Node* a = box(r, s);
    layout_root(r, {std::nanf(""), 100});
    EXPECT_FALSE(std::isnan(a->measured.x));
    EXPECT_FALSE(std::isnan(a->measured.y));
    EXPECT_FALSE(std::isnan(r->rect.w));
    // The cache holds: a second pass over the clean tree does no work.
    mark_dirty(r);
    layout_root(r, {100, 100});
    // Counted from after the pass at the new size, since that pass may measure again for the
    // changed size alone.
    uint64_t before = layout_stats().measures;
    mark_dirty(r);
    layout_root(r, {100, 100});
    EXPECT_EQ(layout_stats().measures - before, 1u);  // only the dirty root itself
    destroy_node(r);
}

// The content is 300 px high in a 100 px box, so scroll_max.y is 200 in each case, even with
// visible overflow. The incoming offset is brought into 0 to 200, and falls to 0 for NaN or when
// the box does not scroll. The displayed offset follows the same rule.
TEST(Layout, ScrollExtentsAndClamping) {
    struct Case {
        Overflow overflow;
        double scroll_in;
        double want_scroll;
    } cases[] = {
        {Overflow::Visible, 50, 0},
        {Overflow::Hidden, 50, 50},
        {Overflow::Hidden, 500, 200},
        {Overflow::Scroll, -10, 0},
        {Overflow::Auto, std::nan(""), 0},
    };
    for (const Case& c : cases) {
        Style s = sized(100, 100);
        s.overflow.y = c.overflow;
        Node* r = box(nullptr, s);
        box(r, sized(50, 300));
        r->scroll.y = c.scroll_in;
        r->scroll_display.y = c.scroll_in;
        layout_root(r, {400, 400});
        EXPECT_DOUBLE_EQ(r->scroll_max.y, 200);
        EXPECT_DOUBLE_EQ(r->scroll_max.x, 0);
        EXPECT_DOUBLE_EQ(r->scroll.y, c.want_scroll) << int(c.overflow) << " " << c.scroll_in;
        EXPECT_DOUBLE_EQ(r->scroll_display.y, c.want_scroll);
        destroy_node(r);
    }
}

TEST(Layout, ScrollbarReservationShrinksContent) {
    Style s = sized(100, 100);
    s.overflow.y = Overflow::Scroll;
    s.scrollbar.width = px(8);
    Node* r = box(nullptr, s);
    Style c;
    c.height = px(20);
    Node* child = box(r, c);
    Node* outer = box(nullptr, Style{});
    // r was built as a root of its own and now belongs to outer, so destroying outer frees both.
    insert_child(outer, r);
    layout_root(outer, {400, 400});
    EXPECT_FLOAT_EQ(r->content_rect.w, 92);
    EXPECT_FLOAT_EQ(child->rect.w, 0);  // auto width, no stretch: content is empty
    destroy_node(outer);
}

TEST(Layout, DisplayNoneChildKeepsItsRectAndIsNotMeasured) {
    Node* r = box(nullptr, Style{});
    Node* a = box(r, sized(30, 30));
    layout_root(r, {100, 100});
    Rect before = a->rect;
    Vec2 measured = a->measured;
    set_display(a, Display::None);
    Node* b = box(r, sized(10, 10));
    box(r, sized(5, 5));
    // b is already a child, so this moves it to the front. The hidden node must neither take space
    // nor lose the rect from its earlier layout.
    insert_child(r, b, 0);
    layout_root(r, {100, 100});
    EXPECT_EQ(a->rect, before);
    EXPECT_EQ(a->measured, measured);
    EXPECT_FLOAT_EQ(b->rect.y, 0);
    destroy_node(r);
}

struct Counting_Leaf {
    int measures = 0;
    Vec2 size{10, 10};
};

// Ignores the size it is offered and always returns the leaf's own, so the call count depends only
// on when layout decides to measure.
Vec2 count_measure(void* user, Vec2) {
    auto* c = static_cast<Counting_Leaf*>(user);
    ++c->measures;
    return c->size;
}

TEST(Layout, UnchangedTreeIsNotMeasuredAgainAndADirtyLeafOnlyItsAncestors) {
    // Sized up front because the nodes keep pointers to the elements; growing the vector later
    // would leave them dangling.
    std::vector<Counting_Leaf> leaves(30);
    Node* root = box(nullptr, Style{});
    std::vector<Node*> leaf_nodes;
    for (int i = 0; i < 3; ++i) {
        Node* branch = box(root, row_style(-1, -1));
        for (int j = 0; j < 10; ++j) {
            Custom_Data d;
            d.user = &leaves[i * 10 + j];
            d.measure = count_measure;
            leaf_nodes.push_back(custom(branch, d));
        }
    }
    layout_root(root, {800, 600});
    for (auto& l : leaves) EXPECT_EQ(l.measures, 1);

    uint64_t m0 = layout_stats().measures;
    layout_root(root, {800, 600});
    EXPECT_EQ(layout_stats().measures, m0);

    // Layout cannot see this change by itself; the cached size stays in use until the node is
    // marked dirty.
    leaves[14].size = {20, 20};
    mark_dirty(leaf_nodes[14]);
    layout_root(root, {800, 600});
    EXPECT_EQ(layout_stats().measures - m0, 3u);  // the leaf, its branch, the root
    for (size_t i = 0; i < leaves.size(); ++i) EXPECT_EQ(leaves[i].measures, i == 14 ? 2 : 1) << i;
    EXPECT_FLOAT_EQ(leaf_nodes[19]->rect.x, 100);  // 8 of 10 px, the grown one, then it
    // The first branch is 10 px high and the second now 20, as high as its tallest leaf.
    EXPECT_FLOAT_EQ(leaf_nodes[20]->rect.y, 30);  // the third branch moved down
    destroy_node(root);
}

TEST(Layout, ForcedSizeWithinToleranceIsNotMeasuredAgain) {
    Counting_Leaf leaf;
    leaf.size = {100.005f, 10};
    Style s = row_style(100.f, 50);
    s.align = Align::Start;
    Node* r = box(nullptr, s);
    Style wrap;
    wrap.grow = 1;
    Node* b = box(r, wrap);
    Custom_Data d;
    d.user = &leaf;
    d.measure = count_measure;
    custom(b, d);
    layout_root(r, {400, 400});
    // b's measured width is 100.005 and its flex size 100: within 0.01, no second measure.
    EXPECT_EQ(leaf.measures, 1);
    destroy_node(r);
}

// Layout and destruction both have to get through some 5000 nested levels, so a change that uses
// more stack per level shows up here.
TEST(Layout, DeepTreesStayBounded) {
    Node* root = box(nullptr, Style{});
    Node* n = root;
    for (int i = 0; i < 5000; ++i) n = box(n, Style{});
    box(n, sized(10, 10));
    layout_root(root, {100, 100});
    EXPECT_TRUE(root->_laid_out);
    destroy_node(root);
}

TEST(Layout, TextNodeUsesTheLayoutProcedure) {
    UI_Shared_State& ui = ui_state();
    // The layout procedure is shared by the whole process, so it is put back at the end. The
    // checks in between are EXPECTs, which do not return early and skip that.
    auto saved = ui.layout_text;
    ui.layout_text = [](Text_Data& d, const Text_Context& ctx, float width) {
        float full = float(d.text.size()) * ctx.size * 0.5f;
        float w = width > 0 ? std::min(full, width) : full;
        int lines = width > 0 && full > width ? int(std::ceil(full / width)) : 1;
        d.intrinsic = {w, float(lines) * ctx.size};
        d.layout_width = width;
        d.lines.assign(size_t(lines), Text_Line{});
    };
    Style s = sized(100, -1);
    Node* r = box(nullptr, s);
    Text_Style ts;
    ts.size = px(10);
    Node* t = text(r, std::string(30, 'x'), ts);
    layout_root(r, {400, 400});
    EXPECT_FLOAT_EQ(t->measured.x, 100);
    EXPECT_FLOAT_EQ(t->measured.y, 20);
    EXPECT_FLOAT_EQ(r->rect.h, 20);

    // A size change through set_text_style re-lays the text out.
    ts.size = px(20);
    set_text_style(t, ts);
    layout_root(r, {400, 400});
    EXPECT_FLOAT_EQ(t->measured.y, 60);  // 300 px of text in 100 px: three 20 px lines
    ui.layout_text = saved;
    destroy_node(r);
}

}  // namespace
}  // namespace qv
