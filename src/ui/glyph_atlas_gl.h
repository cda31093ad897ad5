// What the glyph atlas needs of the renderer: the shared texture it lives in and a GL context.
#pragma once
#include <cstdint>

namespace qv {

// The renderer's shared texture (ui_texture), which the atlas re-specifies.
uint32_t glyph_atlas_texture();
// Makes the first live window's context current; false when no window with a context lives.
bool glyph_atlas_make_current();

}  // namespace qv
