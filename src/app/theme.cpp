/*
 * Turns theme JSON files into Loaded_Theme values, derives the interface palette from the current
 * one and finds the colour of each syntax token. theme_load_all reads a folder through
 * theme_load_file, which starts from theme_builtin so that a file may leave colours out.
 * theme_select and theme_cycle then choose an index into that list, empty the chosen theme's
 * colour cache and rewrite the palette through theme_apply_palette. Token lookups go from id to
 * name to the theme's syntax colours, and theme_color_for_token keeps each result in color_cache
 * until the theme is next chosen or destroyed.
 */
#include "app/theme.h"

#include <array>

#include "core/json_file.h"
#include "core/token_names.h"
#include "platform/files.h"

namespace qv {

namespace {

// Takes the bytes as red, green, blue, alpha from the top down: 0xcecece33 has alpha 0x33, 51 /
// 255 = 0.2.
constexpr Color hex(uint32_t rgba) {
    return {float((rgba >> 24) & 0xff) / 255.0f, float((rgba >> 16) & 0xff) / 255.0f,
            float((rgba >> 8) & 0xff) / 255.0f, float(rgba & 0xff) / 255.0f};
}
// Here the colour sits in the low 24 bits and alpha is already a fraction, so an eight-digit value
// meant for hex would come out with its channels shifted.
constexpr Color rgb_alpha(uint32_t rgb, float a) {
    return {float((rgb >> 16) & 0xff) / 255.0f, float((rgb >> 8) & 0xff) / 255.0f, float(rgb & 0xff) / 255.0f, a};
}
// Replaces the alpha rather than scaling it, so a translucent theme colour does not make the tint
// fainter still.
Color with_alpha(Color c, float a) { return {c.r, c.g, c.b, a}; }

// Filled by position, so the values must follow the order in which UI_Palette declares its fields.
// They are all colours, and a field moved there would shift them without a compile error.
constexpr UI_Palette fallback_palette = {
    rgb_alpha(0x111111, 1),    rgb_alpha(0x161616, 1),    rgb_alpha(0x181818, 0.98f), rgb_alpha(0x1d1d1d, 1),
    rgb_alpha(0x272727, 1),    rgb_alpha(0xeaeaea, 0.04f), rgb_alpha(0xeaeaea, 1),    rgb_alpha(0xd4d4d4, 1),
    rgb_alpha(0xb0b0b0, 1),    rgb_alpha(0x858585, 1),    rgb_alpha(0x666666, 1),     rgb_alpha(0x454545, 1),
    rgb_alpha(0xcecece, 1),    rgb_alpha(0xe6e6e6, 1),    rgb_alpha(0x8d8d8d, 1),     rgb_alpha(0xeaeaea, 1),
    rgb_alpha(0xcecece, 0.1f), rgb_alpha(0xeaeaea, 0.09f), rgb_alpha(0xeaeaea, 0.16f), rgb_alpha(0xcecece, 0.2f),
    rgb_alpha(0xcecece, 1),    rgb_alpha(0xeaeaea, 0.14f), rgb_alpha(0xc99187, 1),    rgb_alpha(0xc9b68b, 1),
    rgb_alpha(0x9e9e9e, 1),    rgb_alpha(0xffffff, 0.03f), rgb_alpha(0x000000, 0.55f), rgb_alpha(0x000000, 0),
};

// The position here is the number ui_palette_entry takes: 0 is bg, 27 is clear. Reordering changes
// what callers get for a number, and an entry missing at the end would be a null member pointer.
constexpr Color UI_Palette::* palette_members[ui_palette_size] = {
    &UI_Palette::bg,          &UI_Palette::bg_surface,   &UI_Palette::bg_panel,    &UI_Palette::bg_raised,
    &UI_Palette::bg_highlight, &UI_Palette::tint_faint,  &UI_Palette::text,        &UI_Palette::text_soft,
    &UI_Palette::text_muted,  &UI_Palette::text_subtle,  &UI_Palette::text_faint,  &UI_Palette::text_ghost,
    &UI_Palette::accent,      &UI_Palette::accent_bright, &UI_Palette::accent_dim, &UI_Palette::on_accent,
    &UI_Palette::accent_tint, &UI_Palette::border,       &UI_Palette::tint_strong, &UI_Palette::selection,
    &UI_Palette::caret,       &UI_Palette::scrollbar,    &UI_Palette::error,       &UI_Palette::warning,
    &UI_Palette::info,        &UI_Palette::tint_hairline, &UI_Palette::scrim,      &UI_Palette::clear,
};

// One pair of a colour string, read the forgiving way: an optional plus sign, hexadecimal digits,
// underscores skipped, stopping at anything else with the value so far.
uint32_t read_pair(std::string_view p) {
    uint32_t v = 0;
    size_t i = 0;
    if (i < p.size() && p[i] == '+') i++;
    for (; i < p.size(); i++) {
        char c = p[i];
        if (c == '_') continue;
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else break;
        // "80" gives 8 * 16 + 0 = 128, while "8_" gives 8, since a skipped character does not
        // shift the value. Callers pass two characters, so the result stays within 255.
        v = v * 16 + uint32_t(d);
    }
    return v;
}

// The type is checked first because get throws on a mismatch; a missing or wrongly typed member
// reads as empty.
std::string json_string(const Json& obj, const char* name) {
    auto it = obj.find(name);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The fallback covers a missing member, a value that is not a string and a string of the wrong
// length, which lets calls be nested to try a second member name.
Color json_color(const Json& obj, const char* name, Color fallback) {
    auto it = obj.find(name);
    if (it == obj.end() || !it->is_string()) return fallback;
    return theme_parse_color(it->get_ref<const std::string&>(), fallback);
}

// Semantic token types of language servers under the capture names themes colour.
std::string_view capture_name_for(std::string_view name) {
    // Whole names only: "class" becomes "type", but a dotted name starting with "class" passes
    // through unchanged.
    static constexpr std::pair<std::string_view, std::string_view> map[] = {
        {"class", "type"},        {"struct", "type"},       {"enum", "type"},       {"interface", "type"},
        {"typeParameter", "type"}, {"typeAlias", "type"},   {"method", "function"}, {"event", "function"},
        {"enumMember", "constant"}, {"regexp", "string"},   {"decorator", "attribute"},
        {"modifier", "keyword"},  {"macro", "function.macro"},
    };
    for (auto [from, to] : map)
        if (name == from) return to;
    return name;
}

}  // namespace

// Both results are references: one into p, valid as long as p is, the other to a static colour for
// numbers out of range.
const Color& ui_palette_entry(const UI_Palette& p, int n) {
    static const Color none{};
    return n >= 0 && n < ui_palette_size ? p.*palette_members[n] : none;
}

// Serves as the base for every theme file and as the whole list when none loads. It sets no syntax
// colours, so tokens take text_primary.
Loaded_Theme theme_builtin() {
    Loaded_Theme t;
    t.name = "quorvel";
    t.text_primary = hex(0xeaeaeaff);
    t.background_primary = hex(0x111111ff);
    t.gutter = hex(0x666666ff);
    t.gutter_active = hex(0xd4d4d4ff);
    t.current_line = hex(0xeaeaea08);
    t.selection = hex(0xcecece33);
    t.caret = hex(0xcececeff);
    t.scrollbar = hex(0xeaeaea24);
    t.border = hex(0xeaeaea17);
    t.error = hex(0xc99187ff);
    t.warning = hex(0xc9b68bff);
    t.info = hex(0x9e9e9eff);
    t.text_secondary = hex(0xcececeff);
    t.text_select = hex(0xeaeaeaff);
    t.background_secondary = hex(0x161616ff);
    t.background_tertiary = hex(0x1d1d1dff);
    t.background_highlight = hex(0x272727ff);
    return t;
}

Color theme_parse_color(std::string_view text, Color fallback) {
    if (!text.empty() && text[0] == '#') text.remove_prefix(1);
    // Only the length decides on the fallback: "#fff" leaves three characters and is refused.
    // "#ff800040" gives 255, 128, 0 and alpha 64, about 0.25.
    if (text.size() != 6 && text.size() != 8) return fallback;
    uint32_t r = read_pair(text.substr(0, 2)), g = read_pair(text.substr(2, 2)), b = read_pair(text.substr(4, 2));
    uint32_t a = text.size() == 8 ? read_pair(text.substr(6, 2)) : 255;
    return {float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, float(a) / 255.0f};
}

std::optional<Loaded_Theme> theme_load_file(const std::string& path, std::string_view name) {
    auto parsed = json_read_file(path);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const Json& j = *parsed;
    const Loaded_Theme base = theme_builtin();
    Loaded_Theme t = base;
    t.name = std::string(name);
    t.text_primary = json_color(j, "text_primary", base.text_primary);
    t.background_primary = json_color(j, "background_primary", base.background_primary);
    t.gutter = json_color(j, "gutter", base.gutter);
    t.gutter_active = json_color(j, "gutter_active", base.gutter_active);
    t.current_line = json_color(j, "current_line", base.current_line);
    // A theme without a usable "selection" takes "background_select", then the built-in colour;
    // the caret falls back to "text_secondary" in the same way.
    t.selection = json_color(j, "selection", json_color(j, "background_select", base.selection));
    t.caret = json_color(j, "caret", json_color(j, "text_secondary", base.caret));
    t.scrollbar = json_color(j, "scrollbar", base.scrollbar);
    t.border = json_color(j, "border", base.border);
    t.error = json_color(j, "error", base.error);
    t.warning = json_color(j, "warning", base.warning);
    t.info = json_color(j, "info", base.info);
    t.text_secondary = json_color(j, "text_secondary", base.text_secondary);
    t.text_select = json_color(j, "text_select", base.text_select);
    t.background_secondary = json_color(j, "background_secondary", base.background_secondary);
    t.background_tertiary = json_color(j, "background_tertiary", base.background_tertiary);
    t.background_highlight = json_color(j, "background_highlight", base.background_highlight);
    if (auto f = j.find("fonts"); f != j.end() && f->is_object()) {
        t.fonts.title = json_string(*f, "title");
        t.fonts.display = json_string(*f, "display");
        t.fonts.monospace = json_string(*f, "monospace");
        t.fonts.emoji = json_string(*f, "emoji");
        if (auto s = f->find("size_px"); s != f->end() && s->is_number()) {
            double d = s->get<double>();
            // The range test comes before the cast because converting a double that int64_t cannot
            // hold is undefined. 13.9 becomes 13, and 0.5 becomes 0.
            t.fonts.size_px = s->is_number_float() ? (d > 0 && d < 1e6 ? int64_t(d) : 0) : s->get<int64_t>();
            // A size that draws nothing usable is the user's font size, not the theme's.
            if (t.fonts.size_px < 0 || t.fonts.size_px > settings_max_size_px) t.fonts.size_px = 0;
        }
    }
    if (auto s = j.find("syntax_highlighting"); s != j.end() && s->is_object()) {
        for (auto it = s->begin(); it != s->end(); ++it) {
            // An unusable value still gets an entry, in the theme's own text colour, so the name
            // does not inherit from its parent. text_primary must therefore be read before this
            // loop.
            Color c = it->is_string() ? theme_parse_color(it->get_ref<const std::string&>(), t.text_primary)
                                      : t.text_primary;
            t.syntax_colors.insert_or_assign(it.key(), c);
        }
    }
    return t;
}

std::vector<Loaded_Theme> theme_load_all(const std::string& themes_folder) {
    std::vector<Loaded_Theme> themes;
    if (!themes_folder.empty()) {
        if (auto entries = list_dir(themes_folder)) {
            for (const Dir_Entry& e : *entries) {
                if (e.kind != File_Kind::File || e.is_symlink) continue;
                if (e.name.size() < 5 || !e.name.ends_with(".json")) continue;
                std::string name = e.name.substr(0, e.name.size() - 5);
                // A file that cannot be read or is not a JSON object is passed over, and the rest
                // still load.
                if (auto t = theme_load_file(path_join(themes_folder, e.name), name)) themes.push_back(std::move(*t));
            }
        }
    }
    // The list is never returned empty, so index 0 is valid for theme_select.
    if (themes.empty()) themes.push_back(theme_builtin());
    return themes;
}

// The returned pointer refers into the vector and is good only until the vector changes. An index
// out of range writes the fallback palette and returns null.
const Loaded_Theme* theme_apply_palette(const std::vector<Loaded_Theme>& themes, int64_t current,
                                        UI_Palette& p) {
    if (current < 0 || current >= int64_t(themes.size())) {
        p = fallback_palette;
        return nullptr;
    }
    const Loaded_Theme& t = themes[size_t(current)];
    // With the built-in theme, 35% of the way from 0x16 to 0x1d is about 0x18, the panel grey of
    // the fallback palette.
    Color panel = color_lerp(t.background_secondary, t.background_tertiary, 0.35f);
    p.bg = t.background_primary;
    p.bg_surface = t.background_secondary;
    p.bg_panel = with_alpha(panel, 0.98f);
    p.bg_raised = t.background_tertiary;
    p.bg_highlight = t.background_highlight;
    p.tint_faint = with_alpha(t.text_primary, 0.04f);
    p.text = t.text_primary;
    // From text_soft to text_ghost the growing fraction moves the text colour towards the
    // background, so contrast falls step by step.
    p.text_soft = color_lerp(t.text_primary, t.background_primary, 0.1f);
    p.text_muted = color_lerp(t.text_primary, t.background_primary, 0.27f);
    p.text_subtle = color_lerp(t.text_primary, t.background_primary, 0.46f);
    p.text_faint = color_lerp(t.text_primary, t.background_primary, 0.61f);
    p.text_ghost = color_lerp(t.text_primary, t.background_primary, 0.76f);
    // The caret colour doubles as the accent, so changing it in a theme also changes
    // accent_bright, accent_dim and accent_tint.
    p.accent = t.caret;
    p.accent_bright = color_lerp(t.text_primary, t.caret, 0.25f);
    p.accent_dim = color_lerp(t.caret, t.background_primary, 0.34f);
    p.on_accent = t.text_primary;
    p.accent_tint = with_alpha(t.caret, 0.1f);
    p.border = t.border;
    p.tint_strong = with_alpha(t.text_primary, 0.16f);
    p.selection = t.selection;
    p.caret = t.caret;
    p.scrollbar = t.scrollbar;
    p.error = t.error;
    p.warning = t.warning;
    p.info = t.info;
    p.tint_hairline = with_alpha(t.text_primary, 0.03f);
    p.scrim = {0, 0, 0, 0.55f};
    p.clear = {0, 0, 0, 0};
    return &t;
}

void theme_select(std::vector<Loaded_Theme>& themes, int64_t& current, std::string_view wanted,
                  UI_Palette& palette) {
    if (themes.empty()) return;
    if (wanted.empty()) wanted = "quorvel";
    // A name that matches nothing leaves the first theme chosen; among equal names the first wins.
    current = 0;
    for (size_t i = 0; i < themes.size(); i++) {
        if (themes[i].name == wanted) {
            current = int64_t(i);
            break;
        }
    }
    themes[size_t(current)].color_cache.clear();
    theme_apply_palette(themes, current, palette);
}

void theme_cycle(std::vector<Loaded_Theme>& themes, int64_t& current, UI_Palette& palette, Settings& settings,
                 const std::string& config_folder, bool& rebuild) {
    if (themes.empty()) return;
    int64_t n = int64_t(themes.size());
    // Adding n before the second remainder keeps the index in range for a negative start. With
    // three themes, 2 wraps to 0, -1 gives 0 and -5 gives 2.
    current = ((current + 1) % n + n) % n;
    themes[size_t(current)].color_cache.clear();
    theme_apply_palette(themes, current, palette);
    rebuild = true;
    settings.theme = themes[size_t(current)].name;
    // The name is stored in settings first so that it is part of what gets written. The palette
    // has already changed, so the new theme holds for this run even when the save is skipped.
    save_settings(settings, config_folder);
}

Color theme_color_for_name(const Loaded_Theme& theme, std::string_view token_name) {
    std::string_view name = capture_name_for(token_name);
    // Drops the last dotted part until a colour is found: "macro" maps to "function.macro", then
    // tries "function", then ends at text_primary. An empty name goes straight there.
    while (!name.empty()) {
        if (auto it = theme.syntax_colors.find(name); it != theme.syntax_colors.end()) return it->second;
        size_t dot = name.rfind('.');
        if (dot == std::string_view::npos || dot == 0) break;
        name = name.substr(0, dot);
    }
    return theme.text_primary;
}

// The theme is not const because misses are added to its cache, including names that fell back to
// text_primary. Code that changes syntax_colors must clear color_cache, or old colours keep being
// returned.
Color theme_color_for_token(Loaded_Theme* theme, uint32_t id) {
    if (!theme) return {1, 1, 1, 1};
    if (auto it = theme->color_cache.find(id); it != theme->color_cache.end()) return it->second;
    // Ids beyond the signed range were never handed out.
    std::string_view name = id <= uint32_t(INT32_MAX) ? token_name_for_id(int32_t(id)) : std::string_view();
    Color c = theme_color_for_name(*theme, name);
    theme->color_cache.emplace(id, c);
    return c;
}

void theme_destroy(Loaded_Theme& theme) { theme = Loaded_Theme{}; }

// Pointers into the list are invalid after this and an index no longer means anything, so init
// sets current_theme to -1 before loading again.
void theme_destroy_all(std::vector<Loaded_Theme>& themes) {
    for (Loaded_Theme& t : themes) theme_destroy(t);
    themes = {};
}

}  // namespace qv
