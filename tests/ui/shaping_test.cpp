#include <gtest/gtest.h>

#include <cmath>

#include "text_fixture.h"
#include "ui/glyph_cache.h"
#include "ui/window.h"

namespace qv {
namespace {

using test::Text_Fonts;

float width_of(Text_Data& t, float size) {
    float w = 0;
    for (Shaped_Item& it : t.shaped) w += hinted_advance(t, it, size);
    return w;
}

TEST(Shaping, AsciiGivesOneItemPerGlyphWithByteClusters) {
    auto& f = Text_Fonts::get();
    test::Owned_Text ot;
    Text_Data& t = ot.d;
    set_text_data(t, "hello");
    reshape_text(t, &f.mono, 400);
    ASSERT_EQ(t.shaped.size(), 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(t.shaped[i].cluster, i);
        EXPECT_EQ(t.shaped[i].font, &f.mono[0]);
        EXPECT_NE(t.shaped[i].glyph_index, 0u);
    }
    EXPECT_EQ(t.font_set, &f.mono);
    EXPECT_EQ(t.font_generation, font_state().font_generation);
}

TEST(Shaping, MonospaceAdvancesAreEqualAndLigatureFree) {
    auto& f = Text_Fonts::get();
    test::Owned_Text ot;
    Text_Data& t = ot.d;
    // Operators that a programming font could join into ligatures.
    set_text_data(t, "a=>b!=c->d==e");
    reshape_text(t, &f.mono, 400);
    ASSERT_EQ(t.shaped.size(), t.text.size());
    float first = hinted_advance(t, t.shaped[0], 14);
    EXPECT_GT(first, 7.0f);
    EXPECT_LT(first, 10.0f);
    for (Shaped_Item& it : t.shaped) EXPECT_FLOAT_EQ(hinted_advance(t, it, 14), first);
}

TEST(Shaping, MissingCharactersComeFromTheNextFontAndTheEmojiSet) {
    auto& f = Text_Fonts::get();
    test::Owned_Text ot;
    Text_Data& t = ot.d;
    // U+2603 SNOWMAN is in DejaVu Sans but not JetBrains Mono; U+1F9E1 only in the emoji font.
    set_text_data(t, "a\u2603b\U0001F9E1c");
    reshape_text(t, &f.mono_dejavu, 400);
    ASSERT_EQ(t.shaped.size(), 5u);
    const uint32_t clusters[] = {0, 1, 4, 5, 9};
    const Font* fonts[] = {&f.mono_dejavu[0], &f.mono_dejavu[1], &f.mono_dejavu[0], &f.emoji[0], &f.mono_dejavu[0]};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t.shaped[i].cluster, clusters[i]);
        EXPECT_EQ(t.shaped[i].font, fonts[i]);
        EXPECT_NE(t.shaped[i].glyph_index, 0u);
    }
    // The emoji has a real advance, about one em wide (it measures unhinted).
    float emoji = hinted_advance(t, t.shaped[3], 16);
    EXPECT_GT(emoji, 16.0f);
    EXPECT_LT(emoji, 24.0f);
}

TEST(Shaping, CharactersMissingEverywhereStayAsMissingGlyphs) {
    auto& f = Text_Fonts::get();
    test::Owned_Text ot;
    Text_Data& t = ot.d;
    // A private-use code point no font has, then invalid UTF-8 and a NUL byte.
    set_text_data(t, std::string("x\xEE\x80\x80y\xFFz\0w", 9));
    reshape_text(t, &f.mono, 400);
    std::vector<uint32_t> clusters;
    for (auto& it : t.shaped) clusters.push_back(it.cluster);
    EXPECT_EQ(clusters, (std::vector<uint32_t>{0, 1, 4, 5, 6, 7, 8}));
    EXPECT_EQ(t.shaped[1].glyph_index, 0u);
    // The missing-glyph box comes from the text's own font: the emoji font at the end of the
    // chain would draw nothing at all.
    EXPECT_EQ(t.shaped[1].font, &f.mono[0]);
    Glyph* box = bake_glyph(t.shaped[1], 20);
    ASSERT_NE(box, nullptr);
    EXPECT_GT(box->width * box->height, 0u);
    delete box;
    EXPECT_GT(width_of(t, 14), 0);
}

TEST(Shaping, CombiningMarksShareTheirBaseCluster) {
    auto& f = Text_Fonts::get();
    test::Owned_Text ot;
    Text_Data& t = ot.d;
    set_text_data(t, "e\u0301x");  // e + combining acute
    reshape_text(t, &f.dejavu, 400);
    ASSERT_GE(t.shaped.size(), 2u);
    EXPECT_EQ(t.shaped.front().cluster, 0u);
    EXPECT_EQ(t.shaped.back().cluster, 3u);
    for (size_t i = 0; i + 1 < t.shaped.size(); ++i) EXPECT_LE(t.shaped[i].cluster, t.shaped[i + 1].cluster);
}

TEST(Shaping, RightToLeftTextKeepsEveryCharacter) {
    auto& f = Text_Fonts::get();
    const char* texts[] = {"\u05E9\u05DC\u05D5\u05DD", "\u0645\u0631\u062D\u0628\u0627"};  // Hebrew, Arabic
    for (const char* s : texts) {
        SCOPED_TRACE(s);
        test::Owned_Text ot;
        Text_Data& t = ot.d;
        set_text_data(t, s);
        // Inter has neither script: everything comes through fallback to DejaVu.
        const Font_Set* set = &f.mono_dejavu;
        reshape_text(t, set, 400);
        size_t chars = 0;
        for (const char* p = s; *p; ++p) chars += (uint8_t(*p) & 0xC0) != 0x80;
        ASSERT_GE(t.shaped.size(), chars);
        for (size_t i = 0; i < t.shaped.size(); ++i) {
            EXPECT_NE(t.shaped[i].glyph_index, 0u);
            if (i > 0) EXPECT_LE(t.shaped[i - 1].cluster, t.shaped[i].cluster);
        }
        EXPECT_GT(width_of(t, 14), 10);
    }
}

TEST(Shaping, TabsMeasureTwiceTheSizeAndLineBreaksNothing) {
    auto& f = Text_Fonts::get();
    test::Owned_Text ot;
    Text_Data& t = ot.d;
    set_text_data(t, "\tx\r\n");
    reshape_text(t, &f.inter, 400);
    ASSERT_EQ(t.shaped.size(), 4u);
    EXPECT_FLOAT_EQ(hinted_advance(t, t.shaped[0], 13), 26);
    EXPECT_FLOAT_EQ(hinted_advance(t, t.shaped[2], 13), 0);
    EXPECT_FLOAT_EQ(hinted_advance(t, t.shaped[3], 13), 0);
}

TEST(Shaping, HintedAdvancesFollowTheScaleAndShareTheMap) {
    auto& f = Text_Fonts::get();
    test::Owned_Text ot;
    Text_Data& t = ot.d;
    set_text_data(t, "mm");
    reshape_text(t, &f.inter, 400);
    float a1 = hinted_advance(t, t.shaped[0], 15);
    size_t before = hinted_advance_count();
    EXPECT_FLOAT_EQ(hinted_advance(t, t.shaped[1], 15), a1);
    EXPECT_EQ(hinted_advance_count(), before) << "second m found in the map";
    Window* w = window_create_headless(100, 100, 2);
    float a2 = hinted_advance(t, t.shaped[0], 15);
    destroy_window_now(w);
    // Hinted at 30 device pixels, then halved: close to but not necessarily the 15 px value.
    EXPECT_NEAR(a2, a1, 1.0f);
    // Without hinting, close to the unhinted value.
    float k = item_scale(t.shaped[0], 15);
    EXPECT_NEAR(a1, t.shaped[0].advance.x * k, 1.0f);
}

TEST(Shaping, LineMetricsFallBackToTheContextsFirstFont) {
    auto& f = Text_Fonts::get();
    test::Owned_Text ot;
    Text_Data& t = ot.d;
    Text_Context ctx = test::context(&f.mono, 20);
    float a, d;
    float h = text_line_metrics(t, ctx, 0, 0, a, d);
    EXPECT_GT(a, 15);
    EXPECT_GT(d, 3);
    EXPECT_FLOAT_EQ(h, a + d);
    ctx.line_height = 33;
    EXPECT_FLOAT_EQ(text_line_metrics(t, ctx, 0, 0, a, d), 33);
    // An emoji line is at least as tall as the emoji font's metrics.
    set_text_data(t, "\U0001F600");
    reshape_text(t, &f.mono, 400);
    ctx.line_height = 0;
    text_line_metrics(t, ctx, 0, t.shaped.size(), a, d);
    EXPECT_GT(a, 15);
}

TEST(Shaping, DefaultSetServesTextWithoutOne) {
    auto& f = Text_Fonts::get();
    test::Owned_Text ot;
    Text_Data& t = ot.d;
    set_text_data(t, "ab");
    Font_Set empty;
    reshape_text(t, &empty, 400);
    ASSERT_EQ(t.shaped.size(), 2u);
    EXPECT_EQ(t.shaped[0].font, &f.inter[0]);
}

}  // namespace
}  // namespace qv
