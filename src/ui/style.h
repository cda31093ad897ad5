// Box and text styles: lengths in five units, per-state patches and the inherited text context.
#pragma once

#include <cstdint>
#include <optional>

#include "ui/geometry.h"

namespace qv {

struct Font_Set;  // an ordered list of fonts used together (fonts module)

enum class Unit : uint8_t { Auto = 0, Px = 1, Percent = 2, Rem = 3, Em = 4 };

struct Length {
    float value = 0;
    Unit unit = Unit::Auto;
    friend bool operator==(const Length&, const Length&) = default;
};

inline constexpr Length px(float v) { return {v, Unit::Px}; }
inline constexpr Length percent(float v) { return {v, Unit::Percent}; }
inline constexpr Length rem(float v) { return {v, Unit::Rem}; }
inline constexpr Length em(float v) { return {v, Unit::Em}; }
inline constexpr Length auto_length() { return {}; }

struct Edges {
    Length top, right, bottom, left;
    friend bool operator==(const Edges&, const Edges&) = default;
};
inline constexpr Edges edges_all(Length l) { return {l, l, l, l}; }

struct Corners {
    Length top_left, top_right, bottom_right, bottom_left;
    friend bool operator==(const Corners&, const Corners&) = default;
};
inline constexpr Corners corners_all(Length l) { return {l, l, l, l}; }

struct Gap {
    Length x, y;  // x between the items of a row, y between those of a column
    friend bool operator==(const Gap&, const Gap&) = default;
};

enum class Paint_Kind : uint8_t { None, Solid, Linear };

struct Paint {
    Paint_Kind kind = Paint_Kind::None;
    Color color;
    Color color2;
    Vec2 start;  // gradient end points, relative to the box (0..1)
    Vec2 end;
    friend bool operator==(const Paint&, const Paint&) = default;
};
inline Paint paint_solid(Color c) { return Paint{Paint_Kind::Solid, c, {}, {}, {}}; }

struct Border_Side {
    std::optional<Length> width;
    std::optional<Color> color;
    friend bool operator==(const Border_Side&, const Border_Side&) = default;
};

struct Border {
    Length width;  // all sides unless a side sets its own
    Color color;
    Border_Side top, right, bottom, left;
    friend bool operator==(const Border&, const Border&) = default;
};

struct Shadow {
    Color color;
    Vec2 offset;
    Length blur;
    Length spread;
    friend bool operator==(const Shadow&, const Shadow&) = default;
};

// Turns about the centre of the node's rect.
struct Transform {
    Vec2 translate;
    std::optional<Vec2> scale;  // absent = (1, 1)
    float rotate = 0;           // radians
    friend bool operator==(const Transform&, const Transform&) = default;
};

struct Scrollbar_Style {
    Length width;
    float min_thumb = 0;
    Color track;
    Color thumb;
    Length radius;
    bool overlay = false;  // drawn over the content instead of taking space
    friend bool operator==(const Scrollbar_Style&, const Scrollbar_Style&) = default;
};

enum class Direction : uint8_t { Column, Row };
enum class Justify : uint8_t { Start, Center, End, Space_Between, Space_Around, Space_Evenly };
enum class Align : uint8_t { Start, Center, End, Stretch };
enum class Align_Self : uint8_t { Auto, Start, Center, End, Stretch };
enum class Position : uint8_t { Relative, Absolute };
enum class Display : uint8_t { Visible, None };
enum class Overflow : uint8_t { Visible, Hidden, Scroll, Auto };
enum class Text_Align : uint8_t { Start, Center, End };
enum class Text_Wrap : uint8_t { None, Word, Anywhere };
enum class Text_Ellipsis : uint8_t { None, End, Start, Middle };

struct Overflow_Pair {
    Overflow x = Overflow::Visible, y = Overflow::Visible;
    friend bool operator==(const Overflow_Pair&, const Overflow_Pair&) = default;
};

// Every field optional: absent = inherited from the parent's text context.
struct Text_Style {
    const Font_Set* font = nullptr;  // null counts as absent
    std::optional<Length> size;
    std::optional<float> weight;
    std::optional<Color> color;
    std::optional<Length> line_height;
    std::optional<Text_Align> align;
    std::optional<Text_Wrap> wrap;
    std::optional<int64_t> max_lines;
    std::optional<Text_Ellipsis> ellipsis;
    std::optional<Color> hover_color;
    std::optional<Color> pressed_color;
    std::optional<Color> focused_color;
    std::optional<Color> disabled_color;
    std::optional<Color> selection_color;
    std::optional<bool> selectable;
    std::optional<bool> preserve_spaces;
    friend bool operator==(const Text_Style&, const Text_Style&) = default;
};

// Optional overrides applied while a node is in one state.
struct Box_Patch {
    std::optional<Paint> background;
    std::optional<Border> border;
    std::optional<Corners> radius;
    std::optional<Shadow> shadow;
    std::optional<float> opacity;
    std::optional<Transform> transform;
    friend bool operator==(const Box_Patch&, const Box_Patch&) = default;
};

struct Node_State {
    bool hovered = false, pressed = false, focused = false, disabled = false;
    friend bool operator==(const Node_State&, const Node_State&) = default;
};

// A zeroed style is a valid default: automatic sizes, column, start alignment, no grow or
// shrink, relative, visible, overflow visible, no transition.
struct Style {
    Length width, height;
    Length min_width, min_height;
    Length max_width, max_height;
    Edges padding;
    Edges margin;
    Border border;
    Corners radius;
    Paint background;
    Shadow shadow;
    Direction direction = Direction::Column;
    Justify justify = Justify::Start;
    Align align = Align::Start;
    Align_Self align_self = Align_Self::Auto;
    Gap gap;
    float grow = 0;
    float shrink = 0;
    Length basis;
    Position position = Position::Relative;
    Edges inset;
    int32_t z_index = 0;
    Display display = Display::Visible;
    bool tab_exclusive = false;
    Overflow_Pair overflow;
    bool drag_scroll = false;
    Scrollbar_Style scrollbar;
    std::optional<float> opacity;
    Transform transform;
    float transition = 0;  // seconds; 0 = none
    Text_Style text;
    Box_Patch hover;
    Box_Patch pressed;
    Box_Patch focused;
    Box_Patch disabled;
    friend bool operator==(const Style&, const Style&) = default;
};

// The resolved text settings of a node, inherited by its children.
struct Text_Context {
    const Font_Set* font = nullptr;
    float size = 0;
    float weight = 0;
    Color color;
    float line_height = 0;  // px; 0 = from the font
    Text_Align align = Text_Align::Start;
    Text_Wrap wrap = Text_Wrap::None;
    int64_t max_lines = 0;  // 0 = unlimited
    Text_Ellipsis ellipsis = Text_Ellipsis::None;
    bool selectable = false;
    Color selection_color;
    bool preserve_spaces = false;
    friend bool operator==(const Text_Context&, const Text_Context&) = default;
};

// Pixels per rem; 16 until the application applies its settings.
float base_font_size();
void set_base_font_size(float px);

// Px -> value; Percent -> value x reference / 100; Rem -> value x base_font_size; Em -> value x
// em; Auto -> 0.
float resolve_length(Length l, float reference, float em);
Edge_Values resolve_edges(const Edges& e, float reference_width, float reference_height, float em);
Corner_Values resolve_corners(const Corners& c, float reference, float em);
Edge_Values resolve_border_widths(const Border& b, float em);

void style_apply_patch(Style& style, const Box_Patch& patch);
Style style_for_state(const Style& style, Node_State state);

Text_Context text_context_apply_style(const Text_Context& parent, const Text_Style& style);

}  // namespace qv
