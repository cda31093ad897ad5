// Start-up, frames and shut-down of the whole shell in a real window, with fresh XDG folders.
#include <epoxy/gl.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <sys/mount.h>
#include <unistd.h>

#include "app/app_state.h"
#include "app/dev_overlay.h"
#include "app/home_screen.h"
#include "app/session.h"
#include "app/startup.h"
#include "core/core_hooks.h"
#include "platform/files.h"
#include "platform/frame_schedule.h"
#include "platform/system.h"
#include "screens/explorer.h"
#include "screens/file_screen.h"
#include "screens/file_screen/file_input.h"
#include "screens/file_screen/file_save_dialog.h"
#include "screens/settings_page.h"
#include "support/test_support.h"
#include "ui/input_dispatch.h"
#include "ui/render_gl.h"
#include "ui/style.h"
#include "ui/window.h"
#include "ui/window_input.h"

namespace qv {
namespace {

int64_t thread_count() {
    int64_t n = 0;
    for (auto& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.is_directory() ? 1 : 0;
    return n;
}


struct GuiStartup : ::testing::Test {
    test::Xdg xdg;
    std::ostringstream out;
    int64_t threads_before = 0;
    bool started = false;

    void start() {
        threads_before = thread_count();
        ASSERT_EQ(init(out), Init_Result::Ok);
        started = true;
        // The window system's first events (focus changes among them) arrive with the first
        // poll and would drop keys queued before it.
        for (int i = 0; i < 2; ++i) app_frame();
    }
    void TearDown() override {
        if (started) deinit();
    }
    Window* window() { return app_state().main_window; }
    // Dispatched at once: a window of another test program on the same display may take the
    // focus at the next poll, and a window losing the focus drops its queued keys.
    void key(int k, int mods = 0) {
        glfwPollEvents();
        window_on_key(window(), k, 0, GLFW_PRESS, mods);
        process_input(window());
    }
};

TEST_F(GuiStartup, FirstStartBuildsEverythingAndGreets) {
    start();
    App_State& app = app_state();
    EXPECT_EQ(out.str(), "Quorvel has started!\nPress Ctrl + , to view the settings page.\n");
    // The default settings were written, bindings filled in.
    std::string settings = test::read_file(xdg.config() + "/settings.json");
    EXPECT_NE(settings.find("MODE_NORMAL"), std::string::npos);
    for (const std::string& f : {app.config_folder, app.data_folder, app.cache_folder, app.state_folder})
        EXPECT_TRUE(file_stat(f).has_value()) << f;

    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(window()->_view_size, (Window_Size{1280, 720}));
    ASSERT_EQ(window()->_screens.size(), 5u);
    for (Screen* s : {app.home_screen, app.file_screen, app.explorer_screen, app.terminal_screen, app.settings_screen})
        ASSERT_NE(s, nullptr);
    EXPECT_FALSE(app.home_screen->hidden);
    EXPECT_TRUE(app.home_screen->is_focused);
    for (Screen* s : {app.file_screen, app.explorer_screen, app.terminal_screen, app.settings_screen}) {
        EXPECT_TRUE(s->hidden);
        EXPECT_FALSE(s->is_focused);
    }
    EXPECT_EQ(app.active_slot, -1);
    EXPECT_FALSE(app.session_existed);
    EXPECT_GE(app.current_theme, 0);
    EXPECT_FALSE(app.fonts.display_fonts.empty());
    EXPECT_FALSE(app.fonts.monospace_fonts.empty());
    EXPECT_EQ(base_font_size(), 24.0f) << "the default settings' size";
    // The editing core reaches highlighting, the grammar prompt, the language-server client and
    // the file index through the hooks start-up installs.
    const Core_Hooks& h = core_hooks();
    EXPECT_TRUE(h.syntax_on_edit && h.syntax_stop && h.parser_available && h.parser_prompt_clear_for &&
                h.language_name && h.lsp_did_change && h.lsp_did_close && h.lsp_stop && h.project_index_stop);
}

TEST_F(GuiStartup, FramePaintsAndTimesAreClamped) {
    threads_before = thread_count();
    ASSERT_EQ(init(out), Init_Result::Ok);
    started = true;
    ASSERT_TRUE(app_frame());
    EXPECT_EQ(ui_state().frame_dt, 0.0f) << "the first frame has no delta";
    EXPECT_FALSE(ui_state().in_frame);
    EXPECT_EQ(ui_state().current_window, nullptr);
    // A stall longer than a tenth of a second counts as exactly 0.1 s.
    ui_state().previous_frame_ns -= 5'000'000'000;
    ASSERT_TRUE(app_frame());
    EXPECT_FLOAT_EQ(ui_state().frame_dt, 0.1f);

    // What a frame draws, read back before the swap.
    render_window_frame(window());
    std::vector<uint8_t> px = read_framebuffer(window());
    ASSERT_FALSE(px.empty());
    size_t mid = (size_t(window()->_framebuffer.height / 2) * size_t(window()->_framebuffer.width) +
                  size_t(window()->_framebuffer.width / 2)) * 4;
    EXPECT_EQ(px[mid + 3], 255);
    if (ui_state().paint_node) {
        // The home screen's background colour under its faint picture tint and grain.
        Color bg = app_state().ui_palette.bg;
        EXPECT_NEAR(px[mid], bg.r * 255, 12);
        EXPECT_NEAR(px[mid + 1], bg.g * 255, 12);
        EXPECT_NEAR(px[mid + 2], bg.b * 255, 12);
    } else {
        // Without a painter linked the frame is its opaque black clear.
        EXPECT_EQ(px[mid], 0);
    }
}

TEST_F(GuiStartup, F3TogglesTheOverlayOncePerPress) {
    start();
    App_State& app = app_state();
    struct Step {
        int key, mods, presses;
        bool enabled_after;
    };
    const Step steps[] = {
        {GLFW_KEY_F3, 0, 1, true},
        {GLFW_KEY_F3, 0, 2, false},            // a held key repeats within one frame: one toggle
        {GLFW_KEY_F3, 0, 1, true},             // released and pressed again: back
        {GLFW_KEY_F3, mod_shift, 1, true},     // Shift+F3 goes to the screens
        {GLFW_KEY_F3, 0x10 | 0x20, 1, false},  // Caps Lock and Num Lock do not matter
    };
    for (const Step& s : steps) {
        for (int i = 0; i < s.presses; ++i) key(s.key, s.mods);
        ASSERT_TRUE(app_frame());
        EXPECT_EQ(app.dev_overlay_enabled, s.enabled_after) << s.mods;
    }
    // The overlay was built on the screen on top and follows the flag.
    Screen* top = app_top_visible_screen();
    ASSERT_EQ(top, app.home_screen);
    ASSERT_NE(top->overlay, nullptr);
    EXPECT_EQ(node_box(top->overlay)->style.display, Display::None);
    key(GLFW_KEY_F3);
    ASSERT_TRUE(app_frame());
    EXPECT_EQ(node_box(top->overlay)->style.display, Display::Visible);
}

TEST_F(GuiStartup, CtrlCommaOpensSettingsAndReturns) {
    start();
    App_State& app = app_state();
    Screen* placeholder = app.settings_screen;
    key(GLFW_KEY_COMMA, mod_control | mod_shift);
    ASSERT_TRUE(app_frame());
    EXPECT_TRUE(app.settings_screen->hidden) << "Ctrl+Shift+, is not the hook's";
    key(GLFW_KEY_COMMA, mod_control);
    ASSERT_TRUE(app_frame());
    EXPECT_NE(app.settings_screen, placeholder) << "a fresh page replaces the placeholder";
    EXPECT_FALSE(app.settings_screen->hidden);
    EXPECT_TRUE(app.home_screen->hidden);
    EXPECT_EQ(app.settings_return, app.home_screen);
    EXPECT_FALSE(app_key_hook(GLFW_KEY_COMMA, mod_control)) << "not consumed while settings are shown";
    key(GLFW_KEY_ESCAPE);
    ASSERT_TRUE(app_frame());
    EXPECT_FALSE(app.settings_screen->hidden) << "Escape never leaves the page";
    settings_leave();
    ASSERT_TRUE(app_frame());
    EXPECT_TRUE(app.settings_screen->hidden);
    EXPECT_FALSE(app.home_screen->hidden);
}

TEST_F(GuiStartup, ThemeRebuildReplacesScreensAndRemapsPointers) {
    start();
    App_State& app = app_state();
    // Open the settings from the home screen, then save a theme change from there.
    settings_open(app.home_screen);
    ASSERT_FALSE(app.settings_screen->hidden);
    Screen* old_home = app.home_screen;
    Screen* old_file = app.file_screen;
    Screen* old_settings = app.settings_screen;
    Screen* terminal = app.terminal_screen;
    Settings draft = app.settings;
    draft.theme = app.themes.size() > 1 ? app.themes[1].name : "quorvel";
    settings_apply_and_save(draft);
    app.rebuild_home = true;
    ASSERT_TRUE(app.rebuild_theme);
    ASSERT_TRUE(app_frame());
    EXPECT_FALSE(app.rebuild_theme);
    EXPECT_FALSE(app.rebuild_home) << "a theme rebuild includes the home rebuild";
    EXPECT_NE(app.home_screen, old_home);
    EXPECT_NE(app.file_screen, old_file);
    EXPECT_NE(app.settings_screen, old_settings);
    EXPECT_EQ(app.terminal_screen, terminal) << "the terminal is restyled, never rebuilt";
    EXPECT_EQ(app.settings_return, app.home_screen);
    EXPECT_FALSE(app.settings_screen->hidden);
    EXPECT_EQ(window()->_screens.size(), 5u);
    for (Screen* s : window()->_screens)
        EXPECT_TRUE(s == app.home_screen || s == app.file_screen || s == app.explorer_screen ||
                    s == app.terminal_screen || s == app.settings_screen);
    // A home rebuild while the home is hidden waits until it is shown, and keeps the visible
    // screen meanwhile.
    app.rebuild_home = true;
    Screen* home = app.home_screen;
    ASSERT_TRUE(app_frame());
    EXPECT_EQ(app.home_screen, home);
    EXPECT_TRUE(app.rebuild_home);
    EXPECT_TRUE(app.home_screen->hidden);
    EXPECT_FALSE(app.settings_screen->hidden);
    go_home_screen();
    ASSERT_TRUE(app_frame());
    EXPECT_NE(app.home_screen, home);
    EXPECT_FALSE(app.rebuild_home);
    EXPECT_FALSE(app.home_screen->hidden);
    EXPECT_EQ(app.settings_return, app.home_screen);
}

TEST_F(GuiStartup, ExplorerCarriesOverAndItsReturnScreenFollowsRebuilds) {
    start();
    App_State& app = app_state();
    test::Temp_Dir d;
    ASSERT_EQ(explorer_open(explorer_mode_open_folder, d.path, app.home_screen), app.explorer_screen);
    ASSERT_FALSE(app.explorer_screen->hidden);
    // A home rebuild replaces the screen the explorer would return to.
    app.rebuild_home = true;
    ASSERT_TRUE(app_frame());
    Explorer* ex = explorer_state(app.explorer_screen);
    ASSERT_NE(ex, nullptr);
    EXPECT_EQ(ex->return_screen, app.home_screen);
    EXPECT_FALSE(app.explorer_screen->hidden) << "the explorer stays on top";
    // A theme rebuild gives a new explorer with the old one's mode, folder and return screen.
    Screen* old_explorer = app.explorer_screen;
    app.rebuild_theme = true;
    ASSERT_TRUE(app_frame());
    ASSERT_NE(app.explorer_screen, old_explorer);
    ex = explorer_state(app.explorer_screen);
    ASSERT_NE(ex, nullptr);
    EXPECT_EQ(ex->mode, uint32_t(explorer_mode_open_folder));
    EXPECT_EQ(ex->folder, d.path);
    EXPECT_EQ(ex->return_screen, app.home_screen);
    EXPECT_FALSE(app.explorer_screen->hidden);
    EXPECT_TRUE(app.home_screen->hidden);
}

TEST_F(GuiStartup, CommandLinePathOpensInTheFileScreen) {
    start();
    test::Temp_Dir d;
    // A file in a folder that does not exist: no project holds it and its folder cannot open.
    std::string missing = d.file("gone/a.txt");
    std::ostringstream err;
    app_open_command_line_path(missing, err);
    EXPECT_EQ(err.str(), "quorvel: could not open " + missing + "\n");
    EXPECT_TRUE(app_frame()) << "the editor keeps running";
    // A file that exists opens its folder as a project and shows the file screen.
    std::string file = d.write("a.txt", "x");
    std::ostringstream err2;
    app_open_command_line_path(file, err2);
    EXPECT_EQ(err2.str(), "");
    App_State& app = app_state();
    ASSERT_EQ(app.active_slot, 0);
    EXPECT_EQ(app.projects[0].root, d.path);
    EXPECT_EQ(app.projects[0].files[0]->path, "a.txt");
    EXPECT_TRUE(app_frame());
    File_Screen* fs = file_screen_state(app.file_screen);
    ASSERT_NE(fs, nullptr);
    EXPECT_FALSE(app.file_screen->hidden);
    ASSERT_NE(fs->active_editor, nullptr);
    ASSERT_NE(fs->active_editor->buffer, nullptr);
    EXPECT_EQ(buffer_snapshot(*fs->active_editor->buffer), "x");
}

// With a path to open, the home stays a stand-in while hidden and is built the first time it
// is shown, before that frame's input: a key pressed at once goes to the real home.
TEST_F(GuiStartup, APathToOpenBuildsTheHomeOnlyWhenShown) {
    ASSERT_EQ(init(out, true), Init_Result::Ok);
    started = true;
    App_State& app = app_state();
    test::Temp_Dir d;
    std::string file = d.write("a.txt", "x");
    std::ostringstream err;
    app_open_command_line_path(file, err);
    EXPECT_EQ(err.str(), "");
    ASSERT_TRUE(app_frame());
    EXPECT_FALSE(app.file_screen->hidden);
    EXPECT_TRUE(app.home_screen->hidden);
    EXPECT_EQ(home_state(app.home_screen), nullptr) << "not built while hidden";
    EXPECT_TRUE(app.rebuild_home);

    // The key goes through the frame's own poll: the window's first focus events must be in.
    for (int i = 0; i < 5; ++i) {
        usleep(20'000);
        ASSERT_TRUE(app_frame());
    }
    go_home_screen();
    glfwPollEvents();
    window_on_key(window(), GLFW_KEY_N, 0, GLFW_PRESS, GLFW_MOD_CONTROL);
    ASSERT_TRUE(app_frame());
    ASSERT_NE(home_state(app.home_screen), nullptr);
    EXPECT_FALSE(app.rebuild_home);
    ASSERT_NE(app.explorer_screen, nullptr);
    EXPECT_FALSE(app.explorer_screen->hidden) << "Ctrl+N reached the built home";
    EXPECT_EQ(explorer_state(app.explorer_screen)->mode, uint32_t(explorer_mode_new_file));
    EXPECT_EQ(explorer_state(app.explorer_screen)->return_screen, app.home_screen);
}

TEST_F(GuiStartup, CloseEndsTheLoopAndShutDownStopsEverything) {
    start();
    ASSERT_TRUE(app_frame());
    glfwSetWindowShouldClose(window()->_glfw, GLFW_TRUE);
    app_run_frame_loop();
    deinit();
    started = false;
    App_State& app = app_state();
    EXPECT_EQ(app.main_window, nullptr);
    EXPECT_EQ(app.home_screen, nullptr);
    EXPECT_TRUE(ui_state().windows.empty());
    EXPECT_FALSE(ui_state().glfw_initialized);
    EXPECT_EQ(ui_state().global_key_hook, nullptr);
    EXPECT_TRUE(app.themes.empty());
    EXPECT_LE(thread_count(), threads_before) << "a worker outlived shut-down";
}

TEST_F(GuiStartup, SessionFileKeptOnlyWhenNeverResumed) {
    struct Case {
        bool existed_at_start;
        bool kept;
    };
    for (Case c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.existed_at_start);
        std::string session = xdg.state() + "/session.json";
        if (c.existed_at_start) {
            make_dirs(xdg.state());
            test::Temp_Dir unused;
            std::filesystem::create_directories(xdg.state());
            FILE* f = std::fopen(session.c_str(), "w");
            std::fputs("{}", f);
            std::fclose(f);
        }
        start();
        EXPECT_EQ(app_state().session_existed, c.existed_at_start);
        if (!c.existed_at_start) {
            FILE* f = std::fopen(session.c_str(), "w");
            std::fputs("{}", f);
            std::fclose(f);
        }
        deinit();
        started = false;
        EXPECT_EQ(file_stat(session).has_value(), c.kept);
        remove_file(session);
    }
}

TEST_F(GuiStartup, UnusableConfigFolderStillStarts) {
    // The configuration folder's parent is a regular file: nothing can be created or written
    // there, yet the editor runs on the default settings.
    std::string blocker = xdg.dir.write("blocker", "not a folder");
    env_set("XDG_CONFIG_HOME", blocker);
    start();
    EXPECT_FALSE(file_stat(blocker + "/quorvel").has_value());
    EXPECT_NE(app_state().main_window, nullptr);
    EXPECT_FALSE(app_state().keymap.bindings.empty()) << "default bindings in effect";
    EXPECT_NE(out.str().find("Quorvel has started!"), std::string::npos);
    EXPECT_TRUE(app_frame());
}

TEST(Startup_Process, NoDisplayEndsWithOneLineAndStatusOne) {
    test::Temp_Dir d;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        if (kv.rfind("DISPLAY=", 0) == 0 || kv.rfind("WAYLAND_DISPLAY=", 0) == 0 || kv.rfind("XDG_", 0) == 0) continue;
        env.push_back(kv);
    }
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        env.push_back(std::string(v) + "=" + d.file(v));
    test::Run_Result r = test::run({test::binary_dir() + "/quorvel"}, {}, &env);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("panic: Failed to create the Quorvel window.\n"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out.find("Quorvel has started!"), std::string::npos);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Quitting with a state folder that cannot take the unsaved text: a real full file system (a
// 64 KiB tmpfs) when the tests may mount one, else a file where the snapshot folder goes.
struct GuiQuitStore : GuiStartup {
    std::string mounted;
    void TearDown() override {
        GuiStartup::TearDown();
        started = false;
        if (!mounted.empty()) umount2(mounted.c_str(), MNT_DETACH);
    }
    // True with a full file system; false with the stand-in.
    bool fill_state_folder() {
        std::string dir = xdg.dir.file("XDG_STATE_HOME");
        make_dirs(dir);
        if (geteuid() == 0 && mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") == 0) {
            mounted = dir;
            return true;
        }
        return false;
    }
    Project_File& unsaved_file(const std::string& text) {
        App_State& app = app_state();
        std::string root = xdg.dir.file("work");
        make_dirs(root);
        app.projects[0] = project_make("work", root, root + "/a.txt", "", "");
        app.project_used[0] = 1;
        app.active_slot = 0;
        Project_File& f = *app.projects[0].files[0];
        f.buffer = buffer_empty();
        buffer_replace(*f.buffer, 0, 0, text);
        return f;
    }
    std::string label(Node* n) { return node_text(n)->text; }
    std::string button(Node* b) { return label(interactable_content(b)->_children[0]); }
};

TEST_F(GuiQuitStore, AFailedStoreKeepsTheWindowOpenUntilStoredOrLeft) {
    bool full = fill_state_folder();
    start();
    App_State& app = app_state();
    if (!full) ASSERT_TRUE(file_write_atomic(xdg.state() + "/buffers", "not a folder"));
    Project_File& f = unsaved_file(std::string(300000, 'x'));
    File_Screen* fs = file_screen_state(app.file_screen);
    ASSERT_TRUE(fs);

    testing::internal::CaptureStderr();
    glfwSetWindowShouldClose(window()->_glfw, GLFW_TRUE);
    EXPECT_TRUE(app_frame()) << "closed with the unsaved text nowhere";
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Could not store unsaved changes"), std::string::npos) << err;
    ASSERT_TRUE(fs->unsaved_modal_open);
    EXPECT_FALSE(app.file_screen->hidden);
    std::string message = label(fs->unsaved_message);
    EXPECT_EQ(message.find("Could not store unsaved changes: "), 0u) << message;
    if (full) EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
    EXPECT_EQ(button(fs->unsaved_save_button), "Try again");
    EXPECT_EQ(button(fs->unsaved_discard_button), "Quit without them");
    EXPECT_EQ(label(fs->unsaved_row_names[0]), f.path);
    EXPECT_TRUE(app_frame()) << "the window stays";

    // Trying again while nothing changed fails again and says so.
    testing::internal::CaptureStderr();
    file_close_save_click(fs);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fs->unsaved_modal_open);
    EXPECT_TRUE(app_frame());

    // Room made: the next try stores the text and the window closes.
    if (full) {
        buffer_replace(*f.buffer, 0, buffer_length(f.buffer.get()), "small enough");
    } else {
        remove_file(xdg.state() + "/buffers");
        buffer_replace(*f.buffer, 0, buffer_length(f.buffer.get()), "small enough");
    }
    file_close_save_click(fs);
    EXPECT_FALSE(fs->unsaved_modal_open);
    EXPECT_FALSE(app_frame());
    ASSERT_FALSE(f.dirty_buffer.empty());
    EXPECT_EQ(test::read_file(f.dirty_buffer), "small enough");
}

TEST_F(GuiQuitStore, QuittingWithoutThemIsTheUsersChoice) {
    bool full = fill_state_folder();
    start();
    App_State& app = app_state();
    if (!full) ASSERT_TRUE(file_write_atomic(xdg.state() + "/buffers", "not a folder"));
    unsaved_file(std::string(300000, 'y'));
    File_Screen* fs = file_screen_state(app.file_screen);
    testing::internal::CaptureStderr();
    glfwSetWindowShouldClose(window()->_glfw, GLFW_TRUE);
    EXPECT_TRUE(app_frame());
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(fs->unsaved_modal_open);
    // Cancel keeps editing; closing again asks again.
    file_close_cancel_click(fs);
    EXPECT_FALSE(fs->unsaved_modal_open);
    EXPECT_TRUE(app_frame());
    testing::internal::CaptureStderr();
    glfwSetWindowShouldClose(window()->_glfw, GLFW_TRUE);
    EXPECT_TRUE(app_frame());
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(fs->unsaved_modal_open);
    file_close_discard_click(fs);
    EXPECT_FALSE(app_frame());
    EXPECT_TRUE(app.quit_without_store);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// A store while the editor runs that cannot write the unsaved text says so on the status line,
// once per run of failures, and takes it back once a store works.
TEST_F(GuiQuitStore, AFailedBackgroundStoreShowsOnTheStatusLineOncePerRun) {
    start();
    App_State& app = app_state();
    std::string blocker = xdg.state() + "/buffers";
    ASSERT_TRUE(file_write_atomic(blocker, "not a folder"));
    std::string root = xdg.dir.file("work");
    make_dirs(root);
    ASSERT_TRUE(file_write_atomic(root + "/a.txt", "on disk\n"));
    app.projects[0] = project_make("work", root, root + "/a.txt", "", "");
    app.project_used[0] = 1;
    app.active_slot = 0;
    ASSERT_TRUE(file_screen_open_file(0, root + "/a.txt", 0, 0, false));
    File_Screen* fs = file_screen_state(app.file_screen);
    ASSERT_TRUE(fs && fs->active_editor && fs->active_editor->file);
    Project_File& f = *fs->active_editor->file;
    for (int i = 0; i < 3; ++i) app_frame();
    auto notice = [&] { return label(fs->notice_label); };
    // An edit, then a store once the delay has passed, taken in by the next frames.
    int edits = 0;
    auto edit_and_store = [&] {
        buffer_replace(*f.buffer, 0, 0, "typed " + std::to_string(++edits) + "\n");
        app_frame();
        session_autosave_update(steady_now_ns() + session_autosave_delay_ns + 1);
        session_autosave_wait();
        app_frame();
        app_frame();
    };
    testing::internal::CaptureStderr();
    edit_and_store();
    std::string message = notice();
    EXPECT_EQ(message.find("Could not store unsaved changes: "), 0u) << message;
    EXPECT_NE(message.find("buffers"), std::string::npos) << message;
    EXPECT_NE(node_box(fs->notice_group)->style.display, Display::None) << "the notice is on the status line";

    // Failing again in the same run says nothing new: what another feature showed stays.
    file_set_notice(fs, "SAVE FAILED: elsewhere");
    edit_and_store();
    EXPECT_EQ(notice(), "SAVE FAILED: elsewhere");
    EXPECT_FALSE(session_autosave_error().empty());

    // A store that works takes the message back, but never another feature's.
    remove_file(blocker);
    edit_and_store();
    EXPECT_TRUE(session_autosave_error().empty());
    EXPECT_EQ(notice(), "SAVE FAILED: elsewhere");
    ASSERT_FALSE(f.dirty_buffer.empty());

    // A new run of failures is told again; the next store that works clears it.
    std::filesystem::remove_all(blocker);
    ASSERT_TRUE(file_write_atomic(blocker, "not a folder"));
    edit_and_store();
    message = notice();
    EXPECT_EQ(message.find("Could not store unsaved changes: "), 0u) << message;
    remove_file(blocker);
    edit_and_store();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(notice(), "");
    ASSERT_FALSE(f.dirty_buffer.empty());
    EXPECT_EQ(test::read_file(f.dirty_buffer).rfind("typed 5\n", 0), 0u);
}

}  // namespace
}  // namespace qv
