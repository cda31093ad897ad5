/*
 * Checks how font sets are chosen, loaded, applied and released, using real font files. The tests
 * go from the fallback files, through family lists and theme overrides, to the full life of an
 * App_Fonts. A global environment initialises the font system before the first test, and font sets
 * are compared by file name so that install folders do not matter. The family lookups need the
 * DejaVu and Liberation fonts to be findable where the tests run.
 */
#include <gtest/gtest.h>

#include "app/app_fonts.h"
#include "app/resources.h"
#include "platform/files.h"
#include "support/test_support.h"
#include "ui/style.h"

namespace qv {
namespace {

struct Fonts_Env : testing::Environment {
    void SetUp() override { fonts_init(); }
};
// Registration happens during static initialisation, before the tests run. GoogleTest owns the
// environment and deletes it, so this pointer must not be freed.
[[maybe_unused]] const auto* fonts_env = testing::AddGlobalTestEnvironment(new Fonts_Env);

// Keeps the order of the set, so a comparison also checks which font comes first.
std::vector<std::string> file_names(const Font_Set& set) {
    std::vector<std::string> out;
    for (const Font& f : set) out.push_back(path_file_name(f.font_filepath));
    return out;
}

using Names = std::vector<std::string>;

// The shipped files the build copied into its resource folder are there and load.
TEST(AppFonts, FallbackFilesShipWithTheBuild) {
    for (App_Font_Role r : {App_Font_Role::Title, App_Font_Role::Display, App_Font_Role::Monospace, App_Font_Role::Emoji}) {
        std::string path = resolve_resource(app_font_fallback_file(r));
        // An empty path means the resource was not found; the assertion stops here and names the
        // file.
        ASSERT_FALSE(path.empty()) << app_font_fallback_file(r);
        Font_Set set = load_font_set_file(path);
        EXPECT_EQ(set.size(), 1u) << path;
        destroy_font_set(set);
    }
}

// Names are split at commas and trimmed, and blank entries are skipped silently. Each family not
// found prints one line, and the fallback is loaded only when no family was. With "Fira Code
// Nowhere, DejaVu Sans Mono" the result is one message and DejaVuSansMono.ttf alone, without the
// fallback.
TEST(AppFonts, FamilyListsAndFallback) {
    const std::string mono_fallback = resolve_resource(app_font_fallback_file(App_Font_Role::Monospace));
    ASSERT_FALSE(mono_fallback.empty());
    test::Temp_Dir dir;
    // An existing file with unusable contents gives a different error from a missing one, and both
    // leave the set empty.
    const std::string junk = dir.write("junk.ttf", "not a font");
    struct Case {
        const char* families;
        std::string fallback;
        Names fonts;
        std::string out;  // on standard output
    } cases[] = {
        {"DejaVu Sans Mono, Liberation Mono", mono_fallback, {"DejaVuSansMono.ttf", "LiberationMono-Regular.ttf"}, ""},
        {"Fira Code Nowhere, DejaVu Sans Mono", mono_fallback, {"DejaVuSansMono.ttf"},
         "Failed to load font: Fira Code Nowhere Font_Not_Found\n"},
        {"Fira Code Nowhere, Consolas Nowhere", mono_fallback, {"JetBrainsMono-Regular.ttf"},
         "Failed to load font: Fira Code Nowhere Font_Not_Found\nFailed to load font: Consolas Nowhere Font_Not_Found\n"},
        {"", mono_fallback, {"JetBrainsMono-Regular.ttf"}, ""},
        {" , ,\t, ", mono_fallback, {"JetBrainsMono-Regular.ttf"}, ""},
        {"  DejaVu Sans  ,,", mono_fallback, {"DejaVuSans.ttf"}, ""},
        {"", "", {}, ""},
        {"Nowhere Sans", dir.file("missing.ttf"), {},
         "Failed to load font: Nowhere Sans Font_Not_Found\nFT ERROR: " + dir.file("missing.ttf") + " Cannot_Open_Resource\n"},
        {"", junk, {}, "FT ERROR: " + junk + " Unknown_File_Format\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.families);
        // Only the load runs under capture, so the output must match exactly, and an empty
        // expectation proves that it printed nothing.
        testing::internal::CaptureStdout();
        Font_Set set = app_font_set_load(c.families, c.fallback);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(file_names(set), c.fonts);
        EXPECT_EQ(out, c.out);
        destroy_font_set(set);
    }
}

// Each theme field overrides its setting on its own: an empty name or a size that is not positive
// keeps the setting. With only "Mono T" given, the monospace font changes while the other names
// and size 24 stay. The indices -1 and 7 lie outside the two themes and give the plain settings.
TEST(AppFonts, ThemeChoicesOverTheSettings) {
    Settings s;
    s.fonts = {"Title A", "Display A", "Mono A", "Emoji A", 24};
    std::vector<Loaded_Theme> themes{theme_builtin(), theme_builtin()};
    themes[1].fonts = {"", "", "Mono T", "", 0};
    struct Case {
        int64_t current;
        Theme_Fonts theme;
        Font_Settings want;
    } cases[] = {
        {-1, {}, {"Title A", "Display A", "Mono A", "Emoji A", 24}},
        {0, {}, {"Title A", "Display A", "Mono A", "Emoji A", 24}},
        {1, {"", "", "Mono T", "", 0}, {"Title A", "Display A", "Mono T", "Emoji A", 24}},
        {1, {"T", "D", "M", "E", 18}, {"T", "D", "M", "E", 18}},
        {1, {"", "", "", "", -5}, {"Title A", "Display A", "Mono A", "Emoji A", 24}},
        {7, {"T", "D", "M", "E", 18}, {"Title A", "Display A", "Mono A", "Emoji A", 24}},
    };
    for (const Case& c : cases) {
        // Only theme 1 is rewritten per row; theme 0 stays built in.
        if (c.current == 1) themes[1].fonts = c.theme;
        Font_Settings f = app_font_settings_for(s, themes, c.current);
        EXPECT_EQ(f.title, c.want.title) << c.current;
        EXPECT_EQ(f.display, c.want.display) << c.current;
        EXPECT_EQ(f.monospace, c.want.monospace) << c.current;
        EXPECT_EQ(f.emoji, c.want.emoji) << c.current;
        EXPECT_EQ(f.size_px, c.want.size_px) << c.current;
    }
}

// The font state keeps pointers to members of `sets`, not copies, so `sets` must stay in place
// until app_fonts_destroy clears them.
TEST(AppFonts, ApplyRebuildAndDestroy) {
    Font_Settings f;
    f.monospace = "DejaVu Sans Mono";
    App_Fonts sets = app_fonts_load(f);
    EXPECT_EQ(file_names(sets.title_fonts), Names{"LiberationSerif-Regular.ttf"});
    EXPECT_EQ(file_names(sets.display_fonts), Names{"Inter.var.ttf"});
    EXPECT_EQ(file_names(sets.monospace_fonts), Names{"DejaVuSansMono.ttf"});
    EXPECT_EQ(file_names(sets.emoji_fonts), Names{"NotoColorEmoji.ttf"});

    // Sizes below 1 fall back to 16, so 0 and -3 both give 16 while 24 is kept.
    for (int64_t size : {0, -3, 24}) {
        f.size_px = size;
        // Read before applying, to show that one apply raises the generation by exactly one, even
        // when the resulting size is the same as before.
        uint32_t generation = font_state().font_generation;
        app_fonts_apply(f, sets);
        EXPECT_EQ(base_font_size(), size < 1 ? 16.0f : float(size));
        EXPECT_EQ(font_state().base_font_size, size < 1 ? 16.0f : float(size));
        EXPECT_EQ(default_font_set(), &sets.display_fonts);
        EXPECT_EQ(font_state().fallback_font_set, &sets.emoji_fonts);
        EXPECT_EQ(font_state().font_generation, generation + 1);
    }

    // Clearing the family brings in the monospace fallback. The rebuild fills the same `sets`, so
    // the default font pointer keeps its address and still finds the display font.
    f.monospace = "";
    app_fonts_rebuild(sets, f);
    EXPECT_EQ(file_names(sets.monospace_fonts), Names{"JetBrainsMono-Regular.ttf"});
    EXPECT_EQ(default_font_set(), &sets.display_fonts);
    EXPECT_EQ(file_names(*default_font_set()), Names{"Inter.var.ttf"});

    // Destroying must also clear the shared pointers, or they would refer to released fonts.
    app_fonts_destroy(sets);
    EXPECT_TRUE(sets.display_fonts.empty() && sets.emoji_fonts.empty());
    EXPECT_EQ(default_font_set(), nullptr);
    EXPECT_EQ(font_state().fallback_font_set, nullptr);
}

}  // namespace
}  // namespace qv
