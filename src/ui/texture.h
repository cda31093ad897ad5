#pragma once

#include <cstdint>

namespace qv {

// A GL texture name with its size in pixels; id 0 is no texture.
struct Texture {
    uint32_t id = 0;
    int32_t width = 0;
    int32_t height = 0;
    friend bool operator==(const Texture&, const Texture&) = default;
};

}  // namespace qv
