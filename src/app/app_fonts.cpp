#include "app/app_fonts.h"

#include "app/resources.h"
#include "ui/style.h"

namespace qv {

namespace {

// The shipped fonts, copied from Debian packages into the build's resource folder by the build.
// Titles want an old-style serif and code a monospace font; Debian has neither of the families
// we would pick first, so Liberation Serif and JetBrains Mono stand in for them.
constexpr std::string_view fallback_files[] = {
    "fonts/Liberation/LiberationSerif-Regular.ttf",
    "fonts/Inter/Inter.var.ttf",
    "fonts/JetBrains_Mono/JetBrainsMono-Regular.ttf",
    "fonts/Noto_Color_Emoji/NotoColorEmoji.ttf",
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string_view app_font_fallback_file(App_Font_Role role) { return fallback_files[static_cast<int>(role)]; }

Font_Settings app_font_settings_for(const Settings& settings, const std::vector<Loaded_Theme>& themes,
                                    int64_t current_theme) {
    Font_Settings f = settings.fonts;
    if (current_theme < 0 || current_theme >= int64_t(themes.size())) return f;
    const Theme_Fonts& t = themes[size_t(current_theme)].fonts;
    if (!t.title.empty()) f.title = t.title;
    if (!t.display.empty()) f.display = t.display;
    if (!t.monospace.empty()) f.monospace = t.monospace;
    if (!t.emoji.empty()) f.emoji = t.emoji;
    if (t.size_px > 0) f.size_px = t.size_px;
    return f;
}

Font_Set app_font_set_load(std::string_view families, const std::string& fallback_path) {
    if (!families.empty()) {
        std::vector<std::string> names;
        size_t start = 0;
        for (;;) {
            size_t comma = families.find(',', start);
            std::string_view piece =
                trim(families.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
            if (!piece.empty()) names.emplace_back(piece);
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
        Font_Set set = load_font_set(names);
        if (!set.empty()) return set;
    }
    if (fallback_path.empty()) return {};
    return load_font_set_file(fallback_path);
}

App_Fonts app_fonts_load(const Font_Settings& fonts) {
    auto load = [](const std::string& families, App_Font_Role role) {
        return app_font_set_load(families, resolve_resource(app_font_fallback_file(role)));
    };
    App_Fonts sets;
    sets.title_fonts = load(fonts.title, App_Font_Role::Title);
    sets.display_fonts = load(fonts.display, App_Font_Role::Display);
    sets.monospace_fonts = load(fonts.monospace, App_Font_Role::Monospace);
    sets.emoji_fonts = load(fonts.emoji, App_Font_Role::Emoji);
    return sets;
}

void app_fonts_apply(const Font_Settings& fonts, App_Fonts& sets) {
    Font_State& st = font_state();
    // A changed base size needs every screen laid out again; invalidate_fonts below marks every
    // screen's trees dirty, which covers that.
    float base = fonts.size_px < 1 ? 16.0f : float(fonts.size_px);
    st.base_font_size = base;
    set_base_font_size(base);  // what rem lengths resolve against
    set_default_font_set(&sets.display_fonts);
    st.fallback_font_set = &sets.emoji_fonts;
    invalidate_fonts();
}

void app_fonts_rebuild(App_Fonts& sets, const Font_Settings& fonts) {
    App_Fonts fresh = app_fonts_load(fonts);
    std::swap(sets, fresh);
    app_fonts_apply(fonts, sets);
    // The old sets go only now that nothing points at them.
    destroy_font_set(fresh.title_fonts);
    destroy_font_set(fresh.display_fonts);
    destroy_font_set(fresh.monospace_fonts);
    destroy_font_set(fresh.emoji_fonts);
}

void app_fonts_destroy(App_Fonts& sets) {
    invalidate_fonts();
    // destroy_font_set also unhooks the toolkit's default and fallback pointers.
    destroy_font_set(sets.title_fonts);
    destroy_font_set(sets.display_fonts);
    destroy_font_set(sets.monospace_fonts);
    destroy_font_set(sets.emoji_fonts);
}

}  // namespace qv
