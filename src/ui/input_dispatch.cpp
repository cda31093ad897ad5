/*
 * Turns a window's queued input into handler calls and into changes of focus, selection and scroll
 * position. process_input runs numbered steps in a fixed order, and later ones rely on what
 * earlier ones stored in Input_State, such as the click count, the pressed node or a started
 * scroll drag. Handlers may destroy nodes or the window itself, so each handler call is followed
 * by Dispatch::after_handler, which says whether to go on and refreshes the hover result. Code
 * after such a call must fetch node data again instead of keeping old pointers.
 */
#include "ui/input_dispatch.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <string_view>

#include "ui/focus.h"
#include "ui/layout.h"
#include "ui/text_layout.h"
#include "ui/window.h"
#include "ui/window_input.h"

namespace qv {

namespace {

// These equal the GLFW key codes, since key events are compared with them directly.
constexpr int32_t key_space = 32, key_c = 67, key_escape = 256, key_enter = 257, key_tab = 258;

// Squared distance, compared with thresholds that are squared as well, which saves the square
// root.
float dist2(Vec2 a, Vec2 b) {
    float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// The order is a priority: a scrollbar beats text, and text beats the cursor of an interactable
// around it.
Cursor hover_shape(const Hit_Result& h) {
    if (h.scrollbar) return h.scrollbar_axis == 0 ? Cursor::Resize_Horizontal : Cursor::Resize_Vertical;
    if (h.text) return Cursor::Text;
    if (Interactable_Data* d = node_interactable(h.interactable)) return d->cursor;
    return Cursor::Default;
}

// Returns a reference so that callers can assign through it. Axis 0 is x and any other value is y.
double& axis_of(DVec2& v, int64_t axis) { return axis == 0 ? v.x : v.y; }

// Everything process_input holds across handler calls lives here, so that after any handler
// it can be checked again: handlers may destroy or rebuild whole trees.
struct Dispatch {
    Window* w;
    Input_State& in;
    Vec2 size;
    // The destroy_generation last seen. A different value in the shared state means that nodes
    // were destroyed since the last layout and hit test.
    uint64_t generation;
    Hit_Result hover;

    void relayout() {
        // Walks a copy of the screen list, so a change to the list during layout cannot invalidate
        // the loop.
        for (Screen* s : std::vector<Screen*>(w->_screens))
            if (s && !s->hidden) ui_relayout_roots(s, size);
    }

    // After a handler: restores current_window and, when any node was destroyed meanwhile,
    // lays out again and hit-tests the pointer afresh instead of trusting the old result.
    bool after_handler() {
        UI_Shared_State& ui = ui_state();
        if (w->_destroyed) {
            if (ui.current_window == w) ui.current_window = nullptr;
            // False means the window is gone, and the caller must stop dispatching and leave
            // through finish().
            return false;
        }
        // The handler may have made another window current, so this one is put back before
        // anything else runs.
        ui.current_window = w;
        if (ui.destroy_generation != generation) {
            generation = ui.destroy_generation;
            relayout();
            hover = ui_hit_test_layers(w, in.mouse);
        }
        return true;
    }
};

void reset_selection_fields(Node* n) {
    if (Text_Data* d = node_text(n)) {
        d->selection_unit = Text_Selection_Unit::Character;
        d->selection_anchor = 0;
        d->selection_caret = 0;
        d->selection_active = false;
    }
}

// The text on screen, which selection offsets are cut from when copying.
std::string_view shown_text(const Text_Data& d) { return d.display_active ? d.display : d.text; }

}  // namespace

void reset_text_selection(Input_State& in) {
    Node* n = in.text_selected_node;
    if (!n) return;
    reset_selection_fields(n);
    // If the node's own input state is a different one and also names this node as selected, it is
    // cleared too, so it does not go on pointing at a selection that was reset.
    Input_State* own = node_input_state(n);
    if (own && own != &in && own->text_selected_node == n) {
        own->text_selected_node = nullptr;
        own->text_select_moved = false;
    }
    in.text_selected_node = nullptr;
    in.text_select_moved = false;
}

void process_input(Window* w) {
    if (!window_is_live(w)) return;
    UI_Shared_State& ui = ui_state();
    // Saved so that finish() restores the earlier value. A nested call therefore does not end the
    // outer frame's protection.
    bool was_in_frame = ui.in_frame;
    ui.in_frame = true;  // a handler destroying the window only marks it
    Input_State& in = w->_input;
    ui.current_window = w;
    window_sort_screens(w);
    float zoom = w->_zoom;
    Vec2 size{w->_view_size.width, w->_view_size.height};
    // Layout units: a view of 1000 x 600 at zoom 1.25 is laid out as 800 x 480.
    if (zoom > 0) size = {size.x / zoom, size.y / zoom};
    Dispatch dp{w, in, size, ui.destroy_generation, {}};
    // Must come before the first hit test, which reads the rectangles that layout stores.
    dp.relayout();

    // Every return from here on has to go through this, otherwise in_frame would stay set.
    auto finish = [&] {
        ui.in_frame = was_in_frame;
        if (ui.current_window == w && w->_destroyed) ui.current_window = nullptr;
    };

    // 2. Raw pointer events.
    int64_t pointer_count = std::clamp<int64_t>(in.pointer_event_count, 0, pointer_queue_size);
    Pointer_Raw_Event events[pointer_queue_size];
    // Events are copied out and the count is zeroed before any handler runs, so events queued by a
    // handler wait for the next call instead of mixing with this batch.
    std::copy(in.pointer_events, in.pointer_events + pointer_count, events);
    in.pointer_event_count = 0;
    for (int64_t i = 0; i < pointer_count && !w->_destroyed; ++i) {
        const Pointer_Raw_Event& ev = events[i];
        // Each event is tested at its own position, because the pointer may have moved on since it
        // was queued.
        Hit_Result hit = ui_hit_test_layers(w, ev.position);
        Pointer_Track& track = in.pointer_tracks[int(ev.button)];
        if (ev.action == Pointer_Action::Release) {
            // A release goes to the node that took the press, even when the pointer has left it.
            // `inside` then tells the handler whether the pointer is still over that node. Without
            // a press node, the node under the pointer gets the release, with `inside` false.
            Node* target = track.press_node ? track.press_node : hit.interactable;
            bool inside = track.press_node && track.press_node == hit.interactable;
            Interactable_Data* d = node_interactable(target);
            track.press_node = nullptr;
            if (d && d->handlers.on_pointer) {
                Pointer_Event pe{ev.button, Pointer_Action::Release, track.clicks, ev.position, ev.mods, inside};
                d->handlers.on_pointer(d->handlers.user, &pe);
                if (!dp.after_handler()) break;
            }
        } else {
            track.press_node = hit.interactable;
            // Four quick presses in one spot count 1, 2, 3, 3. Time and distance are measured from
            // the previous press, not the first, because both are updated on every press below.
            if (track.clicks >= 1 && ev.time - track.last_press_time <= double_click_time &&
                dist2(ev.position, track.last_press_position) <= double_click_distance2)
                track.clicks = std::min<int64_t>(track.clicks + 1, 3);
            else
                track.clicks = 1;
            track.last_press_time = ev.time;
            track.last_press_position = ev.position;
            Interactable_Data* d = node_interactable(hit.interactable);
            if (d && d->handlers.on_pointer) {
                Pointer_Event pe{ev.button, Pointer_Action::Press, track.clicks, ev.position, ev.mods, true};
                d->handlers.on_pointer(d->handlers.user, &pe);
                if (!dp.after_handler()) break;
            }
        }
    }
    if (w->_destroyed) return finish();

    // 3. Hover.
    dp.hover = ui_hit_test_layers(w, in.mouse);
    if (in.hovered != dp.hover.interactable) {
        // The old node is told it lost the pointer before the new one is told it gained it. The
        // new node is read from dp.hover only after the first handler, which may have caused a
        // fresh hit test.
        Node* old = in.hovered;
        if (Interactable_Data* d = node_interactable(old); d && d->handlers.on_hover) {
            d->handlers.on_hover(d->handlers.user, false);
            if (!dp.after_handler()) return finish();
        }
        in.hovered = dp.hover.interactable;
        if (Interactable_Data* d = node_interactable(in.hovered); d && d->handlers.on_hover) {
            d->handlers.on_hover(d->handlers.user, true);
            if (!dp.after_handler()) return finish();
        }
        // The enter handler may have destroyed nodes. after_handler has then tested again, and the
        // newer result replaces the node stored above.
        if (in.hovered && in.hovered != dp.hover.interactable) in.hovered = dp.hover.interactable;
    }
    // A first choice from what is hovered. Step 14 overrides it while a scroll drag, text
    // selection or press holds the pointer.
    Cursor shape = hover_shape(dp.hover);

    // 4. Left press.
    if (in.mouse_pressed) {
        in.drag_active = false;
        // A reference into dp, so it changes if after_handler tests again. The on_press branch
        // copies its target first and goes on with in.pressed afterwards.
        const Hit_Result& h = dp.hover;
        if (h.text) {
            // Step 2 has already counted this press, so the value is current here.
            int64_t clicks = in.pointer_tracks[0].clicks;
            bool extend = (current_mods(w) & mod_shift) && h.text == in.text_selected_node;
            if (in.text_selected_node && in.text_selected_node != h.text) reset_text_selection(in);
            Text_Data* td = node_text(h.text);
            std::pair<int64_t, int64_t> range{h.text_index, h.text_index};
            Text_Selection_Unit unit = Text_Selection_Unit::Character;
            if (clicks >= 3) {
                range = text_line_range_at(h.text, h.text_index);
                unit = Text_Selection_Unit::Line;
            } else if (clicks == 2) {
                range = text_word_range_at(h.text, h.text_index);
                unit = Text_Selection_Unit::Word;
            }
            td->selection_unit = unit;
            // With Shift held on the text that is already selected, the old anchor stays: anchor 4
            // and a click at byte 12 select 4 to 12.
            td->selection_anchor = extend ? td->selection_anchor : range.first;
            td->selection_caret = range.second;
            // A plain single click leaves anchor and caret equal. Nothing is selected yet, but the
            // node is remembered for a following drag or Shift-click.
            td->selection_active = td->selection_anchor != td->selection_caret;
            in.text_selected_node = h.text;
            // The inverse transform is kept from the press, so that the drag can map the pointer
            // even when it is no longer over the text.
            in.text_select_transform = h.text_transform;
            in.text_select_start = in.mouse;
            in.text_select_moved = false;
        } else {
            reset_text_selection(in);
        }

        if (h.scrollbar) {
            in.focused = nullptr;
            Node* sb = h.scrollbar;
            int64_t axis = h.scrollbar_axis;
            float pointer = axis == 0 ? in.mouse.x : in.mouse.y;
            if (h.on_thumb) {
                in.scroll_drag = sb;
                in.scroll_drag_axis = axis;
                // Track and thumb are stored as they were at the press, and step 6 measures the
                // whole drag against them.
                in.scroll_drag_track = h.track;
                in.scroll_drag_thumb = h.thumb;
                in.scroll_drag_start = pointer;
                in.scroll_drag_scroll = axis_of(sb->scroll_display, axis);
                // Makes the scroll target equal the position on screen, so the drag starts from
                // what the user sees.
                axis_of(sb->scroll, axis) = axis_of(sb->scroll_display, axis);
            } else {
                float track_start = axis == 0 ? h.track.x : h.track.y;
                float track_len = axis == 0 ? h.track.w : h.track.h;
                float thumb_len = axis == 0 ? h.thumb.w : h.thumb.h;
                // Centres the thumb on the pointer. With a track at 0 of length 200, a thumb of 40
                // and the pointer at 100, v = (100 - 0 - 20) / 160 = 0.5, and a scroll_max of 800
                // gives 400. The lower limit of 1 avoids dividing by zero when the thumb fills the
                // track.
                double v = (pointer - track_start - thumb_len / 2) / std::max(track_len - thumb_len, 1.0f);
                double mx = axis_of(sb->scroll_max, axis);
                double s = std::clamp(v * mx, 0.0, mx);
                axis_of(sb->scroll, axis) = s;
                axis_of(sb->scroll_display, axis) = s;
            }
        } else if (h.interactable) {
            Node* target = h.interactable;
            // Set before on_press runs, so the code after the handler reads in.pressed again and
            // not `target`, which may no longer exist.
            in.pressed = target;
            in.press_position = in.drag_position = in.mouse;
            Interactable_Data* d = node_interactable(target);
            if (d->handlers.on_press) {
                d->handlers.on_press(d->handlers.user);
                if (!dp.after_handler()) return finish();
            }
            if (Interactable_Data* pd = node_interactable(in.pressed)) {
                // A node that cannot take focus removes it from the current holder, unless
                // preserve_focus is set, as a toolbar button acting on a focused field would need.
                if (pd->focusable) in.focused = in.pressed;
                else if (!pd->handlers.preserve_focus) in.focused = nullptr;
            }
        } else if (h.scroll_target) {
            Node* t = h.scroll_target;
            bool pan_x = can_scroll_axis(t, true) && t->scroll_max.x > 0;
            bool pan_y = can_scroll_axis(t, false) && t->scroll_max.y > 0;
            in.focused = nullptr;
            Box_Data* b = content_box(t);
            // A press on selectable text starts a selection instead of a pan.
            if (b && b->style.drag_scroll && !h.text && (pan_x || pan_y)) {
                in.pan_scroll = t;
                in.pan_start_mouse = in.mouse;
                in.pan_start_scroll = t->scroll_display;
                t->scroll = t->scroll_display;
                in.pan_axis_x = pan_x;
                in.pan_axis_y = pan_y;
            }
        } else {
            in.focused = nullptr;
        }
    }

    // 5. Text drag.
    if (Text_Data* td = node_text(in.text_selected_node); td && in.mouse_down[0]) {
        Node* n = in.text_selected_node;
        // Passing the threshold marks the gesture as a selection even while the range is empty,
        // and step 9 then withholds the click.
        if (dist2(in.mouse, in.text_select_start) > text_select_threshold2) in.text_select_moved = true;
        Vec2 p = affine_apply(in.text_select_transform, in.mouse);
        double sx = 0, sy = 0;
        // Adds up the scroll of all ancestors, since rect does not include it: a node at x = 100
        // under ancestors scrolled by 30 is drawn at 70, so a pointer at 75 is 5 into the text.
        for (Node* a = n->_parent; a; a = a->_parent) {
            sx += a->scroll_display.x;
            Box_Data* ab = node_box(a);
            if (!(ab && ab->virtual_state)) sy += a->scroll_display.y;
        }
        Vec2 local{p.x - (n->rect.x - float(sx)), p.y - (n->rect.y - float(sy))};
        int64_t pos = text_index_at_point(n, local);
        int64_t anchor = td->selection_anchor;
        switch (td->selection_unit) {
        case Text_Selection_Unit::Word: {
            auto r = text_word_range_at(n, pos);
            // The caret snaps to the word edge farther from the anchor. With the anchor at 10, a
            // word from 4 to 8 puts it at 4 and one from 12 to 16 puts it at 16. An empty word
            // range falls back to the exact position.
            td->selection_caret = r.first == r.second ? pos : (pos < anchor ? r.first : r.second);
            break;
        }
        case Text_Selection_Unit::Line: {
            auto r = text_line_range_at(n, pos);
            td->selection_caret = pos >= anchor ? r.second : r.first;
            break;
        }
        default: td->selection_caret = pos; break;
        }
        td->selection_active = td->selection_anchor != td->selection_caret;
        if (td->selection_active) in.text_select_moved = true;
    }

    // 6. Scrollbar drag.
    if (Node* sb = in.scroll_drag; sb && in.mouse_down[0]) {
        int64_t axis = in.scroll_drag_axis;
        // The distance the thumb can travel. At zero or less there is nothing to drag, and the
        // division below is skipped.
        float d = axis == 0 ? in.scroll_drag_track.w - in.scroll_drag_thumb.w
                            : in.scroll_drag_track.h - in.scroll_drag_thumb.h;
        if (d > 0) {
            float pointer = axis == 0 ? in.mouse.x : in.mouse.y;
            double mx = axis_of(sb->scroll_max, axis);
            // With 160 of travel and a scroll_max of 800, moving the pointer by 16 scrolls by 80.
            // Working from the start values keeps rounding from adding up over the frames.
            double v = std::clamp((pointer - in.scroll_drag_start) * mx / d + in.scroll_drag_scroll, 0.0, mx);
            axis_of(sb->scroll, axis) = v;
            axis_of(sb->scroll_display, axis) = v;
        }
    }

    // 7. Panning.
    if (Node* t = in.pan_scroll; t && in.mouse_down[0]) {
        // The content follows the pointer: moving it right by 30 lowers the scroll position by 30,
        // within the limits.
        Vec2 delta{in.mouse.x - in.pan_start_mouse.x, in.mouse.y - in.pan_start_mouse.y};
        if (in.pan_axis_x)
            t->scroll.x = t->scroll_display.x = std::clamp(in.pan_start_scroll.x - delta.x, 0.0, t->scroll_max.x);
        if (in.pan_axis_y)
            t->scroll.y = t->scroll_display.y = std::clamp(in.pan_start_scroll.y - delta.y, 0.0, t->scroll_max.y);
    }

    // 8. Drag.
    if (in.pressed && in.mouse_down[0]) {
        // Stays set until the release, so moving back to the starting point does not turn the drag
        // into a click again.
        if (!in.drag_active && dist2(in.mouse, in.press_position) > drag_threshold2) in.drag_active = true;
        if (in.drag_active && !(in.mouse == in.drag_position)) {
            in.drag_position = in.mouse;
            Interactable_Data* d = node_interactable(in.pressed);
            if (d && d->handlers.on_drag) {
                d->handlers.on_drag(d->handlers.user, in.mouse);
                if (!dp.after_handler()) return finish();
            }
        }
    }

    // 9. Left release.
    if (in.mouse_released) {
        if (in.pressed) {
            Interactable_Data* d = node_interactable(in.pressed);
            // A click needs the release over the pressed node, with no drag and no text selection
            // in between. on_release below has no such conditions and follows on_click.
            if (in.pressed == dp.hover.interactable && !in.drag_active && !in.text_select_moved && d &&
                d->handlers.on_click) {
                d->handlers.on_click(d->handlers.user);
                if (!dp.after_handler()) return finish();
            }
            // Read again: the click may have destroyed or replaced it.
            if (Interactable_Data* pd = node_interactable(in.pressed); pd && pd->handlers.on_release) {
                pd->handlers.on_release(pd->handlers.user);
                if (!dp.after_handler()) return finish();
            }
        }
        // Cleared only after the handlers, which still find the pressed node in place while they
        // run.
        in.pressed = nullptr;
        in.scroll_drag = nullptr;
        in.pan_scroll = nullptr;
        in.press_position = in.drag_position = {};
        in.drag_active = false;
    }

    // 10. Wheel.
    if (in.scroll.x != 0 || in.scroll.y != 0) {
        Vec2 ws = in.scroll;
        if (Node* t = dp.hover.scroll_target) {
            // Only the target changes here and scroll_display is left alone, unlike in the drags
            // above. The vertical sign is flipped because GLFW reports scrolling up as positive,
            // which has to lower the position.
            t->scroll.x = std::clamp(t->scroll.x + double(ws.x) * wheel_step, 0.0, t->scroll_max.x);
            t->scroll.y = std::clamp(t->scroll.y - double(ws.y) * wheel_step, 0.0, t->scroll_max.y);
        }
        // The hovered node's on_scroll runs in addition to scrolling the target box, not instead
        // of it.
        if (Interactable_Data* d = node_interactable(dp.hover.interactable); d && d->handlers.on_scroll) {
            d->handlers.on_scroll(d->handlers.user, ws.x, ws.y);
            if (!dp.after_handler()) return finish();
        }
    }

    // 11-12. Keys and characters, one by one in the order they were typed. Events that arrive
    // while a handler runs wait for the next frame.
    std::vector<Typed_Event> typed;
    typed.swap(in.typed_events);
    for (const Typed_Event& ev : typed) {
        if (w->_destroyed) break;
        if (ev.kind == Typed_Kind::Char) {
            Interactable_Data* d = node_interactable(in.focused);
            // Characters typed with no focused node, or one without on_char, are dropped.
            if (!d || !d->handlers.on_char) continue;
            d->handlers.on_char(d->handlers.user, ev.code_point);
            if (!dp.after_handler()) return finish();
            continue;
        }
        const Key_Event& k = ev.key;
        // Each stage runs only if the earlier ones left the key alone: global hook, screen hooks,
        // focused node, built-in keys, then copy.
        bool consumed = false;
        if (ui.global_key_hook) {
            consumed = ui.global_key_hook(k.key, k.mods);
            if (!dp.after_handler()) return finish();
        }
        if (!consumed) {
            auto screens = window_exclusive_screens(w);
            // A copy, because a hook may add or delete screens during the loop. It is walked from
            // the back, so the topmost screen is asked first.
            std::vector<Screen*> list(screens.begin(), screens.end());
            for (size_t s = list.size(); s-- > 0 && !consumed;) {
                Screen* sc = list[s];
                // Re-check membership: an earlier hook may have deleted this screen.
                if (std::find(w->_screens.begin(), w->_screens.end(), sc) == w->_screens.end()) continue;
                if (!sc || sc->hidden || !sc->key_hook) continue;
                consumed = sc->key_hook(sc->user, k.key, k.mods);
                if (!dp.after_handler()) return finish();
            }
        }
        if (!consumed && in.focused) {
            Interactable_Data* d = node_interactable(in.focused);
            if (d && d->handlers.on_key) {
                consumed = d->handlers.on_key(d->handlers.user, k.key, k.mods);
                if (!dp.after_handler()) return finish();
            }
            // The toolkit's own keys on the focused node consume the key, so Tab moves the
            // focus once and not again below.
            if (!consumed && k.action == 1 && in.focused) {
                if (k.key == key_tab) {
                    focus_next(w, (k.mods & mod_shift) != 0);
                    consumed = true;
                } else if (k.key == key_enter || k.key == key_space) {
                    // Enter and Space act as a click. This block requires action 1, GLFW's press,
                    // so holding the key does not click repeatedly.
                    Interactable_Data* fd = node_interactable(in.focused);
                    if (fd && !fd->handlers.suppress_defaults && fd->handlers.on_click) {
                        fd->handlers.on_click(fd->handlers.user);
                        consumed = true;
                        if (!dp.after_handler()) return finish();
                    }
                } else if (k.key == key_escape) {
                    in.focused = nullptr;
                    consumed = true;
                }
            }
        }
        if (!consumed) {
            // Tab with nothing focused arrives here, so the keyboard can bring focus into the
            // window.
            if (k.key == key_tab) {
                focus_next(w, (k.mods & mod_shift) != 0);
                consumed = true;
            } else if (k.key == key_escape) {
                in.focused = nullptr;
                consumed = true;
            }
        }
        if (!consumed && (k.mods & mod_control) && k.key == key_c) {
            if (Text_Data* td = node_text(in.text_selected_node); td && td->selection_active) {
                std::string_view shown = shown_text(*td);
                int64_t len = int64_t(shown.size());
                // The caret may lie before the anchor, and the text may have become shorter since
                // it was selected. Anchor 12, caret 4 and a length of 10 copy bytes 4 to 10.
                int64_t a = std::clamp<int64_t>(std::min(td->selection_anchor, td->selection_caret), 0, len);
                int64_t b = std::clamp<int64_t>(std::max(td->selection_anchor, td->selection_caret), 0, len);
                if (b > a) clipboard_set(shown.substr(size_t(a), size_t(b - a)), w);
            }
        }
    }
    if (w->_destroyed) return finish();
    // Keep the queue's storage for the next frame's events.
    typed.clear();
    // If a handler queued new events, they stay in place and this emptied vector is simply
    // discarded.
    if (in.typed_events.empty()) in.typed_events.swap(typed);

    // 13. Dropped paths: to the first visible input screen (never a hidden one).
    if (in.drop_count > 0) {
        std::string_view views[drop_max_paths];
        auto paths = input_drop_paths(in, views);
        std::vector<std::string> copies(paths.begin(), paths.end());  // the hook may drop more
        std::vector<std::string_view> list(copies.begin(), copies.end());
        // Reset before the hook runs, so paths dropped during it are kept for the next call.
        in.drop_count = 0;
        for (Screen* s : window_exclusive_screens(w)) {
            if (!s || s->hidden) continue;
            if (s->drop_hook) {
                s->drop_hook(s->user, std::span<const std::string_view>(list));
                if (!dp.after_handler()) return finish();
            }
            // The search ends at the first screen that is not hidden. If it has no drop_hook, the
            // paths are discarded.
            break;
        }
    }

    // 14. Pointer shape.
    if (in.scroll_drag)
        shape = in.scroll_drag_axis == 0 ? Cursor::Resize_Horizontal : Cursor::Resize_Vertical;
    else if (in.text_selected_node && in.mouse_down[0])
        shape = Cursor::Text;
    else if (Interactable_Data* pd = node_interactable(in.pressed); pd && in.mouse_down[0])
        shape = pd->cursor;
    else if (in.pan_scroll)
        shape = Cursor::Default;
    // GLFW is called only when the shape changes, not on every frame.
    if (shape != in.cursor_shape) {
        in.cursor_shape = shape;
        if (w->_glfw && ui.cursors_created) glfwSetCursor(w->_glfw, ui.standard_cursors[int(shape)]);
    }

    // 15.
    in.mouse_pressed = false;
    // The press and release flags and the wheel amount last for one call. Left set, they would
    // repeat the press, click or scroll on the next one.
    in.mouse_released = false;
    in.scroll = {};
    finish();
}

}  // namespace qv
