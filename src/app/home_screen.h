// The home screen as the shell builds it: its options and the callbacks start-up installs. The
// composition itself (image, title, taglines, buttons, session card, project list) is not built
// yet: the screen shows the interface background.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "ui/window.h"

namespace qv {

using Home_Action_Proc = void (*)(void* user, int64_t action, std::string_view text);

struct Home_Options {
    std::vector<Home_Project> projects;  // the active slot first
    bool can_resume = false;             // a session file existed and was not restored
    std::string background;              // resource name of the background image
    Window** main_window = nullptr;
    void* user = nullptr;
    Home_Action_Proc on_action = nullptr;
};

struct Home_State {
    Home_Options options;
};

// Null only when memory runs out; the tree owns the Home_State.
Screen* home_screen(const Home_Options& options);
Home_State* home_state(Screen* screen);

// The options start-up and the rebuilds give the home screen.
Home_Options app_home_options();

// Performs a home action (0 switch to a slot, ...); the actions come with the home screen's own
// controls.
void home_handle_action(void* user, int64_t action, std::string_view text);
// Leaves the file screen for the home screen.
void go_home_screen();

}  // namespace qv
