/*
 * Turns a box's content rectangle, overflow style and scroll range into track and thumb
 * rectangles, working out the horizontal bar like the vertical one with the axes swapped.
 */
#include "ui/scrollbar.h"

#include <algorithm>

namespace qv {

static bool scrolls(Overflow o) { return o == Overflow::Scroll || o == Overflow::Auto; }

Scrollbar_Geometry scrollbar_geometry(const Node* n, const Style& st, Vec2 offset) {
    Scrollbar_Geometry g;
    if (!n || st.scrollbar.width.unit == Unit::Auto) return g;
    float em = n->ctx.size;
    float w = resolve_length(st.scrollbar.width, em, em);
    // Negated so that a NaN width also gives no bars.
    if (!(w > 0)) return g;
    float v_gutter = 0, h_gutter = 0;
    if (!st.scrollbar.overlay) {
        if (scrolls(st.overflow.y)) v_gutter = w;
        if (scrolls(st.overflow.x)) h_gutter = w;
    }
    Rect c = n->content_rect;
    c.x += offset.x;
    c.y += offset.y;
    g.has_v = scrolls(st.overflow.y) && n->scroll_max.y > 0;
    g.has_h = scrolls(st.overflow.x) && n->scroll_max.x > 0;
    float min_thumb = st.scrollbar.min_thumb;
    if (g.has_v) {
        // A reserved gutter whose bar is absent lengthens the track by w; two overlay bars each
        // give up w, so they don't cross in the corner.
        float len = std::max(c.h + h_gutter - (g.has_h ? w : 0), 0.0f);
        // With len and c.h 200 and scroll_max.y 600 the thumb is 50; the outer min stops min_thumb
        // outgrowing a short track.
        float thumb = std::min(std::max(len * c.h / std::max(float(n->scroll_max.y) + c.h, 1.0f), min_thumb), len);
        float x = c.x + c.w + v_gutter - w;
        g.v_track = {x, c.y, w, len};
        float t = float(n->scroll_display.y / n->scroll_max.y);
        g.v_thumb = {x, c.y + t * (len - thumb), w, thumb};
    }
    if (g.has_h) {
        float len = std::max(c.w + v_gutter - (g.has_v ? w : 0), 0.0f);
        float thumb = std::min(std::max(len * c.w / std::max(float(n->scroll_max.x) + c.w, 1.0f), min_thumb), len);
        float y = c.y + c.h + h_gutter - w;
        g.h_track = {c.x, y, len, w};
        // has_h guarantees a divisor above zero.
        float t = float(n->scroll_display.x / n->scroll_max.x);
        g.h_thumb = {c.x + t * (len - thumb), y, thumb, w};
    }
    return g;
}

}  // namespace qv
