#include "app/app_state.h"

namespace qv {

App_State& app_state() {
    static App_State* state = new App_State;  // lives to the end of the process
    return *state;
}

Loaded_Theme* app_current_theme() {
    App_State& app = app_state();
    if (app.current_theme < 0 || app.current_theme >= int64_t(app.themes.size())) return nullptr;
    return &app.themes[size_t(app.current_theme)];
}

}  // namespace qv
