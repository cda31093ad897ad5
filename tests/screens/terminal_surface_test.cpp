// The terminal surface's pure parts: box-drawing and block rectangles, split layout, selection,
// key encoding, the theme palette and which hyperlinks may be opened.
#include <gtest/gtest.h>
#include <GLFW/glfw3.h>

#include "app/app_state.h"
#include "core/key_codes.h"
#include "screens/terminal_glyphs.h"
#include "screens/terminal_screen.h"

namespace qv {
namespace {

std::vector<Glyph_Rect> rects(uint32_t cp, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t t,
                              bool under_cursor = false) {
    Glyph_Rect out[16];
    int n = terminal_glyph_rects(cp, x0, y0, x1, y1, t, under_cursor, out);
    return std::vector<Glyph_Rect>(out, out + n);
}

bool same(const std::vector<Glyph_Rect>& a, const std::vector<Glyph_Rect>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].left != b[i].left || a[i].top != b[i].top || a[i].right != b[i].right ||
            a[i].bottom != b[i].bottom || a[i].alpha != b[i].alpha)
            return false;
    return true;
}

TEST(Terminal_Glyphs, WeightsFollowTheCharacterNames) {
    struct Case {
        uint32_t cp;
        Box_Weights w;
    } cases[] = {
        {0x2500, {1, 1, 0, 0}}, {0x2502, {0, 0, 1, 1}}, {0x250D, {0, 2, 0, 1}}, {0x2552, {0, 3, 0, 1}},
        {0x257C, {1, 2, 0, 0}}, {0x256D, {0, 1, 0, 1}}, {0x254B, {2, 2, 2, 2}}, {0x2550, {3, 3, 0, 0}},
        {0x256C, {3, 3, 3, 3}}, {0x2574, {1, 0, 0, 0}}, {0x2504, {0, 0, 0, 0}}, {0x2573, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Box_Weights w = box_weights(c.cp);
        EXPECT_EQ(w.left, c.w.left) << std::hex << c.cp;
        EXPECT_EQ(w.right, c.w.right) << std::hex << c.cp;
        EXPECT_EQ(w.up, c.w.up) << std::hex << c.cp;
        EXPECT_EQ(w.down, c.w.down) << std::hex << c.cp;
    }
    EXPECT_FALSE(terminal_glyph_is_drawn(0x2504));  // dashes come from the font
    EXPECT_FALSE(terminal_glyph_is_drawn(0x2571));
    EXPECT_TRUE(terminal_glyph_is_drawn(0x2500));
    EXPECT_TRUE(terminal_glyph_is_drawn(0x259F));
    EXPECT_FALSE(terminal_glyph_is_drawn('A'));
}

TEST(Terminal_Glyphs, StrokesAndBlocksCoverTheRightPixels) {
    // A 9 x 18 cell at (10, 20), t = 1: centre (14, 29).
    auto h = rects(0x2500, 10, 20, 19, 38, 1);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].left, 10);
    EXPECT_EQ(h[0].right, 19);
    EXPECT_EQ(h[0].top, 29);
    EXPECT_EQ(h[0].bottom, 30);
    // Heavy cross: two bars 2t thick.
    auto cross = rects(0x254B, 10, 20, 19, 38, 1);
    ASSERT_EQ(cross.size(), 2u);
    EXPECT_EQ(cross[0].bottom - cross[0].top, 2);
    EXPECT_EQ(cross[1].right - cross[1].left, 2);
    EXPECT_EQ(cross[1].top, 20);
    EXPECT_EQ(cross[1].bottom, 38);
    // Double horizontal: two t-high lines at the centre - t and + t.
    auto dbl = rects(0x2550, 10, 20, 19, 38, 1);
    ASSERT_EQ(dbl.size(), 2u);
    EXPECT_EQ(dbl[0].top, 28);
    EXPECT_EQ(dbl[1].top, 30);
    EXPECT_EQ(dbl[0].left, 10);
    EXPECT_EQ(dbl[0].right, 19);
    // An arc draws the light corner's arms.
    EXPECT_TRUE(same(rects(0x256D, 10, 20, 19, 38, 1), rects(0x250C, 10, 20, 19, 38, 1)));
    // A wide cell holding a horizontal line: one stroke across both cells.
    auto wide = rects(0x2500, 10, 20, 28, 38, 1);
    ASSERT_EQ(wide.size(), 1u);
    EXPECT_EQ(wide[0].right, 28);
    // Shades: the whole cell at a share of the alpha.
    auto shade = rects(0x2592, 10, 20, 19, 38, 1);
    ASSERT_EQ(shade.size(), 1u);
    EXPECT_FLOAT_EQ(shade[0].alpha, 0.5f);
    EXPECT_EQ(shade[0].right - shade[0].left, 9);
    EXPECT_EQ(shade[0].bottom - shade[0].top, 18);
    // The full block under a block cursor draws nothing, so the cursor stays visible.
    EXPECT_EQ(rects(0x2588, 10, 20, 19, 38, 1).size(), 1u);
    EXPECT_TRUE(rects(0x2588, 10, 20, 19, 38, 1, true).empty());
    // Lower half, and a three-quadrant block.
    auto lower = rects(0x2584, 10, 20, 19, 38, 1);
    ASSERT_EQ(lower.size(), 1u);
    EXPECT_EQ(lower[0].top, 29);
    EXPECT_EQ(lower[0].bottom, 38);
    EXPECT_EQ(rects(0x2599, 10, 20, 19, 38, 1).size(), 3u);
    // An empty cell draws nothing.
    EXPECT_TRUE(rects(0x2500, 10, 20, 10, 38, 1).empty());
    // Everything stays inside the cell, for every drawn code point and line unit.
    for (uint32_t cp = 0x2500; cp <= 0x259F; ++cp)
        for (int32_t t : {1, 2, 3})
            for (const Glyph_Rect& r : rects(cp, 10, 20, 17, 33, t)) {
                EXPECT_GE(r.left, 10);
                EXPECT_LE(r.right, 17);
                EXPECT_GE(r.top, 20);
                EXPECT_LE(r.bottom, 33);
                EXPECT_LT(r.left, r.right);
                EXPECT_LT(r.top, r.bottom);
            }
}

TEST(Terminal_Glyphs, NeighbouringCellsJoin) {
    // Horizontal strokes in two neighbouring cells share a row and meet at the edge; vertical
    // strokes in cells above one another share a column.
    auto a = rects(0x2500, 0, 0, 9, 18, 1), b = rects(0x2500, 9, 0, 18, 18, 1);
    EXPECT_EQ(a[0].right, b[0].left);
    EXPECT_EQ(a[0].top, b[0].top);
    auto c = rects(0x2502, 0, 0, 9, 18, 1), d = rects(0x2502, 0, 18, 9, 36, 1);
    EXPECT_EQ(c[0].bottom, d[0].top);
    EXPECT_EQ(c[0].left, d[0].left);
    // A corner's arms meet the lines next to it.
    auto corner = rects(0x250C, 0, 0, 9, 18, 1);  // down and right
    ASSERT_EQ(corner.size(), 2u);
    EXPECT_EQ(corner[0].top, a[0].top);
    EXPECT_EQ(corner[1].left, c[0].left);
}

TEST(Terminal_Surface, SplitLayoutLeavesAOnePixelGap) {
    Mux_Node root;
    root.split = true;
    root.axis = MUX_SIDE_BY_SIDE;
    root.ratio = 0.5f;
    root.first = std::make_unique<Mux_Node>();
    root.first->pane = std::make_unique<Mux_Pane>();
    root.second = std::make_unique<Mux_Node>();
    root.second->split = true;
    root.second->axis = MUX_STACKED;
    root.second->ratio = 0.95f;  // clamped to 0.9
    root.second->first = std::make_unique<Mux_Node>();
    root.second->first->pane = std::make_unique<Mux_Pane>();
    root.second->second = std::make_unique<Mux_Node>();
    root.second->second->pane = std::make_unique<Mux_Pane>();
    std::vector<Terminal_Pane_Rect> out;
    terminal_surface_collect_layout(&root, {0, 0, 201, 101}, out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].pane, root.first->pane.get());
    EXPECT_FLOAT_EQ(out[0].rect.w, 100);
    EXPECT_FLOAT_EQ(out[1].rect.x, 101);
    EXPECT_FLOAT_EQ(out[1].rect.w, 100);
    EXPECT_FLOAT_EQ(out[1].rect.h, 90);
    EXPECT_FLOAT_EQ(out[2].rect.y, 91);
    EXPECT_FLOAT_EQ(out[2].rect.h, 10);
}

TEST(Terminal_Surface, SelectionIsTheSameWhicheverWayItWasDragged) {
    Terminal_Surface fwd, back;
    fwd.anchor = {1, 5}, fwd.head = {3, 2};
    back.anchor = {3, 2}, back.head = {1, 5};
    for (int64_t r = 0; r < 5; ++r)
        for (int64_t c = 0; c < 10; ++c)
            EXPECT_EQ(terminal_selection_contains(fwd, r, c), terminal_selection_contains(back, r, c)) << r << "," << c;
    EXPECT_FALSE(terminal_selection_contains(fwd, 1, 4));
    EXPECT_TRUE(terminal_selection_contains(fwd, 1, 9));
    EXPECT_TRUE(terminal_selection_contains(fwd, 2, 0));
    EXPECT_TRUE(terminal_selection_contains(fwd, 3, 2));
    EXPECT_FALSE(terminal_selection_contains(fwd, 3, 3));
    Terminal_Surface one;
    one.anchor = {2, 7}, one.head = {2, 3};
    EXPECT_TRUE(terminal_selection_contains(one, 2, 3));
    EXPECT_TRUE(terminal_selection_contains(one, 2, 7));
    EXPECT_FALSE(terminal_selection_contains(one, 2, 8));
}

TEST(Terminal_Screen_Colors, PaletteFromTheTheme) {
    std::array<Term_Color, 256> p;
    terminal_palette_from_theme(p);
    for (const Term_Color& c : p) EXPECT_EQ(c.kind, 2);
    EXPECT_EQ(p[1].rgb, 0xcc6666u);
    EXPECT_EQ(p[14].rgb, 0x70c0b1u);
    EXPECT_EQ(p[196].rgb, 0xff0000u);
    EXPECT_EQ(p[244].rgb, 0x808080u);
    EXPECT_EQ(p[16].rgb, 0u);
    EXPECT_EQ(p[231].rgb, 0xffffffu);
    const UI_Palette& ui = app_state().ui_palette;
    auto ch = [](float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
    EXPECT_EQ(p[7].rgb, ch(ui.text.r) << 16 | ch(ui.text.g) << 8 | ch(ui.text.b));
    Term_Color four[4];
    terminal_colors_from_theme(four);
    EXPECT_EQ(four[1].rgb, ch(ui.bg.r) << 16 | ch(ui.bg.g) << 8 | ch(ui.bg.b));
}

TEST(Terminal_Screen_Links, OnlyWebMailAndFileLinksAreOpened) {
    struct Case {
        const char* link;
        bool allowed;
    } cases[] = {
        {"https://example.org/a?b=c&d", true},
        {"HTTP://example.org", true},
        {"mailto:someone@example.org", true},
        {"file:///tmp/x", true},
        {"ftp://host/file", true},
        {"javascript:alert(1)", false},
        {"-x", false},
        {"--help", false},
        {"/etc/passwd", false},
        {"ssh://host", false},
        {"https://example.org/\nrm", false},
        {"", false},
        {":foo", false},
    };
    for (const Case& c : cases) EXPECT_EQ(terminal_link_allowed(c.link), c.allowed) << c.link;
    Terminal_Screen ts;
    EXPECT_FALSE(terminal_open_hyperlink(&ts, "javascript:alert(1)"));
    EXPECT_TRUE(ts.openers.empty());
}

}  // namespace
}  // namespace qv
