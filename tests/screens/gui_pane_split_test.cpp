// The file editing screen's split panes in a real window: splitting and closing through the key
// map, moving between panes by direction, the laid-out rectangles, a session round trip, and files
// closed in one pane while another shows them.
#include <GLFW/glfw3.h>

#include "app/session.h"
#include "core/pane_tree.h"
#include "file_screen_fixture.h"
#include "platform/files.h"
#include "screens/file_screen/file_screen.h"
#include "screens/file_screen/file_split.h"
#include "ui/focus.h"
#include "ui/node.h"
#include "ui/window_input.h"

namespace qv::test {
namespace {

std::string text_of(Node* n) {
    Text_Data* t = node_text(n);
    return t ? t->text : std::string("<not text>");
}

std::string numbered_lines(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "int line_" + std::to_string(i) + " = " + std::to_string(i * 7) + ";\n";
    return s;
}

struct GuiPaneSplit : File_Screen_Test {
    void begin(const std::string& name, const std::string& text) {
        start();
        // Tests beside this one map windows on the same display and take the focus; a focus loss
        // empties the input queue between a queued key and its frame.
        glfwSetWindowFocusCallback(window()->_glfw, nullptr);
        open_project(name, text);
        decline_grammar_question();
        frames(3);
    }
    Project& project() { return app_state().projects[0]; }
    Editor& editor() { return *fs()->active_editor; }
    void split_vertical() { press(GLFW_KEY_V, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT); }
    void split_horizontal() { press(GLFW_KEY_H, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT); }
    void close_pane() { press(GLFW_KEY_X, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT); }
    void close_file() { press(GLFW_KEY_Q, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT); }
    Rect rect(int64_t pane) { return fs()->panes[size_t(pane)].pane_root->rect; }
    int attached() {
        int n = 0;
        for (const File_Pane& p : fs()->panes) n += p.root_attached ? 1 : 0;
        return n;
    }
    // Panes 0 | 1 on top of 3 | 2: left column 0 over 3, right column 1 over 2.
    void two_by_two() {
        split_vertical();    // 0 | 1, 1 active
        split_horizontal();  // 1 over 2, 2 active
        file_pane_activate(fs(), 0, true);
        split_horizontal();  // 0 over 3, 3 active
        frames(2);
        ASSERT_EQ(project().pane_count, 4);
        ASSERT_EQ(fs()->active_pane, 3);
    }
};

TEST_F(GuiPaneSplit, SplitsUpToEightPanesEachOnTheSameFileAndCaret) {
    begin("many.c", numbered_lines(200));
    Project& p = project();
    Project_File* file = editor().file;
    ASSERT_NE(file, nullptr);
    // A caret and a scroll of its own to carry into every new pane.
    editor().cursor = editor().anchor = 1234;
    editor().desired_column = 5;
    editor().scroll = editor().scroll_visual = 40;
    editor().follow_cursor = false;
    for (int k = 1; k < 8; ++k) {
        SCOPED_TRACE(k);
        Editor& before = editor();
        int64_t cursor = before.cursor;
        double scroll = before.scroll;
        if (k % 2) split_vertical();
        else split_horizontal();
        ASSERT_EQ(p.pane_count, k + 1);
        EXPECT_EQ(p.pane_node_count, 2 * k + 1);
        EXPECT_TRUE(pane_tree_valid(p, p.pane_root));
        int64_t h = fs()->active_pane;
        EXPECT_EQ(h, k) << "the first free slot becomes the new, active pane";
        EXPECT_EQ(p.active_pane, h);
        Editor& e = editor();
        EXPECT_NE(&e, &before);
        EXPECT_EQ(e.file, file);
        EXPECT_EQ(e.buffer, file->buffer.get()) << "every pane edits the one buffer";
        EXPECT_EQ(e.cursor, cursor);
        EXPECT_EQ(e.scroll, scroll);
        EXPECT_EQ(focused_node(), fs()->panes[size_t(h)].input);
        EXPECT_EQ(attached(), k + 1);
        EXPECT_TRUE(fs()->panes[size_t(h)].surface.active);
        EXPECT_FALSE(fs()->panes[size_t(h - 1)].surface.active);
    }
    // The ninth is refused in both directions, and nothing changes.
    Pane_Nodes nodes = p.pane_nodes;
    for (int axis = 0; axis < 2; ++axis) {
        if (axis == 0) split_vertical();
        else split_horizontal();
        EXPECT_EQ(p.pane_count, 8);
        EXPECT_EQ(p.pane_node_count, 15);
        EXPECT_EQ(p.pane_nodes, nodes);
        EXPECT_EQ(fs()->active_pane, 7);
    }
    frames(2);
    for (int64_t i = 0; i < 8; ++i) {
        Rect r = rect(i);
        EXPECT_GT(r.w, 0) << i;
        EXPECT_GT(r.h, 0) << i;
    }
    // Typing in one pane is seen by all: they share the file's buffer.
    press(GLFW_KEY_I, 0, 'i');
    press(GLFW_KEY_Z, 0, 'z');
    ASSERT_EQ(fs()->panes[0].editor.buffer, file->buffer.get());
    EXPECT_EQ(buffer_snapshot(*file->buffer)[1234], 'z');
}

TEST_F(GuiPaneSplit, ClosingPanesDownToOneKeepsTheFileAndRefusesTheLast) {
    begin("close.c", numbered_lines(20));
    Project& p = project();
    Project_File* file = editor().file;
    for (int k = 1; k < 8; ++k) {
        if (k % 2) split_vertical();
        else split_horizontal();
    }
    ASSERT_EQ(p.pane_count, 8);
    for (int k = 7; k >= 1; --k) {
        SCOPED_TRACE(k);
        int64_t closed = fs()->active_pane;
        close_pane();
        ASSERT_EQ(p.pane_count, k);
        EXPECT_TRUE(pane_tree_valid(p, p.pane_root));
        EXPECT_EQ(p.pane_node_count, 2 * k - 1);
        EXPECT_FALSE(p.panes[size_t(closed)].used);
        const File_Pane& gone = fs()->panes[size_t(closed)];
        EXPECT_FALSE(gone.root_attached);
        EXPECT_EQ(gone.pane_root->_parent, nullptr);
        EXPECT_EQ(gone.editor.file, nullptr);
        int64_t now = fs()->active_pane;
        EXPECT_EQ(now, pane_tree_first_leaf(p, p.pane_root));
        EXPECT_EQ(p.active_pane, now);
        EXPECT_EQ(focused_node(), fs()->panes[size_t(now)].input);
        EXPECT_EQ(editor().file, file);
        EXPECT_EQ(attached(), k);
    }
    // The last pane stays and is the whole layout.
    close_pane();
    EXPECT_EQ(p.pane_count, 1);
    EXPECT_EQ(p.pane_node_count, 1);
    ASSERT_EQ(fs()->pane_container->_children.size(), 1u);
    EXPECT_EQ(fs()->pane_container->_children[0], fs()->panes[size_t(fs()->active_pane)].pane_root);
    EXPECT_EQ(editor().file, file);
    EXPECT_EQ(text_of(fs()->notice_label), "") << "no message for a refused close";
    // The slot is reused by the next split.
    split_vertical();
    EXPECT_EQ(p.pane_count, 2);
}

TEST_F(GuiPaneSplit, SideBySideAndStackedRectanglesFromTheLayout) {
    struct Case {
        const char* name;
        bool stacked;
    } cases[] = {{"side by side", false}, {"stacked", true}};
    begin("rects.c", numbered_lines(50));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stacked) split_horizontal();
        else split_vertical();
        frames(2);
        Rect a = rect(0), b = rect(1);
        Rect box = fs()->pane_container->rect;
        ASSERT_GT(a.w, 0);
        ASSERT_GT(b.w, 0);
        if (c.stacked) {
            EXPECT_FLOAT_EQ(a.x, b.x);
            EXPECT_FLOAT_EQ(a.w, b.w);
            EXPECT_NEAR(a.w, box.w, 1.0f);
            // One pixel of separator between them; the rest shared equally.
            EXPECT_NEAR(b.y, a.y + a.h + 1, 0.5f);
            EXPECT_NEAR(a.h, b.h, 1.0f);
            EXPECT_NEAR(a.h + b.h + 1, box.h, 1.0f);
        } else {
            EXPECT_FLOAT_EQ(a.y, b.y);
            EXPECT_FLOAT_EQ(a.h, b.h);
            EXPECT_NEAR(a.h, box.h, 1.0f);
            EXPECT_NEAR(b.x, a.x + a.w, 0.5f);
            EXPECT_NEAR(a.w, b.w, 1.0f);
            EXPECT_NEAR(a.w + b.w, box.w, 1.0f);
        }
        // Each pane's surface draws inside its own rectangle.
        for (int64_t i : {0, 1}) {
            const Editor_Surface& s = fs()->panes[size_t(i)].surface;
            Rect r = rect(i);
            EXPECT_GE(s.rect.x, r.x - 0.5f);
            EXPECT_LE(s.rect.x + s.rect.w, r.x + r.w + 0.5f);
            EXPECT_GE(s.rect.y, r.y - 0.5f);
            EXPECT_LE(s.rect.y + s.rect.h, r.y + r.h + 0.5f);
        }
        close_pane();
        ASSERT_EQ(project().pane_count, 1);
    }
}

TEST_F(GuiPaneSplit, DirectionalFocusPicksTheNeighbourAndNothingAtTheEdges) {
    begin("grid.c", numbered_lines(50));
    two_by_two();
    // Layout check first: 0 left of 1, 3 left of 2, 0 above 3, 1 above 2.
    EXPECT_LT(rect(0).x, rect(1).x);
    EXPECT_LT(rect(3).x, rect(2).x);
    EXPECT_LT(rect(0).y, rect(3).y);
    EXPECT_LT(rect(1).y, rect(2).y);
    struct Case {
        int64_t from;
        int key;  // with Shift, in Normal mode
        int64_t to;
    } cases[] = {
        {0, GLFW_KEY_F, 1}, {0, GLFW_KEY_J, 3}, {0, GLFW_KEY_D, 0}, {0, GLFW_KEY_K, 0},
        {1, GLFW_KEY_D, 0}, {1, GLFW_KEY_J, 2}, {1, GLFW_KEY_F, 1}, {1, GLFW_KEY_K, 1},
        {2, GLFW_KEY_D, 3}, {2, GLFW_KEY_K, 1}, {2, GLFW_KEY_F, 2}, {2, GLFW_KEY_J, 2},
        {3, GLFW_KEY_F, 2}, {3, GLFW_KEY_K, 0}, {3, GLFW_KEY_D, 3}, {3, GLFW_KEY_J, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " key " << char(c.key));
        file_pane_activate(fs(), c.from, true);
        ASSERT_EQ(fs()->active_pane, c.from);
        int64_t cursor = editor().cursor;
        press(c.key, GLFW_MOD_SHIFT, uint32_t(c.key));
        EXPECT_EQ(fs()->active_pane, c.to);
        EXPECT_EQ(project().active_pane, c.to);
        EXPECT_EQ(focused_node(), fs()->panes[size_t(c.to)].input);
        EXPECT_EQ(editor().cursor, cursor) << "moving between panes moves no caret";
        EXPECT_EQ(editor().mode, Key_Mode::Normal);
    }
}

TEST_F(GuiPaneSplit, ThreeInARowMovesToTheNearestPane) {
    begin("row.c", numbered_lines(10));
    split_vertical();  // 0 | 1
    file_pane_activate(fs(), 0, true);
    split_vertical();  // (0 | 2) | 1
    frames(2);
    ASSERT_LT(rect(0).x, rect(2).x);
    ASSERT_LT(rect(2).x, rect(1).x);
    file_pane_activate(fs(), 0, true);
    press(GLFW_KEY_F, GLFW_MOD_SHIFT, 'F');
    EXPECT_EQ(fs()->active_pane, 2);
    press(GLFW_KEY_F, GLFW_MOD_SHIFT, 'F');
    EXPECT_EQ(fs()->active_pane, 1);
    press(GLFW_KEY_D, GLFW_MOD_SHIFT, 'D');
    EXPECT_EQ(fs()->active_pane, 2);
}

TEST_F(GuiPaneSplit, SplitsSurviveASessionStoreAndRestore) {
    begin("one.c", numbered_lines(120));
    std::string two = work.write("two.c", numbered_lines(30));
    two_by_two();
    // Pane 3 shows one.c at a caret of its own; pane 1 shows two.c; the others one.c.
    file_pane_activate(fs(), 1, true);
    ASSERT_TRUE(file_screen_open_file(0, two, 12, 4, true));
    ASSERT_EQ(fs()->active_pane, 1);
    int64_t two_cursor = editor().cursor;
    file_pane_activate(fs(), 3, true);
    editor().cursor = editor().anchor = 777;
    // Close pane 2, so that the stored slots are not simply 0 to 3.
    file_pane_activate(fs(), 2, true);
    close_pane();
    ASSERT_EQ(project().pane_count, 3);
    file_pane_activate(fs(), 3, true);
    frames(2);
    // What each laid-out pane shows, from left to right and top to bottom.
    struct Seen {
        std::string path;
        int64_t cursor;
        float x, y;
    };
    auto seen = [&] {
        std::vector<Seen> out;
        for (const File_Pane& pane : fs()->panes)
            if (pane.root_attached && pane.editor.file)
                out.push_back({pane.editor.file->path, pane.editor.cursor, pane.pane_root->rect.x, pane.pane_root->rect.y});
        std::sort(out.begin(), out.end(), [](const Seen& a, const Seen& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
        return out;
    };
    std::vector<Seen> before = seen();
    ASSERT_EQ(before.size(), 3u);
    std::string active_path = editor().file->path;
    int64_t active_cursor = editor().cursor;

    // Quit (which stores the session) and start again in the same folders.
    deinit();
    App_State& app = app_state();
    for (int i = 0; i < project_slot_count; ++i)
        if (app.project_used[size_t(i)]) {
            project_destroy(app.projects[size_t(i)]);
            app.projects[size_t(i)] = Project{};
            app.project_used[size_t(i)] = 0;
        }
    app.active_slot = -1;
    started = false;
    start();
    ASSERT_TRUE(app.session_existed);
    ASSERT_TRUE(restore_session());
    ASSERT_TRUE(app.project_used[0]);
    Project& p = app.projects[0];
    EXPECT_EQ(p.pane_count, 3);
    EXPECT_EQ(p.pane_node_count, 5);
    EXPECT_TRUE(pane_tree_valid(p, p.pane_root));
    file_screen_bind_project(app.file_screen, project_summary(&p));
    screen_show_alone(app.file_screen);
    decline_grammar_question();  // a new run asks again
    frames(3);
    std::vector<Seen> after = seen();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(after[i].path, before[i].path);
        EXPECT_EQ(after[i].cursor, before[i].cursor);
        EXPECT_FLOAT_EQ(after[i].x, before[i].x);
        EXPECT_FLOAT_EQ(after[i].y, before[i].y);
    }
    EXPECT_EQ(editor().file->path, active_path);
    EXPECT_EQ(editor().cursor, active_cursor);
    bool two_seen = false;
    for (const Seen& s : after) two_seen |= s.path == "two.c" && s.cursor == two_cursor;
    EXPECT_TRUE(two_seen);
    // The restored tree splits and closes like any other.
    split_vertical();
    EXPECT_EQ(p.pane_count, 4);
    close_pane();
    close_pane();
    EXPECT_EQ(p.pane_count, 2);
}

TEST_F(GuiPaneSplit, AFileClosedInOnePaneStaysOpenInTheOther) {
    begin("a.c", numbered_lines(40));
    Project& p = project();
    std::string b_path = work.write("b.c", "int b;\n");
    ASSERT_TRUE(file_screen_open_file(0, b_path, 0, 0, false));
    ASSERT_TRUE(file_screen_open_file(0, work.file("a.c"), 0, 0, false));
    Project_File* a = editor().file;
    ASSERT_EQ(a->path, "a.c");
    ASSERT_EQ(p.files.size(), 2u);
    split_vertical();  // 0 | 1, both on a.c
    ASSERT_EQ(fs()->active_pane, 1);
    // Unsaved text in a.c: closing it here never asks, since pane 0 keeps it.
    press(GLFW_KEY_I, 0, 'i');
    press(GLFW_KEY_Q, 0, 'q');
    press(GLFW_KEY_ESCAPE);
    ASSERT_TRUE(a->buffer->modified);
    int64_t pane0_cursor = fs()->panes[0].editor.cursor;
    close_file();
    EXPECT_EQ(p.pane_count, 2);
    EXPECT_EQ(fs()->active_pane, 1);
    ASSERT_NE(editor().file, nullptr);
    EXPECT_EQ(editor().file->path, "b.c") << "the file no pane shows comes in";
    EXPECT_EQ(fs()->panes[0].editor.file, a);
    EXPECT_EQ(fs()->panes[0].editor.cursor, pane0_cursor);
    EXPECT_TRUE(a->buffer->modified);
    EXPECT_EQ(p.files.size(), 2u);
    EXPECT_FALSE(fs()->unsaved_modal_open);
    // b.c, saved and only here, leaves the project; a.c (shown in pane 0) comes in again.
    close_file();
    EXPECT_EQ(p.files.size(), 1u);
    EXPECT_EQ(editor().file, a);
    EXPECT_EQ(p.pane_count, 2);
    // a.c in both panes and nothing else open: this pane goes.
    close_file();
    EXPECT_EQ(p.pane_count, 1);
    EXPECT_EQ(editor().file, a);
    EXPECT_EQ(p.files.size(), 1u);
    // Only here now, with unsaved text: nothing is closed without the user's say.
    close_file();
    EXPECT_EQ(editor().file, a);
    EXPECT_TRUE(fs()->unsaved_modal_open) << "the unsaved-changes modal asks";
    EXPECT_EQ(text_of(fs()->unsaved_title), "Close \u201ca.c\u201d?");
    press(GLFW_KEY_ESCAPE);
    EXPECT_FALSE(fs()->unsaved_modal_open);
    EXPECT_EQ(editor().file, a);
    // Saved, it closes and the pane is empty.
    press(GLFW_KEY_S, GLFW_MOD_CONTROL);
    ASSERT_FALSE(a->buffer->modified);
    close_file();
    frames(1);
    EXPECT_TRUE(p.files.empty());
    EXPECT_EQ(editor().file, nullptr);
    EXPECT_TRUE(p.panes[0].used);
    EXPECT_EQ(p.panes[0].file_uid, 0u);
    EXPECT_EQ(text_of(fs()->panes[0].title), "No file");
    EXPECT_EQ(fs()->panes[0].empty_state_style.display, Display::Visible);
    EXPECT_EQ(focused_node(), nullptr);
}

TEST_F(GuiPaneSplit, DroppingAFileReleasesEveryPaneThatShowsIt) {
    begin("shared.c", numbered_lines(30));
    Project& p = project();
    std::string other = work.write("other.c", "int o;\n");
    ASSERT_TRUE(file_screen_open_file(0, other, 0, 0, false));
    ASSERT_TRUE(file_screen_open_file(0, work.file("shared.c"), 0, 0, false));
    split_vertical();
    split_horizontal();  // three panes on shared.c, pane 2 active
    ASSERT_EQ(p.pane_count, 3);
    int64_t index = -1;
    for (size_t i = 0; i < p.files.size(); ++i)
        if (p.files[i]->path == "shared.c") index = int64_t(i);
    ASSERT_GE(index, 0);
    file_drop_project_file(fs(), index, true);
    frames(3);
    ASSERT_EQ(p.files.size(), 1u);
    EXPECT_EQ(editor().file, p.files[0].get());
    for (int64_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const File_Pane& pane = fs()->panes[size_t(i)];
        EXPECT_TRUE(pane.editor.file == nullptr || pane.editor.file == p.files[0].get());
        if (i != fs()->active_pane) EXPECT_EQ(p.panes[size_t(i)].file_uid, 0u);
    }
    // Drawing every pane after the drop reads nothing of the destroyed record.
    paint();
}

TEST_F(GuiPaneSplit, SplittingAfterTheDiskChangedNeverHidesTheChange) {
    begin("disk.c", "int a;\n");
    std::string path = work.file("disk.c");
    press(GLFW_KEY_I, 0, 'i');
    press(GLFW_KEY_X, 0, 'x');
    press(GLFW_KEY_ESCAPE);
    // Another program writes the file (a second later, so the stamp differs by time too).
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(file_write_atomic(path, "written elsewhere, and longer\n"));
    split_vertical();
    ASSERT_EQ(project().pane_count, 2);
    press(GLFW_KEY_S, GLFW_MOD_CONTROL);
    EXPECT_EQ(read_file(path), "written elsewhere, and longer\n");
    EXPECT_EQ(text_of(fs()->notice_label), "\u26a0 CHANGED ON DISK");
    EXPECT_TRUE(editor().buffer->modified);
}

TEST_F(GuiPaneSplit, ThemeRebuildKeepsTheSplitsAndTheActivePane) {
    begin("theme.c", numbered_lines(40));
    two_by_two();
    file_pane_activate(fs(), 1, true);
    editor().cursor = editor().anchor = 99;
    Pane_Nodes nodes = project().pane_nodes;
    Screen* old = app_state().file_screen;
    app_rebuild_theme();
    frames(2);
    ASSERT_NE(app_state().file_screen, old);
    EXPECT_EQ(project().pane_count, 4);
    EXPECT_EQ(project().pane_nodes, nodes);
    EXPECT_EQ(attached(), 4);
    EXPECT_EQ(fs()->active_pane, 1);
    EXPECT_EQ(editor().cursor, 99);
    for (int64_t i = 0; i < 4; ++i) EXPECT_GT(rect(i).w, 0) << i;
    // The new screen's panes split and move like the old ones.
    press(GLFW_KEY_D, GLFW_MOD_SHIFT, 'D');
    EXPECT_EQ(fs()->active_pane, 0);
    split_vertical();
    EXPECT_EQ(project().pane_count, 5);
}

TEST_F(GuiPaneSplit, FourPanesScreenshot) {
    begin("four.c",
          "#include <stdio.h>\n\n/* Four panes on one file. */\nint main(void) {\n"
          "    for (int i = 0; i < 4; ++i)\n        printf(\"pane %d\\n\", i);\n    return 0;\n}\n");
    two_by_two();
    file_pane_activate(fs(), 1, true);
    editor().cursor = editor().anchor = 40;
    file_pane_activate(fs(), 3, true);
    frames(3);
    paint();
    save_png(binary_dir() + "/file_screen_four_panes.png");
    // The separator of a stacked split is drawn in the border colour, one pixel below pane 0.
    Rect top = rect(0);
    float x = top.x + top.w * 0.75f;
    Rgba sep = at(x, top.y + top.h + 0.5f), above = at(x, top.y + top.h - 3);
    EXPECT_LT(distance(sep, blend(app_state().ui_palette.border, above)), 12)
        << sep.r << "," << sep.g << "," << sep.b << " over " << above.r << "," << above.g << "," << above.b;
    EXPECT_GT(distance(sep, above), 3);
}

}  // namespace
}  // namespace qv::test
