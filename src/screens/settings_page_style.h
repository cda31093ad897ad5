// Shared styling helpers of the settings page's files: palette entries by their role, the
// page's three font sets and text styles in rem.
#pragma once
#include "app/app_state.h"
#include "ui/node.h"
#include "ui/style.h"

namespace qv::settings_style {

inline const UI_Palette& pal() { return app_state().ui_palette; }
inline Color alpha(Color c, float a) {
    c.a = a;
    return c;
}
inline Color scaled_alpha(Color c, float a) {
    c.a *= a;
    return c;
}

inline const Font_Set* title_font() { return &app_state().fonts.title_fonts; }
inline const Font_Set* display_font() { return &app_state().fonts.display_fonts; }
inline const Font_Set* mono_font() { return &app_state().fonts.monospace_fonts; }

inline Text_Style text_style(const Font_Set* font, float size_rem, Color color) {
    Text_Style t;
    t.font = font;
    t.size = rem(size_rem);
    t.color = color;
    return t;
}

inline Border border_px(float w, Color c) {
    Border b;
    b.width = px(w);
    b.color = c;
    return b;
}

inline Edges pad(float vertical_rem, float horizontal_rem) {
    return {rem(vertical_rem), rem(horizontal_rem), rem(vertical_rem), rem(horizontal_rem)};
}

// A focusable interactable (pointer cursor) around content; the content alone is destroyed when
// the wrapper cannot be made.
inline Node* clickable(Node* parent, Node* content, void* user, void (*on_click)(void*), int32_t tab_index,
                       bool focusable = true) {
    if (!content) return nullptr;
    Handlers h;
    h.user = user;
    h.on_click = on_click;
    Node* w = interactable(parent, h, focusable);
    if (!w) {
        destroy_node(content, nullptr);
        return nullptr;
    }
    node_interactable(w)->tab_index = tab_index;
    node_interactable(w)->cursor = Cursor::Pointer;
    insert_child(w, content);
    return w;
}

}  // namespace qv::settings_style
