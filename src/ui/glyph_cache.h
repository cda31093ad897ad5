// Glyphs rendered once by FreeType per font, pixel size and glyph index, converted to
// white-with-alpha (or kept in colour), and packed into the shared RGBA atlas texture.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "ui/font.h"
#include "ui/text_types.h"

namespace qv {

struct Glyph {
    std::vector<uint8_t> buffer;  // RGBA8 rows, straight alpha, stride width * 4
    int32_t atlas_x = 0;
    int32_t atlas_y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t bmp_left = 0;
    int32_t bmp_top = 0;
    bool has_color = false;
    bool packed = false;
    bool unplaceable = false;  // larger than the biggest texture the GL allows: never drawn
};

struct Glyph_Key {
    const Font* font;
    int32_t px;
    uint32_t glyph;
    bool operator==(const Glyph_Key&) const = default;
};
struct Glyph_Key_Hash {
    size_t operator()(const Glyph_Key& k) const {
        uint64_t h = uint64_t(uintptr_t(k.font)) * 0x9E3779B97F4A7C15ull;
        h ^= (uint64_t(uint32_t(k.px)) << 32 | k.glyph) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
        return size_t(h);
    }
};

struct Glyph_Cache_State {
    int32_t atlas_width = 0;
    int32_t atlas_height = 0;
    int32_t pack_x = 0;
    int32_t pack_y = 0;
    int32_t shelf_height = 0;
    int32_t needed_width = 0;
    int32_t needed_height = 0;
    std::unordered_map<Glyph_Key, Glyph*, Glyph_Key_Hash> glyph_map;
    uint32_t glyph_cache_generation = 0;
    bool atlas_overflowed = false;  // growth hit the GL limit: start over at the next frame
};
Glyph_Cache_State& glyph_cache_state();

// Converts a rendered FreeType bitmap to RGBA8 rows: grey levels (8-bit, packed 2- and 4-bit,
// and 1-bit embedded bitmaps) become white with that coverage, BGRA becomes RGBA (still
// premultiplied). False for other pixel modes.
bool glyph_pixels_from_bitmap(const FT_Bitmap& bitmap, std::vector<uint8_t>& out);

// Renders a glyph into a new record (pure FreeType, no GL). Null after a reported failure.
Glyph* bake_glyph(const Shaped_Item& item, int32_t px);

// The glyph of an item at a pixel size; returns true when it is NOT in the atlas yet (the caller
// draws nothing for it this frame). `out` is null when the glyph cannot be drawn at all.
bool get_glyph(Shaped_Item& item, int32_t px, Glyph*& out);
bool glyph_atlas_place(Glyph& g);
void glyph_atlas_alloc();
void clear_glyph_cache();
// Drops the glyphs and hinted advances of one font (about to be released), so that a later
// font at the same address never finds them. Packed glyphs keep their atlas space until the
// next clear.
void glyph_cache_forget_font(const Font* font);
void destroy_glyph_cache();
// The per-frame growth step, run after events are polled and before painting.
void grow_glyph_atlas();

// The largest texture side the GL allows (queried once a context exists; a cap for tests).
int32_t glyph_atlas_max_size();
void set_glyph_atlas_max_size(int32_t max_side);

}  // namespace qv
