// The process-wide state of the application shell: the window and its five screens, the project
// slots, settings, key map, themes with the interface palette, the four font sets and the
// application folders. Start-up fills it, the frame loop reads and changes it, shut-down frees it.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/app_fonts.h"
#include "app/keymap.h"
#include "app/settings.h"
#include "app/theme.h"
#include "core/project.h"

namespace qv {

struct Window;
struct Screen;

inline constexpr int project_slot_count = 10;

// One open project as the home screen lists it. Copies, so a list outlives changes to the slots.
struct Home_Project {
    int64_t slot = -1;
    std::string name;
    std::string root;
    std::string file;  // the active file: its untitled name or its path; empty without files
    std::string branch;
    std::string opened;
};

struct App_State {
    App_Fonts fonts;  // title, display (toolkit default), monospace, emoji (toolkit fallback)

    std::string profile_folder;
    std::string config_folder;  // settings.json
    std::string data_folder;    // resources override, compiled grammars
    std::string cache_folder;   // grammar build folders
    std::string state_folder;   // session.json, buffers/

    Window* main_window = nullptr;
    Screen* home_screen = nullptr;
    Screen* file_screen = nullptr;
    Screen* explorer_screen = nullptr;
    Screen* terminal_screen = nullptr;
    Screen* settings_screen = nullptr;  // a hidden placeholder until the page is first opened
    Screen* settings_return = nullptr;  // shown again when settings close; null: the home screen

    std::array<Project, project_slot_count> projects{};
    std::array<uint8_t, project_slot_count> project_used{};
    int64_t active_slot = -1;
    std::vector<Home_Project> home_projects;

    bool rebuild_theme = false;
    bool rebuild_home = false;
    bool session_existed = false;
    bool session_restored = false;
    // When unsaved edits are next stored (steady clock, nanoseconds; 0: nothing due). The frame
    // loop need not run before then for the store's sake.
    int64_t next_autosave_time = 0;
    // Quitting: the unsaved text is on disk already, or the user chose to leave it.
    bool quit_stored = false;
    bool quit_without_store = false;

    Keymap keymap;
    Settings settings;
    std::vector<Loaded_Theme> themes;
    int64_t current_theme = -1;
    UI_Palette ui_palette;

    bool dev_overlay_enabled = false;
    bool dev_overlay_f3_held = false;
};

// The one application state of the process.
App_State& app_state();

// The current theme, or null before one is chosen.
Loaded_Theme* app_current_theme();

}  // namespace qv
