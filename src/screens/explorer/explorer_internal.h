// Shared by the explorer's files: colour roles, fonts, showing and hiding with a base style,
// and the small node builders.
#pragma once
#include <string_view>

#include "app/app_state.h"
#include "screens/explorer.h"
#include "screens/file_screen/file_palette.h"
#include "ui/node.h"

namespace qv::xpl {

// The colour roles and fonts are the file screen's.
using namespace fpal;
inline Color mix(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

inline Border border_of(Color c) {
    Border b;
    b.width = px(1);
    b.color = c;
    return b;
}

// One line, no wrap.
inline Text_Style text_style_of(const Font_Set* font, float size_rem, Color color, float line_em) {
    Text_Style t;
    t.font = font;
    t.size = rem(size_rem);
    t.color = color;
    t.line_height = em(line_em);
    t.wrap = Text_Wrap::None;
    return t;
}

inline Node* add(Node* parent, Node* child) {
    if (child && parent) insert_child(parent, child);
    return child;
}

// Sets display in the base style and the node (the box an interactable wraps) and marks it for
// layout; nothing when it does not change.
void set_shown(Node* node, Style& base, bool shown);
inline bool is_shown(const Style& base) { return base.display == Display::Visible; }

// The row pitch pieces in pixels.
inline float row_height_px() { return 1.4166666f * base_font_size(); }
inline float row_gap_px() { return 0.041666668f * base_font_size(); }

// Builds the modal into the root (explorer_modal.cpp).
void build_modal(Explorer* ex, Node* root);
// The hint chip and button builders (explorer_status.cpp).
Node* hint_chip(std::string_view key, std::string_view action);
Style button_style(bool primary, bool danger);
Node* button(void* user, Node* label, void (*click)(void*), bool primary, bool danger, int32_t tab_index);
// The text inputs' shared look.
Node* standard_input(Explorer* ex, std::string_view placeholder, void (*change)(void*, std::string_view));
// Builds the place rows into the places column (explorer_places.cpp).
void build_place_rows(Explorer* ex, Node* column);
// Shows the explorer again when a failed opening left another screen showing.
void stay_after_failed_open(Explorer* ex);
// Zeroes the list's scroll on both axes.
void reset_list_scroll(Explorer* ex);

}  // namespace qv::xpl
