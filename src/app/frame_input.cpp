/*
 * Empties the window's input queues once a frame, offering key presses and then dropped paths to
 * hooks. Keys are handled one at a time in order, so what one press shows or hides already counts
 * for the next. Character and pointer events are discarded unread.
 */
#include "app/frame_input.h"

#include "ui/window_input.h"

namespace qv {

void frame_process_input(Window* window) {
    if (!window) return;
    Input_State& in = window->_input;
    UI_Shared_State& ui = ui_state();
    // The count is capped at the queue's size to keep the index inside key_events.
    int64_t keys = std::min<int64_t>(in.key_event_count, key_queue_size);
    for (int64_t i = 0; i < keys; ++i) {
        Key_Event ev = in.key_events[i];
        if (ui.global_key_hook && ui.global_key_hook(ev.key, ev.mods)) continue;
        // Screens are kept in z order: the last is on top. Hooks may show or hide screens.
        std::vector<Screen*> screens = window->_screens;
        for (auto it = screens.rbegin(); it != screens.rend(); ++it) {
            Screen* s = *it;
            if (s->hidden || !s->key_hook) continue;
            if (s->key_hook(s->user, ev.key, ev.mods)) break;
        }
    }
    in.key_event_count = 0;
    in.char_event_count = 0;
    in.pointer_event_count = 0;

    if (in.drop_count > 0) {
        std::string_view views[drop_max_paths];
        std::span<const std::string_view> paths = input_drop_paths(in, views);
        std::vector<Screen*> screens = window->_screens;
        for (auto it = screens.rbegin(); it != screens.rend(); ++it) {
            Screen* s = *it;
            if (s->hidden) continue;
            // Unlike a key, a drop stops at the top visible screen even when that screen has no
            // hook.
            if (s->drop_hook) s->drop_hook(s->user, paths);
            break;
        }
        in.drop_count = 0;
    }
}

}  // namespace qv
