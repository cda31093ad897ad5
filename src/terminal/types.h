// Plain records of the terminal's screen model: colours, styles, cells and lines.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv {

struct Term_Color {
    uint8_t kind = 0;   // 0 not given (default colour), 1 palette index, 2 direct RGB
    uint8_t index = 0;  // palette index for kind 1
    uint32_t rgb = 0;   // 0xRRGGBB for kind 2
    bool operator==(const Term_Color&) const = default;
};

inline Term_Color term_color_index(uint8_t index) { return Term_Color{1, index, 0}; }
inline Term_Color term_color_rgb(uint32_t rgb) { return Term_Color{2, 0, rgb & 0xFFFFFF}; }

enum : uint8_t {
    ATTR_BOLD = 0x01,
    ATTR_FAINT = 0x02,
    ATTR_ITALIC = 0x04,
    ATTR_UNDERLINE = 0x08,
    ATTR_BLINK = 0x10,
    ATTR_INVERSE = 0x20,
    ATTR_INVISIBLE = 0x40,
    ATTR_STRIKETHROUGH = 0x80,
};
enum : uint8_t { ATTR2_OVERLINE = 0x01 };

struct Cell_Style {
    Term_Color foreground;
    Term_Color background;
    Term_Color underline_color;   // kind 0 = same as the text
    uint8_t underline_style = 0;  // 0 none, 1 single, 2 double, 3 curly, 4 dotted, 5 dashed
    uint8_t attributes = 0;
    uint8_t more_attributes = 0;
    bool operator==(const Cell_Style&) const = default;
};

struct Cell_Style_Hash {
    size_t operator()(const Cell_Style& s) const {
        auto c = [](const Term_Color& t) { return (uint64_t(t.kind) << 32) | (uint64_t(t.index) << 24) | t.rgb; };
        auto mix = [](uint64_t x) {
            x ^= x >> 30;
            x *= 0xBF58476D1CE4E5B9ull;
            x ^= x >> 27;
            x *= 0x94D049BB133111EBull;
            return x ^ (x >> 31);
        };
        uint64_t h = mix(c(s.foreground));
        h = mix(h ^ c(s.background) * 0x9E3779B97F4A7C15ull);
        h = mix(h ^ c(s.underline_color) ^
                (uint64_t(s.underline_style) << 48 | uint64_t(s.attributes) << 40 | uint64_t(s.more_attributes) << 36));
        return size_t(h);
    }
};

// Cell attribute word: style id, width, continuation and protected bits.
constexpr uint32_t CELL_STYLE_MASK = 0x0FFFFFFFu;
constexpr uint32_t CELL_WIDTH_SHIFT = 28;
constexpr uint32_t CELL_WIDTH_MASK = 0x30000000u;
constexpr uint32_t CELL_WIDTH_1 = 0x10000000u;
constexpr uint32_t CELL_WIDTH_2 = 0x20000000u;
constexpr uint32_t CELL_CONTINUATION = 0x40000000u;
constexpr uint32_t CELL_PROTECTED = 0x80000000u;

struct Screen_Cell {
    uint32_t rune = 32;
    uint32_t attr = CELL_WIDTH_1;
    uint32_t grapheme = 0;   // 0 = the rune alone; n = grapheme pool entry n - 1
    uint32_t hyperlink = 0;  // 0 = none; n = hyperlink pool entry n - 1
    bool operator==(const Screen_Cell&) const = default;
};

inline uint32_t cell_style_id(const Screen_Cell& c) { return c.attr & CELL_STYLE_MASK; }
inline uint32_t cell_width(const Screen_Cell& c) { return (c.attr & CELL_WIDTH_MASK) >> CELL_WIDTH_SHIFT; }
inline bool cell_is_continuation(const Screen_Cell& c) { return (c.attr & CELL_CONTINUATION) != 0; }
inline bool cell_is_wide(const Screen_Cell& c) { return (c.attr & CELL_WIDTH_MASK) == CELL_WIDTH_2; }
inline Screen_Cell blank_cell(uint32_t style_id = 0) { return Screen_Cell{32, (style_id & CELL_STYLE_MASK) | CELL_WIDTH_1, 0, 0}; }
inline bool cell_is_default_blank(const Screen_Cell& c) { return c.rune == 32 && c.attr == CELL_WIDTH_1 && c.grapheme == 0 && c.hyperlink == 0; }

struct Screen_Line {
    std::vector<Screen_Cell> cells;
    uint8_t wrapped = 0;  // the text of this row continues on the next row
    // The last cell is only padding: a wide character did not fit there and went to the next row.
    uint8_t wide_pad = 0;
};

Screen_Line make_line(int64_t columns, uint32_t erase_attr_style = 0);
void destroy_line(Screen_Line& line);

}  // namespace qv
