// The drawing context custom nodes get in draw_canvas (a clip stack over the renderer's current
// clip), and free-standing text runs: text shaped and laid out once, kept by its owner across
// frames and drawn anywhere with optional per-byte-range colours.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "ui/node.h"
#include "ui/render.h"

namespace qv {

inline constexpr int canvas_clip_depth = 16;

struct Canvas {
    bool active = false;
    Clip_Region _clip_stack[canvas_clip_depth] = {};
    int64_t _clip_count = 0;
};

struct Text_Run {
    Text_Data data;
    Text_Context ctx;
    float layout_width = 0;
};

// A half-open byte range of a run's text drawn in its own colour.
struct Text_Color_Span {
    int64_t start = 0;
    int64_t end = 0;
    Color color;
};

void canvas_push_clip(Canvas* canvas, Rect rect);
void canvas_pop_clip(Canvas* canvas);

// A run of the text with the font set, size (at least 1), weight (400 when not positive), white,
// and line height (1.5 x size when not positive), laid out once with no width limit. A script
// tag other than 0 is the one the text is shaped with (see Text_Data::script).
Text_Run* text_run_create(std::string_view text, const Font_Set* font_set, float size, float weight, float line_height,
                          uint32_t script = 0);
void text_run_destroy(Text_Run* run);
// Lays the run out again only when the fonts or the UI scale changed, or it has no lines.
void text_run_layout(Text_Run* run);
// The sum of the advances of the shaped items before the first whose cluster is at or past index.
float text_run_x_of(Text_Run* run, int64_t index);
void canvas_draw_text_run(Canvas* canvas, Text_Run* run, Vec2 position, Color color,
                          std::span<const Text_Color_Span> spans);

// The glyph quads one run gave last time, kept by the run's owner: drawn again unchanged (same
// run, place, colours, clip, scale and atlas), the run's vertices are copied instead of being
// made glyph by glyph. Forget them (Kept_Glyph_Quads()) whenever the run is replaced.
struct Glyph_Run_Params;

struct Kept_Glyph_Quads {
    struct Key {
        float origin_x = 0, origin_y = 0, ox = 0, oy = 0;
        float color[4] = {0, 0, 0, 0};
        float scale = 0, device_scale = 0;
        uint32_t texture = 0, font_generation = 0, glyph_generation = 0, cull = 0;
        int32_t atlas_width = 0, atlas_height = 0;
        uint32_t covers_pixels = 0, clip_shapes = 0;
        uint16_t device_clip[4] = {0, 0, 0, 0};
    };
    bool valid = false;
    // Where they went last (the frame's number, 0 for none, and their first quad there), and
    // the bounds of their corners (see Repeated_Quads).
    uint64_t frame = 0;
    uint32_t quad = 0;
    bool bounded = false;
    float bounds[4] = {0, 0, 0, 0};
    Key key;
    Clip_Region clip;
    std::vector<Text_Color_Span> spans;
    std::vector<uint8_t> source;
    std::vector<Quad_Vertex> vertices;
};
// Keeping one glyph run's quads (after glyph_run_begin): begin() copies the kept quads into the
// frame when they are what the run draws now and says so; otherwise, once the glyphs are drawn,
// end() keeps them. `source`: bytes of what else the glyphs are made from, compared as well
// (empty when the owner forgets the kept quads on every change of the run).
struct Glyph_Keeper {
    Kept_Glyph_Quads* kept = nullptr;
    Kept_Glyph_Quads::Key key;
    const Draw_Batch* batch = nullptr;
    size_t first_vertex = 0;
    bool begin(Kept_Glyph_Quads* kept, const Glyph_Run_Params& p, Vec2 position, std::span<const Text_Color_Span> spans,
               std::span<const uint8_t> source);
    void end(bool missing, std::span<const Text_Color_Span> spans, std::span<const uint8_t> source);
};

// canvas_draw_text_run, through `kept`.
void canvas_draw_text_run_kept(Canvas* canvas, Text_Run* run, Vec2 position, Color color,
                               std::span<const Text_Color_Span> spans, Kept_Glyph_Quads& kept);

// Shared by text nodes and text runs: the glyphs of one line, pen starting at pen_x, baseline
// at `baseline`. `origin` is the unsnapped origin the fast path snaps relative to, (ox, oy) its
// snapped form. Colours come from the spans, else `color`.
struct Glyph_Run_Params {
    float size = 0;
    float scale = 1;
    int32_t px = 1;
    bool fast = true;
    Vec2 origin;
    float ox = 0, oy = 0;
    Color color;
    std::span<const Text_Color_Span> spans;
    // Set when a glyph was left out because it is not in the atlas yet.
    bool* missing = nullptr;
};
void draw_text_line_glyphs(Text_Data& t, const Text_Line& line, float pen_x, float baseline,
                           const Glyph_Run_Params& p);
// Prepares the fast path (translation-only affine): the open batch is one for the atlas with
// the current clip. Fills fast, origin and the snapped origin.
void glyph_run_begin(Glyph_Run_Params& p, Vec2 origin);

}  // namespace qv
