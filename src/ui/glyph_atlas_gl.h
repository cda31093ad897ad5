// What the glyph atlas needs of the renderer: the shared texture it lives in and a GL context.
#pragma once
#include <cstdint>

namespace qv {

// The renderer's shared texture that holds the atlas.
uint32_t glyph_atlas_texture();
void set_glyph_atlas_texture(uint32_t id);
// Makes a live window's context current; false when no window lives.
bool glyph_atlas_make_current();
extern bool (*glyph_atlas_make_current_hook)();

}  // namespace qv
