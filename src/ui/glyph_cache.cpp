/*
 * Rasterises glyphs with FreeType and packs them in rows into one RGBA texture. get_glyph finds or
 * bakes a record and glyph_atlas_place uploads it; without room, the size needed is noted and a
 * frame requested, and grow_glyph_atlas then enlarges the texture or empties the cache. Records
 * keep their pixels in memory, so a new texture can be refilled from them. All of this shares one
 * state, whose generation number tells items that the glyph pointers they hold are stale. Placing
 * and growing need a current GL context.
 */
#include "ui/glyph_cache.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <epoxy/gl.h>

#include "platform/frame_schedule.h"
#include "ui/glyph_atlas_gl.h"
#include "ui/render.h"
#include "ui/shaping.h"

#include <stb_image_resize.h>

namespace qv {
namespace {

int32_t g_max_side = 0;  // 0: ask the GL

void report(const char* message) {
    std::printf("%s\n", message);
    std::fflush(stdout);
}

// Turns premultiplied pixels back into straight alpha: the shader multiplies by alpha itself,
// and doing it twice darkens the soft edges of colour glyphs.
void unpremultiply(std::vector<uint8_t>& px) {
    for (size_t i = 0; i + 3 < px.size(); i += 4) {
        unsigned a = px[i + 3];
        if (a == 0) {
            px[i] = px[i + 1] = px[i + 2] = 0;
        } else if (a < 255) {
            // Adding a / 2 rounds to nearest: 64 at alpha 128 gives (16320 + 64) / 128 = 128. The
            // cap keeps a channel larger than its alpha from wrapping around in the byte.
            for (int c = 0; c < 3; ++c) px[i + c] = uint8_t(std::min(255u, (px[i + c] * 255u + a / 2) / a));
        }
    }
}

// The glyph's atlas position must be set before this call. Empty bitmaps have no pixels to send.
void upload(const Glyph& g) {
    if (g.width == 0 || g.height == 0) return;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, glyph_atlas_texture());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, g.atlas_x, g.atlas_y, GLsizei(g.width), GLsizei(g.height), GL_RGBA,
                    GL_UNSIGNED_BYTE, g.buffer.data());
    ++render_state().texture_generation;
}

}  // namespace

Glyph_Cache_State& glyph_cache_state() {
    static Glyph_Cache_State s;
    return s;
}

// A limit set by hand wins; otherwise the GL is asked once and the answer kept. While the query
// yields nothing positive, 4096 is returned and the next call asks again.
int32_t glyph_atlas_max_size() {
    if (g_max_side > 0) return g_max_side;
    static GLint queried = 0;
    if (queried <= 0) glGetIntegerv(GL_MAX_TEXTURE_SIZE, &queried);
    return queried > 0 ? queried : 4096;
}
void set_glyph_atlas_max_size(int32_t max_side) { g_max_side = max_side; }

// Writes tightly packed RGBA, top row first. Coverage bitmaps become white with the coverage as
// alpha; colour bitmaps keep their premultiplied values, which bake_glyph undoes later. An unknown
// mode leaves the output empty and returns false.
bool glyph_pixels_from_bitmap(const FT_Bitmap& bm, std::vector<uint8_t>& out) {
    unsigned w = bm.width, h = bm.rows;
    out.assign(size_t(w) * h * 4, 0);
    switch (bm.pixel_mode) {
    case FT_PIXEL_MODE_GRAY:
    case FT_PIXEL_MODE_GRAY2:
    case FT_PIXEL_MODE_GRAY4:
    case FT_PIXEL_MODE_MONO: {
        // Packed grey levels and 1-bit embedded bitmaps are expanded to 8-bit coverage.
        unsigned levels = bm.pixel_mode == FT_PIXEL_MODE_MONO ? 2 : std::max(2u, unsigned(bm.num_grays));
        for (unsigned y = 0; y < h; ++y) {
            // A negative pitch is read as rows stored bottom first: with h = 10 and a pitch of -4,
            // row 0 starts at byte 36.
            const uint8_t* row = bm.buffer + (bm.pitch >= 0 ? ptrdiff_t(y) * bm.pitch : ptrdiff_t(h - 1 - y) * -bm.pitch);
            for (unsigned x = 0; x < w; ++x) {
                unsigned v;
                // The leftmost pixel sits in the highest bits: in GRAY2, x = 5 is in byte 1,
                // shifted right by 4.
                switch (bm.pixel_mode) {
                case FT_PIXEL_MODE_MONO: v = (row[x >> 3] >> (7 - (x & 7))) & 1u; break;
                case FT_PIXEL_MODE_GRAY2: v = (row[x >> 2] >> (6 - 2 * (x & 3))) & 3u; break;
                case FT_PIXEL_MODE_GRAY4: v = (row[x >> 1] >> (4 - 4 * (x & 1))) & 15u; break;
                default: v = row[x]; break;
                }
                // The highest level maps to 255: with 16 levels, 7 becomes 7 * 255 / 15 = 119.
                // Having at least two levels keeps the divisor above zero.
                uint8_t a = bm.pixel_mode == FT_PIXEL_MODE_GRAY && levels == 256 ? uint8_t(v)
                                                                                  : uint8_t(v * 255u / (levels - 1));
                uint8_t* d = &out[(size_t(y) * w + x) * 4];
                d[0] = d[1] = d[2] = 255;
                d[3] = a;
            }
        }
        break;
    }
    case FT_PIXEL_MODE_BGRA:
        for (unsigned y = 0; y < h; ++y) {
            const uint8_t* row = bm.buffer + ptrdiff_t(y) * bm.pitch;
            for (unsigned x = 0; x < w; ++x) {
                const uint8_t* s = row + x * 4;
                uint8_t* d = &out[(size_t(y) * w + x) * 4];
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
                d[3] = s[3];
            }
        }
        break;
    default:
        out.clear();
        return false;
    }
    return true;
}

// Returns a new record that the caller owns, not yet placed in the atlas, or null on failure.
// Fonts with only fixed sizes are loaded at their first strike and scaled to px.
Glyph* bake_glyph(const Shaped_Item& item, int32_t px) {
    const Font* font = item.font;
    if (!font || !font->ft_face) return nullptr;
    FT_Face face = font->ft_face;
    double f = 1;
    if (FT_HAS_FIXED_SIZES(face) && !FT_IS_SCALABLE(face)) {
        if (face->num_fixed_sizes < 1) {
            report("Fixed-size font has no sizes.");
            return nullptr;
        }
        // The call below changes the face's size directly, so the size recorded for the font no
        // longer holds.
        font->ft_size_state = Font::font_size_unset;
        if (FT_Select_Size(face, 0) != 0) return nullptr;
        // Metrics are in 26.6 fixed point, hence the shift to whole pixels. A strike of 128 drawn
        // at px 32 gives f = 0.25.
        long strike = long(face->size->metrics.height >> 6);
        if (strike <= 0) strike = face->available_sizes[0].height;
        if (strike <= 0) return nullptr;
        f = double(px) / double(strike);
    } else {
        font_set_pixel_size(*font, px);
    }
    // SVG glyphs are colour glyphs too; FreeType renders them only when colour is asked for.
    bool colour = FT_HAS_COLOR(face) || FT_HAS_SVG(face);
    FT_Int32 flags = FT_LOAD_RENDER | (colour ? FT_LOAD_COLOR : 0);
    FT_Error err = FT_Load_Glyph(face, item.glyph_index, flags);
    if (err != 0) {
        std::printf("%u %s %s\n", item.glyph_index, font->font_filepath.c_str(), ft_error_name(err));
        report("Failed to load a glyph.");
        return nullptr;
    }
    FT_GlyphSlot slot = face->glyph;
    FT_Bitmap& bm = slot->bitmap;
    auto* g = new Glyph();
    unsigned w = bm.width, h = bm.rows;
    if (!glyph_pixels_from_bitmap(bm, g->buffer)) {
        report("Unsupported glyph pixel mode.");
        delete g;
        return nullptr;
    }
    int left = slot->bitmap_left, top = slot->bitmap_top;
    if (f != 1) {
        // Sizes are cut down to whole pixels, so a bitmap 3 wide at f = 0.25 ends up with width 0
        // and no pixels.
        unsigned nw = unsigned(double(w) * f), nh = unsigned(double(h) * f);
        std::vector<uint8_t> out(size_t(nw) * nh * 4, 0);
        if (nw > 0 && nh > 0 && w > 0 && h > 0) {
            stbir_resize(g->buffer.data(), int(w), int(h), int(w * 4), out.data(), int(nw), int(nh), int(nw * 4),
                         STBIR_TYPE_UINT8, 4, 3, STBIR_FLAG_ALPHA_PREMULTIPLIED, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP,
                         STBIR_FILTER_DEFAULT, STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_LINEAR, nullptr);
        }
        g->buffer = std::move(out);
        w = nw;
        h = nh;
        left = int(double(left) * f);
        top = int(double(top) * f);
    }
    // This must follow the resize, which filters premultiplied pixels so that transparent ones
    // don't bleed their colour into the edges. Coverage bitmaps are straight alpha already.
    if (bm.pixel_mode == FT_PIXEL_MODE_BGRA) unpremultiply(g->buffer);
    g->width = w;
    g->height = h;
    g->has_color = colour;
    g->bmp_left = left;
    g->bmp_top = top;
    return g;
}

// Returns false when the glyph is in the atlas and true when it has no place there, either for now
// or for good. The record is set in both cases and stays owned by glyph_map.
bool get_glyph(Shaped_Item& item, int32_t px, Glyph*& out) {
    Glyph_Cache_State& st = glyph_cache_state();
    Glyph* g = nullptr;
    // The generation must match before the stored pointer is used, since clearing the cache or
    // forgetting a font frees records that items still point to.
    if (item.glyph_cache && item.glyph_cache_size == uint32_t(px) &&
        item.glyph_cache_generation == st.glyph_cache_generation) {
        g = item.glyph_cache;
    } else {
        Glyph_Key key{item.font, px, item.glyph_index};
        auto it = st.glyph_map.find(key);
        if (it != st.glyph_map.end()) {
            g = it->second;
        } else {
            g = bake_glyph(item, px);
            if (!g) {
                // Reported once; the empty record keeps the failure from being retried.
                g = new Glyph();
                g->unplaceable = true;
            }
            st.glyph_map.emplace(key, g);
        }
        item.glyph_cache = g;
        item.glyph_cache_size = uint32_t(px);
        item.glyph_cache_generation = st.glyph_cache_generation;
    }
    out = g;
    if (g->packed) return false;
    if (g->unplaceable) return true;
    // A glyph refused for lack of room is tried again on each call, so it gets its place once the
    // atlas has grown.
    return !glyph_atlas_place(*g);
}

// Replaces the texture's whole storage with transparent pixels at the size already set in the
// state. Glyphs placed earlier must be uploaded again afterwards.
void glyph_atlas_alloc() {
    Glyph_Cache_State& st = glyph_cache_state();
    // From calloc a block this large is fresh zero pages, which the upload only reads: filling a
    // vector with zeros wrote every page first (about a millisecond at start-up).
    std::unique_ptr<uint8_t, decltype(&std::free)> zeros(
        static_cast<uint8_t*>(std::calloc(size_t(st.atlas_width) * size_t(st.atlas_height), 4)), &std::free);
    if (!zeros) throw std::bad_alloc();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, glyph_atlas_texture());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, st.atlas_width, st.atlas_height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 zeros.get());
    ++render_state().texture_generation;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Fills shelves from left to right, each as high as its tallest glyph. Every glyph takes one extra
// column and row, which keeps neighbours apart.
bool glyph_atlas_place(Glyph& g) {
    Glyph_Cache_State& st = glyph_cache_state();
    int32_t w = int32_t(g.width), h = int32_t(g.height);
    int32_t max_side = glyph_atlas_max_size();
    if (w + 1 > max_side || h + 1 > max_side) {
        // No atlas the GL allows can hold it.
        g.unplaceable = true;
        return false;
    }
    // The first glyph placed creates the atlas, as does the first one after the cache was cleared.
    if (st.atlas_width < 1) {
        st.atlas_width = st.atlas_height = std::min<int32_t>(512, max_side);
        glyph_atlas_alloc();
    }
    if (st.atlas_width >= w + 1) {
        // In an atlas 512 wide with pack_x at 500, a glyph 12 wide needs 513 columns, so it opens
        // a new shelf. The move stays even if the height check then fails, and growing counts from
        // the new pack_y.
        if (st.pack_x + w + 1 > st.atlas_width) {
            st.pack_y += st.shelf_height;
            st.pack_x = 0;
            st.shelf_height = 0;
        }
        if (st.pack_y + h + 1 <= st.atlas_height) {
            g.atlas_x = st.pack_x;
            g.atlas_y = st.pack_y;
            st.pack_x += w + 1;
            st.shelf_height = std::max(st.shelf_height, h + 1);
            upload(g);
            g.packed = true;
            return true;
        }
    }
    // These are maxima over the refused glyphs, not sums, so several of them may need more than
    // one growth.
    st.needed_width = std::max(st.needed_width, w + 1);
    st.needed_height = std::max(st.needed_height, h + 1);
    frame_request();  // the grown atlas draws it next frame
    return false;
}

void grow_glyph_atlas() {
    Glyph_Cache_State& st = glyph_cache_state();
    if (st.needed_width == 0 && st.needed_height == 0) return;
    // Without a context the needs stay recorded for a later call.
    if (!glyph_atlas_make_current()) return;
    int32_t max_side = glyph_atlas_max_size();
    // Sides double from at least 1, as doubling zero would never end. With height 512, pack_y 500
    // and 41 rows needed, 541 rows lead to 1024. The 64-bit type keeps the doubling from
    // overflowing before the limit check.
    int64_t w = std::max(st.atlas_width, 1), h = std::max(st.atlas_height, 1);
    while (w < st.needed_width) w *= 2;
    while (h < int64_t(st.pack_y) + st.needed_height) h *= 2;
    if (w > max_side || h > max_side) {
        // The atlas cannot grow further: start over with only the glyphs still being drawn,
        // which are baked and placed again from the next frame on.
        clear_glyph_cache();
        return;
    }
    st.atlas_width = int32_t(w);
    st.atlas_height = int32_t(h);
    glyph_atlas_alloc();
    // Positions stay valid because the atlas only gained space to the right and below, so the
    // stored pixels go back where they were.
    for (auto& [key, g] : st.glyph_map)
        if (g->packed) upload(*g);
    st.needed_width = st.needed_height = 0;
}

// Frees every record and resets the packing. Raising the generation keeps items from following the
// freed pointers.
void clear_glyph_cache() {
    Glyph_Cache_State& st = glyph_cache_state();
    st.glyph_cache_generation += 1;
    frame_request();  // what was drawn from the old atlas is baked again
    for (auto& [key, g] : st.glyph_map) delete g;
    st.glyph_map.clear();
    clear_hinted_advances();
    // A width of zero is what makes glyph_atlas_place allocate the texture again.
    st.atlas_width = st.atlas_height = 0;
    st.pack_x = st.pack_y = st.shelf_height = 0;
    st.needed_width = st.needed_height = 0;
}

// Frees one font's records, while the atlas space they took stays used until the cache is cleared.
// Items of other fonts go through the map once more but find their glyphs still baked.
void glyph_cache_forget_font(const Font* font) {
    Glyph_Cache_State& st = glyph_cache_state();
    for (auto it = st.glyph_map.begin(); it != st.glyph_map.end();) {
        if (it->first.font == font) {
            delete it->second;
            it = st.glyph_map.erase(it);
        } else {
            ++it;
        }
    }
    // Items may still hold pointers to the glyphs just freed.
    st.glyph_cache_generation += 1;
    forget_hinted_advances(font);
}

void destroy_glyph_cache() {
    clear_glyph_cache();
    // Clearing a map may keep its bucket array; rehashing to zero lets it shrink.
    glyph_cache_state().glyph_map.rehash(0);
    destroy_hinted_advances();
}

}  // namespace qv
