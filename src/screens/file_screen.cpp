/*
 * Creates the file screen and ties its File_Screen state to the screen's root node, then moves
 * that state between bound and detached. Binding a project resets dialog state and stores its
 * summary; detaching saves the editor's state before dropping the pointers to it. The functions
 * reach the state through screen->user and do nothing when there is none.
 */
#include "screens/file_screen.h"

#include "app/app_state.h"
#include "screens/placeholder.h"

namespace qv {

static void file_screen_state_destroy(void* user) { delete static_cast<File_Screen*>(user); }

// options.summary is refilled from the screen's own summary fields, so the two must be updated
// together.
static void keep_summary(File_Screen& fs, const Project_Summary& s) {
    fs.summary_name = s.name;
    fs.summary_path = s.path;
    fs.summary_branch = s.branch;
    fs.options.summary = {fs.summary_name, fs.summary_path, fs.summary_branch, {}, s.project};
}

Screen* file_screen(const File_Screen_Options& options) {
    auto* fs = new (std::nothrow) File_Screen;
    if (!fs) return nullptr;
    fs->options = options;
    keep_summary(*fs, options.summary);
    // The root is given the function that deletes fs. Before it exists fs is deleted by hand;
    // afterwards a failure destroys only the root.
    Node* root = screen_frame_root(fs, file_screen_state_destroy);
    if (!root) {
        delete fs;
        return nullptr;
    }
    Screen* s = make_screen(root, nullptr, 0, false, false, fs, nullptr, nullptr, false);
    if (!s) destroy_node(root, nullptr);
    return s;
}

File_Screen* file_screen_state(Screen* screen) {
    return screen ? static_cast<File_Screen*>(screen->user) : nullptr;
}

void file_screen_bind_project(Screen* screen, const Project_Summary& summary) {
    File_Screen* fs = file_screen_state(screen);
    if (!fs) return;
    fs->save_dialog_open = fs->unsaved_modal_open = false;
    fs->pending_folder.clear();
    keep_summary(*fs, summary);
    fs->bound = true;
}

void file_screen_focus_editor(Screen* screen) {
    File_Screen* fs = file_screen_state(screen);
    if (!fs || !screen->_window) return;
    // An open dialog or the grammar bar keeps the focus it has.
    if (fs->save_dialog_open || fs->unsaved_modal_open || fs->grammar_bar_shown) return;
    if (fs->editor && fs->editor->buffer && fs->editor_input)
        screen->_window->_input.focused = fs->editor_input;
    else
        screen->_window->_input.focused = nullptr;
}

void file_screen_store_panes(Screen* screen) {
    File_Screen* fs = file_screen_state(screen);
    if (!fs || !fs->bound) return;
    if (fs->editor && fs->editor->buffer) project_file_store_editor_state(*fs->editor);
}

void file_screen_detach_project(Screen* screen) {
    File_Screen* fs = file_screen_state(screen);
    if (!fs) return;
    // Must run before the lines below: storing needs both the editor and the bound flag.
    file_screen_store_panes(screen);
    fs->editor = nullptr;
    fs->editor_input = nullptr;
    fs->bound = false;
}

// Gives "src" for "src/a.cpp", but an empty view for "a.cpp" and for "/a.cpp"; only an empty path
// gives ".".
std::string_view path_dir_or_dot(std::string_view path) {
    if (path.empty()) return ".";
    size_t at = path.find_last_of("/\\");
    if (at == std::string_view::npos) return path.substr(0, 0);
    return path.substr(0, at);
}

}  // namespace qv
