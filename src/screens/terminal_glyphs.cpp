/*
 * Turns a box-drawing or block character into up to four rectangles on the device-pixel grid and
 * fills them in the text colour. A code point is looked up in one of two constant tables, as arm
 * weights for lines or as fractions of the cell for blocks. Either result goes through a small
 * list that clips it to the cell and writes into the caller's array. Drawing then scales each
 * rectangle by the divisor. Nothing is kept between calls, so the result depends on the arguments
 * alone.
 */
#include "screens/terminal_glyphs.h"

#include <algorithm>
#include <cmath>

#include "ui/render.h"

namespace qv {

// Left, right, up, down for U+2500 to U+257F, from the characters' names: light 1, heavy 2,
// double 3; arcs as the light corner of the same shape; dashes and diagonals 0 (font glyphs).
static constexpr uint8_t BOX_TABLE[128][4] = {
    {1, 1, 0, 0}, {2, 2, 0, 0}, {0, 0, 1, 1}, {0, 0, 2, 2},
    {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
    {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
    {0, 1, 0, 1}, {0, 2, 0, 1}, {0, 1, 0, 2}, {0, 2, 0, 2},
    {1, 0, 0, 1}, {2, 0, 0, 1}, {1, 0, 0, 2}, {2, 0, 0, 2},
    {0, 1, 1, 0}, {0, 2, 1, 0}, {0, 1, 2, 0}, {0, 2, 2, 0},
    {1, 0, 1, 0}, {2, 0, 1, 0}, {1, 0, 2, 0}, {2, 0, 2, 0},
    {0, 1, 1, 1}, {0, 2, 1, 1}, {0, 1, 2, 1}, {0, 1, 1, 2},
    {0, 1, 2, 2}, {0, 2, 2, 1}, {0, 2, 1, 2}, {0, 2, 2, 2},
    {1, 0, 1, 1}, {2, 0, 1, 1}, {1, 0, 2, 1}, {1, 0, 1, 2},
    {1, 0, 2, 2}, {2, 0, 2, 1}, {2, 0, 1, 2}, {2, 0, 2, 2},
    {1, 1, 0, 1}, {2, 1, 0, 1}, {1, 2, 0, 1}, {2, 2, 0, 1},
    {1, 1, 0, 2}, {2, 1, 0, 2}, {1, 2, 0, 2}, {2, 2, 0, 2},
    {1, 1, 1, 0}, {2, 1, 1, 0}, {1, 2, 1, 0}, {2, 2, 1, 0},
    {1, 1, 2, 0}, {2, 1, 2, 0}, {1, 2, 2, 0}, {2, 2, 2, 0},
    {1, 1, 1, 1}, {2, 1, 1, 1}, {1, 2, 1, 1}, {2, 2, 1, 1},
    {1, 1, 2, 1}, {1, 1, 1, 2}, {1, 1, 2, 2}, {2, 1, 2, 1},
    {1, 2, 2, 1}, {2, 1, 1, 2}, {1, 2, 1, 2}, {2, 2, 2, 1},
    {2, 2, 1, 2}, {2, 1, 2, 2}, {1, 2, 2, 2}, {2, 2, 2, 2},
    {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
    {3, 3, 0, 0}, {0, 0, 3, 3}, {0, 3, 0, 1}, {0, 1, 0, 3},
    {0, 3, 0, 3}, {3, 0, 0, 1}, {1, 0, 0, 3}, {3, 0, 0, 3},
    {0, 3, 1, 0}, {0, 1, 3, 0}, {0, 3, 3, 0}, {3, 0, 1, 0},
    {1, 0, 3, 0}, {3, 0, 3, 0}, {0, 3, 1, 1}, {0, 1, 3, 3},
    {0, 3, 3, 3}, {3, 0, 1, 1}, {1, 0, 3, 3}, {3, 0, 3, 3},
    {3, 3, 0, 1}, {1, 1, 0, 3}, {3, 3, 0, 3}, {3, 3, 1, 0},
    {1, 1, 3, 0}, {3, 3, 3, 0}, {3, 3, 1, 1}, {1, 1, 3, 3},
    {3, 3, 3, 3}, {0, 1, 0, 1}, {1, 0, 0, 1}, {1, 0, 1, 0},
    {0, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
    {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1},
    {2, 0, 0, 0}, {0, 0, 2, 0}, {0, 2, 0, 0}, {0, 0, 0, 2},
    {1, 2, 0, 0}, {0, 0, 1, 2}, {2, 1, 0, 0}, {0, 0, 2, 1},
};

// The table is indexed by the offset from U+2500: U+2514 gives index 20, whose row {0, 1, 1, 0}
// means light arms to the right and up. The range check must come first, as the table has just 128
// rows.
Box_Weights box_weights(uint32_t cp) {
    if (cp < 0x2500 || cp > 0x257F) return {};
    const uint8_t* w = BOX_TABLE[cp - 0x2500];
    return {w[0], w[1], w[2], w[3]};
}

bool terminal_glyph_is_drawn(uint32_t cp) {
    // Blocks are tested by range because box_weights returns all zeros for them, the same answer
    // as for characters left to the font.
    if (cp >= 0x2580 && cp <= 0x259F) return true;
    Box_Weights w = box_weights(cp);
    return (w.left | w.right | w.up | w.down) != 0;
}

// Halves round away from zero. Edges are rounded rather than widths, so two pieces that share a
// fraction share a pixel edge: in a cell 9 wide, 4.5 becomes 5 for both quadrants, which come out
// 5 and 4 wide with no gap or overlap.
static int32_t near_int(double v) { return int32_t(std::lround(v)); }

namespace {
// Collects clipped rectangles into the caller's array, which it does not own. It is filled by
// position in terminal_glyph_rects, so the order of the fields matters.
struct Rect_List {
    Glyph_Rect* out;
    int n = 0;
    int32_t x0, y0, x1, y1;
    void add(int32_t l, int32_t t, int32_t r, int32_t b, float alpha = 1) {
        // std::clamp needs x0 <= x1 and y0 <= y1, which terminal_glyph_rects ensures by returning
        // early for an empty cell. Clipping keeps thick lines out of the neighbours: a heavy line
        // with t = 1 in a cell one pixel high would cover y0 - 1 to y0 + 1 and is cut to y0 to y0
        // + 1.
        l = std::clamp(l, x0, x1), r = std::clamp(r, x0, x1);
        t = std::clamp(t, y0, y1), b = std::clamp(b, y0, y1);
        // Pieces with no area after clipping are dropped without using a slot. The limit matches
        // the 16 entries of the out parameter.
        if (r <= l || b <= t || n >= 16) return;
        out[n++] = Glyph_Rect{l, t, r, b, alpha};
    }
};

// Block elements as fractions (x, y, width, height) of the cell; up to three pieces.
struct Block_Piece {
    float x, y, w, h;
};
struct Block_Shape {
    // Number of leading pieces in use; the remaining ones are zero-filled and not read.
    int count;
    Block_Piece pieces[3];
    // Shades are a full cell at partial alpha, not a dot pattern.
    float alpha;
};
// The four quadrants meet at the middle of the cell without overlapping, so combined shapes have
// an even alpha.
constexpr Block_Piece Q_UL{0, 0, 0.5f, 0.5f}, Q_UR{0.5f, 0, 0.5f, 0.5f}, Q_LL{0, 0.5f, 0.5f, 0.5f},
    Q_LR{0.5f, 0.5f, 0.5f, 0.5f};
// Indexed by code point minus 0x2580, so the rows must stay in code point order with none left
// out.
constexpr Block_Shape BLOCKS[32] = {
    {1, {{0, 0, 1, 0.5f}}, 1},          // 2580 upper half
    {1, {{0, 0.875f, 1, 0.125f}}, 1},   // 2581 lower one eighth
    {1, {{0, 0.75f, 1, 0.25f}}, 1},     // 2582
    {1, {{0, 0.625f, 1, 0.375f}}, 1},   // 2583
    {1, {{0, 0.5f, 1, 0.5f}}, 1},       // 2584 lower half
    {1, {{0, 0.375f, 1, 0.625f}}, 1},   // 2585
    {1, {{0, 0.25f, 1, 0.75f}}, 1},     // 2586
    {1, {{0, 0.125f, 1, 0.875f}}, 1},   // 2587
    {1, {{0, 0, 1, 1}}, 1},             // 2588 full block
    {1, {{0, 0, 0.875f, 1}}, 1},        // 2589 left seven eighths
    {1, {{0, 0, 0.75f, 1}}, 1},         // 258A
    {1, {{0, 0, 0.625f, 1}}, 1},        // 258B
    {1, {{0, 0, 0.5f, 1}}, 1},          // 258C left half
    {1, {{0, 0, 0.375f, 1}}, 1},        // 258D
    {1, {{0, 0, 0.25f, 1}}, 1},         // 258E
    {1, {{0, 0, 0.125f, 1}}, 1},        // 258F
    {1, {{0.5f, 0, 0.5f, 1}}, 1},       // 2590 right half
    {1, {{0, 0, 1, 1}}, 0.25f},         // 2591 light shade
    {1, {{0, 0, 1, 1}}, 0.5f},          // 2592 medium shade
    {1, {{0, 0, 1, 1}}, 0.75f},         // 2593 dark shade
    {1, {{0, 0, 1, 0.125f}}, 1},        // 2594 upper one eighth
    {1, {{0.875f, 0, 0.125f, 1}}, 1},   // 2595 right one eighth
    {1, {Q_LL}, 1},                     // 2596 quadrant lower left
    {1, {Q_LR}, 1},                     // 2597 lower right
    {1, {Q_UL}, 1},                     // 2598 upper left
    {3, {Q_UL, Q_LL, Q_LR}, 1},         // 2599 upper left, lower left, lower right
    {2, {Q_UL, Q_LR}, 1},               // 259A upper left, lower right
    {3, {Q_UL, Q_UR, Q_LL}, 1},         // 259B upper left, upper right, lower left
    {3, {Q_UL, Q_UR, Q_LR}, 1},         // 259C upper left, upper right, lower right
    {1, {Q_UR}, 1},                     // 259D upper right
    {2, {Q_UR, Q_LL}, 1},               // 259E upper right, lower left
    {3, {Q_UR, Q_LL, Q_LR}, 1},         // 259F upper right, lower left, lower right
};
}  // namespace

int terminal_glyph_rects(uint32_t cp, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t t,
                         bool under_block_cursor, Glyph_Rect out[16]) {
    int32_t w = x1 - x0, h = y1 - y0;
    if (w < 1 || h < 1) return 0;
    // A line unit of zero or less would give empty lines and put both strokes of a double line in
    // the same place.
    t = std::max(t, 1);
    Rect_List list{out, 0, x0, y0, x1, y1};
    if (cp >= 0x2580 && cp <= 0x259F) {
        // No rectangles here still counts as drawn in terminal_draw_glyph, which returns true.
        if (cp == 0x2588 && under_block_cursor) return 0;
        const Block_Shape& b = BLOCKS[cp - 0x2580];
        for (int i = 0; i < b.count; ++i) {
            const Block_Piece& p = b.pieces[i];
            // The far edge is rounded from the sum x + w, not from a rounded width. In a cell 17
            // high the upper half ends at 8.5, rounded to 9, and the lower half starts at that
            // same 9.
            list.add(x0 + near_int(w * p.x), y0 + near_int(h * p.y), x0 + near_int(w * (p.x + p.w)),
                     y0 + near_int(h * (p.y + p.h)), b.alpha);
        }
        return list.n;
    }
    Box_Weights bw = box_weights(cp);
    if ((bw.left | bw.right | bw.up | bw.down) == 0) return 0;
    // Integer halves: a cell 9 wide has 4 pixels left of cx and 5 from cx on. Cells of the same
    // height in one row get the same cy, so their horizontal lines meet.
    int32_t cx = x0 + w / 2, cy = y0 + h / 2;
    // A heavy line is twice the light one. Weight 3 does not reach this, since double lines are
    // built further down from two strokes of t.
    auto thick = [t](uint8_t weight) { return weight == 2 ? 2 * t : t; };
    auto light_or_heavy = [](uint8_t weight) { return weight == 1 || weight == 2; };
    // 1. Horizontal.
    if (bw.left == bw.right && light_or_heavy(bw.left)) {
        int32_t k = thick(bw.left);
        // Equal arms become one rectangle across the whole cell. With cy = 10 and t = 1 a light
        // line covers row 10, and a heavy one, with k = 2, covers rows 9 and 10.
        list.add(x0, cy - k / 2, x1, cy - k / 2 + k);
    } else {
        // Arms that differ stop at cx, so each half keeps its own thickness; an arm of weight 0 or
        // 3 adds nothing here.
        if (light_or_heavy(bw.left)) {
            int32_t k = thick(bw.left);
            list.add(x0, cy - k / 2, cx, cy - k / 2 + k);
        }
        if (light_or_heavy(bw.right)) {
            int32_t k = thick(bw.right);
            list.add(cx, cy - k / 2, x1, cy - k / 2 + k);
        }
    }
    // 2. Vertical.
    if (bw.up == bw.down && light_or_heavy(bw.up)) {
        int32_t k = thick(bw.up);
        // Same scheme turned by a quarter: k / 2 shifts the line left so that its thickness lies
        // around cx.
        list.add(cx - k / 2, y0, cx - k / 2 + k, y1);
    } else {
        if (light_or_heavy(bw.up)) {
            int32_t k = thick(bw.up);
            list.add(cx - k / 2, y0, cx - k / 2 + k, cy);
        }
        if (light_or_heavy(bw.down)) {
            int32_t k = thick(bw.down);
            list.add(cx - k / 2, cy, cx - k / 2 + k, y1);
        }
    }
    // 3. Double lines, one t above and one t below (or left and right of) the centre.
    for (int32_t o : {-t, t}) {
        if (bw.left == 3 || bw.right == 3) {
            int32_t y = cy + o;
            // A stroke that would start outside the cell is skipped, while one that merely sticks
            // out is clipped in add. With t = 1 and cy = 10 the strokes cover rows 9 and 11,
            // leaving row 10 as the gap.
            if (y >= y0 && y < y1) {
                int32_t l = bw.left == 3 ? x0 : cx + o;
                int32_t r = bw.right == 3 ? x1 : cx + o;
                list.add(l, y, r, y + t);
            }
        }
        if (bw.up == 3 || bw.down == 3) {
            int32_t x = cx + o;
            if (x >= x0 && x < x1) {
                int32_t top = bw.up == 3 ? y0 : cy + o;
                int32_t bottom = bw.down == 3 ? y1 : cy + o;
                list.add(x, top, x + t, bottom);
            }
        }
    }
    return list.n;
}

bool terminal_draw_glyph(uint32_t cp, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t t, float divisor,
                         Color color, bool under_block_cursor) {
    if (!terminal_glyph_is_drawn(cp)) return false;
    Glyph_Rect rects[16];
    int n = terminal_glyph_rects(cp, x0, y0, x1, y1, t, under_block_cursor, rects);
    // A divisor of zero or less, or NaN, falls back to 1, which leaves device pixels unscaled.
    float d = divisor > 0 ? divisor : 1.0f;
    for (int i = 0; i < n; ++i) {
        const Glyph_Rect& r = rects[i];
        Color c = color;
        // The shade multiplies the colour's own alpha: 0.8 with a light shade gives 0.2.
        c.a *= r.alpha;
        // Written as a negated comparison so that a NaN alpha is skipped along with zero and
        // negative ones.
        if (!(c.a > 0)) continue;
        fill_rounded_rect(Rect{float(r.left) / d, float(r.top) / d, float(r.right - r.left) / d,
                               float(r.bottom - r.top) / d},
                          c, 0, true);
    }
    return true;
}

}  // namespace qv
