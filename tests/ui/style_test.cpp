/*
 * Checks how style values become concrete numbers: text contexts derived from a parent, state
 * patches laid over a base style, and lengths, edges and borders resolved to floats. The tests
 * build plain values, pass them through a resolver and compare the outcome, mostly row by row from
 * a table. The base font size is shared state outside the tests, so those that resolve rem lengths
 * set it to 16 first instead of relying on the order they run in.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ui/style.h"

namespace qv {
namespace {

// Positive weights are clamped to 1 through 1000, so 1500 gives 1000 and 0.5 gives 1. Zero,
// negative and NaN weights give 400; the parent's 300 is there to show that they do not inherit.
TEST(Style, WeightIsClampedOrDefaulted) {
    struct Case {
        float in, want;
    } cases[] = {{1500, 1000}, {0.5f, 1}, {0, 400}, {-3, 400}, {std::nanf(""), 400}, {700, 700}};
    for (const Case& c : cases) {
        Text_Context parent;
        parent.weight = 300;
        Text_Style st;
        st.weight = c.in;
        EXPECT_FLOAT_EQ(text_context_apply_style(parent, st).weight, c.want) << c.in;
    }
}

// The font size resolves against the parent's size, the line height against the size just
// resolved. With a parent of 14, 150% gives 21 and a line height of 2em then gives 42; 2em gives
// 28, and 50% of that is 14.
TEST(Style, SizeAndLineHeightResolveAgainstTheRightBase) {
    Text_Context parent;
    parent.size = 14;
    set_base_font_size(16);
    struct Case {
        Length size;
        std::optional<Length> line_height;
        float want_size, want_line;
    } cases[] = {
        {percent(150), em(2), 21, 42},
        {em(2), percent(50), 28, 14},
        {rem(1), px(20), 16, 20},
        {px(10), Length{}, 10, 0},
        {Length{}, std::nullopt, 0, 0},  // an Auto size resolves to 0
    };
    for (const Case& c : cases) {
        Text_Style st;
        st.size = c.size;
        st.line_height = c.line_height;
        Text_Context out = text_context_apply_style(parent, st);
        EXPECT_FLOAT_EQ(out.size, c.want_size);
        EXPECT_FLOAT_EQ(out.line_height, c.want_line);
    }
}

TEST(Style, UnsetFieldsInheritAndLineHeightStaysANumber) {
    Text_Context parent;
    parent.size = 12;
    parent.color = {1, 0, 0, 1};
    parent.wrap = Text_Wrap::Anywhere;
    Text_Context out = text_context_apply_style(parent, Text_Style{});
    EXPECT_EQ(out, parent);
    // NaN compares unequal even to itself, so an unset line height kept as NaN could make a
    // context differ from its own copy.
    EXPECT_FALSE(std::isnan(out.line_height));
    EXPECT_FLOAT_EQ(out.line_height, 0);
}

// Each patch changes only the fields it sets, and a later one wins. The rows fix the order as
// disabled, hover, pressed: hovered and disabled together give hover's red background but keep the
// 0.5 opacity from disabled.
TEST(Style, PatchesApplyInStateOrder) {
    Style s;
    s.background = paint_solid({0, 0, 0, 1});
    s.disabled.background = paint_solid({1, 1, 1, 1});
    s.disabled.opacity = 0.5f;
    s.hover.background = paint_solid({1, 0, 0, 1});
    s.hover.radius = corners_all(px(4));
    s.pressed.background = paint_solid({0, 1, 0, 1});
    s.focused.transform = Transform{{2, 3}, std::nullopt, 0};

    struct Case {
        Node_State state;
        Color background;
        std::optional<float> opacity;
    } cases[] = {
        {{}, {0, 0, 0, 1}, std::nullopt},
        {{.hovered = true}, {1, 0, 0, 1}, std::nullopt},
        {{.hovered = true, .pressed = true}, {0, 1, 0, 1}, std::nullopt},
        {{.hovered = true, .disabled = true}, {1, 0, 0, 1}, 0.5f},
        {{.disabled = true}, {1, 1, 1, 1}, 0.5f},
    };
    for (const Case& c : cases) {
        Style out = style_for_state(s, c.state);
        EXPECT_EQ(out.background.color, c.background);
        EXPECT_EQ(out.opacity, c.opacity);
    }
    Style hp = style_for_state(s, {.hovered = true, .pressed = true, .focused = true});
    EXPECT_EQ(hp.radius, corners_all(px(4)));  // from hover; pressed leaves radius alone
    EXPECT_FLOAT_EQ(hp.transform.translate.x, 2);
}

// A side with its own width overrides the common one, and the bottom, left unset, falls back to 1.
// The negative left width becomes 0, and 50% of the em size 10 gives 5.
TEST(Style, BorderSidesOverrideTheCommonWidth) {
    Border b;
    b.width = px(1);
    b.top.width = px(2);
    b.left.width = px(-4);
    b.right.width = percent(50);  // percentages of the em size
    Edge_Values e = resolve_border_widths(b, 10);
    EXPECT_FLOAT_EQ(e.top, 2);
    EXPECT_FLOAT_EQ(e.right, 5);
    EXPECT_FLOAT_EQ(e.bottom, 1);
    EXPECT_FLOAT_EQ(e.left, 0);
}

// Percentages take the 300 and em the 10 passed below, while rem takes the base size: 10% is 30,
// 1.5em is 15, 2rem is 32. An unset length, a NaN and a unit value outside the known ones resolve
// to 0.
TEST(Style, LengthsResolveByUnit) {
    set_base_font_size(16);
    struct Case {
        Length l;
        float want;
    } cases[] = {{px(7), 7},         {percent(10), 30}, {rem(2), 32},
                 {em(1.5f), 15},     {Length{}, 0},     {px(std::nanf("")), 0},
                 {Length{5, Unit(9)}, 0}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(resolve_length(c.l, 300, 10), c.want);
    // Vertical edges take percentages of the height and horizontal ones of the width: 10% of 100
    // and of 300.
    Edge_Values pad = resolve_edges(edges_all(percent(10)), 300, 100, 16);
    EXPECT_FLOAT_EQ(pad.top, 10);
    EXPECT_FLOAT_EQ(pad.bottom, 10);
    EXPECT_FLOAT_EQ(pad.left, 30);
    EXPECT_FLOAT_EQ(pad.right, 30);
    set_base_font_size(-1);  // refused
    EXPECT_FLOAT_EQ(base_font_size(), 16);
}

}  // namespace
}  // namespace qv
