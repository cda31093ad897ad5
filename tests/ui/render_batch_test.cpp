/*
 * Checks how filled rectangles, textured quads and glyphs become vertices, indices and batches in
 * the global render state. render_begin_pass empties that state; drawing then adds four vertices
 * and six indices per quad to the open batch, and end_batch closes it. A change of texture or clip
 * starts another batch. The later tests cover clipping: which quads may skip the rounded shapes,
 * what clip data the vertices carry, and which quads are dropped.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ui/render.h"

namespace qv {
namespace {

// Left, top, right and bottom of the whole texture.
const float no_uv[4] = {0, 0, 1, 1};

// The render state is shared by all tests, so each starts with a known texture and an empty pass.
// Other settings, such as the transform or the device scale, are not reset here; a test that
// changes them restores them itself where later ones depend on it.
class Render_Batches : public ::testing::Test {
protected:
    void SetUp() override {
        render_state().ui_texture = 1;
        render_begin_pass(800, 600);
    }
};

TEST_F(Render_Batches, EmptyRectsAndTransparentColoursEmitNothing) {
    // Zero or negative sizes, and zero or negative alpha, draw nothing. The NaN width matters
    // because it fails every comparison: a check for w <= 0 would let it through, one for !(w > 0)
    // does not.
    struct Case {
        Rect r;
        Color c;
    } cases[] = {{{0, 0, 0, 10}, {1, 1, 1, 1}},
                 {{0, 0, 10, -1}, {1, 1, 1, 1}},
                 {{0, 0, 10, 10}, {1, 1, 1, 0}},
                 {{0, 0, std::nanf(""), 10}, {1, 1, 1, 1}},
                 {{0, 0, 10, 10}, {1, 1, 1, -1}}};
    for (const Case& c : cases) {
        fill_rounded_rect(c.r, c.c, 3, false);
        fill_rounded_rect(c.r, c.c, 3, true);
        emit_textured_quad(c.r, c.c, no_uv);
        draw_glyph_quad(c.r, c.c, no_uv);
    }
    EXPECT_TRUE(render_state().vertices.empty());
    EXPECT_TRUE(render_state().indices.empty());
}

TEST_F(Render_Batches, RadiusIsLimitedToHalfTheShorterSide) {
    struct Case {
        // The rectangle used is 40 by 20, so 10 is the largest radius that fits. Negative and NaN
        // radii become 0.
        float radius, want;
    } cases[] = {{100, 10}, {-4, 0}, {3, 3}, {std::nanf(""), 0}};
    for (const Case& c : cases) {
        // Starts over, so that vertex 0 belongs to the quad of this case.
        render_begin_pass(800, 600);
        fill_rounded_rect({10, 10, 40, 20}, {1, 0, 0, 1}, c.radius, false);
        const Quad_Vertex& v = render_state().vertices.at(0);
        for (float r : v.radii) EXPECT_FLOAT_EQ(r, c.want) << c.radius;
        EXPECT_FLOAT_EQ(v.params[2], 1);
    }
    render_begin_pass(800, 600);
    // With the last argument true the quad is marked 4 instead of 1 in params[2], and the radius
    // of 5 is dropped.
    fill_rounded_rect({10, 10, 40, 20}, {1, 0, 0, 1}, 5, true);
    EXPECT_FLOAT_EQ(render_state().vertices.at(0).params[2], 4);
    EXPECT_FLOAT_EQ(render_state().vertices.at(0).radii[0], 0);
}

TEST_F(Render_Batches, IdentityKeepsCornersAndRotationKeepsLocalSpan) {
    fill_rounded_rect({10, 20, 40, 30}, {1, 1, 1, 1}, 0, false);
    auto& vs = render_state().vertices;
    ASSERT_EQ(vs.size(), 4u);
    const float want[4][2] = {{10, 20}, {50, 20}, {50, 50}, {10, 50}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(vs[i].pos[0], want[i][0]);
        EXPECT_EQ(vs[i].pos[1], want[i][1]);
    }
    // Two triangles that share the diagonal from the top left to the bottom right corner.
    EXPECT_EQ(render_state().indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));

    float c = std::cos(0.7f), s = std::sin(0.7f);
    // The six values are two rows, so x becomes c * x - s * y + 100 and y becomes s * x + c * y +
    // 50.
    render_state().current_affine = Affine{{c, -s, 100, s, c, 50}};
    fill_rounded_rect({-20, -10, 40, 20}, {1, 1, 1, 1}, 0, false);
    // Vertices 4 to 7 are the second quad. Its local coordinates are measured from the centre
    // before the transform, so they stay at half the size, 20 and 10, however far pos is turned.
    for (int i = 4; i < 8; ++i) {
        EXPECT_FLOAT_EQ(std::fabs(vs[i].local[0]), 20);
        EXPECT_FLOAT_EQ(std::fabs(vs[i].local[1]), 10);
    }
    EXPECT_NEAR(vs[4].pos[0], c * -20 - s * -10 + 100, 1e-4);
    // The transform is global and SetUp leaves it alone, so it would turn the quads of later
    // tests.
    render_state().current_affine = affine_identity();
}

TEST_F(Render_Batches, BatchesBreakOnTextureAndClipAndReuseEmptyOnes) {
    Render_State& rs = render_state();
    fill_rounded_rect({0, 0, 10, 10}, {1, 1, 1, 1}, 0, true);
    // Two clip changes with nothing drawn between them leave one batch for the second.
    Clip_Region a = rs.current_clip;
    a.id = next_clip_id();
    a.rect = {0, 0, 100, 100};
    set_current_clip(a);
    Clip_Region b = a;
    b.id = next_clip_id();
    b.rect = {0, 0, 50, 50};
    set_current_clip(b);
    fill_rounded_rect({0, 0, 10, 10}, {1, 1, 1, 1}, 0, true);
    fill_rounded_rect({0, 0, 10, 10}, {1, 1, 1, 1}, 0, true);
    Quad_Params q;
    q.rect = {0, 0, 5, 5};
    q.corners[0] = q.corners[1] = q.corners[2] = q.corners[3] = {1, 1, 1, 1};
    q.texture = 42;
    emit_quad_ex(q);
    end_batch();
    // One batch for the first quad, one for the two quads under b, and one for texture 42. Nothing
    // was drawn under a, so its empty batch was taken over by b rather than left in the list.
    ASSERT_EQ(rs.batches.size(), 3u);
    EXPECT_EQ(rs.batches[0].count, 6);
    EXPECT_EQ(rs.batches[1].clip.id, b.id);
    // first counts indices, not quads: the single quad before it used 6.
    EXPECT_EQ(rs.batches[1].first, 6);
    EXPECT_EQ(rs.batches[1].count, 12);
    EXPECT_EQ(rs.batches[2].texture, 42u);
    EXPECT_EQ(rs.batches[2].count, 6);
}

TEST_F(Render_Batches, BorderColoursPackOnlyWithABorder) {
    Quad_Params q;
    q.rect = {0, 0, 10, 10};
    q.corners[0] = q.corners[1] = q.corners[2] = q.corners[3] = {1, 1, 1, 1};
    q.border_colors[0] = {1, 0, 0, 1};
    q.border_colors[1] = {0, 1, 0, 1};
    q.border_colors[2] = {0, 0, 1, 1};
    q.border_colors[3] = {2, -1, 0.5f, 0.5f};
    q.mode = 1;
    emit_quad_ex(q);
    // All border widths are still 0, so the colours are left out and the field stays 0.
    EXPECT_EQ(render_state().vertices[0].border_colors[0], 0u);
    // One side with a width is enough for all four colours to be packed.
    q.border_widths[2] = 1;
    emit_quad_ex(q);
    const Quad_Vertex& v = render_state().vertices[4];
    // Red goes into the lowest byte and alpha into the highest.
    EXPECT_EQ(v.border_colors[0], 0xff0000ffu);
    EXPECT_EQ(v.border_colors[1], 0xff00ff00u);
    EXPECT_EQ(v.border_colors[2], 0xffff0000u);
    // Channels are clamped to 0..1 before packing: 2 becomes ff and -1 becomes 00, while 0.5 * 255
    // = 127.5 rounds to 80 hex.
    EXPECT_EQ(v.border_colors[3], 0x808000ffu);
}

TEST_F(Render_Batches, GlyphQuadsGoStraightIntoTheOpenBatch) {
    // The glyph is added to whatever batch is open, so one with the right texture has to be
    // started first.
    begin_batch(render_state().ui_texture);
    draw_glyph_quad({1, 2, 3, 4}, {1, 1, 1, 1}, no_uv);
    // Vertex 2 is the bottom right corner: 1 + 3 = 4 and 2 + 4 = 6.
    const Quad_Vertex& v = render_state().vertices[2];
    EXPECT_EQ(v.pos[0], 4);
    EXPECT_EQ(v.pos[1], 6);
    EXPECT_EQ(v.uv[0], 1);
    EXPECT_EQ(v.params[2], 0);
    end_batch();
    EXPECT_EQ(render_state().batches.size(), 1u);
    EXPECT_EQ(render_state().batches[0].count, 6);
}

}  // namespace
// Which quads may skip the shader's clip shapes: only those so deep inside every shape that its
// edge blend cannot reach them.
TEST_F(Render_Batches, QuadsDeepInsideEveryClipShapeAreMarkedClipFree) {
    // A quad must stay at least this far inside a shape's edge, here from 103 to 297 in x and from
    // 153 to 247 in y. It must also keep clear of the corners, either in x or in y.
    render_state().clip_margin = 3;
    Clip_Region clip;
    clip.count = 1;
    clip.shapes[0] = {{200, 200}, {100, 50}, {20, 20, 20, 20}};  // x 100..300, y 150..250
    struct Case {
        const char* what;
        Rect r;
        float want;
    } cases[] = {
        {"the middle", {190, 190, 20, 20}, 1},
        {"the full height, clear of the corners' width", {130, 154, 20, 92}, 1},
        {"the full width, clear of the corners' height", {104, 180, 192, 40}, 1},
        {"within the blend of the top edge", {190, 151, 20, 20}, 0},
        {"in the rounded corner", {104, 154, 10, 10}, 0},
        {"reaching both bands but wholly in neither", {110, 160, 100, 30}, 0},
        {"outside", {400, 400, 10, 10}, 0},
    };
    // The fifth and sixth cases show that the test leans towards 0. The quad at 110, 160 has its
    // nearest corner about 14 from the centre of the rounding, well within the radius of 20, but
    // it lies in neither band clear of the corners and so keeps the shader's clipping.
    for (const Case& c : cases) {
        const Vec2 corners[4] = {{c.r.x, c.r.y}, {c.r.x + c.r.w, c.r.y}, {c.r.x + c.r.w, c.r.y + c.r.h}, {c.r.x, c.r.y + c.r.h}};
        EXPECT_EQ(quad_clip_free(clip, corners), c.want) << c.what;
    }
    Clip_Region two = clip;
    // With several shapes the quad has to be deep inside each one; a single failure gives 0.
    two.count = 2;
    two.shapes[1] = {{300, 200}, {50, 50}, {0, 0, 0, 0}};  // x 250..350
    const Vec2 middle[4] = {{190, 190}, {210, 190}, {210, 210}, {190, 210}};
    EXPECT_EQ(quad_clip_free(two, middle), 0) << "outside the second shape";
    const Vec2 shared[4] = {{260, 190}, {280, 190}, {280, 210}, {260, 210}};
    EXPECT_EQ(quad_clip_free(two, shared), 1) << "deep inside both";
    EXPECT_EQ(quad_clip_free(Clip_Region{}, middle), 1) << "no shapes";
}

TEST_F(Render_Batches, EmittedQuadsCarryTheirClipFreeMark) {
    Render_State& rs = render_state();
    Clip_Region clip = rs.current_clip;
    clip.id = next_clip_id();
    clip.count = 1;
    clip.shapes[0] = {{200, 200}, {100, 100}, {30, 30, 30, 30}};
    set_current_clip(clip);
    fill_rounded_rect({180, 180, 40, 40}, {1, 0, 0, 1}, 4, false);  // deep inside
    fill_rounded_rect({100, 100, 40, 40}, {1, 0, 0, 1}, 0, true);   // in a corner
    draw_glyph_quad({190, 190, 8, 12}, {1, 1, 1, 1}, no_uv);        // deep inside
    draw_glyph_quad({101, 190, 8, 12}, {1, 1, 1, 1}, no_uv);        // on the left edge
    ASSERT_EQ(rs.vertices.size(), 16u);
    // The mark is in params[0] and must be the same on all four vertices of a quad. Boxes and
    // glyphs are both drawn here, since each way of emitting has to set it.
    const float want[4] = {1, 0, 1, 0};
    for (size_t q = 0; q < 4; ++q)
        for (size_t k = 0; k < 4; ++k) EXPECT_EQ(rs.vertices[q * 4 + k].params[0], want[q]) << "quad " << q;
}

}  // namespace qv

namespace qv {
namespace {

// Every vertex carries its batch's clip in device pixels (rows from the bottom, rounded as
// the scissor rectangle was) and where its rounded shapes sit in the frame's clip table; a
// clip region's shapes go into the table once however often its batch is reopened.
TEST_F(Render_Batches, VerticesCarryTheirClipInDevicePixelsAndTheirShapes) {
    Render_State& rs = render_state();
    // Scale and height are set before the pass begins, so that clips set in it are converted with
    // them.
    rs.device_scale = 2;
    rs.device_height = 1200;
    render_begin_pass(800, 600);
    Clip_Region clip = rs.current_clip;
    clip.id = next_clip_id();
    clip.rect = {10.3f, 20.2f, 100.4f, 50.1f};  // device x 20.6..221.4, y 40.4..140.6
    clip.count = 1;
    clip.shapes[0] = {{60, 45}, {50, 25}, {4, 5, 6, 7}};
    set_current_clip(clip);
    fill_rounded_rect({12, 22, 10, 10}, {1, 1, 1, 1}, 0, true);
    emit_quad_ex([&] {
        Quad_Params q;
        q.rect = {30, 30, 5, 5};
        q.corners[0] = q.corners[1] = q.corners[2] = q.corners[3] = {1, 1, 1, 1};
        q.texture = 42;  // a texture change reopens the batch under the same clip
        return q;
    }());
    Clip_Region plain = clip;
    plain.id = next_clip_id();
    plain.count = 0;
    set_current_clip(plain);
    draw_glyph_quad({40, 40, 5, 5}, {1, 1, 1, 1}, no_uv);
    end_batch();

    ASSERT_EQ(rs.vertices.size(), 12u);
    // Scaled edges are rounded, 20.6 to 21, 40.4 to 40, 140.6 to 141 and 221.4 to 221. The rows
    // are then counted from the bottom of 1200, which turns the lower edge into the smaller value.
    const uint16_t want_rect[4] = {21, 1200 - 141, 221, 1200 - 40};
    for (const Quad_Vertex& v : rs.vertices)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(v.clip_rect[k], want_rect[k]) << k;
    EXPECT_EQ(rs.vertices[0].clip_shapes, 1u) << "first texel 0, one shape";
    EXPECT_EQ(rs.vertices[4].clip_shapes, 1u) << "the reopened batch shares the entry";
    EXPECT_EQ(rs.vertices[8].clip_shapes, 0u) << "no shapes";
    // Eight floats describe one shape: centre, half size and four radii. Two batches used it, yet
    // it is stored once.
    EXPECT_EQ(rs.clip_table, (std::vector<float>{60, 45, 50, 25, 4, 5, 6, 7}));
    // SetUp does not reset these, and later tests expect one device pixel per unit.
    rs.device_scale = 1;
    rs.device_height = 0;
}

// Quads that cannot reach a pixel of their clip are not emitted: wholly beyond an edge by more
// than the clip's rounding, or under a clip that covers no whole pixel.
TEST_F(Render_Batches, QuadsOutsideTheirClipAreDropped) {
    Render_State& rs = render_state();
    // The quad at 88.5 ends at 98.5, only 1.5 short of the clip, and is kept; the one ending at 90
    // is dropped. A clip from 100.6 to 100.9 rounds to 101 on both sides and is empty, while 100.2
    // to 100.8 rounds to 100 and 101 and keeps one pixel.
    struct Case {
        const char* what;
        Rect clip, quad;
        bool kept;
    } cases[] = {
        {"inside", {100, 100, 50, 50}, {110, 110, 10, 10}, true},
        {"across the left edge", {100, 100, 50, 50}, {95, 110, 10, 10}, true},
        {"just left, within the rounding", {100, 100, 50, 50}, {88.5f, 110, 10, 10}, true},
        {"wholly left", {100, 100, 50, 50}, {80, 110, 10, 10}, false},
        {"wholly right", {100, 100, 50, 50}, {160, 110, 10, 10}, false},
        {"wholly above", {100, 100, 50, 50}, {110, 80, 10, 10}, false},
        {"wholly below", {100, 100, 50, 50}, {110, 160, 10, 10}, false},
        {"a clip thinner than a pixel", {100.6f, 100, 0.3f, 50}, {90, 90, 40, 40}, false},
        {"a clip rounding to one pixel", {100.2f, 100, 0.6f, 50}, {90, 90, 40, 40}, true},
    };
    for (const Case& c : cases) {
        // Boxes and glyphs are emitted by different functions, and both must drop the same quads.
        for (int kind = 0; kind < 2; ++kind) {
            render_begin_pass(800, 600);
            Clip_Region clip = rs.current_clip;
            clip.id = next_clip_id();
            clip.rect = c.clip;
            set_current_clip(clip);
            if (kind == 0) fill_rounded_rect(c.quad, {1, 1, 1, 1}, 3, false);
            else {
                begin_batch(rs.ui_texture);
                draw_glyph_quad(c.quad, {1, 1, 1, 1}, no_uv);
            }
            EXPECT_EQ(rs.vertices.size(), c.kept ? 4u : 0u) << c.what << (kind ? " (glyph)" : " (box)");
        }
    }
    // With culling off, a quad far outside the clip is emitted all the same.
    rs.cull_outside_clip = false;
    render_begin_pass(800, 600);
    Clip_Region clip = rs.current_clip;
    clip.id = next_clip_id();
    clip.rect = {100, 100, 50, 50};
    set_current_clip(clip);
    fill_rounded_rect({0, 0, 10, 10}, {1, 1, 1, 1}, 0, true);
    EXPECT_EQ(rs.vertices.size(), 4u) << "kept when culling is off";
    // The switch is global, so it is turned back on for whatever runs next.
    rs.cull_outside_clip = true;
}

}  // namespace
}  // namespace qv
