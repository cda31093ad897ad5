/*
 * Turns rectangles and glyphs into vertices, indices and batches kept in the one shared
 * Render_State. render_begin_pass empties the arrays and render_continue_pass adds a further
 * screen to them; drawing then sets a clip and emits quads, which open batches as needed. A batch
 * takes its clip when it opens, and its quads copy that clip into their vertices or are dropped
 * when they lie outside it. An open batch has no valid count until begin_batch opens the next one
 * or end_batch is called, so a frame must finish with end_batch.
 */
#include "ui/render.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qv {

Render_State& render_state() {
    static Render_State s;
    return s;
}

// Rounds to the nearest step, so 0.5 becomes 128: the colour (1, 0.5, 0, 1) packs as 0xFF0080FF.
uint32_t pack_color(Color c) {
    auto ch = [](float v) -> uint32_t {
        if (!(v > 0)) v = 0;  // NaN packs as 0
        if (v > 1) v = 1;
        return static_cast<uint32_t>(v * 255.0f + 0.5f);
    };
    return ch(c.r) | (ch(c.g) << 8) | (ch(c.b) << 16) | (ch(c.a) << 24);
}

// Counts up before returning, so the first id is 1 and a default Clip_Region, whose id is 0,
// matches no id handed out before the counter wraps.
uint32_t next_clip_id() { return ++render_state().clip_id_counter; }

// The state a pass starts from: no open batch, the white texture, the whole view as the clip.
static void start_pass(Render_State& rs, float w, float h) {
    rs.current_batch = -1;
    rs.current_texture = rs.ui_texture;
    static const Clip_Region none;
    rs.current_clip = none;
    // A fresh id keeps the new pass from being taken for one whose clip is already in a batch or
    // in the clip table.
    rs.current_clip.id = next_clip_id();
    rs.current_clip.rect = {0, 0, w, h};
    rs.current_affine = affine_identity();
}

void render_continue_pass(float w, float h) {
    // Must come before start_pass, which forgets the open batch's index and would leave that batch
    // with a count of 0.
    end_batch();
    start_pass(render_state(), w, h);
}

void render_begin_pass(float w, float h) {
    Render_State& rs = render_state();
    rs.vertices.clear();
    rs.indices.clear();
    rs.batches.clear();
    rs.clip_table.clear();
    rs.clip_table_last_id = 0;
    rs.repeated.clear();
    // Counted before use, so the first frame is 1 and 0 stays free to mean no known frame.
    ++rs.frame_number;
    start_pass(rs, w, h);
}

// Rounds both edges rather than position and size, so rectangles that share an edge meet without
// gap or overlap. It also flips the rows: y = 10, h = 20 at scale 1.5 gives rows 15 to 45 from the
// top, which in a framebuffer 600 high are 555 to 585 from the bottom.
bool device_clip_rect(Rect c, float s, float fbh, uint16_t out[4]) {
    out[0] = out[1] = out[2] = out[3] = 0;
    float x0 = std::floor(c.x * s + 0.5f), x1 = std::floor((c.x + c.w) * s + 0.5f);
    float y0 = std::floor(c.y * s + 0.5f), y1 = std::floor((c.y + c.h) * s + 0.5f);
    // Written as negated comparisons so that NaN also fails; the output then stays all zero.
    if (!(x1 - x0 >= 1) || !(y1 - y0 >= 1)) return false;
    // Pixels left of or below the framebuffer do not exist, so clamping keeps the same pixels.
    auto px = [](float v) { return uint16_t(std::clamp(v, 0.0f, 65535.0f)); };
    out[0] = px(x0);
    out[1] = px(fbh - y1);
    out[2] = px(x1);
    out[3] = px(fbh - y0);
    return true;
}

float quad_clip_free(const Clip_Region& clip, const Vec2 corners[4]) {
    if (clip.count <= 0) return 1;
    float m = render_state().clip_margin;
    int64_t n = std::min<int64_t>(clip.count, max_clip_shapes);
    for (int64_t i = 0; i < n; ++i) {
        const Clip_Shape& s = clip.shapes[i];
        // The largest radius stands for all four corners, which can only make the test stricter.
        float r = std::max(std::max(s.radii.top_left, s.radii.top_right),
                           std::max(std::max(s.radii.bottom_right, s.radii.bottom_left), 0.0f));
        // Inside either band of the shape (its full width less the corners' height, or its full
        // height less their width) the shader's distance is at most -m; a band is convex, so a
        // quad whose corners all lie in one lies in it whole.
        bool wide = true, tall = true;
        for (int k = 0; k < 4; ++k) {
            float dx = std::fabs(corners[k].x - s.center.x), dy = std::fabs(corners[k].y - s.center.y);
            // With half size 100 by 50, radius 10 and margin 3, the wide band reaches 97 across
            // and 37 down, the tall one 87 and 47. A quad with some corners only in one band and
            // some only in the other gets 0, since its middle may cross a rounded corner.
            if (!(dx <= s.half.x - m && dy <= s.half.y - m - r)) wide = false;
            if (!(dx <= s.half.x - m - r && dy <= s.half.y - m)) tall = false;
        }
        if (!wide && !tall) return 0;
    }
    return 1;
}

void set_current_clip(const Clip_Region& clip) {
    Render_State& rs = render_state();
    // Only ids are compared, so a region altered without a new id would be ignored here.
    if (clip.id == rs.current_clip.id) return;
    rs.current_clip = clip;
    begin_batch(rs.current_texture);
}

// What the vertices of a batch under the current clip carry: its device rectangle, and where
// its rounded shapes are in the frame's clip table (appended once per clip region in a row).
static void batch_take_clip(Render_State& rs, Draw_Batch& b) {
    b.clip = rs.current_clip;
    b.clip_covers_pixels = device_clip_rect(b.clip.rect, rs.device_scale, rs.device_height, b.device_clip);
    b.clip_shapes = 0;
    int64_t n = std::clamp<int64_t>(b.clip.count, 0, max_clip_shapes);
    if (n == 0) return;
    // Only the last appended id is remembered: regions A, B, A put A's shapes in the table twice,
    // while a clip without shapes between two uses of A does not.
    if (rs.clip_table_last_id != b.clip.id || rs.clip_table.empty()) {
        rs.clip_table_last_id = b.clip.id;
        for (int64_t i = 0; i < n; ++i) {
            const Clip_Shape& sh = b.clip.shapes[i];
            const float texels[8] = {sh.center.x,        sh.center.y,         sh.half.x,
                                     sh.half.y,          sh.radii.top_left,   sh.radii.top_right,
                                     sh.radii.bottom_right, sh.radii.bottom_left};
            rs.clip_table.insert(rs.clip_table.end(), texels, texels + 8);
        }
    }
    // The shapes in use are the last ones in the table, whether just appended or kept, so their
    // start is counted back from the end. With 5 shapes stored (40 floats, 10 texels) and n = 2,
    // first is 6 and the packed value is 6 << 4 | 2 = 98; four bits are enough for n, which is at
    // most 8.
    uint32_t first = uint32_t(rs.clip_table.size() / 4 - size_t(2 * n));
    b.clip_shapes = first << 4 | uint32_t(n);
}

// Closes the open batch and starts one at the current end of the indices, under rs.current_clip.
// It leaves rs.current_texture alone, so a caller that changes texture must set that too:
// emit_quad_ex compares against it and not against the batch's own texture.
void begin_batch(uint32_t texture) {
    Render_State& rs = render_state();
    int64_t n = static_cast<int64_t>(rs.indices.size());
    if (rs.current_batch >= 0) {
        Draw_Batch& open = rs.batches[rs.current_batch];
        if (open.first == n) {  // still empty: reuse it instead of leaving an empty batch
            open.texture = texture;
            if (open.clip.id != rs.current_clip.id) batch_take_clip(rs, open);
            return;
        }
        open.count = n - open.first;
    }
    if (rs.batches.size() == rs.batches.capacity())
        rs.batches.reserve(std::max<size_t>(8, rs.batches.capacity() * 2));
    rs.batches.push_back(Draw_Batch{texture, {}, n, 0});
    rs.current_batch = static_cast<int64_t>(rs.batches.size()) - 1;
    batch_take_clip(rs, rs.batches.back());
}

// Leaves the batch current, so calling it twice does no harm; quads emitted afterwards still join
// that batch and need another call to be counted.
void end_batch() {
    Render_State& rs = render_state();
    if (rs.current_batch < 0) return;
    Draw_Batch& open = rs.batches[rs.current_batch];
    open.count = static_cast<int64_t>(rs.indices.size()) - open.first;
}

namespace {


// The negated comparisons make a NaN size count as empty.
inline bool rect_empty(const Rect& r) { return !(r.w > 0) || !(r.h > 0); }

// True when no pixel of the quad with these corners can lie inside the batch's clip: the clip
// covers no whole pixel, or the quad lies wholly beyond one of its edges by more than the
// rounding of the clip to device pixels (half a pixel) and of the quad's edges can reach.
inline bool quad_culled(const Draw_Batch& b, const Vec2 c[4], float scale) {
    if (!render_state().cull_outside_clip) return false;
    if (!b.clip_covers_pixels) return true;
    // The corners may have been rotated by the affine, so their bounding box is tested. That can
    // keep a quad that shows nothing, but does not drop one that reaches the clip.
    float x0 = std::min(std::min(c[0].x, c[1].x), std::min(c[2].x, c[3].x));
    float x1 = std::max(std::max(c[0].x, c[1].x), std::max(c[2].x, c[3].x));
    float y0 = std::min(std::min(c[0].y, c[1].y), std::min(c[2].y, c[3].y));
    float y1 = std::max(std::max(c[0].y, c[1].y), std::max(c[2].y, c[3].y));
    const Rect& r = b.clip.rect;
    // Two device pixels in logical units: 1 at scale 2, and at most 8, because the scale is held
    // to 0.25 or more.
    float m = 2 / std::max(scale, 0.25f);
    return x1 < r.x - m || x0 > r.x + r.w + m || y1 < r.y - m || y0 > r.y + r.h + m;
}

inline void set_vertex_clip(Quad_Vertex& o, const Draw_Batch& b) {
    o.clip_rect[0] = b.device_clip[0];
    o.clip_rect[1] = b.device_clip[1];
    o.clip_rect[2] = b.device_clip[2];
    o.clip_rect[3] = b.device_clip[3];
    o.clip_shapes = b.clip_shapes;
}

}  // namespace

// Appends one quad as four vertices and six indices, first opening a batch if the texture or clip
// differs from the current one. The affine is applied here, on the CPU, so quads under different
// transforms can share a batch.
void emit_quad_ex(const Quad_Params& q) {
    Render_State& rs = render_state();
    if (rs.current_batch < 0 || q.texture != rs.current_texture ||
        rs.batches[rs.current_batch].clip.id != rs.current_clip.id)
        begin_batch(q.texture);
    rs.current_texture = q.texture;

    bool any_border = q.border_widths[0] > 0 || q.border_widths[1] > 0 ||
                      q.border_widths[2] > 0 || q.border_widths[3] > 0;
    uint32_t packed[4] = {0, 0, 0, 0};
    if (any_border)
        for (int i = 0; i < 4; ++i) packed[i] = pack_color(q.border_colors[i]);

    const Rect& r = q.rect;
    const Vec2 corners[4] = {{r.x, r.y}, {r.x + r.w, r.y}, {r.x + r.w, r.y + r.h}, {r.x, r.y + r.h}};
    const float uvs[4][2] = {{q.uv[0], q.uv[1]},
                             {q.uv[0] + q.uv[2], q.uv[1]},
                             {q.uv[0] + q.uv[2], q.uv[1] + q.uv[3]},
                             {q.uv[0], q.uv[1] + q.uv[3]}};
    bool transformed = !affine_is_identity(rs.current_affine);
    Vec2 placed[4];
    for (int i = 0; i < 4; ++i) placed[i] = transformed ? affine_apply(rs.current_affine, corners[i]) : corners[i];
    const Draw_Batch& batch = rs.batches[size_t(rs.current_batch)];
    // Leaves before the arrays grow, so vertices and indices stay in step. A batch opened just
    // above may remain empty, and begin_batch will reuse it.
    if (quad_culled(batch, placed, rs.device_scale)) return;
    float clip_free = quad_clip_free(batch.clip, placed);
    uint32_t base = static_cast<uint32_t>(rs.vertices.size());
    rs.vertices.resize(rs.vertices.size() + 4);
    // Taken after the resize, which may move the array.
    Quad_Vertex* v = rs.vertices.data() + base;
    for (int i = 0; i < 4; ++i) {
        Vec2 p = placed[i];
        Quad_Vertex& o = v[i];
        o.pos[0] = p.x;
        o.pos[1] = p.y;
        o.uv[0] = uvs[i][0];
        o.uv[1] = uvs[i][1];
        o.color[0] = q.corners[i].r;
        o.color[1] = q.corners[i].g;
        o.color[2] = q.corners[i].b;
        o.color[3] = q.corners[i].a;
        for (int k = 0; k < 4; ++k) {
            o.border_colors[k] = packed[k];
            o.radii[k] = q.radii[k];
            o.border_widths[k] = q.border_widths[k];
        }
        // Measured from the untransformed corner, so the shape's radii and borders keep their own
        // space under a rotation or scale. Centre and half size come separately from rect, which
        // lets a quad reach beyond its shape.
        o.local[0] = corners[i].x - q.center.x;
        o.local[1] = corners[i].y - q.center.y;
        o.half[0] = q.half.x;
        o.half[1] = q.half.y;
        o.params[0] = clip_free;
        o.params[1] = q.blur;
        o.params[2] = q.mode;
        set_vertex_clip(o, batch);
    }
    push_quad_indices(rs.indices, base, 1);
}

void fill_rounded_rect(Rect rect, Color color, float radius, bool square) {
    if (rect_empty(rect) || !(color.a > 0)) return;
    Quad_Params q;
    q.rect = rect;
    for (auto& c : q.corners) c = color;
    q.texture = render_state().ui_texture;
    q.center = {rect.x + rect.w * 0.5f, rect.y + rect.h * 0.5f};
    q.half = {rect.w * 0.5f, rect.h * 0.5f};
    if (square) {
        q.mode = static_cast<float>(Quad_Mode::Flat);
    } else {
        q.mode = static_cast<float>(Quad_Mode::Box);
        float r = radius > 0 ? radius : 0;  // NaN counts as 0
        // No corner may exceed half the shorter side: a 40 by 20 rectangle asked for radius 30
        // gets 10, which makes its ends semicircles.
        r = std::min(r, std::min(rect.w, rect.h) * 0.5f);
        for (auto& x : q.radii) x = r;
    }
    emit_quad_ex(q);
}

void emit_textured_quad(Rect rect, Color color, const float uv[4]) {
    if (rect_empty(rect) || !(color.a > 0)) return;
    Quad_Params q;
    q.rect = rect;
    for (int i = 0; i < 4; ++i) q.uv[i] = uv[i];
    for (auto& c : q.corners) c = color;
    q.mode = static_cast<float>(Quad_Mode::Textured);
    // Read at each call, since the white texture is replaced once the glyph atlas takes over.
    q.texture = render_state().ui_texture;
    q.center = {rect.x + rect.w * 0.5f, rect.y + rect.h * 0.5f};
    q.half = {rect.w * 0.5f, rect.h * 0.5f};
    emit_quad_ex(q);
}

// A shorter path than emit_quad_ex for runs of glyphs. It does not apply current_affine, nor check
// whether the texture or clip has changed, so the open batch must already have the right ones.
void draw_glyph_quad(Rect r, Color color, const float uv[4]) {
    if (rect_empty(r) || !(color.a > 0)) return;
    Render_State& rs = render_state();
    // Glyph runs open their batch first (glyph_run_begin); a lone call opens one here.
    if (rs.current_batch < 0) begin_batch(rs.current_texture);
    const Draw_Batch& batch = rs.batches[size_t(rs.current_batch)];
    const float xs[4] = {r.x, r.x + r.w, r.x + r.w, r.x};
    const float ys[4] = {r.y, r.y, r.y + r.h, r.y + r.h};
    const float us[4] = {uv[0], uv[0] + uv[2], uv[0] + uv[2], uv[0]};
    const float vs[4] = {uv[1], uv[1], uv[1] + uv[3], uv[1] + uv[3]};
    const Vec2 corners[4] = {{xs[0], ys[0]}, {xs[1], ys[1]}, {xs[2], ys[2]}, {xs[3], ys[3]}};
    if (quad_culled(batch, corners, rs.device_scale)) return;
    float clip_free = quad_clip_free(batch.clip, corners);
    uint32_t base = static_cast<uint32_t>(rs.vertices.size());
    rs.vertices.resize(rs.vertices.size() + 4);
    Quad_Vertex* v = rs.vertices.data() + base;
    for (int i = 0; i < 4; ++i) {
        Quad_Vertex& o = v[i];
        // The vertex constructor leaves the memory unset. Zero also gives the right values for the
        // fields not written below: mode 0 is Quad_Mode::Textured, with no border, radii or blur.
        std::memset(static_cast<void*>(&o), 0, sizeof o);
        o.pos[0] = xs[i];
        o.pos[1] = ys[i];
        o.uv[0] = us[i];
        o.uv[1] = vs[i];
        o.color[0] = color.r;
        o.color[1] = color.g;
        o.color[2] = color.b;
        o.color[3] = color.a;
        o.params[0] = clip_free;
        set_vertex_clip(o, batch);
    }
    push_quad_indices(rs.indices, base, 1);
}

}  // namespace qv
