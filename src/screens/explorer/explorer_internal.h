// Shared by the explorer's files: colour roles, fonts, showing and hiding with a base style,
// and the small node builders.
#pragma once
#include <string_view>

#include "app/app_state.h"
#include "screens/explorer.h"
#include "ui/node.h"

namespace qv::xpl {

inline const UI_Palette& p() { return app_state().ui_palette; }
inline Color bg_primary() { return p().bg; }
inline Color bg_raised() { return p().bg_panel; }
inline Color bg_tertiary() { return p().bg_raised; }
inline Color bg_secondary() { return p().bg_surface; }
inline Color bg_highlight() { return p().bg_highlight; }
inline Color text_wash() { return p().tint_faint; }
inline Color text() { return p().text; }
inline Color text_mix_10() { return p().text_soft; }
inline Color text_mix_27() { return p().text_muted; }
inline Color text_mix_46() { return p().text_subtle; }
inline Color text_mix_61() { return p().text_faint; }
inline Color text_mix_76() { return p().text_ghost; }
inline Color accent() { return p().accent; }
inline Color accent_light() { return p().accent_bright; }
inline Color accent_dark() { return p().accent_dim; }
inline Color text_bright() { return p().on_accent; }
inline Color accent_wash() { return p().accent_tint; }
inline Color border() { return p().border; }
inline Color text_tint() { return p().tint_strong; }
inline Color error() { return p().error; }
inline Color transparent() { return p().clear; }
inline Color alpha(Color c, float a) { return {c.r, c.g, c.b, a}; }
inline Color mix(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

inline const Font_Set* title_font() { return &app_state().fonts.title_fonts; }
inline const Font_Set* display_font() { return &app_state().fonts.display_fonts; }
inline const Font_Set* mono_font() { return &app_state().fonts.monospace_fonts; }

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
