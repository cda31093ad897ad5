// Where two frames can differ, from their quads: what a partial redraw must cover.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "ui/frame_damage.h"
#include "ui/render.h"

namespace qv {
namespace {

struct Frame {
    std::vector<Quad_Vertex> vertices;
    std::vector<uint32_t> indices;
    std::vector<Draw_Batch> batches;
    Frame_Quads quads() const { return {&vertices, &indices, &batches}; }
};

// A frame of whatever `emit` paints, as the renderer's arrays hold it.
Frame build(const std::function<void()>& emit, float w = 800, float h = 600) {
    Render_State& rs = render_state();
    rs.ui_texture = 1;
    render_begin_pass(w, h);
    emit();
    end_batch();
    return {rs.vertices, rs.indices, rs.batches};
}

// A screen of text-like cells and a caret, the way an editor frame is built.
void scene(bool caret, float caret_x = 100, Color status = {0.5f, 0.5f, 0.5f, 1}) {
    fill_rounded_rect({0, 0, 800, 600}, {0.1f, 0.1f, 0.1f, 1}, 0, true);
    const float uv[4] = {0, 0, 0.1f, 0.1f};
    for (int row = 0; row < 10; ++row)
        for (int col = 0; col < 20; ++col) draw_glyph_quad({10.0f + col * 8, 10.0f + row * 16, 7, 14}, {1, 1, 1, 1}, uv);
    if (caret) fill_rounded_rect({caret_x, 26, 2, 16}, {1, 1, 1, 1}, 0, true);
    fill_rounded_rect({0, 580, 800, 20}, status, 0, true);
}

bool covers(const std::vector<Pixel_Rect>& rects, Pixel_Rect want) {
    for (const Pixel_Rect& r : rects)
        if (r.x0 <= want.x0 && r.y0 <= want.y0 && r.x1 >= want.x1 && r.y1 >= want.y1) return true;
    return false;
}

// GL rows of a logical rectangle of an 800x600 target at scale 1 (y grows upwards in GL).
Pixel_Rect gl_rect(float x, float y, float w, float h, float s = 1, int fbh = 600) {
    return {int32_t(std::floor(x * s)), int32_t(std::floor(fbh - (y + h) * s)), int32_t(std::ceil((x + w) * s)),
            int32_t(std::ceil(fbh - y * s))};
}

bool disjoint(const std::vector<Pixel_Rect>& rects) {
    for (size_t i = 0; i < rects.size(); ++i)
        for (size_t j = i + 1; j < rects.size(); ++j) {
            const Pixel_Rect &a = rects[i], &b = rects[j];
            if (a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1) return false;
        }
    return true;
}

const Frame_Target target_800x600{1, 1, 800, 600};

TEST(Frame_Damage, TheSameQuadsDamageNothing) {
    Frame a = build([] { scene(true); }), b = build([] { scene(true); });
    std::vector<Pixel_Rect> out;
    ASSERT_TRUE(frame_damage(a.quads(), b.quads(), target_800x600, out));
    EXPECT_TRUE(out.empty());
}

// The caret going away, coming back or moving touches its own cells and nothing else: the
// damage covers it in every place it was or is, is block-aligned, and stays small.
TEST(Frame_Damage, ACaretBlinkOrMoveDamagesOnlyItsCells) {
    struct Case {
        const char* name;
        bool caret_before, caret_after;
        float x_before, x_after;
    } cases[] = {
        {"blinks off", true, false, 100, 100},
        {"blinks on", false, true, 100, 100},
        {"moves", true, true, 100, 140.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frame a = build([&] { scene(c.caret_before, c.x_before); });
        Frame b = build([&] { scene(c.caret_after, c.x_after); });
        std::vector<Pixel_Rect> out;
        ASSERT_TRUE(frame_damage(a.quads(), b.quads(), target_800x600, out));
        ASSERT_FALSE(out.empty());
        if (c.caret_before) EXPECT_TRUE(covers(out, gl_rect(c.x_before, 26, 2, 16)));
        if (c.caret_after) EXPECT_TRUE(covers(out, gl_rect(c.x_after, 26, 2, 16)));
        int64_t area = 0;
        for (const Pixel_Rect& r : out) {
            EXPECT_EQ(r.x0 % 4, 0);
            EXPECT_EQ(r.y0 % 4, 0);
            EXPECT_EQ(r.x1 % 4, 0);
            EXPECT_EQ(r.y1 % 4, 0);
            area += pixel_rect_area(r);
        }
        EXPECT_LE(area, 2 * 12 * 24) << "the caret's cells, not the rows around it";
    }
}

// Two changes far apart (the caret and the status line) are two rectangles, not their hull.
TEST(Frame_Damage, ChangesFarApartAreSeparateRectangles) {
    Frame a = build([] { scene(true); });
    Frame b = build([] { scene(false, 100, {0.6f, 0.5f, 0.5f, 1}); });
    std::vector<Pixel_Rect> out;
    ASSERT_TRUE(frame_damage(a.quads(), b.quads(), target_800x600, out));
    EXPECT_EQ(out.size(), 2u);
    EXPECT_TRUE(covers(out, gl_rect(100, 26, 2, 16)));
    EXPECT_TRUE(covers(out, gl_rect(0, 580, 800, 20)));
    EXPECT_TRUE(disjoint(out));
}

// A character typed into the first row adds a glyph there, moves the caret and changes the status
// line, all in one frame: the rows after it, drawn between those changes, are left alone.
TEST(Frame_Damage, ATypedCharacterDamagesItsCellNotTheRowsPaintedAfterIt) {
    auto typed = [](bool extra) {
        return build([=] {
            fill_rounded_rect({0, 0, 800, 600}, {0.1f, 0.1f, 0.1f, 1}, 0, true);
            const float uv[4] = {0, 0, 0.1f, 0.1f};
            for (int row = 0; row < 30; ++row)
                for (int col = 0; col < (row == 0 && extra ? 21 : 20); ++col)
                    draw_glyph_quad({10.0f + col * 8, 10.0f + row * 16, 7, 14}, {1, 1, 1, 1}, uv);
            fill_rounded_rect({extra ? 178.0f : 170.0f, 10, 2, 16}, {1, 1, 1, 1}, 0, true);
            for (int i = 0; i < (extra ? 3 : 2); ++i) draw_glyph_quad({700.0f + i * 8, 582, 7, 14}, {1, 1, 1, 1}, uv);
        });
    };
    Frame a = typed(false), b = typed(true);
    std::vector<Pixel_Rect> out;
    ASSERT_TRUE(frame_damage(a.quads(), b.quads(), target_800x600, out));
    EXPECT_TRUE(covers(out, gl_rect(170, 10, 10, 16)));
    EXPECT_TRUE(covers(out, gl_rect(716, 582, 7, 14)));
    int64_t area = 0;
    for (const Pixel_Rect& r : out) area += pixel_rect_area(r);
    EXPECT_LT(area, 2000) << "the typed cell, the caret and a status glyph, not 29 rows";
    // Deleting it again is the same in reverse.
    ASSERT_TRUE(frame_damage(b.quads(), a.quads(), target_800x600, out));
    EXPECT_TRUE(covers(out, gl_rect(170, 10, 10, 16)));
}

// Many scattered changes merge into at most the limit, still covering every one of them.
TEST(Frame_Damage, ScatteredChangesMergeWithinTheLimit) {
    auto cells = [](float g) {
        return build([=] {
            fill_rounded_rect({0, 0, 800, 600}, {0.1f, 0.1f, 0.1f, 1}, 0, true);
            for (int i = 0; i < 12; ++i) {
                fill_rounded_rect({20.0f + i * 60, 20.0f + (i % 3) * 150, 10, 10}, {g, g, g, 1}, 0, true);
            }
        });
    };
    Frame a = cells(0.3f), b = cells(0.9f);
    std::vector<Pixel_Rect> out;
    ASSERT_TRUE(frame_damage(a.quads(), b.quads(), target_800x600, out));
    EXPECT_LE(out.size(), size_t(max_damage_rects));
    EXPECT_TRUE(disjoint(out));
    for (int i = 0; i < 12; ++i) EXPECT_TRUE(covers(out, gl_rect(20.0f + i * 60, 20.0f + (i % 3) * 150, 10, 10))) << i;
}

// The same vertices drawn with another clip or texture draw other pixels.
TEST(Frame_Damage, AQuadsClipOrTextureIsPartOfIt) {
    auto framed = [](Rect clip_rect, uint32_t texture) {
        return build([=] {
            fill_rounded_rect({0, 0, 800, 600}, {0.1f, 0.1f, 0.1f, 1}, 0, true);
            Clip_Region clip;
            clip.id = next_clip_id();
            clip.rect = clip_rect;
            set_current_clip(clip);
            Quad_Params q;
            q.rect = {300, 300, 40, 20};
            for (auto& c : q.corners) c = {1, 0, 0, 1};
            q.texture = texture;
            q.mode = float(Quad_Mode::Textured);
            q.center = {320, 310};
            q.half = {20, 10};
            emit_quad_ex(q);
        });
    };
    Frame a = framed({0, 0, 800, 600}, 1);
    for (Frame b : {framed({0, 0, 320, 600}, 1), framed({0, 0, 800, 600}, 7)}) {
        std::vector<Pixel_Rect> out;
        ASSERT_TRUE(frame_damage(a.quads(), b.quads(), target_800x600, out));
        EXPECT_TRUE(covers(out, gl_rect(300, 300, 40, 20)));
        EXPECT_LE(out.size(), 1u);
    }
}

// A full redraw is asked for when a partial one would not pay or could not be trusted.
TEST(Frame_Damage, BigOrUntrustworthyChangesAskForAFullRedraw) {
    Frame base = build([] { scene(true); });
    struct Case {
        const char* name;
        Frame now;
    } cases[] = {
        {"the background", build([] {
             fill_rounded_rect({0, 0, 800, 600}, {0.2f, 0.1f, 0.1f, 1}, 0, true);
             scene(true);
         })},
        {"a position that is not a number", build([] {
             scene(true);
             const float uv[4] = {0, 0, 1, 1};
             draw_glyph_quad({std::nanf(""), 10, 7, 14}, {1, 1, 1, 1}, uv);
         })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Pixel_Rect> out{{1, 2, 3, 4}};
        EXPECT_FALSE(frame_damage(base.quads(), c.now.quads(), target_800x600, out));
        EXPECT_TRUE(out.empty());
    }
    // Indices that are not the quads' own pattern: nothing is known about what they draw.
    Frame odd = base;
    std::swap(odd.indices[0], odd.indices[1]);
    std::vector<Pixel_Rect> out;
    EXPECT_FALSE(frame_damage(base.quads(), odd.quads(), target_800x600, out));
    Frame uncovered = base;
    uncovered.batches.back().count -= 6;  // the last quad in no batch
    EXPECT_FALSE(frame_damage(base.quads(), uncovered.quads(), target_800x600, out));
}

// Logical pixels scale into device pixels, and rows are counted from the bottom.
TEST(Frame_Damage, RectanglesAreInDevicePixelsFromTheBottom) {
    Frame a = build([] { scene(true); }, 400, 300), b = build([] { scene(false); }, 400, 300);
    std::vector<Pixel_Rect> out;
    ASSERT_TRUE(frame_damage(a.quads(), b.quads(), {2, 2, 800, 600}, out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(covers(out, gl_rect(100, 26, 2, 16, 2, 600)));
    EXPECT_GT(out[0].y0, 500) << "near the top of the window";
    EXPECT_LT(out[0].x1, 220);
}

// Damage off the framebuffer is dropped; at its edge it is clamped to it.
TEST(Frame_Damage, DamageStaysInsideTheFramebuffer) {
    auto edge = [](float x, bool on) {
        return build([=] {
            fill_rounded_rect({0, 0, 800, 600}, {0.1f, 0.1f, 0.1f, 1}, 0, true);
            if (on) fill_rounded_rect({x, 595, 20, 20}, {1, 1, 1, 1}, 0, true);
        });
    };
    std::vector<Pixel_Rect> out;
    ASSERT_TRUE(frame_damage(edge(790, true).quads(), edge(790, false).quads(), target_800x600, out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_GE(out[0].x0, 0);
    EXPECT_GE(out[0].y0, 0);
    EXPECT_EQ(out[0].x1, 800);
    EXPECT_LE(out[0].y1, 600);
    ASSERT_TRUE(frame_damage(edge(900, true).quads(), edge(900, false).quads(), target_800x600, out));
    EXPECT_TRUE(out.empty());
}

TEST(Frame_Damage, PartialDrawsOnlyRunsOfQuadsThatReachTheRectangle) {
    Frame f = build([] { scene(true); });
    const Frame_Target target{1, 1, 800, 600};
    const int64_t quads = int64_t(f.vertices.size() / 4);
    struct Case {
        Pixel_Rect within;
        int64_t min_gap;
    } cases[] = {
        {gl_rect(100, 26, 2, 16), 32},       // the caret: background, a few glyphs, caret
        {gl_rect(100, 26, 2, 16), 1},        // every gap left out
        {gl_rect(100, 26, 2, 16), 1 << 20},  // one run from the first quad that reaches to the last
        {gl_rect(0, 580, 800, 20), 32},      // the status bar
        {{900, 900, 910, 910}, 32},          // off the frame: only nothing
    };
    for (const Case& c : cases) {
        std::vector<Quad_Run> runs;
        quads_touching(f.vertices.data(), 0, quads, target, c.within, runs, c.min_gap);
        std::vector<bool> in_run(size_t(quads), false);
        int64_t prev_hi = -1;
        for (const Quad_Run& r : runs) {
            ASSERT_LT(r.lo, r.hi);
            if (prev_hi >= 0) EXPECT_GE(r.lo - prev_hi, c.min_gap);  // shorter gaps stay inside
            prev_hi = r.hi;
            for (int64_t q = r.lo; q < r.hi; ++q) in_run[size_t(q)] = true;
        }
        int64_t drawn = 0;
        for (int64_t q = 0; q < quads; ++q) {
            Pixel_Rect b;
            bool reaches = !quad_device_bounds(f.vertices.data() + q * 4, target, b) ||
                           (b.x0 < c.within.x1 && c.within.x0 < b.x1 && b.y0 < c.within.y1 && c.within.y0 < b.y1);
            if (reaches) EXPECT_TRUE(in_run[size_t(q)]) << "quad " << q << " left out";
            if (c.min_gap == 1) EXPECT_EQ(in_run[size_t(q)], reaches) << "quad " << q;
            drawn += in_run[size_t(q)];
        }
        if (c.min_gap == 32 && c.within.x0 < 800) {
            EXPECT_GE(runs.size(), 2u);
            EXPECT_LT(drawn, quads / 2);  // not the 200 glyph quads in between
        }
        if (c.min_gap == 1 << 20) EXPECT_LE(runs.size(), 1u);
        if (c.within.x0 >= 800) EXPECT_TRUE(runs.empty());
    }
}

}  // namespace
}  // namespace qv
