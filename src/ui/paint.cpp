/*
 * Draws a laid-out node tree as quads, walking it from parent to child. paint_node sends each node
 * to the code for its kind: interactables add input state for what they wrap, boxes paint their
 * decorations and recurse, and text, images and custom nodes are leaves. Offset, clip, state,
 * opacity and transform travel down as arguments, while the shared Render_State holds the clip and
 * transform that drawing uses. The transform is put back after each box or leaf, but the clip is
 * not, so set_clip has to run before anything is drawn. Node rects are read as they stand, so
 * layout must come first.
 */
#include "ui/paint.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "ui/canvas.h"
#include "ui/shaping.h"
#include "ui/text_layout.h"
#include "ui/window.h"
#include "platform/frame_schedule.h"

namespace qv {
namespace {

// Rounds halves away from zero by flooring the magnitude: 2.5 gives 3 and -2.5 gives -3, where a
// plain floor(v + 0.5) would give -2.
float round_half_away(float v) { return v < 0 ? -std::floor(-v + 0.5f) : std::floor(v + 0.5f); }
float clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

float lerp(float a, float b, float e) { return a + (b - a) * e; }
Vec2 lerp(Vec2 a, Vec2 b, float e) { return {lerp(a.x, b.x, e), lerp(a.y, b.y, e)}; }
Color lerp(Color a, Color b, float e) { return {lerp(a.r, b.r, e), lerp(a.g, b.g, e), lerp(a.b, b.b, e), lerp(a.a, b.a, e)}; }
Length lerp(Length a, Length b, float e) {
    // Lengths in different units have no common scale to blend on, so the start value holds until
    // e reaches 1 and the end value then takes over in one step.
    if (a.unit == b.unit) return {lerp(a.value, b.value, e), b.unit};
    return e >= 1 ? b : a;
}
Corners lerp(const Corners& a, const Corners& b, float e) {
    return {lerp(a.top_left, b.top_left, e), lerp(a.top_right, b.top_right, e),
            lerp(a.bottom_right, b.bottom_right, e), lerp(a.bottom_left, b.bottom_left, e)};
}
Paint lerp(Paint a, Paint b, float e) {
    // A missing paint next to a solid one becomes a solid of default colour, so the background
    // fades in or out instead of switching at the end. Other mismatched kinds, such as solid and
    // linear, keep the old paint until e reaches 1.
    if (a.kind == Paint_Kind::None && b.kind == Paint_Kind::Solid) a = Paint{Paint_Kind::Solid, {}, {}, {}, {}};
    if (b.kind == Paint_Kind::None && a.kind == Paint_Kind::Solid) b = Paint{Paint_Kind::Solid, {}, {}, {}, {}};
    if (a.kind != b.kind) return e >= 1 ? b : a;
    return {b.kind, lerp(a.color, b.color, e), lerp(a.color2, b.color2, e), lerp(a.start, b.start, e),
            lerp(a.end, b.end, e)};
}
// Fills each side's unset width and colour from the border-wide values. It works on a copy, so the
// style passed in keeps its unset sides.
Border complete(Border b) {
    for (Border_Side* s : {&b.top, &b.right, &b.bottom, &b.left}) {
        if (!s->width) s->width = b.width;
        if (!s->color) s->color = b.color;
    }
    return b;
}
Border lerp(const Border& fa, const Border& fb, float e) {
    // Both borders are completed first because the loop below dereferences every side's width and
    // colour, which would be undefined for an unset optional.
    Border a = complete(fa), b = complete(fb);
    Border r;
    r.width = lerp(a.width, b.width, e);
    r.color = lerp(a.color, b.color, e);
    Border_Side* rs[] = {&r.top, &r.right, &r.bottom, &r.left};
    const Border_Side* as[] = {&a.top, &a.right, &a.bottom, &a.left};
    const Border_Side* bs[] = {&b.top, &b.right, &b.bottom, &b.left};
    for (int i = 0; i < 4; ++i) {
        rs[i]->width = lerp(*as[i]->width, *bs[i]->width, e);
        rs[i]->color = lerp(*as[i]->color, *bs[i]->color, e);
    }
    return r;
}
Shadow lerp(const Shadow& a, const Shadow& b, float e) {
    return {lerp(a.color, b.color, e), lerp(a.offset, b.offset, e), lerp(a.blur, b.blur, e), lerp(a.spread, b.spread, e)};
}
std::optional<float> lerp_opt(std::optional<float> a, std::optional<float> b, float e) {
    // Unset on both ends stays unset; on one end it counts as 1. Halfway from unset to 0.5 is
    // therefore 0.75.
    if (!a && !b) return std::nullopt;
    return lerp(a.value_or(1), b.value_or(1), e);
}
Transform lerp(const Transform& a, const Transform& b, float e) {
    Transform r;
    r.translate = lerp(a.translate, b.translate, e);
    r.rotate = lerp(a.rotate, b.rotate, e);
    // A missing scale counts as 1 on both axes, and the result stays unset when neither end has
    // one.
    if (a.scale || b.scale) r.scale = lerp(a.scale.value_or(Vec2{1, 1}), b.scale.value_or(Vec2{1, 1}), e);
    return r;
}

// Finds the input state of the window being painted, falling back to the active window when the
// current one is no longer live. Null when there is neither, and paint_node then adds no hover,
// press or focus.
Input_State* painting_input() {
    UI_Shared_State& ui = ui_state();
    Window* w = window_is_live(ui.current_window) ? ui.current_window : active_window();
    return w ? &w->_input : nullptr;
}

bool clips(Overflow o) { return o != Overflow::Visible; }

Rect rect_offset(Rect r, Vec2 o) { return {r.x + o.x, r.y + o.y, r.w, r.h}; }

// NaN in either argument yields the other one: a is tested here, and std::max returns its first
// argument when the comparison with b fails. A clip starting at -infinity with infinite width has
// a NaN right edge, and the box's own edge then wins.
float nan_max(float a, float b) { return std::isnan(a) ? b : std::max(a, b); }
float nan_min(float a, float b) { return std::isnan(a) ? b : std::min(a, b); }

void set_clip(const Clip_Region& clip) {
    Render_State& rs = render_state();
    // Clips are compared by id alone, so any code that alters a Clip_Region has to give it a fresh
    // id or the change goes unnoticed here. A real change starts a new batch on the same texture,
    // and equal ids cost nothing.
    if (clip.id != rs.current_clip.id) {
        rs.current_clip = clip;
        begin_batch(rs.current_texture);
    }
}

Color with_alpha(Color c, float factor) {
    c.a *= factor;
    return c;
}

// Looks through interactable wrappers, so a wrapped box sorts by its own z_index. Content that is
// not a box counts as 0.
int32_t box_z(Node* n) {
    Node* c = interactable_content(n);
    Box_Data* b = node_box(c);
    return b ? b->style.z_index : 0;
}

// Moves the node's running transition on by one frame and replaces resolved with the blended
// style. The caller must pass a style whose transition is above 0, since the elapsed time is
// divided by it.
void run_transition(Node* n, Style& resolved, Node_State state) {
    float dt = ui_state().frame_dt;
    if (!n->_anim_initialized || !(state == n->_anim_state)) {
        // A change of state in mid-transition starts again from the style last shown, so nothing
        // jumps. The first paint has no earlier style and starts from the target itself.
        n->_anim_from = n->_anim_initialized ? n->_anim_current : resolved;
        n->_anim_state = state;
        n->_anim_elapsed = 0;
        n->_anim_active = true;
        n->_anim_initialized = true;
    }
    // With no transition running, a style edited without a change of state shows at once and
    // becomes the starting point of the next transition.
    if (!n->_anim_active) {
        n->_anim_current = resolved;
        return;
    }
    n->_anim_elapsed += dt;
    float t = clamp01(n->_anim_elapsed / resolved.transition);
    if (t >= 1) {
        n->_anim_active = false;
        n->_anim_current = resolved;
        return;
    }
    // Cubic ease-out: fast at first, slow at the end. At half the time, t = 0.5 gives e = 1 -
    // 0.125 = 0.875.
    float e = 1 - (1 - t) * (1 - t) * (1 - t);
    resolved = style_transition_lerp(n->_anim_from, resolved, e);
    n->_anim_current = resolved;
    frame_request();  // the transition moves on next frame
}

// Paints a box in a fixed order: its decorations under the clip it was given, its children under a
// narrower clip if it hides overflow, then its scrollbars on top. The clip for the children is
// worked out before anything is drawn.
void paint_box(Node* n, Box_Data& box, Vec2 offset, const Clip_Region& clip, Node_State state, float opacity,
               const Affine& inherited) {
    // Most boxes are in no state and no transition: painted from their own style, not a copy.
    const bool plain = !state.disabled && !state.hovered && !state.pressed && !state.focused && !(box.style.transition > 0);
    // Declared outside the branch because st below may refer to it until the end of the function.
    std::optional<Style> patched;
    // A box with a transition takes this path even in no state, so that leaving a hover, for
    // example, is animated back as well.
    if (!plain) {
        patched = style_for_state(box.style, state);
        if (patched->transition > 0) run_transition(n, *patched, state);
    }
    const Style& st = plain ? box.style : *patched;
    // Opacity multiplies down the tree: 0.5 inside 0.5 paints at 0.25.
    float op = opacity * (st.opacity ? clamp01(*st.opacity) : 1.0f);
    float em = n->ctx.size;

    Affine xf = inherited;
    const Transform& tr = st.transform;
    bool has_scale = tr.scale && !(tr.scale->x == 1 && tr.scale->y == 1);
    if (!(tr.translate.x == 0 && tr.translate.y == 0) || tr.rotate != 0 || has_scale) {
        // Rotation and scale act about the centre of the box as painted, which is why the offset
        // is part of it. The chain moves the centre to the origin, scales, rotates, moves back and
        // then translates. A box from x = 40 to 60 scaled by 2 therefore covers 30 to 70.
        Vec2 c{n->rect.x + n->rect.w / 2 + offset.x, n->rect.y + n->rect.h / 2 + offset.y};
        float sx = tr.scale ? tr.scale->x : 1, sy = tr.scale ? tr.scale->y : 1;
        float cs = std::cos(tr.rotate), sn = std::sin(tr.rotate);
        Affine rs;
        rs.m[0] = cs * sx;
        rs.m[1] = -sn * sy;
        rs.m[3] = sn * sx;
        rs.m[4] = cs * sy;
        xf = affine_multiply(xf, affine_translate(tr.translate.x, tr.translate.y));
        xf = affine_multiply(xf, affine_translate(c.x, c.y));
        xf = affine_multiply(xf, rs);
        xf = affine_multiply(xf, affine_translate(-c.x, -c.y));
    }
    bool identity = affine_is_identity(xf);

    // Child clip.
    Clip_Region child = clip;
    bool cx = clips(st.overflow.x), cy = clips(st.overflow.y);
    if (cx || cy) {
        Rect cb = rect_offset(n->content_rect, offset);
        Vec2 centre{cb.x + cb.w / 2, cb.y + cb.h / 2};
        Vec2 half{cb.w / 2, cb.h / 2};
        Rect bounds = cb;
        // The clip rectangle is axis-aligned, so a transformed box clips to the bounds of its four
        // moved corners. When rotated, those bounds reach beyond the box itself. The half extents
        // are scaled by the lengths of the matrix columns, which a rotation leaves unchanged.
        if (!identity) {
            Vec2 p[4] = {affine_apply(xf, {cb.x, cb.y}), affine_apply(xf, {cb.x + cb.w, cb.y}),
                         affine_apply(xf, {cb.x + cb.w, cb.y + cb.h}), affine_apply(xf, {cb.x, cb.y + cb.h})};
            float x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
            for (const Vec2& q : p) {
                x0 = std::min(x0, q.x);
                x1 = std::max(x1, q.x);
                y0 = std::min(y0, q.y);
                y1 = std::max(y1, q.y);
            }
            bounds = {x0, y0, x1 - x0, y1 - y0};
            centre = affine_apply(xf, centre);
            half.x *= std::sqrt(xf.m[0] * xf.m[0] + xf.m[3] * xf.m[3]);
            half.y *= std::sqrt(xf.m[1] * xf.m[1] + xf.m[4] * xf.m[4]);
        }
        Rect r = child.rect;
        // Each axis is narrowed by itself, so a box can clip sideways and still let content run
        // out below. Ranges that do not meet give size 0 rather than a negative one.
        if (cx) {
            float l = nan_max(r.x, bounds.x), rt = nan_min(r.x + r.w, bounds.x + bounds.w);
            r.x = l;
            r.w = rt - l > 0 ? rt - l : 0;
        }
        if (cy) {
            float t = nan_max(r.y, bounds.y), b = nan_min(r.y + r.h, bounds.y + bounds.h);
            r.y = t;
            r.h = b - t > 0 ? b - t : 0;
        }
        bool changed = !(r == child.rect);
        child.rect = r;
        bool rounded = false;
        if (cb.w > 0 && cb.h > 0) {
            float shorter = std::min(n->rect.w, n->rect.h);
            // Radii are resolved against the border box, but the clip follows the content box, so
            // each corner loses the larger inset of its two edges. A radius of 12 with border plus
            // padding of 4 on the left and 6 on top leaves 6. Insets at least as large as the
            // radius leave a square corner.
            Corner_Values rad = resolve_corners(st.radius, shorter, em);
            auto lim = [&](float v) { return std::clamp(v, 0.0f, std::max(shorter / 2, 0.0f)); };
            Edge_Values in{n->border.top + n->padding.top, n->border.right + n->padding.right,
                           n->border.bottom + n->padding.bottom, n->border.left + n->padding.left};
            Corner_Values inner{std::max(lim(rad.top_left) - std::max(in.left, in.top), 0.0f),
                                std::max(lim(rad.top_right) - std::max(in.right, in.top), 0.0f),
                                std::max(lim(rad.bottom_right) - std::max(in.right, in.bottom), 0.0f),
                                std::max(lim(rad.bottom_left) - std::max(in.left, in.bottom), 0.0f)};
            if (inner.top_left > 0 || inner.top_right > 0 || inner.bottom_right > 0 || inner.bottom_left > 0) {
                rounded = true;
                float cap = std::min(cb.w, cb.h) / 2;
                inner = {std::min(inner.top_left, cap), std::min(inner.top_right, cap),
                         std::min(inner.bottom_right, cap), std::min(inner.bottom_left, cap)};
                // Shapes of outer boxes stay in the list, so nested rounded clips add up. Once
                // max_clip_shapes is reached, further boxes clip by rectangle alone.
                if (child.count < max_clip_shapes) child.shapes[child.count++] = Clip_Shape{centre, half, inner};
            }
        }
        // The new id is what makes set_clip notice the altered region. If nothing changed, the
        // children keep the parent's id and can stay in its batch.
        if (rounded || changed) child.id = next_clip_id();
    }

    // Written as a negated test so that a NaN size also stops here. Any transition has already
    // moved on above, whether or not the box is drawn.
    if (!(clip.rect.w > 0) || !(clip.rect.h > 0)) return;
    Render_State& rs = render_state();
    Affine entry = rs.current_affine;
    set_clip(clip);
    rs.current_affine = xf;
    paint_box_decorations(rect_offset(n->rect, offset), st, em, op);

    if (child.rect.w > 0 && child.rect.h > 0 && !n->_children.empty()) {
        // Scrolling moves children the opposite way: with 30 scrolled, a child at y = 100 paints
        // at 70. For a virtual-list host the vertical scroll is not applied here.
        Vec2 co{offset.x - float(n->scroll_display.x),
                box.virtual_state ? offset.y : offset.y - float(n->scroll_display.y)};
        bool any_z = false;
        for (Node* c : n->_children) any_z = any_z || box_z(c) != 0;
        // Sorting needs a copy of the child list, because _children is also the layout order and
        // must not change. The copy is made just when some child has a non-zero z.
        if (any_z) {
            std::vector<Node*> order = n->_children;
            // The sort is stable, so equal z keeps child order: z values 0, 1, 0, -1 paint as the
            // fourth, first, third and second child.
            std::stable_sort(order.begin(), order.end(), node_z_less);
            for (Node* c : order) paint_node(c, co, child, state, op, xf);
        } else {
            // Index loop: a custom node's drawing may not change the tree, but stay safe anyway.
            for (size_t i = 0; i < n->_children.size(); ++i) paint_node(n->_children[i], co, child, state, op, xf);
        }
    }
    rs.current_affine = xf;
    // Children leave their own clip behind. Going back to the box's incoming clip, with the
    // unscrolled offset, keeps the scrollbars in place and outside the content clip.
    set_clip(clip);
    paint_scrollbars(n, st, offset, op);
    rs.current_affine = entry;
}

}  // namespace

// Starts from the target style and blends just the fields named below; everything else takes its
// target value on the first frame.
Style style_transition_lerp(const Style& from, const Style& to, float e) {
    Style r = to;
    r.background = lerp(from.background, to.background, e);
    r.border = lerp(from.border, to.border, e);
    r.radius = lerp(from.radius, to.radius, e);
    r.shadow = lerp(from.shadow, to.shadow, e);
    r.opacity = lerp_opt(from.opacity, to.opacity, e);
    r.transform = lerp(from.transform, to.transform, e);
    return r;
}

bool node_z_less(Node* a, Node* b) { return box_z(a) < box_z(b); }

// Gives the colour of a paint at one point of rect. Gradient ends are fractions of the rect, and
// the point is projected onto the line between them. From (0,0) to (1,0) over a rect at x = 100
// with width 200, the point x = 150 gives t = 0.25.
Color paint_color_at(const Paint& p, Vec2 point, Rect rect) {
    switch (p.kind) {
    case Paint_Kind::None: return {0, 0, 0, 0};
    case Paint_Kind::Solid: return p.color;
    case Paint_Kind::Linear: break;
    }
    Vec2 d{p.end.x - p.start.x, p.end.y - p.start.y};
    float dd = d.x * d.x + d.y * d.y;
    // Start and end coincide, so there is no direction to project on and the division below would
    // be by zero.
    if (!(dd > 0)) return p.color;
    Vec2 u{(point.x - rect.x) / std::max(1.0f, rect.w), (point.y - rect.y) / std::max(1.0f, rect.h)};
    float t = clamp01(((u.x - p.start.x) * d.x + (u.y - p.start.y) * d.y) / dd);
    return lerp(p.color, p.color2, t);
}

// Draws the shadow first and then background and border together as one quad, so the shadow lies
// beneath. Text and images do not come through here.
void paint_box_decorations(Rect rect, const Style& st, float em, float opacity) {
    const Border& b = st.border;
    float bw[4];
    const Border_Side* sides[4] = {&b.top, &b.right, &b.bottom, &b.left};
    // Order is top, right, bottom, left, the same as in the quad's border arrays. A side without
    // its own width takes the border-wide one, and negative widths become 0.
    for (int i = 0; i < 4; ++i)
        bw[i] = std::max(resolve_length(sides[i]->width ? *sides[i]->width : b.width, em, em), 0.0f);
    bool any_border = bw[0] > 0 || bw[1] > 0 || bw[2] > 0 || bw[3] > 0;
    if (st.background.kind == Paint_Kind::None && !any_border && !(st.shadow.color.a > 0)) return;
    float shorter = std::min(rect.w, rect.h);
    Corner_Values rv = resolve_corners(st.radius, shorter, em);
    // Caps a radius at half the shorter side: a radius of 30 on a 100 by 40 box becomes 20. The
    // inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    auto lim = [](float v, float s) { return std::clamp(v, 0.0f, std::max(s / 2, 0.0f)); };
    float radii[4] = {lim(rv.top_left, shorter), lim(rv.top_right, shorter), lim(rv.bottom_right, shorter),
                      lim(rv.bottom_left, shorter)};
    uint32_t tex = render_state().ui_texture;

    if (st.shadow.color.a > 0 && opacity > 0) {
        float blur = resolve_length(st.shadow.blur, em, em), spread = resolve_length(st.shadow.spread, em, em);
        Rect sb{rect.x + st.shadow.offset.x - spread, rect.y + st.shadow.offset.y - spread, rect.w + 2 * spread,
                rect.h + 2 * spread};
        float a = st.shadow.color.a * opacity;
        // A negative spread can shrink the shadow to nothing, in which case no quad is emitted.
        if (a > 0 && sb.w > 0 && sb.h > 0) {
            float ss = std::min(sb.w, sb.h);
            Corner_Values sr = resolve_corners(st.radius, ss, em);
            Quad_Params q;
            float g = std::max(blur, 0.0f);
            // The quad is larger than the shadow shape to leave room for the blur, while center
            // and half still describe the shape. A 100 wide box with spread 4 and blur 10 has a
            // shape 108 wide in a quad 128 wide.
            q.rect = {sb.x - g, sb.y - g, sb.w + 2 * g, sb.h + 2 * g};
            Color c = with_alpha(st.shadow.color, opacity);
            for (Color& k : q.corners) k = c;
            q.radii[0] = lim(sr.top_left, ss);
            q.radii[1] = lim(sr.top_right, ss);
            q.radii[2] = lim(sr.bottom_right, ss);
            q.radii[3] = lim(sr.bottom_left, ss);
            // The blur passed on has a floor of 0.5, even for a sharp shadow.
            q.blur = std::max(blur, 0.5f);
            q.mode = float(Quad_Mode::Shadow);
            q.texture = tex;
            q.center = {sb.x + sb.w / 2, sb.y + sb.h / 2};
            q.half = {sb.w / 2, sb.h / 2};
            emit_quad_ex(q);
        }
    }
    if (st.background.kind != Paint_Kind::None || any_border) {
        Quad_Params q;
        q.rect = rect;
        Vec2 corners[4] = {{rect.x, rect.y}, {rect.x + rect.w, rect.y}, {rect.x + rect.w, rect.y + rect.h},
                           {rect.x, rect.y + rect.h}};
        // A gradient is sampled at the four corners alone, so those colours are all the quad knows
        // of it. With no background the corners are transparent and just the border shows.
        for (int i = 0; i < 4; ++i) q.corners[i] = with_alpha(paint_color_at(st.background, corners[i], rect), opacity);
        for (int i = 0; i < 4; ++i) {
            q.border_colors[i] = with_alpha(sides[i]->color ? *sides[i]->color : b.color, opacity);
            q.border_widths[i] = bw[i];
            q.radii[i] = radii[i];
        }
        q.mode = float(Quad_Mode::Box);
        q.texture = tex;
        q.center = {rect.x + rect.w / 2, rect.y + rect.h / 2};
        q.half = {rect.w / 2, rect.h / 2};
        emit_quad_ex(q);
    }
}

// What a text node's glyph quads are made from besides a keeper's key: the size, its place and
// alignment, its lines, its shaping and its bytes (tabs and breaks draw nothing).
static void text_quads_source(const Text_Data& t, const Node* n, const Glyph_Run_Params& p, std::vector<uint8_t>& out) {
    // The caller reuses this buffer for many nodes; clearing it empties the contents but normally
    // keeps the storage.
    out.clear();
    auto put_bytes = [&](const void* data, size_t bytes) {
        const uint8_t* b = static_cast<const uint8_t*>(data);
        out.insert(out.end(), b, b + bytes);
    };
    // Values are added field by field, not as whole structs, so that padding bytes with arbitrary
    // contents cannot make equal text look different.
    auto put = [&](const auto& value) { put_bytes(&value, sizeof value); };
    const int32_t align = int32_t(n->ctx.align);
    const uint64_t lines = t.lines.size(), items = t.shaped.size();
    put(p.size);
    put(p.px);
    put(align);
    put(n->rect.w);
    // The counts precede their arrays, so different splits between lines and items cannot produce
    // the same bytes. The text needs no length because it comes last.
    put(lines);
    for (const Text_Line& l : t.lines) {
        put(l.first);
        put(l.last);
        put(l.width);
        put(l.ascent);
        put(l.descent);
        put(l.height);
    }
    put(items);
    for (const Shaped_Item& it : t.shaped) {
        put(it.glyph_index);
        put(it.cluster);
        put(it.offset);
        put(it.advance);
        put(it.base_advance);
        put(it.font);
    }
    const std::string& vis = text_visible(t);
    put_bytes(vis.data(), vis.size());
}

// Draws a text node's lines, either by copying the quads kept from an earlier paint or by emitting
// highlights and glyphs line by line.
void paint_text_node(Node* n, Text_Data& t, Vec2 offset, Node_State state, float opacity) {
    if (t.text.empty()) return;
    // Lines made with fonts since replaced point at released variants: lay out again first.
    if (t.lines.empty() || t.font_generation != font_state().font_generation) layout_text(t, n->ctx, n->rect.w);
    const Text_Context& ctx = n->ctx;
    Glyph_Run_Params p;
    p.size = ctx.size;
    p.scale = current_ui_scale();
    // Glyph size in whole device pixels, at least 1: size 14 at scale 1.25 is 17.5 and becomes 18.
    p.px = std::max(int32_t(round_half_away(ctx.size * p.scale)), 1);
    Color c = ctx.color;
    const Text_Style& ts = t.style;
    // Later lines override earlier ones, so focused beats pressed, pressed beats hovered and
    // hovered beats disabled, as far as the style sets those colours.
    if (state.disabled && ts.disabled_color) c = *ts.disabled_color;
    if (state.hovered && ts.hover_color) c = *ts.hover_color;
    if (state.pressed && ts.pressed_color) c = *ts.pressed_color;
    if (state.focused && ts.focused_color) c = *ts.focused_color;
    // Kept from before opacity is applied, because the highlight colour derived from it is
    // multiplied by opacity separately. Otherwise a half-transparent text would fade its highlight
    // twice.
    Color text_color = c;
    c.a *= opacity;
    p.color = c;

    const std::string& vis = text_visible(t);
    int64_t len = int64_t(vis.size());
    int64_t s0 = 0, s1 = 0;
    bool highlight = false;
    Color hl;
    if (t.selection_active && ctx.selectable) {
        // The caret may lie before the anchor, so the two are ordered here. Clamping covers
        // offsets beyond the end of the visible text, which may be the shorter display string.
        s0 = std::clamp<int64_t>(std::min(t.selection_anchor, t.selection_caret), 0, len);
        s1 = std::clamp<int64_t>(std::max(t.selection_anchor, t.selection_caret), 0, len);
        highlight = s1 > s0;
        hl = ctx.selection_color.a > 0 ? ctx.selection_color
                                       : Color{text_color.r, text_color.g, text_color.b, 0.28f * text_color.a};
        hl.a *= opacity;
    }

    Vec2 origin{n->rect.x + offset.x, n->rect.y + offset.y};
    glyph_run_begin(p, origin);
    // Unchanged text in an unchanged place copies the quads it drew last (not with a selection,
    // whose highlights go between the lines).
    Glyph_Keeper keeper;
    thread_local std::vector<uint8_t> source;
    bool missing = false;
    if (!highlight && p.fast) {
        if (!t.kept_quads.kept) t.kept_quads.kept = new Kept_Glyph_Quads();
        // The keeper compares these bytes along with the parameters and origin. When begin returns
        // true the kept quads have been used and nothing is left to draw.
        text_quads_source(t, n, p, source);
        if (keeper.begin(t.kept_quads.kept, p, origin, {}, source)) return;
        p.missing = &missing;
    } else if (t.kept_quads.kept) {
        // Drawing this way records nothing, so the old quads are marked invalid rather than left
        // to be copied later.
        t.kept_quads.kept->valid = false;
    }
    float top = origin.y;
    const Rect& clip = render_state().current_clip.rect;
    for (const Text_Line& line : t.lines) {
        // Lines run downwards, so the first one starting below the clip ends the loop.
        if (p.fast && p.oy + (top - origin.y) > clip.y + clip.h) break;  // below the clip
        float lx = origin.x;
        if (ctx.align == Text_Align::End) lx += n->rect.w - line.width;
        else if (ctx.align == Text_Align::Center) lx += (n->rect.w - line.width) / 2;
        if (highlight) {
            float x = lx, left = 0, right = 0;
            bool any = false;
            for (int64_t i = line.first; i < line.last; ++i) {
                Shaped_Item& it = t.shaped[size_t(i)];
                float a = hinted_advance(t, it, ctx.size);
                // An item covers the bytes from its cluster up to the next item's, or to the end
                // of the text. With clusters 0, 1, 3 and a selection from 1 to 3, just the second
                // item matches. The matches of a line merge into one rectangle, drawn before its
                // glyphs so that it lies behind them.
                int64_t next = size_t(i + 1) < t.shaped.size() ? int64_t(t.shaped[size_t(i + 1)].cluster) : len;
                if (int64_t(it.cluster) < s1 && next > s0) {
                    if (!any) left = x;
                    any = true;
                    right = x + a;
                }
                x += a;
            }
            if (any && left < right) {
                fill_rounded_rect({left, top, right - left, line.height}, hl, 0, false);
                // The highlight may have opened a batch; glyphs continue in it on the fast path.
                glyph_run_begin(p, origin);
            }
        }
        // Spare line height is split evenly above and below: height 20 with ascent 12 and descent
        // 4 puts the baseline at top + 14. A line too tight for its glyphs has no spare height, so
        // the baseline is top + ascent.
        float baseline = top + line.ascent + std::max(line.height - line.ascent - line.descent, 0.0f) / 2;
        draw_text_line_glyphs(t, line, lx, baseline, p);
        top += line.height;
    }
    keeper.end(missing, {}, source);
}

void paint_image(Node* n, const Image_Data& d, Vec2 offset, float opacity) {
    const Texture& tex = d.texture;
    if (tex.id == 0 || tex.width <= 0 || tex.height <= 0) return;
    Rect r{n->rect.x + offset.x, n->rect.y + offset.y, n->rect.w, n->rect.h};
    float tw = float(tex.width), th = float(tex.height);
    Rect drawn = r;
    float uv[4] = {0, 0, 1, 1};
    switch (d.style.fit) {
    case Image_Fit::Stretch: break;
    case Image_Fit::Contain: {
        // The smaller ratio makes the whole image fit, centred. A 200 by 100 image in a 100 by 100
        // box gets s = 0.5 and is drawn 100 by 50, 25 below the top.
        float s = std::min(r.w / tw, r.h / th);
        drawn = {r.x + (r.w - s * tw) / 2, r.y + (r.h - s * th) / 2, s * tw, s * th};
        break;
    }
    case Image_Fit::Cover: {
        // The larger ratio fills the box, and the surplus is cut through uv, whose last two
        // entries are a size and not an end point. A 200 by 100 image in a 100 by 100 box gets s =
        // 1 and uv 0.25, 0, 0.5, 1. A box without area has s = 0, and the test avoids dividing by
        // it.
        float s = std::max(r.w / tw, r.h / th);
        if (s > 0) {
            float vw = r.w / s, vh = r.h / s;
            uv[0] = (tw - vw) / 2 / tw;
            uv[1] = (th - vh) / 2 / th;
            uv[2] = vw / tw;
            uv[3] = vh / th;
        }
        break;
    }
    // Drawn at the texture's own size from the top left corner, so a larger image runs past the
    // node's rect unless a clip stops it.
    case Image_Fit::None: drawn = {r.x, r.y, tw, th}; break;
    }
    // Rounding follows the drawn rectangle, so a contained image has its own corners rounded, not
    // those of the node.
    float shorter = std::min(drawn.w, drawn.h);
    Corner_Values rv = resolve_corners(d.style.radius, shorter, n->ctx.size);
    auto lim = [&](float v) { return std::clamp(v, 0.0f, std::max(shorter / 2, 0.0f)); };
    Quad_Params q;
    q.rect = drawn;
    for (int i = 0; i < 4; ++i) q.uv[i] = uv[i];
    Color tint = with_alpha(d.style.tint, opacity);
    for (Color& k : q.corners) k = tint;
    q.radii[0] = lim(rv.top_left);
    q.radii[1] = lim(rv.top_right);
    q.radii[2] = lim(rv.bottom_right);
    q.radii[3] = lim(rv.bottom_left);
    q.mode = float(Quad_Mode::Textured_Box);
    q.texture = tex.id;
    q.center = {drawn.x + drawn.w / 2, drawn.y + drawn.h / 2};
    q.half = {drawn.w / 2, drawn.h / 2};
    emit_quad_ex(q);
}

void paint_scrollbars(const Node* n, const Style& st, Vec2 offset, float opacity) {
    Scrollbar_Geometry g = scrollbar_geometry(n, st, offset);
    if (!g.has_h && !g.has_v) return;
    float em = n->ctx.size;
    float w = resolve_length(st.scrollbar.width, em, em);
    // The radius is resolved against the bar's width, not against the box.
    float radius = resolve_length(st.scrollbar.radius, w, em);
    Color track = with_alpha(st.scrollbar.track, opacity), thumb = with_alpha(st.scrollbar.thumb, opacity);
    if (g.has_h) {
        fill_rounded_rect(g.h_track, track, radius, false);
        fill_rounded_rect(g.h_thumb, thumb, radius, false);
    }
    if (g.has_v) {
        fill_rounded_rect(g.v_track, track, radius, false);
        fill_rounded_rect(g.v_thumb, thumb, radius, false);
    }
}

void paint_node(Node* n, Vec2 offset, const Clip_Region& clip, Node_State state, float opacity, const Affine& xf) {
    if (!n) return;
    Node* content = interactable_content(n);
    // The test looks through wrappers, so an interactable around a hidden box is skipped before
    // its state is worked out.
    if (Box_Data* b = node_box(content); b && b->style.display == Display::None) return;
    switch (node_kind(n)) {
    case Node_Kind::Interactable: {
        Interactable_Data* d = node_interactable(n);
        // Flags are added to the inherited state and not cleared, which is how text inside a
        // hovered button gets its hover colour. A disabled interactable passes disabled on to
        // everything in it.
        Node_State s = state;
        if (Input_State* in = painting_input()) {
            if (in->hovered == n) s.hovered = true;
            if (in->pressed == n) s.pressed = true;
            if (in->focused == n) s.focused = true;
        }
        if (d->disabled) s.disabled = true;
        // An interactable draws nothing itself, and just its first child is painted.
        if (!n->_children.empty()) paint_node(n->_children[0], offset, clip, s, opacity, xf);
        return;
    }
    case Node_Kind::Box: paint_box(n, *node_box(n), offset, clip, state, opacity, xf); return;
    case Node_Kind::Text:
    case Node_Kind::Image:
    case Node_Kind::Custom: {
        if (!(clip.rect.w > 0) || !(clip.rect.h > 0)) return;
        // A leaf sets clip and transform itself, as an earlier sibling may have left a different
        // clip in place.
        set_clip(clip);
        Render_State& rs = render_state();
        Affine prev = rs.current_affine;
        rs.current_affine = xf;
        if (Text_Data* t = node_text(n)) {
            paint_text_node(n, *t, offset, state, opacity);
        } else if (Image_Data* im = node_image(n)) {
            paint_image(n, *im, offset, opacity);
        } else if (Custom_Data* c = node_custom(n)) {
            if (c->draw) c->draw(c->user, n);
            // Both callbacks run if both are set, draw first. The canvas lives on the stack for
            // this one call, so the callback must not keep the pointer.
            if (c->draw_canvas) {
                Canvas canvas;
                canvas.active = true;
                c->draw_canvas(c->user, n, &canvas);
            }
        }
        rs.current_affine = prev;
        return;
    }
    case Node_Kind::None: return;
    }
}

// Makes paint_node callable through the shared UI state; it has to run before anything paints
// through that pointer.
void paint_install() { ui_state().paint_node = paint_node; }

}  // namespace qv
