// The file editing screen driven end to end in a real window: keys and characters go through the
// toolkit's input queue one frame at a time, as the window system's callbacks deliver them.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <sstream>

#include "app/app_state.h"
#include "app/keymap.h"
#include "app/startup.h"
#include "core/edit_history.h"
#include "core/text_position.h"
#include "lsp/lsp_client.h"
#include "platform/files.h"
#include "platform/frame_schedule.h"
#include "platform/system.h"
#include "screens/explorer.h"
#include "screens/terminal_screen.h"
#include "screens/file_screen/file_input.h"
#include "screens/file_screen/file_screen.h"
#include "syntax/grammar_prompt.h"
#include "support/keystrokes.h"
#include "support/test_support.h"
#include "ui/focus.h"
#include "ui/node.h"
#include "ui/window.h"
#include "ui/window_input.h"

namespace qv {
namespace {


bool has_text(Node* n, std::string_view text) {
    if (Text_Data* t = node_text(n); t && t->text == text) return true;
    for (Node* c : n->_children)
        if (has_text(c, text)) return true;
    return false;
}

std::string text_of(Node* n) {
    Text_Data* t = node_text(n);
    return t ? t->text : std::string("<not text>");
}

struct GuiFileEditing : ::testing::Test {
    test::Xdg xdg;
    test::Temp_Dir files;
    std::ostringstream out, err;
    bool started = false;
    double clock = 100;

    void open(const std::string& name, const std::string& content, bool write = true) {
        std::string path = files.file(name);
        if (write) ASSERT_TRUE(file_write_atomic(path, content));
        ASSERT_EQ(init(out), Init_Result::Ok);
        started = true;
        for (int i = 0; i < 2; ++i) app_frame();
        // Tests running beside this one map windows on the same display and take the focus; a
        // focus loss empties the input queue between a queued key and its frame.
        glfwSetWindowFocusCallback(window()->_glfw, nullptr);
        // A project slot over the folder, as the shell's slots make one, showing the file.
        App_State& app = app_state();
        app.projects[0] = project_make("files", files.path, path, "", "");
        app.project_used[0] = 1;
        ASSERT_TRUE(file_screen_open_file(0, path, 0, 0, false));
        frames(3);
        ASSERT_NE(fs(), nullptr);
        // A C file without a compiled grammar raises the download question, which holds the
        // keyboard: these tests answer "Not now" as a user would.
        if (parser_prompt_pending()) {
            parser_prompt_decline();
            frames(1);
        }
        ASSERT_NE(editor().buffer, nullptr) << err.str();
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

    // One key press as the window system delivers it: the key, then its character if it makes one.
    void press(int k, int mods = 0, uint32_t ch = 0) {
        window_on_key(window(), k, 0, GLFW_PRESS, mods);
        if (ch) window_on_char(window(), ch);
        window_on_key(window(), k, 0, GLFW_RELEASE, mods);
        app_frame();
    }
    void letter(char c) {
        int k = c >= 'a' && c <= 'z' ? 'A' + (c - 'a') : c;
        press(k, 0, uint32_t(c));
    }
    void type(std::string_view s) {
        for (char c : s) {
            if (c == ' ') press(GLFW_KEY_SPACE, 0, ' ');
            else if (c == '}') press(GLFW_KEY_RIGHT_BRACKET, GLFW_MOD_SHIFT, '}');
            else if (c == ')') press(GLFW_KEY_0, GLFW_MOD_SHIFT, ')');
            else if (c == '(') press(GLFW_KEY_9, GLFW_MOD_SHIFT, '(');
            else if (c == ';') press(GLFW_KEY_SEMICOLON, 0, ';');
            else letter(c);
        }
    }
    // The window point over a byte offset of the active pane.
    Vec2 point_of(int64_t offset) {
        Editor_Surface& s = *fs()->active_surface;
        Buffer* b = editor().buffer;
        int64_t line = buffer_line_of_offset(b, offset);
        int64_t col = offset - buffer_line_start(b, line);
        Text_Run* run = editor_surface_cached_run(&s, line);
        float x = run ? run_x_of(run, col) : 0;
        return {s.rect.x + s.text_x + x + 2 - editor().scroll_x_visual,
                s.rect.y + s.line_height * (float(double(line) - editor().scroll_visual) + 0.5f)};
    }
    void click(Vec2 at, int times, int mods = 0) {
        window_on_cursor_pos(window(), at.x, at.y);
        for (int i = 0; i < times; ++i) {
            window_on_mouse_button(window(), GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, mods, clock);
            window_on_mouse_button(window(), GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, mods, clock + 0.01);
            clock += 0.05;
        }
        clock += 5;
        app_frame();
    }
};

TEST_F(GuiFileEditing, TypeDedentEditUndoRedoSaveByteForByte) {
    const std::string start = "int main(void) {\n    return 0;\n";
    open("main.c", start);
    std::string path = files.file("main.c");
    EXPECT_EQ(text_of(fs()->mode_label), "NORMAL");
    EXPECT_EQ(text_of(fs()->language_label), "C");
    // To the end of the text, then Insert mode: the "i" that switched modes is not typed.
    press(GLFW_KEY_END, GLFW_MOD_CONTROL);
    letter('i');
    EXPECT_EQ(text_of(fs()->mode_label), "INSERT");
    EXPECT_EQ(buffer_text(), start);
    // Eight spaces and a closing brace: the brace takes one indentation unit (four spaces) back.
    type("        }");
    EXPECT_EQ(buffer_text(), start + "    }");
    EXPECT_EQ(text_of(fs()->cursor_label), "Ln 3, Col 6");
    // Escape, one step left, select one character and delete it.
    press(GLFW_KEY_ESCAPE);
    EXPECT_EQ(text_of(fs()->mode_label), "NORMAL");
    std::string after_escape = buffer_text();
    EXPECT_EQ(after_escape, start + "    }");
    press(GLFW_KEY_HOME);
    letter('v');
    EXPECT_EQ(text_of(fs()->mode_label), "VISUAL");
    letter('f');
    letter('x');
    std::string deleted = buffer_text();
    EXPECT_NE(deleted, after_escape);
    EXPECT_EQ(deleted.size() + 1, after_escape.size());
    press(GLFW_KEY_Z, GLFW_MOD_CONTROL);
    EXPECT_EQ(buffer_text(), after_escape);
    press(GLFW_KEY_Y, GLFW_MOD_CONTROL);
    EXPECT_EQ(buffer_text(), deleted);
    // Unsaved until Ctrl+S; the badge follows within a frame.
    EXPECT_EQ(fs()->unsaved_group_style.display, Display::Visible);
    press(GLFW_KEY_S, GLFW_MOD_CONTROL, 0);
    EXPECT_EQ(test::read_file(path), deleted);
    EXPECT_FALSE(editor().buffer->modified);
    frames(1);
    EXPECT_EQ(fs()->unsaved_group_style.display, Display::None);
    EXPECT_EQ(text_of(fs()->notice_label), "");
}

// The loop sleeps while nothing changes, so the caret's blink must ask to be woken when it next
// turns: without that an idle editor's caret would stop blinking.
TEST_F(GuiFileEditing, TheCaretAsksForAFrameWhenItNextBlinks) {
    open("blink.txt", "one\ntwo\n");
    for (int round = 0; round < 2; ++round) {
        if (round == 1) letter('j');  // a move starts the blink over
        frames(2);
        frame_schedule_take();
        app_frame();
        int64_t now = steady_now_ns();
        Frame_Due due = frame_schedule_take();
        ASSERT_NE(due.deadline_ns, INT64_MAX) << "round " << round;
        EXPECT_GT(due.deadline_ns, now - 50'000'000) << "round " << round;
        EXPECT_LE(due.deadline_ns, now + 540'000'000) << "within one blink phase, round " << round;
    }
}

TEST_F(GuiFileEditing, ClicksSelectWordAndLine) {
    open("words.c", "alpha beta_gamma (delta)\nsecond line\n");
    int64_t in_beta = 8;
    click(point_of(in_beta), 2);
    EXPECT_EQ(editor().mode, Key_Mode::Visual);
    EXPECT_EQ(std::min(editor().anchor, editor().cursor), 6);
    EXPECT_EQ(std::max(editor().anchor, editor().cursor), 16);
    EXPECT_EQ(text_of(fs()->mode_label), "VISUAL");
    // A plain click leaves Visual mode and places the caret.
    click(point_of(2), 1);
    EXPECT_EQ(editor().mode, Key_Mode::Normal);
    EXPECT_EQ(editor().cursor, editor().anchor);
    // Punctuation selects only itself.
    click(point_of(17), 2);
    EXPECT_EQ(std::min(editor().anchor, editor().cursor), 17);
    EXPECT_EQ(std::max(editor().anchor, editor().cursor), 18);
    // Three clicks: the whole line without its break.
    click(point_of(27), 3);
    EXPECT_EQ(editor().anchor, 25);
    EXPECT_EQ(editor().cursor, 36);
    EXPECT_EQ(editor().mode, Key_Mode::Visual);
}

TEST_F(GuiFileEditing, WheelScrollsAndStatusShowsPosition) {
    std::string text;
    for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i) + "\n";
    open("long.c", text);
    frames(2);
    EXPECT_EQ(editor().scroll, 0);
    Editor_Surface& s = *fs()->active_surface;
    window_on_cursor_pos(window(), s.rect.x + s.rect.w * 0.5, s.rect.y + s.rect.h * 0.5);
    window_on_scroll(window(), 0, -2);
    frames(30);
    EXPECT_EQ(editor().scroll, 6);
    EXPECT_GT(editor().scroll_visual, 5.5);
    // The caret is kept inside the view and the label follows it.
    int64_t first = int64_t(editor().scroll_visual);
    EXPECT_GE(buffer_line_of_offset(editor().buffer, editor().cursor), first);
    letter('j');
    int64_t line = buffer_line_of_offset(editor().buffer, editor().cursor);
    EXPECT_EQ(text_of(fs()->cursor_label), "Ln " + std::to_string(line + 1) + ", Col 1");
}

TEST_F(GuiFileEditing, IdleFrameWritesNoStatusLabel) {
    open("idle.c", "int x;\n");
    // Idle once the language server is up: its status is part of what the bar shows.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (lsp_get_status(editor().project->lsp_client) != LSP_Status::Ready && std::chrono::steady_clock::now() < until)
        frames(1);
    frames(3);
    std::vector<Node*> nodes = {fs()->lsp_label,   fs()->server_label, fs()->unsaved_label, fs()->mode_label,
                                fs()->cursor_label, fs()->notice_label, fs()->server_group, fs()->unsaved_group,
                                fs()->notice_group, fs()->language_label};
    std::vector<std::string> texts;
    for (Node* n : nodes) {
        ASSERT_NE(n, nullptr);
        texts.push_back(text_of(n));
        n->_dirty = false;
    }
    file_screen_update(fs(), 1.0f / 60);
    file_update_status(fs());
    for (size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_FALSE(nodes[i]->_dirty) << i;
        EXPECT_EQ(text_of(nodes[i]), texts[i]) << i;
    }
    // A change of what it shows is written at once.
    editor().buffer->modified = true;
    file_update_status(fs());
    EXPECT_EQ(fs()->unsaved_group_style.display, Display::Visible);
}

TEST_F(GuiFileEditing, SaveNeverWritesOverAChangedOrMissingFolder) {
    open("keep.c", "one\n");
    std::string path = files.file("keep.c");
    letter('i');
    type("x");
    ASSERT_EQ(buffer_text(), "xone\n");
    // Changed on disk since it was loaded: nothing is written.
    ASSERT_TRUE(file_write_atomic(path, "other text\n"));
    press(GLFW_KEY_ESCAPE);
    press(GLFW_KEY_S, GLFW_MOD_CONTROL);
    EXPECT_EQ(test::read_file(path), "other text\n");
    EXPECT_EQ(text_of(fs()->notice_label), "⚠ CHANGED ON DISK");
    EXPECT_TRUE(editor().buffer->modified);
    // Deleted on disk.
    remove_file(path);
    press(GLFW_KEY_S, GLFW_MOD_CONTROL);
    EXPECT_FALSE(file_stat(path).has_value());
    EXPECT_EQ(text_of(fs()->notice_label), "⚠ DELETED ON DISK");
    EXPECT_EQ(buffer_text(), "xone\n");
}

TEST_F(GuiFileEditing, SaveIntoReadOnlyFolderFailsCleanly) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    open("ro.c", "one\n");
    std::string path = files.file("ro.c");
    letter('i');
    type("x");
    press(GLFW_KEY_ESCAPE);
    ASSERT_EQ(chmod(files.path.c_str(), 0555), 0);
    press(GLFW_KEY_S, GLFW_MOD_CONTROL);
    chmod(files.path.c_str(), 0755);
    EXPECT_EQ(text_of(fs()->notice_label), "SAVE FAILED: Permission denied");
    EXPECT_EQ(test::read_file(path), "one\n");
    EXPECT_TRUE(editor().buffer->modified);
    EXPECT_EQ(buffer_text(), "xone\n");
    std::vector<std::string> names;
    for (auto& e : list_dir(files.path).value_or(std::vector<Dir_Entry>{})) names.push_back(e.name);
    EXPECT_EQ(names, std::vector<std::string>{"ro.c"});
}

TEST_F(GuiFileEditing, NewFileIsCreatedButAMissingFolderFailsCleanly) {
    // Named but never on disk: the first save creates it.
    open("fresh.c", "", false);
    std::string path = files.file("fresh.c");
    letter('i');
    type("ab");
    press(GLFW_KEY_S, GLFW_MOD_CONTROL);
    EXPECT_EQ(test::read_file(path), "ab");
    EXPECT_EQ(text_of(fs()->notice_label), "");
}

TEST_F(GuiFileEditing, SaveIntoAMissingFolderFailsCleanly) {
    open("gone/new.c", "", false);
    letter('i');
    type("ab");
    press(GLFW_KEY_S, GLFW_MOD_CONTROL);
    EXPECT_EQ(text_of(fs()->notice_label), "SAVE FAILED: No such file or directory");
    EXPECT_FALSE(file_stat(files.file("gone")).has_value());
    EXPECT_EQ(buffer_text(), "ab");
    EXPECT_TRUE(editor().buffer->modified);
    frames(1);
    EXPECT_EQ(fs()->unsaved_group_style.display, Display::Visible);
}

TEST_F(GuiFileEditing, CharactersOutsideUnicodeBecomeReplacementCharacters) {
    open("chars.txt", "");
    letter('i');
    struct Case {
        uint32_t code_point;
        const char* typed;
    } cases[] = {
        {0x110000, "\xEF\xBF\xBD"}, {0xD800, "\xEF\xBF\xBD"},  {0xDFFF, "\xEF\xBF\xBD"},
        {0x7FFFFFFF, "\xEF\xBF\xBD"}, {0xFFFFFFFF, ""},           {0x1F600, "\xF0\x9F\x98\x80"},
        {0xE9, "\xC3\xA9"},           {9, ""},                      {13, ""},
        {10, ""},                       {31, ""},                     {'a', "a"},
    };
    for (const Case& c : cases) {
        std::string before = buffer_text();
        window_on_char(window(), c.code_point);
        app_frame();
        EXPECT_EQ(buffer_text(), before + c.typed) << std::hex << c.code_point;
    }
}

TEST_F(GuiFileEditing, EveryKeyWithEveryModifierLeavesTheFileOnDiskWhole) {
    const std::string start = "int a;\nint b;\n";
    open("keys.c", start);
    std::string path = files.file("keys.c");
    for (Key_Mode mode : {Key_Mode::Normal, Key_Mode::Insert, Key_Mode::Visual}) {
        for (int k = -1; k <= GLFW_KEY_LAST + 1; ++k)
            for (int m = 0; m < 16; ++m) {
                File_Screen* s = fs();
                if (!s || !s->active_editor) continue;
                // Saving would write the edits these keys made; this test is about the hook.
                if (k == GLFW_KEY_S && (m & GLFW_MOD_CONTROL)) continue;
                s->active_editor->mode = mode;
                file_screen_key_hook(s, k, m);
            }
        frames(2);
    }
    EXPECT_EQ(test::read_file(path), start);
    ASSERT_NE(fs(), nullptr);
    frames(2);
}

TEST_F(GuiFileEditing, PasteOfFiftyMegabytesIsOneUndoStep) {
    open("big.txt", "head\n");
    static std::string clip;
    clip.assign(50u << 20, 'x');
    for (size_t i = 80; i < clip.size(); i += 81) clip[i] = '\n';
    Input_Sources saved = input_sources();
    input_sources().clipboard_get = [](Window*, std::string* out) {
        *out = clip;
        return true;
    };
    letter('i');
    press(GLFW_KEY_V, GLFW_MOD_CONTROL);
    input_sources() = saved;
    EXPECT_EQ(buffer_length(editor().buffer), int64_t(clip.size()) + 5);
    EXPECT_EQ(buffer_line_count(editor().buffer), int64_t(clip.size() / 81) + 2);
    press(GLFW_KEY_Z, GLFW_MOD_CONTROL);
    EXPECT_EQ(buffer_text(), "head\n");
    clip.clear();
    clip.shrink_to_fit();
}

TEST_F(GuiFileEditing, ALetterBoundInInsertModeRunsItsActionWithoutTypingIt) {
    open("bound.c", "abc\n");
    // The user binds "q" in Insert mode to the end of the line.
    App_State& app = app_state();
    Keybind_Map map = app.settings.keybinds;
    map.set("MOVE_LINE_END", Keybind_Config{"", {"q"}, {"insert"}});
    keymap_init(app.keymap, map);
    letter('i');
    letter('q');
    EXPECT_EQ(buffer_text(), "abc\n");
    EXPECT_EQ(editor().cursor, 3);
    // A swallowed character that never came ages out, so the next key types again.
    window_on_key(window(), GLFW_KEY_Q, 0, GLFW_PRESS, 0);
    frames(6);
    letter('z');
    EXPECT_EQ(buffer_text(), "abcz\n");
    keymap_init(app.keymap, app.settings.keybinds);
}

// Everything typed between two frames is dispatched in one, in the order it was typed: the
// character before Enter lands before the line break, and no burst is cut short.
TEST_F(GuiFileEditing, ABurstTypedWithinOneFrameArrivesWholeAndInOrder) {
    open("burst.txt", "");
    test::queue_typing(window(), "ihello");
    test::queue_key(window(), GLFW_KEY_ENTER);
    test::queue_typing(window(), "world");
    test::queue_key(window(), GLFW_KEY_ESCAPE);
    app_frame();
    EXPECT_EQ(buffer_text(), "hello\nworld");
    EXPECT_EQ(text_of(fs()->mode_label), "NORMAL");

    std::string long_text;
    for (int i = 0; i < 300; ++i) long_text += char('a' + i % 26);
    press(GLFW_KEY_END, GLFW_MOD_CONTROL);
    test::queue_typing(window(), "i" + long_text);
    test::queue_key(window(), GLFW_KEY_ESCAPE);
    app_frame();
    EXPECT_EQ(buffer_text(), "hello\nworld" + long_text);
    EXPECT_EQ(text_of(fs()->mode_label), "NORMAL");
}

TEST_F(GuiFileEditing, ClosingBracketTakesBackOneIndentUnit) {
    open("dedent.c", "");
    struct Case {
        const char* before;
        char typed;
        const char* after;
    } cases[] = {
        {"        ", '}', "    }"}, {"      ", ')', "    )"}, {"    ", ']', "]"},  {"\t\t", '}', "\t}"},
        {"  \t ", '}', "  \t}"},   {"  x ", '}', "  x }"},  {"", ')', ")"},     {"   ", '{', "   {"},
    };
    for (const Case& c : cases) {
        Editor& e = editor();
        e.mode = Key_Mode::Insert;
        std::string_view b = c.before;
        Buffer_Edit edit = editor_apply_edit(e, 0, buffer_length(e.buffer), b, true, true);
        editor_finish_edit(e, edit, b, int64_t(b.size()), int64_t(b.size()));
        window_on_char(window(), uint32_t(c.typed));
        app_frame();
        EXPECT_EQ(buffer_text(), c.after) << "after \"" << c.before << "\"";
    }
}

TEST_F(GuiFileEditing, SelectInsidePairChoosesThePairByTheNextCharacter) {
    open("pairs.c", "f(a, (b)) [x] \"s\\\"q\" 'p\\\\' e\n");
    // Line: f(a, (b)) [x] "s\"q" 'p\\' e
    struct Case {
        int64_t caret;
        int key;
        int mods;
        char pair;
        int64_t from, to;  // -1: nothing selected
    } cases[] = {
        {6, GLFW_KEY_9, GLFW_MOD_SHIFT, '(', 6, 7},
        {3, GLFW_KEY_0, GLFW_MOD_SHIFT, ')', 2, 8},
        {11, GLFW_KEY_LEFT_BRACKET, 0, '[', 11, 12},
        {16, GLFW_KEY_APOSTROPHE, GLFW_MOD_SHIFT, '"', 15, 19},
        {22, GLFW_KEY_APOSTROPHE, 0, '\'', 22, 25},
        {27, GLFW_KEY_9, GLFW_MOD_SHIFT, '(', -1, -1},
        {6, GLFW_KEY_Q, 0, 'q', -1, -1},
    };
    for (const Case& c : cases) {
        Editor& e = editor();
        e.mode = Key_Mode::Visual;
        e.cursor = e.anchor = c.caret;
        letter('s');
        EXPECT_TRUE(editor().pair_pending) << c.pair;
        press(c.key, c.mods, uint32_t(c.pair));
        EXPECT_FALSE(editor().pair_pending) << c.pair;
        if (c.from < 0) {
            EXPECT_EQ(editor().cursor, c.caret) << c.pair;
        } else {
            EXPECT_EQ(editor().anchor, c.from) << c.pair << " at " << c.caret;
            EXPECT_EQ(editor().cursor, c.to) << c.pair << " at " << c.caret;
        }
    }
    // Escape while the pair is awaited ends the wait and selects nothing.
    editor().cursor = editor().anchor = 6;
    letter('s');
    press(GLFW_KEY_ESCAPE);
    EXPECT_FALSE(editor().pair_pending);
    EXPECT_EQ(editor().mode, Key_Mode::Visual);
}

TEST_F(GuiFileEditing, ScrollbarTrackPagesAndShiftWheelScrollsSideways) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += std::string(300, 'a' + i % 26) + "\n";
    open("wide.c", text);
    frames(2);
    Editor_Surface& s = *fs()->active_surface;
    int64_t page = std::max<int64_t>(editor().visible_lines, 1);
    ASSERT_GT(page, 1);
    // Below the thumb (which sits at the top).
    click({s.rect.x + s.rect.w - 4, s.rect.y + s.rect.h - 10}, 1);
    EXPECT_EQ(editor().scroll, double(page));
    EXPECT_FALSE(editor().follow_cursor);
    frames(30);
    // Shift held: a vertical wheel step scrolls sideways.
    Input_Sources saved = input_sources();
    input_sources().mods = [](Window*) { return int32_t(GLFW_MOD_SHIFT); };
    window_on_cursor_pos(window(), s.rect.x + s.rect.w * 0.5, s.rect.y + s.rect.h * 0.5);
    window_on_scroll(window(), 0, -1);
    app_frame();
    input_sources() = saved;
    EXPECT_EQ(editor().scroll, double(page));
    EXPECT_FLOAT_EQ(editor().scroll_x, 56.0f);
    // Within the lock, a motion with a larger vertical part stays on the horizontal axis and has
    // none there, so it does nothing.
    window_on_scroll(window(), 0, -1);
    app_frame();
    EXPECT_EQ(editor().scroll, double(page));
}

TEST_F(GuiFileEditing, ShiftClickExtendsIntoVisualMode) {
    open("shift.c", "one two three\n");
    click(point_of(2), 1);
    EXPECT_EQ(editor().mode, Key_Mode::Normal);
    click(point_of(9), 1, GLFW_MOD_SHIFT);
    EXPECT_EQ(editor().mode, Key_Mode::Visual);
    EXPECT_EQ(editor().anchor, 2);
    EXPECT_EQ(editor().cursor, 9);
    // A right click does nothing.
    window_on_mouse_button(window(), GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, 0, clock);
    window_on_mouse_button(window(), GLFW_MOUSE_BUTTON_RIGHT, GLFW_RELEASE, 0, clock + 0.01);
    app_frame();
    EXPECT_EQ(editor().anchor, 2);
    EXPECT_EQ(editor().cursor, 9);
}

TEST_F(GuiFileEditing, CheatsheetOpensOverTheEditorAndSwallowsEveryKey) {
    open("cheat.c", "abc\n");
    Cheatsheet& sheet = fs()->cheatsheet;
    ASSERT_NE(sheet.root, nullptr);
    EXPECT_EQ(sheet.root->_parent, fs()->root);
    EXPECT_FALSE(sheet.visible);
    Node* input = fs()->active_input;
    ASSERT_EQ(focused_node(), input);
    struct Case {
        int key, mods;
        uint32_t ch;
    };
    // F1 and "?" open it; F1, Escape and "?" close it.
    for (Case opener : {Case{GLFW_KEY_F1, 0, 0}, Case{GLFW_KEY_SLASH, GLFW_MOD_SHIFT, '?'}})
        for (Case closer : {Case{GLFW_KEY_F1, 0, 0}, Case{GLFW_KEY_ESCAPE, 0, 0}, Case{GLFW_KEY_SLASH, GLFW_MOD_SHIFT, '?'}}) {
            SCOPED_TRACE(testing::Message() << opener.key << " then " << closer.key);
            press(opener.key, opener.mods, opener.ch);
            ASSERT_TRUE(sheet.visible);
            EXPECT_NE(node_box(sheet.root)->style.display, Display::None);
            EXPECT_TRUE(has_text(sheet.root, "Controls"));
            // Keys that would edit or switch modes do nothing while it shows.
            letter('i');
            letter('x');
            press(GLFW_KEY_S, GLFW_MOD_CONTROL);
            EXPECT_EQ(buffer_text(), "abc\n");
            EXPECT_EQ(editor().mode, Key_Mode::Normal);
            EXPECT_TRUE(sheet.visible);
            press(closer.key, closer.mods, closer.ch);
            EXPECT_FALSE(sheet.visible);
            EXPECT_EQ(node_box(sheet.root)->style.display, Display::None);
            EXPECT_EQ(focused_node(), input) << "the focus goes back to the pane";
        }
    // In Insert mode "?" is typed, not taken by the sheet.
    letter('i');
    press(GLFW_KEY_SLASH, GLFW_MOD_SHIFT, '?');
    EXPECT_FALSE(sheet.visible);
    EXPECT_EQ(buffer_text(), "?abc\n");
}

TEST_F(GuiFileEditing, AFileThatCannotBeReadIsNotOpened) {
    open("kept.c", "kept\n");
    // A named pipe exists but is no regular file, so it cannot be read (as root, permissions would
    // not stop a read).
    std::string pipe = files.file("pipe.c");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    Project& p = app_state().projects[0];
    size_t files_before = p.files.size();
    int64_t active_before = p.active_file;
    EXPECT_FALSE(file_screen_open_file(0, pipe, 0, 0, false));
    frames(2);
    EXPECT_EQ(text_of(fs()->notice_label), "Could not open pipe.c: not a regular file");
    EXPECT_EQ(fs()->notice_group_style.display, Display::Visible);
    EXPECT_EQ(p.files.size(), files_before) << "no record is kept for it";
    EXPECT_EQ(p.active_file, active_before);
    ASSERT_NE(fs()->active_editor->buffer, nullptr) << "the pane keeps its file";
    EXPECT_EQ(buffer_text(), "kept\n");
    // From the command line it is reported.
    std::ostringstream report;
    app_open_command_line_path(pipe, report);
    EXPECT_EQ(report.str(), "quorvel: could not open " + pipe + "\n");
    EXPECT_EQ(buffer_text(), "kept\n");
}

TEST_F(GuiFileEditing, ExplorerOpensFromTheFileScreenAndReturnsToIt) {
    files.write("sub/browse.txt", "text\n");
    open("sub/browse.txt", "", false);
    App_State& app = app_state();
    struct Case {
        Key_Action action;
        uint32_t mode;
        std::string folder;
    };
    const Case cases[] = {
        {Key_Action::BROWSE_FILES, 0, files.file("sub")},
        {Key_Action::OPEN_FOLDER, 1, home_folder()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.action));
        EXPECT_TRUE(file_handle_action(fs(), c.action, 0, 0));
        frames(2);
        Explorer* ex = explorer_state(app.explorer_screen);
        ASSERT_NE(ex, nullptr);
        EXPECT_FALSE(app.explorer_screen->hidden);
        EXPECT_TRUE(app.file_screen->hidden);
        EXPECT_EQ(ex->mode, c.mode);
        EXPECT_EQ(ex->folder, c.folder);
        EXPECT_EQ(ex->return_screen, app.file_screen);
        explorer_close(ex);
        frames(2);
        EXPECT_FALSE(app.file_screen->hidden);
        EXPECT_TRUE(app.explorer_screen->hidden);
    }
}

TEST_F(GuiFileEditing, TerminalOpensAtTheProjectRootAndReturnsToTheFileScreen) {
    open("term.txt", "text\n");
    App_State& app = app_state();
    EXPECT_TRUE(file_handle_action(fs(), Key_Action::OPEN_TERMINAL, 0, 0));
    frames(2);
    Terminal_Screen* ts = terminal_screen_state(app.terminal_screen);
    ASSERT_NE(ts, nullptr);
    EXPECT_FALSE(app.terminal_screen->hidden);
    EXPECT_EQ(ts->working_folder, files.path);
    EXPECT_EQ(ts->return_screen, app.file_screen);
}

}  // namespace
}  // namespace qv
