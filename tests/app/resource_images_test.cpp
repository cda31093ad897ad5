// SVG rasterising and the texture makers; the GL cases run in a real window.
#include <epoxy/gl.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "app/resources.h"
#include "platform/system.h"
#include "support/test_support.h"
#include "ui/render_gl.h"
#include "ui/window.h"

namespace qv {
namespace {

// Points the data folder at a temporary folder so a test can put resources there.
struct Data_Folder {
    // Declared before old and removed after the destructor body has restored the variable, so
    // XDG_DATA_HOME does not name a deleted folder.
    test::Temp_Dir dir;
    // Default member initialisers run before the constructor body, so this holds the value from
    // before the replacement. An empty optional means the variable was unset, and the destructor
    // then unsets it again.
    std::optional<std::string> old = env_get("XDG_DATA_HOME");
    Data_Folder() { env_set("XDG_DATA_HOME", dir.path); }
    ~Data_Folder() {
        if (old) env_set("XDG_DATA_HOME", *old);
        else env_unset("XDG_DATA_HOME");
    }
    void put(const std::string& name, const std::string& text) { dir.write("quorvel/resources/" + name, text); }
};

// Counts the pixels whose alpha byte is 255. Pixels are four bytes with alpha last, so the loop
// visits bytes 3, 7, 11 and so on.
int64_t opaque_pixels(const std::vector<uint8_t>& px) {
    int64_t n = 0;
    for (size_t i = 3; i < px.size(); i += 4) n += px[i] == 255;
    return n;
}

TEST(Svg_Resources, ShippedIconsRasteriseAtTheRequestedSize) {
    struct Case {
        const char* name;
        int32_t w, h;
    };
    const Case cases[] = {{"icons/search.svg", 40, 40},    {"icons/search.svg", 128, 128},
                          {"brand/orbit-mark.svg", 128, 128}, {"demo/orbit.svg", 256, 256},
                          {"icons/folder.svg", 64, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
        std::vector<uint8_t> px = svg_resource_pixels(c.name, c.w, c.h);
        // Rows carry no padding: the 64 by 32 case must give exactly 8192 bytes.
        ASSERT_EQ(px.size(), size_t(c.w) * size_t(c.h) * 4);
        int64_t covered = 0;
        for (size_t i = 3; i < px.size(); i += 4) covered += px[i] != 0;
        EXPECT_GT(covered, 0) << "nothing drawn";
        EXPECT_LT(covered, int64_t(c.w) * c.h) << "an icon leaves its corners clear";
    }
}

TEST(Svg_Resources, LargerRasterCoversProportionallyMore) {
    // The whole document is scaled to the raster, not cropped or drawn at its own size.
    auto small = svg_resource_pixels("icons/file.svg", 40, 40);
    auto large = svg_resource_pixels("icons/file.svg", 160, 160);
    auto count = [](const std::vector<uint8_t>& px) {
        int64_t n = 0;
        // Alpha above 127 counts a pixel as covered, so faint antialiased edges do not inflate the
        // smaller raster.
        for (size_t i = 3; i < px.size(); i += 4) n += px[i] > 127;
        return n;
    };
    double ratio = double(count(large)) / double(std::max<int64_t>(count(small), 1));
    // The side grows from 40 to 160, a factor of 4, so the covered area grows by about 16. The
    // tolerance of 4 takes up rounding at the edges.
    EXPECT_NEAR(ratio, 16.0, 4.0);
}

// Orange ff8000 at half opacity is about (128, 64, 0, 128) when premultiplied and (255, 128, 0,
// 128) as straight colour. The first two channels therefore show whether the division by alpha was
// done.
TEST(Svg_Resources, StraightColoursFromPremultipliedSurface) {
    Data_Folder data;
    data.put("icons/half.svg",
             "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'>"
             "<rect width='4' height='4' fill='#ff8000' fill-opacity='0.5'/></svg>");
    auto px = svg_resource_pixels("icons/half.svg", 4, 4);
    ASSERT_EQ(px.size(), size_t(64));
    EXPECT_NEAR(px[0], 255, 2);
    EXPECT_NEAR(px[1], 128, 3);
    EXPECT_NEAR(px[2], 0, 2);
    EXPECT_NEAR(px[3], 128, 2);
    EXPECT_EQ(opaque_pixels(px), 0);
}

TEST(Svg_Resources, FailuresGiveNothing) {
    Data_Folder data;
    data.put("icons/broken.svg", "<svg xmlns='http://www.w3.org/2000/svg' <<<");
    data.put("icons/empty.svg", "");
    struct Case {
        const char* name;
        int32_t w, h;
    };
    // Covers a name that resolves nowhere, text that does not parse, an empty file, a zero and a
    // negative side, and an empty name. Each gives an empty vector, which callers can tell from a
    // blank image.
    const Case cases[] = {{"icons/missing.svg", 40, 40}, {"icons/broken.svg", 40, 40}, {"icons/empty.svg", 40, 40},
                          {"icons/search.svg", 0, 40},   {"icons/search.svg", 40, -1}, {"", 40, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(svg_resource_pixels(c.name, c.w, c.h).empty());
    }
}

TEST(Svg_Resources, NoContextGivesZeroTextures) {
    // No window exists in this test, so there is no context to make current.
    ASSERT_EQ(glfwGetCurrentContext(), nullptr);
    // Without a context the result equals a default Texture, so callers can test for it instead of
    // handling an error.
    EXPECT_EQ(load_svg_resource("icons/search.svg", 40, 40), Texture{});
    EXPECT_EQ(make_grain_texture(), Texture{});
}

// Reads level 0 of the texture back as RGBA bytes and needs a current context. Pack alignment 1
// keeps the rows tight, so width * height * 4 bytes are exactly enough.
std::vector<uint8_t> texture_pixels(const Texture& t) {
    std::vector<uint8_t> px(size_t(t.width) * size_t(t.height) * 4);
    glBindTexture(GL_TEXTURE_2D, t.id);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}

struct GuiTextures : ::testing::Test {
    Window* window = nullptr;
    void SetUp() override {
        window = create_window();
        ASSERT_NE(window, nullptr);
        // The makers must find a context on their own.
        glfwMakeContextCurrent(nullptr);
    }
    // GoogleTest runs this even when an assertion in SetUp failed, so it must cope with no window
    // having been created.
    void TearDown() override {
        destroy_all_windows();
        ui_shutdown();
    }
};

TEST_F(GuiTextures, GrainTextureHoldsTheFixedImage) {
    Texture t = make_grain_texture();
    ASSERT_NE(t.id, 0u);
    EXPECT_EQ(t.width, 1024);
    EXPECT_EQ(t.height, 1024);
    // The maker has left a context current, which the read-back in texture_pixels depends on.
    ASSERT_NE(glfwGetCurrentContext(), nullptr);
    EXPECT_EQ(texture_pixels(t), grain_pixels());
    texture_delete(t);
}

TEST_F(GuiTextures, SvgTexturesAtTwoSizes) {
    for (int32_t size : {40, 128}) {
        SCOPED_TRACE(size);
        Texture t = load_svg_resource("icons/settings.svg", size, size);
        ASSERT_NE(t.id, 0u);
        EXPECT_EQ(t.width, size);
        EXPECT_EQ(t.height, size);
        // The upload must keep the rasteriser's bytes unchanged, including row order and channel
        // order.
        EXPECT_EQ(texture_pixels(t), svg_resource_pixels("icons/settings.svg", size, size));
        texture_delete(t);
    }
    EXPECT_EQ(load_svg_resource("icons/none.svg", 40, 40), Texture{});
}

}  // namespace
}  // namespace qv
