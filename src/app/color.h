// Straight (not premultiplied) RGBA colour, each channel 0 to 1.
#pragma once

namespace qv {

struct Color {
    float r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Color&) const = default;
};

// a + (b - a) * t per channel, alpha included.
inline Color color_lerp(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

}  // namespace qv
