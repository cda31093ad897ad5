// The explorer in the real shell: opening in its three modes, the lazily read tree, order and
// filter, the keyboard scheme, opening files into the file screen, and creating, renaming and
// deleting on a temporary folder, driven through the window's input queue.
#include <GLFW/glfw3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "app/home_screen.h"
#include "file_screen_fixture.h"
#include "platform/entry_ops.h"
#include "platform/files.h"
#include "platform/volumes.h"
#include "screens/explorer.h"
#include "support/keystrokes.h"
#include "ui/focus.h"
#include "ui/input_dispatch.h"
#include "ui/text_input.h"
#include "ui/window_input.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

std::string text_of(Node* n) {
    Text_Data* t = node_text(n);
    return t ? t->text : std::string("<not a text node>");
}

bool shown(Node* n) {
    Box_Data* b = content_box(n);
    return b && b->style.display == Display::Visible;
}

// A folder with files, folders, hidden entries, a link to a folder and (when the user is not
// allowed to read everything) an unreadable folder.
struct Sample {
    Temp_Dir dir;
    Temp_Dir outside;  // a link points here: nothing may ever reach it
    bool can_lock = geteuid() != 0;
    Sample() {
        dir.write("b.txt", "b\n");
        dir.write("a.txt", "a\n");
        dir.write("B.md", "B\n");
        dir.write("ab", "");
        dir.write("abc", "");
        dir.write(".hidden", "h\n");
        dir.write("src/x.c", "int x;\n");
        dir.write("src/deep/y.c", "int y;\n");
        dir.write(".git/HEAD", "ref\n");
        make_dirs(dir.file("zz"));
        make_dirs(dir.file("locked"));
        dir.write("locked/secret", "s\n");
        outside.write("keep.txt", "keep\n");
        fs::create_directory_symlink(outside.path, dir.file("link"));
        if (can_lock) chmod(dir.file("locked").c_str(), 0);
    }
    ~Sample() { chmod(dir.file("locked").c_str(), 0755); }
};

struct GuiExplorer : File_Screen_Test {
    Temp_Dir home;
    std::optional<std::string> saved_home = env_get("HOME");
    double clock = 2000;

    void SetUp() override { env_set("HOME", home.path); }
    void TearDown() override {
        File_Screen_Test::TearDown();
        if (saved_home) env_set("HOME", *saved_home);
        else env_unset("HOME");
    }

    Explorer* ex() { return explorer_state(app_state().explorer_screen); }

    // Window events first, then the pushed input at once, so a focus change of another window on
    // the display cannot drop it; then a frame.
    void deliver(const std::function<void()>& push) {
        glfwPollEvents();
        push();
        process_input(window());
        app_frame();
    }
    // A key press with the character it makes, as the window system sends it.
    void key(int k, int mods = 0, uint32_t ch = 0) {
        deliver([&] {
            window_on_key(window(), k, 0, GLFW_PRESS, mods);
            if (ch) window_on_char(window(), ch);
            window_on_key(window(), k, 0, GLFW_RELEASE, mods);
        });
    }
    void letter(char c) {
        if (c >= 'a' && c <= 'z') key('A' + (c - 'a'), 0, uint32_t(c));
        else if (c >= 'A' && c <= 'Z') key(c, GLFW_MOD_SHIFT, uint32_t(c));
        else if (c == '.') key(GLFW_KEY_PERIOD, 0, '.');
        else if (c == '/') key(GLFW_KEY_SLASH, 0, '/');
        else if (c == ' ') key(GLFW_KEY_SPACE, 0, ' ');
        else if (c == '_') key(GLFW_KEY_MINUS, GLFW_MOD_SHIFT, '_');
        else if (c >= '0' && c <= '9') key(c, 0, uint32_t(c));
        else FAIL() << "no key for " << c;
    }
    void type(std::string_view s) {
        for (char c : s) letter(c);
    }
    void click(Node* node) {
        ASSERT_NE(node, nullptr);
        Rect r = node->rect;
        double x = r.x + r.w / 2, y = r.y + r.h / 2;
        deliver([&] { window_on_cursor_pos(window(), x, y); });
        clock += 1;
        deliver([&] {
            window_on_cursor_pos(window(), x, y);
            window_on_mouse_button(window(), GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0, clock);
            window_on_mouse_button(window(), GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0, clock + 0.05);
        });
    }

    // The shown rows as "name" with two spaces of indentation per level.
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (int64_t i = 0;; ++i) {
            const Explorer_Visible* v = explorer_shown_row(ex(), i);
            if (!v) break;
            out.push_back(std::string(size_t(v->depth) * 2, ' ') + std::string(explorer_base_name(v->entry->path)));
        }
        return out;
    }
    std::string selected() {
        Explorer_Entry* e = explorer_selected_entry(ex());
        return e ? std::string(explorer_base_name(e->path)) : std::string();
    }
    void select(std::string_view name) {
        for (int64_t i = 0;; ++i) {
            const Explorer_Visible* v = explorer_shown_row(ex(), i);
            ASSERT_NE(v, nullptr) << name << " is not shown";
            if (explorer_base_name(v->entry->path) == name) {
                ex()->selection = i;
                explorer_restyle_rows(ex());
                return;
            }
        }
    }
    Screen* open(uint32_t mode, const std::string& folder) {
        Screen* s = explorer_open(mode, folder, app_state().home_screen);
        frames(3);
        return s;
    }
    std::vector<std::string> built_row_names() {
        std::vector<std::string> out;
        for (const Explorer_Row& r : ex()->rows) out.push_back(text_of(r.name));
        return out;
    }
};

const std::vector<std::string> sample_rows = {".git", "locked", "src", "zz", ".hidden", "B.md", "a.txt",
                                              "ab",   "abc",    "b.txt", "link"};

TEST(ExplorerOrder, FoldersFirstThenBytesShorterFirst) {
    auto entry = [](std::string path, bool dir) {
        Explorer_Entry e;
        e.path = std::move(path);
        e.is_dir = dir;
        return e;
    };
    struct Case {
        Explorer_Entry a, b;
        bool less;
    };
    const Case cases[] = {
        {entry("/x/B", false), entry("/x/a", false), true},    // capitals first
        {entry("/x/Zeta", false), entry("/x/alpha", false), true},
        {entry("/x/ab", false), entry("/x/abc", false), true},  // a prefix first
        {entry("/x/abc", false), entry("/x/ab", false), false},
        {entry("/x/zz", true), entry("/x/aa", false), true},    // folders first
        {entry("/x/aa", false), entry("/x/zz", true), false},
        {entry("/x/a", false), entry("/x/a", false), false},
        {entry("/x/\xC3\xA9", false), entry("/x/z", false), false},  // bytes unsigned
        {entry("/x/file10", false), entry("/x/file9", false), true},  // no number order
    };
    for (const Case& c : cases) EXPECT_EQ(explorer_entry_less(c.a, c.b), c.less) << c.a.path << " < " << c.b.path;
}

TEST(ExplorerFilter, AsciiCaseInsensitiveSubsequenceOfTheName) {
    struct Case {
        std::string_view filter, path;
        bool accepts;
    };
    const Case cases[] = {
        {"", "/a/anything", true},
        {"FB", "/a/foo_bar.txt", true},
        {"FB", "/a/FizzBuzz", true},
        {"fb", "/a/bf", false},
        {"src", "/a/src/main.c", false},  // only the entry's own name
        {"mc", "/a/src/main.c", true},
        {"\xC3\xA9", "/a/caf\xC3\xA9", true},
        {"\xC3\x89", "/a/caf\xC3\xA9", false},  // no folding beyond ASCII
        {"abc", "/a/ab", false},
        {"x", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(explorer_filter_accepts(c.filter, c.path), c.accepts) << c.filter << " in " << c.path;
}

TEST(ExplorerNames, TypedNamesThatMayNotReachTheDisk) {
    using namespace std::string_view_literals;
    for (std::string_view bad : {""sv, "."sv, ".."sv, "a/b"sv, "/abs"sv, "a\\b"sv, "a\0b"sv, "x/"sv})
        EXPECT_TRUE(explorer_name_invalid(bad)) << bad;
    for (std::string_view good : {"a"sv, "..."sv, ".hidden"sv, "name with spaces "sv, "caf\xC3\xA9"sv})
        EXPECT_FALSE(explorer_name_invalid(good)) << good;
}

TEST_F(GuiExplorer, OpensInEachModeAtTheGivenFolder) {
    start();
    Sample s;
    App_State& app = app_state();
    for (uint32_t mode : {explorer_mode_browse, explorer_mode_open_folder, explorer_mode_new_file}) {
        SCOPED_TRACE(mode);
        go_home_screen();
        ASSERT_EQ(open(mode, s.dir.path + "/./"), app.explorer_screen);
        Explorer* e = ex();
        ASSERT_NE(e, nullptr);
        EXPECT_FALSE(app.explorer_screen->hidden);
        EXPECT_TRUE(app.home_screen->hidden);
        EXPECT_EQ(e->mode, mode);
        EXPECT_EQ(e->return_screen, app.home_screen);
        EXPECT_EQ(e->folder, s.dir.path) << "absolute and normal";
        EXPECT_EQ(text_of(e->dir_label), s.dir.path);
        EXPECT_EQ(rows(), sample_rows);
        EXPECT_EQ(text_of(e->count_label), "11 items");
        Explorer_Entry* link = explorer_find_entry(e->entries, s.dir.file("link"));
        ASSERT_NE(link, nullptr);
        EXPECT_FALSE(link->is_dir) << "a link to a folder is not entered";
        EXPECT_TRUE(explorer_find_entry(e->entries, s.dir.file(".git"))->hidden);
        EXPECT_TRUE(explorer_find_entry(e->entries, s.dir.file(".git"))->is_dir);
        for (const Explorer_Entry& x : e->entries) EXPECT_FALSE(x.loaded) << x.path << ": read only when expanded";
        EXPECT_TRUE(shown(e->list));
        EXPECT_FALSE(shown(e->empty_box));
        bool new_row = mode == explorer_mode_new_file;
        EXPECT_EQ(shown(e->new_box), new_row);
        EXPECT_EQ(e->new_kind, new_row ? Explorer_New_Kind::File : Explorer_New_Kind::None);
        EXPECT_EQ(focused_node(), new_row ? e->new_input : nullptr);
        EXPECT_EQ(text_of(e->hint_label), new_row ? "Enter create   Esc cancel" : "");
        if (new_row) EXPECT_EQ(text_input_of(e->new_input)->placeholder, "New file name");
        // The virtual list built the rows in view, in order, with two spacers after them.
        EXPECT_EQ(e->list_count, 13);
        std::vector<std::string> built = built_row_names();
        ASSERT_FALSE(built.empty());
        EXPECT_EQ(built.front(), ".git");
        if (new_row) key(GLFW_KEY_ESCAPE);
        EXPECT_EQ(e->new_kind, Explorer_New_Kind::None);
    }
    // An empty folder path is the profile folder.
    open(explorer_mode_browse, "");
    EXPECT_EQ(ex()->folder, home.path);
    EXPECT_EQ(text_of(ex()->empty_title), "Empty folder");
    EXPECT_EQ(text_of(ex()->count_label), "0 items");
    EXPECT_FALSE(shown(ex()->list));
    EXPECT_TRUE(shown(ex()->empty_box));
    // Places: home and root, then the active project when it is somewhere else, then this
    // machine's mounted volumes under a header ("/" is Root already).
    std::vector<std::string> volumes = mounted_volumes();
    ASSERT_FALSE(volumes.empty());
    volumes.erase(volumes.begin());
    ASSERT_EQ(ex()->locations.size(), volumes.empty() ? 2u : 3u + volumes.size());
    EXPECT_EQ(ex()->locations[0].label, "Home");
    EXPECT_EQ(ex()->locations[1].path, "/");
    EXPECT_TRUE(shown(ex()->place_rows[1].box));
    if (volumes.empty()) EXPECT_FALSE(shown(ex()->place_rows[2].box));
    for (size_t i = 0; i < volumes.size(); ++i) {
        EXPECT_EQ(ex()->locations[2].label, "DRIVES");
        EXPECT_TRUE(ex()->locations[2].is_header);
        EXPECT_EQ(ex()->locations[3 + i].path, volumes[i]);
    }
    // Without an explorer screen there is nothing to open.
    Screen* saved = app.explorer_screen;
    app.explorer_screen = nullptr;
    EXPECT_EQ(explorer_open(explorer_mode_browse, s.dir.path, app.home_screen), nullptr);
    app.explorer_screen = saved;
}

TEST_F(GuiExplorer, UnreadableFoldersSayCannotRead) {
    start();
    Sample s;
    // A folder that cannot be listed: the empty state says so, and the parent key still works.
    std::string gone = s.dir.file("no-such-folder");
    open(explorer_mode_browse, gone);
    EXPECT_EQ(ex()->folder, gone);
    EXPECT_EQ(text_of(ex()->empty_title), "Cannot read directory");
    EXPECT_EQ(text_of(ex()->empty_hint), "Go to the parent folder.");
    EXPECT_EQ(text_of(ex()->message_label), "");
    key(GLFW_KEY_U, 0, 'u');
    EXPECT_EQ(ex()->folder, s.dir.path);
    EXPECT_EQ(rows(), sample_rows);
    EXPECT_EQ(ex()->message, "") << "a good read clears the message";
    if (s.can_lock) {
        open(explorer_mode_browse, s.dir.file("locked"));
        EXPECT_EQ(text_of(ex()->empty_title), "Cannot read directory");
        open(explorer_mode_browse, s.dir.path);
        select("locked");
        key(GLFW_KEY_SPACE, 0, ' ');
        Explorer_Entry* locked = explorer_find_entry(ex()->entries, s.dir.file("locked"));
        EXPECT_FALSE(locked->expanded);
        EXPECT_FALSE(locked->loaded);
        EXPECT_EQ(text_of(ex()->message_label), "Cannot read directory") << "shown under the rows";
    }
    // A folder that went away after it was listed cannot be expanded either; a retry reads again.
    open(explorer_mode_browse, s.dir.path);
    ASSERT_TRUE(remove_tree(s.dir.file("zz")));
    select("zz");
    key(GLFW_KEY_RIGHT);
    Explorer_Entry* zz = explorer_find_entry(ex()->entries, s.dir.file("zz"));
    ASSERT_NE(zz, nullptr);
    EXPECT_FALSE(zz->expanded);
    EXPECT_EQ(text_of(ex()->message_label), "Cannot read directory");
    make_dirs(s.dir.file("zz"));
    s.dir.write("zz/now.txt", "");
    key(GLFW_KEY_RIGHT);
    EXPECT_TRUE(zz->expanded);
    EXPECT_EQ(selected(), "zz");
    EXPECT_EQ(rows()[4], "  now.txt");
}

TEST_F(GuiExplorer, FoldersExpandLazilyAndCollapse) {
    start();
    Sample s;
    open(explorer_mode_browse, s.dir.path);
    select("src");
    Explorer_Entry* src = explorer_find_entry(ex()->entries, s.dir.file("src"));
    ASSERT_NE(src, nullptr);
    EXPECT_FALSE(src->loaded);
    key(GLFW_KEY_SPACE, 0, ' ');
    EXPECT_TRUE(src->loaded);
    EXPECT_TRUE(src->expanded);
    EXPECT_EQ(selected(), "src");
    std::vector<std::string> want = {".git", "locked", "src", "  deep", "  x.c", "zz"};
    std::vector<std::string> now = rows();
    ASSERT_GE(now.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(now.begin(), now.begin() + 6), want);
    // Nested: Right expands, Left collapses, a file ignores both.
    key(GLFW_KEY_J, 0, 'j');
    EXPECT_EQ(selected(), "deep");
    key(GLFW_KEY_RIGHT);
    EXPECT_EQ(rows()[4], "    y.c");
    key(GLFW_KEY_J, 0, 'j');
    EXPECT_EQ(selected(), "y.c");
    key(GLFW_KEY_RIGHT);
    key(GLFW_KEY_LEFT);
    EXPECT_EQ(selected(), "y.c");
    // A file added after the first read shows only after a reload.
    s.dir.write("src/later.c", "");
    select("src");
    key(GLFW_KEY_SPACE, 0, ' ');
    EXPECT_FALSE(src->expanded);
    EXPECT_EQ(rows(), sample_rows);
    key(GLFW_KEY_SPACE, 0, ' ');
    EXPECT_EQ(rows()[3], "  deep") << "children are read once";
    EXPECT_EQ(rows()[4], "    y.c") << "a nested folder keeps its state";
    EXPECT_EQ(rows()[5], "  x.c");
    explorer_reload(ex(), "");
    std::vector<std::string> after = {".git", "locked", "src", "  deep", "    y.c", "  later.c", "  x.c", "zz"};
    now = rows();
    ASSERT_GE(now.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(now.begin(), now.begin() + 8), after) << "a reload keeps expansions";
    EXPECT_EQ(selected(), "src");
    // Collapsing a folder whose child is selected selects the folder.
    select("x.c");
    Explorer_Entry* deep = explorer_find_entry(ex()->entries, s.dir.file("src/deep"));
    explorer_toggle_dir(ex(), src);
    EXPECT_EQ(selected(), "src");
    EXPECT_TRUE(deep->expanded);
    // A click on the chevron folds; a click on the rest of a folder's row enters it.
    frames(3);
    auto built = [&](std::string_view name) -> Explorer_Row* {
        for (Explorer_Row& r : ex()->rows)
            if (text_of(r.name) == name) return &r;
        return nullptr;
    };
    Explorer_Row* row = built("src");
    ASSERT_NE(row, nullptr);
    Node* chevron_button = row->chevron->_parent->_parent;
    ASSERT_NE(node_interactable(chevron_button), nullptr);
    click(chevron_button);
    EXPECT_TRUE(src->expanded);
    EXPECT_EQ(ex()->folder, s.dir.path) << "the chevron does not enter the folder";
    // Ctrl+R rereads and collapses everything.
    key(GLFW_KEY_R, GLFW_MOD_CONTROL);
    EXPECT_EQ(rows(), sample_rows);
    EXPECT_FALSE(ex()->dialog_open);
    frames(3);
    row = built("zz");
    ASSERT_NE(row, nullptr);
    click(row->name);
    EXPECT_EQ(ex()->folder, s.dir.file("zz"));
}

TEST_F(GuiExplorer, FilterShowsMatchingRowsAtEveryDepth) {
    start();
    Sample s;
    open(explorer_mode_browse, s.dir.path);
    select("src");
    key(GLFW_KEY_SPACE, 0, ' ');
    key(GLFW_KEY_I, 0, 'i');
    EXPECT_EQ(focused_node(), ex()->filter_input);
    EXPECT_EQ(ex()->filter, "") << "the I is not typed";
    type("xc");
    EXPECT_EQ(ex()->filter, "xc");
    EXPECT_EQ(rows(), std::vector<std::string>{"  x.c"}) << "its folder's row is not shown";
    EXPECT_EQ(text_of(ex()->count_label), "1 item");
    type("q");
    EXPECT_EQ(rows(), std::vector<std::string>{});
    EXPECT_EQ(text_of(ex()->empty_title), "No matches");
    EXPECT_EQ(text_of(ex()->empty_hint), "Change or clear the filter.");
    EXPECT_FALSE(shown(ex()->list));
    key(GLFW_KEY_BACKSPACE);
    EXPECT_TRUE(shown(ex()->list));
    // J and K are typed while the filter has the focus; Escape drops the focus, keeps the text.
    type("j");
    EXPECT_EQ(ex()->filter, "xcj");
    key(GLFW_KEY_BACKSPACE);
    key(GLFW_KEY_ESCAPE);
    EXPECT_EQ(focused_node(), nullptr);
    EXPECT_EQ(ex()->filter, "xc");
    EXPECT_FALSE(app_state().explorer_screen->hidden);
    // Case folds for ASCII only: "B" finds both b names and B.md.
    key(GLFW_KEY_I, 0, 'i');
    for (int i = 0; i < 2; ++i) key(GLFW_KEY_BACKSPACE);
    type("B");
    EXPECT_EQ(rows(), (std::vector<std::string>{"B.md", "ab", "abc", "b.txt"}));
    // Enter in the filter opens the first shown row: a file goes to the file screen.
    type(".t");
    EXPECT_EQ(rows(), std::vector<std::string>{"b.txt"});
    key(GLFW_KEY_ENTER);
    App_State& app = app_state();
    EXPECT_TRUE(app.explorer_screen->hidden);
    EXPECT_FALSE(app.file_screen->hidden);
    ASSERT_NE(fs()->active_editor, nullptr);
    EXPECT_EQ(fs()->active_editor->path, s.dir.file("b.txt"));
}

TEST_F(GuiExplorer, KeyboardMovesOpensAndGoesUp) {
    start();
    Sample s;
    App_State& app = app_state();
    open(explorer_mode_browse, s.dir.path);
    EXPECT_EQ(selected(), ".git");
    key(GLFW_KEY_K, 0, 'k');
    EXPECT_EQ(selected(), ".git") << "K on the first row stays";
    key(GLFW_KEY_J, 0, 'j');
    key(GLFW_KEY_J, GLFW_MOD_SHIFT, 'J');
    EXPECT_EQ(selected(), "src");
    // The arrows up and down, Ctrl+J and Alt+J are not explorer keys.
    for (auto [k, m] : std::vector<std::pair<int, int>>{
             {GLFW_KEY_DOWN, 0}, {GLFW_KEY_UP, 0}, {GLFW_KEY_J, GLFW_MOD_CONTROL}, {GLFW_KEY_J, GLFW_MOD_ALT}}) {
        EXPECT_FALSE(explorer_key_hook(ex(), k, m)) << k << " " << m;
    }
    EXPECT_EQ(selected(), "src");
    for (int i = 0; i < 20; ++i) key(GLFW_KEY_J, 0, 'j');
    EXPECT_EQ(selected(), "link") << "J on the last row stays";
    // The selected row has the selected look; the list scrolled it into view.
    frames(3);
    bool found = false;
    for (const Explorer_Row& r : ex()->rows)
        if (r.index == ex()->selection) {
            found = true;
            EXPECT_EQ(node_box(r.marker)->style.background.color, app.ui_palette.accent);
        } else {
            EXPECT_EQ(node_box(r.marker)->style.background.color, app.ui_palette.clear);
        }
    EXPECT_TRUE(found);
    // Enter on a folder enters it; U and Backspace go up; the root has no parent.
    select("src");
    key(GLFW_KEY_ENTER);
    EXPECT_EQ(ex()->folder, s.dir.file("src"));
    EXPECT_EQ(rows(), (std::vector<std::string>{"deep", "x.c"}));
    key(GLFW_KEY_BACKSPACE);
    EXPECT_EQ(ex()->folder, s.dir.path);
    key(GLFW_KEY_G, 0, 'g');
    EXPECT_EQ(ex()->folder, "/");
    key(GLFW_KEY_U, 0, 'u');
    EXPECT_EQ(ex()->folder, "/");
    key(GLFW_KEY_H, 0, 'h');
    EXPECT_EQ(ex()->folder, home.path);
    key(GLFW_KEY_2, 0, '2');
    EXPECT_EQ(ex()->folder, "/");
    EXPECT_FALSE(explorer_key_hook(ex(), GLFW_KEY_3, 0)) << "no third place";
    key(GLFW_KEY_1, 0, '1');
    EXPECT_EQ(ex()->folder, home.path);
    // The controls overlay takes every key until F1, Escape or ? closes it.
    key(GLFW_KEY_SLASH, GLFW_MOD_SHIFT, '?');
    EXPECT_TRUE(ex()->controls.visible);
    key(GLFW_KEY_G, 0, 'g');
    EXPECT_EQ(ex()->folder, home.path);
    key(GLFW_KEY_ESCAPE);
    EXPECT_FALSE(ex()->controls.visible);
    EXPECT_FALSE(app.explorer_screen->hidden) << "the first Escape closes only the overlay";
    key(GLFW_KEY_F1);
    EXPECT_TRUE(ex()->controls.visible);
    key(GLFW_KEY_F1);
    EXPECT_FALSE(ex()->controls.visible);
    // Escape closes the explorer and shows the screen it came from.
    key(GLFW_KEY_ESCAPE);
    EXPECT_TRUE(app.explorer_screen->hidden);
    EXPECT_FALSE(app.home_screen->hidden);
    // Opened from the file screen, Ctrl+B returns there with the editor focused; Enter on a file
    // opens it there.
    open_project("main.c", "int main;\n");
    Screen* s2 = explorer_open(explorer_mode_browse, s.dir.path, app.file_screen);
    ASSERT_EQ(s2, app.explorer_screen);
    frames(2);
    ASSERT_EQ(ex()->locations.size(), 3u) << "the active project is a place";
    EXPECT_EQ(ex()->locations[2].path, work.path);
    key(GLFW_KEY_3, 0, '3');
    EXPECT_EQ(ex()->folder, work.path);
    key(GLFW_KEY_B, GLFW_MOD_CONTROL);
    EXPECT_FALSE(app.file_screen->hidden);
    EXPECT_TRUE(app.explorer_screen->hidden);
    ASSERT_NE(fs()->active_editor, nullptr);
    explorer_open(explorer_mode_browse, s.dir.path, app.file_screen);
    frames(2);
    select("a.txt");
    key(GLFW_KEY_ENTER);
    EXPECT_FALSE(app.file_screen->hidden);
    EXPECT_EQ(fs()->active_editor->path, s.dir.file("a.txt"));
    EXPECT_EQ(buffer_snapshot(*fs()->active_editor->buffer), "a\n");
}

// R, a new name and Enter typed within one frame: the input gets every character before Enter
// commits it, and the R that opened the modal is not typed.
TEST_F(GuiExplorer, RenameTypedInOneBurstKeepsEveryCharacter) {
    start();
    Sample s;
    open(explorer_mode_browse, s.dir.path);
    select("b.txt");
    deliver([&] {
        test::queue_typing(window(), "rrenamed.txt");
        test::queue_key(window(), GLFW_KEY_ENTER);
    });
    EXPECT_FALSE(ex()->dialog_open);
    EXPECT_FALSE(path_entry_exists(s.dir.file("b.txt")));
    EXPECT_TRUE(path_entry_exists(s.dir.file("renamed.txt")));
    EXPECT_EQ(text_of(ex()->message_label), "Renamed to renamed.txt");
}

TEST_F(GuiExplorer, CreatesRenamesAndDeletesWithRefusals) {
    start();
    Sample s;
    App_State& app = app_state();
    open(explorer_mode_browse, s.dir.path);
    select("src");
    key(GLFW_KEY_SPACE, 0, ' ');

    // N opens the row without typing the n; names that must not reach the disk are refused.
    key(GLFW_KEY_N, 0, 'n');
    EXPECT_EQ(ex()->new_kind, Explorer_New_Kind::File);
    EXPECT_EQ(focused_node(), ex()->new_input);
    EXPECT_EQ(ex()->new_name, "");
    key(GLFW_KEY_ENTER);
    EXPECT_EQ(ex()->message, "Name cannot be empty");
    EXPECT_EQ(text_of(ex()->message_label), "Name cannot be empty");
    struct Refusal {
        std::string name, message;
    };
    const Refusal refusals[] = {
        {"..", "Invalid name"}, {".", "Invalid name"}, {"src/sneaky", "Invalid name"},
        {"a.txt", "Already exists"}, {"link", "Already exists"}, {"src", "Already exists"},
    };
    auto before = list_dir(s.dir.path)->size();
    for (const Refusal& r : refusals) {
        text_input_set_text(ex()->new_input, r.name);
        key(GLFW_KEY_ENTER);
        EXPECT_EQ(ex()->message, r.message) << r.name;
        EXPECT_EQ(ex()->new_kind, Explorer_New_Kind::File) << "the row stays open";
    }
    EXPECT_EQ(list_dir(s.dir.path)->size(), before);
    EXPECT_FALSE(path_entry_exists(s.dir.file("src/sneaky")));
    EXPECT_EQ(test::read_file(s.dir.file("a.txt")), "a\n") << "an existing file is never truncated";
    text_input_set_text(ex()->new_input, "");
    type("new.txt");
    key(GLFW_KEY_ENTER);
    EXPECT_EQ(ex()->new_kind, Explorer_New_Kind::None);
    EXPECT_FALSE(shown(ex()->new_box));
    auto info = file_stat(s.dir.file("new.txt"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->size, 0);
    EXPECT_EQ(selected(), "new.txt");
    EXPECT_TRUE(explorer_find_entry(ex()->entries, s.dir.file("src"))->expanded) << "expansions survive";
    EXPECT_FALSE(app.explorer_screen->hidden) << "browse mode stays";
    // Shift+N makes a folder.
    key(GLFW_KEY_N, GLFW_MOD_SHIFT, 'N');
    EXPECT_EQ(ex()->new_kind, Explorer_New_Kind::Folder);
    EXPECT_EQ(text_input_of(ex()->new_input)->placeholder, "New folder name");
    type("made");
    key(GLFW_KEY_ENTER);
    EXPECT_EQ(file_stat(s.dir.file("made"))->kind, File_Kind::Directory);
    EXPECT_EQ(selected(), "made");

    // Rename: R selects the whole name without typing the r.
    select("new.txt");
    key(GLFW_KEY_R, 0, 'r');
    ASSERT_TRUE(ex()->dialog_open);
    EXPECT_EQ(ex()->modal_kind, Explorer_Modal_Kind::Rename);
    EXPECT_EQ(text_of(ex()->modal_title), "Rename \xE2\x80\x9Cnew.txt\xE2\x80\x9D");
    EXPECT_EQ(ex()->modal_name, "new.txt");
    EXPECT_EQ(focused_node(), ex()->modal_name_input);
    const Refusal rename_refusals[] = {
        {"   ", "Name cannot be empty"}, {"..", "Invalid name"},      {"../up.txt", "Invalid name"},
        {"a\\b", "Invalid name"},        {"a.txt", "Already exists"}, {"link", "Already exists"},
    };
    for (const Refusal& r : rename_refusals) {
        text_input_set_text(ex()->modal_name_input, r.name);
        key(GLFW_KEY_ENTER);
        EXPECT_EQ(text_of(ex()->modal_error), r.message) << r.name;
        EXPECT_TRUE(ex()->dialog_open);
    }
    EXPECT_TRUE(path_entry_exists(s.dir.file("new.txt")));
    EXPECT_EQ(test::read_file(s.dir.file("a.txt")), "a\n");
    // The same name closes without a message; a padded name is trimmed.
    text_input_set_text(ex()->modal_name_input, "new.txt");
    key(GLFW_KEY_ENTER);
    EXPECT_FALSE(ex()->dialog_open);
    key(GLFW_KEY_F1 + 1);
    ASSERT_TRUE(ex()->dialog_open);
    text_input_set_text(ex()->modal_name_input, "  renamed.txt ");
    key(GLFW_KEY_ENTER);
    EXPECT_FALSE(ex()->dialog_open);
    EXPECT_FALSE(path_entry_exists(s.dir.file("new.txt")));
    EXPECT_TRUE(path_entry_exists(s.dir.file("renamed.txt")));
    EXPECT_EQ(selected(), "renamed.txt");
    EXPECT_EQ(text_of(ex()->message_label), "Renamed to renamed.txt");
    // Escape in the rename modal changes nothing.
    key(GLFW_KEY_R, 0, 'r');
    text_input_set_text(ex()->modal_name_input, "other");
    key(GLFW_KEY_ESCAPE);
    EXPECT_FALSE(ex()->dialog_open);
    EXPECT_TRUE(path_entry_exists(s.dir.file("renamed.txt")));
    EXPECT_FALSE(app.explorer_screen->hidden);

    // Delete: Escape and Cancel delete nothing; Enter on the focused confirm button deletes.
    select("renamed.txt");
    key(GLFW_KEY_D, 0, 'd');
    ASSERT_TRUE(ex()->dialog_open);
    EXPECT_EQ(text_of(ex()->modal_title), "Delete \xE2\x80\x9Crenamed.txt\xE2\x80\x9D?");
    EXPECT_EQ(focused_node(), ex()->modal_confirm);
    key(GLFW_KEY_ESCAPE);
    EXPECT_TRUE(path_entry_exists(s.dir.file("renamed.txt")));
    key(GLFW_KEY_DELETE);
    key(GLFW_KEY_K, 0, 'k');
    EXPECT_EQ(focused_node(), ex()->modal_cancel);
    key(GLFW_KEY_ENTER);
    EXPECT_FALSE(ex()->dialog_open);
    EXPECT_TRUE(path_entry_exists(s.dir.file("renamed.txt")));
    key(GLFW_KEY_D, 0, 'd');
    key(GLFW_KEY_ENTER);
    EXPECT_FALSE(ex()->dialog_open);
    EXPECT_FALSE(path_entry_exists(s.dir.file("renamed.txt")));
    EXPECT_EQ(text_of(ex()->message_label), "Deleted renamed.txt");

    // A link to a folder outside is removed as a link: what it points at stays.
    select("link");
    key(GLFW_KEY_D, 0, 'd');
    EXPECT_EQ(text_of(ex()->modal_message), "This file will be permanently deleted.");
    key(GLFW_KEY_ENTER);
    EXPECT_FALSE(path_entry_exists(s.dir.file("link")));
    EXPECT_EQ(test::read_file(s.outside.file("keep.txt")), "keep\n");
    // A folder goes with everything in it, but a link inside is never followed.
    fs::create_directory_symlink(s.outside.path, s.dir.file("src/deep/out"));
    select("src");
    key(GLFW_KEY_D, 0, 'd');
    EXPECT_EQ(text_of(ex()->modal_message), "This folder and everything inside it will be permanently deleted.");
    key(GLFW_KEY_ENTER);
    EXPECT_FALSE(path_entry_exists(s.dir.file("src")));
    EXPECT_EQ(test::read_file(s.outside.file("keep.txt")), "keep\n");
    // A folder swapped for a link after the modal opened: only the link goes.
    select("zz");
    key(GLFW_KEY_D, 0, 'd');
    ASSERT_TRUE(remove_tree(s.dir.file("zz")));
    fs::create_directory_symlink(s.outside.path, s.dir.file("zz"));
    key(GLFW_KEY_ENTER);
    EXPECT_FALSE(path_entry_exists(s.dir.file("zz")));
    EXPECT_EQ(test::read_file(s.outside.file("keep.txt")), "keep\n");
    // A target that vanished is a failure, shown in the modal, and nothing is reloaded.
    select("made");
    key(GLFW_KEY_D, 0, 'd');
    ASSERT_TRUE(remove_tree(s.dir.file("made")));
    key(GLFW_KEY_ENTER);
    EXPECT_TRUE(ex()->dialog_open);
    EXPECT_EQ(text_of(ex()->modal_error), "Could not delete folder");
    key(GLFW_KEY_ESCAPE);

    // In new-file mode a created file opens in the file screen.
    open(explorer_mode_new_file, s.dir.path);
    EXPECT_EQ(focused_node(), ex()->new_input);
    type("fresh.c");
    key(GLFW_KEY_ENTER);
    EXPECT_TRUE(path_entry_exists(s.dir.file("fresh.c")));
    EXPECT_FALSE(app.file_screen->hidden);
    ASSERT_NE(fs()->active_editor, nullptr);
    EXPECT_EQ(fs()->active_editor->path, s.dir.file("fresh.c"));
}

TEST_F(GuiExplorer, MessagesScrollingAndOpeningAProject) {
    start();
    App_State& app = app_state();
    Temp_Dir d;
    for (int i = 0; i < 60; ++i) d.write("f" + std::string(i < 10 ? "0" : "") + std::to_string(i), "");
    ASSERT_EQ(mkfifo(d.file("pipe").c_str(), 0600), 0);
    make_dirs(d.file("sub"));
    open(explorer_mode_browse, d.path);
    EXPECT_EQ(text_of(ex()->count_label), "62 items");
    // Moving down scrolls so that one row stays visible below the selection.
    for (int i = 0; i < 40; ++i) key(GLFW_KEY_J, 0, 'j');
    frames(2);
    Node* list = ex()->list;
    double pitch = (1.4166666 + 0.041666668) * base_font_size(), row = 1.4166666 * base_font_size();
    double h = list->content_rect.h;
    ASSERT_GT(h, 0);
    double top = 40 * pitch;
    EXPECT_GT(list->scroll.y, 0);
    EXPECT_NEAR(list->scroll.y, top + row - h + std::min(row, h / 2), 0.5);
    for (int i = 0; i < 40; ++i) key(GLFW_KEY_K, 0, 'k');
    EXPECT_NEAR(list->scroll.y, 0, 0.5);
    // A file that cannot be opened keeps the explorer, with the message under the list until a
    // folder read clears it.
    select("pipe");
    key(GLFW_KEY_ENTER);
    EXPECT_FALSE(app.explorer_screen->hidden);
    EXPECT_EQ(text_of(ex()->message_label), "Could not open file: not a regular file");
    key(GLFW_KEY_J, 0, 'j');
    EXPECT_EQ(text_of(ex()->message_label), "Could not open file: not a regular file");
    key(GLFW_KEY_R, GLFW_MOD_CONTROL);
    EXPECT_EQ(text_of(ex()->message_label), "");
    // Deleting the last entry of a folder: the empty state shows what happened.
    select("sub");
    key(GLFW_KEY_ENTER);
    EXPECT_EQ(ex()->folder, d.file("sub"));
    d.write("sub/only", "");
    key(GLFW_KEY_R, GLFW_MOD_CONTROL);
    EXPECT_EQ(rows(), std::vector<std::string>{"only"});
    key(GLFW_KEY_D, 0, 'd');
    key(GLFW_KEY_ENTER);
    EXPECT_EQ(rows(), std::vector<std::string>{});
    EXPECT_EQ(text_of(ex()->empty_title), "Deleted only");
    EXPECT_EQ(text_of(ex()->empty_hint), "Go to the parent folder.");
    EXPECT_EQ(text_of(ex()->count_label), "0 items");
    // O with a file selected opens the current folder as the project.
    key(GLFW_KEY_U, 0, 'u');
    select("f03");
    key(GLFW_KEY_O, 0, 'o');
    EXPECT_TRUE(app.explorer_screen->hidden);
    EXPECT_FALSE(app.file_screen->hidden);
    ASSERT_GE(app.active_slot, 0);
    EXPECT_EQ(app.projects[size_t(app.active_slot)].root, d.path);
    // O with a folder selected opens that folder.
    explorer_open(explorer_mode_open_folder, d.path, app.file_screen);
    frames(2);
    select("sub");
    key(GLFW_KEY_O, 0, 'o');
    EXPECT_FALSE(app.file_screen->hidden);
    EXPECT_EQ(app.projects[size_t(app.active_slot)].root, d.file("sub"));
}

TEST_F(GuiExplorer, QuestionMarkAndTheNewRowAcrossClosing) {
    start();
    Sample s;
    App_State& app = app_state();
    open(explorer_mode_browse, s.dir.path);
    // "?" typed into the filter is text; on the list it opens the controls.
    key(GLFW_KEY_I, 0, 'i');
    key(GLFW_KEY_SLASH, GLFW_MOD_SHIFT, '?');
    EXPECT_EQ(ex()->filter, "?");
    EXPECT_FALSE(ex()->controls.visible);
    key(GLFW_KEY_ESCAPE);
    key(GLFW_KEY_SLASH, GLFW_MOD_SHIFT, '?');
    EXPECT_TRUE(ex()->controls.visible);
    key(GLFW_KEY_SLASH, GLFW_MOD_SHIFT, '?');
    EXPECT_FALSE(ex()->controls.visible);
    // Escape cancels an open new-name row without closing; Ctrl+B closes and leaves it open.
    key(GLFW_KEY_N, 0, 'n');
    type("half");
    key(GLFW_KEY_ESCAPE);
    EXPECT_EQ(ex()->new_kind, Explorer_New_Kind::None);
    EXPECT_FALSE(app.explorer_screen->hidden);
    key(GLFW_KEY_N, 0, 'n');
    type("half");
    key(GLFW_KEY_B, GLFW_MOD_CONTROL);
    EXPECT_TRUE(app.explorer_screen->hidden);
    EXPECT_FALSE(path_entry_exists(s.dir.file("half")));
    open(explorer_mode_browse, s.dir.path);
    EXPECT_EQ(ex()->new_kind, Explorer_New_Kind::File);
    EXPECT_TRUE(shown(ex()->new_box));
    EXPECT_EQ(ex()->new_name, "half");
    // Ctrl+R works while the row is open; Enter then creates what was typed.
    key(GLFW_KEY_R, GLFW_MOD_CONTROL);
    EXPECT_EQ(ex()->new_kind, Explorer_New_Kind::File);
    set_focus(ex()->new_input);
    key(GLFW_KEY_ENTER);
    EXPECT_TRUE(path_entry_exists(s.dir.file("half")));
    EXPECT_EQ(selected(), "half");
}

TEST_F(GuiExplorer, ScreenshotForAPerson) {
    start();
    Sample s;
    open(explorer_mode_browse, s.dir.path);
    select("src");
    key(GLFW_KEY_SPACE, 0, ' ');
    key(GLFW_KEY_J, 0, 'j');
    key(GLFW_KEY_J, 0, 'j');
    ASSERT_TRUE(frames_until([&] { return !ex()->anim.active; }));  // the slide-in has finished
    frames(3);
    paint();
    make_dirs(binary_dir() + "/screenshots");
    save_png(binary_dir() + "/screenshots/explorer_browse.png");
    // The panel is drawn in its own colour over the background.
    Rect panel = ex()->anim.node->rect;
    EXPECT_GT(panel.w, 200);
    EXPECT_LE(distance(at(panel.x + 8, panel.y + panel.h - 4), app_state().ui_palette.bg_raised), 2);
    EXPECT_LE(distance(at(4, 4), app_state().ui_palette.bg), 2);
    select("b.txt");
    key(GLFW_KEY_D, 0, 'd');
    frames(10);
    paint();
    save_png(binary_dir() + "/screenshots/explorer_delete_modal.png");
    key(GLFW_KEY_ESCAPE);
}

}  // namespace
}  // namespace qv::test
