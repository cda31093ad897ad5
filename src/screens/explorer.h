// The file explorer as the shell sees it: its builder, the state fields the frame loop reads and
// the calls start-up, the theme rebuild and the key hook make. Its places, folder tree, filter
// and file operations are not built yet: the screen shows the interface background.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/window.h"

namespace qv {

enum : uint32_t { explorer_mode_browse = 0, explorer_mode_open_folder = 1, explorer_mode_new_file = 2 };

struct Explorer {
    uint32_t mode = explorer_mode_browse;
    Screen* return_screen = nullptr;
    std::string folder;               // absolute; empty until one is shown
    bool dialog_open = false;         // the rename or delete dialog
    std::vector<std::string> places;  // "Home", "Root", the active project, the drive roots
    std::string filter;
    std::string status;
};

// The explorer screen; its user data is the Explorer, which explorer_destroy frees (not the
// screen's tree). Null when memory runs out.
Screen* explorer_screen();
Explorer* explorer_state(Screen* screen);
void explorer_destroy(Explorer* explorer);
void explorer_refresh_locations(Explorer* explorer);
// Makes the folder absolute (empty: the profile folder), stores it, clears the filter and reads it.
void explorer_set_dir(Explorer* explorer, std::string_view folder);
// Shows the explorer alone in the given mode; the explorer screen, or null when there is none.
Screen* explorer_open(uint32_t mode, std::string_view folder, Screen* return_screen);

}  // namespace qv
