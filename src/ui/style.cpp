/*
 * Turns styles into numbers the layout can use: lengths become pixels, state patches are laid over
 * a base style, and text settings are inherited from a parent context. Edges, corners, borders and
 * text sizes go through resolve_length, which reads the shared base font size. Changing that size
 * affects later calls, not values already resolved.
 */
#include "ui/style.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {
float g_base_font_size = 16;
}

float base_font_size() { return g_base_font_size; }

void set_base_font_size(float px) {
    // A rem that is not a positive number would turn every rem length into NaN or a negative.
    if (std::isfinite(px) && px > 0) g_base_font_size = px;
}

float resolve_length(Length l, float reference, float em) {
    float v;
    switch (l.unit) {
    case Unit::Px: v = l.value; break;
    case Unit::Percent: v = l.value * reference / 100.0f; break;
    case Unit::Rem: v = l.value * g_base_font_size; break;
    case Unit::Em: v = l.value * em; break;
    // Auto ends here as 0, so a caller that treats automatic sizes specially must test the unit
    // first.
    default: return 0;
    }
    // A NaN length would poison every size it touches and the layout cache with it.
    return std::isnan(v) ? 0.0f : v;
}

// Top and bottom percentages use the height: in a 200 by 100 reference, 10 percent is 10 at the
// top and 20 at the left.
Edge_Values resolve_edges(const Edges& e, float rw, float rh, float em) {
    return {resolve_length(e.top, rh, em), resolve_length(e.right, rw, em),
            resolve_length(e.bottom, rh, em), resolve_length(e.left, rw, em)};
}

Corner_Values resolve_corners(const Corners& c, float reference, float em) {
    return {resolve_length(c.top_left, reference, em), resolve_length(c.top_right, reference, em),
            resolve_length(c.bottom_right, reference, em),
            resolve_length(c.bottom_left, reference, em)};
}

Edge_Values resolve_border_widths(const Border& b, float em) {
    auto side = [&](const Border_Side& s) {
        // A side set to zero still wins over the common width, because presence is tested, not
        // value.
        Length l = s.width ? *s.width : b.width;
        return std::max(resolve_length(l, em, em), 0.0f);
    };
    return {side(b.top), side(b.right), side(b.bottom), side(b.left)};
}

void style_apply_patch(Style& style, const Box_Patch& patch) {
    if (patch.background) style.background = *patch.background;
    // The whole border is replaced, its side overrides included; nothing is merged.
    if (patch.border) style.border = *patch.border;
    if (patch.radius) style.radius = *patch.radius;
    if (patch.shadow) style.shadow = *patch.shadow;
    if (patch.opacity) style.opacity = *patch.opacity;
    if (patch.transform) style.transform = *patch.transform;
}

Style style_for_state(const Style& style, Node_State state) {
    Style s = style;
    // Later patches win: a node both hovered and pressed takes the pressed background if both set
    // one.
    if (state.disabled) style_apply_patch(s, style.disabled);
    if (state.hovered) style_apply_patch(s, style.hover);
    if (state.pressed) style_apply_patch(s, style.pressed);
    if (state.focused) style_apply_patch(s, style.focused);
    return s;
}

Text_Context text_context_apply_style(const Text_Context& parent, const Text_Style& st) {
    Text_Context c = parent;
    if (st.size) c.size = resolve_length(*st.size, parent.size, parent.size);
    if (st.weight) {
        float w = *st.weight;
        c.weight = (w > 0) ? std::clamp(w, 1.0f, 1000.0f) : 400.0f;  // NaN fails w > 0
    }
    // Uses the size resolved above: parent 16, size 2em and line height 150 percent give 32 and
    // 48.
    if (st.line_height) c.line_height = resolve_length(*st.line_height, c.size, c.size);
    if (st.color) c.color = *st.color;
    if (st.align) c.align = *st.align;
    if (st.wrap) c.wrap = *st.wrap;
    if (st.max_lines) c.max_lines = *st.max_lines;
    if (st.ellipsis) c.ellipsis = *st.ellipsis;
    if (st.selectable) c.selectable = *st.selectable;
    if (st.selection_color) c.selection_color = *st.selection_color;
    if (st.preserve_spaces) c.preserve_spaces = *st.preserve_spaces;
    if (st.font) c.font = st.font;
    return c;
}

}  // namespace qv
