/*
 * Checks that glyphs come out as straight-alpha RGBA, four bytes to a pixel, whatever kind of
 * bitmap they start from. Most tests shape a short string, take its first shaped item and bake
 * that at a pixel size; the last one skips shaping and hands small FreeType bitmaps to the
 * converter. A baked glyph belongs to the test, which deletes it after its checks.
 */
#include <gtest/gtest.h>

#include "text_fixture.h"
#include "ui/glyph_cache.h"

namespace qv {
namespace {

using test::Owned_Text;
using test::Text_Fonts;

// at(0) throws if shaping produced no item, so the test stops here instead of baking garbage.
Shaped_Item first_item(const Font_Set& set, const char* s, Owned_Text& t) {
    set_text_data(t.d, s);
    reshape_text(t.d, &set, 400);
    return t.d.shaped.at(0);
}

TEST(GlyphBake, OutlineGlyphsBecomeWhiteWithCoverage) {
    auto& f = Text_Fonts::get();
    Owned_Text t;
    Shaped_Item it = first_item(f.mono, "A", t);
    Glyph* g = bake_glyph(it, 24);
    ASSERT_NE(g, nullptr);
    EXPECT_FALSE(g->has_color);
    EXPECT_GT(g->width, 8u);
    EXPECT_GT(g->height, 12u);
    EXPECT_GT(g->bmp_top, 12);
    ASSERT_EQ(g->buffer.size(), size_t(g->width) * g->height * 4);
    int covered = 0;
    for (size_t i = 0; i < g->buffer.size(); i += 4) {
        EXPECT_EQ(g->buffer[i], 255);
        EXPECT_EQ(g->buffer[i + 2], 255);
        covered += g->buffer[i + 3] == 255;
    }
    EXPECT_GT(covered, 20);
    delete g;
}

TEST(GlyphBake, SpacesAreEmpty) {
    auto& f = Text_Fonts::get();
    Owned_Text t;
    Glyph* g = bake_glyph(first_item(f.inter, " ", t), 16);
    ASSERT_NE(g, nullptr);
    // A space still yields a Glyph object; the product is zero as soon as one side is.
    EXPECT_EQ(g->width * g->height, 0u);
    delete g;
}

TEST(GlyphBake, ColourStrikesAreResampledAndStraightAlpha) {
    auto& f = Text_Fonts::get();
    Owned_Text t;
    Shaped_Item it = first_item(f.mono, "\U0001F600", t);
    // The mono set has to fall back to its emoji font here, or the colour checks below would test
    // an outline glyph.
    ASSERT_EQ(it.font, &f.emoji[0]);
    Glyph* big = bake_glyph(it, 109);
    Glyph* g = bake_glyph(it, 32);
    ASSERT_NE(g, nullptr);
    ASSERT_NE(big, nullptr);
    EXPECT_TRUE(g->has_color);
    // Resampled from the one strike: size and bearings scale with the pixel size.
    EXPECT_NEAR(double(g->width), big->width * 32.0 / 109, 2);
    EXPECT_NEAR(double(g->height), 32, 3);
    EXPECT_NEAR(double(g->bmp_top), big->bmp_top * 32.0 / 109, 2);
    // Soft edges keep their colour: premultiplied pixels would have every channel <= alpha.
    int soft = 0, straight = 0;
    for (size_t i = 0; i < g->buffer.size(); i += 4) {
        int a = g->buffer[i + 3];
        if (a > 10 && a < 120) {
            ++soft;
            // Premultiplied red could not exceed alpha, so it would never count. With alpha 100,
            // red must be above 120.
            straight += g->buffer[i] > a + 20;
        }
    }
    EXPECT_GT(soft, 10);
    EXPECT_GT(straight, soft / 2);
    delete g;
    delete big;
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST(GlyphBake, PackedAndOneBitBitmapsBecomeCoverage) {
    struct Case {
        unsigned char mode;
        short grays;
        std::vector<uint8_t> bytes;  // one row of four pixels
        std::vector<uint8_t> alpha;
    };
    // 0xA0 is 1010 in its top bits, giving 255, 0, 255, 0. 0x1B holds the two-bit levels 0, 1, 2,
    // 3, scaled by 85. In 0x0F 0x80 the four-bit levels 0, 15, 8, 0 are scaled by 17, so 8 becomes
    // 136.
    const Case cases[] = {
        {FT_PIXEL_MODE_MONO, 2, {0xA0}, {255, 0, 255, 0}},
        {FT_PIXEL_MODE_GRAY2, 4, {0x1B}, {0, 85, 170, 255}},
        {FT_PIXEL_MODE_GRAY4, 16, {0x0F, 0x80}, {0, 255, 136, 0}},
        {FT_PIXEL_MODE_GRAY, 256, {0, 10, 200, 255}, {0, 10, 200, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        std::vector<uint8_t> bytes = c.bytes;
        FT_Bitmap bm{};
        bm.rows = 1;
        bm.width = 4;
        bm.pitch = int(bytes.size());
        bm.buffer = bytes.data();
        bm.pixel_mode = c.mode;
        bm.num_grays = c.grays;
        std::vector<uint8_t> out;
        ASSERT_TRUE(glyph_pixels_from_bitmap(bm, out));
        ASSERT_EQ(out.size(), 16u);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(out[i * 4], 255);
            EXPECT_EQ(out[i * 4 + 3], c.alpha[i]) << i;
        }
    }
    uint8_t lcd[12] = {};
    FT_Bitmap bm{};
    bm.rows = 1;
    bm.width = 3;
    bm.pitch = 12;
    bm.buffer = lcd;
    bm.pixel_mode = FT_PIXEL_MODE_LCD;
    std::vector<uint8_t> out;
    // Subpixel bitmaps are refused through the return value.
    EXPECT_FALSE(glyph_pixels_from_bitmap(bm, out));
}

}  // namespace
}  // namespace qv
