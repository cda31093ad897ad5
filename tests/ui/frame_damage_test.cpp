// Where two frames can differ, from their quads: what a partial redraw must cover.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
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
    uint64_t number = 0;
    std::vector<Repeated_Quads> repeated;
    Frame_Quads quads() const { return {&vertices, &indices, &batches, number, &repeated}; }
};

// A frame of whatever `emit` paints, as the renderer's arrays hold it.
Frame build(const std::function<void()>& emit, float w = 800, float h = 600) {
    Render_State& rs = render_state();
    rs.ui_texture = 1;
    // Quads carry their clip in device pixels of a framebuffer this size at scale 1.
    rs.device_scale = 1;
    rs.device_height = h;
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

// A textured fill (mode 3) on its own texture, as images are drawn.
void draw_image_quad(Rect r, uint32_t texture, Color c) {
    Quad_Params q;
    q.rect = r;
    q.uv[2] = q.uv[3] = 1;
    for (Color& k : q.corners) k = c;
    q.mode = 3;
    q.texture = texture;
    q.center = {r.x + r.w / 2, r.y + r.h / 2};
    q.half = {r.w / 2, r.h / 2};
    emit_quad_ex(q);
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
        // A move 40 px along the row is one rectangle over both places (near changes merge).
        const float moved = std::fabs(c.x_after - c.x_before);
        EXPECT_LE(area, moved > 0 ? int64_t(moved + 16) * 24 : 12 * 24) << "the caret's cells, not the rows around it";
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

// A partial frame submits, rectangle by rectangle, a black clear and then exactly the quads
// that reach the rectangle, in the frame's order, with at most two textures per draw.
TEST(Frame_Damage, PartialFrameSubmitsAClearThenOnlyTheQuadsThatReachEachRectangle) {
    // Glyphs on texture 1, an image over the glyph rows on texture 7, more glyphs, a third
    // texture: the second texture rides in the same draw, the third starts another.
    Frame f = build([] {
        scene(true);
        draw_image_quad({0, 0, 800, 600}, 7, {1, 1, 1, 0.5f});
        const float uv[4] = {0, 0, 0.1f, 0.1f};
        draw_glyph_quad({104, 26, 7, 14}, {1, 1, 1, 1}, uv);
        draw_image_quad({90, 20, 40, 40}, 9, {1, 1, 1, 1});
    });
    const Frame_Target target{1, 1, 800, 600};
    const int64_t quads = int64_t(f.vertices.size() / 4);
    std::vector<int32_t> batch_of(static_cast<size_t>(quads), 0);
    for (size_t b = 0; b < f.batches.size(); ++b)
        for (int64_t q = f.batches[b].first / 6; q < (f.batches[b].first + f.batches[b].count) / 6; ++q)
            batch_of[size_t(q)] = int32_t(b);
    struct Case {
        const char* name;
        std::vector<Pixel_Rect> rects;
    } cases[] = {
        {"the caret", {gl_rect(100, 26, 2, 16)}},
        {"caret and status bar", {gl_rect(100, 26, 2, 16), gl_rect(0, 580, 800, 20)}},
        {"off the frame", {{900, 900, 910, 910}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Partial_Quads p;
        partial_quads(f.quads(), target, c.rects, p);
        ASSERT_EQ(p.vertices.size() % 4, 0u);
        // Draws in order of rectangle, covering the submitted quads once, in order.
        int64_t next = 0;
        int32_t rect = 0;
        std::vector<std::vector<int64_t>> drawn(c.rects.size());  // source quads per rectangle
        for (const Partial_Draw& d : p.draws) {
            ASSERT_EQ(d.first, next);
            ASSERT_GE(d.rect, rect);
            ASSERT_LT(size_t(d.rect), c.rects.size());
            next = d.first + d.count;
            const Pixel_Rect& r = c.rects[size_t(d.rect)];
            for (int64_t q = d.first; q < d.first + d.count; ++q) {
                const Quad_Vertex* v = &p.vertices[size_t(q) * 4];
                if (q == d.first && (d.rect != rect || q == 0)) {
                    // The rectangle's clear: opaque black over all of it, clip on its pixels.
                    EXPECT_EQ(v[0].params[2], 4.0f);
                    EXPECT_EQ(v[0].color[3], 1.0f);
                    EXPECT_EQ(v[0].color[0], 0.0f);
                    EXPECT_EQ((Pixel_Rect{v[0].clip_rect[0], v[0].clip_rect[1], v[0].clip_rect[2], v[0].clip_rect[3]}), r);
                    Pixel_Rect b;
                    ASSERT_TRUE(quad_device_bounds(v, target, b));
                    if (r.x1 <= target.width && r.y1 <= target.height)
                        EXPECT_TRUE(b.x0 <= r.x0 && b.y0 <= r.y0 && b.x1 >= r.x1 && b.y1 >= r.y1);
                    rect = d.rect;
                    continue;
                }
                // Which source quad this is: the same bytes but for a second texture's mode.
                Quad_Vertex copy[4];
                std::memcpy(copy, v, sizeof copy);
                const bool second = copy[0].params[2] >= second_texture_mode;
                for (Quad_Vertex& o : copy) {
                    if (second) o.params[2] -= second_texture_mode;
                    EXPECT_EQ(o.params[2] >= second_texture_mode, false);
                }
                int64_t src = -1;
                for (int64_t s = drawn[size_t(d.rect)].empty() ? 0 : drawn[size_t(d.rect)].back() + 1; s < quads; ++s)
                    if (std::memcmp(copy, &f.vertices[size_t(s) * 4], sizeof copy) == 0) {
                        src = s;
                        break;
                    }
                ASSERT_GE(src, 0) << "a quad not of the frame, or out of order";
                drawn[size_t(d.rect)].push_back(src);
                const uint32_t texture = f.batches[size_t(batch_of[size_t(src)])].texture;
                EXPECT_EQ(second ? d.second_texture : d.texture, texture);
            }
        }
        EXPECT_EQ(next, int64_t(p.vertices.size() / 4));
        // Exactly the quads that reach each rectangle.
        for (size_t i = 0; i < c.rects.size(); ++i) {
            const Pixel_Rect& r = c.rects[i];
            std::vector<int64_t> want;
            for (int64_t q = 0; q < quads; ++q) {
                Pixel_Rect b;
                ASSERT_TRUE(quad_device_bounds(f.vertices.data() + q * 4, target, b));
                if (b.x0 < r.x1 && r.x0 < b.x1 && b.y0 < r.y1 && r.y0 < b.y1) want.push_back(q);
            }
            EXPECT_EQ(drawn[i], want) << "rectangle " << i;
        }
        if (std::string(c.name) == "the caret") {
            // Background, the caret's glyphs, caret, image, glyph: two textures, one draw; the
            // third texture its own.
            EXPECT_EQ(p.draws.size(), 2u);
            EXPECT_LT(drawn[0].size(), size_t(quads / 4));  // not the 200 glyphs
        }
        if (std::string(c.name) == "off the frame") {
            ASSERT_EQ(p.draws.size(), 1u);
            EXPECT_EQ(p.draws[0].count, 1);  // the clear alone
        }
    }
}

// Changes a few cells apart on one line (a typed character shifting the rest of it, the caret)
// are one rectangle: each costs draws and a copy of its own. Far ones stay apart.
TEST(Frame_Damage, NearChangesBecomeOneRectangleFarOnesStayApart) {
    Frame a = build([] { scene(true, 100); });
    Frame b = build([] { scene(true, 140); });
    std::vector<Pixel_Rect> out;
    ASSERT_TRUE(frame_damage(a.quads(), b.quads(), target_800x600, out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(covers(out, gl_rect(100, 26, 2, 16)));
    EXPECT_TRUE(covers(out, gl_rect(140, 26, 2, 16)));
    Frame c = build([] { scene(true, 100, {0.6f, 0.5f, 0.5f, 1}); });
    Frame d = build([] { scene(true, 400, {0.5f, 0.5f, 0.5f, 1}); });
    ASSERT_TRUE(frame_damage(c.quads(), d.quads(), target_800x600, out));
    EXPECT_GE(out.size(), 2u);  // the status bar is not merged with the caret's row
    EXPECT_TRUE(disjoint(out));
}

// Text-like rows of glyph quads (one id per cell, cells packed left to right as shaped text is),
// a caret after its row, and status-line glyphs last: the order an editor frame is painted in.
struct Text_Scene {
    std::vector<std::vector<int>> rows;
    int caret_row = 0, caret_col = 0;
    std::vector<int> status;
    int stacked = 0;          // identical quads drawn over one another after the rows
    Color tint{1, 1, 1, 1};  // of row 4's cells
};

Text_Scene base_text_scene() {
    Text_Scene t;
    for (int r = 0; r < 8; ++r) {
        t.rows.emplace_back();
        for (int c = 0; c < 16; ++c) t.rows.back().push_back((r * 7 + c * 3) % 11);
    }
    t.caret_row = 2, t.caret_col = 5;
    t.status = {1, 2, 3};
    return t;
}

// The frame of a scene; `row_quads` gets each row's first quad and count.
Frame paint_text_scene(const Text_Scene& t, std::vector<std::pair<uint32_t, uint32_t>>* row_quads = nullptr) {
    return build(
        [&] {
            fill_rounded_rect({0, 0, 200, 160}, {0.1f, 0.1f, 0.1f, 1}, 0, true);
            for (size_t r = 0; r < t.rows.size(); ++r) {
                const uint32_t first = uint32_t(render_state().vertices.size() / 4);
                for (size_t c = 0; c < t.rows[r].size(); ++c) {
                    const float uv[4] = {float(t.rows[r][c]) / 16, 0, 1.0f / 16, 0.5f};
                    draw_glyph_quad({4.0f + float(c) * 8, 4.0f + float(r) * 16, 7, 14}, r == 4 ? t.tint : Color{1, 1, 1, 1},
                                    uv);
                }
                if (row_quads) row_quads->push_back({first, uint32_t(render_state().vertices.size() / 4) - first});
                if (int(r) == t.caret_row)
                    fill_rounded_rect({4.0f + float(t.caret_col) * 8, 4.0f + float(r) * 16, 1.5f, 16}, {1, 1, 1, 1}, 0,
                                      true);
            }
            for (int k = 0; k < t.stacked; ++k) fill_rounded_rect({150, 60, 20, 20}, {0.2f, 0.3f, 0.4f, 0.5f}, 0, true);
            for (size_t c = 0; c < t.status.size(); ++c) {
                const float uv[4] = {float(t.status[c]) / 16, 0.5f, 1.0f / 16, 0.5f};
                draw_glyph_quad({120.0f + float(c) * 8, 144, 7, 14}, {0.7f, 0.7f, 0.7f, 1}, uv);
            }
        },
        200, 160);
}

// Whether outside `damage` both frames cover every pixel with the same quads (bytes, texture
// and clip) in the same order: what drawing only the damage over the old pixels relies on.
::testing::AssertionResult damage_is_sound(const Frame& a, const Frame& b, const Frame_Target& t,
                                           const std::vector<Pixel_Rect>& damage) {
    struct Placed {
        Pixel_Rect bounds;
        const Quad_Vertex* v;
        const Draw_Batch* batch;
    };
    auto placed = [&](const Frame& f) {
        std::vector<Placed> out;
        for (const Draw_Batch& batch : f.batches)
            for (int64_t q = batch.first / 6; q < (batch.first + batch.count) / 6; ++q) {
                Placed p{{}, f.vertices.data() + q * 4, &batch};
                EXPECT_TRUE(quad_device_bounds(p.v, t, p.bounds));
                out.push_back(p);
            }
        return out;
    };
    const std::vector<Placed> pa = placed(a), pb = placed(b);
    auto inside = [](const Pixel_Rect& r, int32_t x, int32_t y) { return x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1; };
    for (int32_t y = 0; y < t.height; ++y)
        for (int32_t x = 0; x < t.width; ++x) {
            if (std::any_of(damage.begin(), damage.end(), [&](const Pixel_Rect& r) { return inside(r, x, y); })) continue;
            std::vector<const Placed*> qa, qb;
            for (const Placed& p : pa)
                if (inside(p.bounds, x, y)) qa.push_back(&p);
            for (const Placed& p : pb)
                if (inside(p.bounds, x, y)) qb.push_back(&p);
            bool same = qa.size() == qb.size();
            for (size_t k = 0; same && k < qa.size(); ++k)
                same = std::memcmp(qa[k]->v, qb[k]->v, 4 * sizeof(Quad_Vertex)) == 0 &&
                       qa[k]->batch->texture == qb[k]->batch->texture &&
                       same_clip_region(qa[k]->batch->clip, qb[k]->batch->clip);
            if (!same)
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << " outside the damage draws "
                                                     << qa.size() << " quads before and " << qb.size() << " now, not alike";
        }
    return ::testing::AssertionSuccess();
}

// Runs of `now` the painter would report repeated: the rows whose cells and place are unchanged.
void repeat_unchanged_rows(const Text_Scene& ta, const Frame& a, const std::vector<std::pair<uint32_t, uint32_t>>& ra,
                           const Text_Scene& tb, Frame& b, const std::vector<std::pair<uint32_t, uint32_t>>& rb) {
    b.repeated.clear();
    for (size_t r = 0; r < std::min(ta.rows.size(), tb.rows.size()); ++r) {
        if (ta.rows[r] != tb.rows[r] || (r == 4 && std::memcmp(&ta.tint, &tb.tint, sizeof ta.tint) != 0) ||
            ra[r].second == 0)
            continue;
        Repeated_Quads q;
        q.from_frame = a.number;
        q.from_quad = ra[r].first;
        q.quad = rb[r].first;
        q.count = rb[r].second;
        q.bounded = true;
        q.bounds[0] = q.bounds[1] = INFINITY;
        q.bounds[2] = q.bounds[3] = -INFINITY;
        for (uint32_t k = q.quad * 4; k < (q.quad + q.count) * 4; ++k) {
            q.bounds[0] = std::min(q.bounds[0], b.vertices[k].pos[0]);
            q.bounds[1] = std::min(q.bounds[1], b.vertices[k].pos[1]);
            q.bounds[2] = std::max(q.bounds[2], b.vertices[k].pos[0]);
            q.bounds[3] = std::max(q.bounds[3], b.vertices[k].pos[1]);
        }
        b.repeated.push_back(q);
    }
}

// Whatever common subsequence the diff finds, every quad that differs lies inside the damage:
// inserts, deletes, moves and changes in place at the head, in the middle and at the tail, two
// changes far apart, and many equal quads over one another; with the rows the painter repeats
// taken on trust and without. A partial frame submits the same quads either way.
TEST(Frame_Damage, EveryChangedQuadLiesInsideTheDamage) {
    using Edit = std::function<void(Text_Scene&)>;
    struct Case {
        const char* name;
        Edit edit;
        bool small;  // the damage stays near the change
    } cases[] = {
        {"insert at the head", [](Text_Scene& t) { t.rows[0].insert(t.rows[0].begin(), 9); }, true},
        {"insert in the middle", [](Text_Scene& t) { t.rows[4].insert(t.rows[4].begin() + 7, 2); }, true},
        {"insert at the tail", [](Text_Scene& t) { t.status.push_back(5); }, true},
        {"delete at the head", [](Text_Scene& t) { t.rows[0].erase(t.rows[0].begin()); }, true},
        {"delete in the middle", [](Text_Scene& t) { t.rows[4].erase(t.rows[4].begin() + 7); }, true},
        {"delete at the tail", [](Text_Scene& t) { t.status.pop_back(); }, true},
        {"change in place at the head", [](Text_Scene& t) { t.rows[0][0] = 10 - t.rows[0][0]; }, true},
        {"change in place in the middle", [](Text_Scene& t) { t.rows[4][8] = 10 - t.rows[4][8]; }, true},
        {"change in place at the tail", [](Text_Scene& t) { t.status.back() = 7; }, true},
        {"a row's colour", [](Text_Scene& t) { t.tint = {1, 0.5f, 0.5f, 1}; }, true},
        {"the caret moves down", [](Text_Scene& t) { t.caret_row = 6; }, false},
        {"a row moves", [](Text_Scene& t) {
             std::rotate(t.rows.begin() + 1, t.rows.begin() + 2, t.rows.begin() + 7);
         }, false},
        {"typed with the status far after", [](Text_Scene& t) {
             t.rows[2].insert(t.rows[2].begin() + 5, 4);
             t.caret_col = 6;
             t.status = {1, 2, 4};
         }, false},
        {"a line broken in two", [](Text_Scene& t) {
             t.rows.insert(t.rows.begin() + 3, std::vector<int>(t.rows[2].begin() + 8, t.rows[2].end()));
             t.rows[2].resize(8);
             t.rows.pop_back();
         }, false},
        {"one more of many equal quads", [](Text_Scene& t) { t.stacked = 13; }, true},
        {"one fewer of many equal quads", [](Text_Scene& t) { t.stacked = 11; }, true},
        {"everything moved", [](Text_Scene& t) {
             for (auto& r : t.rows) r.insert(r.begin(), 0);
         }, false},
    };
    const Frame_Target target{1, 1, 200, 160};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Text_Scene ta = base_text_scene();
        if (std::string(c.name).find("equal quads") != std::string::npos) ta.stacked = 12;
        Text_Scene tb = ta;
        c.edit(tb);
        std::vector<std::pair<uint32_t, uint32_t>> ra, rb;
        Frame a = paint_text_scene(ta, &ra), b = paint_text_scene(tb, &rb);
        a.number = 41;
        b.number = 42;
        for (bool trusted : {false, true}) {
            SCOPED_TRACE(trusted ? "with the repeated rows" : "compared quad by quad");
            if (trusted) repeat_unchanged_rows(ta, a, ra, tb, b, rb);
            std::vector<Pixel_Rect> out;
            if (!frame_damage(a.quads(), b.quads(), target, out, 1.0f)) {
                EXPECT_FALSE(c.small) << "a full redraw for a small change";
                continue;
            }
            EXPECT_TRUE(damage_is_sound(a, b, target, out));
            EXPECT_TRUE(disjoint(out));
            int64_t area = 0;
            for (const Pixel_Rect& r : out) area += pixel_rect_area(r);
            if (c.small) EXPECT_LT(area, 200 * 160 / 4) << "near the change, not the frame";
            if (out.empty()) continue;
            Partial_Quads with, without;
            partial_quads(b.quads(), target, out, with);
            Frame plain = b;
            plain.repeated.clear();
            partial_quads(plain.quads(), target, out, without);
            EXPECT_EQ(with.vertices.size(), without.vertices.size());
            EXPECT_TRUE(std::memcmp(with.vertices.data(), without.vertices.data(),
                                    with.vertices.size() * sizeof(Quad_Vertex)) == 0);
        }
    }
}

// Repeated runs are taken without comparing their bytes, and only from the frame they name:
// a run said to repeat frame 41 is not looked at against frame 40.
TEST(Frame_Damage, RepeatedRunsAreTrustedOnlyForTheFrameTheyName) {
    Text_Scene ta = base_text_scene(), tb = ta;
    tb.rows[4][3] = 10 - tb.rows[4][3];
    std::vector<std::pair<uint32_t, uint32_t>> ra, rb;
    Frame a = paint_text_scene(ta, &ra), b = paint_text_scene(tb, &rb);
    a.number = 41;
    b.number = 42;
    // A false claim: row 4 is said to repeat although a cell changed.
    repeat_unchanged_rows(ta, a, ra, ta, b, rb);
    ASSERT_EQ(b.repeated.size(), 8u);
    const Frame_Target target{1, 1, 200, 160};
    std::vector<Pixel_Rect> out;
    ASSERT_TRUE(frame_damage(a.quads(), b.quads(), target, out));
    EXPECT_TRUE(out.empty()) << "taken on trust";
    a.number = 40;
    ASSERT_TRUE(frame_damage(a.quads(), b.quads(), target, out));
    EXPECT_TRUE(covers(out, gl_rect(4 + 3 * 8, 4 + 4 * 16, 7, 14, 1, 160)));
    EXPECT_TRUE(damage_is_sound(a, b, target, out));
}

}  // namespace
}  // namespace qv
