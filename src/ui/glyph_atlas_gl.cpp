#include "ui/glyph_atlas_gl.h"

namespace qv {

namespace {
uint32_t g_texture = 0;
}

bool (*glyph_atlas_make_current_hook)() = nullptr;

uint32_t glyph_atlas_texture() { return g_texture; }
void set_glyph_atlas_texture(uint32_t id) { g_texture = id; }
bool glyph_atlas_make_current() { return glyph_atlas_make_current_hook ? glyph_atlas_make_current_hook() : false; }

}  // namespace qv
