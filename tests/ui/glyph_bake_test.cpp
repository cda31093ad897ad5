#include <gtest/gtest.h>

#include "text_fixture.h"
#include "ui/glyph_cache.h"

namespace qv {
namespace {

using test::Owned_Text;
using test::Text_Fonts;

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
    EXPECT_EQ(g->width * g->height, 0u);
    delete g;
}

TEST(GlyphBake, ColourStrikesAreResampledAndStraightAlpha) {
    auto& f = Text_Fonts::get();
    Owned_Text t;
    Shaped_Item it = first_item(f.mono, "\U0001F600", t);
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
