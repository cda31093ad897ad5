// Box-drawing (U+2500-U+257F) and block-element (U+2580-U+259F) characters drawn as rectangles on
// the device-pixel grid, so lines and blocks join across cells at every cell size and scale.
#pragma once
#include <cstdint>

#include "ui/geometry.h"

namespace qv {

struct Glyph_Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    float alpha = 1;  // share of the foreground's alpha
};

// Arm weights left, right, up, down: 0 none, 1 light, 2 heavy, 3 double. All zero for the
// code points the font draws (dashes, diagonals) and outside the block.
struct Box_Weights {
    uint8_t left = 0, right = 0, up = 0, down = 0;
};
Box_Weights box_weights(uint32_t code_point);

// True when the cell's character is drawn by terminal_glyph_rects instead of the font.
bool terminal_glyph_is_drawn(uint32_t code_point);

// The rectangles of one character in the device-pixel cell (x0, y0)-(x1, y1) with line unit t;
// at most 16, returned in out. under_block_cursor suppresses the full block.
int terminal_glyph_rects(uint32_t code_point, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t t,
                         bool under_block_cursor, Glyph_Rect out[16]);

// Fills the rectangles of one character in the colour, converting device pixels by the divisor.
// False when the character is not one of those drawn here.
bool terminal_draw_glyph(uint32_t code_point, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t t, float divisor,
                         Color color, bool under_block_cursor);

}  // namespace qv
