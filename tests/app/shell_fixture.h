// The project slots and the session of the one App_State, set up without a window: a state
// folder of its own, a file screen (not in a window) so that slots can be switched, and helpers
// to quit and start again in the same folders.
#pragma once
#include <string>

#include "app/app_state.h"
#include "app/project_index.h"
#include "app/project_slots.h"
#include "app/session.h"
#include "platform/files.h"
#include "screens/file_screen.h"
#include "app/startup.h"
#include "support/test_support.h"
#include "ui/window.h"

namespace qv::test {

inline void clear_slots() {
    App_State& app = app_state();
    for (int i = 0; i < project_slot_count; i++) {
        project_destroy(app.projects[size_t(i)]);
        app.project_used[size_t(i)] = 0;
    }
    app.active_slot = -1;
}

// Gives a file record this text, not modified. A buffer already loaded is rewritten in place:
// the file screen's editors hold the file's buffer while a pane shows it.
inline void put_text(Project_File& f, std::string_view text) {
    if (!f.buffer) {
        f.buffer = buffer_from_text(text);
        return;
    }
    buffer_replace(*f.buffer, 0, buffer_length(f.buffer.get()), text);
    f.buffer->modified = false;
}

struct Shell_Fixture {
    Temp_Dir state;
    Temp_Dir work;  // project folders

    Shell_Fixture() {
        project_index_install_hook();
        clear_slots();
        App_State& app = app_state();
        app.state_folder = state.path;
        app.session_existed = app.session_restored = false;
        app.rebuild_home = false;
        app.file_screen = file_screen(app_file_screen_options());
    }
    ~Shell_Fixture() {
        App_State& app = app_state();
        // The screen's editors point into the slots' files: release them before the slots go.
        if (app.file_screen) file_screen_detach_project(app.file_screen);
        clear_slots();
        if (app.file_screen) delete_screen(app.file_screen);
        app.file_screen = nullptr;
        app.state_folder.clear();
        app.session_existed = app.session_restored = false;
    }

    // A new run in the same folders: slots emptied, the session file looked for again.
    void restart() {
        App_State& app = app_state();
        if (app.file_screen) file_screen_detach_project(app.file_screen);
        clear_slots();
        if (app.file_screen) delete_screen(app.file_screen);
        app.file_screen = file_screen(app_file_screen_options());
        app.session_restored = false;
        app.session_existed = file_stat(session_file_path()).has_value();
    }

    // A project folder below `work` with a few files.
    std::string folder(const std::string& name) {
        std::string root = work.file(name);
        make_dirs(root);
        return root;
    }

    Project& slot(int64_t s) { return app_state().projects[size_t(s)]; }
    bool used(int64_t s) { return app_state().project_used[size_t(s)] != 0; }
};

}  // namespace qv::test
