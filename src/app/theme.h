// Themes: colour files with optional fonts and syntax colours; the 28-colour interface palette
// derived from the current one.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/color.h"
#include "app/settings.h"

namespace qv {

struct Theme_Fonts {
    std::string title, display, monospace, emoji;
    int64_t size_px = 0;
};

struct String_Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct Loaded_Theme {
    std::string name;  // file name without ".json"
    Color text_primary;
    Color background_primary;
    Color gutter;
    Color gutter_active;
    Color current_line;
    Color selection;
    Color caret;
    Color scrollbar;
    Color border;
    Color error;
    Color warning;
    Color info;
    Color text_secondary;
    Color text_select;
    Color background_secondary;
    Color background_tertiary;
    Color background_highlight;
    Theme_Fonts fonts;
    std::unordered_map<std::string, Color, String_Hash, std::equal_to<>> syntax_colors;  // by capture name
    std::unordered_map<uint32_t, Color> color_cache;  // by token id
};

// The interface palette, in the fixed order screens refer to by number.
struct UI_Palette {
    Color bg, bg_surface, bg_panel, bg_raised, bg_highlight, tint_faint;
    Color text, text_soft, text_muted, text_subtle, text_faint, text_ghost;
    Color accent, accent_bright, accent_dim, on_accent, accent_tint;
    Color border, tint_strong, selection, caret, scrollbar;
    Color error, warning, info, tint_hairline, scrim, clear;
};
constexpr int ui_palette_size = 28;
// Entry n (0 to 27) of the palette.
const Color& ui_palette_entry(const UI_Palette& p, int n);

// The theme compiled into the program, also the default of every colour a file leaves out.
Loaded_Theme theme_builtin();

// "#RRGGBB" or "#RRGGBBAA" ("#" optional); the default for any other length.
Color theme_parse_color(std::string_view text, Color fallback);

// One theme file; nothing when it cannot be read or is not JSON.
std::optional<Loaded_Theme> theme_load_file(const std::string& path, std::string_view name);

// Every "*.json" regular file of the folder, in listing order; the built-in theme alone when
// the folder is missing (empty path) or holds nothing loadable.
std::vector<Loaded_Theme> theme_load_all(const std::string& themes_folder);

// Derives the palette from themes[current], or the fixed fallback when current is not a valid
// index. Returns the current theme or nullptr.
const Loaded_Theme* theme_apply_palette(const std::vector<Loaded_Theme>& themes, int64_t current,
                                        UI_Palette& palette);

// Makes the theme named `wanted` ("quorvel" when empty) current, the first one when none has
// that exact name; empties its colour cache and derives the palette. Nothing when there are no
// themes.
void theme_select(std::vector<Loaded_Theme>& themes, int64_t& current, std::string_view wanted,
                  UI_Palette& palette);

// The next theme (wrapping) becomes current and is stored in the settings, which are saved to
// the config folder. `rebuild` is set so the next frame rebuilds fonts and screens.
void theme_cycle(std::vector<Loaded_Theme>& themes, int64_t& current, UI_Palette& palette, Settings& settings,
                 const std::string& config_folder, bool& rebuild);

// The colour of a capture or semantic-token name: semantic types mapped to capture names, then
// the name and its dotted prefixes looked up; text_primary when nothing matches.
Color theme_color_for_name(const Loaded_Theme& theme, std::string_view token_name);

// The colour of a highlighted token by its id in the process-wide token-name table, cached per
// theme so each id takes the table's lock once per selection; opaque white without a theme.
Color theme_color_for_token(Loaded_Theme* theme, uint32_t id);

void theme_destroy(Loaded_Theme& theme);
void theme_destroy_all(std::vector<Loaded_Theme>& themes);

}  // namespace qv
