// Quads and draw batches: the CPU half of the renderer. Painting appends quads to the shared
// vertex and index arrays; a batch breaks on a texture or clip-region change. Nothing here
// calls GL, so batch building is tested and measured without a display (see render_gl.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ui/geometry.h"
#include "ui/texture.h"

namespace qv {

// One vertex as the shader reads it: 30 packed four-byte values.
struct Quad_Vertex {
    // Left uninitialised on purpose: the emitters write every field, and zeroing 120 bytes per
    // vertex when the array grows costs as much as filling it.
    Quad_Vertex() {}

    float pos[2];              // location 0: logical pixels, after the current affine
    float uv[2];               // location 1
    float color[4];            // location 2: straight RGBA of this corner
    uint32_t border_colors[4]; // location 3: packed RGBA8 of top, right, bottom, left
    float local[2];            // location 4: untransformed position minus the shape centre
    float half[2];             // location 5: half size of the shape
    float radii[4];            // location 6: top_left, top_right, bottom_right, bottom_left
    float border_widths[4];    // location 8: top, right, bottom, left (stored before 7)
    float params[3];           // location 7: (clip-free, blur, mode); see quad_clip_free
    // The quad's clip, tested per fragment so that quads under different clips draw in one
    // call: device pixels x0, y0, x1, y1 with rows counted from the bottom, as the scissor
    // test counts them (see Draw_Batch::device_clip).
    uint16_t clip_rect[4];     // location 9
    uint32_t clip_shapes;      // location 10: first entry in Render_State::clip_table << 4 | count
};

static_assert(sizeof(Quad_Vertex) == 120);
static_assert(offsetof(Quad_Vertex, pos) == 0);
static_assert(offsetof(Quad_Vertex, uv) == 8);
static_assert(offsetof(Quad_Vertex, color) == 16);
static_assert(offsetof(Quad_Vertex, border_colors) == 32);
static_assert(offsetof(Quad_Vertex, local) == 48);
static_assert(offsetof(Quad_Vertex, half) == 56);
static_assert(offsetof(Quad_Vertex, radii) == 64);
static_assert(offsetof(Quad_Vertex, border_widths) == 80);
static_assert(offsetof(Quad_Vertex, params) == 96);
static_assert(offsetof(Quad_Vertex, clip_rect) == 108);
static_assert(offsetof(Quad_Vertex, clip_shapes) == 116);

// Appends the indices of `quads` quads whose four vertices each follow from `first_vertex` on:
// two triangles per quad, 0 1 2 and 0 2 3, as every quad of a frame is indexed.
inline void push_quad_indices(std::vector<uint32_t>& indices, uint32_t first_vertex, size_t quads) {
    size_t n = indices.size();
    indices.resize(n + 6 * quads);
    uint32_t* p = indices.data() + n;
    for (uint32_t b = first_vertex; quads > 0; --quads, b += 4, p += 6) {
        p[0] = b, p[1] = b + 1, p[2] = b + 2;
        p[3] = b, p[4] = b + 2, p[5] = b + 3;
    }
}

// Appends `count` vertices from `from` (not inside `out`) as bytes: insert and assign copy a
// vertex, whose constructor is user-provided, one field after another.
inline void append_vertices(std::vector<Quad_Vertex>& out, const Quad_Vertex* from, size_t count) {
    if (count == 0) return;
    const size_t n = out.size();
    out.resize(n + count);
    std::memcpy(static_cast<void*>(out.data() + n), from, count * sizeof(Quad_Vertex));
}

// What the fragment shader draws for a quad.
enum class Quad_Mode : int { Textured = 0, Box = 1, Shadow = 2, Textured_Box = 3, Flat = 4 };

inline constexpr int max_clip_shapes = 8;

// A rounded shape the fragment shader clips against, in window logical pixels.
struct Clip_Shape {
    Vec2 center;
    Vec2 half;
    Corner_Values radii;
};

// Equal ids mean identical regions; a changed region gets a new id.
struct Clip_Region {
    uint32_t id = 0;
    Rect rect;  // applied with the scissor test
    Clip_Shape shapes[max_clip_shapes] = {};
    int64_t count = 0;
};

// A run of quads with one texture and one clip region. Batches that follow on with the same
// texture are drawn in one call: each vertex carries its batch's clip.
struct Draw_Batch {
    uint32_t texture = 0;
    Clip_Region clip;
    int64_t first = 0;  // first index in indices
    int64_t count = 0;  // indices; written when the batch closes
    // clip.rect in device pixels (x0, y0, x1, y1; rows from the bottom), rounded as the scissor
    // rectangle always was; all zero when it covers no whole pixel, and then nothing is emitted.
    uint16_t device_clip[4] = {0, 0, 0, 0};
    bool clip_covers_pixels = false;
    uint32_t clip_shapes = 0;  // as Quad_Vertex::clip_shapes
};

// Quads a frame repeats from an earlier one: `count` quads from `quad` on are, byte for byte
// and in batches of the same texture and clip, the quads from `from_quad` of the frame numbered
// `from_frame` (0: of no known frame, new in this one). `bounds` (x0, y0, x1, y1, logical
// pixels) holds every corner of them, unless `bounded` is false (a corner not finite).
struct Repeated_Quads {
    uint64_t from_frame = 0;
    uint32_t from_quad = 0, quad = 0, count = 0;
    bool bounded = false;
    float bounds[4] = {0, 0, 0, 0};
};

// The render part of the toolkit's shared state (one set for all windows).
struct Render_State {
    uint32_t program = 0;  // whole frames: quads of one texture per call
    int32_t loc_viewport = -1;
    uint32_t two_texture_program = 0;  // partial frames: quads of up to two textures per call
    int32_t loc_two_texture_viewport = -1;
    uint32_t plain_program = 0;  // whole frames' calls of quads without borders or clip shapes
    int32_t loc_plain_viewport = -1;
    uint32_t ui_texture = 0;  // 1x1 white until the glyph atlas takes it over
    std::vector<Quad_Vertex> vertices;
    std::vector<uint32_t> indices;
    std::vector<Draw_Batch> batches;
    // The rounded clip shapes of this frame's batches, two texels each (centre and half size,
    // then radii), read by the fragment shader from a buffer texture.
    std::vector<float> clip_table;
    uint32_t clip_table_last_id = 0;  // clip id of the shapes appended last
    int64_t current_batch = -1;
    uint32_t current_texture = 0;
    Clip_Region current_clip;
    uint32_t clip_id_counter = 0;
    Affine current_affine;
    // How far inside its clip shapes a quad must lie to skip them: the shader's edge blend
    // reaches at most two device pixels inward (set per frame from the window's scale).
    float clip_margin = 3;
    // Device pixels per logical pixel and the framebuffer's height, for the batches' device
    // clips (set per frame with the window's).
    float device_scale = 1;
    float device_height = 0;
    // Quads wholly outside their clip are dropped when emitted (off only to compare with a
    // frame that draws them all).
    bool cull_outside_clip = true;
    int64_t draw_calls = 0;  // made by the last render_draw
    // Bumped by every change to a texture's pixels, so an unchanged frame is known to look the
    // same as the last one drawn.
    uint64_t texture_generation = 0;
    // The frame being built, counted by render_begin_pass, and the runs of quads it repeats
    // (in order; from kept glyph quads), which spare comparing and walking them quad by quad.
    uint64_t frame_number = 0;
    std::vector<Repeated_Quads> repeated;
    // Kept glyph quads are copied when still right (off only to compare with a fresh paint).
    bool reuse_kept_quads = true;
};

Render_State& render_state();

// R in bits 0-7 ... A in 24-31; channels clamped to 0..1.
uint32_t pack_color(Color c);

// Empties the arrays for a new screen and makes `full` (0, 0, w, h) the current clip.
void render_begin_pass(float logical_width, float logical_height);
// Starts another screen's pass in the same arrays, drawn after the ones before it.
void render_continue_pass(float logical_width, float logical_height);
// 1 when the quad with these corners (window logical pixels, after any affine) lies so deep
// inside every rounded shape of the clip that the shader's clip coverage is exactly 1 there:
// the shader skips the shapes for it. 0 otherwise.
float quad_clip_free(const Clip_Region& clip, const Vec2 corners[4]);
// Hands out a fresh clip id (never reused until the counter wraps).
uint32_t next_clip_id();
// The device-pixel clip of a logical clip rectangle (see Draw_Batch::device_clip); false when
// it covers no whole pixel.
bool device_clip_rect(Rect clip, float scale, float framebuffer_height, uint16_t out[4]);
// Makes a clip region current, opening a batch when its id differs from the current one.
void set_current_clip(const Clip_Region& clip);

void begin_batch(uint32_t texture);
// Closes the open batch (its count becomes the indices emitted since it opened).
void end_batch();

struct Quad_Params {
    Rect rect;
    float uv[4] = {0, 0, 0, 0};  // u, v, du, dv
    Color corners[4];            // top-left, top-right, bottom-right, bottom-left
    Color border_colors[4];      // top, right, bottom, left
    float border_widths[4] = {0, 0, 0, 0};
    float radii[4] = {0, 0, 0, 0};
    float blur = 0;
    float mode = 0;
    uint32_t texture = 0;
    Vec2 center;
    Vec2 half;
};

void emit_quad_ex(const Quad_Params& q);
void fill_rounded_rect(Rect rect, Color color, float radius, bool square);
void emit_textured_quad(Rect rect, Color color, const float uv[4]);
void draw_glyph_quad(Rect rect, Color color, const float uv[4]);

}  // namespace qv
