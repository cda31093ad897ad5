/*
 * Checks how theme colours are parsed, loaded from JSON, turned into a UI palette, selected and
 * looked up for syntax tokens. Most tests are tables whose rows pair an input with the colour
 * wanted, compared channel by channel through expect_near. The loading tests write JSON into a
 * temporary folder and compare the result with theme_builtin(), which supplies the fields a file
 * leaves out. The palette and selection tests share a vector of themes, a current index and a
 * UI_Palette, which theme_apply_palette, theme_select and theme_cycle work on together. The last
 * test reads the theme files of the source tree, so a bad data file fails it as well as bad code.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <set>

#include "app/theme.h"
#include "core/json_file.h"
#include "core/token_names.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace qv {
namespace {

// Channels are given as 0 to 255 and divided by 255, so c8(255, 0, 0) is {1, 0, 0, 1}; alpha is
// opaque when left out.
Color c8(int r, int g, int b, int a = 255) { return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f}; }

// The tolerance of 1e-5 absorbs float rounding but is far below one 8-bit step (1/255, about
// 0.0039), so a channel that is off by one still fails.
void expect_near(Color a, Color b, const std::string& what) {
    EXPECT_NEAR(a.r, b.r, 1e-5) << what;
    EXPECT_NEAR(a.g, b.g, 1e-5) << what;
    EXPECT_NEAR(a.b, b.b, 1e-5) << what;
    EXPECT_NEAR(a.a, b.a, 1e-5) << what;
}

TEST(Theme, ParseColor) {
    // The fallback handed to the parser. No row spells this colour out in hex, so getting it back
    // can only mean that the text was refused.
    const Color d = c8(1, 2, 3, 4);
    // After one optional "#", only 6 or 8 characters are accepted. "#1020304" has 7 and "##102030"
    // still has 7 once its first "#" is gone, so both give d. Six digits leave alpha at 255.
    struct Case {
        const char* text;
        Color want;
    } cases[] = {
        {"#102030", c8(0x10, 0x20, 0x30)},
        {"102030", c8(0x10, 0x20, 0x30)},
        {"#aAbBcC80", c8(0xaa, 0xbb, 0xcc, 0x80)},
        {"ffffff00", c8(255, 255, 255, 0)},
        {"#fff", d},
        {"fff", d},
        {"#1020304", d},
        {"1020304", d},
        {"#zz", d},
        {"", d},
        {"#", d},
        {"##102030", d},
        {"#1020304050", d},
        // Pairs are read as far as they are hexadecimal; the colour is never rejected for it.
        {"#zz2030", c8(0, 0x20, 0x30)},
        {"#1z2030", c8(1, 0x20, 0x30)},
        {"+f_f+1", c8(15, 15, 1)},
        {"#ff-fff", c8(255, 0, 255)},
    };
    for (const Case& c : cases) expect_near(theme_parse_color(c.text, d), c.want, c.text);
}

TEST(Theme, FileDefaultsAndChains) {
    test::Temp_Dir dir;
    // The reference for fields a file does not set. The lambdas in the table capture it by
    // reference, so it has to be declared before them and outlive the loop.
    const Loaded_Theme base = theme_builtin();
    struct Case {
        const char* name;
        const char* json;
        std::function<void(const Loaded_Theme&)> check;
    } cases[] = {
        {"only text_primary", R"({"text_primary": "#010203"})",
         [&](const Loaded_Theme& t) {
             expect_near(t.text_primary, c8(1, 2, 3), "text");
             expect_near(t.background_primary, base.background_primary, "bg");
             expect_near(t.caret, base.caret, "caret");
             expect_near(t.selection, base.selection, "selection");
             EXPECT_TRUE(t.syntax_colors.empty());
             EXPECT_TRUE(t.fonts.title.empty());
             // syntax_colors is empty here, so the lookup of "keyword" ends at text_primary.
             expect_near(theme_color_for_name(t, "keyword"), c8(1, 2, 3), "token");
         }},
        {"caret from text_secondary, selection from background_select",
         R"({"text_secondary": "#0a0b0c", "background_select": "#01020380"})",
         [&](const Loaded_Theme& t) {
             // The file has no caret, so it takes text_secondary: 0a, 0b, 0c are 10, 11, 12. The
             // built-in caret is used only when text_secondary is absent too, as in the first row.
             expect_near(t.caret, c8(10, 11, 12), "caret");
             expect_near(t.text_secondary, c8(10, 11, 12), "secondary");
             // The alpha of 0x80 has to come through the chain along with the colour.
             expect_near(t.selection, c8(1, 2, 3, 0x80), "selection");
         }},
        {"own values win over the chain",
         R"({"text_secondary": "#0a0b0c", "caret": "#ff0000", "background_select": "#010203", "selection": "#00ff00"})",
         [&](const Loaded_Theme& t) {
             expect_near(t.caret, c8(255, 0, 0), "caret");
             expect_near(t.selection, c8(0, 255, 0), "selection");
         }},
        {"malformed and mistyped colours take the field's default",
         R"({"gutter": "#zz", "border": 12, "caret": "#12345", "text_secondary": "#0a0b0c", "fonts": "x"})",
         [&](const Loaded_Theme& t) {
             expect_near(t.gutter, base.gutter, "gutter");
             expect_near(t.border, base.border, "border");
             // "#12345" has five digits and is refused, yet the caret does not go back to the
             // built-in one: the default for a bad value is the same chain as for a missing one,
             // here text_secondary.
             expect_near(t.caret, c8(10, 11, 12), "caret");
         }},
        {"fonts and syntax colours",
         R"({"text_primary": "#101010", "fonts": {"monospace": "Iosevka", "title": "", "size_px": 20},
             // comments and trailing commas are fine
             "syntax_highlighting": {"keyword": "#ff0000", "string": "bogus", "number": 5,},})",
         [&](const Loaded_Theme& t) {
             EXPECT_EQ(t.fonts.monospace, "Iosevka");
             EXPECT_EQ(t.fonts.title, "");
             EXPECT_EQ(t.fonts.size_px, 20);
             // A syntax entry with a bad value stays in the map, holding text_primary, instead of
             // being dropped; hence three entries although only "keyword" is a proper colour.
             ASSERT_EQ(t.syntax_colors.size(), 3u);
             expect_near(t.syntax_colors.at("keyword"), c8(255, 0, 0), "keyword");
             expect_near(t.syntax_colors.at("string"), c8(16, 16, 16), "string");  // text_primary
             expect_near(t.syntax_colors.at("number"), c8(16, 16, 16), "number");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round overwrites the same t.json. The second argument, not the path, is what the
        // theme's name is checked against.
        auto t = theme_load_file(dir.write("t.json", c.json), "t");
        ASSERT_TRUE(t);
        EXPECT_EQ(t->name, "t");
        c.check(*t);
    }
    // Cut-off JSON and a missing file give no theme at all, unlike a bad field, which only costs
    // that field its value.
    EXPECT_FALSE(theme_load_file(dir.write("bad.json", "{\"text_primary\": "), "bad"));
    EXPECT_FALSE(theme_load_file(dir.file("absent.json"), "absent"));
}

TEST(Theme, LoadAllSkipsWhatIsNotATheme) {
    test::Temp_Dir dir;
    dir.write("themes/one.json", R"({"text_primary": "#010101"})");
    dir.write("themes/.json", "{}");
    dir.write("themes/broken.json", "{");
    dir.write("themes/notes.txt", "{}");
    dir.write("themes/UPPER.JSON", "{}");
    dir.write("themes/sub.json/inner.json", "{}");
    // The link points at a valid theme, so following it would add "link" to the names; the result
    // wanted below shows that links are passed over.
    ASSERT_EQ(::symlink((dir.path + "/themes/one.json").c_str(), (dir.path + "/themes/link.json").c_str()), 0);
    std::vector<Loaded_Theme> themes = theme_load_all(dir.file("themes"));
    // A set makes the comparison independent of the order in which the folder is read.
    std::set<std::string> names;
    for (const auto& t : themes) names.insert(t.name);
    // The name is the file name without ".json", so the file called just ".json" gives the empty
    // name. The extension is matched by case, which leaves out UPPER.JSON, and a folder named
    // sub.json is neither loaded nor entered.
    EXPECT_EQ(names, (std::set<std::string>{"one", ""}));

    // With nothing to load, the result is one built-in theme, not an empty vector, so callers
    // still have a theme to select.
    for (const std::string& empty : {dir.file("nothing"), std::string()}) {
        themes = theme_load_all(empty);
        ASSERT_EQ(themes.size(), 1u);
        EXPECT_EQ(themes[0].name, "quorvel");
        EXPECT_TRUE(themes[0].syntax_colors.empty());
    }
    theme_destroy_all(themes);
    EXPECT_TRUE(themes.empty());
}

TEST(Theme, PaletteDerivationAndFallback) {
    UI_Palette p;
    int64_t current = -1;
    std::vector<Loaded_Theme> themes;
    // No theme fits index -1, so the result is null, but the palette is still filled, with the
    // fixed fallback colours checked next.
    EXPECT_EQ(theme_apply_palette(themes, current, p), nullptr);
    // n is the entry number that ui_palette_entry takes.
    struct Entry {
        int n;
        Color want;
    } fallback[] = {
        {0, c8(0x11, 0x11, 0x11)}, {2, {0x18 / 255.0f, 0x18 / 255.0f, 0x18 / 255.0f, 0.98f}},
        {7, c8(0xd4, 0xd4, 0xd4)}, {13, c8(0xe6, 0xe6, 0xe6)}, {14, c8(0x8d, 0x8d, 0x8d)},
        {17, {0xea / 255.0f, 0xea / 255.0f, 0xea / 255.0f, 0.09f}}, {19, {0xce / 255.0f, 0xce / 255.0f, 0xce / 255.0f, 0.2f}},
        {25, {1, 1, 1, 0.03f}}, {26, {0, 0, 0, 0.55f}}, {27, {0, 0, 0, 0}},
    };
    for (const Entry& e : fallback) expect_near(ui_palette_entry(p, e.n), e.want, "fallback " + std::to_string(e.n));

    // Starts from a complete theme and overrides the sources of the derived entries with unequal
    // channels where it matters, so that a mixed-up source or channel shows.
    Loaded_Theme t = theme_builtin();
    t.text_primary = c8(200, 100, 0, 255);
    t.background_primary = c8(0, 100, 200, 55);
    t.caret = c8(40, 40, 40, 255);
    t.background_secondary = c8(0, 0, 0);
    // The alpha of 0 must not reach entry 2. That entry is 35% of the way from
    // background_secondary (black) to this colour, with its own alpha of 0.98: red is 0.35 * 100 /
    // 255, about 0.137.
    t.background_tertiary = c8(100, 200, 255, 0);
    themes.push_back(t);
    // The result points into the vector itself, so it is valid only until the vector reallocates
    // or is cleared.
    EXPECT_EQ(theme_apply_palette(themes, 0, p), &themes[0]);
    // Three kinds of entry: plain copies such as 0 and 12, blends of two theme colours such as 7
    // and 13, and tints that take a theme colour's RGB with a fixed alpha, such as 5 from
    // text_primary and 16 from the caret. Entry 26 is the same as in the fallback table.
    Entry derived[] = {
        {0, t.background_primary},
        {2, {0.35f * 100 / 255, 0.35f * 200 / 255, 0.35f, 0.98f}},
        {5, {200 / 255.0f, 100 / 255.0f, 0, 0.04f}},
        {7, color_lerp(t.text_primary, t.background_primary, 0.1f)},
        {11, color_lerp(t.text_primary, t.background_primary, 0.76f)},
        {12, t.caret},
        {13, color_lerp(t.text_primary, t.caret, 0.25f)},
        {14, color_lerp(t.caret, t.background_primary, 0.34f)},
        {15, t.text_primary},
        {16, {40 / 255.0f, 40 / 255.0f, 40 / 255.0f, 0.1f}},
        {18, {200 / 255.0f, 100 / 255.0f, 0, 0.16f}},
        {22, t.error},
        {25, {200 / 255.0f, 100 / 255.0f, 0, 0.03f}},
        {26, {0, 0, 0, 0.55f}},
    };
    for (const Entry& e : derived) expect_near(ui_palette_entry(p, e.n), e.want, "derived " + std::to_string(e.n));
    // A stale index gives the fallback again.
    EXPECT_EQ(theme_apply_palette(themes, 5, p), nullptr);
    // White again, where the derived hairline was tinted with text_primary: a failed apply
    // overwrites the palette instead of keeping the last theme's colours.
    expect_near(p.tint_hairline, {1, 1, 1, 0.03f}, "hairline");
}

TEST(Theme, SelectAndCycle) {
    test::Temp_Dir dir;
    std::vector<Loaded_Theme> themes;
    // "quorvel" goes last so that choosing the default by name (index 2) can be told from falling
    // back to the first theme (index 0).
    for (const char* n : {"a", "b", "quorvel"}) {
        themes.push_back(theme_builtin());
        themes.back().name = n;
    }
    UI_Palette p;
    int64_t current = -1;
    theme_select(themes, current, "b", p);
    EXPECT_EQ(current, 1);
    // An empty name selects the theme called "quorvel".
    theme_select(themes, current, "", p);
    EXPECT_EQ(current, 2);
    // No theme matches, so the index goes to 0 and does not stay at 2.
    theme_select(themes, current, "B", p);  // names are exact
    EXPECT_EQ(current, 0);

    Settings s;
    bool rebuild = false;
    // Starting from the last theme, the step has to wrap round to 0.
    current = 2;
    theme_cycle(themes, current, p, s, dir.path, rebuild);
    EXPECT_EQ(current, 0);
    EXPECT_TRUE(rebuild);
    EXPECT_EQ(s.theme, "a");
    // Read back from disk into a fresh Settings, which proves that cycling saved the choice and
    // did not only change s.
    Settings back;
    ASSERT_TRUE(settings_parse(test::read_file(dir.file("settings.json")), back));
    EXPECT_EQ(back.theme, "a");
    // From "nothing selected" the step leads to the first theme.
    current = -1;
    theme_cycle(themes, current, p, s, dir.path, rebuild);
    EXPECT_EQ(current, 0);

    std::vector<Loaded_Theme> none;
    current = -1;
    theme_select(none, current, "a", p);
    EXPECT_EQ(current, -1);
    // Earlier cycles left the flag true; it is cleared so that the check below can see whether an
    // empty list sets it.
    rebuild = false;
    theme_cycle(none, current, p, s, dir.path, rebuild);
    EXPECT_FALSE(rebuild);
}


TEST(Theme, TokenColours) {
    Loaded_Theme t = theme_builtin();
    t.text_primary = c8(9, 9, 9);
    // The red value tells which entry was picked, and 9, 9, 9 means that the lookup fell back to
    // text_primary.
    t.syntax_colors = {{"function", c8(1, 0, 0)}, {"function.method", c8(2, 0, 0)}, {"constant", c8(3, 0, 0)},
                       {"enumMember", c8(4, 0, 0)}, {"function.macro", c8(5, 0, 0)}, {"type", c8(6, 0, 0)},
                       {"variable", c8(7, 0, 0)}};
    // Ids come from the real token-name table, as highlighting and the language client intern them.
    struct Case {
        // The longest dotted prefix with an entry wins: "function.method.builtin" has none of its
        // own and takes "function.method" (2), while "function.call" goes back to "function" (1).
        // Matching is by case, so "Function" finds nothing.
        const char* name;
        Color want;
    } cases[] = {
        {"function.method.builtin", c8(2, 0, 0)},
        {"function.call", c8(1, 0, 0)},
        {"keyword", c8(9, 9, 9)},
        {"enumMember", c8(3, 0, 0)},  // a semantic type under its capture name, never its own entry
        {"function.method", c8(2, 0, 0)},
        {"macro", c8(5, 0, 0)},
        {"typeParameter", c8(6, 0, 0)},
        {".hidden", c8(9, 9, 9)},
        {"variable.", c8(7, 0, 0)},
        {"Function", c8(9, 9, 9)},
    };
    for (const Case& c : cases)
        expect_near(theme_color_for_token(&t, uint32_t(token_name_id(c.name))), c.want, c.name);
    // One cached colour for each id looked up, those that ended at text_primary included. The rows
    // must therefore keep distinct names.
    EXPECT_EQ(t.color_cache.size(), std::size(cases));
    uint32_t unknown = uint32_t(token_name_count()) + 1000;
    expect_near(theme_color_for_token(&t, unknown), c8(9, 9, 9), "unknown id");
    // The largest uint32_t, which is also what -1 becomes in the cast used for ids above.
    expect_near(theme_color_for_token(&t, 0xffffffffu), c8(9, 9, 9), "huge id");
    expect_near(theme_color_for_token(nullptr, 0), {1, 1, 1, 1}, "no theme");

    // Served from the cache until the theme is selected again.
    uint32_t kw = uint32_t(token_name_id("keyword"));
    // Editing the map does not touch the cache, and "keyword" was already looked up in the table
    // above, so its old colour is still returned.
    t.syntax_colors["keyword"] = c8(8, 0, 0);
    expect_near(theme_color_for_token(&t, kw), c8(9, 9, 9), "cached");
    std::vector<Loaded_Theme> themes{t};
    int64_t current = -1;
    UI_Palette p;
    theme_select(themes, current, "quorvel", p);
    expect_near(theme_color_for_token(&themes[0], kw), c8(8, 0, 0), "reselected");
}

// Every shipped theme loads, and colours every base capture name the highlight queries use.
TEST(Theme, ShippedThemes) {
    const char* bases[] = {"keyword", "string", "character", "number", "boolean", "constant", "comment",
                           "function", "type", "variable", "property", "attribute", "label", "namespace",
                           "module", "operator", "punctuation", "tag", "constructor", "escape", "embedded",
                           "markup", "diff", "error"};
    std::string folder = test::source_dir() + "/resources/themes";
    auto entries = list_dir(folder);
    ASSERT_TRUE(entries);
    std::vector<Loaded_Theme> themes = theme_load_all(folder);
    // Equal counts mean that every entry of the folder became a theme; any other file put there
    // fails this test.
    EXPECT_EQ(themes.size(), entries->size());
    std::set<std::string> names;
    int light = 0, dark = 0;
    for (const Loaded_Theme& t : themes) {
        SCOPED_TRACE(t.name);
        names.insert(t.name);
        // Read again as plain JSON because loading replaces a missing or malformed colour with a
        // default, so the loaded theme cannot show the mistake.
        auto raw = json_read_file(folder + "/" + t.name + ".json");
        ASSERT_TRUE(raw);
        for (const char* key : {"text_primary", "background_primary", "caret", "selection", "gutter"}) {
            ASSERT_TRUE(raw->contains(key)) << key;
            const std::string& v = (*raw)[key].get_ref<const std::string&>();
            // The comparison is used as a number, 1 or 0, and so drops one leading "#" if there is
            // one.
            std::string digits = v.substr(v[0] == '#');
            EXPECT_TRUE((digits.size() == 6 || digits.size() == 8) &&
                        digits.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos)
                << key << " " << v;
        }
        for (const char* b : bases) EXPECT_TRUE(t.syntax_colors.count(b)) << b;
        // The sum runs from 0 to 3 and is split at half: a background of #181818 gives 3 * 24 /
        // 255, about 0.28, and counts as dark.
        float lum = t.background_primary.r + t.background_primary.g + t.background_primary.b;
        (lum > 1.5f ? light : dark)++;
    }
    EXPECT_TRUE(names.count("quorvel"));
    EXPECT_GE(themes.size(), 4u);
    EXPECT_GE(light, 1);
    EXPECT_GE(dark, 2);

    // The shipped default matches the built-in colours.
    auto q = theme_load_file(folder + "/quorvel.json", "quorvel");
    ASSERT_TRUE(q);
    Loaded_Theme b = theme_builtin();
    // Pointers to members let one loop compare all these colours. A new colour field is compared
    // only once it is added to this list.
    for (auto f : {&Loaded_Theme::text_primary, &Loaded_Theme::background_primary, &Loaded_Theme::gutter,
                   &Loaded_Theme::gutter_active, &Loaded_Theme::current_line, &Loaded_Theme::selection,
                   &Loaded_Theme::caret, &Loaded_Theme::scrollbar, &Loaded_Theme::border, &Loaded_Theme::error,
                   &Loaded_Theme::warning, &Loaded_Theme::info, &Loaded_Theme::text_secondary,
                   &Loaded_Theme::text_select, &Loaded_Theme::background_secondary,
                   &Loaded_Theme::background_tertiary, &Loaded_Theme::background_highlight})
        expect_near((*q).*f, b.*f, "quorvel");
}

}  // namespace
}  // namespace qv
