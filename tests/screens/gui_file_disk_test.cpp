// Files changed, replaced and deleted on disk by another program while they are open: the poll
// reloads a clean buffer silently and asks before unsaved text could be lost.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "core/edit_history.h"
#include "screens/file_screen/file_disk.h"
#include "gui_search_disk_fixture.h"

namespace qv {
namespace {

using test::text_of;

struct GuiFileDisk : test::Shell_File_Test {
    // Another program's write: a new text with a modification time of its own, so the change
    // never hides inside the file system's timestamp granularity.
    void write_on_disk(const std::string& text, int64_t mtime_s = 2000000000) {
        ASSERT_TRUE(file_write_atomic(path, text));
        set_mtime(mtime_s);
    }
    void set_mtime(int64_t seconds) {
        timespec t[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
    }
    void poll() {
        file_check_disk_state(fs());
        app_frame();
    }
    bool banner_shown() { return fs()->disk_banner_open && test::node_shown(fs()->disk_title); }
    void edit_buffer(std::string_view text) {
        Buffer_Edit e = editor_apply_edit(editor(), 0, 0, text, true, true);
        editor_finish_edit(editor(), e, text, int64_t(text.size()), int64_t(text.size()));
    }
};

TEST_F(GuiFileDisk, CleanBufferReloadsSilentlyKeepingTheCaret) {
    open("clean.txt", "one\ntwo two\nthree\n");
    // Caret on line 2, column 5; an undo step exists (edit then save).
    edit_buffer("x");
    press(GLFW_KEY_S, GLFW_MOD_CONTROL);
    ASSERT_FALSE(editor().buffer->modified);
    ASSERT_FALSE(editor().file->undo.empty());
    editor().cursor = editor().anchor = int64_t(std::string("xone\ntwo t").size());
    // Touched: the same text with a new time.
    set_mtime(2000000000);
    poll();
    EXPECT_FALSE(banner_shown());
    EXPECT_EQ(text_of(fs()->notice_label), "");
    EXPECT_TRUE(editor().file->undo.empty()) << "the history of the old text is gone";
    // Rewritten with other text: reloaded, caret on the same line and column.
    write_on_disk("ONE\nTWO TWO TWO\nTHREE\n", 2000000100);
    poll();
    EXPECT_EQ(buffer_text(), "ONE\nTWO TWO TWO\nTHREE\n");
    EXPECT_FALSE(editor().buffer->modified);
    EXPECT_EQ(editor().cursor, int64_t(std::string("ONE\nTWO T").size()));
    EXPECT_EQ(text_of(fs()->cursor_label), "Ln 2, Col 6");
    EXPECT_FALSE(banner_shown());
    // A shorter text clamps the caret into it.
    write_on_disk("1\n", 2000000200);
    poll();
    EXPECT_EQ(buffer_text(), "1\n");
    EXPECT_EQ(editor().cursor, 2);
    // Replaced (a new file renamed over it, as other editors save).
    std::string other = files.file("other.txt");
    ASSERT_TRUE(file_write_atomic(other, "replaced\n"));
    ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
    poll();
    EXPECT_EQ(buffer_text(), "replaced\n");
    // Saving again writes over the reloaded file without a question.
    edit_buffer("ok ");
    press(GLFW_KEY_S, GLFW_MOD_CONTROL);
    EXPECT_EQ(test::read_file(path), "ok replaced\n");
    EXPECT_FALSE(banner_shown());
    // Another feature's notice is not the poll's to take away.
    file_set_notice(fs(), "SAVE FAILED");
    poll();
    EXPECT_EQ(text_of(fs()->notice_label), "SAVE FAILED");
}

TEST_F(GuiFileDisk, UnsavedEditsAreNeverReloadedWithoutAsking) {
    open("dirty.txt", "disk text\n");
    edit_buffer("mine ");
    write_on_disk("theirs\n");
    poll();
    EXPECT_EQ(buffer_text(), "mine disk text\n") << "the unsaved text stays";
    EXPECT_TRUE(editor().buffer->modified);
    EXPECT_EQ(text_of(fs()->notice_label), "⚠ CHANGED ON DISK");
    ASSERT_TRUE(banner_shown());
    EXPECT_EQ(text_of(fs()->disk_title), "File changed on disk");
    EXPECT_EQ(text_of(fs()->disk_message),
              "This file changed on disk while you have unsaved changes. Reloading will discard your edits.");
    EXPECT_EQ(text_of(fs()->disk_detail), path);
    EXPECT_TRUE(test::node_shown(fs()->disk_reload_button));
    EXPECT_FALSE(test::node_shown(fs()->disk_overwrite_button));
    EXPECT_EQ(focused_node(), fs()->disk_cancel_button);
    // Keys other than the banner's do nothing while it shows.
    press(GLFW_KEY_I, 0, 'i');
    press(GLFW_KEY_X, 0, 'x');
    EXPECT_EQ(buffer_text(), "mine disk text\n");
    // Nor does the settings page open over it.
    press(GLFW_KEY_COMMA, GLFW_MOD_CONTROL);
    EXPECT_TRUE(app_state().settings_screen->hidden);
    EXPECT_TRUE(banner_shown());
    // Cancel (Enter on the focused button): the banner goes, the conflict and notice stay, and the
    // poll does not raise it again every second.
    press(GLFW_KEY_ENTER);
    EXPECT_FALSE(banner_shown());
    EXPECT_EQ(focused_node(), fs()->active_input);
    for (int i = 0; i < 3; ++i) poll();
    EXPECT_FALSE(banner_shown());
    EXPECT_EQ(text_of(fs()->notice_label), "⚠ CHANGED ON DISK");
    EXPECT_TRUE(editor().file->disk_changed);
    EXPECT_EQ(buffer_text(), "mine disk text\n");
    // Saving now asks whether to overwrite; J moves to Overwrite... after Reload disk.
    press(GLFW_KEY_S, GLFW_MOD_CONTROL);
    ASSERT_TRUE(banner_shown());
    EXPECT_EQ(test::read_file(path), "theirs\n") << "nothing written yet";
    EXPECT_EQ(text_of(fs()->disk_title), "Overwrite file?");
    EXPECT_TRUE(test::node_shown(fs()->disk_overwrite_button));
    press(GLFW_KEY_J);
    EXPECT_EQ(focused_node(), fs()->disk_reload_button);
    press(GLFW_KEY_S, GLFW_MOD_CONTROL);
    EXPECT_EQ(focused_node(), fs()->disk_reload_button) << "asking again changes nothing";
    press(GLFW_KEY_J);
    EXPECT_EQ(focused_node(), fs()->disk_overwrite_button);
    press(GLFW_KEY_ENTER);
    EXPECT_FALSE(banner_shown());
    EXPECT_EQ(test::read_file(path), "mine disk text\n");
    EXPECT_FALSE(editor().buffer->modified);
    poll();
    EXPECT_EQ(text_of(fs()->notice_label), "") << "the next poll ends the conflict";
    EXPECT_FALSE(editor().file->disk_changed);
}

TEST_F(GuiFileDisk, ReloadDiskDiscardsTheEditsOnlyWhenChosen) {
    open("reload.txt", "base\n");
    edit_buffer("edit ");
    // The find bar is open when the change arrives.
    press(GLFW_KEY_F, GLFW_MOD_CONTROL);
    ASSERT_TRUE(fs()->search_open);
    write_on_disk("from disk\n");
    poll();
    ASSERT_TRUE(banner_shown());
    EXPECT_EQ(buffer_text(), "edit base\n");
    press(GLFW_KEY_J);
    ASSERT_EQ(focused_node(), fs()->disk_reload_button);
    press(GLFW_KEY_ENTER);
    EXPECT_FALSE(banner_shown());
    EXPECT_EQ(buffer_text(), "from disk\n");
    EXPECT_FALSE(editor().buffer->modified);
    EXPECT_TRUE(editor().file->undo.empty());
    EXPECT_EQ(text_of(fs()->notice_label), "");
    EXPECT_FALSE(fs()->search_open) << "a reload closes the find bar";
    EXPECT_EQ(focused_node(), fs()->active_input);
    EXPECT_EQ(test::read_file(path), "from disk\n");
}

TEST_F(GuiFileDisk, DeletedThenRestoredFile) {
    open("gone.txt", "keep me\n");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    ASSERT_TRUE(remove_file(path));
    poll();
    EXPECT_EQ(text_of(fs()->notice_label), "⚠ DELETED ON DISK");
    ASSERT_TRUE(banner_shown());
    EXPECT_EQ(text_of(fs()->disk_title), "File deleted on disk");
    EXPECT_EQ(text_of(fs()->disk_message),
              "This file was deleted outside Quorvel. Save to create it again, or keep editing.");
    EXPECT_FALSE(test::node_shown(fs()->disk_reload_button)) << "nothing to reload from";
    EXPECT_EQ(buffer_text(), "keep me\n") << "the text stays in the editor";
    press(GLFW_KEY_ESCAPE);
    poll();
    EXPECT_FALSE(banner_shown()) << "once per conflict";
    // Put back with its old time and size: the conflict ends on the next poll.
    ASSERT_TRUE(file_write_atomic(path, "keep me\n"));
    timespec t[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
    poll();
    EXPECT_EQ(text_of(fs()->notice_label), "");
    EXPECT_FALSE(editor().file->disk_changed);
    // Deleted again with unsaved edits: saving recreates it after Overwrite.
    edit_buffer("still ");
    ASSERT_TRUE(remove_file(path));
    poll();
    ASSERT_TRUE(banner_shown());
    EXPECT_EQ(text_of(fs()->disk_message),
              "This file was deleted outside Quorvel while you have unsaved changes. Keep editing, or save to "
              "create it again.");
    press(GLFW_KEY_S, GLFW_MOD_CONTROL);
    EXPECT_EQ(text_of(fs()->disk_message),
              "This file was deleted outside Quorvel. Saving will create it again with your current buffer.");
    EXPECT_FALSE(file_stat(path).has_value()) << "nothing written before Overwrite";
    press(GLFW_KEY_J);
    ASSERT_EQ(focused_node(), fs()->disk_overwrite_button) << "no reload button in between";
    press(GLFW_KEY_ENTER);
    EXPECT_EQ(test::read_file(path), "still keep me\n");
    poll();
    EXPECT_EQ(text_of(fs()->notice_label), "");
}

TEST_F(GuiFileDisk, TheFramesPollTheDiskOnTheirOwn) {
    open("frames.txt", "before\n");
    write_on_disk("after\n");
    // The poll runs once per accumulated second of frame time; wait a bounded real time for it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (buffer_text() != "after\n" && std::chrono::steady_clock::now() < deadline) app_frame();
    EXPECT_EQ(buffer_text(), "after\n");
    EXPECT_FALSE(editor().buffer->modified);
}

// A clean file replaced by a link to a file outside the project: never reloaded from the link's
// target silently, and Ctrl+S writes through the link only after Overwrite.
TEST_F(GuiFileDisk, AFileReplacedByALinkAsksBeforeReadingOrWritingThroughIt) {
    open("linked.txt", "mine\n");
    test::Temp_Dir outside;
    std::string secret = outside.write("elsewhere.txt", "outside the project\n");
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(symlink(secret.c_str(), path.c_str()), 0);
    poll();
    EXPECT_EQ(buffer_text(), "mine\n") << "reloaded from the link's target";
    EXPECT_EQ(text_of(fs()->notice_label), "⚠ REPLACED ON DISK");
    ASSERT_TRUE(banner_shown());
    EXPECT_EQ(text_of(fs()->disk_title), "File replaced on disk");
    press(GLFW_KEY_ESCAPE);
    EXPECT_FALSE(banner_shown());
    edit_buffer("edited ");
    press(GLFW_KEY_S, GLFW_MOD_CONTROL);
    EXPECT_EQ(test::read_file(secret), "outside the project\n") << "written through the link unasked";
    ASSERT_TRUE(banner_shown());
    EXPECT_TRUE(test::node_shown(fs()->disk_overwrite_button));
    file_disk_banner_overwrite_click(fs());
    EXPECT_EQ(test::read_file(secret), "edited mine\n") << "the user chose to write through it";
    EXPECT_FALSE(banner_shown());
    // The link is now the file that was saved: no more questions.
    poll();
    EXPECT_FALSE(banner_shown());
    EXPECT_EQ(text_of(fs()->notice_label), "");
}

// A file larger than memory opened from the finder: refused with its size, the editor goes on.
TEST_F(GuiFileDisk, AFileLargerThanMemoryIsRefusedWithItsSize) {
    open("small.txt", "still here\n");
    std::string huge = files.file("huge.log");
    ASSERT_TRUE(file_write_atomic(huge, ""));
    ASSERT_EQ(truncate(huge.c_str(), off_t(std::max<int64_t>(int64_t(30) << 30, file_read_limit() + 1))), 0);
    EXPECT_FALSE(file_screen_open_file(0, huge, 0, 0, false));
    EXPECT_NE(text_of(fs()->notice_label).find("huge.log is too large to open ("), std::string::npos)
        << text_of(fs()->notice_label);
    EXPECT_EQ(buffer_text(), "still here\n");
    EXPECT_EQ(app_state().projects[0].files.size(), 1u) << "no record is kept for it";
    frames(2);
}

}  // namespace
}  // namespace qv
