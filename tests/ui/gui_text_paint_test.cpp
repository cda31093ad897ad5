// Text and node-tree painting in a real window: glyph coverage against FreeType's own bitmaps,
// colour emoji, atlas growth, overflow clips and scrollbars. Pixels are read back from GL.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <stb_image_write.h>

#include "text_fixture.h"
#include "ui/canvas.h"
#include "ui/glyph_cache.h"
#include "ui/paint.h"
#include "ui/render.h"
#include "ui/render_gl.h"
#include "ui/text_layout.h"
#include "ui/window.h"

namespace qv {
namespace {

using test::Text_Fonts;

// Channels run from 0 to 255. As ints they print as numbers in a failed EXPECT, where uint8_t
// would print as a character.
struct Rgba {
    int r, g, b, a;
};

// One window serves the whole suite, while the glyph cache, the atlas limit and the screens are
// reset around each test. Tests build a node tree, pass it to show(), run frames and then probe
// the last frame through at().
class GuiTextPaint : public ::testing::Test {
protected:
    static Window* window;

    static void SetUpTestSuite() {
        Text_Fonts::get();
        window = create_window();
    }
    static void TearDownTestSuite() {
        destroy_all_windows();
        window = nullptr;
    }

    // Lifts the atlas limit before emptying the cache, so a limit or packed glyphs from one test
    // do not shape the atlas of the next.
    void SetUp() override {
        ASSERT_NE(window, nullptr) << "no window: is DISPLAY set?";
        Text_Fonts::get();
        fonts_init();
        set_glyph_atlas_max_size(0);
        clear_glyph_cache();
    }

    // Empties the window's own screen list as well as the fixture's, so the next test's frames
    // start without the deleted screens. The PNG is written just for a failed test, and only if
    // the pixels match the current framebuffer size; with no frame read yet there is nothing to
    // write.
    void TearDown() override {
        for (Screen* s : screens) delete_screen(s);
        screens.clear();
        window->_screens.clear();
        if (!HasFailure()) return;
        int w = int(window->_framebuffer.width), h = int(window->_framebuffer.height);
        if (pixels.size() != size_t(w) * size_t(h) * 4) return;
        std::string name = std::string("gui_text_") +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png";
        // GL returns the bottom row first. Starting at the last row with a negative stride writes
        // the image the right way up: at 1280 x 720 it starts at byte 5120 * 719 and steps back
        // 5120 bytes a row.
        stbi_write_png(name.c_str(), w, h, 4, pixels.data() + size_t(w) * 4 * size_t(h - 1), -w * 4);
        std::fprintf(stderr, "frame written to %s\n", name.c_str());
    }

    // One frame as the frame loop runs it: atlas growth, then layout and painting of the screens.
    void frame() {
        // Growth has to come before painting: a frame that cannot place a glyph records the size
        // it needed, and the next frame makes the room. The ASSERTs below return from this helper
        // only; the calling test goes on.
        grow_glyph_atlas();
        render_window_frame(window);
        pixels = read_framebuffer(window);
        ASSERT_FALSE(pixels.empty());
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    // Frames until the atlas holds every glyph drawn (at most a few).
    void settle() {
        // Zero needed sizes mean the frame just drawn left no glyph out; one more frame is then
        // drawn, and its pixels are the ones the test sees. After 8 frames without that, the loop
        // ends with the last frame and reports nothing itself.
        for (int i = 0; i < 8; ++i) {
            frame();
            const Glyph_Cache_State& g = glyph_cache_state();
            if (g.needed_width == 0 && g.needed_height == 0) {
                frame();
                return;
            }
        }
    }
    // A frame of whatever `emit` appends, outside any node tree.
    void frame_of(const std::function<void()>& emit) {
        // Unlike frame(), this never grows the atlas, so whatever is emitted must fit the atlas as
        // it stands. The emitter has to run between the start of the pass and the submit.
        Vec2 size;
        ASSERT_TRUE(render_frame_begin(window, &size));
        render_begin_pass(size.x, size.y);
        emit();
        render_submit(window, size.x, size.y);
        pixels = read_framebuffer(window);
    }

    // The fixture remembers the screen for TearDown, so tests do not destroy the root themselves.
    void show(Node* root) {
        Screen* s = make_screen(root, nullptr, 0, true, false, nullptr, nullptr, nullptr, false);
        window_add_screen(window, s);
        screens.push_back(s);
    }

    // Takes framebuffer pixels with y counted down from the top, and flips y because the rows are
    // stored bottom first: with a height of 720, y = 0 reads row 719. There is no range check, so
    // x and y must lie inside the framebuffer.
    Rgba at(int x, int y) const {
        int w = int(window->_framebuffer.width), h = int(window->_framebuffer.height);
        const uint8_t* p = &pixels[(size_t(h - 1 - y) * size_t(w) + size_t(x)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    // The last frame read back, four bytes a pixel. Each frame replaces it, so a test that
    // compares two frames has to copy the first.
    std::vector<uint8_t> pixels;
    std::vector<Screen*> screens;
};

Window* GuiTextPaint::window = nullptr;

TEST_F(GuiTextPaint, GlyphAtScaleOneMatchesFreeTypeCoverage) {
    // The comparison needs one layout unit to be one pixel, since FreeType is asked for exactly 20
    // px below.
    ASSERT_EQ(window->_scale, 1.0f);
    auto& f = Text_Fonts::get();
    Text_Run* run = text_run_create("Ag", &f.mono, 20, 400, 0);
    auto draw = [&] {
        Canvas c;
        c.active = true;
        canvas_draw_text_run(&c, run, {40, 30}, {1, 1, 1, 1}, {});
    };
    frame_of(draw);  // bakes and places
    frame_of(draw);

    FT_Face face = f.mono[0].ft_face;
    const Text_Line& line = run->data.lines[0];
    // The line's spare height is split evenly above and below the text and never counts as
    // negative. With height 26, ascent 18 and descent 5, the baseline is 30 + 18 + 1.5 = 49.5.
    float baseline = 30 + line.ascent + std::max(line.height - line.ascent - line.descent, 0.0f) / 2;
    float pen = 40;
    int compared = 0;
    for (Shaped_Item& it : run->data.shaped) {
        font_set_pixel_size(f.mono[0], 20);
        // Loading a glyph overwrites the face's single glyph slot, so the bitmap below is valid
        // only until the next load.
        ASSERT_EQ(FT_Load_Glyph(face, it.glyph_index, FT_LOAD_RENDER), 0);
        const FT_Bitmap& bm = face->glyph->bitmap;
        // bitmap_left counts rightwards from the pen and bitmap_top upwards from the baseline,
        // hence the plus here and the minus below.
        int x0 = int(std::lround(pen + face->glyph->bitmap_left));
        int y0 = int(std::lround(baseline - face->glyph->bitmap_top));
        for (unsigned y = 0; y < bm.rows; ++y)
            for (unsigned x = 0; x < bm.width; ++x) {
                // White text on black makes the red channel equal to the coverage byte, so the two
                // compare directly.
                int want = bm.buffer[y * unsigned(bm.pitch) + x];
                Rgba got = at(x0 + int(x), y0 + int(y));
                EXPECT_NEAR(got.r, want, 2) << "glyph " << it.glyph_index << " at " << x << "," << y;
                ++compared;
            }
        pen += hinted_advance(run->data, it, 20);
    }
    // Keeps the test from passing on empty bitmaps, where the loops would compare nothing.
    EXPECT_GT(compared, 100);
    // Nothing drawn outside the text.
    EXPECT_EQ(at(20, 20).r, 0);
    text_run_destroy(run);
}

TEST_F(GuiTextPaint, EmojiIsDrawnInColour) {
    Style root_style;
    root_style.width = px(400);
    root_style.height = px(200);
    Node* root = box(nullptr, root_style);
    Text_Style ts;
    ts.font = &Text_Fonts::get().mono;
    ts.size = px(48);
    ts.color = Color{1, 1, 1, 1};
    text(root, "\U0001F600", ts);  // yellow face
    show(root);
    settle();
    int yellow = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 80; ++x) {
            Rgba p = at(x, y);
            // The text colour is white, so a glyph merely tinted with it would have as much blue
            // as red and not count. Only the emoji's own colours pass.
            if (p.r > 200 && p.g > 150 && p.b < 100) ++yellow;
        }
    EXPECT_GT(yellow, 300);
}

TEST_F(GuiTextPaint, RightToLeftTextIsDrawn) {
    Style root_style;
    root_style.width = px(400);
    root_style.height = px(100);
    Node* root = box(nullptr, root_style);
    Text_Style ts;
    ts.font = &Text_Fonts::get().mono_dejavu;  // Hebrew and Arabic come from DejaVu by fallback
    ts.size = px(24);
    ts.color = Color{1, 1, 1, 1};
    text(root, "\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627", ts);
    show(root);
    settle();
    int lit = 0, columns = 0;
    for (int x = 0; x < 400; ++x) {
        bool any = false;
        for (int y = 0; y < 40; ++y)
            if (at(x, y).r > 128) {
                ++lit;
                any = true;
            }
        // Counting lit columns besides lit pixels catches glyphs piled on one spot: they could
        // light enough pixels but not enough columns.
        columns += any;
    }
    EXPECT_GT(lit, 150);
    EXPECT_GT(columns, 80) << "every word shows";
}

TEST_F(GuiTextPaint, AtlasGrowthGivesTheSameFrameAsAPreGrownAtlas) {
    std::string text_str;
    for (char c = '!'; c <= '~'; ++c) text_str += c;
    Style root_style;
    root_style.width = px(1200);
    Node* root = box(nullptr, root_style);
    Text_Style ts;
    ts.font = &Text_Fonts::get().dejavu;
    ts.size = px(100);
    ts.color = Color{1, 1, 1, 1};
    ts.wrap = Text_Wrap::Anywhere;
    text(root, text_str, ts);
    show(root);

    // Grows from 512 x 512 over a few frames; glyphs that did not fit are skipped meanwhile.
    frame();
    EXPECT_GT(glyph_cache_state().needed_height, 0);
    settle();
    EXPECT_GT(glyph_cache_state().atlas_height, 512);
    std::vector<uint8_t> grown = pixels;

    // The sizes must be set between the clearing and the allocation, which makes an atlas large
    // enough from the start.
    clear_glyph_cache();
    Glyph_Cache_State& g = glyph_cache_state();
    g.atlas_width = 4096;
    g.atlas_height = 4096;
    glyph_atlas_alloc();
    settle();
    EXPECT_EQ(g.atlas_width, 4096);
    // Compared byte for byte, so where a glyph sits in the atlas must not change how it is drawn.
    EXPECT_TRUE(pixels == grown) << "frames differ";
}

// get_glyph returns false when the glyph is ready in the atlas and true when it had to be left
// out. The record is handed back either way.
TEST_F(GuiTextPaint, GlyphsAreSharedAndAWideOneWidensTheAtlas) {
    auto& f = Text_Fonts::get();
    test::Owned_Text t("aa W");
    reshape_text(t.d, &f.dejavu, 400);
    Glyph *g0 = nullptr, *g1 = nullptr, *space = nullptr;
    EXPECT_FALSE(get_glyph(t.d.shaped[0], 20, g0));
    EXPECT_FALSE(get_glyph(t.d.shaped[1], 20, g1));
    EXPECT_EQ(g0, g1) << "same font, size and glyph: one record";
    // A space is empty but still takes its gutter and counts as packed.
    int32_t x_before = glyph_cache_state().pack_x;
    EXPECT_FALSE(get_glyph(t.d.shaped[2], 20, space));
    EXPECT_TRUE(space->packed);
    EXPECT_EQ(glyph_cache_state().pack_x, x_before + 1);
    // A glyph wider than the atlas is skipped this frame; the next frame's growth doubles the
    // width as often as needed and it is placed.
    Glyph* wide = nullptr;
    EXPECT_TRUE(get_glyph(t.d.shaped[3], 800, wide));
    ASSERT_NE(wide, nullptr);
    // With its one-pixel gutter, a glyph of 512 or more needs at least 513 columns and cannot fit
    // the starting width of 512.
    ASSERT_GT(wide->width, 511u);
    EXPECT_EQ(glyph_cache_state().needed_width, int32_t(wide->width) + 1);
    grow_glyph_atlas();
    EXPECT_GE(glyph_cache_state().atlas_width, int32_t(wide->width) + 1);
    EXPECT_FALSE(get_glyph(t.d.shaped[3], 800, wide));
    // The glyphs placed before the growth kept their place and were uploaded again.
    EXPECT_TRUE(g0->packed);
}

TEST_F(GuiTextPaint, AtlasPastTheGlLimitStartsOverInsteadOfLosingGlyphs) {
    set_glyph_atlas_max_size(512);
    Style root_style;
    root_style.width = px(1200);
    Node* root = box(nullptr, root_style);
    Text_Style ts;
    ts.font = &Text_Fonts::get().dejavu;
    ts.size = px(160);
    ts.color = Color{1, 1, 1, 1};
    ts.wrap = Text_Wrap::Anywhere;
    Node* t = text(root, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", ts);
    show(root);
    // Taken before the first frame, so a restart in any of the four frames below shows up.
    uint32_t gen = glyph_cache_state().glyph_cache_generation;
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_LE(glyph_cache_state().atlas_width, 512);
    EXPECT_GT(glyph_cache_state().glyph_cache_generation, gen) << "cache started over";
    // A shorter text fits and draws completely.
    set_text(t, "ABC");
    settle();
    int lit = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 300; ++x) lit += at(x, y).r > 128;
    EXPECT_GT(lit, 1500);
    set_glyph_atlas_max_size(0);
}

TEST_F(GuiTextPaint, OverflowClipAndScrollbar) {
    Style root_style;
    root_style.width = px(600);
    root_style.height = px(400);
    Node* root = box(nullptr, root_style);
    Style sv;
    sv.width = px(200);
    sv.height = px(100);
    // The child is wider than the box too, but hidden overflow on x gives no horizontal bar.
    sv.overflow = {Overflow::Hidden, Overflow::Scroll};
    sv.scrollbar.width = px(10);
    sv.scrollbar.track = Color{0, 0, 1, 1};
    sv.scrollbar.thumb = Color{1, 0, 0, 1};
    sv.scrollbar.min_thumb = 10;
    Node* scroller = box(root, sv);
    Style tall;
    tall.width = px(300);
    tall.height = px(400);
    tall.background = paint_solid({0, 1, 0, 1});
    box(scroller, tall);
    show(root);
    frame();
    ASSERT_GT(scroller->scroll_max.y, 0);
    // The green child shows inside the box and is cut at its edges.
    EXPECT_EQ(at(50, 50).g, 255);
    EXPECT_EQ(at(50, 150).g, 0) << "clipped below";
    // The vertical bar sits in its gutter at the right: a red thumb at the top, blue track below.
    Scrollbar_Geometry geo = scrollbar_geometry(scroller, node_box(scroller)->style, {0, 0});
    ASSERT_TRUE(geo.has_v);
    EXPECT_FALSE(geo.has_h);
    // The thumb is to the track as the visible height is to the content: scroll_max is 400 - 100 =
    // 300, so 100 * 100 / 400 = 25 px, above the minimum of 10. The probes at y 5 and 95 therefore
    // hit thumb and track.
    EXPECT_NEAR(geo.v_thumb.h, 100 * 100 / (scroller->scroll_max.y + 100), 0.5);
    Rgba thumb = at(int(geo.v_thumb.x + 5), int(geo.v_thumb.y + 5));
    EXPECT_EQ(thumb.r, 255);
    EXPECT_EQ(thumb.g, 0);
    Rgba track = at(int(geo.v_track.x + 5), 95);
    EXPECT_EQ(track.b, 255);
    EXPECT_EQ(at(int(geo.v_track.x + 5), 95).g, 0) << "child does not cover the gutter";
}

TEST_F(GuiTextPaint, SelectionHighlightSpansTheSelectedGlyphs) {
    Style root_style;
    root_style.width = px(600);
    Node* root = box(nullptr, root_style);
    Text_Style ts;
    ts.font = &Text_Fonts::get().mono;
    ts.size = px(20);
    ts.color = Color{0, 0, 0, 1};  // black text: only the highlight shows
    ts.selectable = true;
    ts.selection_color = Color{0, 0, 1, 1};
    Node* t = text(root, "abcdef", ts);
    show(root);
    frame();
    Text_Data* d = node_text(t);
    d->selection_anchor = 1;
    d->selection_caret = 3;
    d->selection_active = true;
    frame();
    // In a monospaced font one advance serves all the letters. If it is 12 px, the probes fall at
    // x 6, 18, 30 and 42, the middles of a, b, c and d; only b and c lie between offsets 1 and 3.
    float w = hinted_advance(*d, d->shaped[0], 20);
    int y = int(d->lines[0].height / 2);
    EXPECT_EQ(at(int(w * 0.5f), y).b, 0);
    EXPECT_EQ(at(int(w * 1.5f), y).b, 255);
    EXPECT_EQ(at(int(w * 2.5f), y).b, 255);
    EXPECT_EQ(at(int(w * 3.5f), y).b, 0);
}

TEST_F(GuiTextPaint, AMegabyteLineDrawsOnlyWhatShows) {
    Style root_style;
    root_style.width = px(800);
    root_style.height = px(100);
    root_style.overflow = {Overflow::Hidden, Overflow::Hidden};
    Node* root = box(nullptr, root_style);
    Text_Style ts;
    ts.font = &Text_Fonts::get().mono;
    ts.size = px(14);
    ts.color = Color{1, 1, 1, 1};
    ts.wrap = Text_Wrap::None;
    std::string line(1 << 20, 'x');
    // A NUL and a byte that is not valid UTF-8 sit within the visible part. The string carries its
    // length, so the NUL must not end the text.
    line[500] = '\0';
    line[501] = char(0xFF);
    text(root, line, ts);
    show(root);
    settle();
    // The window is at most a few hundred glyphs wide.
    EXPECT_LT(render_state().vertices.size(), size_t(4 * 1000));
    int lit = 0;
    for (int x = 0; x < 700; ++x)
        for (int y = 0; y < 20; ++y) lit += at(x, y).r > 128;
    EXPECT_GT(lit, 500);
}

}  // namespace
}  // namespace qv
