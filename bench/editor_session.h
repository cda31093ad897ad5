// The editor started in a fresh profile with one file open, for benchmarks that drive frames
// through app_frame; and the clocks they read.
#pragma once

#include <ctime>
#include <sstream>
#include <string>

#include "app/app_state.h"
#include "app/startup.h"
#include "core/project.h"
#include "platform/files.h"
#include "platform/system.h"
#include "screens/file_screen/file_screen.h"

namespace qv {

inline double now(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// A temporary folder holding the XDG folders and `name` with `text`, opened at `line` in the
// editor's main window, ten frames in; with `cache_dir`, that folder is the cache (a grammar built
// once per run). `ok` is false without a window or the file.
struct Editor_Session {
    std::string dir;
    bool ok = false;
    Editor_Session(const std::string& name, const std::string& text, int64_t line,
                   const std::string& cache_dir = "") {
        char tmpl[] = "/tmp/qvbench-XXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : "";
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
            env_set(v, dir + "/" + v);
        if (!cache_dir.empty()) env_set("XDG_CACHE_HOME", cache_dir);
        std::string path = dir + "/" + name;
        std::ostringstream out;
        if (!file_write_atomic(path, text) || init(out) != Init_Result::Ok) return;
        App_State& app = app_state();
        app.projects[0] = project_make("bench", dir, path, "", "");
        app.project_used[0] = 1;
        ok = file_screen_open_file(0, path, line, 0, true);
        for (int i = 0; i < 10; ++i) app_frame();
    }
    ~Editor_Session() {
        if (ok) deinit();
        if (!dir.empty()) remove_tree(dir);
    }
    Editor_Session(const Editor_Session&) = delete;
    Editor_Session& operator=(const Editor_Session&) = delete;
};

}  // namespace qv
