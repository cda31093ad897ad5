/*
 * Creates the explorer's screen and state and points them at a folder. The Explorer travels as the
 * screen's user data, and explorer_state gets it back from there. explorer_open takes the screen
 * stored in app_state, sets the mode and return screen, refreshes the places and the folder, and
 * only then shows it.
 */
#include "screens/explorer.h"

#include "app/app_state.h"
#include "platform/files.h"
#include "screens/placeholder.h"

namespace qv {

Screen* explorer_screen() {
    auto* ex = new (std::nothrow) Explorer;
    if (!ex) return nullptr;
    Node* root = screen_frame_root(nullptr, nullptr);
    if (!root) {
        delete ex;
        return nullptr;
    }
    Screen* s = make_screen(root, nullptr, 0, false, false, ex, nullptr, nullptr, false);
    if (!s) {
        // Without a screen to own them, the node tree and the Explorer are both freed here.
        destroy_node(root, nullptr);
        delete ex;
    }
    return s;
}

Explorer* explorer_state(Screen* screen) { return screen ? static_cast<Explorer*>(screen->user) : nullptr; }

void explorer_destroy(Explorer* explorer) { delete explorer; }

void explorer_refresh_locations(Explorer* explorer) {
    if (!explorer) return;
    App_State& app = app_state();
    explorer->places.clear();
    explorer->places.push_back(app.profile_folder);
    explorer->places.push_back("/");
    // active_slot is checked against both bounds before it indexes the project arrays.
    if (app.active_slot >= 0 && app.active_slot < project_slot_count && app.project_used[size_t(app.active_slot)])
        explorer->places.push_back(app.projects[size_t(app.active_slot)].root);
}

void explorer_set_dir(Explorer* explorer, std::string_view folder) {
    if (!explorer) return;
    std::string path = folder.empty() ? app_state().profile_folder : std::string(folder);
    // A path that cannot be made absolute is kept as given.
    if (auto abs = path_absolute(path)) path = *abs;
    explorer->folder = path;
    explorer->filter.clear();
    auto info = file_stat(path);
    explorer->status = info && info->kind == File_Kind::Directory ? std::string() : std::string("Cannot read directory");
}

Screen* explorer_open(uint32_t mode, std::string_view folder, Screen* return_screen) {
    Screen* s = app_state().explorer_screen;
    Explorer* ex = explorer_state(s);
    if (!ex) return nullptr;
    ex->mode = mode;
    ex->return_screen = return_screen;
    explorer_refresh_locations(ex);
    explorer_set_dir(ex, folder);
    screen_show_alone(s);
    return s;
}

}  // namespace qv
