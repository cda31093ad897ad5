#include <gtest/gtest.h>

#include <fmt/format.h>
#include <limits>

#include "shell_fixture.h"

namespace qv {
namespace {

using test::Shell_Fixture;

File_Screen& screen_state() { return *file_screen_state(app_state().file_screen); }

std::vector<int64_t> home_order() {
    std::vector<int64_t> out;
    for (const auto& h : app_home_projects()) out.push_back(h.slot);
    return out;
}

// Puts a project of a new folder "s<slot>" into each slot and switches to it (the last one stays
// active).
void open_in_slots(Shell_Fixture& fx, std::initializer_list<int64_t> slots) {
    for (int64_t s : slots) {
        app_state().projects[size_t(s)] = project_make({}, fx.folder(fmt::format("s{}", s)), {}, {}, {});
        app_state().project_used[size_t(s)] = 1;
        app_clone_project_slot(s);
        ASSERT_EQ(app_state().active_slot, s);
    }
}

TEST(ProjectSlots, OpeningFoldersAndFiles) {
    Shell_Fixture fx;
    App_State& app = app_state();
    open_in_slots(fx, {1, 2, 4});
    fx.work.write("s2/src/in2.c", "x");
    fx.work.write("s1/..dots", "x");
    fx.work.write("loose/file.c", "x");
    app_clone_project_slot(1);
    EXPECT_EQ(app.active_slot, 1);

    // A folder open in slot 4 while slot 1 is active: a switch, nothing new.
    app.rebuild_home = false;
    EXPECT_TRUE(app_open_path(fx.work.file("s4")));
    EXPECT_EQ(app.active_slot, 4);
    EXPECT_TRUE(app.rebuild_home);
    EXPECT_EQ(home_order(), (std::vector<int64_t>{4, 1, 2}));

    // A file inside slot 2's project while slot 4 is active: slot 2, relative path.
    EXPECT_TRUE(app_open_path(fx.work.file("s2/src/in2.c")));
    EXPECT_EQ(app.active_slot, 2);
    ASSERT_EQ(fx.slot(2).files.size(), 1u);
    EXPECT_EQ(fx.slot(2).files[0]->path, "src/in2.c");
    EXPECT_EQ(fx.slot(2).panes[size_t(fx.slot(2).active_pane)].file_uid, fx.slot(2).files[0]->uid);
    EXPECT_EQ(app_home_projects()[0].file, "src/in2.c");

    // A file outside every project opens in the active one, by its absolute path.
    EXPECT_TRUE(app_open_path(fx.work.file("loose/file.c")));
    EXPECT_EQ(app.active_slot, 2);
    EXPECT_EQ(fx.slot(2).files.back()->path, fx.work.file("loose/file.c"));

    // "..dots" directly under slot 1's root is a file of that project (only a first element
    // of ".." leads outside), as the project's own path form has it.
    EXPECT_TRUE(app_open_path(fx.work.file("s1/..dots")));
    EXPECT_EQ(app.active_slot, 1);
    EXPECT_EQ(fx.slot(1).files.back()->path, "..dots");
    EXPECT_FALSE(project_contains_path(fx.slot(1), fx.work.file("s1/../s2/src/in2.c")));
    EXPECT_TRUE(project_contains_path(fx.slot(1), fx.work.file("s1/.dots")));
    EXPECT_FALSE(project_contains_path(fx.slot(1), fx.work.file("s1")));

    // Nothing opens from an empty path, or a relative path that does not exist as a file.
    EXPECT_FALSE(app_open_path(""));
    EXPECT_FALSE(app_open_folder_now(fx.work.file("s2/src/in2.c"))) << "a file is not a folder";
    EXPECT_FALSE(app_open_folder_now(fx.work.file("missing")));
}

TEST(ProjectSlots, FileWithNoProjectOpensItsFolder) {
    Shell_Fixture fx;
    App_State& app = app_state();
    std::string file = fx.work.write("alone/main.c", "int x;");
    EXPECT_TRUE(app_open_path(file));
    EXPECT_EQ(app.active_slot, 0);
    EXPECT_EQ(fx.slot(0).root, fx.work.file("alone"));
    EXPECT_EQ(fx.slot(0).name, "alone");
    ASSERT_EQ(fx.slot(0).files.size(), 1u);
    EXPECT_EQ(fx.slot(0).files[0]->path, "main.c");
    EXPECT_TRUE(screen_state().bound);
}

TEST(ProjectSlots, RequestingAFolderAsksFirstWhenTextIsUnsaved) {
    Shell_Fixture fx;
    App_State& app = app_state();
    std::string a = fx.folder("a"), b = fx.folder("b"), c = fx.folder("c");
    ASSERT_TRUE(app_open_folder_now(a));
    Project_File* f = project_add_untitled(fx.slot(0));
    // No unsaved text: the active slot is replaced at once.
    EXPECT_TRUE(app_request_open_folder(b));
    EXPECT_EQ(app.active_slot, 0);
    EXPECT_EQ(fx.slot(0).root, b);
    EXPECT_FALSE(fx.used(1));
    // Unsaved text: the modal asks, the project stays.
    f = project_add_untitled(fx.slot(0));
    f->buffer = buffer_from_text("typed");
    EXPECT_TRUE(app_request_open_folder(c));
    EXPECT_EQ(fx.slot(0).root, b);
    EXPECT_TRUE(screen_state().unsaved_modal_open);
    EXPECT_EQ(screen_state().pending_folder, c);
    EXPECT_EQ(screen_state().modal_slot, 0);
    // The modal's discard finishes it.
    EXPECT_TRUE(app_replace_project_slot(0, screen_state().pending_folder));
    EXPECT_EQ(fx.slot(0).root, c);
    EXPECT_FALSE(screen_state().unsaved_modal_open) << "binding a project closes the modal";
    // The same folder again only re-shows it.
    EXPECT_TRUE(app_request_open_folder(c));
    EXPECT_EQ(fx.slot(0).root, c);
}

TEST(ProjectSlots, TenSlotsAndAnEleventh) {
    Shell_Fixture fx;
    App_State& app = app_state();
    for (int i = 0; i < 10; i++) {
        app.active_slot = -1;
        ASSERT_TRUE(app_open_folder_now(fx.folder(fmt::format("f{}", i))));
        EXPECT_EQ(app.active_slot, i);
    }
    app.active_slot = -1;
    EXPECT_FALSE(app_open_folder_now(fx.folder("eleven"))) << "all ten slots used";
    app.active_slot = 3;
    EXPECT_TRUE(app_open_folder_now(fx.folder("eleven"))) << "the active slot is replaced";
    EXPECT_EQ(fx.slot(3).root, fx.work.file("eleven"));
}

TEST(ProjectSlots, CloningIntoAnEmptySlotCopiesTheUnsavedText) {
    Shell_Fixture fx;
    App_State& app = app_state();
    std::string root = fx.folder("p");
    fx.work.write("p/a.c", "disk text");
    ASSERT_TRUE(app_open_path(root + "/a.c"));
    Project_File& src = *fx.slot(0).files[0];
    test::put_text(src, "disk text");
    buffer_replace(*src.buffer, 0, 4, "edited");
    src.language = "c";
    src.cursor_offset = 3;
    src.cursor_offset_valid = true;
    src.scroll = 2;
    // The pane showing the file stores its view into the file before the copy: give it the same.
    if (File_Screen* fs = file_screen_state(app.file_screen); fs && fs->active_editor->file == &src) {
        fs->active_editor->cursor = fs->active_editor->anchor = 3;
        fs->active_editor->scroll = 2;
    }
    app_clone_project_slot(5);
    EXPECT_EQ(app.active_slot, 5);
    ASSERT_TRUE(fx.used(5));
    Project& copy = fx.slot(5);
    EXPECT_EQ(copy.root, root);
    ASSERT_EQ(copy.files.size(), 1u);
    Project_File& f = *copy.files[0];
    EXPECT_EQ(f.path, "a.c");
    EXPECT_EQ(f.language, "c");
    EXPECT_EQ(f.cursor_offset, 3);
    EXPECT_EQ(f.scroll, 2);
    ASSERT_TRUE(f.buffer);
    EXPECT_NE(f.buffer.get(), src.buffer.get());
    EXPECT_TRUE(f.buffer->modified);
    EXPECT_EQ(buffer_snapshot(*f.buffer), "edited text");
    EXPECT_TRUE(f.disk_stamp_valid);
    EXPECT_EQ(copy.panes[0].file_uid, f.uid);
    EXPECT_EQ(copy.panes[0].cursor, 3);
    // Both slots now hold the text; each stores its own snapshot.
    ASSERT_TRUE(store_session());
    EXPECT_NE(src.dirty_buffer, f.dirty_buffer);
    EXPECT_EQ(test::read_file(src.dirty_buffer), "edited text");
    EXPECT_EQ(test::read_file(f.dirty_buffer), "edited text");

    // A source file without a Buffer but with a snapshot: the copy loads the snapshot.
    fx.restart();
    ASSERT_TRUE(restore_session());
    EXPECT_EQ(app.active_slot, 5);
    app_clone_project_slot(8);
    ASSERT_TRUE(fx.used(8));
    ASSERT_TRUE(fx.slot(8).files[0]->buffer);
    EXPECT_EQ(buffer_snapshot(*fx.slot(8).files[0]->buffer), "edited text");
    EXPECT_EQ(fx.slot(8).files[0]->dirty_buffer, "");
}

TEST(ProjectSlots, ClosingSwitchesDownwardsAndDeletesSnapshots) {
    Shell_Fixture fx;
    App_State& app = app_state();
    open_in_slots(fx, {1, 7, 3});
    ASSERT_EQ(app.active_slot, 3);
    Project_File* f = project_add_untitled(fx.slot(3));
    f->buffer = buffer_from_text("x");
    ASSERT_TRUE(store_session());
    std::string snap = f->dirty_buffer;
    ASSERT_TRUE(file_stat(snap));
    app.rebuild_home = false;
    EXPECT_TRUE(app_close_project(3));
    EXPECT_FALSE(file_stat(snap));
    EXPECT_FALSE(fx.used(3));
    EXPECT_EQ(app.active_slot, 1) << "3-1 first";
    EXPECT_TRUE(app.rebuild_home);
    // Closing one that is not active keeps the active one.
    EXPECT_TRUE(app_close_project(7));
    EXPECT_EQ(app.active_slot, 1);
    // Wrap-around: closing 1 with only 9 left goes to 9 (0, then 9).
    open_in_slots(fx, {9});
    app_clone_project_slot(1);
    EXPECT_TRUE(app_close_project(1));
    EXPECT_EQ(app.active_slot, 9);
    EXPECT_TRUE(app_close_project(9));
    EXPECT_EQ(app.active_slot, -1) << "the only project closed: home";
    EXPECT_FALSE(screen_state().bound);
    EXPECT_FALSE(app_close_project(9)) << "already empty";
}

TEST(ProjectSlots, HomeListStartsAtTheActiveSlot) {
    Shell_Fixture fx;
    App_State& app = app_state();
    EXPECT_TRUE(app_home_projects().empty());
    open_in_slots(fx, {2, 9, 7});
    EXPECT_EQ(home_order(), (std::vector<int64_t>{7, 9, 2}));
    auto list = app_home_projects();
    EXPECT_EQ(list[0].name, "s7");
    EXPECT_EQ(list[0].root, fx.work.file("s7"));
    EXPECT_EQ(list[0].file, "");
    project_add_untitled(fx.slot(7));
    EXPECT_EQ(app_home_projects()[0].file, "Untitled-1");
    app.active_slot = -1;
    EXPECT_EQ(home_order(), (std::vector<int64_t>{2, 7, 9}));
}

TEST(ProjectSlots, Drops) {
    Shell_Fixture fx;
    App_State& app = app_state();
    std::string a = fx.work.write("d/a.c", "a"), b = fx.work.write("d/b.c", "b");
    std::string folder = fx.folder("other");
    // With no project open, a path in no folder opens nothing.
    std::vector<std::string_view> missing = {"/nonexistent/qv/x"};
    EXPECT_FALSE(app_on_drop(static_cast<Screen*>(nullptr), missing));
    // Two files: both open (the first opens its folder).
    std::vector<std::string_view> two = {a, b};
    EXPECT_TRUE(app_on_drop(static_cast<Screen*>(nullptr), two));
    ASSERT_TRUE(fx.used(0));
    EXPECT_EQ(fx.slot(0).files.size(), 2u);
    // A folder among files: only the folder.
    std::vector<std::string_view> mixed = {a, folder, b};
    EXPECT_TRUE(app_on_drop(static_cast<Screen*>(nullptr), mixed));
    EXPECT_EQ(fx.slot(0).root, folder) << "the active slot had no unsaved text";
    EXPECT_TRUE(fx.slot(0).files.empty());
    // Nothing while the save dialog is open on a visible file screen.
    screen_state().save_dialog_open = true;
    app.file_screen->hidden = false;
    EXPECT_FALSE(app_on_drop(static_cast<Screen*>(nullptr), two));
    EXPECT_TRUE(fx.slot(0).files.empty());
    screen_state().save_dialog_open = false;
    EXPECT_FALSE(app_on_drop(static_cast<Screen*>(nullptr), std::span<const std::string_view>()));
}

TEST(ProjectSlots, SlotNumbersOutsideZeroToNineAreRefused) {
    Shell_Fixture fx;
    App_State& app = app_state();
    std::string root = fx.folder("p");
    const int64_t bad[] = {-1, 10, 11, -10, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};
    // With no active slot (-1) and with one.
    for (bool with_project : {false, true}) {
        if (with_project) ASSERT_TRUE(app_open_folder_now(root));
        for (int64_t s : bad) {
            SCOPED_TRACE(s);
            int64_t active = app.active_slot;
            app_clone_project_slot(s);
            EXPECT_EQ(app.active_slot, active);
            EXPECT_FALSE(app_close_project(s));
            EXPECT_FALSE(file_screen_open_file(s, root + "/x.c", 0, 0, false));
            file_close_modal_show(&screen_state(), s);
            EXPECT_FALSE(screen_state().unsaved_modal_open);
            // Out of range here falls back to opening the folder now, never to an index.
            app_replace_project_slot(s, root);
            for (int i = 0; i < 10; i++) EXPECT_EQ(fx.used(i), i == 0) << i;
        }
    }
    // Cloning with no active slot fills nothing.
    app.active_slot = -1;
    app_clone_project_slot(4);
    EXPECT_FALSE(fx.used(4));
}

TEST(ProjectSlots, FileUris) {
    struct Case {
        const char* uri;
        const char* path;
    };
    const Case cases[] = {
        {"file:///a/b.c", "/a/b.c"},
        {"file:///a%20b/c%2Bd.c", "/a b/c+d.c"},
        {"file://localhost/etc/x", "/etc/x"},
        {"file:///%E4%B8%96.c", "/\xe4\xb8\x96.c"},
        {"file:///a%2", "/a%2"},
        {"file:///a%zz", "/a%zz"},
        {"file:///a%00b", ""},
        {"file:///a.c?x#y", "/a.c"},
        {"file://otherhost/a", ""},
        {"http://x/a", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(file_uri_to_path(c.uri), c.path) << c.uri;
}

TEST(ProjectSlots, LocationsOpenInTheProjectThatHoldsThem) {
    Shell_Fixture fx;
    App_State& app = app_state();
    open_in_slots(fx, {0, 6});
    std::string in0 = fx.work.write("s0/x.c", "x");
    app_open_location("file://" + in0, 3, 4);
    EXPECT_EQ(app.active_slot, 0);
    ASSERT_EQ(fx.slot(0).files.size(), 1u);
    app_open_location("file:///nowhere/y.c", 0, 0);
    EXPECT_EQ(app.active_slot, 0);
    EXPECT_EQ(fx.slot(0).files.back()->path, "/nowhere/y.c");
}

TEST(ProjectSlots, DestroyingAProjectStopsItsRunningIndex) {
    Shell_Fixture fx;
    std::string root = fx.folder("big");
    for (int d = 0; d < 50; d++)
        for (int f = 0; f < 50; f++) fx.work.write(fmt::format("big/d{}/f{}", d, f), "");
    ASSERT_TRUE(app_open_folder_now(root));
    project_index_start(fx.slot(0));
    ASSERT_TRUE(fx.slot(0).index);
    project_index_refresh(fx.slot(0));  // ignored while the first walk runs
    EXPECT_TRUE(app_close_project(0));
    EXPECT_FALSE(fx.used(0));
    EXPECT_EQ(fx.slot(0).index, nullptr);
}

}  // namespace
}  // namespace qv
