// OT-SVG glyphs through FreeType and the librsvg + cairo hooks: a real font (DejaVu Sans) with an
// "SVG " table added, loaded and rendered as FreeType renders any colour glyph.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "text_fixture.h"
#include "ui/glyph_cache.h"

namespace qv {
namespace {

uint32_t be32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint8_t(s[at + 3]);
}
uint16_t be16(const std::string& s, size_t at) { return uint16_t(uint8_t(s[at]) << 8 | uint8_t(s[at + 1])); }
void put32(std::string& s, uint32_t v) {
    for (int k = 3; k >= 0; --k) s += char((v >> (8 * k)) & 0xFF);
}
void put16(std::string& s, uint16_t v) {
    s += char(v >> 8);
    s += char(v & 0xFF);
}

// The font with an SVG table holding one document for glyph `gid`.
std::string with_svg_table(const std::string& font, uint16_t gid, const std::string& doc) {
    struct Table {
        std::string tag;
        std::string data;
    };
    std::vector<Table> tables;
    uint16_t n = be16(font, 4);
    for (uint16_t i = 0; i < n; ++i) {
        size_t rec = 12 + size_t(i) * 16;
        tables.push_back({font.substr(rec, 4), font.substr(be32(font, rec + 8), be32(font, rec + 12))});
    }
    std::string svg;
    put16(svg, 0);
    put32(svg, 10);
    put32(svg, 0);
    put16(svg, 1);
    put16(svg, gid);
    put16(svg, gid);
    put32(svg, 2 + 12);
    put32(svg, uint32_t(doc.size()));
    svg += doc;
    tables.push_back({"SVG ", svg});
    std::sort(tables.begin(), tables.end(), [](const Table& a, const Table& b) { return a.tag < b.tag; });

    std::string out = font.substr(0, 4);
    put16(out, uint16_t(tables.size()));
    out += font.substr(6, 6);  // search hints: FreeType does not rely on them
    size_t offset = 12 + tables.size() * 16;
    std::string body;
    for (const Table& t : tables) {
        out += t.tag;
        put32(out, 0);
        put32(out, uint32_t(offset + body.size()));
        put32(out, uint32_t(t.data.size()));
        body += t.data;
        while (body.size() % 4) body += '\0';
    }
    return out + body;
}

TEST(SvgFont, ColourGlyphsRenderThroughTheHooks) {
    test::Text_Fonts::get();
    std::string dejavu = test::read_file(test::dejavu_path);
    ASSERT_FALSE(dejavu.empty());
    Font probe;
    ASSERT_EQ(load_font_file(test::dejavu_path, probe), Font_Error::None);
    uint16_t gid = uint16_t(FT_Get_Char_Index(probe.ft_face, 'A'));
    ASSERT_NE(gid, 0);
    // Font units, y down, the baseline at 0: a green box 1024 wide standing 1536 tall.
    std::string doc = "<svg xmlns='http://www.w3.org/2000/svg'><rect id='glyph" + std::to_string(gid) +
                      "' x='0' y='-1536' width='1024' height='1536' fill='#00ff00'/></svg>";
    test::Temp_Dir dir;
    std::string path = dir.write("svg.ttf", with_svg_table(dejavu, gid, doc));

    Font_Set set = load_font_set_file(path);
    ASSERT_EQ(set.size(), 1u);
    ASSERT_TRUE(FT_HAS_SVG(set[0].ft_face));
    test::Owned_Text t("A");
    reshape_text(t.d, &set, 400);
    ASSERT_EQ(t.d.shaped.size(), 1u);
    Glyph* g = bake_glyph(t.d.shaped[0], 32);
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->has_color);
    // 2048 units per em at 32 px: 16 x 24 pixels from the baseline up.
    EXPECT_NEAR(double(g->width), 16, 1);
    EXPECT_NEAR(double(g->height), 24, 1);
    EXPECT_NEAR(double(g->bmp_top), 24, 1);
    const uint8_t* mid = &g->buffer[(size_t(g->height / 2) * g->width + g->width / 2) * 4];
    EXPECT_EQ(mid[0], 0);
    EXPECT_EQ(mid[1], 255);
    EXPECT_EQ(mid[2], 0);
    EXPECT_EQ(mid[3], 255);
    delete g;
    destroy_font_set(set);
}

}  // namespace
}  // namespace qv
