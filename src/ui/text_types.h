// Records of shaped and laid-out text carried by text nodes and free-standing text runs.
// Shaping, the glyph cache and text layout fill them; the node tree only owns them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/geometry.h"
#include "ui/style.h"

namespace qv {

struct Font;   // a loaded font (fonts module)
struct Glyph;  // a baked glyph in the atlas (glyph cache)

// One output glyph of shaping.
struct Shaped_Item {
    uint32_t glyph_index = 0;
    uint32_t cluster = 0;  // byte offset in the visible text
    Vec2 offset;           // font units
    Vec2 advance;          // font units
    float base_advance = 0;
    uint32_t glyph_flags = 0;    // HarfBuzz's unsafe-to-break and unsafe-to-concat marks
    const Font* font = nullptr;  // the variant (at the requested weight) that produced the glyph
    float advance_cache = 0, advance_cache_size = 0, advance_cache_scale = 0;
    float scale_cache = 0, scale_cache_size = 0;
    Glyph* glyph_cache = nullptr;
    uint32_t glyph_cache_size = 0;
    uint32_t glyph_cache_generation = 0;
};

// One laid-out line: shaped items first <= i < last.
struct Text_Line {
    int64_t first = 0, last = 0;
    float width = 0;
    float ascent = 0, descent = 0, height = 0;
};

struct Text_Layout_Cache {
    bool valid = false;
    float width = 0;
    std::vector<Text_Line> lines;
    Vec2 intrinsic;
    bool display_active = false;
    std::string display;
    std::vector<Shaped_Item> shaped;
};

enum class Text_Selection_Unit : uint8_t { Character, Word, Line };

}  // namespace qv
