// Frames drawn in part over the last one, in a real window: the back buffer afterwards holds
// exactly the bytes a full redraw of the same tree gives, and what reaches the screen is that.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "text_fixture.h"
#include "ui/glyph_cache.h"
#include "ui/paint.h"
#include "ui/present.h"
#include "ui/render.h"
#include "ui/render_gl.h"
#include "ui/window.h"
#include "x11_shown.h"

namespace qv {

Node* solid_box(Node* parent, Rect r, Color c);  // gui_render_test.cpp: radius 8

namespace {

using test::Text_Fonts;

void move_to(Node* n, float x, float y) {
    node_box(n)->style.inset.left = px(x);
    node_box(n)->style.inset.top = px(y);
    mark_dirty(n);
}

// Bytes of RGBA pixels that differ; `rgb_only` leaves alpha out (the window keeps none).
size_t differing_bytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, bool rgb_only = false) {
    if (a.size() != b.size()) return std::max(a.size(), b.size());
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i] && !(rgb_only && i % 4 == 3);
    return n;
}

// An editor-like tree (grain-like gradient, rounded bordered panel under a rounded clip, text
// rows, a caret, a popup with a shadow) changed a little at a time as a user would change it.
// At an odd window size, so that no damage edge falls on a convenient boundary.
TEST(GuiPartialFrame, ASmallChangeDrawnInPartGivesTheFullRedrawsBytes) {
    Text_Fonts& fonts = Text_Fonts::get();
    Window* w = create_window();
    ASSERT_NE(w, nullptr) << "no window: is DISPLAY set?";
    auto resize = [&](int width, int height) {
        glfwSetWindowSize(w->_glfw, width, height);
        for (int i = 0; i < 40 && !(w->_framebuffer.width == width && w->_framebuffer.height == height); ++i) {
            glfwWaitEventsTimeout(0.05);
            window_sync_size(w);
        }
        return w->_framebuffer.width == width && w->_framebuffer.height == height;
    };
    // In the screen's far corner, clear of the other tests' windows (1280x720 at the origin),
    // since what the server shows of it is read back.
    const GLFWvidmode* mode = glfwGetVideoMode(glfwGetPrimaryMonitor());
    ASSERT_NE(mode, nullptr);
    glfwSetWindowPos(w->_glfw, std::max(0, mode->width - 640), std::max(0, mode->height - 360));
    glfwShowWindow(w->_glfw);
    ASSERT_TRUE(resize(637, 357));
    const int fw = 637, fh = 357;
    glfwMakeContextCurrent(w->_glfw);
    // A software GL sizes its buffers again at a swap: one before the first frame, as a
    // window the editor resizes before drawing would need.
    glfwSwapBuffers(w->_glfw);
    if (!present_can_copy(w)) GTEST_SKIP() << "this GL cannot copy part of a back buffer to the front";

    Style rs;
    rs.width = percent(100);
    rs.height = percent(100);
    rs.background = Paint{Paint_Kind::Linear, {0.08f, 0.08f, 0.09f, 1}, {0.12f, 0.11f, 0.1f, 1}, {0, 0}, {1, 1}};
    Node* root = box(nullptr, rs);
    // Images on textures of their own, as the editor's grain and icons are: a partial frame
    // then mixes quads of several textures in its draws.
    auto noise = [](int side, uint32_t seed) {
        std::vector<uint8_t> px(size_t(side) * size_t(side) * 4);
        for (uint8_t& b : px) {
            seed = seed * 1664525u + 1013904223u;
            b = uint8_t(seed >> 24);
        }
        for (size_t i = 3; i < px.size(); i += 4) px[i] = std::max(px[i], std::max(px[i - 1], std::max(px[i - 2], px[i - 3])));
        return px;
    };
    std::vector<uint8_t> grain_px = noise(64, 7), icon_px = noise(16, 11);
    Texture grain = texture_create_rgba(grain_px.data(), 64, 64);
    Texture icon = texture_create_rgba(icon_px.data(), 16, 16);
    Style gs;
    gs.position = Position::Absolute;
    gs.width = percent(100);
    gs.height = percent(100);
    Node* grain_box = box(root, gs);
    Image_Style gis;
    gis.width = percent(100);
    gis.height = percent(100);
    gis.tint = {1, 1, 1, 0.35f};
    image(grain_box, grain, gis);
    Style ps;
    ps.position = Position::Absolute;
    ps.inset.left = px(20.5f);
    ps.inset.top = px(30);
    ps.width = px(560);
    ps.height = px(320);
    ps.radius = corners_all(px(12));
    ps.border.width = px(1.5f);
    ps.border.color = {0.3f, 0.3f, 0.35f, 1};
    ps.background = paint_solid({0.15f, 0.15f, 0.16f, 0.9f});
    ps.overflow = {Overflow::Hidden, Overflow::Hidden};
    ps.padding = edges_all(px(10));
    Node* panel = box(root, ps);
    Text_Style ts;
    ts.font = &fonts.mono;
    ts.size = px(14);
    ts.color = Color{0.9f, 0.9f, 0.85f, 1};
    std::vector<Node*> rows;
    for (const char* line : {"#include <stdio.h>", "int main(void) {", "    return puts(\"idle\");", "}"})
        rows.push_back(text(panel, line, ts));
    Node* caret = solid_box(panel, {11.3f, 12, 2, 17}, {1, 1, 1, 1});
    node_box(caret)->style.radius = {};
    Node* card = solid_box(panel, {400, 200, 120, 60}, {0.2f, 0.4f, 0.6f, 1});
    Style is;
    is.position = Position::Absolute;
    is.inset.left = px(170.5f);
    is.inset.top = px(14);
    Node* icon_box = box(panel, is);
    Image_Style iis;
    iis.width = px(21);
    iis.height = px(21);
    image(icon_box, icon, iis);
    Style pop;
    pop.position = Position::Absolute;
    pop.inset.left = px(30);
    pop.inset.top = px(40);
    pop.width = px(180);
    pop.height = px(70);
    pop.radius = corners_all(px(6));
    pop.background = paint_solid({0.25f, 0.25f, 0.28f, 1});
    pop.shadow = Shadow{{0, 0, 0, 0.5f}, {0, 4}, px(12), px(0)};
    pop.display = Display::None;
    Node* popup = box(panel, pop);
    Node* popup_text = text(popup, "main  void", ts);  // glyphs the rows have: no atlas upload
    Screen* screen = make_screen(root, nullptr, 0, true, false, nullptr, nullptr, nullptr, false);
    window_add_screen(w, screen);

    // As the frame loop runs, until every glyph is in the atlas.
    for (int i = 0; i < 8; ++i) {
        glfwPollEvents();
        grow_glyph_atlas();
        if (render_window_frame_if_changed(w)) window_present(w);
    }
    Drawn_Frame& d = w->_render.drawn;
    struct Step {
        const char* name;
        std::function<void()> change;
    } steps[] = {
        {"caret off", [&] { node_box(caret)->style.background = paint_solid({1, 1, 1, 0}); }},
        {"caret on", [&] { node_box(caret)->style.background = paint_solid({1, 1, 1, 1}); }},
        {"caret off again", [&] { node_box(caret)->style.background = paint_solid({1, 1, 1, 0}); }},
        {"caret on again", [&] { node_box(caret)->style.background = paint_solid({1, 1, 1, 1}); }},
        {"caret moves a fraction of a cell", [&] { move_to(caret, 19.7f, 12); }},
        {"caret moves down a row", [&] { move_to(caret, 19.7f, 29.5f); }},
        {"a row's text changes", [&] { set_text(rows[1], "int mian(void) {"); }},
        {"a rounded card changes colour", [&] { node_box(card)->style.background = paint_solid({0.6f, 0.4f, 0.2f, 1}); }},
        {"a popup with a shadow opens over the caret", [&] {
             node_box(popup)->style.display = Display::Visible;
             mark_dirty(popup);
         }},
        {"the popup's text changes", [&] { set_text(popup_text, "main  int"); }},
        {"the popup closes", [&] {
             node_box(popup)->style.display = Display::None;
             mark_dirty(popup);
         }},
        {"the caret beside the icon, over the grain", [&] { move_to(caret, 186, 12); }},
        {"the caret at the panel's clipped edge", [&] { move_to(caret, 549, 300); }},
    };
    int partial = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.change();
        grow_glyph_atlas();
        bool over_last = d.back_holds_frame;
        ASSERT_TRUE(render_window_frame_if_changed(w));
        EXPECT_TRUE(d.present_by_copy) << "a small change is copied, not swapped";
        ASSERT_FALSE(d.damage.empty());
        partial += over_last && d.present_by_copy;
        if (std::string(s.name).find("icon") != std::string::npos) {
            // The grain behind, the icon, the caret: three textures. A draw takes two, so each
            // rectangle's quads need at most two draws, not one per change of texture.
            EXPECT_LE(render_state().draw_calls, int64_t(2 * d.damage.size()));
        }
        std::vector<uint8_t> drawn = read_framebuffer(w);
        window_present(w);
        EXPECT_TRUE(d.back_holds_frame) << "a copy leaves the back buffer as it was";

        // The whole frame drawn from scratch; the record is put back so that the next step
        // draws over this one again.
        Drawn_Frame kept = d;
        render_window_frame(w);
        std::vector<uint8_t> full = read_framebuffer(w);
        d = kept;
        EXPECT_EQ(differing_bytes(drawn, full), 0u) << "the back buffer after the partial frame";
        std::vector<uint8_t> shown = test::read_shown_pixels(w->_glfw, fw, fh);
        EXPECT_EQ(differing_bytes(shown, full, true), 0u) << "what the window shows";
    }
    EXPECT_GE(partial, int(std::size(steps)) - 1) << "only the first step after a swap is drawn in full";

    // A change too big for a rectangle or two is drawn in full and swapped.
    node_box(root)->style.background = paint_solid({0.3f, 0.1f, 0.1f, 1});
    ASSERT_TRUE(render_window_frame_if_changed(w));
    EXPECT_FALSE(d.present_by_copy);
    window_present(w);
    EXPECT_FALSE(d.back_holds_frame) << "after a swap the back buffer is undefined";
    // So the next small change is drawn in full over it, and copied.
    move_to(caret, 11.3f, 12);
    ASSERT_TRUE(render_window_frame_if_changed(w));
    EXPECT_TRUE(d.present_by_copy);
    std::vector<uint8_t> drawn = read_framebuffer(w);
    window_present(w);
    Drawn_Frame kept = d;
    render_window_frame(w);
    EXPECT_EQ(differing_bytes(drawn, read_framebuffer(w)), 0u);
    d = kept;
    // Resized after frames that were only copied: the frame at the new size is drawn at that
    // size and is what the window shows, and blinks after it are copied again.
    ASSERT_TRUE(resize(517, 301));
    for (bool on : {false, true}) {
        node_box(caret)->style.background = paint_solid({1, 1, 1, on ? 1.0f : 0.0f});
        ASSERT_TRUE(render_window_frame_if_changed(w));
        drawn = read_framebuffer(w);
        window_present(w);
        kept = d;
        render_window_frame(w);
        std::vector<uint8_t> full = read_framebuffer(w);
        d = kept;
        EXPECT_EQ(differing_bytes(drawn, full), 0u);
        EXPECT_EQ(differing_bytes(test::read_shown_pixels(w->_glfw, 517, 301), full, true), 0u) << "resized, caret " << on;
    }
    EXPECT_TRUE(d.present_by_copy);
    // A window that lost its pixels is drawn in full and swapped, whatever changed.
    move_to(caret, 19.7f, 12);
    render_forget_drawn(w);
    ASSERT_TRUE(render_window_frame_if_changed(w));
    EXPECT_FALSE(d.present_by_copy);
    texture_delete(grain);
    texture_delete(icon);
    destroy_all_windows();
}

}  // namespace
}  // namespace qv
