// Where two frames' pixels can differ, worked out from their quads alone: a caret blink or a
// typed character touches a few cells, and only those need drawing again. Nothing here calls GL.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "ui/render.h"

namespace qv {

// A rectangle of framebuffer pixels in GL window coordinates (origin bottom-left), half-open.
struct Pixel_Rect {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    friend bool operator==(const Pixel_Rect&, const Pixel_Rect&) = default;
};

inline int64_t pixel_rect_area(const Pixel_Rect& r) { return int64_t(r.x1 - r.x0) * int64_t(r.y1 - r.y0); }

// The quads of one frame as render.h builds them: every quad is four vertices and six indices.
// `number` is the frame's Render_State::frame_number (0: unknown), `repeated` the runs it repeats
// from earlier frames (Render_State::repeated; may be null).
struct Frame_Quads {
    const std::vector<Quad_Vertex>* vertices = nullptr;
    const std::vector<uint32_t>* indices = nullptr;
    const std::vector<Draw_Batch>* batches = nullptr;
    uint64_t number = 0;
    const std::vector<Repeated_Quads>* repeated = nullptr;
};

// Where the framebuffer of a frame lies: logical pixels times `scale_x`/`scale_y` are device
// pixels, rows counted from the top of a framebuffer `width` x `height`.
struct Frame_Target {
    float scale_x = 1, scale_y = 1;
    int32_t width = 0, height = 0;
};

inline constexpr int max_damage_rects = 4;

// Every framebuffer pixel the quad at `v` (its four vertices) can write, widened by one pixel on
// each side, in GL window coordinates; not clamped to the framebuffer. False when a corner is
// not finite (nothing is known then).
bool quad_device_bounds(const Quad_Vertex* v, const Frame_Target& target, Pixel_Rect& out);

// One draw of a partial frame: `count` quads from quad `first` of Partial_Quads::vertices, drawn
// with the scissor on rectangle `rect`. Quads sample `texture`, or `second_texture` where their
// mode has second_texture_mode added.
struct Partial_Draw {
    uint32_t texture = 0, second_texture = 0;
    int32_t rect = 0;
    int64_t first = 0, count = 0;
};

inline constexpr float second_texture_mode = 8;

// What a partial frame submits, laid out as render.h lays quads out (four vertices each).
struct Partial_Quads {
    std::vector<Quad_Vertex> vertices;
    std::vector<Partial_Draw> draws;
    std::vector<std::pair<int64_t, uint32_t>> reach;  // scratch: quad, the rectangles it reaches
};

// Everything that draws `frame` anew inside `rects` (disjoint, at most 32) over the pixels of
// the frame before, rectangle by rectangle: an opaque black quad over it first (the clear), then,
// in the frame's order, every quad that can write one of its pixels. Consecutive quads of one
// or two textures make one draw. `frame` must be laid out as frame_damage accepts it.
void partial_quads(const Frame_Quads& frame, const Frame_Target& target, const std::vector<Pixel_Rect>& rects,
                   Partial_Quads& out);

// Rectangles outside of which `now` draws exactly what `before` drew (the same quads, with the
// same texture and clip, in the same order, cover every pixel there), aligned outwards to the
// rasteriser's 4x4 pixel blocks, at most max_damage_rects of them, disjoint. False when a full
// redraw is the better or the only sound choice: quads not laid out as render.h lays them, a
// position that is not finite, or damage over more than `max_share` of the framebuffer. An
// empty list means the frames draw the same pixels.
bool frame_damage(const Frame_Quads& before, const Frame_Quads& now, const Frame_Target& target,
                  std::vector<Pixel_Rect>& out, float max_share = 0.5f);

// Whether two clip regions clip alike (their ids aside, which are fresh every frame).
bool same_clip_region(const Clip_Region& a, const Clip_Region& b);

}  // namespace qv
