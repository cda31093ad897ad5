/*
 * Exercises font loading, weight variants, cache clean-up and SVG glyph drawing on top of
 * FreeType. Many tests share the fonts of test::Text_Fonts and the state behind font_state(), so a
 * test that changes shared state has to leave it usable for the next one. Variants are made on
 * demand from a base font and cached; text is shaped with a set at a weight before its advances
 * are measured.
 */
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "text_fixture.h"
#include "ui/fonter/font_discovery.h"
#include "ui/svg_glyphs.h"

#include FT_MODULE_H
#include FT_OTSVG_H

namespace qv {
namespace {

TEST(Fonts, LoadsStaticAndVariableFaces) {
    auto& f = test::Text_Fonts::get();
    ASSERT_EQ(f.mono.size(), 1u);
    // A face without a weight axis holds -1 here; a variable one holds 0 or more.
    EXPECT_EQ(f.mono[0].weight_axis, -1);
    EXPECT_EQ(f.mono[0].weight, 400);
    ASSERT_EQ(f.inter.size(), 1u);
    EXPECT_GE(f.inter[0].weight_axis, 0);
    EXPECT_EQ(f.inter[0].weight_min, 100);
    EXPECT_EQ(f.inter[0].weight_max, 900);
    EXPECT_EQ(f.inter[0].weight_default, 400);
    ASSERT_EQ(f.emoji.size(), 1u);
    // Bitmap-only: FreeType knows no units per em, the head table does.
    EXPECT_EQ(f.emoji[0].ft_face->units_per_EM, 0);
    EXPECT_EQ(font_units_per_em(f.emoji[0]), 2048u);
    EXPECT_TRUE(font_is_fixed_size(f.emoji[0]));
}

struct Weight_Case {
    float asked;
    float drawn;  // weight of the font drawn with
    bool base;    // the base font itself
};

TEST(Fonts, WeightVariantsAreClampedRoundedAndCached) {
    auto& f = test::Text_Fonts::get();
    const Font* inter = &f.inter[0];
    // Inter's axis runs from 100 to 900 with 400 as default. 950 and 50 are clamped to the ends,
    // 650.5 rounds to 651, and 399.5 rounds to 400, which is the base font itself. Zero and
    // negative weights also give the base font instead of being clamped to 100.
    const Weight_Case cases[] = {
        {950, 900, false}, {0, 400, true},     {-5, 400, true},   {399.5f, 400, true},
        {400, 400, true},  {700, 700, false},  {50, 100, false},  {650.5f, 651, false},
    };
    for (const Weight_Case& c : cases) {
        SCOPED_TRACE(c.asked);
        const Font* v = font_at_weight(inter, c.asked);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v == inter, c.base);
        EXPECT_EQ(v->weight, c.drawn);
        EXPECT_EQ(font_at_weight(inter, c.asked), v) << "cached";
        if (!c.base) EXPECT_TRUE(v->is_variant);
    }
    // A variant asked for a weight is itself; a static font is always itself.
    const Font* bold = font_at_weight(inter, 700);
    EXPECT_EQ(font_at_weight(bold, 300), bold);
    EXPECT_EQ(font_at_weight(&f.mono[0], 700), &f.mono[0]);
    EXPECT_EQ(font_at_weight(nullptr, 700), nullptr);

    // Bold really is wider than regular.
    test::Owned_Text oa("Wide words"), ob("Wide words");
    Text_Data& a = oa.d;
    Text_Data& b = ob.d;
    // String and size are the same on both sides, so only the weight can change the sum; a variant
    // that ignored its axis would give equal widths and fail.
    reshape_text(a, &f.inter, 400);
    reshape_text(b, &f.inter, 800);
    float wa = 0, wb = 0;
    for (auto& it : a.shaped) wa += hinted_advance(a, it, 20);
    for (auto& it : b.shaped) wb += hinted_advance(b, it, 20);
    EXPECT_GT(wb, wa);
}

TEST(Fonts, InvalidateMakesVariantsAgain) {
    auto& f = test::Text_Fonts::get();
    const Font* inter = &f.inter[0];
    // Puts a variant in the cache so that there is one to drop. Its pointer is not kept, since
    // invalidate_fonts empties the cache, while the base font stays valid and is asked again
    // below.
    font_at_weight(inter, 600);
    uint32_t gen = font_state().font_generation;
    invalidate_fonts();
    EXPECT_EQ(font_state().font_generation, gen + 1);
    EXPECT_TRUE(font_state().font_variants.empty());
    const Font* v = font_at_weight(inter, 600);
    EXPECT_TRUE(v->is_variant);
    EXPECT_EQ(v->weight, 600);
}

TEST(Fonts, BadFilesAndMissingFamilies) {
    test::Temp_Dir dir;
    std::string junk = dir.write("junk.ttf", "this is not a font at all");
    std::string mono = test::read_file(test::mono_path);
    // The first 200 bytes begin like a real font but lack most of its data, so whether it opens is
    // left to FreeType and both outcomes are accepted below.
    std::string cut = dir.write("cut.ttf", mono.substr(0, 200));
    Font font;
    EXPECT_EQ(load_font_file("", font), Font_Error::Font_Not_Found);
    EXPECT_EQ(load_font_file(junk, font), Font_Error::FreeType_Error);
    EXPECT_EQ(font.ft_face, nullptr);
    EXPECT_EQ(load_font_file(dir.file("missing.ttf"), font), Font_Error::FreeType_Error);
    Font_Error e = load_font_file(cut, font);
    if (e == Font_Error::None) {
        // FreeType may open a truncated file; shaping it must still not crash.
        Font_Set set;
        set.push_back(std::move(font));
        test::Owned_Text ot;
        Text_Data& t = ot.d;
        set_text_data(t, "abc");
        reshape_text(t, &set, 400);
        for (auto& it : t.shaped) hinted_advance(t, it, 14);
    }
    EXPECT_TRUE(load_font_set_file(junk).empty());
    testing::internal::CaptureStdout();
    // A family that fails is reported on standard output and skipped, so one bad name does not
    // cost the rest of the list.
    Font_Set set = load_font_set({"No Such Family Anywhere", "JetBrains Mono"});
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(set.size(), 1u);
    EXPECT_NE(out.find("Failed to load font: No Such Family Anywhere Font_Not_Found"), std::string::npos) << out;
}

TEST(Fonts, DestroyingTheDefaultSetClearsThePointer) {
    test::Text_Fonts::get();
    Font_Set set = load_font_set_file(test::dejavu_path);
    // Saved and put back at the end, because the set installed next is local to this test.
    const Font_Set* old = default_font_set();
    set_default_font_set(&set);
    // Kept as an address to look up after the set is destroyed; it must not be dereferenced then.
    const Font* base = &set[0];
    {
        test::Owned_Text t("abc");
        reshape_text(t.d, &set, 400);
        size_t before = hinted_advance_count();
        for (auto& it : t.d.shaped) hinted_advance(t.d, it, 17);
        // Three different letters at one size add three cached advances. Counting from before
        // keeps entries left by other tests out of the sum.
        ASSERT_EQ(hinted_advance_count(), before + 3);
        destroy_font_set(set);
        // Nothing cached under the released font's address survives it.
        EXPECT_EQ(hinted_advance_count(), before);
    }
    EXPECT_EQ(default_font_set(), nullptr);
    EXPECT_TRUE(set.empty());
    EXPECT_EQ(font_state().font_variants.count({base, 700}), 0u);
    set_default_font_set(old);
}

TEST(Fonts, SvgHooksAreRegistered) {
    test::Text_Fonts::get();
    SVG_RendererHooks hooks{};
    ASSERT_EQ(FT_Property_Get(font_state().ft_library, "ot-svg", "svg-hooks", &hooks), 0);
    EXPECT_NE(hooks.render_svg, nullptr);
    EXPECT_NE(hooks.preset_slot, nullptr);
    EXPECT_STREQ(ft_error_name(FT_Err_Unknown_File_Format), "Unknown_File_Format");
}

TEST(Fonts, SvgGlyphRendersTheSelectedElement) {
    // Two glyphs in one document; font units with y down and the baseline at 0.
    std::string doc =
        "<svg xmlns='http://www.w3.org/2000/svg'>"
        "<rect id='glyph3' x='100' y='-800' width='400' height='800' fill='#ff0000'/>"
        "<rect id='glyph4' x='0' y='-200' width='1000' height='400' fill='#0000ff'/>"
        "</svg>";
    // FreeType matrices are 16.16 fixed point, so 65536 is 1.0.
    FT_Matrix identity{65536, 0, 0, 65536};
    FT_Vector zero{0, 0};
    Svg_Glyph_Bitmap bmp;
    // At 20 pixels for 1000 units, one unit is 0.02 pixels: x 100 becomes left 2, width 400
    // becomes 8, and the top edge at -800 lies 16 rows above the baseline.
    ASSERT_TRUE(svg_render_glyph(doc, 3, 1000, 20, 20, identity, zero, bmp));
    EXPECT_EQ(bmp.width, 8);
    EXPECT_EQ(bmp.height, 16);
    EXPECT_EQ(bmp.left, 2);
    EXPECT_EQ(bmp.top, 16);
    // Premultiplied BGRA: opaque red is (0, 0, 255, 255).
    const uint8_t* mid = &bmp.pixels[size_t((8 * 8 + 4) * 4)];
    EXPECT_EQ(mid[0], 0);
    EXPECT_EQ(mid[2], 255);
    EXPECT_EQ(mid[3], 255);

    ASSERT_TRUE(svg_render_glyph(doc, 4, 1000, 20, 20, identity, zero, bmp));
    EXPECT_EQ(bmp.width, 20);
    EXPECT_EQ(bmp.top, 4);
    EXPECT_EQ(bmp.height, 8);
    // Row 4, column 10 of a 20-pixel row at four bytes a pixel; byte 0 is blue in BGRA.
    EXPECT_EQ(bmp.pixels[size_t((4 * 20 + 10) * 4)], 255) << "blue";

    EXPECT_FALSE(svg_render_glyph("not svg", 1, 1000, 20, 20, identity, zero, bmp));
    // A document drawing far outside its em box is refused instead of allocating gigabytes.
    std::string huge = "<svg xmlns='http://www.w3.org/2000/svg'><rect id='glyph1' x='0' y='0' "
                       "width='10000000' height='10000000' fill='red'/></svg>";
    // 10000000 units at 0.02 are 200000 pixels a side, about 160 GB at four bytes a pixel.
    EXPECT_FALSE(svg_render_glyph(huge, 1, 1000, 20, 20, identity, zero, bmp));
}

}  // namespace
}  // namespace qv
