/*
 * Turns laid-out text into textured glyph quads in the shared render state and narrows or restores
 * that state's clip. A run is shaped when created and laid out again when stale; drawing it then
 * goes through glyph_run_begin, which picks the path and batch, and draw_text_line_glyphs, which
 * emits the quads. Glyph_Keeper brackets that work: begin() either replays the quads of an earlier
 * draw or notes where the new ones start, and end() copies the new ones out. glyph_run_begin has
 * to come before begin(), because the keeper records the open batch and the snapped origin.
 */
#include "ui/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ui/frame_damage.h"
#include "ui/glyph_cache.h"
#include "ui/shaping.h"
#include "ui/text_layout.h"

namespace qv {
namespace {

// Halves move away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
float round_half_away(float v) { return v < 0 ? -std::floor(-v + 0.5f) : std::floor(v + 0.5f); }

// A NaN on either side is ignored in favour of the other value: a NaN a is tested for, and with a
// NaN b the comparison inside std::max is false, which yields a.
float nan_max(float a, float b) { return std::isnan(a) ? b : std::max(a, b); }
float nan_min(float a, float b) { return std::isnan(a) ? b : std::min(a, b); }

}  // namespace

// The new clip is the intersection of the current one and r, so a nested clip cannot grow. With
// {0, 0, 100, 50} current, pushing {80, 10, 40, 60} gives left 80, top 10, right 100, bottom 50,
// that is {80, 10, 20, 40}.
void canvas_push_clip(Canvas* canvas, Rect r) {
    if (!canvas || !canvas->active) return;
    Render_State& rs = render_state();
    Clip_Region saved = rs.current_clip;
    uint32_t id = next_clip_id();
    if (id != rs.current_clip.id) {
        const Rect& c = rs.current_clip.rect;
        float l = nan_max(c.x, r.x), t = nan_max(c.y, r.y);
        float rt = nan_min(c.x + c.w, r.x + r.w), b = nan_min(c.y + c.h, r.y + r.h);
        float w = rt - l, h = b - t;
        // Written as a negated test so that NaN becomes 0 as well as the negative extent of two
        // rectangles that do not meet.
        if (!(w > 0)) w = 0;
        if (!(h > 0)) h = 0;
        rs.current_clip.id = id;
        rs.current_clip.rect = {l, t, w, h};
        // A batch carries one clip, so quads drawn from here on need a batch of their own.
        begin_batch(rs.current_texture);
    }
    if (canvas->_clip_count >= canvas_clip_depth) return;
    canvas->_clip_stack[canvas->_clip_count++] = saved;
}

void canvas_pop_clip(Canvas* canvas) {
    if (!canvas || !canvas->active || canvas->_clip_count <= 0) return;
    Render_State& rs = render_state();
    const Clip_Region& saved = canvas->_clip_stack[--canvas->_clip_count];
    // Equal ids mean the clip did not change since the push, and the open batch can go on.
    if (saved.id != rs.current_clip.id) {
        rs.current_clip = saved;
        begin_batch(rs.current_texture);
    }
}

// The caller owns the result and gives it back through text_run_destroy. The font set is held by
// pointer, not copied, so it has to outlive the run's layouts.
Text_Run* text_run_create(std::string_view text, const Font_Set* font_set, float size, float weight, float line_height,
                          uint32_t script) {
    auto* run = new Text_Run();
    run->data.buffer = hb_buffer_create();
    set_text_data(run->data, text);
    run->data.script = script;
    run->ctx.font = font_set;
    run->ctx.size = std::max(size, 1.0f);
    run->ctx.weight = weight > 0 ? weight : 400;
    run->ctx.color = {1, 1, 1, 1};
    // Uses the size after its clamp: a size of 0.5 with no line height gives size 1 and line
    // height 1.5.
    run->ctx.line_height = line_height > 0 ? line_height : 1.5f * run->ctx.size;
    run->layout_width = 0;
    layout_text(run->data, run->ctx, run->layout_width);
    return run;
}

void text_run_destroy(Text_Run* run) {
    if (!run) return;
    text_data_release(run->data);
    delete run;
}

void text_run_layout(Text_Run* run) {
    if (!run) return;
    Text_Data& t = run->data;
    if (t.font_generation == font_state().font_generation && t.layout_scale == current_ui_scale() && !t.lines.empty())
        return;
    layout_text(t, run->ctx, run->layout_width);
}

// Relies on clusters rising along the run, as it stops at the first one at or past index. With
// clusters 0, 1 and 3 and advances of 8 each, index 2 and index 3 both give 16; an index past the
// end gives the full width.
float text_run_x_of(Text_Run* run, int64_t index) {
    if (!run) return 0;
    text_run_layout(run);
    float x = 0;
    const float scale = current_ui_scale();
    for (Shaped_Item& it : run->data.shaped) {
        if (int64_t(it.cluster) >= index) break;
        x += hinted_advance(run->data, it, run->ctx.size, scale);
    }
    return x;
}

// Needs p.scale set beforehand, since snapping works in device pixels. The fast path applies when
// the matrix has no rotation, skew or scaling beyond a small tolerance; otherwise the batch and
// ox, oy are left as they were.
void glyph_run_begin(Glyph_Run_Params& p, Vec2 origin) {
    Render_State& rs = render_state();
    const float* m = rs.current_affine.m;
    p.fast = std::fabs(m[1]) < 0.0001f && std::fabs(m[3]) < 0.0001f && std::fabs(m[0] - 1) < 0.0001f &&
             std::fabs(m[4] - 1) < 0.0001f;
    p.origin = origin;
    if (p.fast) {
        // The test for a negative batch index comes first because it guards the lookup after it.
        // An open batch with the same texture and clip is continued rather than split.
        if (rs.current_batch < 0 || rs.current_texture != rs.ui_texture ||
            rs.batches[size_t(rs.current_batch)].clip.id != rs.current_clip.id) {
            begin_batch(rs.ui_texture);
            rs.current_texture = rs.ui_texture;
        }
        // Rounds to a whole device pixel and goes back to UI units: a translated origin of 10.3 at
        // scale 2 is 20.6 pixels, becomes 21, and is stored as 10.5.
        p.ox = round_half_away((m[2] + origin.x) * p.scale) / p.scale;
        p.oy = round_half_away((m[5] + origin.y) * p.scale) / p.scale;
    }
}

void draw_text_line_glyphs(Text_Data& t, const Text_Line& line, float pen, float baseline, const Glyph_Run_Params& p) {
    const std::string& vis = text_visible(t);
    const Glyph_Cache_State& gs = glyph_cache_state();
    // On the translation-only path glyphs past the clip's right edge cannot show: a very long
    // line costs what its visible part costs. (A glyph's ink may start left of its pen, so the
    // margin of one text size.)
    const Rect& clip = render_state().current_clip.rect;
    const float right = clip.x + clip.w + p.size;
    for (int64_t i = line.first; i < line.last; ++i) {
        // The pen is in the run's own coordinates while the clip includes the translation, hence
        // the shift through ox. Which glyphs are emitted thus depends on the clip, one reason the
        // keeper compares clips before replaying.
        if (p.fast && p.ox + (pen - p.origin.x) > right) break;
        Shaped_Item& it = t.shaped[size_t(i)];
        float adv = hinted_advance(t, it, p.size);
        // A cluster past the end of the text reads as 0, which matches none of the characters
        // tested below.
        char ch = it.cluster < vis.size() ? vis[it.cluster] : 0;
        // Tabs advance and draw nothing; line breaks that stay inside a line draw nothing either.
        if (ch == '\t' || ch == '\r' || ch == '\n') {
            pen += adv;
            continue;
        }
        Glyph* g = nullptr;
        bool missing = get_glyph(it, p.px, g);
        // The pen still advances for a missing glyph, so the rest of the line keeps its place, and
        // the flag stops the keeper from storing the incomplete run.
        if (missing && p.missing) *p.missing = true;
        if (!missing && g && g->width > 0 && g->height > 0) {
            float k = item_scale(it, p.size);
            float aw = float(std::max(gs.atlas_width, 1)), ah = float(std::max(gs.atlas_height, 1));
            float uv[4] = {float(g->atlas_x) / aw, float(g->atlas_y) / ah, float(g->width) / aw, float(g->height) / ah};
            Color c = p.color;
            // The first matching span wins: with spans 0 to 5 and 3 to 8, cluster 4 takes the
            // first. A shaped item is coloured as a whole by the cluster it starts at.
            for (const Text_Color_Span& sp : p.spans)
                if (int64_t(it.cluster) >= sp.start && int64_t(it.cluster) < sp.end) {
                    c = sp.color;
                    break;
                }
            // Glyphs with their own colours are tinted white so those colours survive; the alpha
            // is that of the run, even inside a span.
            if (g->has_color) c = {1, 1, 1, p.color.a};
            // The shaper's y offset grows upwards; screen y grows downwards.
            Rect r{pen + k * it.offset.x + float(g->bmp_left) / p.scale,
                   baseline - float(g->bmp_top) / p.scale - k * it.offset.y, float(g->width) / p.scale,
                   float(g->height) / p.scale};
            if (p.fast) {
                // Snapping the offset from the origin, and not the final position, keeps glyph
                // spacing the same wherever the run sits. At scale 1 an offset of 5.25 rounds to
                // 5: from origin 10.25 (snapped to 10) the glyph lands at 15, from 10.75 (snapped
                // to 11) at 16.
                r.x = round_half_away((r.x - p.origin.x) * p.scale) / p.scale + p.ox;
                r.y = round_half_away((r.y - p.origin.y) * p.scale) / p.scale + p.oy;
                draw_glyph_quad(r, c, uv);
            } else {
                emit_textured_quad(r, c, uv);
            }
        }
        pen += adv;
    }
}

bool Glyph_Keeper::begin(Kept_Glyph_Quads* k, const Glyph_Run_Params& p, Vec2 position,
                         std::span<const Text_Color_Span> spans, std::span<const uint8_t> source) {
    Render_State& rs = render_state();
    // On the fast path the run's quads all go into the batch glyph_run_begin left open.
    if (!k || !p.fast || rs.current_batch < 0) {
        if (k) k->valid = false;
        return false;
    }
    // Set before the comparison, because end() needs them when it fails and the glyphs are drawn
    // anew.
    kept = k;
    batch = &rs.batches[size_t(rs.current_batch)];
    first_vertex = rs.vertices.size();
    const Glyph_Cache_State& gs = glyph_cache_state();
    key.origin_x = position.x;
    key.origin_y = position.y;
    key.ox = p.ox;
    key.oy = p.oy;
    key.color[0] = p.color.r, key.color[1] = p.color.g, key.color[2] = p.color.b, key.color[3] = p.color.a;
    key.scale = p.scale;
    key.device_scale = rs.device_scale;
    key.texture = batch->texture;
    key.font_generation = font_state().font_generation;
    key.glyph_generation = gs.glyph_cache_generation;
    key.cull = rs.cull_outside_clip;
    key.atlas_width = gs.atlas_width;
    key.atlas_height = gs.atlas_height;
    key.covers_pixels = batch->clip_covers_pixels;
    key.clip_shapes = batch->clip_shapes;
    std::memcpy(key.device_clip, batch->device_clip, sizeof key.device_clip);
    auto same_span = [](const Text_Color_Span& a, const Text_Color_Span& b) {
        return a.start == b.start && a.end == b.end && std::memcmp(&a.color, &b.color, sizeof a.color) == 0;
    };
    // The key is compared byte by byte, which works because its members leave no padding; a new
    // member must keep it so. Spans and source bytes vary in length and are compared apart from
    // it.
    if (!(rs.reuse_kept_quads && k->valid && std::memcmp(&k->key, &key, sizeof key) == 0 &&
          same_clip_region(k->clip, batch->clip) &&
          std::equal(spans.begin(), spans.end(), k->spans.begin(), k->spans.end(), same_span) &&
          std::equal(source.begin(), source.end(), k->source.begin(), k->source.end()))) {
        // Stays invalid until end() stores a complete replacement, so an interrupted or incomplete
        // draw cannot be replayed.
        k->valid = false;
        return false;
    }
    // The same quads again: copied, with indices as the emitters write them.
    uint32_t base = uint32_t(rs.vertices.size());
    append_vertices(rs.vertices, k->vertices.data(), k->vertices.size());
    push_quad_indices(rs.indices, base, k->vertices.size() / 4);
    // The same bytes as where they went last, under an equal key (texture and clip).
    if (!k->vertices.empty()) {
        Repeated_Quads r;
        // Reads the previous frame and quad, so this has to happen before both are overwritten
        // below.
        r.from_frame = k->frame;
        r.from_quad = k->quad;
        r.quad = base / 4;
        r.count = uint32_t(k->vertices.size() / 4);
        r.bounded = k->bounded;
        std::memcpy(r.bounds, k->bounds, sizeof r.bounds);
        rs.repeated.push_back(r);
    }
    k->frame = rs.frame_number;
    k->quad = base / 4;
    return true;
}

void Glyph_Keeper::end(bool missing, std::span<const Text_Color_Span> spans, std::span<const uint8_t> source) {
    Render_State& rs = render_state();
    // A glyph not yet in the atlas is drawn by a later frame: nothing is kept from this one.
    if (!kept || missing || rs.current_batch < 0 || &rs.batches[size_t(rs.current_batch)] != batch) return;
    kept->valid = true;
    kept->frame = rs.frame_number;
    kept->quad = uint32_t(first_vertex / 4);
    kept->bounded = true;
    float* b = kept->bounds;
    // Starts inside out so that the first finite corner sets all four sides. A non-finite corner
    // clears bounded, which marks the box as unusable.
    b[0] = b[1] = INFINITY;
    b[2] = b[3] = -INFINITY;
    for (size_t i = first_vertex; i < rs.vertices.size(); ++i) {
        const float x = rs.vertices[i].pos[0], y = rs.vertices[i].pos[1];
        if (!std::isfinite(x) || !std::isfinite(y)) kept->bounded = false;
        b[0] = std::min(b[0], x), b[1] = std::min(b[1], y), b[2] = std::max(b[2], x), b[3] = std::max(b[3], y);
    }
    kept->key = key;
    kept->clip = batch->clip;
    kept->spans.assign(spans.begin(), spans.end());
    kept->source.assign(source.begin(), source.end());
    kept->vertices.clear();
    append_vertices(kept->vertices, rs.vertices.data() + first_vertex, rs.vertices.size() - first_vertex);
}

Kept_Text_Quads::~Kept_Text_Quads() { delete kept; }

namespace {

void draw_run(Canvas* canvas, Text_Run* run, Vec2 position, Color color, std::span<const Text_Color_Span> spans,
              Kept_Glyph_Quads* kept) {
    if (!canvas || !canvas->active || !run || run->data.text.empty()) return;
    text_run_layout(run);
    Glyph_Run_Params p;
    p.size = run->ctx.size;
    p.scale = current_ui_scale();
    // The rasterised size in whole device pixels, at least 1: size 13 at scale 1.5 is 19.5 and
    // becomes 20.
    p.px = std::max(int32_t(round_half_away(run->ctx.size * p.scale)), 1);
    p.color = color;
    p.spans = spans;
    glyph_run_begin(p, position);
    // The run itself is not compared: its owner forgets the kept quads when it replaces it.
    Glyph_Keeper keeper;
    if (kept && keeper.begin(kept, p, position, spans, {})) return;
    Render_State& rs = render_state();
    bool missing = false;
    p.missing = &missing;
    float top = position.y;
    const Rect& clip = rs.current_clip.rect;
    for (const Text_Line& line : run->data.lines) {
        // Lines run downwards, so the first one starting below the clip ends the loop.
        if (p.fast && p.oy + (top - position.y) > clip.y + clip.h) break;
        // Spare line height is split evenly above and below: height 24 with ascent 14 and descent
        // 4 leaves 6, so the baseline is at top + 3 + 14. A line height too small for the font
        // adds nothing.
        float baseline = top + line.ascent + std::max(line.height - line.ascent - line.descent, 0.0f) / 2;
        draw_text_line_glyphs(run->data, line, position.x, baseline, p);
        top += line.height;
    }
    keeper.end(missing, spans, {});
}

}  // namespace

void canvas_draw_text_run(Canvas* canvas, Text_Run* run, Vec2 position, Color color,
                          std::span<const Text_Color_Span> spans) {
    draw_run(canvas, run, position, color, spans, nullptr);
}

void canvas_draw_text_run_kept(Canvas* canvas, Text_Run* run, Vec2 position, Color color,
                               std::span<const Text_Color_Span> spans, Kept_Glyph_Quads& kept) {
    draw_run(canvas, run, position, color, spans, &kept);
}

}  // namespace qv
