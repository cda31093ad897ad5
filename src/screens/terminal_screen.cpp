#include "screens/terminal_screen.h"

#include "app/app_state.h"
#include "platform/process.h"
#include "screens/placeholder.h"

namespace qv {

Screen* terminal_screen_build() {
    auto* ts = new (std::nothrow) Terminal_Screen;
    if (!ts) return nullptr;
    Node* root = screen_frame_root(nullptr, nullptr);
    if (!root) {
        delete ts;
        return nullptr;
    }
    Screen* s = make_screen(root, nullptr, 0, false, false, ts, nullptr, nullptr, true);
    if (!s) {
        destroy_node(root, nullptr);
        delete ts;
        return nullptr;
    }
    ts->screen = s;
    ts->root = root;
    return s;
}

Terminal_Screen* terminal_screen_state(Screen* screen) {
    return screen ? static_cast<Terminal_Screen*>(screen->user) : nullptr;
}

void terminal_screen_apply_style(Terminal_Screen* ts) {
    if (!ts || !ts->root) return;
    if (Box_Data* b = node_box(ts->root)) b->style.background = paint_solid(app_state().ui_palette.bg);
    mark_dirty(ts->root);
}

void terminal_screen_open(std::string_view folder, Screen* return_to) {
    Screen* s = app_state().terminal_screen;
    Terminal_Screen* ts = terminal_screen_state(s);
    if (!ts) return;
    if (return_to && return_to != s) ts->return_screen = return_to;
    ts->working_folder = std::string(folder);
    screen_show_alone(s);
}

void terminal_screen_destroy(Screen* screen) {
    Terminal_Screen* ts = terminal_screen_state(screen);
    if (!ts) return;
    // Openers run in their own process groups: each group is asked to end, killed after a grace
    // period, and reaped.
    for (Process& p : ts->openers) {
        process_terminate(p);
        process_close_pipes(p);
    }
    ts->openers.clear();
    delete ts;
    screen->user = nullptr;
}

}  // namespace qv
