/*
 * Opens font files as paired FreeType and HarfBuzz handles and derives fonts at other weights from
 * variable ones on demand. Loading starts the shared FreeType library if needed; font_at_weight
 * then caches its variants in font_state(), keyed by the base font's address and the rounded
 * weight. Those addresses, also used by the glyph cache, dictate the teardown order: cached glyphs
 * and variants go before the fonts they belong to, and faces before the library. invalidate_fonts
 * drops the caches and marks window trees for a new layout.
 */
#include "ui/font.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <hb-ft.h>
#include <hb-ot.h>
#include FT_MULTIPLE_MASTERS_H

#include "ui/fonter/font_discovery.h"
#include "ui/glyph_cache.h"
#include "ui/paint.h"
#include "ui/text_layout.h"
#include "ui/window.h"

namespace qv {

namespace {

[[noreturn]] void font_panic(const char* where, const char* message) {
    std::fprintf(stderr, "%s panic %s\n", where, message);
    std::fflush(stderr);
    std::abort();
}

// Makes the HarfBuzz font of a face. Bitmap-only faces have no FreeType scale to measure with,
// so HarfBuzz's own OpenType functions read their metrics in font units instead.
hb_font_t* make_hb_font(FT_Face face) {
    // The null callback means HarfBuzz does not take over the face; release_font closes it.
    hb_font_t* hb = hb_ft_font_create(face, nullptr);
    hb_ft_font_changed(hb);
    if (!FT_IS_SCALABLE(face)) hb_ot_font_set_funcs(hb);
    return hb;
}

// The HarfBuzz font goes first because it reads from the face. Clearing both handles makes a
// second release do nothing.
void release_font(Font& f) {
    if (f.hb_font) hb_font_destroy(f.hb_font);
    if (f.ft_face) FT_Done_Face(f.ft_face);
    f.hb_font = nullptr;
    f.ft_face = nullptr;
    f.font_filepath.clear();
}

float round_half_away(float v) { return v < 0 ? -std::floor(-v + 0.5f) : std::floor(v + 0.5f); }

}  // namespace

Font::Font(Font&& o) noexcept { *this = std::move(o); }
// Takes over the raw handles and nulls them in the source, so that one object releases them.
// Variants and cached glyphs do not follow, being keyed by the old address; fonts should be in
// their final place before font_at_weight is used on them.
Font& Font::operator=(Font&& o) noexcept {
    if (this == &o) return *this;
    release_font(*this);
    font_filepath = std::move(o.font_filepath);
    ft_face = o.ft_face;
    hb_font = o.hb_font;
    weight = o.weight;
    weight_min = o.weight_min;
    weight_default = o.weight_default;
    weight_max = o.weight_max;
    weight_axis = o.weight_axis;
    axis_count = o.axis_count;
    is_variant = o.is_variant;
    ft_size_state = o.ft_size_state;
    o.ft_face = nullptr;
    o.hb_font = nullptr;
    o.font_filepath.clear();
    return *this;
}
Font::~Font() { release_font(*this); }

const char* font_error_name(Font_Error e) {
    switch (e) {
    case Font_Error::None: return "None";
    case Font_Error::Font_Not_Found: return "Font_Not_Found";
    case Font_Error::FreeType_Error: return "FreeType_Error";
    case Font_Error::HarfBuzz_Error: return "HarfBuzz_Error";
    }
    return "Unknown";
}

Font_State& font_state() {
    static Font_State s;
    return s;
}

float current_ui_scale() { return ui_scale(); }
const Font_Set* default_font_set() { return ui_state().default_font_set; }
void set_default_font_set(const Font_Set* set) { ui_state().default_font_set = set; }

// Can be called again: the function pointers are simply set anew and the library is created once.
// load_font_file calls it, so loading a font needs no earlier setup.
void fonts_init() {
    Font_State& st = font_state();
    UI_Shared_State& ui = ui_state();
    ui.layout_text = layout_text;
    ui.clear_glyph_cache = clear_glyph_cache;
    ui.paint_node = paint_node;
    if (st.ft_library) return;
    if (FT_Init_FreeType(&st.ft_library) != 0) font_panic("font.cpp:fonts_init", "Could not initialize UI.");
    FT_Error err = register_svg_hooks(st.ft_library);
    if (err != 0) {
        std::printf("Failed to register SVG rendering hooks: %s\n", ft_error_name(err));
        std::fflush(stdout);
        font_panic("font.cpp:fonts_init", "Unrecoverable error");
    }
}

// FT_Done_FreeType also destroys the faces still open in the library. Font sets held elsewhere
// have to be destroyed before this, or their release would touch freed faces.
void fonts_deinit() {
    Font_State& st = font_state();
    destroy_glyph_cache();
    destroy_font_variants();
    ui_state().default_font_set = nullptr;
    st.fallback_font_set = nullptr;
    if (st.ft_library) FT_Done_FreeType(st.ft_library);
    st.ft_library = nullptr;
}

uint32_t font_units_per_em(const Font& font) {
    if (!font.ft_face) return 0;
    // Bitmap-only faces report 0 here, so the value HarfBuzz reads from the font stands in.
    if (font.ft_face->units_per_EM) return font.ft_face->units_per_EM;
    if (font.hb_font) return hb_face_get_upem(hb_font_get_face(font.hb_font));
    return 0;
}

bool font_set_units_size(const Font& font) {
    if (font.ft_size_state == Font::font_size_units) return true;
    uint32_t upem = font_units_per_em(font);
    font.ft_size_state = Font::font_size_unset;
    // The size is in 1/64 points, and at 72 dpi a point is a pixel. Passing the units per em
    // unscaled makes one font unit equal 1/64 pixel, FreeType's own step: 2048 units give a 32
    // pixel em, and scaled metrics come out in font units.
    if (FT_Set_Char_Size(font.ft_face, FT_F26Dot6(upem), FT_F26Dot6(upem), 72, 72) != 0) return false;
    font.ft_size_state = Font::font_size_units;
    return true;
}

bool font_set_pixel_size(const Font& font, int32_t px) {
    if (font.ft_size_state == px) return true;
    // Forgotten before the call so that a failure cannot leave a size recorded that the face may
    // not have. Pixel and unit sizes share this field, so each switch between them sets the face
    // again.
    font.ft_size_state = Font::font_size_unset;
    if (FT_Set_Pixel_Sizes(font.ft_face, 0, FT_UInt(px)) != 0) return false;
    font.ft_size_state = px;
    return true;
}

bool font_is_fixed_size(const Font& font) {
    return font.ft_face && FT_HAS_FIXED_SIZES(font.ft_face) && !FT_IS_SCALABLE(font.ft_face);
}

Font_Error load_font_file(std::string_view path, Font& out) {
    // Releases whatever out held, and leaves it empty if loading fails.
    out = Font();
    if (path.empty()) return Font_Error::Font_Not_Found;
    fonts_init();
    // FreeType needs a terminated string, which a string_view does not promise.
    std::string p(path);
    FT_Face face = nullptr;
    FT_Error err = FT_New_Face(font_state().ft_library, p.c_str(), 0, &face);
    if (err != 0) {
        std::printf("FT ERROR: %s %s\n", p.c_str(), ft_error_name(err));
        std::fflush(stdout);
        return Font_Error::FreeType_Error;
    }
    out.font_filepath = p;
    out.ft_face = face;
    out.hb_font = make_hb_font(face);
    out.axis_count = hb_ot_var_get_axis_count(hb_font_get_face(out.hb_font));
    if (out.axis_count > 0) {
        hb_ot_var_axis_info_t axis;
        // The weight limits and the axis position are taken from the font itself; font_at_weight
        // clamps to them and uses the position to index the design coordinates.
        if (hb_ot_var_find_axis_info(hb_font_get_face(out.hb_font), HB_TAG('w', 'g', 'h', 't'), &axis)) {
            out.weight_axis = int32_t(axis.axis_index);
            out.weight_min = axis.min_value;
            out.weight_default = axis.default_value;
            out.weight_max = axis.max_value;
            out.weight = axis.default_value;
        }
    }
    return Font_Error::None;
}

Font_Error make_font(std::string path, Font& out) { return load_font_file(path, out); }

// Families that cannot be found or opened are reported and skipped, so the set keeps the order of
// the names but may be shorter than the list, or empty.
Font_Set load_font_set(const std::vector<std::string>& families) {
    Font_Set set;
    for (const std::string& name : families) {
        std::string path = get_font_path(name);
        if (path.empty()) {
            std::printf("Failed to load font: %s Font_Not_Found\n", name.c_str());
            continue;
        }
        Font f;
        Font_Error e = make_font(path, f);
        if (e != Font_Error::None) {
            std::printf("Failed to load font: %s %s\n", name.c_str(), font_error_name(e));
            continue;
        }
        set.push_back(std::move(f));
    }
    std::fflush(stdout);
    return set;
}

Font_Set load_font_set_file(std::string_view path) {
    Font_Set set;
    Font f;
    if (load_font_file(path, f) == Font_Error::None) set.push_back(std::move(f));
    return set;
}

// Returns the base font when it has no weight axis, is itself a variant, already has the wanted
// weight, or when making the variant fails. The result is borrowed: a variant lives until the
// variants are cleared or its base font's set is destroyed.
const Font* font_at_weight(const Font* font, float w) {
    if (!font) return nullptr;
    if (font->weight_axis < 0 || font->is_variant) return font;
    float want = w <= 0 ? 400.0f : std::clamp(w, 1.0f, 1000.0f);
    // For an axis from 200 to 900 with default 400, a request of 1000 gives 900, while 0 gives 400
    // and so the base font.
    want = std::clamp(want, font->weight_min, font->weight_max);
    // Whole weights keep the cache small and fit the integer key: 450.2 and 450 share one variant.
    want = round_half_away(want);
    if (want == font->weight_default) return font;

    Font_State& st = font_state();
    Font_Variant_Key key{font, int32_t(want)};
    auto it = st.font_variants.find(key);
    // A null entry records an earlier failure, so the file is not opened again on each call.
    if (it != st.font_variants.end()) return it->second ? it->second.get() : font;
    if (uint32_t(font->weight_axis) >= font->axis_count) {
        st.font_variants.emplace(key, nullptr);
        return font;
    }

    FT_Face face = nullptr;
    FT_Error err = FT_New_Face(st.ft_library, font->font_filepath.c_str(), 0, &face);
    if (err != 0) {
        std::printf("FT ERROR: %s %g %s\n", font->font_filepath.c_str(), double(want), ft_error_name(err));
        std::fflush(stdout);
        st.font_variants.emplace(key, nullptr);
        return font;
    }
    std::vector<FT_Fixed> coords(font->axis_count);
    // Starts from the face's present coordinates so that axes other than weight keep their values.
    if (FT_Get_Var_Design_Coordinates(face, font->axis_count, coords.data()) != 0) {
        // No Font owns the face yet, so each failure from here on has to close it by hand.
        FT_Done_Face(face);
        st.font_variants.emplace(key, nullptr);
        return font;
    }
    // Design coordinates are 16.16 fixed point: weight 700 is stored as 45875200.
    coords[size_t(font->weight_axis)] = FT_Fixed(want * 65536.0f);
    if (FT_Set_Var_Design_Coordinates(face, font->axis_count, coords.data()) != 0) {
        FT_Done_Face(face);
        st.font_variants.emplace(key, nullptr);
        return font;
    }
    auto v = std::make_unique<Font>();
    v->font_filepath = font->font_filepath;
    v->ft_face = face;
    v->hb_font = make_hb_font(face);
    hb_variation_t var{HB_TAG('w', 'g', 'h', 't'), want};
    // Gives HarfBuzz the weight set on the face, so that shaping and glyph outlines agree.
    hb_font_set_variations(v->hb_font, &var, 1);
    v->weight = want;
    v->weight_min = font->weight_min;
    v->weight_default = font->weight_default;
    v->weight_max = font->weight_max;
    v->weight_axis = font->weight_axis;
    v->axis_count = font->axis_count;
    v->is_variant = true;
    // Taken before the move. The map owns the Font through a pointer, so its address holds while
    // the map grows.
    const Font* result = v.get();
    st.font_variants.emplace(key, std::move(v));
    return result;
}

// Pointers handed out by font_at_weight to variants dangle after this; callers have to drop or
// rebuild what holds them.
void clear_font_variants() { font_state().font_variants.clear(); }

void destroy_font_variants() {
    Font_State& st = font_state();
    st.font_variants.clear();
    st.font_variants.rehash(0);
}

void delete_font(Font& font) { release_font(font); }

void destroy_font_set(Font_Set& set) {
    Font_State& st = font_state();
    // The shared pointers to this set are cleared first so that no later lookup reaches the freed
    // fonts.
    if (ui_state().default_font_set == &set) ui_state().default_font_set = nullptr;
    if (st.fallback_font_set == &set) st.fallback_font_set = nullptr;
    // Variants are keyed by their base font's address; a later font at the same address must not
    // find them, so the variants of these fonts go with them.
    // The same goes for the glyphs and advances cached under their addresses.
    for (auto it = st.font_variants.begin(); it != st.font_variants.end();) {
        bool mine = false;
        for (const Font& f : set) mine = mine || it->first.font == &f;
        // Done while the variant still exists, as the erase below frees it.
        if (mine && it->second) glyph_cache_forget_font(it->second.get());
        it = mine ? st.font_variants.erase(it) : std::next(it);
    }
    for (const Font& f : set) glyph_cache_forget_font(&f);
    for (Font& f : set) delete_font(f);
    set.fonts.clear();
    set.fonts.shrink_to_fit();
}

void invalidate_fonts() {
    Font_State& st = font_state();
    // Text runs and kept glyph quads compare this number, so the change makes them lay out and
    // draw afresh without being visited here.
    st.font_generation += 1;
    clear_glyph_cache();
    clear_font_variants();
    for (Window* w : ui_state().windows) {
        if (!w) continue;
        for (Screen* sc : w->_screens) {
            if (!sc) continue;
            // Whole trees: text nodes below must lay out again with the new fonts, and their
            // shaped items may point at the variants just released.
            if (sc->root) mark_subtree_dirty(sc->root);
            if (sc->overlay) mark_subtree_dirty(sc->overlay);
        }
    }
}

}  // namespace qv
