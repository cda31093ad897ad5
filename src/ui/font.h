// The font engine: the FreeType library, fonts (a FreeType face with its HarfBuzz font), font
// sets, and weight variants of variable fonts made on demand and cached.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

namespace qv {

struct Font {
    std::string font_filepath;
    FT_Face ft_face = nullptr;
    hb_font_t* hb_font = nullptr;
    float weight = 400;
    float weight_min = 400;
    float weight_default = 400;
    float weight_max = 400;
    int32_t weight_axis = -1;
    uint32_t axis_count = 0;
    bool is_variant = false;
    // The size the FreeType face is set to (shaping at units per em, or a pixel size); setting
    // a TrueType face's size runs its hinting program, so unchanged sizes are not set again.
    mutable int32_t ft_size_state = font_size_unset;

    static constexpr int32_t font_size_unset = -2;
    static constexpr int32_t font_size_units = -1;

    Font() = default;
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    Font(Font&& o) noexcept;
    Font& operator=(Font&& o) noexcept;
    ~Font();  // delete_font
};

// Fonts used together for one kind of text; the first is preferred. Owned by whoever loaded it;
// the toolkit only points at two of them. An empty set is valid and draws nothing.
struct Font_Set {
    std::vector<Font> fonts;

    size_t size() const { return fonts.size(); }
    bool empty() const { return fonts.empty(); }
    const Font& operator[](size_t i) const { return fonts[i]; }
    Font& operator[](size_t i) { return fonts[i]; }
    auto begin() { return fonts.begin(); }
    auto end() { return fonts.end(); }
    auto begin() const { return fonts.begin(); }
    auto end() const { return fonts.end(); }
    void push_back(Font&& f) { fonts.push_back(std::move(f)); }
};

enum class Font_Error { None = 0, Font_Not_Found = 1, FreeType_Error = 2, HarfBuzz_Error = 3 };
const char* font_error_name(Font_Error e);

struct Font_Variant_Key {
    const Font* font;
    int32_t weight;
    bool operator==(const Font_Variant_Key&) const = default;
};
struct Font_Variant_Key_Hash {
    size_t operator()(const Font_Variant_Key& k) const {
        return std::hash<const void*>()(k.font) * 31u + std::hash<int32_t>()(k.weight);
    }
};

// The toolkit's font state (process-wide, main thread only).
struct Font_State {
    FT_Library ft_library = nullptr;
    // The set of text without its own one is the toolkit's default_font_set (window.h).
    const Font_Set* fallback_font_set = nullptr;  // searched after a text's own set (emoji)
    uint32_t font_generation = 0;           // raised whenever fonts change
    float base_font_size = 16;              // pixels per rem
    // Made variants; a null value records a failed attempt so that it is not repeated.
    std::unordered_map<Font_Variant_Key, std::unique_ptr<Font>, Font_Variant_Key_Hash> font_variants;
};
Font_State& font_state();

// The content scale that pixel sizes are snapped and measured with: the active window's.
float current_ui_scale();
// The toolkit's default font set (text without a set of its own).
const Font_Set* default_font_set();
void set_default_font_set(const Font_Set* set);

// Creates the FreeType library and registers the SVG glyph hooks; stops the program on failure.
void fonts_init();
// Shut-down: drops the variants, forgets the two sets and releases the library. Call after the
// application destroyed its font sets.
void fonts_deinit();

Font_Error load_font_file(std::string_view path, Font& out);
Font_Error make_font(std::string path, Font& out);
Font_Set load_font_set(const std::vector<std::string>& families);
Font_Set load_font_set_file(std::string_view path);
const Font* font_at_weight(const Font* font, float weight);
void clear_font_variants();
void destroy_font_variants();
void delete_font(Font& font);
void destroy_font_set(Font_Set& set);
// Fonts changed: raises the generation, clears the glyph cache and the variants and marks every
// screen tree dirty (through the hook the window layer installs).
void invalidate_fonts();

// Units per em of the font's face. Bitmap-only faces report 0 through FreeType; their real
// value comes from the font's head table through HarfBuzz.
uint32_t font_units_per_em(const Font& font);
// Sets the face to units per em for shaping, or to a pixel height; false when FreeType fails.
bool font_set_units_size(const Font& font);
bool font_set_pixel_size(const Font& font, int32_t px);

// The face consists of fixed-size bitmap strikes only.
bool font_is_fixed_size(const Font& font);

// The name of a FreeType error ("Unknown_File_Format").
const char* ft_error_name(FT_Error err);

// Registers the SVG glyph rendering hooks (librsvg + cairo) with the library.
FT_Error register_svg_hooks(FT_Library lib);

}  // namespace qv
