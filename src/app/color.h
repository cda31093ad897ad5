<<<<<<< HEAD
// Colour helpers of the shell over the toolkit's straight RGBA colour.
=======
// Colour helpers of the shell over the toolkit's straight (not premultiplied) RGBA colour.
>>>>>>> issue8
#pragma once
#include "ui/geometry.h"

#include "ui/geometry.h"

<<<<<<< HEAD
=======
namespace qv {

>>>>>>> issue8
// a + (b - a) * t per channel, alpha included.
inline Color color_lerp(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

}  // namespace qv
