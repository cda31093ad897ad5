// The save dialog and the unsaved-changes modal in a real window: keys, characters and clicks go
// through the toolkit's input queue; what reaches the disk is read back.
#include <GLFW/glfw3.h>

#include "app/project_slots.h"
#include "app/session.h"
#include "file_screen_fixture.h"
#include "lsp/lsp_client.h"
#include "platform/files.h"
#include "platform/process.h"
#include "screens/file_screen/file_save_dialog.h"
#include "screens/file_screen/file_screen.h"
#include "ui/focus.h"
#include "ui/node.h"
#include "ui/text_input.h"
#include "ui/window_input.h"

#include <unistd.h>

namespace qv::test {
namespace {

// A node without text data yields a marker instead of an empty string, so a check that expects ""
// (as the unsaved_more check does for small counts) cannot pass on the wrong kind of node.
std::string text_of(Node* n) {
    Text_Data* t = node_text(n);
    return t ? t->text : std::string("<not text>");
}

// Depth-first search through the node and its descendants. The whole text must match, so a lone
// "ab/" does not satisfy a search for "b/" in the folder list test.
bool has_text(Node* n, std::string_view text) {
    if (Text_Data* t = node_text(n); t && t->text == text) return true;
    for (Node* c : n->_children)
        if (has_text(c, text)) return true;
    return false;
}

// Plays the user: each helper turns one intention into key, character or mouse events, and the
// tests then read the screen's state, the project in slot 0 and the disk. Helpers look objects up
// again on each call, because opening, closing and saving change which file and editor are active.
struct GuiSaveDialog : File_Screen_Test {
    void begin(const std::string& name, const std::string& text) {
        start();
        // Done after start(), which has to create the window first. With the callback cleared,
        // focus changes from the window system no longer reach the program through it, so they
        // cannot disturb the synthetic input halfway through a test.
        glfwSetWindowFocusCallback(window()->_glfw, nullptr);
        open_project(name, text);
        decline_grammar_question();
        frames(3);
    }
    // The tests open a single project and expect it in slot 0. When another folder replaces it
    // there, the same call returns the new project.
    Project& project() { return app_state().projects[0]; }
    // Dereferences the active editor unchecked, so call it only while a file is open. After the
    // last file is closed the tests look at project().files instead.
    Editor& editor() { return *fs()->active_editor; }
    // Characters as typed: letters with their key, anything else as a character alone.
    void type(std::string_view s) {
        for (char c : s) {
            // GLFW's letter key codes equal the uppercase ASCII codes: 'c' is 2 past 'a', so it is
            // sent as key 'A' + 2 = 'C' together with the character 'c' and no Shift.
            if (c >= 'a' && c <= 'z') press('A' + (c - 'a'), 0, uint32_t(c));
            else if (c == '/') press(GLFW_KEY_SLASH, 0, '/');
            else if (c == '.') press(GLFW_KEY_PERIOD, 0, '.');
            else if (c == ' ') press(GLFW_KEY_SPACE, 0, ' ');
            else {
                // The cast through uint8_t keeps a byte above 127 from being sign-extended into a
                // huge code point. Each byte goes out as a character of its own, so a multi-byte
                // UTF-8 letter would not arrive as one character.
                window_on_char(window(), uint32_t(uint8_t(c)));
                app_frame();
            }
        }
    }
    void new_file() { press(GLFW_KEY_N, GLFW_MOD_CONTROL); }
    void save() { press(GLFW_KEY_S, GLFW_MOD_CONTROL); }
    void save_as() { press(GLFW_KEY_S, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT); }
    void close_file() { press(GLFW_KEY_Q, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT); }
    void close_project() { press(GLFW_KEY_W, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT); }
    // Types into the active editor: Insert mode, the text, back to Normal.
    void edit(std::string_view s) {
        // The key comes with its character, as on a real keyboard. The 'i' that enters Insert mode
        // must not land in the text: the tests expect exactly "hello" after edit("hello"). In a
        // freshly opened file the text goes in at the start, so "x" turns "alpha" into "xalpha".
        press(GLFW_KEY_I, 0, 'i');
        type(s);
        press(GLFW_KEY_ESCAPE);
    }
    // Replaces the name input's text as the user would: select all, then type.
    void name(std::string_view s) {
        // Needs the focus in the name input. The first character typed replaces the selection; an
        // empty name types nothing, so Backspace has to remove the selected text.
        press(GLFW_KEY_A, GLFW_MOD_CONTROL);
        if (s.empty()) press(GLFW_KEY_BACKSPACE);
        else type(s);
    }
    Text_Input* input() { return text_input_of(fs()->save_name_input); }
    std::string error() { return text_of(fs()->save_error); }
    // A click in the middle of a node, once the modals have slid into place.
    void click(Node* n) {
        // The rectangle is read only after both slide animations end, since a position taken
        // during the slide would be out of date by the time the click is handled. The result of
        // the wait is not checked; if the limit runs out, the click is still sent.
        frames_until([&] { return !fs()->unsaved_anim.active && !fs()->save_anim.active; }, 3000);
        Rect r = n->rect;
        window_on_cursor_pos(window(), r.x + r.w / 2, r.y + r.h / 2);
        window_on_mouse_button(window(), GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0, clock);
        // Press and release are both delivered before the frame below runs, 0.01 apart on the
        // made-up clock.
        window_on_mouse_button(window(), GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0, clock + 0.01);
        // Moves the time well past this click, so that the next one does not follow closely on it.
        clock += 5;
        app_frame();
    }
    // Event time handed to the mouse callbacks. Only click() advances it, so the gaps between
    // clicks do not depend on how fast the machine runs.
    double clock = 100;
};

TEST_F(GuiSaveDialog, UntitledFileIsNamedAndWrittenThenFollowsItsNewName) {
    begin("a.txt", "alpha\n");
    new_file();
    // The file pointer is tested first because an editor may have no file.
    ASSERT_TRUE(editor().file && editor().file->untitled);
    edit("hello");
    save();
    ASSERT_TRUE(fs()->save_dialog_open);
    EXPECT_EQ(fs()->save_scrim_style.display, Display::Visible);
    EXPECT_EQ(fs()->save_dir, work.path);
    ASSERT_NE(input(), nullptr);
    EXPECT_EQ(input()->text, "Untitled-1");
    EXPECT_EQ(input()->anchor, 0) << "the whole name is selected";
    // "Untitled-1" has 10 characters, so anchor 0 and caret 10 span all of it. The typing below
    // relies on this: it replaces the proposed name without a Ctrl+A.
    EXPECT_EQ(input()->caret, 10);
    EXPECT_EQ(focused_node(), fs()->save_name_input);
    EXPECT_EQ(text_of(fs()->save_preview), work.file("Untitled-1"));
    // No editor action runs while the dialog is open: the characters go to the name.
    type("notes.txt");
    EXPECT_EQ(fs()->save_name, "notes.txt");
    EXPECT_EQ(text_of(fs()->save_preview), work.file("notes.txt"));
    EXPECT_EQ(buffer_snapshot(*editor().buffer), "hello");
    press(GLFW_KEY_ENTER);
    EXPECT_FALSE(fs()->save_dialog_open);
    EXPECT_EQ(fs()->save_scrim_style.display, Display::None);
    EXPECT_EQ(read_file(work.file("notes.txt")), "hello");
    // The same editor now shows a named file whose path is relative to the project root, while the
    // editor's own path is absolute.
    Project_File* f = editor().file;
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->untitled);
    EXPECT_EQ(f->path, "notes.txt");
    EXPECT_FALSE(editor().buffer->modified);
    EXPECT_EQ(editor().path, work.file("notes.txt"));
    EXPECT_TRUE(f->disk_stamp_valid);
    EXPECT_EQ(text_of(fs()->panes[size_t(fs()->active_pane)].title), "notes.txt");
    EXPECT_EQ(focused_node(), fs()->active_input);
    // The next Ctrl+S writes to the new name without asking.
    edit("x");
    save();
    EXPECT_FALSE(fs()->save_dialog_open);
    EXPECT_EQ(read_file(work.file("notes.txt")), buffer_snapshot(*editor().buffer));
    // Five characters of "hello" plus the "x". Where the "x" lands depends on the caret left by
    // the earlier Escape, so the content is compared with the buffer and only the length is fixed.
    EXPECT_EQ(read_file(work.file("notes.txt")).size(), 6u);
}

// Saving under another name proposes the file's current path. Escape drops the typed name: nothing
// is written, the file keeps its path, and the focus returns to the editor.
TEST_F(GuiSaveDialog, EscapeClosesAndLeavesTheFileAsItWas) {
    begin("a.txt", "alpha\n");
    save_as();
    ASSERT_TRUE(fs()->save_dialog_open);
    EXPECT_EQ(input()->text, "a.txt");
    name("b.txt");
    press(GLFW_KEY_ESCAPE);
    EXPECT_FALSE(fs()->save_dialog_open);
    EXPECT_FALSE(file_stat(work.file("b.txt")));
    EXPECT_EQ(editor().file->path, "a.txt");
    EXPECT_EQ(focused_node(), fs()->active_input);
}

TEST_F(GuiSaveDialog, NamesAreCheckedBeforeAnythingIsWritten) {
    begin("a.txt", "alpha\n");
    make_dirs(work.file("sub"));
    std::string b = work.write("b.txt", "bee\n");
    // b.txt is opened first and a.txt opened again after it, so that a.txt is the active file
    // while b.txt stays open in the project. The last case below needs b.txt open to be refused.
    ASSERT_TRUE(file_screen_open_file(0, b, 0, 0, false));
    ASSERT_TRUE(file_screen_open_file(0, work.file("a.txt"), 0, 0, false));
    frames(1);
    save_as();
    ASSERT_TRUE(fs()->save_dialog_open);
    struct Case {
        std::string name, error;
    };
    // The order matters at the end: the first "b.txt" only arms the replacement, and the second
    // gets past that question and meets the check for open files. Paths are resolved before they
    // are judged, so "b.txt/.." is the work folder itself. The name with a zero byte gives its
    // length, 7, because a plain C string would end after the "x".
    const Case cases[] = {
        {"", "Enter a file name"},
        {"missing/x.txt", "Folder does not exist"},
        {"a.txt/x.txt", "Folder does not exist"},
        {"sub", "That is a folder"},
        {"sub/", "That is a folder"},
        {".", "That is a folder"},
        {"~", "That is a folder"},
        {"new/", "Enter a file name"},
        {"b.txt/.", "Enter a file name"},
        {"b.txt/..", "That is a folder"},
        {std::string("x\0y.txt", 7), "Invalid path"},
        {"b.txt", "File exists. Enter again to replace."},
        {"b.txt", "Already open"},
    };
    // Only the number of entries is compared, which shows that nothing was created but not that
    // nothing was overwritten. The content of b.txt is therefore read after the loop.
    auto before = list_dir(work.path);
    ASSERT_TRUE(before);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same name twice in a row keeps the arming, as a second Enter does.
        if (c.name != fs()->save_name) file_save_name_changed(fs(), c.name);
        // Commits directly, without a key press, so names that are awkward to type, such as the
        // one with a zero byte, can be tried too.
        file_save_modal_commit(fs());
        EXPECT_EQ(error(), c.error);
        EXPECT_TRUE(fs()->save_dialog_open);
        EXPECT_EQ(list_dir(work.path)->size(), before->size()) << "nothing was created";
    }
    EXPECT_EQ(read_file(b), "bee\n");
    EXPECT_EQ(editor().file->path, "a.txt");
    // Through the keys: Enter in the name input commits.
    name("");
    press(GLFW_KEY_ENTER);
    EXPECT_EQ(error(), "Enter a file name");
}

// Confirming a replacement is a two-step state: the first Enter sets overwrite_armed and leaves
// the disk alone, and only an Enter with the flag still set writes. Editing the name clears the
// flag, so the question is asked again.
TEST_F(GuiSaveDialog, ReplacingAFileTakesASecondEnterWithTheSameName) {
    begin("a.txt", "alpha\n");
    std::string c = work.write("c.txt", "old\n");
    save_as();
    name("c.txt");
    press(GLFW_KEY_ENTER);
    EXPECT_EQ(error(), "File exists. Enter again to replace.");
    EXPECT_TRUE(fs()->overwrite_armed);
    EXPECT_EQ(read_file(c), "old\n");
    // Any change of the name disarms, even one that comes back to the same text.
    press(GLFW_KEY_BACKSPACE);
    // The name goes from "c.txt" to "c.tx" and back. The flag must stay cleared although the final
    // text equals the one that armed it.
    type("t");
    EXPECT_FALSE(fs()->overwrite_armed);
    press(GLFW_KEY_ENTER);
    EXPECT_EQ(error(), "File exists. Enter again to replace.");
    EXPECT_EQ(read_file(c), "old\n");
    press(GLFW_KEY_ENTER);
    EXPECT_FALSE(fs()->save_dialog_open);
    EXPECT_EQ(read_file(c), "alpha\n");
    EXPECT_EQ(editor().file->path, "c.txt");
    EXPECT_EQ(read_file(work.file("a.txt")), "alpha\n") << "the old name is left as it was";
}

// A failed write must not lose anything: the dialog stays open with its name for another try, and
// the file stays untitled and modified with its text in the buffer.
TEST_F(GuiSaveDialog, FailedWriteKeepsTheTextTheNameAndTheDialog) {
    begin("a.txt", "alpha\n");
    new_file();
    edit("keep me");
    // A dangling link: something is there (so the replace is confirmed), and writing through it
    // fails because the folder it names does not exist.
    ASSERT_EQ(symlink(work.file("nowhere/x.txt").c_str(), work.file("link.txt").c_str()), 0);
    save();
    name("link.txt");
    press(GLFW_KEY_ENTER);
    EXPECT_EQ(error(), "File exists. Enter again to replace.");
    press(GLFW_KEY_ENTER);
    EXPECT_EQ(error(), "Could not save file: No such file or directory");
    EXPECT_TRUE(fs()->save_dialog_open);
    EXPECT_EQ(input()->text, "link.txt");
    ASSERT_NE(editor().file, nullptr);
    EXPECT_TRUE(editor().file->untitled);
    EXPECT_TRUE(editor().buffer->modified);
    EXPECT_EQ(buffer_snapshot(*editor().buffer), "keep me");
    // The missing parent folder was not created on the way to the failed write.
    EXPECT_FALSE(file_stat(work.file("nowhere")));
}

TEST_F(GuiSaveDialog, FolderListSortsMovesOpensAndGoesUp) {
    // Created in an order that is neither sorted nor the expected one, so the sorted list checked
    // below cannot come from creation order. The parent "a" comes before "a/inner".
    for (const char* d : {"b", "a", "ab", "a/inner"}) make_dirs(work.file(d));
    begin("a.txt", "alpha\n");
    // A plain file beside the folders; the count of three below shows that the list leaves it out.
    work.write("c.txt", "not a folder\n");
    save_as();
    frames(2);
    ASSERT_EQ(fs()->save_folders.size(), 3u);
    EXPECT_EQ(fs()->save_folders[0], work.file("a"));
    EXPECT_EQ(fs()->save_folders[1], work.file("ab"));
    EXPECT_EQ(fs()->save_folders[2], work.file("b"));
    EXPECT_EQ(fs()->save_list_style.display, Display::Visible);
    // The row count is the number of folders plus one: three folders give 4, and the single folder
    // inside "a" gives 2 further down.
    EXPECT_EQ(fs()->save_row_count, 4) << "three folders and a blank row";
    EXPECT_TRUE(has_text(fs()->save_list, "a/"));
    EXPECT_TRUE(has_text(fs()->save_list, "ab/"));
    EXPECT_TRUE(has_text(fs()->save_list, "b/"));
    // J and K belong to the name while it has the focus.
    press(GLFW_KEY_J, 0, 'j');
    EXPECT_EQ(fs()->save_selection, 0);
    // The proposed name was still selected, so the "j" replaced all of it. The next line restores
    // "a.txt", which the later previews and the final save use.
    EXPECT_EQ(fs()->save_name, "j");
    name("a.txt");
    // Tab takes the focus to the list.
    press(GLFW_KEY_TAB);
    EXPECT_NE(focused_node(), fs()->save_name_input);
    // Three presses from row 0 go to 1, then 2, and then stay at 2, the last of three folders.
    press(GLFW_KEY_J);
    press(GLFW_KEY_J);
    press(GLFW_KEY_J);
    EXPECT_EQ(fs()->save_selection, 2) << "clamped to the last folder";
    press(GLFW_KEY_K);
    EXPECT_EQ(fs()->save_selection, 1);
    press(GLFW_KEY_J, GLFW_MOD_CONTROL);
    EXPECT_EQ(fs()->save_selection, 1) << "Control+J is not the list's";
    // Back from row 1 to row 0, so that Enter opens "a".
    press(GLFW_KEY_K);
    press(GLFW_KEY_ENTER);
    EXPECT_EQ(fs()->save_dir, work.file("a"));
    EXPECT_EQ(fs()->save_selection, 0);
    // Changing the folder keeps the typed name; only the folder part of the preview moves. The
    // selection starts again at the first row.
    EXPECT_EQ(text_of(fs()->save_preview), work.file("a/a.txt"));
    frames(2);
    ASSERT_EQ(fs()->save_folders.size(), 1u);
    EXPECT_EQ(fs()->save_row_count, 2);
    // Opening the folder without sub-folders hides the list; J and K change nothing there.
    press(GLFW_KEY_ENTER);
    EXPECT_EQ(fs()->save_dir, work.file("a/inner"));
    EXPECT_TRUE(fs()->save_folders.empty());
    EXPECT_EQ(fs()->save_list_style.display, Display::None);
    press(GLFW_KEY_J);
    EXPECT_EQ(fs()->save_selection, 0);
    // U twice: back to the project root.
    press(GLFW_KEY_U);
    press(GLFW_KEY_U);
    EXPECT_EQ(fs()->save_dir, work.path);
    // Lets the list be rebuilt and laid out for the root folder, so that the row clicked below has
    // a current position.
    frames(2);
    // A click on a row opens that folder.
    Node* row = nullptr;
    // Rows are matched by folder index, not by their place in the row list. Index 2 is "b", the
    // last of "a", "ab", "b".
    for (const Save_Row& r : fs()->save_rows)
        if (r.folder == 2) row = r.node;
    ASSERT_NE(row, nullptr);
    click(row);
    EXPECT_EQ(fs()->save_dir, work.file("b"));
    // I gives the name the focus without typing the "i".
    press(GLFW_KEY_I, 0, 'i');
    EXPECT_EQ(focused_node(), fs()->save_name_input);
    EXPECT_EQ(fs()->save_name, "a.txt");
    press(GLFW_KEY_ENTER);
    EXPECT_EQ(read_file(work.file("b/a.txt")), "alpha\n");
    // The folder chosen in the dialog becomes part of the file's path relative to the project
    // root.
    EXPECT_EQ(editor().file->path, "b/a.txt");
}

TEST_F(GuiSaveDialog, RootHasNoParentAndTildeNamesTheHomeFolder) {
    begin("a.txt", "alpha\n");
    save_as();
    file_save_modal_set_dir(fs(), "/");
    // With the focus still in the name input, U would be typed into the name instead of going up a
    // folder.
    set_focus(nullptr);
    press(GLFW_KEY_U);
    EXPECT_EQ(fs()->save_dir, "/");
    file_save_name_changed(fs(), "~/x.txt");
    EXPECT_EQ(file_save_target(fs()), path_join(home_folder(), "x.txt"));
    // The C++ literal stands for a tilde, two slashes and a backslash before the name. The
    // separators after the tilde are all skipped, so the target is the same as for "~/x.txt".
    file_save_name_changed(fs(), "~//\\x.txt");
    EXPECT_EQ(file_save_target(fs()), path_join(home_folder(), "x.txt"));
    // With nothing after the separator the target is the home folder itself, in absolute form.
    file_save_name_changed(fs(), "~/");
    EXPECT_EQ(file_save_target(fs()), *path_absolute(home_folder()));
    // An absolute name ignores the dialog's folder, which is "/" here. The ".." is resolved in the
    // text of the path: "sub" is never created in this test.
    file_save_name_changed(fs(), work.file("sub/../y.txt"));
    EXPECT_EQ(file_save_target(fs()), work.file("y.txt"));
}

TEST_F(GuiSaveDialog, SavingAsCFileStartsItsLanguageServer) {
    if (find_executable("clangd").empty()) GTEST_SKIP() << "no clangd";
    begin("a.txt", "alpha\n");
    new_file();
    edit("int main(void) { return 0; }");
    save();
    name("prog.c");
    press(GLFW_KEY_ENTER);
    ASSERT_FALSE(fs()->save_dialog_open) << error();
    EXPECT_EQ(text_of(fs()->language_label), "C");
    std::string path = work.file("prog.c");
    EXPECT_TRUE(frames_until([&] {
        // Asked on every pass, because the grammar question for a C file may come up in a later
        // frame than the save.
        decline_grammar_question();
        // The client is looked up again each time and may still be null. Its path is compared as
        // well, so a client for some other file does not count as ready.
        LSP_Client* c = project().lsp_client;
        return c && c->path == path && lsp_get_status(c) == LSP_Status::Ready;
    }));
}

TEST_F(GuiSaveDialog, SnapshotOfTheSavedFileIsRemoved) {
    begin("a.txt", "alpha\n");
    new_file();
    edit("text");
    // The pointer is kept across the save: naming an untitled file changes this same object, whose
    // snapshot field is read again below.
    Project_File* f = editor().file;
    make_dirs(session_buffers_folder());
    std::string snap = path_join(session_buffers_folder(), "0_9.bin");
    // The snapshot is put in place by hand, so the test need not wait for the session code to
    // store one. After the save both the file on disk and the field naming it must be gone.
    ASSERT_TRUE(file_write_atomic(snap, "text"));
    f->dirty_buffer = snap;
    save();
    name("s.txt");
    press(GLFW_KEY_ENTER);
    EXPECT_EQ(read_file(work.file("s.txt")), "text");
    EXPECT_TRUE(f->dirty_buffer.empty());
    EXPECT_FALSE(file_stat(snap));
}

// ---- The unsaved-changes modal.

TEST_F(GuiSaveDialog, ClosingAModifiedFileAsksAndEachAnswerDoesItsPart) {
    begin("a.txt", "alpha\n");
    std::string a = work.file("a.txt");
    edit("x");
    close_file();
    ASSERT_TRUE(fs()->unsaved_modal_open);
    EXPECT_EQ(fs()->unsaved_scrim_style.display, Display::Visible);
    EXPECT_EQ(text_of(fs()->unsaved_title), "Close \u201ca.txt\u201d?");
    EXPECT_EQ(text_of(fs()->unsaved_message), "This file has unsaved changes.");
    EXPECT_EQ(text_of(fs()->unsaved_row_names[0]), "a.txt");
    EXPECT_EQ(fs()->unsaved_row_styles[0].display, Display::Visible);
    // The modal has four fixed rows for file names; rows without a file are hidden.
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(fs()->unsaved_row_styles[i].display, Display::None);
    EXPECT_EQ(focused_node(), fs()->unsaved_cancel_button);
    // J and K move between the buttons; I does nothing; no editor action runs.
    press(GLFW_KEY_J);
    EXPECT_EQ(focused_node(), fs()->unsaved_discard_button);
    press(GLFW_KEY_K);
    EXPECT_EQ(focused_node(), fs()->unsaved_cancel_button);
    press(GLFW_KEY_I, 0, 'i');
    EXPECT_EQ(editor().mode, Key_Mode::Normal);
    // Escape is Cancel.
    press(GLFW_KEY_ESCAPE);
    EXPECT_FALSE(fs()->unsaved_modal_open);
    EXPECT_EQ(project().files.size(), 1u);
    EXPECT_EQ(focused_node(), fs()->active_input);
    // Save all writes it and closes it.
    close_file();
    // Cancelling kept the file modified, so closing it asks again.
    ASSERT_TRUE(fs()->unsaved_modal_open);
    click(fs()->unsaved_save_button);
    EXPECT_FALSE(fs()->unsaved_modal_open);
    EXPECT_EQ(read_file(a), "xalpha\n");
    EXPECT_TRUE(project().files.empty());
}

TEST_F(GuiSaveDialog, DiscardClosesWithoutWritingAndAFailedSaveKeepsTheModal) {
    begin("a.txt", "alpha\n");
    std::string a = work.file("a.txt");
    edit("x");
    // Another program changes the file: Save all refuses to write over it.
    usleep(20000);
    // The pause and the different length (15 bytes against the 6 of "alpha" with its newline) make
    // the file differ from what was opened in both time and size.
    ASSERT_TRUE(file_write_atomic(a, "theirs, longer\n"));
    close_file();
    click(fs()->unsaved_save_button);
    EXPECT_TRUE(fs()->unsaved_modal_open);
    EXPECT_EQ(text_of(fs()->unsaved_message), "Could not save this file: changed on disk. Resolve the error and try again.");
    EXPECT_EQ(read_file(a), "theirs, longer\n");
    EXPECT_EQ(project().files.size(), 1u);
    // After the refused save, discarding is still possible. It closes the file and leaves the
    // other program's text on disk.
    click(fs()->unsaved_discard_button);
    EXPECT_FALSE(fs()->unsaved_modal_open);
    EXPECT_TRUE(project().files.empty());
    EXPECT_EQ(read_file(a), "theirs, longer\n");
}

TEST_F(GuiSaveDialog, UntitledFileClosedWithSaveAllIsNamedFirst) {
    begin("a.txt", "alpha\n");
    new_file();
    edit("draft");
    close_file();
    ASSERT_TRUE(fs()->unsaved_modal_open);
    EXPECT_EQ(text_of(fs()->unsaved_title), "Close \u201cUntitled-1\u201d?");
    click(fs()->unsaved_save_button);
    ASSERT_TRUE(fs()->save_dialog_open) << "the dialog names it";
    // save_then carries what follows a successful save: with 1 the file is closed, and with 3,
    // seen in the pending folder test, the remaining files are saved and the folder is opened.
    EXPECT_EQ(fs()->save_then, 1);
    name("draft.txt");
    press(GLFW_KEY_ENTER);
    EXPECT_FALSE(fs()->save_dialog_open);
    EXPECT_FALSE(fs()->unsaved_modal_open);
    EXPECT_EQ(read_file(work.file("draft.txt")), "draft");
    // The named file was written and then closed, so only a.txt remains in the project.
    ASSERT_EQ(project().files.size(), 1u);
    EXPECT_EQ(project().files[0]->path, "a.txt");
    // Escape in a dialog opened from the modal goes back to the modal.
    new_file();
    edit("two");
    close_file();
    click(fs()->unsaved_save_button);
    ASSERT_TRUE(fs()->save_dialog_open);
    press(GLFW_KEY_ESCAPE);
    EXPECT_FALSE(fs()->save_dialog_open);
    EXPECT_TRUE(fs()->unsaved_modal_open);
    EXPECT_EQ(focused_node(), fs()->unsaved_cancel_button);
}

TEST_F(GuiSaveDialog, LeavingAProjectCountsItsUnsavedFiles) {
    begin("a.txt", "alpha\n");
    struct Case {
        int files;
        std::string message, more;
    };
    // At most four names are listed and the rest are counted: 5 files leave 1 over, in the
    // singular, and 6 leave 2, in the plural. The unmodified a.txt is not counted.
    const Case cases[] = {
        {1, "1 file has unsaved changes.", ""},
        {2, "2 files have unsaved changes.", ""},
        {4, "4 files have unsaved changes.", ""},
        {5, "5 files have unsaved changes.", "+1 more unsaved file"},
        {6, "6 files have unsaved changes.", "+2 more unsaved files"},
    };
    Project& p = project();
    // An untitled file with nothing typed is not unsaved.
    project_add_untitled(p)->buffer = buffer_empty();
    // Kept across the cases, so files add up instead of starting over: 1, 1, 2, 1 and 1 are added
    // to reach 1, 2, 4, 5 and 6.
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files);
        for (; made < c.files; ++made) {
            Project_File* f = project_add_untitled(p);
            f->buffer = buffer_from_text("text");
        }
        close_project();
        ASSERT_TRUE(fs()->unsaved_modal_open);
        EXPECT_EQ(text_of(fs()->unsaved_title), "Leave \u201c" + p.name + "\u201d?");
        EXPECT_EQ(text_of(fs()->unsaved_message), c.message);
        EXPECT_EQ(text_of(fs()->unsaved_more), c.more);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(fs()->unsaved_row_styles[size_t(i)].display, i < c.files ? Display::Visible : Display::None);
        // "Untitled-1" is the empty file added before the loop, so the first unsaved one is
        // "Untitled-2".
        EXPECT_EQ(text_of(fs()->unsaved_row_names[0]), "Untitled-2");
        // Cancels and keeps every file, which the next case builds on.
        press(GLFW_KEY_ESCAPE);
        EXPECT_FALSE(fs()->unsaved_modal_open);
    }
    // Discard closes the project, giving the text up.
    close_project();
    ASSERT_TRUE(fs()->unsaved_modal_open);
    click(fs()->unsaved_discard_button);
    EXPECT_FALSE(fs()->unsaved_modal_open);
    EXPECT_FALSE(app_state().project_used[0]);
}

TEST_F(GuiSaveDialog, SaveAllNamesEachUntitledFileThenOpensThePendingFolder) {
    begin("a.txt", "alpha\n");
    std::string other = work.file("other");
    make_dirs(other);
    edit("x");
    // Together with the modified a.txt this makes three unsaved files, of which only the two
    // untitled ones need the dialog.
    for (const char* t : {"one", "two"}) {
        Project_File* f = project_add_untitled(project());
        f->buffer = buffer_from_text(t);
    }
    ASSERT_TRUE(app_request_open_folder(other));
    // The request only records the folder while there is unsaved work; the modal is checked after
    // a frame has run.
    frames(1);
    ASSERT_TRUE(fs()->unsaved_modal_open);
    EXPECT_EQ(text_of(fs()->unsaved_title), "Replace \u201c" + project().name + "\u201d?");
    EXPECT_EQ(text_of(fs()->unsaved_message), "Save or discard changes before opening this folder.");
    click(fs()->unsaved_save_button);
    ASSERT_TRUE(fs()->save_dialog_open);
    EXPECT_EQ(fs()->save_then, 3);
    EXPECT_EQ(input()->text, "Untitled-1");
    name("one.txt");
    press(GLFW_KEY_ENTER);
    ASSERT_TRUE(fs()->save_dialog_open) << "the next untitled file";
    EXPECT_EQ(input()->text, "Untitled-2");
    EXPECT_EQ(focused_node(), fs()->save_name_input);
    name("two.txt");
    press(GLFW_KEY_ENTER);
    EXPECT_FALSE(fs()->save_dialog_open);
    EXPECT_FALSE(fs()->unsaved_modal_open);
    EXPECT_EQ(read_file(work.file("one.txt")), "one");
    EXPECT_EQ(read_file(work.file("two.txt")), "two");
    // A file that already has a name is written by Save all without a dialog of its own.
    EXPECT_EQ(read_file(work.file("a.txt")), "xalpha\n");
    EXPECT_EQ(project().root, other) << "the slot now holds the pending folder";
    EXPECT_TRUE(fs()->pending_folder.empty());
}

TEST_F(GuiSaveDialog, ClosingAProjectWithNothingUnsavedDoesNotAsk) {
    begin("a.txt", "alpha\n");
    close_project();
    EXPECT_FALSE(fs()->unsaved_modal_open);
    EXPECT_FALSE(app_state().project_used[0]);
}

}  // namespace
}  // namespace qv::test
