// The whole shell in a real window showing one file of a project in slot 0; keys and characters
// go through the toolkit's input queue one frame at a time, as the window system delivers them.
#pragma once
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "app/app_state.h"
#include "app/startup.h"
#include "core/text_position.h"
#include "platform/files.h"
#include "screens/file_screen/file_input.h"
#include "screens/file_screen/file_screen.h"
#include "support/test_support.h"
#include "syntax/grammar_prompt.h"
#include "ui/focus.h"
#include "ui/node.h"
#include "ui/text_input.h"
#include "ui/window.h"
#include "ui/window_input.h"

namespace qv::test {

inline std::string text_of(Node* n) {
    Text_Data* t = node_text(n);
    return t ? t->text : std::string("<not text>");
}

// Whether a node is laid out: neither it nor an ancestor is hidden.
inline bool node_shown(Node* n) {
    // An interactable is laid out as its content box.
    if (Box_Data* c = n ? content_box(n) : nullptr; c && c->style.display == Display::None) return false;
    for (; n; n = n->_parent)
        if (Box_Data* b = node_box(n); b && b->style.display == Display::None) return false;
    return true;
}

struct Shell_File_Test : ::testing::Test {
    Xdg xdg;
    Temp_Dir files;
    std::ostringstream out;
    bool started = false;
    std::string path;

    // Plain-text files: no grammar question and no language server get in the way.
    void open(const std::string& name, const std::string& content) {
        path = files.file(name);
        ASSERT_TRUE(file_write_atomic(path, content));
        ASSERT_EQ(init(out), Init_Result::Ok);
        started = true;
        for (int i = 0; i < 2; ++i) app_frame();
        // Windows of tests running beside this one take the focus, which empties the input queue.
        glfwSetWindowFocusCallback(window()->_glfw, nullptr);
        App_State& app = app_state();
        app.projects[0] = project_make("files", files.path, path, "", "");
        app.project_used[0] = 1;
        ASSERT_TRUE(file_screen_open_file(0, path, 0, 0, false));
        frames(3);
        if (parser_prompt_pending()) {
            parser_prompt_decline();
            frames(1);
        }
        ASSERT_NE(editor().buffer, nullptr);
    }
    void TearDown() override {
        if (started) deinit();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) app_frame();
    }
    Window* window() { return app_state().main_window; }
    File_Screen* fs() { return file_screen_state(app_state().file_screen); }
    Editor& editor() { return *fs()->active_editor; }
    std::string buffer_text() { return buffer_snapshot(*editor().buffer); }
    int64_t lo() { return std::min(editor().cursor, editor().anchor); }
    int64_t hi() { return std::max(editor().cursor, editor().anchor); }

    void press(int k, int mods = 0, uint32_t ch = 0) {
        window_on_key(window(), k, 0, GLFW_PRESS, mods);
        if (ch) window_on_char(window(), ch);
        window_on_key(window(), k, 0, GLFW_RELEASE, mods);
        app_frame();
    }
    // Characters typed into whatever has the focus (ASCII letters, digits and spaces by key; any
    // other character as a bare character event, as an input method delivers it).
    void type(std::string_view s) {
        size_t i = 0;
        while (i < s.size()) {
            uint32_t cp = 0;
            int n = utf8_decode(s.data() + i, int64_t(s.size() - i), cp);
            if (n <= 0) n = 1;
            i += size_t(n);
            if (cp >= 'a' && cp <= 'z') press(int('A' + (cp - 'a')), 0, cp);
            else if (cp >= 'A' && cp <= 'Z') press(int(cp), GLFW_MOD_SHIFT, cp);
            else if (cp == ' ') press(GLFW_KEY_SPACE, 0, cp);
            else if (cp >= '0' && cp <= '9') press(int(cp), 0, cp);
            else {
                window_on_char(window(), cp);
                app_frame();
            }
        }
    }
    // Empties the focused text input with Backspace.
    void clear_input(Node* input) {
        for (int i = 0; i < 64 && !text_of_input(input).empty(); ++i) press(GLFW_KEY_BACKSPACE);
    }
    static std::string text_of_input(Node* input) {
        Text_Input* t = text_input_of(input);
        return t ? t->text : std::string();
    }
    void select(int64_t anchor, int64_t cursor) {
        editor().anchor = anchor;
        editor().cursor = cursor;
    }
};

}  // namespace qv::test
