// The application's four font sets (titles, interface text, code, emoji), chosen by family name
// in the settings or the current theme, with a shipped font file when no family loads.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"
#include "app/theme.h"
#include "ui/font.h"

namespace qv {

enum class App_Font_Role { Title, Display, Monospace, Emoji };

struct App_Fonts {
    Font_Set title_fonts;
    Font_Set display_fonts;      // the toolkit's default set
    Font_Set monospace_fonts;
    Font_Set emoji_fonts;        // the toolkit's fallback set
};

// The shipped font of a role, relative to the resource folder.
std::string_view app_font_fallback_file(App_Font_Role role);

// The settings' fonts with the current theme's non-empty choices (and a positive size) put over
// them.
Font_Settings app_font_settings_for(const Settings& settings, const std::vector<Loaded_Theme>& themes,
                                    int64_t current_theme);

// A set from a comma-separated family list; when none of the families loads, the font file at
// fallback_path (an absolute path; empty when the resource was not found). Empty when even that
// fails.
Font_Set app_font_set_load(std::string_view families, const std::string& fallback_path);

// Loads all four sets, finding the fallback files with resolve_resource.
App_Fonts app_fonts_load(const Font_Settings& fonts);

// Makes the base size (16 when below 1), the default and the fallback set current in the toolkit
// and invalidates everything derived from fonts.
void app_fonts_apply(const Font_Settings& fonts, App_Fonts& sets);

// Loads new sets, applies them, and only then destroys the old ones.
void app_fonts_rebuild(App_Fonts& sets, const Font_Settings& fonts);

// Shut-down: invalidates, then destroys and empties the four sets.
void app_fonts_destroy(App_Fonts& sets);

}  // namespace qv
