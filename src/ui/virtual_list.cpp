/*
 * Keeps only the rows near the visible part of a long list as children and covers the rest by
 * arithmetic. virtual_arrange drives it: it finds the items near the viewport, has virtual_sync
 * build and destroy children to match, has virtual_measure_rows measure them, then places them.
 * Variable rows count as an estimate until measured, and heights are summed per block so that
 * offsets can skip whole blocks. Children are matched to items by position, starting at the
 * state's first.
 */
#include "ui/virtual_list.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ui/layout.h"

namespace qv {

Virtual_List_Stats& virtual_list_stats() {
    static Virtual_List_Stats s;
    return s;
}

void virtual_list_state_free(Virtual_List_State* state) { delete state; }

namespace {

bool fixed_rows(const Virtual_List_State& s) { return s.options.row_height > 0; }

int64_t block_count(int64_t count) { return (count + virtual_block_size - 1) / virtual_block_size; }

int64_t block_items(const Virtual_List_State& s, int64_t b) {
    return std::min<int64_t>(virtual_block_size, s.options.count - b * virtual_block_size);
}

// Puts the block sums back to pure estimates: 600 items at an estimate of 20 give 5120, 5120 and
// 1760. With stale set, heights keeps its old values, but virtual_item_height ignores them until
// virtual_measure_rows clears the block's mark.
void reset_heights(Virtual_List_State& s, bool stale) {
    int64_t nb = block_count(s.options.count);
    s.blocks.assign(size_t(nb), 0);
    s.blocks_dirty.assign(size_t(nb), stale);
    s.block_total = 0;
    for (int64_t b = 0; b < nb; ++b) {
        s.blocks[size_t(b)] = s.options.estimate * float(block_items(s, b));
        s.block_total += s.blocks[size_t(b)];
    }
}

void init_heights(Virtual_List_State& s) {
    s.heights.clear();
    s.blocks.clear();
    s.blocks_dirty.clear();
    s.block_total = 0;
    if (fixed_rows(s) || s.options.count <= 0) return;
    s.heights.assign(size_t(s.options.count), 0);
    reset_heights(s, false);
}

void destroy_row(Node* row) {
    row->_parent = nullptr;
    ++virtual_list_stats().destroyed;
    destroy_node(row, nullptr);
}

// Rows leave the list without dirtying it: they are the list's own business.
void destroy_all_rows(Node* node, Virtual_List_State& s) {
    std::vector<Node*> rows = std::move(node->_children);
    node->_children.clear();
    for (Node* r : rows) destroy_row(r);
    s.first = 0;
    s.last = -1;
}

Node* build_row(Node* list, Virtual_List_State& s, int64_t index) {
    Node* row = s.options.build(s.options.user, index);
    if (!row) return nullptr;
    if (row->_parent) detach_from_parent(row);  // the callback must hand over a free node
    row->_parent = list;
    ++virtual_list_stats().built;
    return row;
}

// n rows have n - 1 gaps between them: 10 fixed rows of 20 with gap 4 give 24 * 10 - 4 = 236.
double total_extent(const Virtual_List_State& s) {
    int64_t n = s.options.count;
    if (n <= 0) return 0;
    if (fixed_rows(s)) return double(s.options.row_height + s.gap) * double(n) - s.gap;
    return double(s.gap) * double(n - 1) + s.block_total;
}

// Has to run again whenever heights, gap or viewport change. Content shorter than h gives a
// maximum of 0, and offsets that aren't finite become 0 because std::clamp would let NaN through.
void apply_extents(Node* node, const Virtual_List_State& s, float h) {
    node->scroll_max = {0, std::max(total_extent(s) - double(h), 0.0)};
    node->scroll.x = node->scroll_display.x = 0;
    node->scroll.y = std::clamp(std::isfinite(node->scroll.y) ? node->scroll.y : 0.0, 0.0, node->scroll_max.y);
    node->scroll_display.y =
        std::clamp(std::isfinite(node->scroll_display.y) ? node->scroll_display.y : 0.0, 0.0, node->scroll_max.y);
}

void visible_range(const Virtual_List_State& s, double top, float h, int64_t* f, int64_t* l) {
    int64_t n = s.options.count;
    *f = std::max<int64_t>(virtual_index_at(s, top) - s.options.overscan, 0);
    *l = std::min<int64_t>(virtual_index_at(s, top + h) + s.options.overscan, n - 1);
}

}  // namespace

Node* virtual_list(const Style& style, const Virtual_List_Options& options) {
    if (!options.build) {
        std::fprintf(stderr, "virtual_list panic Virtual list requires a build callback.\n");
        std::fflush(stderr);
        std::abort();
    }
    Style st = style;
    if (st.overflow.y == Overflow::Visible) st.overflow.y = Overflow::Scroll;
    Node* n = box(nullptr, st);
    if (!n) return nullptr;
    auto* s = new Virtual_List_State;
    s->options = options;
    if (!(s->options.estimate >= 1)) s->options.estimate = 1;  // also for NaN
    if (!std::isfinite(s->options.row_height)) s->options.row_height = 0;
    s->options.count = std::max<int64_t>(s->options.count, 0);
    s->options.overscan = std::max<int64_t>(s->options.overscan, 0);
    init_heights(*s);
    node_box(n)->virtual_state = s;
    n->_ticks = true;
    return n;
}

// Starts the list over at the top with no measured heights. An equal count returns early, so
// changed content under the same count needs virtual_invalidate.
void virtual_set_count(Node* node, int64_t count) {
    Box_Data* b = node_box(node);
    if (!b || !b->virtual_state) return;
    Virtual_List_State& s = *b->virtual_state;
    count = std::max<int64_t>(count, 0);
    if (count == s.options.count) return;
    s.options.count = count;
    s.refreshed = false;
    s.last_scroll = 0;
    node->scroll = node->scroll_display = node->scroll_max = {};
    destroy_all_rows(node, s);
    init_heights(s);
    mark_dirty(node);
}

// Drops rows and heights but keeps the view on the same item. With estimate 20, no gap and ten
// measured rows of 30 on top, a view at 305 is 5 into item 10; after the reset that item starts at
// 200, so the view moves to 205.
void virtual_invalidate(Node* node) {
    Box_Data* b = node_box(node);
    if (!b || !b->virtual_state) return;
    Virtual_List_State& s = *b->virtual_state;
    if (fixed_rows(s)) {
        destroy_all_rows(node, s);
        s.refreshed = false;
        return;
    }
    // The item and its old offset must be read before reset_heights replaces the sums they come
    // from.
    double y = node->scroll_display.y;
    int64_t a = virtual_index_at(s, y);
    double old_offset = virtual_offset_of(s, a);
    reset_heights(s, true);
    s.refreshed = false;
    destroy_all_rows(node, s);
    double new_offset = virtual_offset_of(s, a);
    double v = std::min(node->scroll_max.y, std::max(y - old_offset + new_offset, 0.0));
    node->scroll.y = node->scroll_display.y = v;
}

// Must agree with the block sums: an item in a stale block counts as the estimate even if heights
// still has an old value for it.
float virtual_item_height(const Virtual_List_State& s, int64_t i) {
    if (i < 0 || i >= s.options.count) return 0;
    if (fixed_rows(s)) return s.options.row_height;
    size_t b = size_t(i / virtual_block_size);
    if (b < s.blocks_dirty.size() && s.blocks_dirty[b]) return s.options.estimate;
    float h = size_t(i) < s.heights.size() ? s.heights[size_t(i)] : 0;
    return h > 0 ? h : s.options.estimate;
}

// With variable rows, item 600 adds two block sums, then the 88 heights from item 512 on, then 600
// gaps. An index equal to count is allowed and gives the end including a trailing gap.
double virtual_offset_of(const Virtual_List_State& s, int64_t index) {
    index = std::clamp<int64_t>(index, 0, s.options.count);
    if (fixed_rows(s)) return double(s.options.row_height + s.gap) * double(index);
    int64_t blk = index / virtual_block_size;
    double d = 0;
    for (int64_t b = 0; b < blk && size_t(b) < s.blocks.size(); ++b) d += s.blocks[size_t(b)];
    for (int64_t i = blk * virtual_block_size; i < index; ++i) d += virtual_item_height(s, i);
    return d + double(s.gap) * double(index);
}

// The gap below a row belongs to that row: with rows of 20 and gap 4, y = 23 gives item 0 and y =
// 24 item 1. NaN and positions at or above the top give 0; those past the end give the last item.
int64_t virtual_index_at(const Virtual_List_State& s, double y) {
    int64_t n = s.options.count;
    if (n <= 0 || !(y > 0)) return 0;
    if (fixed_rows(s)) {
        double step = double(s.options.row_height + s.gap);
        double i = step > 0 ? std::floor(y / step) : 0;
        // The minimum is taken in double, as converting a quotient too large for int64_t would be
        // undefined.
        return std::clamp<int64_t>(int64_t(std::min(i, double(n - 1))), 0, n - 1);
    }
    double d = 0;
    int64_t nb = block_count(n);
    for (int64_t b = 0; b < nb; ++b) {
        int64_t items = block_items(s, b);
        double span = double(s.gap) * double(items) + s.blocks[size_t(b)];
        if (d + span > y) {
            double local = y - d, e = 0;
            int64_t start = b * virtual_block_size;
            for (int64_t i = start; i < start + items; ++i) {
                e += double(s.gap) + virtual_item_height(s, i);
                if (e > local) return i;
            }
            // Reached when rounding makes the float block sum slightly larger than its rows added
            // one by one; the remainder goes to the last row.
            return start + items - 1;
        }
        d += span;
    }
    return n - 1;
}

// Reuses rows in both ranges: going from 10..20 to 14..24 destroys 10 to 13 and builds 21 to 24.
// Without overlap it builds afresh, which avoids creating the rows in between.
void virtual_sync(Node* node, Virtual_List_State& s, int64_t f, int64_t l) {
    auto& rows = node->_children;
    bool any = s.last >= s.first && !rows.empty();
    if (!any || l < s.first || f > s.last) {
        destroy_all_rows(node, s);
        for (int64_t i = f; i <= l; ++i)
            if (Node* r = build_row(node, s, i)) rows.push_back(r);
        s.first = f;
        s.last = l;
        return;
    }
    int64_t first = s.first, last = s.last;
    while (first < f && !rows.empty()) {
        Node* r = rows.front();
        rows.erase(rows.begin());
        destroy_row(r);
        ++first;
    }
    while (last > l && !rows.empty()) {
        Node* r = rows.back();
        rows.pop_back();
        destroy_row(r);
        --last;
    }
    // Gathered in rising order and inserted in one go, so children stay in item order.
    std::vector<Node*> front;
    for (int64_t i = f; i < first; ++i)
        if (Node* r = build_row(node, s, i)) front.push_back(r);
    rows.insert(rows.begin(), front.begin(), front.end());
    for (int64_t i = last + 1; i <= l; ++i)
        if (Node* r = build_row(node, s, i)) rows.push_back(r);
    s.first = f;
    s.last = l;
}

bool virtual_measure_rows(Node* node, Virtual_List_State& s, const Rect& content) {
    bool measured = false;
    if (fixed_rows(s)) {
        for (Node* r : node->_children) {
            measure_box(r, {content.w, s.options.row_height}, {0, 0}, node->ctx);
            r->measured.y = s.options.row_height;
        }
        return false;
    }
    int64_t d = s.first;
    for (Node* r : node->_children) {
        bool valid = d >= 0 && d < s.options.count;
        size_t blk = size_t(std::max<int64_t>(d, 0) / virtual_block_size);
        bool stale = valid && s.blocks_dirty[blk];
        if (r->measured.y > 0 && valid && !stale && s.heights[size_t(d)] > 0) {
            ++d;
            continue;
        }
        measure_box(r, {content.w, 0}, {0, 0}, node->ctx);
        // At least 1, because 0 in heights means not yet measured.
        float h = std::max(r->measured.y, 1.0f);
        r->measured.y = h;
        if (valid) {
            // The first row measured in a stale block wipes the block's old heights, which would
            // count as valid once the mark is gone. Later rows of the block then find 0 and are
            // measured too.
            if (stale) {
                int64_t start = int64_t(blk) * virtual_block_size, items = block_items(s, int64_t(blk));
                for (int64_t i = start; i < start + items; ++i) s.heights[size_t(i)] = 0;
                s.block_total -= s.blocks[blk];
                s.blocks[blk] = s.options.estimate * float(items);
                s.block_total += s.blocks[blk];
                s.blocks_dirty[blk] = false;
            }
            // Read before heights is overwritten: an estimate of 20 and a measured 30 raise the
            // block sum and the total by 10.
            float old = virtual_item_height(s, d);
            s.heights[size_t(d)] = h;
            s.blocks[blk] += h - old;
            s.block_total += h - old;
            s.refreshed = false;
            measured = true;
        }
        ++d;
    }
    return measured;
}

void virtual_arrange(Node* node) {
    Box_Data* b = node_box(node);
    if (!b || !b->virtual_state) return;
    Virtual_List_State& s = *b->virtual_state;
    Rect c = node->content_rect;
    if (s.options.count <= 0 || !(c.w > 0) || !(c.h > 0)) return;
    float gap = resolve_length(b->style.gap.y, c.h, node->ctx.size);
    s.gap = gap;

    // Row heights can depend on the width, so measured ones turn stale. A stored width of 0 means
    // the list was not arranged before.
    if (s.width > 0 && std::fabs(s.width - c.w) > 0.5f) {
        if (!fixed_rows(s)) reset_heights(s, true);
        s.refreshed = false;
        destroy_all_rows(node, s);
    }
    // A list that moved (same size, new place) must move its rows too, so its position is part
    // of the early exit.
    if (s.refreshed && !node->_children.empty() && c.w == s.width && c.h == s.last_height &&
        gap == s.last_gap && node->scroll_display.y == s.last_scroll && c.x == s.last_x && c.y == s.last_y)
        return;
    s.width = c.w;
    // Tested against the old maximum, before apply_extents replaces it, so a list at its bottom
    // stays there when measuring makes it longer.
    bool pinned = node->scroll_max.y > 0 && node->scroll.y >= node->scroll_max.y - 0.5;

    apply_extents(node, s, c.h);
    // The item at the top edge and how far the view reaches into it, taken before measuring so
    // that the loop can hold that item still on screen.
    int64_t anchor = virtual_index_at(s, node->scroll_display.y);
    double delta = node->scroll_display.y - virtual_offset_of(s, anchor);

    int64_t f = 0, l = -1;
    // Measuring moves offsets, which can bring unmeasured rows into range. The loop ends when a
    // pass measures nothing new, and three passes bound the work per frame.
    for (int pass = 0; pass < 3; ++pass) {
        visible_range(s, node->scroll_display.y, c.h, &f, &l);
        virtual_sync(node, s, f, l);
        if (!virtual_measure_rows(node, s, c)) break;
        apply_extents(node, s, c.h);
        if (pinned) {
            node->scroll.y = node->scroll_max.y;
        } else {
            // If rows above grow by 10, an anchor at 200 with delta 5 moves to 210 and the view
            // shifts from 205 to 215. Target and displayed offset shift alike, so a glide goes on
            // undisturbed unless clamped.
            double shift = virtual_offset_of(s, anchor) + delta - node->scroll_display.y;
            if (std::fabs(shift) > 0.01) {
                node->scroll.y = std::clamp(node->scroll.y + shift, 0.0, node->scroll_max.y);
                node->scroll_display.y = std::clamp(node->scroll_display.y + shift, 0.0, node->scroll_max.y);
            }
        }
    }
    // The last pass may have shifted the view, so the rows are matched once more to the final
    // offset.
    visible_range(s, node->scroll_display.y, c.h, &f, &l);
    virtual_sync(node, s, f, l);
    virtual_measure_rows(node, s, c);
    apply_extents(node, s, c.h);

    // Subtracted in double and narrowed to float afterwards, so rows far down a long list keep
    // their precision.
    double top = virtual_offset_of(s, s.first) - node->scroll_display.y;
    int64_t i = s.first;
    for (Node* r : node->_children) {
        arrange_box(r, c.x, c.y + float(top));
        top += double(gap) + double(virtual_item_height(s, i));
        ++i;
    }
    // Rows moved outside a layout pass: grow the bounds hit testing culls with, up the tree.
    Rect rows = node->rect;
    for (Node* r : node->_children) rows = rect_union(rows, r->_bounds);
    for (Node* a = node; a; a = a->_parent) a->_bounds = rect_union(a->_bounds, rows);
    // The values the early exit compares next time. The flag is set last because
    // virtual_measure_rows clears it when it records a height.
    s.last_scroll = node->scroll_display.y;
    s.last_width = c.w;
    s.last_height = c.h;
    s.last_gap = gap;
    s.last_x = c.x;
    s.last_y = c.y;
    s.refreshed = true;
}

}  // namespace qv
