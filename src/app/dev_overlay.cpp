/*
 * Measures the frame rate and shows it in a badge that each screen gets the first time it is on
 * top. dev_overlay_frame builds the tree and switches its display; a custom node in that tree
 * calls dev_overlay_update with the frame time and owns the state, which dev_overlay_destroy
 * frees. Screens do not share readings, only the enabled flag in the application state.
 */
#include "app/dev_overlay.h"

#include <cstdio>

#include "app/app_state.h"
#include "app/startup.h"
#include "platform/frame_schedule.h"

namespace qv {

void dev_overlay_destroy(void* user) { delete static_cast<Dev_Overlay_State*>(user); }

void dev_overlay_update(void* user, float dt) {
    auto* st = static_cast<Dev_Overlay_State*>(user);
    // Leaving here while disabled also skips the frame request, so a hidden badge does not keep
    // the loop awake. The negated test turns away a NaN dt as well as zero.
    if (!st || !app_state().dev_overlay_enabled || !(dt > 0)) return;
    frame_request();  // it measures the frame rate, so frames keep coming while it shows
    float inst = 1.0f / dt;
    // The first sample is taken whole, later ones move the rate a tenth of the way: at 60 fps, a
    // 0.02 s frame (50 fps) gives 59, shown as "16.9 ms  59 fps".
    st->fps = st->fps <= 0 ? inst : st->fps + (inst - st->fps) * 0.1f;
    st->elapsed += dt;
    if (st->elapsed < 0.25f) return;
    st->elapsed = 0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f ms  %d fps", double(1000.0f / st->fps), int(st->fps + 0.5f));
    if (node_text(st->label)) {
        set_text(st->label, buf);
        if (Input_State* in = node_input_state(st->label); in && in->text_selected_node == st->label)
            forget_node_input(in, st->label);
    }
}

static Text_Style label_style(float size_rem, Color color) {
    Text_Style t;
    t.font = &app_state().fonts.monospace_fonts;
    t.size = rem(size_rem);
    t.color = color;
    t.line_height = em(1.15f);
    return t;
}

void dev_overlay_build(Screen* screen) {
    if (!screen) return;
    const UI_Palette& pal = app_state().ui_palette;
    Style root_style;
    root_style.width = percent(100);
    root_style.height = percent(100);
    root_style.display = app_state().dev_overlay_enabled ? Display::Visible : Display::None;
    Node* root = box(nullptr, root_style);
    if (!root) return;

    Style badge;
    badge.position = Position::Absolute;
    badge.inset.top = rem(0.55f);
    badge.inset.right = rem(0.55f);
    badge.direction = Direction::Row;
    badge.align = Align::Center;
    badge.gap = {rem(0.5f), rem(0.5f)};
    badge.padding = {rem(0.3f), rem(0.55f), rem(0.3f), rem(0.55f)};
    badge.border.width = px(1);
    badge.border.color = pal.border;
    badge.background = paint_solid(pal.bg_panel);
    Node* b = box(root, badge);
    Dev_Overlay_State* st = new (std::nothrow) Dev_Overlay_State;
    if (b) {
        text(b, "DEV", label_style(0.36f, pal.text_faint));
        Node* label = text(b, "-- ms", label_style(0.4f, pal.text_subtle));
        if (st) st->label = label;
    }
    if (st) {
        Custom_Data cd;
        cd.user = st;
        cd.update = dev_overlay_update;
        cd.destroy = dev_overlay_destroy;
        // Once the custom node exists it owns st; if it could not be made, nothing else would free
        // it.
        if (!custom(root, cd)) delete st;
    }
    screen->overlay = root;
    if (screen->_window) set_subtree_window(root, screen->_window);
}

void dev_overlay_frame() {
    Screen* top = app_top_visible_screen();
    if (!top) return;
    if (!top->overlay) dev_overlay_build(top);
    // The display style sits on the root box, so interactable wrappers around it are passed
    // through first.
    Node* n = top->overlay;
    while (n && node_kind(n) == Node_Kind::Interactable && !n->_children.empty()) n = n->_children.front();
    Box_Data* b = node_box(n);
    if (!b) return;
    Display want = app_state().dev_overlay_enabled ? Display::Visible : Display::None;
    // Marked dirty only on a change, so a steady badge causes no layout work here.
    if (b->style.display != want) {
        b->style.display = want;
        mark_dirty(n);
    }
}

}  // namespace qv
