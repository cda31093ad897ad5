// The frame loop, the application key hook, the theme and home rebuilds and shut-down.
#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "app/app_state.h"
#include "app/dev_overlay.h"
#include "app/home_screen.h"
#include "app/image_cache.h"
#include "app/project_slots.h"
#include "app/session.h"
#include "app/startup.h"
#include "core/key_codes.h"
#include "core/languages.h"
#include "syntax/grammar_prompt.h"
#include "syntax/syntax.h"
#include "platform/files.h"
#include "platform/frame_schedule.h"
#include "platform/startup_timings.h"
#include "screens/explorer.h"
#include "screens/file_screen.h"
#include "screens/settings_page.h"
#include "screens/terminal_screen.h"
#include "ui/glyph_cache.h"
#include "ui/input_dispatch.h"
#include "ui/present.h"
#include "ui/render_gl.h"
#include "ui/update.h"
#include "ui/window.h"

namespace qv {

// Whether the last app_frame drew and swapped (the loop paces and keeps going after one).
static bool g_frame_drawn = false;

static bool visible(const Screen* s) { return s && !s->hidden; }

Screen* app_top_visible_screen() {
    App_State& app = app_state();
    for (Screen* s : {app.settings_screen, app.terminal_screen, app.explorer_screen, app.file_screen})
        if (visible(s)) return s;
    return app.home_screen;
}

bool app_key_hook(int32_t key, int32_t mods) {
    App_State& app = app_state();
    int32_t m = mods & int32_t(mod::All);
    if (key == GLFW_KEY_F3 && m == 0) {
        if (!app.dev_overlay_f3_held) {
            app.dev_overlay_f3_held = true;
            app.dev_overlay_enabled = !app.dev_overlay_enabled;
        }
        return true;
    }
    if (key == GLFW_KEY_COMMA && m == int32_t(mod::Control)) {
        if (visible(app.settings_screen)) return false;
        if (visible(app.file_screen)) {
            File_Screen* fs = file_screen_state(app.file_screen);
            if (fs && (fs->save_dialog_open || fs->unsaved_modal_open || fs->grammar_prompt_open || fs->disk_banner_open))
                return false;
        }
        if (visible(app.explorer_screen)) {
            Explorer* ex = explorer_state(app.explorer_screen);
            if (ex && ex->dialog_open) return false;
        }
        Screen* back = nullptr;
        for (Screen* s : {app.terminal_screen, app.explorer_screen, app.file_screen})
            if (visible(s)) {
                back = s;
                break;
            }
        if (!back) back = app.home_screen;
        if (!back) return false;
        settings_open(back);
        return true;
    }
    return false;
}

// A screen pointer that named an old screen names its replacement.
static void remap(Screen*& p, Screen* old_home, Screen* new_home, Screen* old_file, Screen* new_file,
                  Screen* old_explorer, Screen* new_explorer) {
    if (!p) return;
    if (p == old_home) p = new_home;
    else if (p == old_file) p = new_file;
    else if (p == old_explorer) p = new_explorer;
}

void app_rebuild_theme() {
    App_State& app = app_state();
    if (!app.home_screen || !app.file_screen) return;

    // 1-2.
    std::vector<Home_Project> new_projects = app_home_projects();
    bool terminal_was = visible(app.terminal_screen), file_was = visible(app.file_screen),
         explorer_was = visible(app.explorer_screen), settings_was = visible(app.settings_screen);

    // 3. The active editor's place, so the rebuilt screen shows the same spot.
    struct Kept {
        Key_Mode mode;
        int64_t cursor, anchor, desired_column;
        double scroll;
        float scroll_x;
    };
    std::optional<Kept> kept;
    File_Screen* old_fs = file_screen_state(app.file_screen);
    if (old_fs && old_fs->bound && old_fs->active_editor && old_fs->active_editor->buffer) {
        file_screen_store_panes(app.file_screen);
        Editor& e = *old_fs->active_editor;
        kept = Kept{e.mode, std::max<int64_t>(e.cursor, 0), std::max<int64_t>(e.anchor, 0), e.desired_column,
                    e.scroll, e.scroll_x};
    }

    // 4-5. Fonts: new sets in place before the old ones go.
    Font_Settings fonts = app_font_settings_for(app.settings, app.themes, app.current_theme);
    app_fonts_rebuild(app.fonts, fonts);

    // 6. The terminal is kept and restyled.
    if (Terminal_Screen* ts = terminal_screen_state(app.terminal_screen)) terminal_screen_apply_style(ts);

    // 7. New screens.
    std::vector<Home_Project> old_projects = std::move(app.home_projects);
    app.home_projects = std::move(new_projects);
    Screen* old_home = app.home_screen;
    Screen* old_file = app.file_screen;
    Screen* old_explorer = app.explorer_screen;
    Screen* old_settings = app.settings_screen;
    Screen* new_home = home_screen(app_home_options());
    Screen* new_file = file_screen(app_file_screen_options());
    Screen* new_explorer = explorer_screen();
    Screen* new_settings = settings_was ? settings_screen() : nullptr;
    if (!new_home || !new_file) {
        // Out of memory: keep the old screens rather than leave a hole.
        if (new_home) delete_screen(new_home);
        if (new_file) delete_screen(new_file);
        if (new_explorer) {
            explorer_destroy(explorer_state(new_explorer));
            delete_screen(new_explorer);
        }
        if (new_settings) delete_screen(new_settings);
        app.home_projects = std::move(old_projects);
        return;
    }
    for (Screen* s : {new_home, new_file, new_explorer})
        if (s) s->drop_hook = app_on_drop;

    // 8. The explorer carries over its mode, return screen and folder.
    Explorer* old_ex = explorer_state(old_explorer);
    Explorer* new_ex = explorer_state(new_explorer);
    if (old_ex && new_ex) {
        new_ex->mode = old_ex->mode;
        new_ex->return_screen = old_ex->return_screen;
        if (!old_ex->folder.empty()) {
            explorer_refresh_locations(new_ex);
            explorer_set_dir(new_ex, old_ex->folder);
        }
        remap(new_ex->return_screen, old_home, new_home, old_file, new_file, old_explorer, new_explorer);
    }

    // 9. The editor where it was.
    if (kept) {
        Project_Summary summary;
        if (app.active_slot >= 0 && app.active_slot < project_slot_count && app.project_used[size_t(app.active_slot)])
            summary = project_summary(&app.projects[size_t(app.active_slot)]);
        file_screen_bind_project(new_file, summary);
        File_Screen* fs = file_screen_state(new_file);
        if (fs && fs->active_editor && fs->active_editor->buffer) {
            Editor& e = *fs->active_editor;
            int64_t len = fs->active_editor->buffer->gap.length;
            e.mode = kept->mode;
            e.cursor = std::min(kept->cursor, len);
            e.anchor = std::min(kept->anchor, len);
            e.desired_column = kept->desired_column;
            e.scroll = e.scroll_visual = kept->scroll;
            e.scroll_x = kept->scroll_x;
            e.follow_cursor = true;
            if (fs->mode_label) {
                set_text(fs->mode_label, e.mode == Key_Mode::Visual   ? "VISUAL"
                                         : e.mode == Key_Mode::Insert ? "INSERT"
                                                                      : "NORMAL");
                if (Input_State* in = node_input_state(fs->mode_label); in && in->text_selected_node == fs->mode_label)
                    forget_node_input(in, fs->mode_label);
            }
            project_file_store_editor_state(e);
        }
    }

    // 10-12. Every stored screen pointer follows its screen.
    remap(app.settings_return, old_home, new_home, old_file, new_file, old_explorer, new_explorer);
    window_replace_screen(old_home, new_home);
    window_replace_screen(old_file, new_file);
    if (new_explorer && old_explorer) window_replace_screen(old_explorer, new_explorer);
    if (new_settings && old_settings) window_replace_screen(old_settings, new_settings);
    if (Terminal_Screen* ts = terminal_screen_state(app.terminal_screen)) {
        remap(ts->return_screen, old_home, new_home, old_file, new_file, old_explorer, new_explorer);
        remap(ts->under_screen, old_home, new_home, old_file, new_file, old_explorer, new_explorer);
    }

    // 13-14.
    if (old_ex && new_explorer) explorer_destroy(old_ex);
    app.home_screen = new_home;
    app.file_screen = new_file;
    if (new_explorer) app.explorer_screen = new_explorer;
    if (new_settings) app.settings_screen = new_settings;

    // 15. One screen alone.
    if (settings_was && new_settings) screen_show_alone(new_settings);
    else if (terminal_was) screen_show_alone(app.terminal_screen);
    else if (file_was) {
        screen_show_alone(new_file);
        if (kept) file_screen_focus_editor(new_file);
    } else if (explorer_was && new_explorer) screen_show_alone(new_explorer);
    else screen_show_alone(new_home);
}

void app_rebuild_home() {
    App_State& app = app_state();
    if (!app.home_screen) return;
    std::vector<Home_Project> old_projects = std::move(app.home_projects);
    app.home_projects = app_home_projects();
    Screen* old_home = app.home_screen;
    Screen* new_home = home_screen(app_home_options());
    if (!new_home) {
        app.home_projects = std::move(old_projects);
        return;
    }
    new_home->drop_hook = app_on_drop;
    bool was_hidden = old_home->hidden;
    if (app.settings_return == old_home) app.settings_return = new_home;
    if (Terminal_Screen* ts = terminal_screen_state(app.terminal_screen)) {
        if (ts->return_screen == old_home) ts->return_screen = new_home;
        if (ts->under_screen == old_home) ts->under_screen = new_home;
    }
    if (Explorer* ex = explorer_state(app.explorer_screen); ex && ex->return_screen == old_home)
        ex->return_screen = new_home;
    window_replace_screen(old_home, new_home);
    app.home_screen = new_home;
    if (!was_hidden) screen_show_alone(new_home);
}

bool app_quit_ready() {
    App_State& app = app_state();
    if (app.quit_stored || app.quit_without_store) return true;
    bool any_used = false, unsaved = false;
    for (int s = 0; s < project_slot_count; s++) {
        if (!app.project_used[size_t(s)]) continue;
        any_used = true;
        for (const auto& f : app.projects[size_t(s)].files) unsaved |= project_file_has_unsaved(f.get());
    }
    if (!any_used) return true;
    std::string why;
    if (store_session(&why)) {
        app.quit_stored = true;
        return true;
    }
    std::fprintf(stderr, "[session] Could not store unsaved changes: %s\n", why.c_str());
    // Only unsaved text is worth holding the window open for; without a file screen to ask on,
    // the quit goes on (standard error has said why).
    File_Screen* fs = file_screen_state(app.file_screen);
    if (!unsaved || !fs) return true;
    if (app.file_screen->hidden) screen_show_alone(app.file_screen);
    file_quit_store_failed_show(fs, why);
    return false;
}

bool app_frame() {
    App_State& app = app_state();
    UI_Shared_State& ui = ui_state();
    Window* w = app.main_window;
    if (!w || !window_is_live(w)) return false;
    g_frame_drawn = false;
    ui_begin_frame();
    grow_glyph_atlas();
    if (!app.main_window || !window_is_live(app.main_window)) return false;
    if (glfwWindowShouldClose(w->_glfw)) {
        if (app_quit_ready()) return false;
        glfwSetWindowShouldClose(w->_glfw, GLFW_FALSE);
    }

    // A home shown since the last frame while a rebuild waited (or a stand-in, at start-up) is
    // built before it takes input.
    if (!app.rebuild_theme && app.rebuild_home && app.home_screen && !app.home_screen->hidden) {
        app.rebuild_home = false;
        app_rebuild_home();
    }
    process_input(w);

    std::vector<Screen*> screens = w->_screens;
    for (Screen* s : screens)
        if (!s->hidden) {
            update_node(s->root, ui.frame_dt);
            update_node(s->overlay, ui.frame_dt);
        }

    if (glfwGetKey(w->_glfw, GLFW_KEY_F3) != GLFW_PRESS) app.dev_overlay_f3_held = false;

    if (app.rebuild_theme) {
        app.rebuild_theme = false;
        app.rebuild_home = false;
        app_rebuild_theme();
    } else if (app.rebuild_home && app.home_screen && !app.home_screen->hidden) {
        // A hidden home waits: it is built again the first frame it is shown, before it is drawn.
        app.rebuild_home = false;
        app_rebuild_home();
    }

    session_autosave_update(steady_now_ns());

    dev_overlay_frame();

    // Both kept from GLFW's callbacks: asking the window system would cost a round trip a frame.
    if (!w->_iconified) {
        if (glfwGetCurrentContext() != w->_glfw) glfwMakeContextCurrent(w->_glfw);
        ui.current_window = w;
        window_sync_size(w);
        // A frame that would show what the window shows already is neither drawn nor swapped.
        if (w->_framebuffer.width > 0 && w->_framebuffer.height > 0 && render_window_frame_if_changed(w)) {
            static bool first_swap = true;
            if (first_swap) startup_mark("first frame drawn");
            if (image_cache_has_spent()) {
                // The driver rasterises on its own threads once flushed; this thread would only
                // wait for it in the swap.
                render_flush();
                image_cache_free_spent();
            }
            window_present(w);
            if (first_swap) startup_mark("first frame swapped");
            first_swap = false;
            g_frame_drawn = true;
        }
    }
    ui_end_frame();
    return true;
}

// The longest the loop sleeps with nothing asked for: a timer that forgot to ask is late by at
// most this much, and an idle editor wakes twice a second.
constexpr int64_t idle_wait_limit_ns = 500'000'000;

static int64_t refresh_interval_ns(GLFWwindow* window) {
    GLFWmonitor* monitor = window ? glfwGetWindowMonitor(window) : nullptr;
    if (!monitor) monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    int hz = mode && mode->refreshRate > 0 ? mode->refreshRate : 60;
    return 1'000'000'000 / std::clamp(hz, 30, 360);
}

static void post_empty_event() { glfwPostEmptyEvent(); }

// After a frame: returns at once when the frame drew (an animation may be running) or a frame
// was asked for; otherwise waits for an event, a request or the earliest asked-for time.
static void wait_until_due(bool drawn) {
    Frame_Due due = frame_schedule_take();
    if (drawn || due.requested) return;
    int64_t now = steady_now_ns();
    int64_t until = std::min(due.deadline_ns, now + idle_wait_limit_ns);
    if (until <= now || !frame_wait_begin(until)) return;
    glfwWaitEventsTimeout(double(until - now) / 1e9);
    frame_wait_end();
    ui_state().idle_ns += steady_now_ns() - now;
}

void app_run_frame_loop() {
    frame_set_waker(post_empty_event);
    int64_t interval = refresh_interval_ns(app_state().main_window ? app_state().main_window->_glfw : nullptr);
    int64_t last_start = steady_now_ns() - interval;
    for (;;) {
        // Never two frames within one refresh: where the swap does not wait for the display,
        // this is what keeps an animation at the display's pace.
        int64_t now = steady_now_ns();
        if (now < last_start + interval) {
            std::this_thread::sleep_for(std::chrono::nanoseconds(last_start + interval - now));
            ui_state().idle_ns += steady_now_ns() - now;
        }
        last_start = steady_now_ns();
        if (!app_state().main_window || !app_frame()) break;
        wait_until_due(g_frame_drawn);
    }
    frame_set_waker(nullptr);
    ui_end_frame();
}

void deinit() {
    App_State& app = app_state();
    // A background store still writing finishes first (its thread must not outlive the run).
    session_autosave_wait();

    // 1. Session: written while a project is open; a session the user never resumed survives.
    bool any_used = false;
    for (uint8_t u : app.project_used) any_used |= u != 0;
    if (any_used) {
        // Stored already when the window closed, or left behind by the user's choice.
        if (!app.quit_stored && !app.quit_without_store) store_session();
    } else if (!(app.session_existed && !app.session_restored)) {
        std::string path = session_file_path();
        if (!path.empty()) remove_file(path);
    }

    // 2. Terminal: stops its openers and frees its state.
    if (app.terminal_screen) terminal_screen_destroy(app.terminal_screen);

    // The explorer's state outlives its screen, which goes with the window.
    Explorer* explorer = explorer_state(app.explorer_screen);

    // 3. The window and its screens (the shared images first, while the context is there).
    if (app.main_window && !app.main_window->_destroyed) glfwMakeContextCurrent(app.main_window->_glfw);
    image_cache_release();
    if (app.main_window) {
        if (!app.main_window->_destroyed) {
            app.main_window->_destroyed = true;
            destroy_window_now(app.main_window);
        }
        app.main_window = nullptr;
    }

    // 4-5. Fonts, then the explorer (its icons are glyphs of those fonts).
    app_fonts_destroy(app.fonts);
    explorer_destroy(explorer);

    // 6.
    app.home_screen = app.file_screen = app.explorer_screen = app.terminal_screen = app.settings_screen = nullptr;
    app.settings_return = nullptr;

    // 7-10. Windows, cursors, glyph cache, variants, FreeType, GLFW.
    destroy_all_windows();
    fonts_deinit();  // glyph cache, variants, FreeType
    ui_shutdown();   // cursors, GLFW
    ui_state().global_key_hook = nullptr;
    ui_state().current_window = nullptr;
    ui_state().in_frame = false;
    ui_state().previous_frame_taken = false;
    ui_state().frame_dt = 0;

    // 11-17.
    keymap_destroy(app.keymap);
    for (int i = 0; i < project_slot_count; ++i) {
        project_destroy(app.projects[size_t(i)]);
        app.project_used[size_t(i)] = 0;
    }
    // The highlighting workers were only asked to stop; a grammar build's child is given a
    // moment and then ended, never waited for.
    syntax_shutdown();
    app.active_slot = -1;
    app.home_projects.clear();
    theme_destroy_all(app.themes);
    app.current_theme = -1;
    parser_prompt_clear();
    parser_prompt_destroy();
    language_registry_destroy();
    app.profile_folder.clear();
    app.config_folder.clear();
    app.data_folder.clear();
    app.cache_folder.clear();
    app.state_folder.clear();
    app.settings = Settings{};
    app.rebuild_theme = app.rebuild_home = false;
    app.session_existed = app.session_restored = false;
    app.quit_stored = app.quit_without_store = false;
    app.next_autosave_time = 0;
    app.dev_overlay_enabled = app.dev_overlay_f3_held = false;
}

}  // namespace qv
