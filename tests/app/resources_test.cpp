/*
 * Checks how a resource name is turned into a path and that the generated grain image has fixed
 * contents. The lookup test builds its candidate folders in a temporary directory, while the last
 * test searches beside the real test executable.
 */
#include <gtest/gtest.h>

#include "app/resources.h"
#include "support/test_support.h"

namespace qv {
namespace {

// Each name is looked up on its own: themes exists in both the data folder and beside the
// executable and the data folder wins, while languages falls through although the data folder has
// a resources folder.
TEST(Resources, ResolutionOrderIsPerName) {
    test::Temp_Dir dir;
    std::string data = dir.file("data");
    std::string exe = dir.file("prefix/bin");
    dir.write("data/resources/themes/dark.json", "{}");
    dir.write("prefix/bin/resources/themes/dark.json", "{}");
    dir.write("prefix/bin/resources/languages/c.json", "{}");
    dir.write("prefix/resources/icons/x.svg", "<svg/>");
    dir.write("prefix/share/quorvel/resources/demo/a.png", "");
    EXPECT_EQ(resolve_resource_in("themes", data, exe), data + "/resources/themes");
    EXPECT_EQ(resolve_resource_in("languages", data, exe), exe + "/resources/languages");
    // The result keeps the ".." as written, so callers get a usable path but not a normalised one.
    EXPECT_EQ(resolve_resource_in("icons/x.svg", data, exe), exe + "/../resources/icons/x.svg");
    EXPECT_EQ(resolve_resource_in("demo/a.png", data, exe), exe + "/../share/quorvel/resources/demo/a.png");
    EXPECT_EQ(resolve_resource_in("nothing", data, exe), "");
    EXPECT_EQ(resolve_resource_in("", data, exe), "");
    // Without the executable's folder only the data folder is tried.
    EXPECT_EQ(resolve_resource_in("languages", data, ""), "");
}

TEST(Resources, GrainIsFixed) {
    auto px = grain_pixels();
    ASSERT_EQ(px.size(), size_t(1024 * 1024 * 4));
    // The leading values of the first four pixels; red and green are equal and alpha is full.
    const uint8_t first[] = {66, 233, 63, 96};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(px[size_t(i) * 4], first[i]);
        EXPECT_EQ(px[size_t(i) * 4 + 1], first[i]);
        EXPECT_EQ(px[size_t(i) * 4 + 3], 255);
    }
}

TEST(Resources, ShippedImagesAreFoundBesideTheBuild) {
    // The build links the repository's resources beside the executable.
    std::string exe_folder = test::binary_dir();
    for (const char* name : {"icons/search.svg", "icons/folder.svg", "icons/file.svg", "icons/file-plus.svg",
                             "icons/branch.svg", "icons/arrow-right.svg", "icons/arrow-left.svg",
                             "icons/settings.svg", "brand/orbit-mark.svg", "demo/orbit.svg", "demo/aurora.png"})
        EXPECT_FALSE(resolve_resource_in(name, "", exe_folder).empty()) << name;
}

}  // namespace
}  // namespace qv
