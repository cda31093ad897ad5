// The whole shell started in a real window with fresh XDG folders, a project in slot 0 bound to
// the file editing screen, and helpers to run frames and read pixels back.
#pragma once
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/startup.h"
#include "core/project.h"
#include "platform/system.h"
#include "screens/file_screen.h"
#include "support/test_support.h"
#include "syntax/grammar_prompt.h"
#include "ui/render_gl.h"
#include "ui/window.h"
#include "ui/window_input.h"

namespace qv::test {

struct Rgba {
    int r = 0, g = 0, b = 0, a = 0;
};

struct Xdg_Folders {
    Temp_Dir dir;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    Xdg_Folders() {
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
            saved.emplace_back(v, env_get(v));
            env_set(v, dir.file(std::string(v)));
        }
    }
    ~Xdg_Folders() {
        for (auto& [k, v] : saved) {
            if (v) env_set(k, *v);
            else env_unset(k);
        }
    }
};

class File_Screen_Test : public ::testing::Test {
protected:
    Xdg_Folders xdg;
    Temp_Dir work;
    std::ostringstream out;
    bool started = false;
    std::vector<uint8_t> pixels;

    void start() {
        ASSERT_EQ(init(out), Init_Result::Ok) << "no window: is DISPLAY set?";
        started = true;
        for (int i = 0; i < 2; ++i) app_frame();
        // Tests beside this one map windows on the same display and take the focus; a focus loss
        // empties the input queue between a queued key and its frame. Every start makes a new
        // window, so this is done at each one.
        glfwSetWindowFocusCallback(app_state().main_window->_glfw, nullptr);
    }
    void TearDown() override {
        if (!started) return;
        deinit();
        App_State& app = app_state();
        for (int i = 0; i < project_slot_count; ++i)
            if (app.project_used[size_t(i)]) {
                project_destroy(app.projects[size_t(i)]);
                app.projects[size_t(i)] = Project{};
                app.project_used[size_t(i)] = 0;
            }
        app.active_slot = -1;
    }
    File_Screen* fs() { return file_screen_state(app_state().file_screen); }
    Window* window() { return app_state().main_window; }

    // A project in slot 0 on the work folder, showing `name` with `text`, bound and shown.
    Project& open_project(const std::string& name, const std::string& text) {
        std::string path = work.write(name, text);
        App_State& app = app_state();
        app.projects[0] = project_make("", work.path, path, "main", "");
        app.project_used[0] = 1;
        app.active_slot = 0;
        file_screen_bind_project(app.file_screen, project_summary(&app.projects[0]));
        screen_show_alone(app.file_screen);
        return app.projects[0];
    }

    // Keeps the language server out of a test that is not about it: supervision counts the start
    // as made (with no client it then stays idle) and a server already running is stopped.
    void no_language_server() {
        File_Screen* f = fs();
        project_file_lsp_stop(f->active_editor->project);
        f->lsp_started = true;
        f->lsp_start_delay = 0;
    }
    // A C file without a compiled grammar raises the download question, which holds the keyboard
    // from the next frame: tests that type answer "Not now" as a user would.
    void decline_grammar_question() {
        if (parser_prompt_pending()) parser_prompt_decline();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) app_frame();
    }
    // One key press as the window system delivers it: the key, then its character if it makes
    // one, then the release; one frame.
    void press(int k, int mods = 0, uint32_t ch = 0) {
        window_on_key(window(), k, 0, GLFW_PRESS, mods);
        if (ch) window_on_char(window(), ch);
        window_on_key(window(), k, 0, GLFW_RELEASE, mods);
        app_frame();
    }
    // Frames until pred holds (at most timeout_ms).
    template <class Pred>
    bool frames_until(Pred pred, int timeout_ms = 20000) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < until) {
            app_frame();
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return pred();
    }
    // Paints the window once more with a steady caret and reads it back.
    void paint() {
        if (File_Screen* f = fs())
            for (File_Pane& p : f->panes) p.surface.caret_on = true;
        render_window_frame(window());
        pixels = read_framebuffer(window());
        ASSERT_FALSE(pixels.empty());
    }
    float scale() const { return app_state().main_window->_framebuffer.width / app_state().main_window->_view_size.width; }
    // The pixel under a logical point.
    Rgba at(float lx, float ly) const {
        Window* w = app_state().main_window;
        int fw = int(w->_framebuffer.width), fh = int(w->_framebuffer.height);
        int x = int(lx * scale()), y = int(ly * scale());
        if (x < 0 || y < 0 || x >= fw || y >= fh) return {};
        const uint8_t* p = &pixels[(size_t(fh - 1 - y) * size_t(fw) + size_t(x)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    void save_png(const std::string& path) const;
};

inline int channel(float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }
inline int distance(Rgba a, Color c) {
    return std::max({std::abs(a.r - channel(c.r)), std::abs(a.g - channel(c.g)), std::abs(a.b - channel(c.b))});
}
inline int distance(Rgba a, Rgba b) { return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}); }
// c over base with c's alpha.
inline Rgba blend(Color c, Rgba base) {
    auto mix = [&](float v, int b) { return int(std::lround(v * 255 * c.a + float(b) * (1 - c.a))); };
    return {mix(c.r, base.r), mix(c.g, base.g), mix(c.b, base.b), 255};
}

}  // namespace qv::test
