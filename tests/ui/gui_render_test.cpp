// Renderer pixels in a real window: quads are built, drawn through the GL program and the back
// buffer is read with glReadPixels. A failing case writes its frame to a PNG for a person.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <GLFW/glfw3.h>

#include "ui/layout.h"
#include "ui/paint.h"
#include "ui/render.h"
#include "ui/render_gl.h"
#include "ui/window.h"

namespace qv {
namespace {

// Channels hold byte values 0..255 widened to int. Rows read back from GL and expected colours
// written by hand share this one type.
struct Rgba {
    int r, g, b, a;
};

// All tests of the suite share one window. A test calls frame() to draw and read back, then probes
// the kept pixels with expect_near() or at(); TearDown() writes the picture out if anything
// failed. A second frame() call replaces the first one's pixels, so a test comparing two frames
// must copy them in between.
class GuiRender : public ::testing::Test {
protected:
    // Static because googletest builds a new fixture object for each test, while the window has to
    // outlive them and is made once in the static suite set-up.
    static Window* window;

    static void SetUpTestSuite() { window = create_window(); }
    static void TearDownTestSuite() {
        // GLFW stays initialised: terminating it unloads the GL driver, whose own leftovers
        // then show up as leaks from an unknown module.
        destroy_all_windows();
        window = nullptr;
    }

    // A fatal failure here skips the test body but still runs TearDown(), which is why that one
    // checks for a null window itself.
    void SetUp() override { ASSERT_NE(window, nullptr) << "no window: is DISPLAY set?"; }

    // Draws one frame of whatever `emit` appends and keeps the read-back pixels.
    void frame(const std::function<void()>& emit) {
        Vec2 size;
        // The size filled in here is handed to both the pass and the submission, so quads are
        // emitted in the same units that they are drawn in.
        ASSERT_TRUE(render_frame_begin(window, &size));
        render_begin_pass(size.x, size.y);
        // Must run between the begin of the pass and the submission: emitted quads only collect in
        // the render state's arrays until render_submit() draws them. A test may therefore still
        // edit the vertices at the end of its callback.
        emit();
        render_submit(window, size.x, size.y);
        pixels = read_framebuffer(window);
        ASSERT_FALSE(pixels.empty());
        // Checked last, so an error raised by the drawing or by the read-back counts against this
        // frame.
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }

    // Pixel at logical (x, y), y downwards; GL rows are bottom-up.
    Rgba at(float x, float y) const {
        // Needs a successful frame() first, since the index below is not range-checked. With a
        // scale of 2 and a framebuffer 1440 high, y = 35 becomes row 1440 - 1 - 70 = 1369.
        float s = window->_scale;
        int w = int(window->_framebuffer.width), h = int(window->_framebuffer.height);
        int px = int(x * s), py = h - 1 - int(y * s);
        const uint8_t* p = &pixels[(size_t(py) * size_t(w) + size_t(px)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    // Compares red, green and blue only; alpha is left out. The default tolerance absorbs rounding
    // in blending and edge smoothing. A miss does not end the test, so the remaining probes still
    // report.
    void expect_near(float x, float y, Rgba want, int tolerance = 3) {
        Rgba got = at(x, y);
        bool ok = std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
                  std::abs(got.b - want.b) <= tolerance;
        EXPECT_TRUE(ok) << "at (" << x << ", " << y << ") got " << got.r << "," << got.g << ","
                        << got.b << " want " << want.r << "," << want.g << "," << want.b;
        if (!ok) failed = true;
    }

    void TearDown() override {
        // HasFailure() covers assertions made outside expect_near(), such as the batch count in
        // TexturedQuad.
        if (!window || (!failed && !HasFailure())) return;
        int w = int(window->_framebuffer.width), h = int(window->_framebuffer.height);
        // Without a full read-back there is nothing to write, and the pointer to the last row
        // below would lie outside the buffer. That row plus a negative stride is what turns the
        // bottom-up rows over without a copy.
        if (pixels.size() != size_t(w) * size_t(h) * 4) return;
        std::string name = std::string("gui_render_") +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png";
        // Flip to top-down rows for the image file.
        stbi_write_png(name.c_str(), w, h, 4, pixels.data() + size_t(w) * 4 * size_t(h - 1), -w * 4);
        std::fprintf(stderr, "frame written to %s\n", name.c_str());
    }

    // RGBA bytes of the latest frame() call, bottom row first.
    std::vector<uint8_t> pixels;
    bool failed = false;
};

Window* GuiRender::window = nullptr;

// Black doubles as the background: the tests expect it wherever no quad lands.
const Rgba black{0, 0, 0, 255}, red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255},
    white{255, 255, 255, 255};

TEST_F(GuiRender, FillColour) {
    frame([] {
        fill_rounded_rect({10, 10, 50, 50}, {1, 0, 0, 1}, 0, true);
        fill_rounded_rect({70, 10, 50, 50}, {0, 0, 1, 0.5f}, 0, false);  // half alpha blends
    });
    expect_near(35, 35, red);
    expect_near(5, 5, black);
    // Blue at alpha 0.5 over black gives 255 * 0.5 = 127.5, hence 128.
    expect_near(95, 35, {0, 0, 128, 255});
    // The first rectangle ends at x = 60 and the second starts at 70, so this pixel catches a quad
    // drawn too wide.
    expect_near(61, 35, black);
}

TEST_F(GuiRender, RoundedCorner) {
    frame([] { fill_rounded_rect({100, 100, 100, 100}, {0, 1, 0, 1}, 30, false); });
    expect_near(101, 101, black);  // outside the top-left arc
    // The bottom-right arc is centred on (170, 170). This point is 28 away on both axes, about
    // 39.6 in all, so it lies beyond the radius of 30.
    expect_near(198, 198, black);
    expect_near(110, 110, green);  // inside the arc: distance from (130,130) is 28
    expect_near(150, 101, green);  // straight edge
    expect_near(101, 150, green);
}

TEST_F(GuiRender, EachBorderSideHasItsColour) {
    frame([] {
        Quad_Params q;
        q.rect = {100, 100, 200, 100};
        for (auto& c : q.corners) c = {0.5f, 0.5f, 0.5f, 1};
        // Sides run clockwise from the top: top, right, bottom, left. The probes below sit 4 units
        // inside each edge, well within the width of 10.
        q.border_colors[0] = {1, 0, 0, 1};
        q.border_colors[1] = {0, 1, 0, 1};
        q.border_colors[2] = {0, 0, 1, 1};
        q.border_colors[3] = {1, 1, 1, 1};
        for (float& w : q.border_widths) w = 10;
        q.mode = 1;
        q.texture = render_state().ui_texture;
        // Centre and half size describe the shape separately from the quad's rectangle. Here they
        // match it: 200 ± 100 across and 150 ± 50 down.
        q.center = {200, 150};
        q.half = {100, 50};
        emit_quad_ex(q);
    });
    expect_near(200, 104, red);
    expect_near(296, 150, green);
    expect_near(200, 196, blue);
    expect_near(104, 150, white);
    expect_near(200, 150, {128, 128, 128, 255});
}

TEST_F(GuiRender, ShadowFallsOff) {
    frame([] {
        Quad_Params q;
        // The shape itself spans 100..200 on both axes. The quad reaches 20 further on each side
        // because the fade outside the shape needs pixels to be drawn on.
        q.rect = {80, 80, 140, 140};  // the shape grown by the blur
        for (auto& c : q.corners) c = {1, 1, 1, 1};
        q.blur = 20;
        q.mode = 2;
        q.texture = render_state().ui_texture;
        q.center = {150, 150};
        q.half = {50, 50};
        emit_quad_ex(q);
    });
    expect_near(150, 150, white);
    expect_near(100, 150, {128, 128, 128, 255}, 6);  // on the shape edge: half
    // x = 90 lies outside the shape and must be darker than half; x = 110 lies inside it and must
    // be brighter. Together they fix the direction of the fade.
    Rgba inner = at(90, 150), outer = at(110, 150);
    EXPECT_LT(inner.r, 128);
    EXPECT_GT(outer.r, 128);
    expect_near(81, 150, black, 4);
}

TEST_F(GuiRender, RectangularClipFromAnOverflowHiddenParent) {
    frame([] {
        // Starts from the pass's own clip so that fields not set here keep their values, and takes
        // a new id because the region is no longer the one copied.
        Clip_Region clip = render_state().current_clip;
        clip.id = next_clip_id();
        clip.rect = {300, 100, 50, 40};
        set_current_clip(clip);
        fill_rounded_rect({280, 80, 100, 100}, {1, 0, 0, 1}, 0, true);
    });
    expect_near(320, 120, red);
    // Both black probes lie inside the filled rectangle, x 280..380 and y 80..180, so only the
    // clip of x 300..350 and y 100..140 can have removed them.
    expect_near(290, 120, black);
    expect_near(320, 150, black);
}

TEST_F(GuiRender, RoundedClipShape) {
    frame([] {
        Clip_Region clip = render_state().current_clip;
        clip.id = next_clip_id();
        clip.rect = {100, 100, 100, 100};
        clip.count = 1;
        // Centre, half size and four corner radii. The shape fills the clip rectangle exactly, so
        // the rectangle alone would let the corners through. At (103, 103) the distance to the
        // arc's centre (140, 140) is about 52, more than 40.
        clip.shapes[0] = {{150, 150}, {50, 50}, {40, 40, 40, 40}};
        set_current_clip(clip);
        fill_rounded_rect({50, 50, 200, 200}, {0, 0, 1, 1}, 0, true);
    });
    expect_near(150, 150, blue);
    expect_near(150, 102, blue);
    expect_near(103, 103, black);  // the rounded corner of the clip
    expect_near(197, 197, black);
}

TEST_F(GuiRender, TexturedQuad) {
    // 4x4 texels: red, green / blue, white quadrants of 2x2 each.
    uint8_t px[4 * 4 * 4];
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            Rgba c = y < 2 ? (x < 2 ? red : green) : (x < 2 ? blue : white);
            uint8_t* p = &px[(y * 4 + x) * 4];
            p[0] = uint8_t(c.r);
            p[1] = uint8_t(c.g);
            p[2] = uint8_t(c.b);
            p[3] = 255;
        }
    Texture tex = texture_create_rgba(px, 4, 4);
    ASSERT_NE(tex.id, 0u);
    frame([&] {
        Quad_Params q;
        // Each texel covers 160 / 4 = 40 units, so the probes fall on texel centres: (420 - 400) /
        // 40 = 0.5 and (540 - 400) / 40 = 3.5. Filtering between neighbours cannot tint them
        // there.
        q.rect = {400, 100, 160, 160};
        q.uv[2] = q.uv[3] = 1;
        for (auto& c : q.corners) c = {1, 1, 1, 1};
        q.mode = 3;  // textured box, rounded
        for (float& r : q.radii) r = 20;
        q.texture = tex.id;
        q.center = {480, 180};
        q.half = {80, 80};
        emit_quad_ex(q);
        fill_rounded_rect({600, 100, 20, 20}, {1, 1, 0, 1}, 0, true);  // back to the white texture
    });
    expect_near(420, 120, red);
    expect_near(540, 120, green);
    expect_near(420, 240, blue);
    expect_near(540, 240, white);
    expect_near(401, 101, black);
    expect_near(610, 110, {255, 255, 0, 255});
    // One batch for each texture: the image, then the plain fill.
    EXPECT_EQ(render_state().batches.size(), 2u);
    // Only after frame() has returned, because the draw samples the texture.
    texture_delete(tex);
}

TEST_F(GuiRender, SubPixelClipBatchIsSkipped) {
    frame([] {
        Clip_Region clip = render_state().current_clip;
        clip.id = next_clip_id();
        // At scale 1 both edges, 300.6 and 300.9, round to the same pixel boundary, leaving no
        // width. Pixels 300 and 301 are both probed to catch a clip widened to either side.
        clip.rect = {300.6f, 100, 0.3f, 40};
        set_current_clip(clip);
        fill_rounded_rect({280, 80, 100, 100}, {1, 0, 0, 1}, 0, true);
    });
    expect_near(300, 120, black);
    expect_near(301, 120, black);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Quads marked clip-free skip the shader's clip shapes; drawn through the shapes instead they
// must give the very same bytes. The scene puts rectangles, rounded and bordered boxes and
// textured quads everywhere in a rounded clip: deep inside, along its edges, in its corners.
TEST_F(GuiRender, ClipFreeQuadsDrawWhatTheClipShapesDraw) {
    Render_State& rs = render_state();
    // Runs twice and must emit the same quads both times, so its counter is local and starts again
    // at 0.
    auto scene = [&] {
        Clip_Region clip = rs.current_clip;
        clip.id = next_clip_id();
        clip.rect = {40, 40, 420, 300};
        clip.count = 2;
        // This shape spans x 40..460 and y 40..340, the clip rectangle itself, with four unequal
        // radii. The next one is square-cornered and spans x 70..450 and y 60..340, so quads meet
        // straight edges of both kinds as well as arcs.
        clip.shapes[0] = {{250, 190}, {210, 150}, {36, 12, 48, 24}};
        clip.shapes[1] = {{260, 200}, {190, 140}, {0, 0, 0, 0}};
        set_current_clip(clip);
        const float uv[4] = {0, 0, 1, 1};
        int i = 0;
        // The grid starts before the clip and ends past it: 24 rows of 26, or 624 quads. The
        // fractional steps put edges at varying sub-pixel offsets. A row of 26 also shifts the
        // four kinds by two columns in the next row, so no column holds a single kind.
        for (float y = 36; y < 350; y += 13.5f)
            for (float x = 33; x < 470; x += 17.25f, ++i) {
                // Alpha stays below 1 (0.35 to 0.95), so a difference in coverage shows in the
                // blended bytes.
                Color c{float(i % 7) / 6, float(i % 5) / 4, float(i % 3) / 2, 0.35f + float(i % 4) * 0.2f};
                switch (i % 4) {
                    case 0: fill_rounded_rect({x, y, 14.5f, 11}, c, 0, true); break;
                    case 1: fill_rounded_rect({x, y, 15, 12.25f}, c, 4, false); break;
                    case 2: draw_glyph_quad({x + 0.5f, y, 9, 12}, c, uv); break;
                    default: {
                        Quad_Params q;
                        q.rect = {x, y, 16, 12};
                        for (auto& k : q.corners) k = c;
                        for (auto& k : q.border_colors) k = {1, 1, 1, 1};
                        for (auto& w : q.border_widths) w = 1.5f;
                        for (auto& r : q.radii) r = 3;
                        q.mode = float(Quad_Mode::Box);
                        q.texture = rs.ui_texture;
                        q.center = {x + 8, y + 6};
                        q.half = {8, 6};
                        emit_quad_ex(q);
                    }
                }
            }
        // Reaches past the clip on all four sides, so its visible outline is made by the clip
        // alone.
        fill_rounded_rect({20, 20, 480, 340}, {0.2f, 0.4f, 0.9f, 0.5f}, 10, false);
    };
    frame(scene);
    // Copied because the next frame() overwrites the member.
    std::vector<uint8_t> fast = pixels;
    int free_quads = 0, clipped_quads = 0;
    frame([&] {
        scene();
        // A quad is four consecutive vertices, and params[0] above 0.5 marks it clip-free.
        // Clearing it on all four, before the submission that follows this callback, sends the
        // same geometry through the clip shapes.
        for (size_t v = 0; v < rs.vertices.size(); v += 4) {
            (rs.vertices[v].params[0] > 0.5f ? free_quads : clipped_quads)++;
            for (size_t k = v; k < v + 4; ++k) rs.vertices[k].params[0] = 0;
        }
    });
    // Without these two counts the comparison could pass on a scene where no quad, or every quad,
    // took the short path.
    EXPECT_GT(free_quads, 100) << "the scene should exercise the short path";
    EXPECT_GT(clipped_quads, 50) << "and the clip shapes";
    ASSERT_EQ(fast.size(), pixels.size());
    size_t differing = 0;
    // Exact bytes with no tolerance: the short path may not change even rounding.
    for (size_t k = 0; k < fast.size(); ++k) differing += fast[k] != pixels[k];
    EXPECT_EQ(differing, 0u) << "bytes differ between the short path and the clip shapes";
    if (differing) failed = true;
}

// Expects no other window to be alive at the start, since the first one created has to become the
// share handle.
TEST(GuiWindow, ShareHandleMovesAndTheLastWindowReleasesTheRenderer) {
    Window* a = create_window();
    ASSERT_NE(a, nullptr);
    Window* b = create_window();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(ui_state().share_handle, a->_glfw);
    EXPECT_NE(render_state().program, 0u);
    EXPECT_EQ(a->_framebuffer.width, 1280 * a->_device_scale);
    // Vertex array objects are not shared between GL contexts, so the second window needs its own,
    // while the program is common to both.
    EXPECT_NE(b->_render.vao, 0u);
    // Saved now because b cannot be read once it has been destroyed.
    GLFWwindow* bh = b->_glfw;
    destroy_window_now(a);
    EXPECT_EQ(ui_state().share_handle, bh);
    // Destroying the first window must not take the shared program with it while another window
    // still draws.
    EXPECT_NE(render_state().program, 0u);
    destroy_window_now(b);
    EXPECT_EQ(ui_state().share_handle, nullptr);
    EXPECT_EQ(render_state().program, 0u);
    EXPECT_EQ(render_state().ui_texture, 0u);
    // A later window sets everything up again.
    Window* c = create_window();
    ASSERT_NE(c, nullptr);
    EXPECT_NE(render_state().program, 0u);
    destroy_all_windows();
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// A small tree laid out, painted and drawn by the whole render pass.
TEST(GuiTreeRender, LayoutPaintAndDrawAScreen) {
    paint_install();
    Window* w = create_window();
    ASSERT_NE(w, nullptr);
    Style rs;
    rs.width = percent(100);
    rs.height = percent(100);
    rs.direction = Direction::Row;
    // Padding and gap of 20 place the card at x 20..220 and the clip box at x 240..340, both at y
    // 20..120. The probes below rely on these numbers.
    rs.padding = edges_all(px(20));
    rs.gap.x = px(20);
    rs.background = paint_solid({0, 0, 0.5f, 1});
    Node* root = box(nullptr, rs);

    Style card;
    card.width = px(200);
    card.height = px(100);
    card.background = paint_solid({1, 1, 1, 1});
    card.border.width = px(6);
    card.border.color = {1, 0, 0, 1};
    // Overrides the common border colour on one side only; the top border is later expected to be
    // still red.
    card.border.left.color = Color{0, 1, 0, 1};
    card.radius = corners_all(px(20));
    box(root, card);

    Style clip;
    clip.width = px(100);
    clip.height = px(100);
    clip.overflow = {Overflow::Hidden, Overflow::Hidden};
    clip.radius = corners_all(px(50));  // a circle
    Node* c = box(root, clip);
    Style big;
    // Larger than its parent on purpose, so that the parent's circle decides what shows.
    big.width = px(300);
    big.height = px(300);
    big.background = paint_solid({1, 1, 0, 1});
    box(c, big);

    window_add_screen(w, make_screen(root, nullptr, 0, true, false, nullptr, nullptr, nullptr, false));
    render_window_frame(w);
    // From here on this name hides the px() length helper, so any further styling has to come
    // before it.
    std::vector<uint8_t> px = read_framebuffer(w);
    int fw = int(w->_framebuffer.width), fh = int(w->_framebuffer.height);
    float s = w->_scale;
    // The fixture's mapping again, with the row flip and scale, because this test does not use the
    // fixture.
    auto at = [&](float x, float y) {
        const uint8_t* p = &px[(size_t(fh - 1 - int(y * s)) * size_t(fw) + size_t(int(x * s))) * 4];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    using C = std::array<int, 3>;
    auto near = [](C a, C b) { return std::abs(a[0] - b[0]) <= 3 && std::abs(a[1] - b[1]) <= 3 && std::abs(a[2] - b[2]) <= 3; };
    EXPECT_TRUE(near(at(5, 5), C{0, 0, 128}));        // root background
    EXPECT_TRUE(near(at(120, 70), C{255, 255, 255}));  // card fill
    EXPECT_TRUE(near(at(120, 22), C{255, 0, 0}));      // top border
    EXPECT_TRUE(near(at(22, 70), C{0, 255, 0}));       // left border
    EXPECT_TRUE(near(at(21, 21), C{0, 0, 128}));       // outside the rounded corner
    EXPECT_TRUE(near(at(290, 70), C{255, 255, 0}));    // clipped child inside the circle
    // The circle's centre is (290, 70). This point is 47 away on both axes, about 66 in all,
    // beyond the radius of 50.
    EXPECT_TRUE(near(at(243, 23), C{0, 0, 128}));      // outside the circle, inside its box
    EXPECT_TRUE(near(at(350, 200), C{0, 0, 128}));     // beyond the clip box
    destroy_all_windows();
}

}  // namespace
// Kept outside the unnamed namespace because gui_partial_frame_test.cpp declares and links to it;
// a changed signature must be changed there too. The rectangle is an absolute inset within the
// parent, not a window position.
Node* solid_box(Node* parent, Rect r, Color c) {
    Style st;
    st.position = Position::Absolute;
    st.inset.left = px(r.x);
    st.inset.top = px(r.y);
    st.width = px(r.w);
    st.height = px(r.h);
    st.background = paint_solid(c);
    st.radius = corners_all(px(8));
    return box(parent, st);
}

// A null parent makes this the root of a tree; the percentages let it fill whatever size the
// window has.
Node* full_root(Color c) {
    Style rs;
    rs.width = percent(100);
    rs.height = percent(100);
    rs.background = paint_solid(c);
    return box(nullptr, rs);
}

// A frame that would look like the one last drawn is not drawn; anything that changes what it
// shows (a quad, a texture's pixels, a lost window) is.
TEST(GuiTreeRender, OnlyAChangedFrameIsDrawnAgain) {
    paint_install();
    Window* w = create_window();
    ASSERT_NE(w, nullptr);
    Node* root = full_root({0.1f, 0.1f, 0.1f, 1});
    Node* card = solid_box(root, {40, 40, 200, 100}, {1, 0, 0, 1});
    window_add_screen(w, make_screen(root, nullptr, 0, true, false, nullptr, nullptr, nullptr, false));

    EXPECT_TRUE(render_window_frame_if_changed(w)) << "the first frame";
    EXPECT_FALSE(render_window_frame_if_changed(w)) << "nothing changed";
    // Written straight into the style with no mark_dirty(), so the change must be noticed from
    // what would be painted.
    node_box(card)->style.background = paint_solid({0, 1, 0, 1});
    EXPECT_TRUE(render_window_frame_if_changed(w)) << "a colour changed";
    std::vector<uint8_t> px = read_framebuffer(w);
    int fh = int(w->_framebuffer.height), fw = int(w->_framebuffer.width);
    float s = w->_scale;
    // Logical (140, 90) is the middle of the card: 40 + 200 / 2 and 40 + 100 / 2.
    const uint8_t* p = &px[(size_t(fh - 1 - int(90 * s)) * size_t(fw) + size_t(int(140 * s))) * 4];
    EXPECT_EQ(int(p[1]), 255) << "the drawn frame shows the new colour";
    EXPECT_FALSE(render_window_frame_if_changed(w));
    // Imitates new texture contents. The quads stay identical, so this counter is the only thing
    // that tells the frames apart.
    ++render_state().texture_generation;
    EXPECT_TRUE(render_window_frame_if_changed(w)) << "a texture's pixels changed";
    render_forget_drawn(w);
    EXPECT_TRUE(render_window_frame_if_changed(w)) << "the window lost its pixels";
    // The unconditional draw leaves no record to compare with, so the next call draws once more
    // although the tree is the same, and only the call after it can skip.
    render_window_frame(w);
    EXPECT_TRUE(render_window_frame_if_changed(w)) << "drawn behind the record's back";
    EXPECT_FALSE(render_window_frame_if_changed(w));
    destroy_all_windows();
}

// Every visible screen is painted into the same arrays and drawn in one submission: the bytes
// are those of drawing each screen's pass on its own, one after another.
TEST(GuiTreeRender, ScreensInOneSubmissionDrawAsSeparatePasses) {
    paint_install();
    Window* w = create_window();
    ASSERT_NE(w, nullptr);
    Node* under = full_root({0.2f, 0.3f, 0.4f, 1});
    solid_box(under, {30, 30, 300, 200}, {0.9f, 0.8f, 0.1f, 1});
    // No background, so the lower screen stays visible around the upper one's box.
    Style clear;
    clear.width = percent(100);
    clear.height = percent(100);
    Node* over = box(nullptr, clear);
    // Overlaps the lower box over x 100..330 and y 80..230 at alpha 0.6, so drawing the screens in
    // the wrong order would change the bytes.
    solid_box(over, {100, 80, 300, 200}, {0.1f, 0.2f, 0.9f, 0.6f});
    window_add_screen(w, make_screen(under, nullptr, 0, false, false, nullptr, nullptr, nullptr, false));
    window_add_screen(w, make_screen(over, nullptr, 1, true, false, nullptr, nullptr, nullptr, false));

    render_window_frame(w);
    std::vector<uint8_t> together = read_framebuffer(w);

    Vec2 size;
    // One frame begin for both passes: the second submission has to blend over the first, not over
    // a cleared buffer.
    ASSERT_TRUE(render_frame_begin(w, &size));
    // Loops over a copy, so the loop stays valid even if the window's list changes meanwhile.
    for (Screen* screen : std::vector<Screen*>(w->_screens)) {
        ui_relayout_roots(screen, size);
        render_begin_pass(size.x, size.y);
        // Read after the pass has begun, so that painting starts from this pass's clip.
        Clip_Region clip = render_state().current_clip;
        ui_state().paint_node(screen->root, {0, 0}, clip, {}, 1, affine_identity());
        render_submit(w, size.x, size.y);
    }
    std::vector<uint8_t> apart = read_framebuffer(w);
    ASSERT_EQ(together.size(), apart.size());
    // Compared as one bool because EXPECT_EQ would print elements of both buffers on a failure.
    EXPECT_TRUE(together == apart);
    destroy_all_windows();
}

}  // namespace qv
