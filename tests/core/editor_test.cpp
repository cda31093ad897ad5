/*
 * Checks caret motion and the attaching of files to an editor. The motion tests mostly use
 * Text_Editor, a bare editor on a buffer with no project or file, and compare byte offsets, while
 * columns count grapheme clusters. The Attach tests use a real folder and project: they follow
 * where the text comes from (snapshot, disk or nothing), which status a failure gives, and how the
 * caret passes between editor, file record and pane view. Editors are detached before the project
 * is destroyed, since they borrow the buffers of its file records.
 */
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/core_hooks.h"
#include "core/editor.h"
#include "core/project.h"
#include "core/text_position.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace qv {
namespace {

// An editor on a private buffer holding text.
struct Text_Editor {
    // Owns the buffer that e merely points to. Being declared first, it is created before e and
    // destroyed after it.
    std::unique_ptr<Buffer> buffer;
    Editor e;
    explicit Text_Editor(std::string_view text) : buffer(buffer_from_text(text)) { e.buffer = buffer.get(); }
};

// Moving right stops at the ends of words, moving left at their starts. In "foo  bar_1 +x" the
// stops to the right are 3, 10, 12 and 13, to the left 12, 11, 5 and 0. Blanks and line breaks are
// passed over together with the word beyond them. A repeated last number shows that the motion
// stays put at the end of the text.
TEST(EditorMotion, WordRightAndLeft) {
    struct Case {
        const char* text;
        int64_t from;
        std::vector<int64_t> right;  // successive word-right stops
        std::vector<int64_t> left;   // successive word-left stops from the text's end
    } cases[] = {
        {"foo.bar", 0, {3, 4, 7, 7}, {4, 3, 0, 0}},
        {"foo  bar_1 +x", 0, {3, 10, 12, 13}, {12, 11, 5, 0}},
        {"a\n    b", 0, {1, 7}, {6, 0}},
        {"x\r\n\r\n  y", 0, {1, 8}, {7, 0}},
        // A letter with combining marks stays part of its word in both directions.
        {"cafe\xCC\x81 ok", 0, {6, 9}, {7, 0}},
        {"\xE4\xB8\xAD\xE6\x96\x87, ok", 0, {6, 7, 10}, {8, 6, 0}},
        // Zero-width space, no-break space and BOM separate words like spaces.
        {"a\xE2\x80\x8B" "b\xC2\xA0" "c\xEF\xBB\xBF" "d", 0, {1, 5, 8, 12}, {11, 7, 4, 0}},
        // Emoji and other symbols are one stop per cluster.
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 0, {8, 16}, {8, 0}},
        // Invalid bytes are Other, one per byte.
        {"ab\xFF\xFE" "cd", 0, {2, 3, 4, 6}, {4, 3, 2, 0}},
        {"", 0, {0}, {0}},
        {"   ", 0, {3}, {0}},
    };
    for (const auto& c : cases) {
        Text_Editor t(c.text);
        t.e.cursor = t.e.anchor = c.from;
        for (int64_t want : c.right) {
            editor_move_word_right(t.e, false);
            EXPECT_EQ(t.e.cursor, want) << c.text;
            // Without extend the anchor follows the caret, so no selection is left behind.
            EXPECT_EQ(t.e.anchor, want);
        }
        // The leftward run starts from the end of the text and not from where the rightward run
        // stopped.
        t.e.cursor = t.e.anchor = int64_t(std::string_view(c.text).size());
        for (int64_t want : c.left) {
            editor_move_word_left(t.e, false);
            EXPECT_EQ(t.e.cursor, want) << c.text;
        }
    }
}

TEST(EditorMotion, ExtendAndCollapse) {
    Text_Editor t("hello world");
    t.e.cursor = t.e.anchor = 0;
    editor_move_word_right(t.e, true);
    EXPECT_EQ(t.e.cursor, 5);
    EXPECT_EQ(t.e.anchor, 0);
    editor_move_right(t.e, true);
    EXPECT_EQ(t.e.cursor, 6);
    // Left without extend collapses to the start and goes no further.
    editor_move_left(t.e, false);
    EXPECT_EQ(t.e.cursor, 0);
    EXPECT_EQ(t.e.anchor, 0);
    // A selection from 2 to 8 collapses to its far end, 8, when moving right. It is not moved on
    // to 9, and the desired column becomes that of the new place.
    t.e.cursor = 8;
    t.e.anchor = 2;
    editor_move_right(t.e, false);
    EXPECT_EQ(t.e.cursor, 8);
    EXPECT_EQ(t.e.anchor, 8);
    EXPECT_EQ(t.e.desired_column, 8);
    t.e.cursor = 8;
    t.e.anchor = 2;
    // Word motions collapse in the same way: the result is the selection's start at 2, not the
    // word's start at 0.
    editor_move_word_left(t.e, false);
    EXPECT_EQ(t.e.cursor, 2);
    // Now the anchor is the later end. The caret still goes to 9, so the direction of the motion
    // decides and not which end the caret is on.
    t.e.anchor = 9;
    editor_move_word_right(t.e, false);
    EXPECT_EQ(t.e.cursor, 9);
}

TEST(EditorMotion, LeftRightAcrossLinesAndPastTheEnd) {
    Text_Editor t("ab\r\nc");
    t.e.cursor = t.e.anchor = 2;
    // The line break "\r\n" is one step: from 2 the caret goes to 4 and never between the two
    // bytes.
    editor_move_right(t.e, false);
    EXPECT_EQ(t.e.cursor, 4);
    editor_move_left(t.e, false);
    EXPECT_EQ(t.e.cursor, 2);
    t.e.cursor = t.e.anchor = 0;
    editor_move_left(t.e, false);
    EXPECT_EQ(t.e.cursor, 0);
    t.e.cursor = t.e.anchor = 5;
    editor_move_right(t.e, false);
    EXPECT_EQ(t.e.cursor, 5);
    // A caret far past the end (or before the start) comes back into the text.
    for (int64_t bad : {int64_t(1) << 40, int64_t(-99)}) {
        // The bad value is set again before each motion, because the motion before has already
        // brought the caret back into the text.
        t.e.cursor = t.e.anchor = bad;
        editor_move_left(t.e, false);
        EXPECT_GE(t.e.cursor, 0);
        EXPECT_LE(t.e.cursor, 5);
        t.e.cursor = t.e.anchor = bad;
        editor_move_word_right(t.e, false);
        EXPECT_GE(t.e.cursor, 0);
        EXPECT_LE(t.e.cursor, 5);
        t.e.cursor = t.e.anchor = bad;
        editor_move_word_left(t.e, false);
        EXPECT_GE(t.e.cursor, 0);
        EXPECT_LE(t.e.cursor, 5);
        t.e.cursor = t.e.anchor = bad;
        editor_move_vertical(t.e, 1, false);
        EXPECT_GE(t.e.cursor, 0);
        EXPECT_LE(t.e.cursor, 5);
    }
}

TEST(EditorMotion, VerticalKeepsDesiredColumn) {
    // Columns count clusters: line 2 has wide characters and combining marks.
    Text_Editor t("0123456789\nab\n\xE4\xB8\xAD\xE6\x96\x87" "e\xCC\x81" "xyzuvw\n");
    t.e.cursor = t.e.anchor = 7;
    // The remembered column must outlast the short line "ab" for the next move down to use it.
    t.e.desired_column = 7;
    editor_move_vertical(t.e, 1, false);
    EXPECT_EQ(t.e.cursor, 13);  // end of "ab"
    EXPECT_EQ(t.e.desired_column, 7);
    editor_move_vertical(t.e, 1, false);
    EXPECT_EQ(buffer_column_of_offset(t.buffer.get(), t.e.cursor), 7);
    // The line starts at byte 14. Its first three clusters take 3 + 3 + 3 = 9 bytes and four plain
    // letters follow, so column 7 is at 27.
    EXPECT_EQ(t.e.cursor, 14 + 9 + 4);
    editor_move_vertical(t.e, 1, false);  // the empty last line
    EXPECT_EQ(t.e.cursor, buffer_length(t.buffer.get()));
    editor_move_vertical(t.e, -3, false);
    EXPECT_EQ(t.e.cursor, 7);
    // Counts beyond the text clamp to the first and last line, even huge ones.
    editor_move_vertical(t.e, INT64_MAX, false);
    EXPECT_EQ(buffer_line_of_offset(t.buffer.get(), t.e.cursor), 3);
    // INT64_MIN has no positive counterpart in 64 bits, so the count must be clamped without
    // negating it. As this move extends, the anchor stays at the end of the text.
    editor_move_vertical(t.e, INT64_MIN, true);
    EXPECT_EQ(t.e.cursor, 7);
    EXPECT_EQ(t.e.anchor, buffer_length(t.buffer.get()));
    // Without a desired column the current column is used.
    t.e.desired_column = -1;
    // Column 2 of the first line leads to column 2 of "ab", which is the line's end at 11 + 2 =
    // 13.
    t.e.cursor = 2;
    editor_move_vertical(t.e, 1, false);
    EXPECT_EQ(t.e.cursor, 13);
}

TEST(EditorMotion, LineStartEndAndPages) {
    Text_Editor t("  one\r\ntwo e\xCC\x81\n");
    t.e.cursor = t.e.anchor = 9;
    editor_move_line_end(t.e, false);
    EXPECT_EQ(t.e.cursor, 14);
    EXPECT_EQ(t.e.desired_column, 5);
    editor_move_line_start(t.e, true);
    EXPECT_EQ(t.e.cursor, 7);
    EXPECT_EQ(t.e.anchor, 14);
    EXPECT_EQ(t.e.desired_column, 0);
    editor_move_vertical(t.e, -1, false);
    editor_move_line_end(t.e, false);
    // The end of the first line lies before its "\r\n", not between the two bytes.
    EXPECT_EQ(t.e.cursor, 5);

    // A page is a vertical move by the view's height; it stops at the text's ends.
    std::string text;
    for (int i = 0; i < 100; i++) text += "line " + std::to_string(i) + "\n";
    Text_Editor p(text);
    p.e.visible_lines = 20;
    p.e.desired_column = 3;
    editor_move_vertical(p.e, p.e.visible_lines - 1, false);
    EXPECT_EQ(buffer_line_of_offset(p.buffer.get(), p.e.cursor), 19);
    for (int i = 0; i < 10; i++) editor_move_vertical(p.e, p.e.visible_lines - 1, false);
    EXPECT_EQ(buffer_line_of_offset(p.buffer.get(), p.e.cursor), 100);
    editor_move_vertical(p.e, -(p.e.visible_lines - 1), false);
    EXPECT_EQ(buffer_line_of_offset(p.buffer.get(), p.e.cursor), 81);
    // The column 3 survives the empty last line, where the caret itself could only stand at column
    // 0.
    EXPECT_EQ(buffer_column_of_offset(p.buffer.get(), p.e.cursor), 3);
}

// The first line allowed is the scroll position rounded up, the last is that plus the visible
// lines less one. Scroll 20 with 10 lines allows 20 to 29, and 20.5 allows 21 to 30. The result is
// then held within the text, so a scroll of 1e300 gives the last line, 100; such a value must be
// limited before it is turned into an integer.
TEST(EditorMotion, ClampToView) {
    std::string text;
    for (int i = 0; i < 100; i++) text += "row" + std::to_string(i % 10) + "xx\n";
    struct Case {
        double scroll_visual;
        int64_t visible, line, want_line;
        Key_Mode mode;
    } cases[] = {
        {20, 10, 5, 20, Key_Mode::Normal},      {20, 10, 25, 25, Key_Mode::Normal},
        {20, 10, 35, 29, Key_Mode::Normal},     {20.5, 10, 5, 21, Key_Mode::Normal},
        {20.5, 10, 40, 30, Key_Mode::Visual},   {95, 10, 0, 95, Key_Mode::Insert},
        {0, 0, 50, 0, Key_Mode::Normal},        {-5, 3, 50, 0, Key_Mode::Normal},
        {1e300, 10, 3, 100, Key_Mode::Normal},
    };
    for (const auto& c : cases) {
        Text_Editor t(text);
        t.e.mode = c.mode;
        t.e.scroll_visual = c.scroll_visual;
        t.e.visible_lines = c.visible;
        t.e.desired_column = 2;
        t.e.cursor = buffer_offset_of_column(t.buffer.get(), c.line, 2);
        // Kept apart from the caret, so that a collapsed selection can be told from a kept one.
        t.e.anchor = 1;
        editor_clamp_cursor_to_view(t.e);
        int64_t line = buffer_line_of_offset(t.buffer.get(), t.e.cursor);
        EXPECT_EQ(line, c.want_line) << c.scroll_visual << " " << c.line;
        if (line != c.line) {
            EXPECT_EQ(buffer_column_of_offset(t.buffer.get(), t.e.cursor), line == 100 ? 0 : 2);
            EXPECT_EQ(t.e.anchor, c.mode == Key_Mode::Visual ? 1 : t.e.cursor);
        } else {
            EXPECT_EQ(t.e.anchor, 1);
        }
    }
}

TEST(EditorMotion, NothingWithoutBuffer) {
    Editor e;
    // Any value but the default would do; it must still be there after motions that have no text
    // to move in.
    e.cursor = 5;
    editor_move_left(e, false);
    editor_move_word_right(e, false);
    editor_move_vertical(e, 3, false);
    editor_move_line_end(e, false);
    editor_clamp_cursor_to_view(e);
    EXPECT_EQ(e.cursor, 5);
}

TEST(EditorMotion, MotionStoresCaretInFile) {
    test::Temp_Dir dir;
    dir.write("a.txt", "one\ntwo three\n");
    Project p = project_make("", dir.path, dir.file("a.txt"), "", "");
    Editor e;
    ASSERT_EQ(editor_attach_file(e, &p, p.files[0].get(), nullptr), Attach_Status::Ok);
    editor_move_vertical(e, 1, false);
    editor_move_word_right(e, true);
    const Project_File& f = *p.files[0];
    EXPECT_TRUE(f.cursor_offset_valid);
    EXPECT_EQ(f.cursor_offset, 7);
    EXPECT_EQ(f.anchor, 4);
    EXPECT_EQ(f.cursor_line, 1);
    EXPECT_EQ(f.cursor_column, 3);
    editor_detach(e);
    project_destroy(p);
}

// Attaching: where the text comes from, and what happens to the caret.
struct Attach : ::testing::Test {
    test::Temp_Dir dir;
    Project p;
    // The project starts with no file named, and each test adds the records it needs with
    // project_add_file.
    void SetUp() override { p = project_make("", dir.path, "", "", ""); }
    void TearDown() override { project_destroy(p); }
};

TEST_F(Attach, SnapshotThenDiskThenEmpty) {
    dir.write("a.txt", "disk text");
    std::string snap = dir.write("snap.bin", "unsaved text");
    Project_File* a = project_add_file(p, dir.file("a.txt"), "");
    // A snapshot path in the record wins over the disk text, and the buffer counts as modified
    // because that text was never saved.
    a->dirty_buffer = snap;
    Editor e;
    EXPECT_EQ(editor_attach_file(e, &p, a, nullptr), Attach_Status::Ok);
    EXPECT_EQ(buffer_snapshot(*e.buffer), "unsaved text");
    EXPECT_TRUE(e.buffer->modified);
    EXPECT_EQ(e.path, dir.file("a.txt"));
    // The editor borrows the buffer of the file record, and so must not free it.
    EXPECT_EQ(e.buffer, a->buffer.get());
    EXPECT_FALSE(e.owns_buffer);

    // A snapshot path that no longer exists falls back to the disk.
    Project_File* b = project_add_file(p, dir.file("b.txt"), "");
    dir.write("b.txt", "bee");
    b->dirty_buffer = dir.file("gone.bin");
    Editor e2;
    EXPECT_EQ(editor_attach_file(e2, &p, b, nullptr), Attach_Status::Ok);
    EXPECT_EQ(buffer_snapshot(*e2.buffer), "bee");
    EXPECT_FALSE(e2.buffer->modified);
    EXPECT_TRUE(b->disk_stamp_valid);

    // A path that does not exist yet is a new, empty file; saving creates it.
    Project_File* c = project_add_file(p, dir.file("new/c.txt"), "");
    Editor e3;
    EXPECT_EQ(editor_attach_file(e3, &p, c, nullptr), Attach_Status::Ok);
    EXPECT_EQ(buffer_length(e3.buffer), 0);
    // There is no file to take a stamp from, so nothing on disk can be compared yet.
    EXPECT_FALSE(c->disk_stamp_valid);

    // No file: a private empty buffer.
    Editor e4;
    EXPECT_EQ(editor_attach_file(e4, &p, nullptr, nullptr), Attach_Status::Ok);
    EXPECT_TRUE(e4.owns_buffer);
    EXPECT_EQ(e4.project, &p);
    EXPECT_EQ(e4.file, nullptr);
    editor_detach(e4);
    EXPECT_EQ(e4.buffer, nullptr);
    // These three show buffers of the project's records and have to let go before TearDown
    // destroys it.
    for (Editor* x : {&e, &e2, &e3}) editor_detach(*x);
}

TEST_F(Attach, UnreadableFileFailsAndLeavesItAlone) {
    // Paths that exist but cannot be read as a file. (Permission bits do not stop root, so the
    // cases use kinds of path that no one can read as text.)
    make_dirs(dir.file("folder.txt"));
    // Opening a pipe for reading normally waits for a writer, so an attach that simply opened the
    // path could hang here instead of failing.
    ASSERT_EQ(mkfifo(dir.file("pipe.txt").c_str(), 0600), 0);
    for (const char* name : {"folder.txt", "pipe.txt"}) {
        Project_File* f = project_add_file(p, dir.file(name), "");
        Editor e;
        std::string error;
        EXPECT_EQ(editor_attach_file(e, &p, f, nullptr, &error), Attach_Status::File_Unreadable) << name;
        EXPECT_FALSE(error.empty());
        // No buffer is left in the editor or in the record. An empty one would look like the
        // file's text, and saving it would wipe out the real content.
        EXPECT_EQ(e.buffer, nullptr);
        EXPECT_EQ(f->buffer, nullptr);
        EXPECT_FALSE(editor_save(e));
        EXPECT_FALSE(project_file_has_unsaved(f));
    }
    // The failed attach and the refused save must not have replaced either path with an ordinary
    // file.
    EXPECT_EQ(file_stat(dir.file("folder.txt"))->kind, File_Kind::Directory);
    EXPECT_EQ(file_stat(dir.file("pipe.txt"))->kind, File_Kind::Other);
    // A file without read permission, where permissions apply (not for root).
    if (geteuid() != 0) {
        std::string path = dir.write("locked.txt", "precious");
        chmod(path.c_str(), 0);
        Project_File* f = project_add_file(p, path, "");
        Editor e;
        EXPECT_EQ(editor_attach_file(e, &p, f, nullptr), Attach_Status::File_Unreadable);
        EXPECT_FALSE(editor_save(e));
        // Read permission is given back so that the test itself can check the content.
        chmod(path.c_str(), 0600);
        EXPECT_EQ(test::read_file(path), "precious");
    }
}

// The hook lambda captures nothing and reaches the test's list through this pointer.
std::vector<std::string>* offered = nullptr;

TEST_F(Attach, OffersHighlightingOnce) {
    std::vector<std::string> calls;
    offered = &calls;
    // The hooks are shared by the whole process, so the old ones are kept and put back at the end.
    Core_Hooks saved = core_hooks();
    core_hooks().parser_available = [](Project&, Project_File& f, const std::string& path) {
        offered->push_back(std::to_string(f.uid) + " " + path);
    };
    dir.write("a.c", "int x;");
    Project_File* f = project_add_file(p, dir.file("a.c"), "");
    Editor e;
    ASSERT_EQ(editor_attach_file(e, &p, f, nullptr), Attach_Status::Ok);
    ASSERT_EQ(editor_attach_file(e, &p, f, nullptr), Attach_Status::Ok);  // already shown
    // One entry for two attaches: showing the file again does not offer its path a second time.
    EXPECT_EQ(calls, (std::vector<std::string>{std::to_string(f->uid) + " " + dir.file("a.c")}));
    editor_detach(e);
    core_hooks() = saved;
    offered = nullptr;
}

TEST_F(Attach, UnreadableSnapshotIsKept) {
    dir.write("a.txt", "disk");
    std::string snap = dir.file("snap.bin");
    make_dirs(snap);  // exists, but cannot be read as a snapshot
    Project_File* f = project_add_file(p, dir.file("a.txt"), "");
    f->dirty_buffer = snap;
    Editor e;
    std::string error;
    // The status reports the snapshot's failure, yet the editor is usable and shows the disk text.
    EXPECT_EQ(editor_attach_file(e, &p, f, nullptr, &error), Attach_Status::Snapshot_Unreadable);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(buffer_snapshot(*e.buffer), "disk");
    EXPECT_TRUE(f->dirty_buffer_unread);
    // Saving works but must not delete a snapshot whose content was never loaded, so the path, the
    // entry on disk and the unsaved state all remain. After a snapshot that was no obstacle, a
    // save removes it.
    EXPECT_TRUE(editor_save(e));
    EXPECT_EQ(f->dirty_buffer, snap);
    EXPECT_TRUE(file_stat(snap));
    EXPECT_TRUE(project_file_has_unsaved(f));
    editor_detach(e);
}

TEST_F(Attach, CaretFromFileRecordOrPaneView) {
    dir.write("a.txt", "alpha\nbeta e\xCC\x81gal\ngamma\n");
    Project_File* f = project_add_file(p, dir.file("a.txt"), "");
    struct Case {
        const char* name;
        bool offset_valid;
        int64_t cursor_offset, anchor, line, column, desired;
        double scroll;
        float scroll_x;
        int64_t want_cursor, want_anchor, want_desired;
        float want_scroll_x;
    } cases[] = {
        {"offset", true, 8, 6, 0, 0, 4, 2.5, 30, 8, 6, 4, 30},
        {"anchor 0 is no selection", true, 8, 0, 0, 0, 4, 0, 0, 8, 8, 4, 0},
        {"offset past the end", true, 999, 998, 0, 0, -4, -1, -5, 24, 24, 0, 0},
        {"line and column", false, 0, 0, 1, 6, 0, 1, 7, 14, 14, 6, 0},
        {"line past the end", false, 0, 0, 50, 2, 0, 0, 0, 24, 24, 0, 0},
        {"column past the line", false, 0, 0, 0, 40, 0, 0, 0, 5, 5, 5, 0},
    };
    for (const auto& c : cases) {
        f->cursor_offset_valid = c.offset_valid;
        f->cursor_offset = c.cursor_offset;
        f->anchor = c.anchor;
        f->cursor_line = c.line;
        f->cursor_column = c.column;
        f->desired_column = c.desired;
        f->scroll = c.scroll;
        f->scroll_x = c.scroll_x;
        Editor e;
        ASSERT_EQ(editor_attach_file(e, &p, f, nullptr), Attach_Status::Ok);
        EXPECT_EQ(e.cursor, c.want_cursor) << c.name;
        // An anchor of 0 in the record means that there is no selection, so the editor gets the
        // caret's position instead.
        EXPECT_EQ(e.anchor, c.want_anchor) << c.name;
        EXPECT_EQ(e.desired_column, c.want_desired) << c.name;
        // Negative scroll positions in the record are raised to 0.
        EXPECT_EQ(e.scroll, std::max(c.scroll, 0.0)) << c.name;
        EXPECT_EQ(e.scroll_visual, e.scroll);
        EXPECT_EQ(e.scroll_x, c.want_scroll_x) << c.name;
        EXPECT_TRUE(e.follow_cursor && e.follow_cursor_x);
        EXPECT_EQ(e.mode, Key_Mode::Normal);
        e = Editor{};  // leave the record's caret as the case set it
    }

    // A valid pane view wins over the record; re-attaching the same file only applies it.
    Project_Pane view;
    view.view_valid = true;
    view.cursor = 3;
    view.anchor = 1;
    view.desired_column = -2;
    view.scroll = 1;
    view.scroll_x = 4;
    Editor e;
    ASSERT_EQ(editor_attach_file(e, &p, f, &view), Attach_Status::Ok);
    EXPECT_EQ(e.cursor, 3);
    EXPECT_EQ(e.anchor, 1);
    // A negative desired column is stored as 0.
    EXPECT_EQ(e.desired_column, 0);
    e.mode = Key_Mode::Insert;
    e.cursor = 5;
    // Its view_valid is left unset, so attaching the same file with it must change neither caret
    // nor mode.
    Project_Pane invalid;
    EXPECT_EQ(editor_attach_file(e, &p, f, &invalid), Attach_Status::Ok);
    EXPECT_EQ(e.cursor, 5);
    EXPECT_EQ(e.mode, Key_Mode::Insert);
    view.cursor = 9999;
    EXPECT_EQ(editor_attach_file(e, &p, f, &view), Attach_Status::Ok);
    // A view's caret is held within the text as well, so 9999 becomes 24. The mode stays Insert
    // because the file was already shown.
    EXPECT_EQ(e.cursor, 24);
    EXPECT_EQ(e.mode, Key_Mode::Insert);

    // Moving to another file stores the caret into the first one.
    dir.write("b.txt", "b");
    Project_File* g = project_add_file(p, dir.file("b.txt"), "");
    e.cursor = e.anchor = 10;
    ASSERT_EQ(editor_attach_file(e, &p, g, nullptr), Attach_Status::Ok);
    EXPECT_EQ(f->cursor_offset, 10);
    EXPECT_EQ(f->cursor_line, 1);
    EXPECT_EQ(e.mode, Key_Mode::Normal);
    editor_detach(e);
    // Detaching clears the path and the project too, so nothing in the editor still refers to the
    // old file.
    EXPECT_EQ(e.path, "");
    EXPECT_EQ(e.project, nullptr);
}

}  // namespace
}  // namespace qv
