/*
 * Sizes and places a node tree in two recursive passes. Measuring hands a node an available area,
 * an optional forced size and its parent's text context, and leaves its measured size behind;
 * arranging reads that, so it must come second, and produces rect, content_rect, scroll_max and
 * _bounds. A box is one flex row or column plus absolute children, some of which are measured once
 * more while arranging. Measuring afresh clears _laid_out, arranging sets it and clears _dirty,
 * and these flags decide what the next layout may skip.
 */
#include "ui/layout.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/virtual_list.h"
#include "ui/window.h"

namespace qv {

Layout_Stats& layout_stats() {
    static Layout_Stats s;
    return s;
}

Text_Context root_text_context() {
    Text_Context c;
    c.font = ui_state().default_font_set;
    c.size = base_font_size();
    c.weight = 400;
    c.line_height = 0;
    c.align = Text_Align::Start;
    c.wrap = Text_Wrap::Word;
    c.max_lines = 0;
    c.ellipsis = Text_Ellipsis::None;
    return c;
}

static bool scrolls(Overflow o) { return o == Overflow::Scroll || o == Overflow::Auto; }

// Auto reserves room even while the content fits, so the result depends on style and em alone and
// both passes get the same value. The negated comparison also turns a NaN width into no
// reservation.
Vec2 scrollbar_reservation(const Style& st, float em) {
    float w = resolve_length(st.scrollbar.width, em, em);
    if (!(w > 0) || st.scrollbar.overlay) return {0, 0};
    return {scrolls(st.overflow.y) ? w : 0, scrolls(st.overflow.x) ? w : 0};
}

namespace {

// NaN and infinities from outside (a broken length, a zero-size window) become 0 so that
// neither the sizes nor the cache keys ever hold NaN.
inline float sane(float v) { return std::isfinite(v) ? v : 0.0f; }
inline Vec2 sane(Vec2 v) { return {sane(v.x), sane(v.y)}; }

// The maximum is applied last and beats a larger minimum: 80 with min 100 and max 60 goes up to
// 100, then down to 60.
float clamp_min_max(float v, Length min_l, Length max_l, float reference, float em) {
    if (min_l.unit != Unit::Auto) v = std::max(v, resolve_length(min_l, reference, em));
    if (max_l.unit != Unit::Auto) v = std::min(v, resolve_length(max_l, reference, em));
    return v;
}

// child is the direct child that is measured and placed; box is the box inside any interactable
// wrappers, so a wrapped box still flexes and keeps its margins. It is null for text, images and
// custom nodes, which then have no margin, grow or shrink.
struct Flow_Item {
    Node* child;
    Box_Data* box;
    Edge_Values margin;
    float basis = 0, main = 0, cross = 0;
    bool stretch = false;
};

inline float main_of(Vec2 v, bool row) { return row ? v.x : v.y; }
inline float cross_of(Vec2 v, bool row) { return row ? v.y : v.x; }
inline float main_margins(const Edge_Values& m, bool row) { return row ? m.left + m.right : m.top + m.bottom; }
inline float cross_margins(const Edge_Values& m, bool row) { return row ? m.top + m.bottom : m.left + m.right; }

bool item_stretches(const Box_Data* b, Align container) {
    if (b && b->style.align_self != Align_Self::Auto) return b->style.align_self == Align_Self::Stretch;
    return container == Align::Stretch;
}

Align effective_align(const Box_Data* b, Align container) {
    if (b) switch (b->style.align_self) {
        case Align_Self::Start: return Align::Start;
        case Align_Self::Center: return Align::Center;
        case Align_Self::End: return Align::End;
        case Align_Self::Stretch: return Align::Stretch;
        default: break;
        }
    return container;
}

void measure_impl(Node* n, Vec2 avail, Vec2 force, const Text_Context& parent, int depth);

void measure_too_deep(Node* n) {
    // Bounded work: the subtree below the depth cap is left unmeasured.
    n->measured = {0, 0};
    n->content_size = {0, 0};
    n->_laid_out = false;
}

// Settles the box's own size where it is known, measures the children at their natural size,
// shares out the spare main space, measures again those whose size must change, and derives any
// open size from the result. A force component above 0 is imposed by the parent; 0 leaves that
// axis free.
void measure_box_node(Node* n, Box_Data& bd, Vec2 avail, Vec2 force, int depth) {
    const Style& st = bd.style;
    float em = n->ctx.size;
    n->padding = resolve_edges(st.padding, std::max(avail.x, 0.0f), std::max(avail.y, 0.0f), em);
    n->border = resolve_border_widths(st.border, em);
    const Edge_Values& p = n->padding;
    const Edge_Values& b = n->border;
    float hins = p.left + p.right + b.left + b.right;
    float vins = p.top + p.bottom + b.top + b.bottom;

    bool wdef = false, hdef = false;
    float width = 0, height = 0;
    // A forced width replaces the style's but still passes the limits: a force of 200 with
    // max_width 150 gives 150.
    if (force.x > 0) {
        wdef = true;
        width = force.x;
    } else if (st.width.unit != Unit::Auto) {
        wdef = true;
        width = resolve_length(st.width, avail.x, em);
    }
    if (wdef) width = clamp_min_max(width, st.min_width, st.max_width, avail.x, em);
    if (force.y > 0) {
        hdef = true;
        height = force.y;
    } else if (st.height.unit != Unit::Auto) {
        hdef = true;
        height = resolve_length(st.height, avail.y, em);
    }
    if (hdef) height = clamp_min_max(height, st.min_height, st.max_height, avail.y, em);
    float height_for_inner = hdef ? height : avail.y;

    Vec2 res = scrollbar_reservation(st, em);

    // Width 200 with 10 padding and 1 border on each side and an 8 px bar leaves 200 - 22 - 8 =
    // 170 for the children.
    float iw;
    if (wdef) {
        iw = std::max(width - hins - res.x, 0.0f);
    } else {
        iw = std::max(avail.x - hins - res.x, 0.0f);
        if (st.max_width.unit != Unit::Auto) {
            float mw = std::max(resolve_length(st.max_width, avail.x, em) - hins - res.x, 0.0f);
            // With no available width iw is already 0 and mw cannot be smaller, so the second test
            // lets the maximum stand in for the missing width.
            if (mw < iw || avail.x <= 0) iw = mw;
        }
    }
    float ih = std::max(height_for_inner - vins - res.y, 0.0f);
    Vec2 inner{iw, ih};

    bool row = st.direction == Direction::Row;
    std::vector<Flow_Item> items;
    items.reserve(std::min<size_t>(n->_children.size(), 8));
    for (Node* c : n->_children) {
        Node* content = interactable_content(c);
        Box_Data* cb = node_box(content);
        if (cb && cb->style.display == Display::None) continue;
        // This unforced measure gives the natural size used as basis below. Absolute children get
        // it too, since arranging needs their size, but they take no space in the flow.
        measure_impl(c, inner, {0, 0}, n->ctx, depth + 1);
        if (cb && cb->style.position == Position::Absolute) continue;
        Flow_Item it{c, cb, {}};
        if (cb) it.margin = resolve_edges(cb->style.margin, iw, ih, em);
        items.push_back(it);
    }

    bool main_def = row ? wdef : hdef;
    bool cross_def = row ? hdef : wdef;
    float main_ins = row ? hins : vins;
    float cross_ins = row ? vins : hins;
    float main_avail = std::max((row ? width : height) - main_ins, 0.0f);
    float cross_avail = std::max((row ? height : width) - cross_ins, 0.0f);
    float inner_main = row ? iw : ih;
    float gap = resolve_length(row ? st.gap.x : st.gap.y, inner_main, em);
    size_t count = items.size();
    float gaps = count > 1 ? gap * float(count - 1) : 0.0f;

    float sum_grow = 0, weighted_shrink = 0, sum_basis = 0;
    for (Flow_Item& it : items) {
        it.basis = main_of(it.child->measured, row);
        if (it.box && it.box->style.basis.unit != Unit::Auto)
            it.basis = resolve_length(it.box->style.basis, inner_main, em);
        if (it.box) {
            sum_grow += std::max(it.box->style.grow, 0.0f);
            weighted_shrink += std::max(it.box->style.shrink, 0.0f) * std::max(it.basis, 0.0f);
        }
        sum_basis += it.basis + main_margins(it.margin, row);
    }
    // Room 300 for bases 50 and 100 leaves 150; grow 1 and 2 add 50 and 100. Room 120 for bases
    // 100 and 50 with shrink 1 each is 30 short; shrink is weighted by basis, so they lose 20 and
    // 10 and end at 80 and 40.
    float free_space = main_avail - sum_basis - gaps;
    for (Flow_Item& it : items) {
        float delta = 0;
        if (main_def && it.box) {
            if (free_space > 0 && sum_grow > 0)
                delta = std::max(it.box->style.grow, 0.0f) * free_space / sum_grow;
            else if (free_space < 0 && weighted_shrink > 0)
                delta = std::max(it.box->style.shrink, 0.0f) * std::max(it.basis, 0.0f) * free_space /
                        weighted_shrink;
        }
        it.main = main_def ? std::max(it.basis + delta, 0.0f) : it.basis;

        it.stretch = item_stretches(it.box, st.align);
        it.cross = 0;
        // Stretching needs a known cross size in the container and an auto one in the child, so an
        // explicit size on the child wins. A cross of 0 leaves the axis unforced.
        if (cross_def && it.stretch) {
            bool auto_cross = !it.box || (row ? it.box->style.height.unit == Unit::Auto
                                                : it.box->style.width.unit == Unit::Auto);
            if (auto_cross) it.cross = std::max(cross_avail - cross_margins(it.margin, row), 0.0f);
        }
        Vec2 f = row ? Vec2{it.main, it.cross} : Vec2{it.cross, it.main};
        // Differences up to 0.01 px are ignored, so float rounding in the shares does not cost a
        // second walk through the child's subtree.
        bool again = (f.x > 0 && std::fabs(f.x - it.child->measured.x) > 0.01f) ||
                     (f.y > 0 && std::fabs(f.y - it.child->measured.y) > 0.01f);
        if (again) measure_impl(it.child, inner, f, n->ctx, depth + 1);
    }

    float content_main, content_cross;
    if (main_def) {
        content_main = main_avail;
    } else {
        content_main = gaps;
        for (const Flow_Item& it : items)
            content_main += main_of(it.child->measured, row) + main_margins(it.margin, row);
    }
    if (cross_def) {
        content_cross = cross_avail;
    } else {
        content_cross = 0;
        for (const Flow_Item& it : items)
            content_cross = std::max(content_cross,
                                     cross_of(it.child->measured, row) + cross_margins(it.margin, row));
    }
    n->content_size = row ? Vec2{content_main, content_cross} : Vec2{content_cross, content_main};

    // An auto size can be closed only now that the children are final. The limits below are new to
    // it; a definite size already passed them and stays as it is.
    if (!wdef) width = hins + n->content_size.x + res.x;
    if (!hdef) height = vins + n->content_size.y + res.y;
    width = clamp_min_max(width, st.min_width, st.max_width, avail.x, em);
    height = clamp_min_max(height, st.min_height, st.max_height, avail.y, em);
    // Negative lengths must not give negative boxes: they would flip rects and scroll extents.
    n->measured = {std::max(sane(width), 0.0f), std::max(sane(height), 0.0f)};
}

// Stores the inputs it computed measured for and returns early while they still match. Both sizes
// are made finite before the comparisons, because NaN never equals itself and would miss the cache
// on every call.
void measure_impl(Node* n, Vec2 avail, Vec2 force, const Text_Context& parent, int depth) {
    if (!n) return;
    avail = sane(avail);
    force = sane(force);
    if (depth > max_layout_depth) {
        measure_too_deep(n);
        return;
    }
    UI_Shared_State& ui = ui_state();

    if (node_kind(n) == Node_Kind::Interactable) {
        if (!n->_dirty && n->_laid_out && avail == n->_layout_available && force == n->_layout_force &&
            parent == n->_parent_ctx)
            return;
        ++layout_stats().measures;
        Node* content = interactable_content(n);
        if (content) {
            // Measure the chain's top child: nested wrappers pass the call on to the content.
            measure_impl(n->_children.front(), avail, force, parent, depth + 1);
            n->ctx = content->ctx;
            n->measured = content->measured;
            // Content that was measured afresh has a false flag; copying it keeps arrange_impl
            // from stopping at the wrapper when the position is unchanged.
            n->_laid_out = content->_laid_out;
        } else {
            n->ctx = parent;
            n->measured = {0, 0};
        }
        n->_layout_available = avail;
        n->_layout_force = force;
        n->_parent_ctx = parent;
        return;
    }

    Text_Context ctx = parent;
    if (Box_Data* b = node_box(n)) ctx = text_context_apply_style(parent, b->style.text);
    else if (Text_Data* t = node_text(n)) ctx = text_context_apply_style(parent, t->style);
    n->_parent_ctx = parent;
    bool same = avail == n->_layout_available && force == n->_layout_force;
    // _laid_out is left out of this test: a clean node that was measured but not yet arranged
    // already holds valid results.
    if (!n->_dirty && same && ctx == n->ctx) return;

    Text_Data* td = node_text(n);
    float text_width = force.x > 0 ? force.x : avail.x;
    // Line breaks depend on context and wrap width, so a clean text with both unchanged keeps its
    // lines and only its measured size is set. A text offered 300 and then forced to 300 gets
    // here: the inputs differ, but text_width is 300 both times.
    if (td && !n->_dirty && ctx == n->ctx && td->layout_width == text_width) {
        n->_layout_available = avail;
        n->_layout_force = force;
        n->measured = {force.x > 0 ? force.x : td->intrinsic.x, force.y > 0 ? force.y : td->intrinsic.y};
        return;
    }

    ++layout_stats().measures;
    n->ctx = ctx;
    n->_layout_available = avail;
    n->_layout_force = force;
    // arrange_impl compares only the position, so this flag is what makes it visit a node whose
    // size may have changed in place.
    n->_laid_out = false;

    switch (node_kind(n)) {
    case Node_Kind::Text: {
        if (ui.layout_text) ui.layout_text(*td, n->ctx, text_width);
        else td->layout_width = text_width;
        n->measured = {force.x > 0 ? force.x : sane(td->intrinsic.x),
                       force.y > 0 ? force.y : sane(td->intrinsic.y)};
        break;
    }
    case Node_Kind::Custom: {
        Custom_Data* c = node_custom(n);
        Vec2 m = c->measure ? sane(c->measure(c->user, avail)) : Vec2{0, 0};
        if (force.x > 0) m.x = force.x;
        if (force.y > 0) m.y = force.y;
        n->measured = {std::max(m.x, 0.0f), std::max(m.y, 0.0f)};
        break;
    }
    case Node_Kind::Image: {
        Image_Data* im = node_image(n);
        float em = n->ctx.size;
        float w, h;
        // Each axis is settled alone, from force, then style, then texture, and no aspect ratio is
        // kept: a 400 by 200 texture with only width 100 set measures 100 by 200.
        if (force.x > 0) w = force.x;
        else if (im->style.width.unit != Unit::Auto) w = resolve_length(im->style.width, avail.x, em);
        else w = float(im->texture.width);
        if (force.y > 0) h = force.y;
        else if (im->style.height.unit != Unit::Auto) h = resolve_length(im->style.height, avail.y, em);
        else h = float(im->texture.height);
        n->measured = {std::max(sane(w), 0.0f), std::max(sane(h), 0.0f)};
        break;
    }
    case Node_Kind::Box: measure_box_node(n, *node_box(n), avail, force, depth); break;
    default: n->measured = {0, 0}; break;
    }
}

void arrange_impl(Node* n, float x, float y, int depth);

// Expects content_rect fresh from arrange_impl, with border and padding taken off; it is rebuilt
// before each call, so the scrollbar room is subtracted once. The scroll range comes last because
// it reads the children's placed rects.
void arrange_box_node(Node* n, Box_Data& bd, int depth) {
    const Style& st = bd.style;
    float em = n->ctx.size;
    Vec2 res = scrollbar_reservation(st, em);
    n->content_rect.w = std::max(n->content_rect.w - res.x, 0.0f);
    n->content_rect.h = std::max(n->content_rect.h - res.y, 0.0f);
    const Rect& cr = n->content_rect;
    if (bd.virtual_state) {
        virtual_list_arrange(n);
        return;
    }

    bool row = st.direction == Direction::Row;
    std::vector<Flow_Item> items;
    std::vector<Flow_Item> absolutes;
    items.reserve(std::min<size_t>(n->_children.size(), 8));
    for (Node* c : n->_children) {
        Box_Data* cb = content_box(c);
        if (cb && cb->style.display == Display::None) continue;
        Flow_Item it{c, cb, {}};
        if (cb) it.margin = resolve_edges(cb->style.margin, cr.w, cr.h, em);
        if (cb && cb->style.position == Position::Absolute) absolutes.push_back(it);
        else items.push_back(it);
    }

    float content_main = row ? cr.w : cr.h;
    float content_cross = row ? cr.h : cr.w;
    float gap = resolve_length(row ? st.gap.x : st.gap.y, content_main, em);
    size_t count = items.size();
    float used = count > 1 ? gap * float(count - 1) : 0.0f;
    for (const Flow_Item& it : items) used += main_margins(it.margin, row) + main_of(it.child->measured, row);
    float free_space = content_main - used;
    float lead = 0, extra = 0;
    // Overflowing items stay at the start, since scroll never goes below 0 and could not reach
    // anything pushed before it. With 60 spare and three items, Space_Between puts 30 between
    // items, Space_Around leads with 10 and adds 20, and Space_Evenly uses 15 throughout.
    if (free_space > 0 && count > 0) {
        float fn = float(count);
        switch (st.justify) {
        case Justify::Start: break;
        case Justify::Center: lead = free_space / 2; break;
        case Justify::End: lead = free_space; break;
        case Justify::Space_Between:
            if (count >= 2) extra = free_space / float(count - 1);
            break;
        case Justify::Space_Around:
            lead = free_space / fn / 2;
            extra = free_space / fn;
            break;
        case Justify::Space_Evenly:
            lead = free_space / (fn + 1);
            extra = free_space / (fn + 1);
            break;
        }
    }

    float cursor = (row ? cr.x : cr.y) + lead;
    for (const Flow_Item& it : items) {
        float free_cross = content_cross - cross_of(it.child->measured, row) - cross_margins(it.margin, row);
        float off = 0;
        // Stretch is a matter of size, handled while measuring, so here it gets no offset, like
        // Start.
        switch (effective_align(it.box, st.align)) {
        case Align::Center: off = free_cross / 2; break;
        case Align::End: off = free_cross; break;
        default: break;
        }
        float start_margin = row ? it.margin.left : it.margin.top;
        float end_margin = row ? it.margin.right : it.margin.bottom;
        if (row) arrange_impl(it.child, cursor + it.margin.left, cr.y + it.margin.top + off, depth + 1);
        else arrange_impl(it.child, cr.x + it.margin.left + off, cursor + it.margin.top, depth + 1);
        cursor += start_margin + main_of(it.child->measured, row) + end_margin + gap + extra;
    }

    for (const Flow_Item& it : absolutes) {
        const Style& cs = it.box->style;
        auto set = [](Length l) { return l.unit != Unit::Auto; };
        float left = resolve_length(cs.inset.left, cr.w, em), right = resolve_length(cs.inset.right, cr.w, em);
        float top = resolve_length(cs.inset.top, cr.h, em), bottom = resolve_length(cs.inset.bottom, cr.h, em);
        const Edge_Values& m = it.margin;
        Vec2 f{0, 0};
        // Two opposite insets with an auto size fix the size: content width 300, left 10, right 20
        // and no margins force 270. Measuring again belongs here because the content rect is final
        // only in this pass.
        if (set(cs.inset.left) && set(cs.inset.right) && cs.width.unit == Unit::Auto)
            f.x = std::max(cr.w - left - right - m.left - m.right, 0.0f);
        if (set(cs.inset.top) && set(cs.inset.bottom) && cs.height.unit == Unit::Auto)
            f.y = std::max(cr.h - top - bottom - m.top - m.bottom, 0.0f);
        if (f.x > 0 || f.y > 0)
            measure_impl(it.child, {cr.w, cr.w > 0 ? cr.h : 0.0f}, f, n->ctx, depth + 1);
        Vec2 ms = it.child->measured;
        // Left wins when both sides are set. Right counts back from the far edge: cr.x 0, cr.w
        // 300, right 20 and a 50 wide child without margins give 230.
        float px = set(cs.inset.left)    ? cr.x + left + m.left
                   : set(cs.inset.right) ? cr.x + cr.w - right - ms.x - m.right
                                         : cr.x + m.left;
        float py = set(cs.inset.top)      ? cr.y + top + m.top
                   : set(cs.inset.bottom) ? cr.y + cr.h - bottom - ms.y - m.bottom
                                          : cr.y + m.top;
        arrange_impl(it.child, px, py, depth + 1);
    }

    // Children are placed without the scroll offset, so their rects show the full extent: content
    // ending at y 100 with a child reaching 250 gives scroll_max.y 150. Overhang to the left or
    // top adds no range.
    float far_x = cr.x + cr.w, far_y = cr.y + cr.h;
    float ext_x = far_x, ext_y = far_y;
    for (Node* c : n->_children) {
        Box_Data* cb = content_box(c);
        if (cb && cb->style.display == Display::None) continue;
        ext_x = std::max(ext_x, c->rect.x + c->rect.w);
        ext_y = std::max(ext_y, c->rect.y + c->rect.h);
    }
    n->scroll_max = {std::max(double(ext_x) - double(far_x), 0.0), std::max(double(ext_y) - double(far_y), 0.0)};
    // Content may have shrunk, so stored offsets are pulled back: a scroll of 400 with maximum 150
    // becomes 150. The finite test is needed because std::clamp passes NaN through.
    auto clamp_axis = [](double v, double mx, Overflow o) {
        if (o == Overflow::Visible || !std::isfinite(v)) return 0.0;
        return std::clamp(v, 0.0, mx);
    };
    n->scroll.x = clamp_axis(n->scroll.x, n->scroll_max.x, st.overflow.x);
    n->scroll.y = clamp_axis(n->scroll.y, n->scroll_max.y, st.overflow.y);
    n->scroll_display.x = clamp_axis(n->scroll_display.x, n->scroll_max.x, st.overflow.x);
    n->scroll_display.y = clamp_axis(n->scroll_display.y, n->scroll_max.y, st.overflow.y);
}

// A changed size needs no test here, since measuring afresh cleared _laid_out. A node beyond the
// depth cap still gets its rect and flags, but its children are not visited.
void arrange_impl(Node* n, float x, float y, int depth) {
    if (!n) return;
    if (n->_laid_out && !n->_dirty && n->rect.x == x && n->rect.y == y) return;
    ++layout_stats().arranges;
    n->rect = {x, y, n->measured.x, n->measured.y};
    const Edge_Values& b = n->border;
    const Edge_Values& p = n->padding;
    n->content_rect = {x + b.left + p.left, y + b.top + p.top,
                       std::max(n->measured.x - b.left - b.right - p.left - p.right, 0.0f),
                       std::max(n->measured.y - b.top - b.bottom - p.top - p.bottom, 0.0f)};
    if (depth <= max_layout_depth) {
        switch (node_kind(n)) {
        case Node_Kind::Interactable:
            if (!n->_children.empty()) {
                Node* c = n->_children.front();
                arrange_impl(c, x, y, depth + 1);
                n->rect = c->rect;
                n->content_rect = c->content_rect;
                n->content_size = c->content_size;
                n->scroll_max = c->scroll_max;
            }
            break;
        case Node_Kind::Text: {
            Text_Data* td = node_text(n);
            if (td->lines.empty() && ui_state().layout_text)
                ui_state().layout_text(*td, n->ctx, n->measured.x);
            break;
        }
        case Node_Kind::Box: arrange_box_node(n, *node_box(n), depth); break;
        default: break;
        }
    }
    // Built after the children are arranged, because it joins their bounds to the node's own rect.
    // Hidden children are left out, as their rects may stem from an earlier layout.
    Rect bounds = n->rect;
    if (depth <= max_layout_depth)
        for (Node* c : n->_children) {
            Box_Data* cb = content_box(c);
            if (cb && cb->style.display == Display::None) continue;
            // A transformed child is drawn away from its layout place: nothing can be culled.
            if (cb && style_may_transform(cb->style)) bounds = unbounded_rect();
            bounds = rect_union(bounds, c->_bounds);
        }
    n->_bounds = bounds;
    // Cleared only once the subtree is done. mark_dirty marks up to the root, so later passes may
    // stop at a clean node without looking below it.
    n->_dirty = false;
    n->_laid_out = true;
}

}  // namespace

// Checks the interaction patches as well as the resting transform, so the answer holds in
// whichever of those states the box is. A scale of 1 by 1 counts as none.
bool style_may_transform(const Style& st) {
    auto plain = [](const Transform& t) {
        return t.translate.x == 0 && t.translate.y == 0 && t.rotate == 0 &&
               (!t.scale || (t.scale->x == 1 && t.scale->y == 1));
    };
    if (!plain(st.transform)) return true;
    for (const Box_Patch* p : {&st.hover, &st.pressed, &st.focused, &st.disabled})
        if (p->transform && !plain(*p->transform)) return true;
    return false;
}

// Finite numbers instead of infinities keep x + w usable: it gives 1e30, where minus infinity plus
// infinity would be NaN.
Rect unbounded_rect() { return {-1e30f, -1e30f, 2e30f, 2e30f}; }

void node_bounds_unbounded(Node* node) {
    for (Node* a = node; a; a = a->_parent) a->_bounds = unbounded_rect();
}

void measure_box(Node* node, Vec2 available, Vec2 force, const Text_Context& parent_ctx) {
    measure_impl(node, available, force, parent_ctx, 0);
}

void arrange_box(Node* node, float x, float y) { arrange_impl(node, x, y, 0); }

// size is not compared with the previous one, so after a window resize a clean root has to be
// marked dirty before this does anything.
void layout_root(Node* root, Vec2 size) {
    if (!root || (!root->_dirty && root->_laid_out)) return;
    measure_box(root, size, {0, 0}, root_text_context());
    arrange_box(root, 0, 0);
}

void ui_relayout_roots(Screen* screen, Vec2 size) {
    if (!screen) return;
    layout_root(screen->root, size);
    layout_root(screen->overlay, size);
}

}  // namespace qv
