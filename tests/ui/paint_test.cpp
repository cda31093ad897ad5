// Painting node trees into quads and batches, without a display: boxes, transitions, z order,
// clips, images and canvas clip stacks.
#include <gtest/gtest.h>

#include <cmath>

#include "ui/canvas.h"
#include "ui/layout.h"
#include "ui/paint.h"
#include "ui/render.h"
#include "ui/window.h"

namespace qv {
namespace {

// Runs the steps of a frame on a tree and leaves the result in the global render state, where the
// tests read vertices and batches. Trees made through root() are destroyed in TearDown, so a test
// that gives its tree to a window must take it out of roots.
class Paint_Trees : public ::testing::Test {
protected:
    void SetUp() override {
        render_state().ui_texture = 1;
        // With no time passing, transitions stand still unless a test sets frame_dt itself. The
        // value is global, so TearDown puts it back to 0.
        ui_state().frame_dt = 0;
        render_begin_pass(800, 600);
    }
    void TearDown() override {
        for (Node* r : roots) destroy_node(r);
        ui_state().frame_dt = 0;
    }
    // The size is forced to that of the pass, whatever the caller's style says; other fields of
    // the style are kept.
    Node* root(Style st = {}) {
        st.width = px(800);
        st.height = px(600);
        Node* r = box(nullptr, st);
        roots.push_back(r);
        return r;
    }
    void paint(Node* r, Node_State state = {}) {
        // Painting reads the rectangles that layout computes, so layout comes first. The new pass
        // then drops the quads of an earlier paint, which lets a test paint repeatedly and look
        // only at the last result.
        layout_root(r, {800, 600});
        render_begin_pass(800, 600);
        paint_node(r, {0, 0}, render_state().current_clip, state, 1, affine_identity());
        // The batch still open has to be closed before its index count can be read from batches.
        end_batch();
    }
    // Corner colour of each quad emitted, in order.
    std::vector<Color> quad_colors() const {
        std::vector<Color> out;
        const auto& v = render_state().vertices;
        // Each quad has four vertices, so stepping by 4 visits the first corner of each. A quad
        // with differing corner colours is represented by that one corner only.
        for (size_t i = 0; i < v.size(); i += 4) out.push_back({v[i].color[0], v[i].color[1], v[i].color[2], v[i].color[3]});
        return out;
    }
    std::vector<Node*> roots;
};

Style filled(Color c, float w = 50, float h = 50) {
    Style s;
    s.width = px(w);
    s.height = px(h);
    s.background = paint_solid(c);
    return s;
}

// Green has the default z_index and comes first although it was added second. Red and blue share
// z_index 1 and keep their insertion order. The root has no background and adds no quad, hence
// three colours.
TEST_F(Paint_Trees, ChildrenPaintInStableZOrder) {
    Node* r = root();
    Style a = filled({1, 0, 0, 1}), b = filled({0, 1, 0, 1}), c = filled({0, 0, 1, 1});
    a.z_index = 1;
    c.z_index = 1;
    box(r, a);
    box(r, b);
    box(r, c);
    paint(r);
    auto cols = quad_colors();
    ASSERT_EQ(cols.size(), 3u);
    EXPECT_EQ(cols[0], (Color{0, 1, 0, 1}));
    EXPECT_EQ(cols[1], (Color{1, 0, 0, 1}));
    EXPECT_EQ(cols[2], (Color{0, 0, 1, 1}));
}

TEST_F(Paint_Trees, HiddenBoxInsideAnInteractablePaintsNothing) {
    Node* r = root();
    Node* i = interactable(r, Handlers{}, true);
    Style hidden = filled({1, 1, 1, 1});
    hidden.display = Display::None;
    box(i, hidden);
    paint(r);
    EXPECT_TRUE(render_state().vertices.empty());
}

TEST_F(Paint_Trees, HoverReachesEveryBoxBelowTheInteractable) {
    Window* w = window_create_headless(800, 600);
    Node* r = root();
    window_add_screen(w, make_screen(r, nullptr, 0, true, false, nullptr, nullptr, nullptr, false));
    // Without this TearDown would destroy the tree a second time, after destroy_window_now has
    // freed it.
    roots.clear();  // the screen owns the tree now
    Node* i = interactable(r, Handlers{}, true);
    Style outer = filled({0, 0, 0, 1}, 100, 100);
    outer.hover.background = paint_solid({1, 0, 0, 1});
    Node* o = box(i, outer);
    Style inner = filled({0, 0, 0, 1});
    inner.hover.background = paint_solid({0, 1, 0, 1});
    box(o, inner);
    // Hover comes from the window's input here, since paint() passes a default state. It is set on
    // the interactable alone, and both nested boxes must still pick their hover background.
    w->_input.hovered = i;
    ui_state().current_window = w;
    paint(r);
    auto cols = quad_colors();
    ASSERT_EQ(cols.size(), 2u);
    EXPECT_EQ(cols[0], (Color{1, 0, 0, 1}));
    EXPECT_EQ(cols[1], (Color{0, 1, 0, 1}));
    destroy_window_now(w);
}

TEST_F(Paint_Trees, TransitionEasesOutCubically) {
    Node* r = root();
    Style s = filled({0, 0, 0, 1});
    s.hover.background = paint_solid({1, 1, 1, 1});
    s.transition = 0.3f;
    Node* b = box(r, s);
    paint(r, {true, false, false, false});  // first paint: shows the hover style
    // Half of the 0.3 s transition. The eased progress is 1 - (1 - 0.5)^3 = 0.875, so going from
    // white to black leaves 1 - 0.875 = 0.125 in each colour channel.
    ui_state().frame_dt = 0.15f;
    paint(r, {});  // half way back to the base style
    auto cols = quad_colors();
    ASSERT_EQ(cols.size(), 1u);
    EXPECT_NEAR(cols[0].r, 1 - 0.875f, 1e-4);
    EXPECT_TRUE(b->_anim_active);
    // Another 0.15 s completes the transition: the colour is exactly the base colour and the
    // animation is switched off.
    paint(r, {});
    EXPECT_EQ(quad_colors()[0], (Color{0, 0, 0, 1}));
    EXPECT_FALSE(b->_anim_active);
}

TEST_F(Paint_Trees, LengthUnitChangeJumpsAtTheEnd) {
    Style from, to;
    from.border.width = px(2);
    to.border.width = percent(50);
    // Pixels and percent have no common scale to blend on, so the old value stays until progress
    // reaches 1. With equal units the width is interpolated: halfway from 2 to 4 is 3.
    EXPECT_EQ(style_transition_lerp(from, to, 0.9f).border.width, px(2));
    EXPECT_EQ(style_transition_lerp(from, to, 1.0f).border.width, percent(50));
    from.border.width = px(2);
    to.border.width = px(4);
    EXPECT_EQ(style_transition_lerp(from, to, 0.5f).border.width, px(3));
    // Sides come out completed; unset opacity counts as 1.
    Style f2, t2;
    // Only f2 has an opacity. The unset one in t2 is taken as 1, so halfway from 0 gives 0.5.
    f2.opacity = 0.0f;
    Style mid = style_transition_lerp(f2, t2, 0.5f);
    ASSERT_TRUE(mid.opacity.has_value());
    EXPECT_FLOAT_EQ(*mid.opacity, 0.5f);
    EXPECT_TRUE(mid.border.top.width.has_value());
}

TEST_F(Paint_Trees, LinearGradientCorners) {
    // The end points are fractions of the rectangle, so {0, 0} to {0, 1} runs straight down and x
    // has no influence. For r the colour turns from red at y 10 to blue at y 60, and y 35 is (35 -
    // 10) / 50 = 0.5.
    Paint p{Paint_Kind::Linear, {1, 0, 0, 1}, {0, 0, 1, 1}, {0, 0}, {0, 1}};
    Rect r{10, 10, 100, 50};
    EXPECT_EQ(paint_color_at(p, {10, 10}, r), (Color{1, 0, 0, 1}));
    EXPECT_EQ(paint_color_at(p, {110, 10}, r), (Color{1, 0, 0, 1}));
    EXPECT_EQ(paint_color_at(p, {10, 60}, r), (Color{0, 0, 1, 1}));
    Color mid = paint_color_at(p, {50, 35}, r);
    EXPECT_NEAR(mid.r, 0.5f, 1e-5);
    // Start and end coincide, so there is no direction to project on and a division by its length
    // would be by zero. The first colour is used throughout.
    Paint flat{Paint_Kind::Linear, {0, 1, 0, 1}, {0, 0, 1, 1}, {0.5f, 0.5f}, {0.5f, 0.5f}};
    EXPECT_EQ(paint_color_at(flat, {0, 0}, r), (Color{0, 1, 0, 1}));
}

TEST_F(Paint_Trees, RoundedOverflowClipShrinksByBorderAndPadding) {
    Node* r = root();
    Style s = filled({0, 0, 0, 1}, 200, 100);
    s.radius = corners_all(px(20));
    s.border.width = px(2);
    s.padding = edges_all(px(3));
    s.overflow = {Overflow::Hidden, Overflow::Hidden};
    Node* b = box(r, s);
    box(b, filled({1, 1, 1, 1}, 300, 300));
    paint(r);
    // The child's quad is in the batch of the box's child clip.
    const auto& batches = render_state().batches;
    // The box's own quad is in batch 0 under the outer clip. Its child gets a batch of its own
    // because the clip differs, with 6 indices for its one quad.
    ASSERT_GE(batches.size(), 2u);
    const Clip_Region& clip = batches[1].clip;
    EXPECT_EQ(batches[1].count, 6);
    ASSERT_EQ(clip.count, 1);
    // Border 2 and padding 3 inset the clip by 5 on each side: the radius goes from 20 to 15, half
    // the width from 100 to 95, and the rectangle from 200 by 100 to 190 by 90.
    EXPECT_FLOAT_EQ(clip.shapes[0].radii.top_left, 15);
    EXPECT_FLOAT_EQ(clip.shapes[0].half.x, 95);
    EXPECT_EQ(clip.rect, (Rect{5, 5, 190, 90}));

    // With eight shapes already present the clip is by rectangle only.
    Clip_Region full = render_state().current_clip;
    full.count = max_clip_shapes;
    render_begin_pass(800, 600);
    paint_node(b, {0, 0}, full, {}, 1, affine_identity());
    end_batch();
    EXPECT_EQ(render_state().batches[1].clip.count, max_clip_shapes);
    // The shape count is unchanged, yet the rectangle got narrower, so the region needs an id of
    // its own to be told from the one it came from.
    EXPECT_NE(render_state().batches[1].clip.id, full.id);
}

TEST_F(Paint_Trees, ImageCoverShowsTheMiddleBand) {
    Node* r = root();
    Image_Style is;
    is.width = px(200);
    is.height = px(50);
    is.fit = Image_Fit::Cover;
    image(r, Texture{7, 100, 100}, is);
    paint(r);
    const auto& v = render_state().vertices;
    ASSERT_EQ(v.size(), 4u);
    EXPECT_FLOAT_EQ(v[0].uv[0], 0);
    // Covering 200 by 50 with a square texture scales it to 200 by 200, of which a quarter of the
    // height is visible. Centred, that is from (1 - 0.25) / 2 = 0.375 to 0.625, while the full
    // width is shown.
    EXPECT_FLOAT_EQ(v[0].uv[1], 0.375f);
    EXPECT_FLOAT_EQ(v[2].uv[1], 0.625f);
    EXPECT_FLOAT_EQ(v[0].params[2], 3);
    EXPECT_EQ(render_state().batches.back().texture, 7u);
    EXPECT_EQ(v[0].color[3], 1) << "a zero tint paints untinted";
}

TEST_F(Paint_Trees, ScrollbarOnlyWhenContentScrolls) {
    Node* r = root();
    Style s = filled({0, 0, 0, 1}, 200, 100);
    s.overflow = {Overflow::Hidden, Overflow::Auto};
    s.scrollbar.width = px(8);
    s.scrollbar.thumb = {1, 1, 1, 1};
    s.scrollbar.track = {0.2f, 0.2f, 0.2f, 1};
    Node* b = box(r, s);
    Node* child = box(b, filled({1, 0, 0, 1}, 100, 50));
    layout_root(r, {800, 600});
    // The content is 50 high in a box of 100, so Overflow::Auto gives no bar. At 400 it overflows
    // and the bar appears.
    EXPECT_FALSE(scrollbar_geometry(b, node_box(b)->style, {0, 0}).has_v);
    node_box(child)->style.height = px(400);
    // The style was written directly, which tells layout nothing; marking the node makes the next
    // layout_root take up the new height.
    mark_dirty(child);
    layout_root(r, {800, 600});
    Scrollbar_Geometry g = scrollbar_geometry(b, node_box(b)->style, {0, 0});
    ASSERT_TRUE(g.has_v);
    EXPECT_FLOAT_EQ(g.v_track.x, 200 - 8);
    // Overlay: no gutter is reserved, the bar lies over the content's right edge.
    node_box(b)->style.scrollbar.overlay = true;
    mark_dirty(b);
    layout_root(r, {800, 600});
    Scrollbar_Geometry o = scrollbar_geometry(b, node_box(b)->style, {0, 0});
    ASSERT_TRUE(o.has_v);
    EXPECT_FLOAT_EQ(o.v_track.x, b->content_rect.x + b->content_rect.w - 8);
}

TEST_F(Paint_Trees, CanvasClipStack) {
    Canvas c;
    // Pushes and pops work only on an active canvas; the default-constructed one further down
    // leaves the clip alone.
    c.active = true;
    Render_State& rs = render_state();
    Clip_Region start = rs.current_clip;
    canvas_pop_clip(&c);  // nothing saved: nothing happens
    EXPECT_EQ(rs.current_clip.id, start.id);
    // The stack has room for 16 regions. The seventeenth push still intersects the current clip
    // but saves nothing.
    for (int i = 0; i < 17; ++i) canvas_push_clip(&c, {float(i), 0, 800, 600});
    EXPECT_EQ(c._clip_count, 16);
    EXPECT_FLOAT_EQ(rs.current_clip.rect.x, 16);  // the seventeenth still narrowed
    EXPECT_FLOAT_EQ(c._clip_stack[15].rect.x, 14);  // the region before the sixteenth push
    // The first of these pops restores the region from before the sixteenth push, undoing the
    // unsaved seventeenth along with it. Sixteen pops thus bring back the starting clip.
    for (int i = 0; i < 16; ++i) canvas_pop_clip(&c);
    EXPECT_EQ(rs.current_clip.id, start.id);
    canvas_push_clip(&c, {900, 900, 10, 10});  // outside: empty
    EXPECT_EQ(rs.current_clip.rect.w, 0);
    EXPECT_EQ(rs.current_clip.rect.h, 0);
    canvas_pop_clip(&c);
    Canvas off;
    canvas_push_clip(&off, {0, 0, 1, 1});
    canvas_push_clip(nullptr, {0, 0, 1, 1});
    EXPECT_EQ(rs.current_clip.id, start.id);
}

}  // namespace
}  // namespace qv
