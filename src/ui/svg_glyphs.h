// Colour glyphs stored as SVG documents (OT-SVG), rendered over librsvg and cairo through the
// hooks FreeType's "ot-svg" module calls.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace qv {

// One rendered SVG glyph: premultiplied BGRA rows (FreeType's colour bitmap layout), the bearing
// from the pen to the left edge and from the baseline up to the top edge, in pixels.
struct Svg_Glyph_Bitmap {
    std::vector<uint8_t> pixels;
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
};

// Renders glyph `glyph_id` of an OT-SVG document (the element "glyph<id>", or the whole document
// when it holds no such element) at the given pixels per em, with FreeType's 16.16 transform and
// 26.6 delta. False when the document cannot be read.
bool svg_render_glyph(std::string_view document, uint32_t glyph_id, uint32_t units_per_em, double x_ppem,
                      double y_ppem, const FT_Matrix& transform, const FT_Vector& delta, Svg_Glyph_Bitmap& out);

// The number of parsed documents the hooks keep (for tests).
size_t svg_document_cache_size();

}  // namespace qv
