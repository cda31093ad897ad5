// The count, hint, message and empty-state texts, the key-hint chips and the modal's buttons.
#include "screens/explorer/explorer_internal.h"

namespace qv {

using namespace xpl;

// The text is kept in ex->message as well as in the label, because explorer_status_text later
// decides where it appears: beside the rows, or as the title of the empty state. Callers in the
// tree code follow this with explorer_status_text.
void explorer_message(Explorer* ex, std::string_view text) {
    if (!ex) return;
    ex->message = std::string(text);
    set_text(ex->message_label, text);
}

// Brings selection and texts in line with the rows that pass the filter. Run it after a change to
// the rows, the filter, the selection or the message.
void explorer_status_text(Explorer* ex) {
    if (!ex) return;
    int64_t count = explorer_shown_count(ex);
    // Keeps selection within the shown rows: with 3 rows, 7 becomes 2. With no rows it is 0, so 0
    // alone does not prove that a row exists.
    if (count == 0) ex->selection = 0;
    else ex->selection = std::min(count - 1, std::max<int64_t>(0, ex->selection));
    set_text(ex->count_label, std::to_string(count) + (count == 1 ? " item" : " items"));
    set_text(ex->hint_label, ex->new_kind != Explorer_New_Kind::None ? "Enter create   Esc cancel" : "");
    set_shown(ex->list, ex->list_style, count > 0);
    set_shown(ex->empty_box, ex->empty_box_style, count == 0);
    if (count > 0) {
        set_text(ex->message_label, ex->message);
    } else {
        set_text(ex->message_label, "");
        // The message is tested before the filter, so a failed read is reported as such instead of
        // as "No matches" when a filter is also set.
        if (!ex->message.empty()) {
            set_text(ex->empty_title, ex->message);
            set_text(ex->empty_hint, "Go to the parent folder.");
        } else if (!ex->filter.empty()) {
            set_text(ex->empty_title, "No matches");
            set_text(ex->empty_hint, "Change or clear the filter.");
        } else {
            set_text(ex->empty_title, "Empty folder");
            set_text(ex->empty_hint, "Create a file or open another folder.");
        }
    }
    ex->list_dirty = true;
}

namespace xpl {

// The returned row is not attached to a parent; the caller has to add it to one.
Node* hint_chip(std::string_view key, std::string_view action) {
    Style row;
    row.direction = Direction::Row;
    row.align = Align::Center;
    row.gap = {rem(0.45f), rem(0.45f)};
    Node* r = box(nullptr, row);
    if (!r) return nullptr;
    Style chip;
    chip.direction = Direction::Row;
    chip.align = Align::Center;
    chip.justify = Justify::Center;
    chip.padding = {rem(0.16f), rem(0.42f), rem(0.16f), rem(0.42f)};
    chip.border = border_of(border());
    chip.background = paint_solid(bg_primary());
    Node* c = add(r, box(nullptr, chip));
    add(c, text(nullptr, key, text_style_of(mono_font(), 0.36f, text_mix_61(), 1.0f)));
    add(r, text(nullptr, action, text_style_of(mono_font(), 0.38f, text_mix_27(), 1.2f)));
    return r;
}

// danger is tested before primary, so a button with both flags gets the error colours.
Style button_style(bool primary, bool danger) {
    Style s;
    s.min_width = rem(5.4f);
    s.padding = {rem(0.42f), rem(0.9f), rem(0.42f), rem(0.9f)};
    s.direction = Direction::Row;
    s.align = Align::Center;
    s.justify = Justify::Center;
    s.transition = 0.14f;
    Color base, hover, pressed;
    if (danger) {
        base = error();
        hover = mix(error(), text(), 0.12f);
        pressed = mix(error(), bg_primary(), 0.15f);
    } else if (primary) {
        base = accent();
        hover = accent_light();
        pressed = accent_dark();
    } else {
        base = transparent();
        hover = alpha(text(), 0.05f);
        pressed = alpha(text(), 0.08f);
    }
    s.background = paint_solid(base);
    // The border has the fill's colour at rest, so it blends in until focus recolours it.
    s.border = border_of(base);
    s.hover.background = paint_solid(hover);
    s.pressed.background = paint_solid(pressed);
    s.focused.border = border_of(text_bright());
    return s;
}

// Returns the interactable, with the styled box and the label inside it. If the interactable
// cannot be made, the label is destroyed here, so the caller must not touch it after that null
// return.
Node* button(void* user, Node* label, void (*click)(void*), bool primary, bool danger, int32_t tab_index) {
    Handlers h;
    h.user = user;
    h.on_click = click;
    Node* i = interactable(h, true, false, tab_index, Cursor::Pointer);
    if (!i) {
        if (label) destroy_node(label, nullptr);
        return nullptr;
    }
    Node* b = add(i, box(nullptr, button_style(primary, danger)));
    if (b && label) add(b, label);
    return i;
}

}  // namespace xpl

}  // namespace qv
