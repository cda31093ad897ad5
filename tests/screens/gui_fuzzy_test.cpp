// The fuzzy popup driven in a real window: finding files over the real project index, the open
// files and project slot lists, and project grep, with keys through the toolkit's input queue.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "app/app_state.h"
#include "app/project_index.h"
#include "app/project_slots.h"
#include "app/startup.h"
#include "platform/files.h"
#include "screens/file_screen/file_fuzzy.h"
#include "screens/file_screen/file_input.h"
#include "support/test_support.h"
#include "syntax/grammar_prompt.h"
#include "ui/focus.h"
#include "ui/text_input.h"
#include "ui/window.h"
#include "ui/window_input.h"

namespace qv {
namespace {

// Each test writes a small file tree, starts the program on it, then alternates input with frames
// and reads the outcome from the File_Screen's own fields. The path index, the finder's table and
// grep work on other threads, and what they produce reaches the screen only while frames run. That
// is why the wait helpers keep calling app_frame, with a bound, before results are compared. Files
// go to disk before the program opens the project; one added later needs a project_index_refresh
// and a wait for a new index generation.
std::string text_of(Node* n) {
    Text_Data* t = node_text(n);
    return t ? t->text : std::string("<not text>");
}

struct GuiFuzzy : ::testing::Test {
    test::Xdg xdg;
    test::Temp_Dir files;
    std::ostringstream out;
    // Set only after init returned Ok, so TearDown does not call deinit for a program that never
    // came up.
    bool started = false;
    // Time stamp for mouse events, in seconds; passing it by hand keeps the gap between press and
    // release independent of how fast the test runs.
    double clock = 100;

    // Puts the temporary folder in project slot 0 by hand and opens the named file there. ASSERT_*
    // needs a function returning void and leaves only that function, which is why this and the
    // other asserting helpers return nothing.
    void open(const std::string& name) {
        std::string path = files.file(name);
        ASSERT_EQ(init(out), Init_Result::Ok);
        started = true;
        for (int i = 0; i < 2; ++i) app_frame();
        // With the callback removed, focus changes on the real desktop no longer reach the program
        // in the middle of a test.
        glfwSetWindowFocusCallback(window()->_glfw, nullptr);
        App_State& app = app_state();
        app.projects[0] = project_make("files", files.path, path, "", "");
        app.project_used[0] = 1;
        ASSERT_TRUE(file_screen_open_file(0, path, 0, 0, false));
        frames(3);
        ASSERT_NE(fs(), nullptr);
        // A waiting grammar question would take the focus and the keys that the popup tests need,
        // so it is declined and a frame lets it close.
        if (parser_prompt_pending()) {
            parser_prompt_decline();
            frames(1);
        }
    }
    void TearDown() override {
        if (started) deinit();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) app_frame();
    }
    Window* window() { return app_state().main_window; }
    File_Screen* fs() { return file_screen_state(app_state().file_screen); }
    // The path is relative to the project's root, as in "src/domain.txt"; it is empty when there
    // is no editor or the editor has no file.
    std::string active_path() {
        Editor* e = fs()->active_editor;
        return e && e->file ? e->file->path : std::string();
    }
    // Press, character and release all arrive before the single frame, with the character after
    // its key press, so a binding can act on the key and swallow the character that follows. A ch
    // of 0 stands for a key that types nothing.
    void press(int k, int mods = 0, uint32_t ch = 0) {
        window_on_key(window(), k, 0, GLFW_PRESS, mods);
        if (ch) window_on_char(window(), ch);
        window_on_key(window(), k, 0, GLFW_RELEASE, mods);
        app_frame();
    }
    void type(std::string_view s) {
        for (char c : s) {
            // GLFW's letter codes are the upper-case ASCII codes, so 'q' is sent as 'A' + 16 = 'Q'
            // with the character 'q'. Digits have equal codes and characters and take the last
            // branch.
            if (c >= 'a' && c <= 'z') press('A' + (c - 'a'), 0, uint32_t(c));
            else if (c >= 'A' && c <= 'Z') press(c, GLFW_MOD_SHIFT, uint32_t(c));
            else if (c == '/') press(GLFW_KEY_SLASH, 0, '/');
            else press(c, 0, uint32_t(c));
        }
    }
    // Goes straight to the action handler, so it does not depend on key bindings or on where the
    // focus is; an action the screen refuses fails the test.
    void act(Key_Action a) {
        ASSERT_TRUE(file_handle_action(fs(), a, 0, 0));
        frames(1);
    }
    // The index walks on its own thread, and the finder folds its list on another: frames run
    // until the list arrives and, in the finder, its table (bounded).
    bool index_ready() {
        if (!fs()->index_paths_valid) return false;
        // Grep and the other modes need only the path list. The finder also needs a table built
        // from the very list the screen holds now; one from an earlier list does not count.
        return fs()->fuzzy_mode != Fuzzy_Mode::Find_File || fuzzy_finder_has_table_of(fs()->finder, fs()->index_paths);
    }
    void wait_for_index() {
        // 500 rounds with a 10 ms sleep give the threads at least 5 s; after that the assertion
        // reports the time-out instead of the test hanging.
        for (int i = 0; i < 500 && !index_ready(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            app_frame();
        }
        ASSERT_TRUE(index_ready());
        frames(1);
    }
    // The search runs on the grep worker: frames run until it ends (bounded).
    void wait_for_grep() {
        // At least 5 s in all (1000 rounds of 5 ms). The loop is skipped when the search has
        // already ended within the frame that started it.
        for (int i = 0; i < 1000 && file_grep_running(fs()); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            app_frame();
        }
        ASSERT_FALSE(file_grep_running(fs()));
        frames(1);
    }
    void enter_and_wait() {
        press(GLFW_KEY_ENTER);
        wait_for_grep();
    }
    // Kept in the popup's order, so one comparison checks both the filtering and the ranking.
    std::vector<std::string> targets() {
        std::vector<std::string> t;
        for (const Fuzzy_Result& r : fs()->fuzzy_results) t.push_back(r.target);
        return t;
    }
    std::vector<std::string> titles() {
        std::vector<std::string> t;
        for (const Fuzzy_Result& r : fs()->fuzzy_results) t.push_back(r.title);
        return t;
    }
};

TEST_F(GuiFuzzy, FindFileFiltersRanksAndOpensTheSelectedFile) {
    files.write("src/main.txt", "main\n");
    files.write("src/domain.txt", "domain\n");
    files.write("docs/readme.md", "read me\n");
    files.write("build/main.txt", "skipped folder\n");
    files.write("start.txt", "start\n");
    open("start.txt");
    act(Key_Action::FIND_FILE);
    EXPECT_TRUE(fs()->fuzzy_open);
    EXPECT_EQ(fs()->fuzzy_mode, Fuzzy_Mode::Find_File);
    EXPECT_EQ(focused_node(), fs()->fuzzy_query_input);
    EXPECT_EQ(text_of(fs()->fuzzy_title), "Find file");
    wait_for_index();
    // Every score is 0 with no query: shortest path first; the build folder is not indexed.
    EXPECT_EQ(targets(), (std::vector<std::string>{"start.txt", "src/main.txt", "docs/readme.md", "src/domain.txt"}));
    // The last two paths above are both 14 characters long, so length alone does not order them.
    EXPECT_EQ(fs()->fuzzy_list_count, 5);  // one spacer row below the results
    EXPECT_EQ(fs()->fuzzy_rows.size(), 4u);
    // "domain" contains "main", so both files under src stay, and the one in the build folder must
    // still be missing.
    type("main");
    EXPECT_EQ(fs()->fuzzy_query, "main");
    EXPECT_EQ(targets(), (std::vector<std::string>{"src/main.txt", "src/domain.txt"}));
    // The selection stops at either end.
    act(Key_Action::FUZZY_DOWN);
    act(Key_Action::FUZZY_DOWN);
    // A selection that wrapped round would be back at 0 after two steps in a list of two, so 1
    // proves that it stops.
    EXPECT_EQ(fs()->fuzzy_selected, 1);
    act(Key_Action::FUZZY_UP);
    act(Key_Action::FUZZY_UP);
    EXPECT_EQ(fs()->fuzzy_selected, 0);
    type("q");
    EXPECT_EQ(focused_node(), fs()->fuzzy_query_input);
    EXPECT_EQ(fs()->fuzzy_query, "mainq");
    EXPECT_TRUE(fs()->fuzzy_results.empty());
    EXPECT_EQ(text_of(fs()->fuzzy_placeholder), "No matches");
    // The spacer row goes away together with the last result.
    EXPECT_EQ(fs()->fuzzy_list_count, 0);
    // Back to "main" and its two results; Down then picks the second, src/domain.txt, for Enter to
    // open.
    press(GLFW_KEY_BACKSPACE);
    act(Key_Action::FUZZY_DOWN);
    press(GLFW_KEY_ENTER);
    EXPECT_FALSE(fs()->fuzzy_open);
    EXPECT_EQ(active_path(), "src/domain.txt");
    // The query is held both by the screen and by its text input, so each is checked for being
    // cleared.
    EXPECT_EQ(fs()->fuzzy_query, "");
    EXPECT_EQ(text_input_of(fs()->fuzzy_query_input)->text, "");
}

TEST_F(GuiFuzzy, TheSelectedFileStaysSelectedWhileTheIndexGrows) {
    files.write("bb.txt", "b\n");
    files.write("cc.txt", "c\n");
    open("bb.txt");
    act(Key_Action::FIND_FILE);
    wait_for_index();
    ASSERT_EQ(targets(), (std::vector<std::string>{"bb.txt", "cc.txt"}));
    act(Key_Action::FUZZY_DOWN);
    int64_t before = fs()->index_generation;
    files.write("a.txt", "a\n");
    project_index_refresh(app_state().projects[0]);
    // The old list is still valid here, so wait_for_index alone would return at once; the changed
    // generation is what shows that the new list has arrived.
    for (int i = 0; i < 500 && fs()->index_generation == before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        app_frame();
    }
    ASSERT_NE(fs()->index_generation, before);
    wait_for_index();
    EXPECT_EQ(targets(), (std::vector<std::string>{"a.txt", "bb.txt", "cc.txt"}));
    // cc.txt was row 1 and the shorter a.txt now comes in ahead of it, so keeping the same file
    // selected means moving to row 2.
    EXPECT_EQ(fs()->fuzzy_selected, 2);
    EXPECT_EQ(focused_node(), fs()->fuzzy_query_input);
}

// The finder's table is built off the UI thread: until it is there the popup reads as for an
// index still loading, with no rows; closing the popup meanwhile leaves nothing behind.
TEST_F(GuiFuzzy, UntilTheFindersTableIsBuiltThePopupShowsTheIndexLoading) {
    // File i goes to folder i % 20, so f399 ends up in d19.
    for (int i = 0; i < 400; ++i) files.write("d" + std::to_string(i % 20) + "/f" + std::to_string(i) + ".txt", "x\n");
    files.write("start.txt", "s\n");
    open("start.txt");
    // Round 0 closes the popup as soon as the path list is valid; round 1 opens it again and lets
    // the table finish.
    for (int round = 0; round < 2; ++round) {
        act(Key_Action::FIND_FILE);
        for (int i = 0; i < 500 && !index_ready(); ++i) {
            // The table may be ready at any frame, so the loading state is checked only while it
            // is missing, and the test holds whatever the timing.
            if (!fuzzy_finder_has_table_of(fs()->finder, fs()->index_paths)) {
                ASSERT_TRUE(fs()->fuzzy_results.empty());
                ASSERT_EQ(text_of(fs()->fuzzy_placeholder), "Indexing project\xE2\x80\xA6");
            }
            if (round == 0 && fs()->index_paths_valid) break;  // closed while the table builds
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            app_frame();
        }
        if (round == 0) {
            press(GLFW_KEY_ESCAPE);
            // Gives a build that was under way time to finish, so the following frames would show
            // any rows it wrongly delivered to the closed popup.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            frames(3);
            EXPECT_FALSE(fs()->fuzzy_open);
            EXPECT_TRUE(fs()->fuzzy_results.empty());
            continue;
        }
        wait_for_index();
        EXPECT_EQ(targets().size(), 10u);
        EXPECT_EQ(targets()[0], "d0/f0.txt");  // the shortest, then index order
        // This file was not among the ten rows shown, so the query has to filter the whole index
        // and not just the visible list.
        type("f399");
        EXPECT_EQ(targets()[0], "d19/f399.txt");
    }
}

TEST_F(GuiFuzzy, ClickingARowOpensItsFileAndEscapeRestoresTheEditor) {
    files.write("one.txt", "1\n");
    files.write("two.txt", "2\n");
    open("one.txt");
    act(Key_Action::FIND_FILE);
    wait_for_index();
    type("two");
    // The click needs the row's rectangle, which is there only after frames have laid the row out.
    frames(2);
    ASSERT_EQ(fs()->fuzzy_rows.size(), 1u);
    Node* row = fs()->fuzzy_rows[0].interactable;
    ASSERT_GT(row->rect.w, 0);
    // The button events carry no position, so the cursor has to be over the row before the press.
    window_on_cursor_pos(window(), row->rect.x + row->rect.w / 2, row->rect.y + row->rect.h / 2);
    window_on_mouse_button(window(), GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0, clock);
    window_on_mouse_button(window(), GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0, clock + 0.01);
    frames(2);
    EXPECT_FALSE(fs()->fuzzy_open);
    EXPECT_EQ(active_path(), "two.txt");
    act(Key_Action::FIND_FILE);
    press(GLFW_KEY_ESCAPE);
    EXPECT_FALSE(fs()->fuzzy_open);
    EXPECT_EQ(focused_node(), fs()->active_input);
    EXPECT_TRUE(fs()->fuzzy_results.empty());
}

TEST_F(GuiFuzzy, ActiveFilesListsOpenFilesWithBadgesAndSwitchesByKeys) {
    files.write("alpha.txt", "a\n");
    files.write("beta.txt", "b\n");
    open("alpha.txt");
    ASSERT_TRUE(file_screen_open_file(0, files.file("beta.txt"), 0, 0, false));
    frames(1);
    Project& p = app_state().projects[0];
    // The new untitled file becomes the project's active one, which is why the active mark below
    // is expected on it and not on beta.txt.
    Project_File* untitled = project_add_untitled(p);
    ASSERT_NE(untitled, nullptr);
    act(Key_Action::SHOW_OPEN_FILES);
    EXPECT_EQ(fs()->fuzzy_mode, Fuzzy_Mode::Active_Files);
    EXPECT_EQ(focused_node(), nullptr);  // J/K move, I filters
    ASSERT_EQ(fs()->fuzzy_results.size(), 3u);
    for (const Fuzzy_Result& r : fs()->fuzzy_results) {
        EXPECT_FALSE(r.unsaved) << r.title;  // an empty untitled file has nothing to lose
        EXPECT_EQ(r.active, r.title == untitled->untitled_name) << r.title;
    }
    EXPECT_EQ(text_of(fs()->fuzzy_footer), "J/K select   I filter   Enter open   Esc close");
    // A restored file whose unsaved text sits in its snapshot counts as unsaved.
    p.files[0]->dirty_buffer = "buffers/0_1.bin";
    // Running the action again while the popup is open rebuilds the list, so the changed field
    // shows up without closing it.
    act(Key_Action::SHOW_OPEN_FILES);
    for (const Fuzzy_Result& r : fs()->fuzzy_results) EXPECT_EQ(r.unsaved, r.title == "alpha.txt") << r.title;
    // The test never wrote such a snapshot, so the name is taken away again before alpha.txt is
    // opened below.
    p.files[0]->dirty_buffer.clear();
    act(Key_Action::SHOW_OPEN_FILES);
    // I focuses the query without typing the i; the query then filters.
    press('I', 0, 'i');
    EXPECT_EQ(focused_node(), fs()->fuzzy_query_input);
    EXPECT_EQ(fs()->fuzzy_query, "");
    type("alp");
    ASSERT_EQ(titles(), std::vector<std::string>{"alpha.txt"});
    press(GLFW_KEY_ENTER);
    EXPECT_FALSE(fs()->fuzzy_open);
    EXPECT_EQ(active_path(), "alpha.txt");
    // J moves the selection while nothing is focused.
    act(Key_Action::SHOW_OPEN_FILES);
    press('J', 0, 'j');
    EXPECT_EQ(fs()->fuzzy_selected, 1);
    EXPECT_EQ(fs()->fuzzy_query, "");
    // Copied before Enter, because the results belong to the open popup.
    std::string chosen = fs()->fuzzy_results[1].title;
    press(GLFW_KEY_ENTER);
    Editor* e = fs()->active_editor;
    ASSERT_TRUE(e && e->file);
    // Row 1 may be an untitled file, which has no path to compare, so its name is used instead.
    EXPECT_EQ(e->file->untitled ? e->file->untitled_name : e->file->path, chosen);
}

TEST_F(GuiFuzzy, SwitchProjectListsTheTenSlots) {
    files.write("x.txt", "x\n");
    open("x.txt");
    // open() fills slot 0 by hand, so the slot is also named as the active one here; the active
    // mark is expected on it.
    app_state().active_slot = 0;
    act(Key_Action::SHOW_PROJECTS);
    EXPECT_EQ(fs()->fuzzy_mode, Fuzzy_Mode::Switch_Project);
    ASSERT_EQ(fs()->fuzzy_results.size(), 10u);
    EXPECT_EQ(fs()->fuzzy_results[0].title, "P1  files");
    EXPECT_TRUE(fs()->fuzzy_results[0].active);
    EXPECT_EQ(fs()->fuzzy_results[0].column, 0);
    // Slots 2 to 10 are empty; with equal scores the shorter title comes first, so P10 is last.
    EXPECT_EQ(fs()->fuzzy_results[1].title, "P2  Empty slot    clone current");
    EXPECT_EQ(fs()->fuzzy_results[9].title, "P10  Empty slot    clone current");
    press('I', 0, 'i');
    // The match ignores case and finds "p1" at the start of both P1 and P10, while P2 to P9 drop
    // out.
    type("p1");
    EXPECT_EQ(titles(), (std::vector<std::string>{"P1  files", "P10  Empty slot    clone current"}));
    frames(1);
    bool badge = false;
    for (const Fuzzy_Row& r : fs()->fuzzy_rows) badge |= text_of(r.active_badge) == "ACTIVE";
    EXPECT_TRUE(badge);
}

TEST_F(GuiFuzzy, ProjectGrepSearchesOnEnterAndOpensTheLine) {
    // The lower-case "foo" on the first line is not a hit for "Foo"; the third line is, and its
    // title loses the surrounding spaces.
    files.write("a.txt", "foo\nnothing\n  Foo here  \n");
    files.write("b.txt", "Foo\n");
    std::string big(2097152, 'z');
    // Overwrites three bytes instead of inserting them, so the length stays at exactly 2 * 1024 *
    // 1024.
    big.replace(0, 3, "Foo");
    files.write("c_exact.txt", big);
    // Holds the same "Foo" in 2097153 bytes, so its size is the only thing that can keep it out of
    // the results.
    files.write("d_over.txt", big + "z");
    open("a.txt");
    act(Key_Action::PROJECT_GREP);
    EXPECT_EQ(fs()->fuzzy_mode, Fuzzy_Mode::Project_Grep);
    EXPECT_EQ(text_of(fs()->fuzzy_placeholder), "Type a query");
    EXPECT_EQ(text_of(fs()->fuzzy_footer), "Enter search   J/K scroll   Esc close");
    wait_for_index();
    type("Foo");
    // Typing alone never searches.
    EXPECT_TRUE(fs()->fuzzy_results.empty());
    EXPECT_EQ(text_of(fs()->fuzzy_placeholder), "Press Enter to search");
    enter_and_wait();
    ASSERT_EQ(fs()->fuzzy_results.size(), 3u);
    EXPECT_EQ(fs()->fuzzy_results[0].target, "a.txt");
    // Lines count from 0 in the result and from 1 in the row's label, where the same hit reads
    // "a.txt:3".
    EXPECT_EQ(fs()->fuzzy_results[0].line, 2);
    EXPECT_EQ(fs()->fuzzy_results[0].title, "Foo here");
    EXPECT_EQ(fs()->fuzzy_results[1].target, "b.txt");
    EXPECT_EQ(fs()->fuzzy_results[2].target, "c_exact.txt");  // 2 MiB is searched, a byte more is not
    frames(1);
    EXPECT_EQ(text_of(fs()->fuzzy_rows[0].label), "a.txt:3  Foo here");
    // An edited query searches again on Enter; unchanged results open the selected row.
    press(GLFW_KEY_BACKSPACE);
    EXPECT_EQ(fs()->fuzzy_results.size(), 3u);
    // The query is now "Fox", which no file contains; the three rows of the finished "Foo" search
    // stayed until this next search.
    type("x");
    enter_and_wait();
    EXPECT_TRUE(fs()->fuzzy_results.empty());
    EXPECT_EQ(text_of(fs()->fuzzy_placeholder), "No matches");
    press(GLFW_KEY_BACKSPACE);
    type("o");
    // "No matches" was the answer for "Fox" only; editing the query back to "Foo" does not bring
    // the earlier results back without Enter.
    EXPECT_EQ(text_of(fs()->fuzzy_placeholder), "Press Enter to search");
    enter_and_wait();
    // Still open, so this Enter searched and did not open a row. The next one comes with the query
    // unchanged and opens row 1, b.txt.
    EXPECT_TRUE(fs()->fuzzy_open);
    EXPECT_EQ(fs()->fuzzy_results.size(), 3u);
    act(Key_Action::FUZZY_DOWN);
    press(GLFW_KEY_ENTER);
    EXPECT_FALSE(fs()->fuzzy_open);
    EXPECT_EQ(active_path(), "b.txt");
}

// Rows join the list over several frames, in index order; a new query or closing the popup stops
// the search, and nothing it had found stays or arrives later.
TEST_F(GuiFuzzy, ProjectGrepStreamsRowsAndACancelledSearchLeavesNothing) {
    for (int i = 0; i < 400; ++i) {
        char name[32];
        // Four padded digits make the order by name the order by number, so result i can be
        // expected to read "hit i".
        std::snprintf(name, sizeof name, "d/f%04d.txt", i);
        // The filler makes about 24 MB to read in all, which keeps the search running past the
        // frame that starts it.
        files.write(name, "hit " + std::to_string(i) + "\nmiss\n" + std::string(60000, 'x') + "\n");
    }
    files.write("start.txt", "start\n");
    open("start.txt");
    act(Key_Action::PROJECT_GREP);
    wait_for_index();
    type("hit");
    press(GLFW_KEY_ENTER);
    ASSERT_TRUE(file_grep_running(fs()));
    EXPECT_EQ(text_of(fs()->fuzzy_placeholder), "Searching\xE2\x80\xA6");
    size_t seen = 0;
    // There is no sleep here, so the bound is 2000 frames and the row count is looked at after
    // each one.
    for (int i = 0; i < 2000 && file_grep_running(fs()); ++i) {
        app_frame();
        EXPECT_GE(fs()->fuzzy_results.size(), seen);  // rows are only ever added
        seen = fs()->fuzzy_results.size();
    }
    ASSERT_FALSE(file_grep_running(fs()));
    ASSERT_EQ(fs()->fuzzy_results.size(), 400u);
    for (size_t i = 0; i < 400; ++i) ASSERT_EQ(fs()->fuzzy_results[i].title, "hit " + std::to_string(i));
    // Typing while a search runs stops it and clears its rows.
    press(GLFW_KEY_BACKSPACE);
    press(GLFW_KEY_ENTER);
    ASSERT_TRUE(file_grep_running(fs()));
    type("z");
    EXPECT_FALSE(file_grep_running(fs()));
    EXPECT_TRUE(fs()->fuzzy_results.empty());
    EXPECT_EQ(text_of(fs()->fuzzy_placeholder), "Press Enter to search");
    // Rows the stopped worker had already found would turn up during these frames.
    frames(20);
    EXPECT_TRUE(fs()->fuzzy_results.empty());
    // Closing the popup stops a search too; opening it again shows nothing of it.
    press(GLFW_KEY_BACKSPACE);
    // The query is "hi" again, which matches all 400 files, so there is a search to interrupt.
    press(GLFW_KEY_ENTER);
    ASSERT_TRUE(file_grep_running(fs()));
    press(GLFW_KEY_ESCAPE);
    EXPECT_FALSE(fs()->fuzzy_open);
    EXPECT_FALSE(file_grep_running(fs()));
    act(Key_Action::PROJECT_GREP);
    frames(20);
    EXPECT_TRUE(fs()->fuzzy_results.empty());
    EXPECT_EQ(text_of(fs()->fuzzy_placeholder), "Type a query");
}

// Each project's index counts its generations from 1, so the screen must not take another
// project's list for its own after the project changes under it.
TEST_F(GuiFuzzy, FinderAndGrepFollowTheProjectAfterASwitch) {
    files.write("A/alpha.txt", "text of A\n");
    files.write("B/beta.txt", "text of B\n");
    std::string a = files.file("A"), b = files.file("B");
    // The start is spelled out instead of using open(), because the project's root must be the
    // folder A and not the temporary folder that holds both projects.
    ASSERT_EQ(init(out), Init_Result::Ok);
    started = true;
    frames(2);
    glfwSetWindowFocusCallback(window()->_glfw, nullptr);
    App_State& app = app_state();
    app.projects[0] = project_make("A", a, a + "/alpha.txt", "", "");
    app.project_used[0] = 1;
    ASSERT_TRUE(file_screen_open_file(0, a + "/alpha.txt", 0, 0, false));
    frames(3);
    if (parser_prompt_pending()) {
        parser_prompt_decline();
        frames(1);
    }
    // The whole list must be the one expected file, so a path left from the other project fails
    // the comparison.
    auto finds = [&](const std::string& expected) {
        act(Key_Action::FIND_FILE);
        wait_for_index();
        EXPECT_EQ(targets(), std::vector<std::string>{expected});
        press(GLFW_KEY_ESCAPE);
    };
    // Both projects' files contain "text", so a search over the wrong project would also give one
    // hit; only its target tells them apart.
    auto greps = [&](const std::string& expected) {
        act(Key_Action::PROJECT_GREP);
        wait_for_index();
        type("text");
        enter_and_wait();
        ASSERT_EQ(fs()->fuzzy_results.size(), 1u);
        EXPECT_EQ(fs()->fuzzy_results[0].target, expected);
        press(GLFW_KEY_ESCAPE);
    };
    // Running both on A first leaves the screen holding A's list and table when the project
    // changes, which is the state that could be mistaken for B's.
    finds("alpha.txt");
    greps("alpha.txt");
    // Open folder replacing the active slot.
    ASSERT_TRUE(app_open_folder_now(b));
    frames(2);
    ASSERT_EQ(fs()->summary.project->root, b);
    finds("beta.txt");
    greps("beta.txt");
    // A slot switch.
    app.projects[1] = project_make("A", a, a + "/alpha.txt", "", "");
    // Slot 0 holds B by now, so slot 1 is filled by hand with a new project over folder A before
    // the switch.
    app.project_used[1] = 1;
    file_switch_project_slot(1);
    frames(2);
    ASSERT_EQ(fs()->summary.project->root, a);
    finds("alpha.txt");
    greps("alpha.txt");
}

TEST_F(GuiFuzzy, ASelectionPrefillsTheQueryOnOneLine) {
    files.write("sel.txt", "\tfirst\nsecond  \n");
    open("sel.txt");
    Editor& e = *fs()->active_editor;
    e.anchor = 0;
    // The text is 16 characters long, so 0 to 16 selects all of it. The leading tab and the
    // trailing blanks are trimmed and the line break between the words becomes one space.
    e.cursor = 16;
    EXPECT_EQ(file_selection_query(fs()), "first second");
    act(Key_Action::FIND_FILE);
    EXPECT_EQ(fs()->fuzzy_query, "first second");
    EXPECT_EQ(text_input_of(fs()->fuzzy_query_input)->text, "first second");
}

}  // namespace
}  // namespace qv
