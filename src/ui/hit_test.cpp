/*
 * Finds what lies under a window point by walking the screens from the last to the first and, in
 * each, the overlay tree before the root. The recursive hit_impl does the work: a box composes its
 * transform, narrows the clip, shifts the offset by its scroll position and merges what its
 * children report, while a scrollbar hit ends the search at once. It reads rectangles and bounds
 * stored on the nodes, so layout must be up to date before a call.
 */
#include "ui/hit_test.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/layout.h"
#include "ui/scrollbar.h"
#include "ui/text_layout.h"
#include "ui/window.h"

namespace qv {

// Lets hit_impl skip copying and sorting the children when no child box has a z-index other than
// 0.
bool children_need_z_sort(Node* node) {
    for (Node* c : node->_children)
        if (Box_Data* b = content_box(c); b && b->style.z_index != 0) return true;
    return false;
}

static int32_t z_of(Node* n) {
    Box_Data* b = content_box(n);
    return b ? b->style.z_index : 0;
}

// Nodes without a content box count as 0. Equal values compare as not less, so a stable sort keeps
// their child order.
bool z_index_less(Node* a, Node* b) { return z_of(a) < z_of(b); }

// Looks at the style only. Callers also check scroll_max on that axis, since a Scroll or Auto box
// may have nothing to scroll.
bool can_scroll_axis(Node* node, bool horizontal) {
    Box_Data* b = content_box(node);
    if (!b) return false;
    Overflow o = horizontal ? b->style.overflow.x : b->style.overflow.y;
    return o == Overflow::Scroll || o == Overflow::Auto;
}

Affine compose_box_transform(const Affine& inherited, const Transform& t, const Rect& rect, Vec2 offset) {
    bool plain = t.translate.x == 0 && t.translate.y == 0 && t.rotate == 0 &&
                 (!t.scale || (t.scale->x == 1 && t.scale->y == 1));
    // Skips the trigonometry and hands back the inherited matrix unchanged, so an identity stays
    // exactly an identity for map_point's shortcut.
    if (plain) return inherited;
    float cx = rect.x + offset.x + rect.w * 0.5f, cy = rect.y + offset.y + rect.h * 0.5f;
    float sx = t.scale ? t.scale->x : 1, sy = t.scale ? t.scale->y : 1;
    float cs = std::cos(t.rotate), sn = std::sin(t.rotate);
    // Scale is applied first, then rotation. With the centre at 50, scale 2 and no rotation, x =
    // 100 lands at 50 + 2 * (100 - 50) = 150.
    Affine rs{{cs * sx, -sn * sy, 0, sn * sx, cs * sy, 0}};
    Affine m = affine_multiply(affine_translate(cx + t.translate.x, cy + t.translate.y),
                               affine_multiply(rs, affine_translate(-cx, -cy)));
    return affine_multiply(inherited, m);
}

namespace {

// Points stay unmapped when the transform cannot be inverted.
Vec2 map_point(const Affine& t, Vec2 p, Affine* inverse_out = nullptr) {
    if (affine_is_identity(t)) {
        if (inverse_out) *inverse_out = t;
        return p;
    }
    // Determinant of the 2x2 part. A box scaled to zero on one axis gives 0, and inverting it
    // would divide by zero.
    float det = t.m[0] * t.m[4] - t.m[1] * t.m[3];
    if (std::fabs(det) <= 1e-6f) {
        if (inverse_out) *inverse_out = affine_identity();
        return p;
    }
    Affine inv = affine_invert(t);
    if (inverse_out) *inverse_out = inv;
    return affine_apply(inv, p);
}

Rect moved(const Rect& r, Vec2 o) { return {r.x + o.x, r.y + o.y, r.w, r.h}; }

// Right and bottom edges are excluded, so two rectangles that share an edge never both contain a
// point on it.
bool inside(const Rect& r, Vec2 p) { return p.x >= r.x && p.y >= r.y && p.x < r.x + r.w && p.y < r.y + r.h; }

Hit_Result hit_impl(Node* node, Vec2 point, Vec2 offset, Rect clip, const Affine& transform, int depth) {
    Hit_Result none;
    if (!node || depth > max_layout_depth) return none;
    Node* content = interactable_content(node);
    if (Box_Data* b = node_box(content); b && b->style.display == Display::None) return none;
    // Written as !(w > 0) so that a NaN size is rejected along with zero and negative ones.
    if (!(clip.w > 0) || !(clip.h > 0) || !inside(clip, point)) return none;

    switch (node_kind(node)) {
    case Node_Kind::Text: {
        if (!node->ctx.selectable) return none;
        Affine inv;
        Vec2 p = map_point(transform, point, &inv);
        Rect r = moved(node->rect, offset);
        if (!inside(r, p)) return none;
        Hit_Result h;
        h.text = node;
        // The index is looked up relative to the text's top left corner, after undoing transform
        // and scroll offset.
        h.text_index = text_index_at_point(node, {p.x - r.x, p.y - r.y});
        h.text_transform = inv;
        return h;
    }
    case Node_Kind::Interactable: {
        Interactable_Data* d = node_interactable(node);
        // The wrapper is hit where its content is drawn, so a transformed content box (a
        // rotated or scaled button) takes its own transform into the test.
        Affine t = transform;
        if (Box_Data* cb = node_box(content)) t = compose_box_transform(transform, cb->style.transform, node->rect, offset);
        Vec2 p = map_point(t, point);
        // A disabled interactable is only barred from being the result itself. Its child is still
        // searched, and an enclosing enabled interactable can still claim the point.
        bool candidate = !d->disabled && inside(moved(node->rect, offset), p);
        if (node->_children.empty()) {
            Hit_Result h;
            if (candidate) h.interactable = node;
            return h;
        }
        // The child gets `transform`, not `t`: a box child composes its own transform again, and
        // passing `t` would apply it twice.
        Hit_Result h = hit_impl(node->_children.front(), point, offset, clip, transform, depth + 1);
        if (h.scrollbar) return h;
        if (!h.interactable && candidate) h.interactable = node;
        return h;
    }
    case Node_Kind::Box: {
        Box_Data* b = node_box(node);
        const Style& st = b->style;
        Affine composed = compose_box_transform(transform, st.transform, node->rect, offset);
        Vec2 p = map_point(composed, point);
        // Nothing of this subtree lies under the point: neither the box nor any descendant.
        if (!inside(moved(node->_bounds, offset), p)) return none;
        Rect child_clip = clip;
        Rect cr = moved(node->content_rect, offset);
        if (st.overflow.x != Overflow::Visible) {
            // The rectangle borrows y and height from the current clip, so only the horizontal
            // extent shrinks. The vertical case below mirrors this.
            Rect i = rect_intersect(child_clip, {cr.x, child_clip.y, cr.w, child_clip.h});
            child_clip.x = i.x;
            child_clip.w = i.w;
        }
        if (st.overflow.y != Overflow::Visible) {
            Rect i = rect_intersect(child_clip, {child_clip.x, cr.y, child_clip.w, cr.h});
            child_clip.y = i.y;
            child_clip.h = i.h;
        }
        if (!(child_clip.w > 0) || !(child_clip.h > 0)) return none;

        Node* own_target = nullptr;
        if (inside(moved(node->rect, offset), p)) {
            // Needs both a scrolling style and room to scroll on the same axis.
            if ((can_scroll_axis(node, true) && node->scroll_max.x > 0) ||
                (can_scroll_axis(node, false) && node->scroll_max.y > 0))
                own_target = node;
            Scrollbar_Geometry g = scrollbar_geometry(node, st, offset);
            struct Part {
                bool exists;
                const Rect& r;
                int64_t axis;
                bool thumb;
            } parts[] = {{g.has_h, g.h_thumb, 0, true}, {g.has_h, g.h_track, 0, false},
                         {g.has_v, g.v_thumb, 1, true}, {g.has_v, g.v_track, 1, false}};
            // Each thumb comes before its track, so a point inside both counts as the thumb.
            // Scrollbars are tested before the children and win over content beneath them.
            for (const Part& part : parts) {
                if (!part.exists || !inside(part.r, p)) continue;
                Hit_Result h;
                h.scrollbar = node;
                h.scroll_target = own_target;
                h.scrollbar_axis = part.axis;
                h.on_thumb = part.thumb;
                h.track = part.axis == 0 ? g.h_track : g.v_track;
                h.thumb = part.axis == 0 ? g.h_thumb : g.v_thumb;
                return h;
            }
        }

        // A box with virtual_state does not shift its children by the vertical scroll. The text
        // drag in process_input sums ancestor scroll by the same rule, and the two must agree.
        Vec2 child_offset{offset.x - float(node->scroll_display.x),
                          b->virtual_state ? offset.y : offset.y - float(node->scroll_display.y)};
        const std::vector<Node*>* kids = &node->_children;
        std::vector<Node*> sorted;
        if (children_need_z_sort(node)) {
            sorted = node->_children;
            // Works on a copy, leaving _children in its own order. Ascending z puts the highest
            // last, where its interactable and scroll target replace earlier ones.
            std::stable_sort(sorted.begin(), sorted.end(), z_index_less);
            kids = &sorted;
        }
        Hit_Result acc;
        for (Node* c : *kids) {
            Hit_Result h = hit_impl(c, point, child_offset, child_clip, composed, depth + 1);
            if (h.scrollbar) return h;
            if (h.interactable) acc.interactable = h.interactable;
            if (h.scroll_target) acc.scroll_target = h.scroll_target;
            if (h.text && !acc.text) {
                acc.text = h.text;
                acc.text_index = h.text_index;
                acc.text_transform = h.text_transform;
            }
        }
        // The box offers itself only when no descendant did, which makes the innermost scrollable
        // box the target.
        if (!acc.scroll_target) acc.scroll_target = own_target;
        return acc;
    }
    default: return none;
    }
}

}  // namespace

Hit_Result hit_test_node(Node* node, Vec2 point, Vec2 offset, Rect clip, const Affine& transform) {
    return hit_impl(node, point, offset, clip, transform, 0);
}

Hit_Result ui_hit_test_layers(Window* window, Vec2 point) {
    if (!window) return {};
    float zoom = window->_zoom;
    Rect clip{0, 0, window->_view_size.width, window->_view_size.height};
    // Brings the clip into the units of the layout: a view 800 wide at zoom 2 gives a clip 400
    // wide. `point` must be in those units too.
    if (zoom > 0) {
        clip.w /= zoom;
        clip.h /= zoom;
    }
    auto screens = window_exclusive_screens(window);
    for (size_t i = screens.size(); i-- > 0;) {
        Screen* s = screens[i];
        if (!s || s->hidden) continue;
        for (Node* tree : {s->overlay, s->root}) {
            if (!tree) continue;
            Hit_Result h = hit_test_node(tree, point, {0, 0}, clip, affine_identity());
            // The first tree with any hit ends the search. A tree that reports nothing lets the
            // point through to the layers below.
            if (hit_any(h)) return h;
        }
    }
    return {};
}

}  // namespace qv
