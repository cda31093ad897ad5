// The records of shaped and laid-out text: shaped items, lines, the per-width layout cache, the
// resolved text context and the text payload of a node or a free-standing run.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <hb.h>

#include "ui/font.h"

namespace qv {

struct Glyph;

// One output glyph of shaping.
struct Shaped_Item {
    uint32_t glyph_index = 0;
    uint32_t cluster = 0;           // byte offset in the visible text
    float offset[2] = {0, 0};       // shaper offset, font units (y up)
    float advance[2] = {0, 0};      // shaper advance, font units
    float base_advance = 0;         // nominal horizontal advance, font units
    const Font* font = nullptr;     // the variant that produced the glyph
    float advance_cache = 0;
    float advance_cache_size = 0;
    float advance_cache_scale = 0;
    float scale_cache = 0;
    float scale_cache_size = 0;
    Glyph* glyph_cache = nullptr;
    uint32_t glyph_cache_size = 0;
    uint32_t glyph_cache_generation = 0;
};

struct Text_Line {
    int64_t first = 0;  // shaped items first <= i < last
    int64_t last = 0;
    float width = 0;
    float ascent = 0;
    float descent = 0;
    float height = 0;
};

struct Text_Layout_Cache {
    bool valid = false;
    float width = 0;
    std::vector<Text_Line> lines;
    float intrinsic[2] = {0, 0};
    bool display_active = false;
    std::string display;
    std::vector<Shaped_Item> shaped;
};

enum class Text_Align : uint8_t { Start, Center, End };
enum class Text_Wrap : uint8_t { None, Word, Anywhere };
enum class Text_Ellipsis : uint8_t { None, End, Start, Middle };
enum class Text_Selection_Unit : uint8_t { Character, Word, Line };

using Text_Color = std::array<float, 4>;  // straight RGBA, 0..1

// The resolved, inherited text settings of a node or run.
struct Text_Context {
    Font_Set* font = nullptr;
    float size = 0;
    float weight = 0;
    Text_Color color = {0, 0, 0, 0};
    float line_height = 0;  // 0: from the font
    Text_Align align = Text_Align::Start;
    Text_Wrap wrap = Text_Wrap::None;
    int64_t max_lines = 0;  // 0: unlimited
    Text_Ellipsis ellipsis = Text_Ellipsis::None;
    bool selectable = false;
    Text_Color selection_color = {0, 0, 0, 0};
    bool preserve_spaces = false;
    bool operator==(const Text_Context&) const = default;
};

// The shaping and layout state of a piece of text (a text node's payload or a text run's).
struct Text_Shaping {
    std::string text;
    std::string display;
    bool display_active = false;
    bool has_newline = false;
    std::vector<Shaped_Item> shaped;
    std::vector<Text_Line> lines;
    std::array<Text_Layout_Cache, 4> layout_cache;
    uint8_t layout_cache_next = 0;
    Text_Context layout_ctx;
    bool layout_ctx_valid = false;
    float layout_scale = 0;
    hb_buffer_t* buffer = nullptr;  // owned
    Font_Set* font_set = nullptr;
    uint32_t font_generation = 0;
    float weight = 0;
    float intrinsic[2] = {0, 0};
    float layout_width = -1;

    Text_Shaping();
    ~Text_Shaping();
    Text_Shaping(const Text_Shaping&) = delete;
    Text_Shaping& operator=(const Text_Shaping&) = delete;
    Text_Shaping(Text_Shaping&& o) noexcept;
    Text_Shaping& operator=(Text_Shaping&& o) noexcept;

    const std::string& visible() const { return display_active ? display : text; }
};

// Replaces the text and resets shaping and layout (marks nothing dirty).
void text_shaping_set(Text_Shaping& t, std::string_view s);

}  // namespace qv
