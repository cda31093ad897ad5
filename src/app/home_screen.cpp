#include "app/home_screen.h"

#include "screens/placeholder.h"

namespace qv {

static void home_destroy(void* user) { delete static_cast<Home_State*>(user); }

Screen* home_screen(const Home_Options& options) {
    auto* hs = new (std::nothrow) Home_State;
    if (!hs) return nullptr;
    hs->options = options;
    Node* root = screen_frame_root(hs, home_destroy);
    if (!root) {
        delete hs;
        return nullptr;
    }
    Screen* s = make_screen(root, nullptr, 0, true, false, hs, nullptr, nullptr, false);
    if (!s) destroy_node(root, nullptr);
    return s;
}

Home_State* home_state(Screen* screen) { return screen ? static_cast<Home_State*>(screen->user) : nullptr; }

Home_Options app_home_options() {
    App_State& app = app_state();
    Home_Options o;
    o.projects = app.home_projects;
    o.can_resume = app.session_existed && !app.session_restored;
    o.background = "demo/aurora.png";
    o.main_window = &app.main_window;
    o.user = &app;
    o.on_action = home_handle_action;
    return o;
}

void home_handle_action(void* user, int64_t action, std::string_view text) {
    (void)user;
    (void)action;
    (void)text;
}

void go_home_screen() {
    App_State& app = app_state();
    if (app.home_screen) screen_show_alone(app.home_screen);
}

}  // namespace qv
