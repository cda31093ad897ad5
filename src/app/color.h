// Colour helpers of the shell over the toolkit's straight (not premultiplied) RGBA colour.
#pragma once

#include "ui/geometry.h"

namespace qv {

// a + (b - a) * t per channel, alpha included.
inline Color color_lerp(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

}  // namespace qv
