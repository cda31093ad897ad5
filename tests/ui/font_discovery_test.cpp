/*
 * Follows a family name on its way to a font file path. The name is split into lower-case words,
 * the words are scored against file names, and folder trees are searched for the best score. Most
 * tests need no real fonts and build their own tree in a temporary folder where they need one; the
 * last one passes only where the expected families are installed.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"
#include "ui/fonter/font_discovery.h"

namespace qv {
namespace {

struct Score_Case {
    const char* family;
    const char* file;
    std::optional<int64_t> score;
};

TEST(FontDiscovery, ScoresFileNamesAgainstFamilyWords) {
    // The sums spell out the rule: 250 for each family word, minus 2 for each character of the
    // name without dash and extension, plus 180 for each word found literally. Inter-Bold.ttf
    // against Inter gives 250 - 18 + 180 = 412, and an italic that was not asked for loses 1500
    // more.
    const Score_Case cases[] = {
        {"Inter", "Inter.ttf", 420},
        {"Inter", "Inter-Bold.ttf", 412},
        {"Inter", "Inter-Italic.ttf", -1092},
        {"Inter Regular", "Inter-Bold.ttf", std::nullopt},
        // "regular" satisfied through "400" earns no literal bonus.
        {"Inter Regular", "Inter-400.ttf", 500 - 16 + 180},
        {"Source Code Pro Light", "SourceCodePro-Light.ttf", 1000 - 36 + 720 + 700},
        {"Source Code Pro Light", "SourceCodePro-LightItalic.ttf", 1000 - 48 + 720 + 700 - 1500},
        {"arial", "ARIAL.TTF", 250 - 10 + 180},
        {"Inter", "Inter.woff", std::nullopt},
        {"Inter", "Inter", std::nullopt},
        // A family asked for without a style word leans to its regular face.
        {"JetBrains Mono", "JetBrainsMono-Regular.ttf", 500 - 40 + 360 + 300},
        {"JetBrains Mono", "JetBrainsMono-Bold.ttf", 500 - 34 + 360},
        {"JetBrains Mono Bold", "JetBrainsMono-Regular.ttf", std::nullopt},
    };
    for (const Score_Case& c : cases) {
        SCOPED_TRACE(std::string(c.family) + " / " + c.file);
        // Both sides are optionals, so a refused file is told apart from one that merely scores
        // below zero.
        EXPECT_EQ(font_file_score(c.file, font_name_words(c.family)), c.score);
    }
}

TEST(FontDiscovery, SplitsNamesAtRunsOfWhiteSpace) {
    EXPECT_EQ(font_name_words("  Source\tCode   Pro "), (std::vector<std::string>{"source", "code", "pro"}));
    EXPECT_TRUE(font_name_words("   ").empty());
}

TEST(FontDiscovery, ExtensionsInAnyCase) {
    for (const char* e : {".ttf", ".OTF", ".Ttc", ".fon"}) EXPECT_TRUE(is_font_extension(e)) << e;
    for (const char* e : {".woff", ".woff2", ".pcf", "", ".tt"}) EXPECT_FALSE(is_font_extension(e)) << e;
}

struct Pick_Case {
    const char* family;
    const char* expect;  // file name relative to the tree, or "" for none
};

TEST(FontDiscovery, PicksTheBestFileInAFolderTree) {
    test::Temp_Dir dir;
    for (const char* f : {"Inter.ttf", "Inter-Bold.ttf", "Inter-Italic.ttf", "sub/deeper/Inter-400.ttf",
                          "mono/JetBrainsMono-Bold.ttf", "mono/JetBrainsMono-Thin.ttf",
                          "mono/JetBrainsMono-Regular.ttf", "mono/JetBrainsMono-Italic.ttf", "Arial.woff",
                          "SourceCodePro-Light.ttf", "SourceCodePro-LightItalic.ttf",
                          "SourceCodePro-Regular-Variant.otf"})
        dir.write(f, "");
    // For JetBrains Mono the Regular file scores 1120 and the Bold one 826, so the plain family
    // name picks Regular. Inter Regular refuses Inter-Bold.ttf and has to reach two folders down
    // for Inter-400.ttf.
    const Pick_Case cases[] = {
        {"Inter", "Inter.ttf"},
        {"inter regular", "sub/deeper/Inter-400.ttf"},
        {"Inter Bold", "Inter-Bold.ttf"},
        {"Inter Italic", "Inter-Italic.ttf"},
        {"JetBrains Mono", "mono/JetBrainsMono-Regular.ttf"},
        {"JetBrains Mono Thin", "mono/JetBrainsMono-Thin.ttf"},
        {"Source Code Pro Light", "SourceCodePro-Light.ttf"},
        {"Arial", ""},
        {"No Such Family", ""},
        {"", ""},
    };
    for (const Pick_Case& c : cases) {
        SCOPED_TRACE(c.family);
        std::string want = *c.expect ? dir.file(c.expect) : "";
        EXPECT_EQ(get_font_path_in(c.family, {dir.path}), want);
    }
}

TEST(FontDiscovery, FollowsFolderLinksOnceAndSkipsMissingFolders) {
    test::Temp_Dir dir;
    dir.write("fonts/a/Inter.ttf", "");
    namespace fs = std::filesystem;
    // A link back up the tree and a second link to the same folder.
    fs::create_directory_symlink(dir.file("fonts"), dir.file("fonts/a/loop"));
    fs::create_directory_symlink(dir.file("fonts/a"), dir.file("fonts/again"));
    fs::create_symlink(dir.file("nowhere"), dir.file("fonts/dangling.ttf"));
    std::vector<Font_Match> found;
    // Three routes lead to Inter.ttf, through a, through again and round the loop, but it is to be
    // recorded once.
    walk(dir.file("fonts"), font_name_words("Inter"), found);
    ASSERT_EQ(found.size(), 1u);
    // Compared with the path walk recorded, so the test does not depend on which route got there
    // first.
    EXPECT_EQ(get_font_path_in("Inter", {dir.file("missing"), dir.file("fonts"), dir.file("fonts/a")}),
              found[0].path);
}

TEST(FontDiscovery, FindsTheInstalledFamilies) {
    // The Debian packages installed by setup: no bare family files exist for these.
    std::string mono = get_font_path("JetBrains Mono");
    EXPECT_NE(mono.find("JetBrainsMono-Regular.ttf"), std::string::npos) << mono;
    std::string inter = get_font_path("Inter");
    EXPECT_NE(inter.find("Inter"), std::string::npos) << inter;
    // The first letter is left off so that both Italic and italic are caught.
    EXPECT_EQ(inter.find("talic"), std::string::npos) << inter;
    EXPECT_NE(get_font_path("Noto Color Emoji").find("NotoColorEmoji.ttf"), std::string::npos);
    EXPECT_EQ(get_font_path("Definitely Not A Family"), "");
}

}  // namespace
}  // namespace qv
