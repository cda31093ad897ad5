// The home screen in a real window, built by start-up from the shipped resources and driven
// through the window's input queue.
#include <epoxy/gl.h>
#include <GLFW/glfw3.h>

#include "app/app_state.h"
#include "app/home_screen.h"
#include "app/image_cache.h"
#include "app/resources.h"
#include "app/project_slots.h"
#include "app/startup.h"
#include "app_window_fixture.h"
#include "platform/files.h"
#include "screens/explorer.h"
#include "ui/render_gl.h"
#include "ui/focus.h"
#include "ui/text_input.h"
#include "ui/update.h"

namespace qv {
namespace {

// One call of the home screen's action callback. The defaulted comparison lets a test check number
// and text together.
struct Recorded {
    int64_t action;
    std::string text;
    bool operator==(const Recorded&) const = default;
};

struct Recorder {
    std::vector<Recorded> calls;
    // The callback gets its Recorder back through the user pointer. The text is copied because a
    // view need not outlive the call.
    static void on_action(void* user, int64_t action, std::string_view text) {
        static_cast<Recorder*>(user)->calls.push_back({action, std::string(text)});
    }
};

struct GuiHome : test::App_Window {
    // Lives in the fixture because the screens made by show_home keep a pointer to it.
    Recorder recorder;

    Home_State* home() { return home_state(app_state().home_screen); }

    // Puts a home screen built from these options in place of the current one.
    void show_home(std::vector<Home_Project> projects, bool can_resume, std::string background = "demo/aurora.png") {
        App_State& app = app_state();
        // Starts from the application's own options and replaces only what a test varies.
        Home_Options o = app_home_options();
        o.projects = std::move(projects);
        o.can_resume = can_resume;
        o.background = std::move(background);
        // Clicks go to the recorder instead of the application, so they are noted and open no
        // screen.
        o.user = &recorder;
        o.on_action = Recorder::on_action;
        Screen* s = home_screen(o);
        ASSERT_NE(s, nullptr);
        window_replace_screen(app.home_screen, s);
        // The application's pointer has to follow the replacement, since home() and the tests
        // reach the screen through it.
        app.home_screen = s;
        screen_show_alone(s);
        frames(2);
    }

    static std::vector<Home_Project> projects(int n) {
        std::vector<Home_Project> list;
        for (int i = 0; i < n; ++i) {
            Home_Project p;
            // Gives the slots 7, 0, 3, 6, 9 for the first five projects, so a slot can't be
            // mistaken for a position in the list.
            p.slot = (i * 3 + 7) % 10;
            p.name = "project-" + std::to_string(i);
            p.root = "/work/project-" + std::to_string(i);
            p.file = "src/main.cpp";
            p.branch = "main";
            p.opened = "today";
            list.push_back(p);
        }
        return list;
    }
};

TEST_F(GuiHome, BuildsFromTheShippedResources) {
    start();
    Home_State* st = home();
    ASSERT_NE(st, nullptr);
    for (const Texture* t : {&st->background_texture, &st->grain_texture, &st->orbit, &st->orbit_mark,
                             &st->icon_search, &st->icon_folder, &st->icon_file, &st->icon_file_plus,
                             &st->icon_branch, &st->icon_arrow_right, &st->icon_settings})
        EXPECT_NE(t->id, 0u);
    EXPECT_EQ(st->orbit.width, 1024);
    EXPECT_EQ(st->orbit_mark.width, 128);
    EXPECT_EQ(st->icon_settings.height, 40);
    EXPECT_EQ(st->grain_texture.width, 1024);
    EXPECT_GT(st->background_texture.width, 0);

    Node* root = app_state().home_screen->root;
    // Without projects and without a session to resume, the card carries the "Nothing open yet."
    // texts and the "NO SESSION" mark.
    for (const char* s : {"Quorvel", home_taglines[0], "Search projects, files, commands\xE2\x80\xA6", "Ctrl K",
                          "Open folder\xE2\x80\xA6", "New file\xE2\x80\xA6", "Settings", "v0.1.0-beta2",
                          "Nothing open yet.", "Open a folder to get started.", "NO SESSION"})
        EXPECT_NE(test::find_text(root, s), nullptr) << s;
    EXPECT_EQ(test::find_text(root, "RECENT PROJECTS"), nullptr);
    EXPECT_EQ(app_state().home_screen->key_hook, home_on_key);
    EXPECT_FALSE(app_state().home_screen->hidden);

    // Laid out inside the window: the title left of the card, both on screen.
    Node* title = test::find_text(root, "Quorvel");
    ASSERT_NE(st->session_card, nullptr);
    EXPECT_GT(title->rect.w, 0);
    EXPECT_LT(title->rect.x, st->session_card->rect.x);
    EXPECT_LE(st->session_card->rect.x + st->session_card->rect.w, 1280);
    // The card is at most 26 base font sizes wide, with half a pixel for rounding.
    EXPECT_LE(st->session_card->rect.w, 26 * base_font_size() + 0.5f);
    std::string path = screenshot("home");
    EXPECT_TRUE(file_stat(path).has_value());
}

TEST_F(GuiHome, ButtonsAndRowsCallTheActionWithTheirNumbersAndTexts) {
    start();
    show_home(projects(5), false);
    Home_State* st = home();
    // The first of the five projects is shown on the session card, which leaves four rows.
    ASSERT_EQ(st->row_nodes.size(), 4u);
    struct Case {
        Node* node;
        Recorded want;
    };
    // The text of a switch is the project's slot, not its row. Row 0 is the second project with
    // slot 0, row 1 has slot 3 and row 3 has slot 9.
    const std::vector<Case> cases = {
        {st->button_open_folder, {home_action_open_folder, ""}},
        {st->button_new_file, {home_action_new_file, ""}},
        {st->button_settings, {home_action_settings, ""}},
        {st->session_card, {home_action_switch_slot, "7"}},  // the first project's slot
        {st->row_nodes[0], {home_action_switch_slot, "0"}},
        {st->row_nodes[1], {home_action_switch_slot, "3"}},
        {st->row_nodes[3], {home_action_switch_slot, "9"}},
    };
    for (const Case& c : cases) {
        // Cleared before each click, so the count of one below also shows that a click calls the
        // action just once.
        recorder.calls.clear();
        click(c.node);
        ASSERT_EQ(recorder.calls.size(), 1u) << c.want.action << " " << c.want.text;
        EXPECT_EQ(recorder.calls[0], c.want);
    }
    screenshot("home_projects");
}

TEST_F(GuiHome, SessionCardFollowsProjectsAndResume) {
    start();
    struct Case {
        int projects;
        bool can_resume;
        const char* title;
        const char* subtitle;
        const char* card;
        bool no_session_mark;
        Recorded click;
    };
    // A listed project comes before a session to resume: the last case has both and shows the
    // project.
    const Case cases[] = {
        {0, false, "Nothing open yet.", "Open a folder to get started.", "Open folder\xE2\x80\xA6", true,
         {home_action_open_folder, ""}},
        {0, true, "Resume last session.", "Restore your projects and active file.", "Last session", false,
         {home_action_restore_session, ""}},
        {1, true, "project-0", "/work/project-0", "src/main.cpp", false, {home_action_switch_slot, "7"}},
    };
    for (const Case& c : cases) {
        show_home(projects(c.projects), c.can_resume);
        Home_State* st = home();
        Node* card = st->session_card;
        EXPECT_NE(test::find_text(card, c.title), nullptr) << c.title;
        EXPECT_NE(test::find_text(card, c.subtitle), nullptr) << c.title;
        EXPECT_NE(test::find_text(card, c.card), nullptr) << c.title;
        EXPECT_EQ(test::find_text(card, "NO SESSION") != nullptr, c.no_session_mark) << c.title;
        // The time of opening stands on the card only when there is a project to take it from.
        EXPECT_EQ(test::find_text(card, "today") != nullptr, c.projects > 0) << c.title;
        recorder.calls.clear();
        click(card);
        ASSERT_EQ(recorder.calls.size(), 1u) << c.title;
        EXPECT_EQ(recorder.calls[0], c.click) << c.title;
    }
}

TEST_F(GuiHome, TabIndicesCountTheProjects) {
    start();
    struct Case {
        int projects;
        std::vector<int32_t> rows, buttons;
    };
    // The card is number 1, the rows follow from 2 and the buttons come after the last row. Five
    // projects make four rows, 2 to 5, and so the buttons 6 to 8; with none or one there are no
    // rows and the buttons start at 2.
    const Case cases[] = {
        {0, {}, {2, 3, 4}},
        {1, {}, {2, 3, 4}},
        {5, {2, 3, 4, 5}, {6, 7, 8}},
    };
    for (const Case& c : cases) {
        show_home(projects(c.projects), false);
        Home_State* st = home();
        EXPECT_EQ(node_interactable(st->session_card)->tab_index, 1);
        std::vector<int32_t> rows, buttons;
        for (Node* r : st->row_nodes) rows.push_back(node_interactable(r)->tab_index);
        for (Node* b : {st->button_open_folder, st->button_new_file, st->button_settings})
            buttons.push_back(node_interactable(b)->tab_index);
        EXPECT_EQ(rows, c.rows) << c.projects;
        EXPECT_EQ(buttons, c.buttons) << c.projects;
        // The heading belongs to the rows, and those begin with the second project because the
        // first is on the card.
        EXPECT_EQ(test::find_text(app_state().home_screen->root, "RECENT PROJECTS") != nullptr, c.projects >= 2);
    }
}

TEST_F(GuiHome, TaglineAdvancesEvery24SecondsOfFrameTime) {
    start();
    Node* root = app_state().home_screen->root;
    Home_State* st = home();
    // The toolkit's per-frame update with the frame deltas: 239 frames of 0.1 s are not enough.
    st->tagline_elapsed = 0;  // the start-up frames had their own deltas
    // 239 steps of 0.1 s are 23.9 s, just under the 24 s of one tagline.
    for (int i = 0; i < 239; ++i) update_node(root, 0.1f);
    EXPECT_EQ(node_text(st->tagline)->text, home_taglines[0]);
    update_node(root, 0.1f);
    // The sum of 240 rounded steps can end a hair below 24, and this small step carries it over.
    update_node(root, 0.001f);
    EXPECT_EQ(node_text(st->tagline)->text, "What are we doing today?");
    EXPECT_EQ(st->tagline_index, 1);
    // Three more changes take the index from 1 over 2 and 3 back to 0.
    for (int k = 2; k <= 4; ++k) update_node(root, 24.0f);
    EXPECT_EQ(st->tagline_index, 0) << "four changes come back to the first tagline";
    EXPECT_EQ(node_text(st->tagline)->text, home_taglines[0]);

    // Through real frames: a stalled frame counts 0.1 s.
    st->tagline_elapsed = 23.95f;
    // Moves the previous frame five seconds into the past. The long delta is cut to 0.1 s, and
    // 23.95 + 0.1 passes 24, so the tagline changes once.
    ui_state().previous_frame_ns -= 5'000'000'000;
    app_frame();
    EXPECT_EQ(st->tagline_index, 1);
}

// Every build shows the images decoded once: a rebuild makes no texture and keeps no old one.
TEST_F(GuiHome, RebuildsShareTheImagesDecodedOnce) {
    start();
    App_State& app = app_state();
    // Calls home() afresh each time, because a rebuild replaces the screen and its state; a kept
    // Home_State pointer would be stale.
    auto ids = [&] {
        Home_State* st = home();
        std::vector<uint32_t> out;
        for (const Texture* t : {&st->background_texture, &st->grain_texture, &st->orbit, &st->orbit_mark,
                                 &st->icon_search, &st->icon_folder, &st->icon_file, &st->icon_file_plus,
                                 &st->icon_branch, &st->icon_arrow_right, &st->icon_settings})
            out.push_back(t->id);
        return out;
    };
    std::vector<uint32_t> old_ids = ids();
    for (uint32_t id : old_ids) EXPECT_NE(id, 0u);
    // Counting textures asks OpenGL, which needs this window's context to be current. It is made
    // current again after each app_frame for the same reason.
    glfwMakeContextCurrent(window()->_glfw);
    int64_t before = test::live_texture_count();
    Screen* old_home = app.home_screen;
    for (int round = 0; round < 3; ++round) {
        // The flag is served by the next frame, which builds the screens anew.
        app.rebuild_theme = true;
        app_frame();
        glfwMakeContextCurrent(window()->_glfw);
        EXPECT_NE(app.home_screen, old_home);
        EXPECT_EQ(test::live_texture_count(), before) << "round " << round;
        // The same count alone could also come from deleting and decoding again; the same ids show
        // that the textures were kept.
        EXPECT_EQ(ids(), old_ids) << "round " << round;
    }
    // A home rebuild alone does the same.
    app.rebuild_home = true;
    app_frame();
    glfwMakeContextCurrent(window()->_glfw);
    EXPECT_EQ(test::live_texture_count(), before);
    EXPECT_EQ(ids(), old_ids);
    // The rebuilt screen has a new state, which starts at the first tagline.
    EXPECT_EQ(home()->tagline_index, 0);
}

TEST_F(GuiHome, KeysFocusTheSearchBoxAndOpenScreens) {
    start();
    App_State& app = app_state();
    Home_State* st = home();
    // Ctrl+K focuses the search box; typing hides the placeholder, deleting shows it again.
    key(GLFW_KEY_K, GLFW_MOD_CONTROL);
    EXPECT_EQ(window()->_input.focused, st->search_input);
    // The placeholder is hidden by its display style and stays in the tree, so this pointer holds
    // for the whole exchange.
    Box_Data* ph = node_box(st->placeholder);
    // Focus alone doesn't hide the placeholder, only text does.
    EXPECT_EQ(ph->style.display, Display::Visible);
    type("ab");
    EXPECT_EQ(text_input_of(st->search_input)->text, "ab");
    EXPECT_EQ(ph->style.display, Display::None);
    key(GLFW_KEY_BACKSPACE);
    // The "a" is still there after the first backspace.
    EXPECT_EQ(ph->style.display, Display::None);
    key(GLFW_KEY_BACKSPACE);
    EXPECT_EQ(ph->style.display, Display::Visible);
    key(GLFW_KEY_ENTER);
    EXPECT_FALSE(app.home_screen->hidden) << "Enter in the search box does nothing else";

    // An unbound key is passed on.
    EXPECT_FALSE(home_on_key(st, GLFW_KEY_F9, 0));
    EXPECT_FALSE(home_on_key(nullptr, GLFW_KEY_K, GLFW_MOD_CONTROL));

    // Ctrl+Shift+O (OPEN_FOLDER in Home mode) opens the explorer in open-folder mode at the profile folder.
    set_focus(nullptr);
    key(GLFW_KEY_O, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT);
    Explorer* ex = explorer_state(app.explorer_screen);
    ASSERT_NE(ex, nullptr);
    EXPECT_FALSE(app.explorer_screen->hidden);
    EXPECT_TRUE(app.home_screen->hidden);
    EXPECT_EQ(ex->mode, uint32_t(explorer_mode_open_folder));
    // The explorer remembers the screen it was opened from.
    EXPECT_EQ(ex->return_screen, app.home_screen);
}

TEST_F(GuiHome, HandleActionOpensTheRightScreens) {
    start();
    App_State& app = app_state();
    struct Case {
        int64_t action;
        // A pointer to the member rather than to the screen, so the screen is read after the
        // action has run and may have been created or replaced by it.
        Screen* App_State::*shown;
        uint32_t explorer_mode;
    };
    const Case cases[] = {
        {home_action_open_folder, &App_State::explorer_screen, explorer_mode_open_folder},
        {home_action_new_file, &App_State::explorer_screen, explorer_mode_new_file},
        {home_action_settings, &App_State::settings_screen, 0},
    };
    for (const Case& c : cases) {
        // Each action hides the home screen, so every round starts by showing it again.
        go_home_screen();
        ASSERT_FALSE(app.home_screen->hidden);
        home_handle_action(&app, c.action, "");
        frames(1);
        EXPECT_FALSE((app.*c.shown)->hidden) << c.action;
        EXPECT_TRUE(app.home_screen->hidden) << c.action;
        // The mode means something only for the explorer; the 0 of the settings case is a filler.
        if (c.shown == &App_State::explorer_screen)
            EXPECT_EQ(explorer_state(app.explorer_screen)->mode, c.explorer_mode);
    }
    // Nothing without a state, and nothing for an unknown number.
    home_handle_action(nullptr, home_action_settings, "");
    go_home_screen();
    // No action has the number 99, so the home screen stays in front.
    home_handle_action(&app, 99, "");
    EXPECT_FALSE(app.home_screen->hidden);

    // The slot of a switch: the text's number, else the active slot.
    app.active_slot = 4;
    // The whole text has to be a number: "7x" falls back to the active slot 4, and so does the row
    // of nines, which is too large for 64 bits. "-1" is a number and comes back as it is, so this
    // function does no range check.
    for (auto [text, want] : std::vector<std::pair<std::string, int64_t>>{
             {"7", 7}, {"", 4}, {"x", 4}, {"7x", 4}, {"-1", -1}, {"99999999999999999999", 4}})
        EXPECT_EQ(home_action_slot(app, text), want) << text;
    app.active_slot = -1;
}

TEST_F(GuiHome, MissingImagesAndHugeNamesStillGiveAScreen) {
    start();
    // A background that does not exist: no picture, the rest as usual.
    show_home(projects(3), false, "demo/no-such-picture.png");
    Home_State* st = home();
    // A picture that can't be loaded leaves the texture id at 0.
    EXPECT_EQ(st->background_texture.id, 0u);
    EXPECT_NE(test::find_text(app_state().home_screen->root, "Quorvel"), nullptr);

    // A state with no textures at all builds without image nodes.
    Home_State bare;
    bare.options.projects = projects(2);
    Node* tree = home_build(&bare);
    ASSERT_NE(tree, nullptr);
    // Walks the whole tree with a stack of its own, counting the nodes that carry an image.
    std::vector<Node*> stack{tree};
    int images = 0;
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        images += node_image(n) ? 1 : 0;
        for (Node* c : n->_children) stack.push_back(c);
    }
    EXPECT_EQ(images, 0);
    // The tree frees its state through its custom node: detach ours first.
    for (Node* c : tree->_children)
        if (Custom_Data* cd = node_custom(c)) cd->destroy = nullptr;
    // Frees the nodes only. The state is a local variable here and must not be released by the
    // tree.
    destroy_node(tree, nullptr);
    // Without a state there is still a node to insert and destroy, but it has no children.
    Node* plain = home_build(nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->_children.empty());
    destroy_node(plain, nullptr);

    // Names and roots of 10,000 characters stay inside their card and row.
    std::vector<Home_Project> big = projects(3);
    // Every text is 10,000 characters long and has no space where a line could break, so only
    // clipping or shortening keeps it inside.
    for (Home_Project& p : big) {
        p.name = std::string(10000, 'n');
        p.root = "/" + std::string(9999, 'r');
        p.file = std::string(10000, 'f');
        p.branch = std::string(10000, 'b');
    }
    show_home(big, false);
    st = home();
    float limit = 26 * base_font_size() + 0.5f;
    EXPECT_LE(st->session_card->rect.w, limit);
    // The window is 1280 pixels wide; the half pixel allows for rounding.
    EXPECT_LE(st->session_card->rect.x + st->session_card->rect.w, 1280.5f);
    for (Node* r : st->row_nodes) {
        EXPECT_LE(r->rect.w, limit);
        EXPECT_LE(r->rect.x + r->rect.w, 1280.5f);
    }
    screenshot("home_long_names");
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST_F(GuiHome, ProjectRowsSwitchToTheirSlots) {
    start();
    App_State& app = app_state();
    test::Temp_Dir folder;
    make_dirs(folder.file("alpha"));
    // The project needs a real folder, hence the temporary one made just before. The slot it lands
    // in is kept as first.
    ASSERT_TRUE(app_open_folder_now(folder.file("alpha")));
    int64_t first = app.active_slot;
    app_clone_project_slot(7);  // a copy of the active project in slot 7, now active
    ASSERT_EQ(app.active_slot, 7);
    go_home_screen();
    frames(2);  // serves rebuild_home: the list is rebuilt from the slots
    Home_State* st = home();
    ASSERT_EQ(st->options.projects.size(), 2u);
    EXPECT_EQ(st->options.projects[0].slot, 7) << "the active project comes first";
    EXPECT_EQ(st->options.projects[0].name, "alpha");
    // Of the two projects the active one is on the card, so the other one has the only row.
    ASSERT_EQ(st->row_nodes.size(), 1u);

    // The row of the other project switches to it and shows the file screen.
    click(st->row_nodes[0]);
    EXPECT_EQ(app.active_slot, first);
    EXPECT_FALSE(app.file_screen->hidden);
    EXPECT_TRUE(app.home_screen->hidden);

    // The session card switches to the first listed project, the active one.
    go_home_screen();
    frames(2);
    // The state is fetched anew because going home rebuilt the list and st belongs to the earlier
    // screen. The active project, now the one in the first slot, is listed first again.
    click(home()->session_card);
    EXPECT_EQ(app.active_slot, first);
    EXPECT_FALSE(app.file_screen->hidden);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST_F(GuiHome, EveryActionUnboundLeavesEveryKeyToOthers) {
    start();
    App_State& app = app_state();
    // An empty entry takes away the default chords, while leaving the entry out would keep them.
    for (const Keybind_Default& row : keybind_defaults()) app.settings.keybinds.set(row.name, Keybind_Config{});
    // Keys are looked up in the keymap, which is built from the settings, so changing the settings
    // alone would have no effect yet.
    keymap_init(app.keymap, app.settings.keybinds);
    Home_State* st = home();
    for (auto [k, m] : std::vector<std::pair<int, int>>{{GLFW_KEY_K, GLFW_MOD_CONTROL},
                                                        {GLFW_KEY_N, GLFW_MOD_CONTROL},
                                                        {GLFW_KEY_R, GLFW_MOD_CONTROL},
                                                        {GLFW_KEY_B, GLFW_MOD_CONTROL}})
        EXPECT_FALSE(home_on_key(st, k, m)) << k;
    // The same through the window's input queue: Ctrl+K no longer moves the focus to the search
    // box.
    key(GLFW_KEY_K, GLFW_MOD_CONTROL);
    EXPECT_NE(window()->_input.focused, st->search_input);
    EXPECT_FALSE(app.home_screen->hidden);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST_F(GuiHome, BackgroundPicturesThatCannotBeShownAreLeftOut) {
    start();
    // Resources in the data folder win over the shipped ones, name by name.
    std::string demo = app_state().data_folder + "/resources/demo";
    // The folder has to exist before the pictures can be written into it.
    ASSERT_TRUE(make_dirs(demo));
    ASSERT_TRUE(test::write_png(demo + "/small.png", 3, 2));
    // Refused for its width alone: it is one pixel high, so its pixels would take just 16385 * 4 =
    // 65,540 bytes.
    ASSERT_TRUE(test::write_png(demo + "/too-wide.png", 16385, 1));
    // Starts with the eight bytes of a PNG signature, so looking at the signature alone would
    // accept it.
    ASSERT_TRUE(file_write_atomic(demo + "/garbage.png", std::string("\x89PNG\r\n\x1a\nnot really")));
    ASSERT_TRUE(file_write_atomic(demo + "/empty.png", std::string()));
    struct Case {
        const char* name;
        int width;  // 0: no texture
    };
    const Case cases[] = {
        {"demo/small.png", 3}, {"demo/too-wide.png", 0}, {"demo/garbage.png", 0},
        {"demo/empty.png", 0}, {"demo/absent.png", 0},   {"", 0},
        {"demo", 0},  // a folder
    };
    for (const Case& c : cases) {
        Texture t = home_load_image(c.name);
        // Id and width have to agree: a refused picture gives a texture with id 0 and width 0.
        EXPECT_EQ(t.id != 0, c.width != 0) << c.name;
        EXPECT_EQ(t.width, c.width) << c.name;
        // Start-up sizes its heap for the uploads from the header: the same pictures, the same size.
        int32_t w = -1, h = -1;
        // Both sizes start at -1, so the 0 expected below for a refused picture shows that the
        // function writes them on failure too.
        EXPECT_EQ(home_image_size(c.name, w, h), c.width != 0) << c.name;
        EXPECT_EQ(w, c.width) << c.name;
        // Four bytes a pixel: small.png counts 3 * 2 * 4 = 24, a refused picture 0.
        EXPECT_EQ(image_cache_bytes({Image_Request{Image_Request::Picture, c.name}}), size_t(t.width * t.height * 4))
            << c.name;
        // This texture belongs to the test, which has to delete it before the screen loads its
        // own.
        texture_delete(t);
        show_home({}, false, c.name);
        EXPECT_EQ(home()->background_texture.width, c.width) << c.name;
        // Whatever happens to the background, the rest of the screen is built.
        EXPECT_NE(test::find_text(app_state().home_screen->root, "Quorvel"), nullptr) << c.name;
    }
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST_F(GuiHome, ImagesAskedForTwiceAreOneTextureAndCountedOnce) {
    start();
    // Start-up sizes its warm heap from this: each image once, however often it is asked for.
    const Image_Request grain{Image_Request::Grain}, icon{Image_Request::Svg, "icons/folder.svg", 24, 24};
    // Each of the two requests is listed twice and counted once; the icon adds 24 * 24 * 4 = 2,304
    // bytes to those of the grain.
    EXPECT_EQ(image_cache_bytes({grain, icon, grain, icon}), size_t(grain_size) * grain_size * 4 + 24 * 24 * 4);
    Texture a = image_cache_texture(icon);
    ASSERT_NE(a.id, 0u);
    EXPECT_EQ(a.width, 24);
    // The second request gives the same texture id, so nothing was decoded or uploaded again.
    EXPECT_EQ(image_cache_texture(icon).id, a.id);
    // Its pixels are freed by the next drawn frame, while the driver draws it; the texture stays.
    EXPECT_TRUE(image_cache_has_spent());
    // Forgets what was last drawn, so the next frame really draws even though nothing on the
    // screen has changed; without a drawn frame the pixels would not be freed.
    render_forget_drawn(app_state().main_window);
    frames(1);
    EXPECT_FALSE(image_cache_has_spent());
    // Freeing the pixels must not drop the cache entry, or the next request would make a second
    // texture.
    EXPECT_EQ(image_cache_texture(icon).id, a.id);
}

}  // namespace
}  // namespace qv
