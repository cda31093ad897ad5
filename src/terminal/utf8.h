// UTF-8 encoding of one code point, as the terminal stores and reports text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace qv {

// Writes the UTF-8 of c (U+FFFD for a surrogate or a value above U+10FFFF); returns the length.
inline size_t utf8_encode(uint32_t c, char* out) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = char(0xC0 | (c >> 6));
        out[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = char(0xE0 | (c >> 12));
        out[1] = char(0x80 | ((c >> 6) & 0x3F));
        out[2] = char(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (c >> 18));
    out[1] = char(0x80 | ((c >> 12) & 0x3F));
    out[2] = char(0x80 | ((c >> 6) & 0x3F));
    out[3] = char(0x80 | (c & 0x3F));
    return 4;
}

inline void utf8_append(std::string& s, uint32_t c) {
    char tmp[4];
    s.append(tmp, utf8_encode(c, tmp));
}

}  // namespace qv
