// The file editing screen as the shell sees it: its builder, its state record and the calls the
// start-up, the theme rebuild and the project slots make on it. The panes, the editor surface,
// the popups and the dialogs are not built yet: the screen shows the interface background.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/editor.h"
#include "core/project.h"
#include "ui/window.h"

namespace qv {

struct File_Screen_Options {
    Project_Summary summary;        // of the active slot; all empty when none
    Window** main_window = nullptr; // the App_State field
    void (*go_home)() = nullptr;    // run when the user leaves for the home screen
};

struct File_Screen {
    File_Screen_Options options;
    std::string summary_name, summary_path, summary_branch;  // the summary's own copies
    bool bound = false;             // showing a project
    Editor* editor = nullptr;       // the active pane's editor
    Node* editor_input = nullptr;   // the active pane's input node
    Node* mode_label = nullptr;
    bool save_dialog_open = false;
    bool unsaved_modal_open = false;
    bool grammar_bar_shown = false;
    Node* grammar_bar = nullptr;
    std::string pending_folder;
};

// Always a screen (null only when memory runs out); its user data is the File_Screen.
Screen* file_screen(const File_Screen_Options& options);
File_Screen* file_screen_state(Screen* screen);

void file_screen_bind_project(Screen* screen, const Project_Summary& summary);
void file_screen_focus_editor(Screen* screen);
void file_screen_store_panes(Screen* screen);
void file_screen_detach_project(Screen* screen);

// The folder part of a path (before its last "/" or "\\"), "." for an empty path.
std::string_view path_dir_or_dot(std::string_view path);

}  // namespace qv
