// The cheatsheet's sections and rows from the bindings, and the overlay in a real window.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "app/app_state.h"
#include "app/cheatsheet.h"
#include "app/startup.h"
#include "app_window_fixture.h"
#include "platform/files.h"
#include "screens/settings_page.h"
#include "ui/focus.h"
#include "ui/update.h"

namespace qv {
namespace {

// An unknown title gives a section without rows instead of a failure, so a mistyped title shows up
// as a wrong row count or a null row in the caller.
const Cheat_Section_Model& section(const std::vector<Cheat_Section_Model>& m, std::string_view title) {
    for (const Cheat_Section_Model& s : m)
        if (s.title == title) return s;
    // Static because the function returns a reference, which has to stay valid after the call.
    static Cheat_Section_Model none;
    return none;
}

// The first row with exactly this label, or null. The pointer leads into the caller's model, so it
// is good only while that model lives and its rows are not changed.
const Cheat_Row_Model* row_labelled(const Cheat_Section_Model& s, std::string_view label) {
    for (const Cheat_Row_Model& r : s.rows)
        if (r.label == label) return &r;
    return nullptr;
}

// An empty entry is not the same as no entry: an action without an entry keeps its default chords,
// one with an empty Keybind_Config has no chord at all.
Keybind_Map all_unbound() {
    Keybind_Map m;
    for (const Keybind_Default& row : keybind_defaults()) m.set(row.name, Keybind_Config{});
    return m;
}

TEST(Cheatsheet, EveryActionHasOneSectionAndTheSectionsTheirColumns) {
    int counts[cheat_section_count] = {};
    for (const Keybind_Default& row : keybind_defaults()) ++counts[cheat_action_section(row.action)];
    // The numbers add up to 91, one for each row of keybind_defaults(). The last three sections
    // want 0 because their rows are fixed and come from no action, so a new action must raise one
    // of the first nine.
    const int want[cheat_section_count] = {3, 13, 10, 12, 20, 14, 8, 10, 1, 0, 0, 0};
    for (int s = 0; s < cheat_section_count; ++s) EXPECT_EQ(counts[s], want[s]) << cheat_section_names[s];
    // Numbers that belong to no action, whether zero, negative or past the end, fall into the last
    // section, 11.
    for (int64_t v : {int64_t(0), int64_t(-3), int64_t(92), int64_t(1000)})
        EXPECT_EQ(cheat_action_section(Key_Action(v)), 11) << v;

    std::vector<Cheat_Section_Model> m = cheat_model({});
    ASSERT_EQ(m.size(), size_t(cheat_section_count));
    for (int s = 0; s < cheat_section_count; ++s) {
        EXPECT_EQ(m[size_t(s)].title, cheat_section_names[s]);
        // Sections 0 to 3 stand in the first column, 4 to 8 in the second and 9 to 11 in the
        // third.
        EXPECT_EQ(m[size_t(s)].column, s < 4 ? 0 : s < 9 ? 1 : 2);
    }
}

TEST(Cheatsheet, DefaultRowsShowTheDefaultChords) {
    std::vector<Cheat_Section_Model> m = cheat_model({});
    struct Case {
        const char* section;
        const char* label;
        std::vector<std::string> keys;
    };
    // The escaped bytes are UTF-8 for an en dash and an ellipsis. The literals are split after
    // them because a hex escape takes in every hex digit that follows, so the "10" or "0" would
    // otherwise become part of it.
    const Case cases[] = {
        {"EDITING & CLIPBOARD", "Undo", {"Ctrl Z"}},
        {"HOME", "Home Search", {"Ctrl K"}},
        {"FILES & PROJECTS", "Open Folder", {"Ctrl Shift O"}},
        {"FILES & PROJECTS", "Switch project 1\xE2\x80\x93" "10", {"Ctrl 1\xE2\x80\xA6" "0"}},
        {"EXPLORER", "Go to place", {"1\xE2\x80\xA6" "9"}},
        {"TERMINAL", "Scrollback", {"Shift Page Up", "Shift Page Down"}},
        {"GLOBAL & SETTINGS", "Toggle controls", {"F1", "?"}},
    };
    for (const Case& c : cases) {
        const Cheat_Row_Model* r = row_labelled(section(m, c.section), c.label);
        // This one must stop the test, since the next line reads through the pointer.
        ASSERT_NE(r, nullptr) << c.label;
        EXPECT_EQ(r->keys, c.keys) << c.label;
    }
    EXPECT_EQ(section(m, "HOME").rows.size(), 1u);
    EXPECT_EQ(section(m, "EXPLORER").rows.size(), 20u);
    EXPECT_EQ(section(m, "TERMINAL").rows.size(), 11u);
    EXPECT_EQ(section(m, "GLOBAL & SETTINGS").rows.size(), 6u);
    // Ten slot switches collapse into one row next to the section's other bound actions.
    size_t bound = 0;
    // Counts the actions of section 4 that have a default chord and are no slot switch. The
    // collapsed row is the one added below, so the check still holds when such an action gains or
    // loses its default.
    for (const Keybind_Default& row : keybind_defaults())
        bound += cheat_action_section(row.action) == 4 && !row.chords.empty() &&
                 !row.name.starts_with("SWITCH_PROJECT_");
    EXPECT_EQ(section(m, "FILES & PROJECTS").rows.size(), bound + 1);
    // The search minds case: separate rows are labelled "Switch Project 3" with a capital P, the
    // collapsed one "Switch project", so only leftovers of the separate rows are found.
    for (const Cheat_Row_Model& r : section(m, "FILES & PROJECTS").rows)
        EXPECT_EQ(r.label.find("Switch Project"), std::string::npos) << r.label;
}

TEST(Cheatsheet, SwitchProjectRowsCollapseOnlyWhenTheyFollowOnePattern) {
    // Builds a map with entries for the named actions only; the others keep their defaults.
    auto bind = [](std::initializer_list<std::pair<const char*, Keybind_Config>> entries) {
        Keybind_Map m;
        for (auto& [name, cfg] : entries) m.set(name, cfg);
        return m;
    };
    struct Case {
        const char* what;
        Keybind_Map keybinds;
        std::vector<std::string> one_row;  // empty: ten separate rows
        size_t switch_rows;
    };
    const char* names[] = {"SWITCH_PROJECT_1", "SWITCH_PROJECT_2", "SWITCH_PROJECT_3", "SWITCH_PROJECT_4",
                           "SWITCH_PROJECT_5", "SWITCH_PROJECT_6", "SWITCH_PROJECT_7", "SWITCH_PROJECT_8",
                           "SWITCH_PROJECT_9", "SWITCH_PROJECT_10"};
    Keybind_Map alts, unbound;
    // The digit of slot i + 1 is (i + 1) % 10, so slots 1 to 9 get their own digit and slot 10
    // gets 0, as in the default chords.
    for (int i = 0; i < 10; ++i) {
        alts.set(names[i], Keybind_Config{"alt+shift+" + std::to_string((i + 1) % 10), {}, {}});
        unbound.set(names[i], Keybind_Config{});
    }
    Keybind_Map one_unbound = bind({{"SWITCH_PROJECT_5", Keybind_Config{}}});
    // The ten rows become one only if each slot has a single chord, that chord ends in the slot's
    // digit, and the part before the digit is the same for all. Changing slot 3 alone breaks the
    // pattern and gives ten rows; unbinding slot 5 alone gives nine, because an unbound action has
    // no row.
    const Case cases[] = {
        {"defaults", {}, {"Ctrl 1\xE2\x80\xA6" "0"}, 1},
        {"another common prefix", alts, {"Alt Shift 1\xE2\x80\xA6" "0"}, 1},
        {"a second chord", bind({{"SWITCH_PROJECT_3", Keybind_Config{"", {"ctrl+3", "f3"}, {}}}}), {}, 10},
        {"a chord not ending in its digit", bind({{"SWITCH_PROJECT_3", Keybind_Config{"ctrl+x", {}, {}}}}), {}, 10},
        {"another prefix", bind({{"SWITCH_PROJECT_3", Keybind_Config{"alt+3", {}, {}}}}), {}, 10},
        {"one unbound", one_unbound, {}, 9},
        {"all unbound", unbound, {}, 0},
    };
    for (const Case& c : cases) {
        std::vector<Cheat_Section_Model> m = cheat_model(c.keybinds);
        const Cheat_Section_Model& files = section(m, "FILES & PROJECTS");
        size_t rows = 0;
        const Cheat_Row_Model* single = row_labelled(files, "Switch project 1\xE2\x80\x93" "10");
        // A row counts if its label starts with "Switch Project" or if it is the collapsed row
        // itself. Comparing addresses works because single points into the same rows that are
        // walked here.
        for (const Cheat_Row_Model& r : files.rows)
            rows += r.label.rfind("Switch Project", 0) == 0 || &r == single ? 1 : 0;
        EXPECT_EQ(rows, c.switch_rows) << c.what;
        if (c.one_row.empty()) {
            EXPECT_EQ(single, nullptr) << c.what;
        } else {
            ASSERT_NE(single, nullptr) << c.what;
            EXPECT_EQ(single->keys, c.one_row) << c.what;
        }
    }
    // Separate rows come in slot order, each with its own chords.
    std::vector<Cheat_Section_Model> m =
        cheat_model(bind({{"SWITCH_PROJECT_3", Keybind_Config{"", {"ctrl+3", "f3"}, {}}}}));
    const Cheat_Row_Model* three = row_labelled(section(m, "FILES & PROJECTS"), "Switch Project 3");
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->keys, (std::vector<std::string>{"Ctrl 3", "F3"}));
    const Cheat_Row_Model* ten = row_labelled(section(m, "FILES & PROJECTS"), "Switch Project 10");
    ASSERT_NE(ten, nullptr);
    EXPECT_EQ(ten->keys, (std::vector<std::string>{"Ctrl 0"}));
}

TEST(Cheatsheet, UnboundActionsHaveNoRowsAndFixedRowsStay) {
    std::vector<Cheat_Section_Model> m = cheat_model(all_unbound());
    // Sections 0 to 8 are filled from actions alone, so they are empty once nothing is bound; the
    // three after them keep their fixed 20, 11 and 6 rows.
    for (int s = 0; s < 9; ++s) EXPECT_TRUE(m[size_t(s)].rows.empty()) << cheat_section_names[s];
    EXPECT_EQ(m[9].rows.size(), 20u);
    EXPECT_EQ(m[10].rows.size(), 11u);
    EXPECT_EQ(m[11].rows.size(), 6u);

    // A chord with nine parts shows nothing, so its action has no row; one entry that only
    // sets valid modes keeps the default chord.
    Keybind_Map k;
    // Eight parts are the most a chord can have and still be shown; this one has nine.
    k.set("UNDO", Keybind_Config{"a+b+c+d+e+f+g+h+i", {}, {}});
    k.set("REDO", Keybind_Config{"", {}, {"NORMAL"}});
    m = cheat_model(k);
    EXPECT_EQ(row_labelled(m[2], "Undo"), nullptr);
    ASSERT_NE(row_labelled(m[2], "Redo"), nullptr);
    EXPECT_EQ(row_labelled(m[2], "Redo")->keys, (std::vector<std::string>{"Ctrl Shift Z", "Ctrl Y"}));
}

// ---- the overlay in a real window

struct GuiCheatsheet : test::App_Window {
    Cheatsheet sheet;
    Screen* screen = nullptr;
    Node* button = nullptr;

    // A screen of its own over the home screen holding a focusable button and the sheet.
    void build() {
        // The window has to exist before the screen is added to it.
        start();
        Style st;
        st.width = percent(100);
        st.height = percent(100);
        Node* root = box(nullptr, st);
        Style bs;
        bs.width = px(40);
        bs.height = px(20);
        button = interactable(root, Handlers{}, true);
        box(button, bs);
        Node* overlay = cheat_build(&sheet);
        ASSERT_NE(overlay, nullptr);
        // From here on the sheet's nodes hang in the screen's tree, while the Cheatsheet itself
        // stays a member of the fixture.
        insert_child(root, overlay);
        screen = make_screen(root, nullptr, 5, true, false, nullptr, nullptr, nullptr, false);
        window_add_screen(window(), screen);
        // Lays the new screen out, so that the tests can read rectangles and texts.
        frames(2);
    }

    // The chips shown before a row's label, read from the laid-out nodes.
    std::vector<std::string> chips_before(std::string_view label) {
        // The flat list of texts tells whether the label is there at all; only then is its node
        // looked up and followed upwards.
        std::vector<std::string> t = test::texts_of(sheet.body);
        std::vector<std::string> out;
        auto it = std::find(t.begin(), t.end(), label);
        if (it == t.end()) return out;
        Node* l = test::find_text(sheet.body, label);
        Node* row = l->_parent ? l->_parent->_parent : nullptr;  // label box, then the row
        if (!row || row->_children.empty()) return out;
        // The row's first child holds the chips. Each text of a chip is one entry of the result,
        // so an action with two chords gives two, such as "Ctrl U" and "Alt Backspace".
        for (Node* chip : row->_children.front()->_children)
            for (const std::string& s : test::texts_of(chip)) out.push_back(s);
        return out;
    }
};

TEST_F(GuiCheatsheet, OpensOverEverythingAndRestoresTheFocus) {
    build();
    EXPECT_FALSE(sheet.visible);
    EXPECT_EQ(node_box(sheet.root)->style.display, Display::None);
    // Rows are made at opening, not by cheat_build, which is also how changed bindings get in.
    EXPECT_TRUE(sheet.body->_children.empty()) << "a hidden sheet has no rows yet";
    set_focus(button);
    cheat_show(&sheet);
    EXPECT_TRUE(sheet.visible);
    // Opening moves the focus out of the window's input state into saved_focus, and closing moves
    // it back and clears saved_focus.
    EXPECT_EQ(sheet.saved_focus, button);
    EXPECT_EQ(window()->_input.focused, nullptr);
    EXPECT_EQ(node_box(sheet.root)->style.display, Display::Visible);
    // Let the slide-and-fade finish, then look at it.
    for (int i = 0; i < 4; ++i) {
        // Four steps of 0.1 s give the animation 0.4 s, whatever time the real frames take.
        update_node(screen->root, 0.1f);
        frames(1);
    }
    EXPECT_FALSE(sheet.anim.active);
    std::vector<std::string> all = test::texts_of(sheet.root);
    for (const char* t : {"Controls", "MODES", "HOME", "GLOBAL & SETTINGS", "toggle", "close", "Undo"})
        EXPECT_NE(std::find(all.begin(), all.end(), t), all.end()) << t;
    // The three columns side by side inside the panel.
    Node* columns = sheet.body->_children.front();
    ASSERT_EQ(columns->_children.size(), 3u);
    EXPECT_LT(columns->_children[0]->rect.x, columns->_children[1]->rect.x);
    EXPECT_LT(columns->_children[1]->rect.x, columns->_children[2]->rect.x);
    // The panel is at most 64 base font sizes wide; the half pixel allows for rounding.
    EXPECT_LE(sheet.panel->rect.w, 64 * base_font_size() + 0.5f);
    std::string path = screenshot("cheatsheet");
    EXPECT_TRUE(file_stat(path).has_value());

    cheat_hide(&sheet);
    EXPECT_FALSE(sheet.visible);
    EXPECT_EQ(node_box(sheet.root)->style.display, Display::None);
    EXPECT_EQ(window()->_input.focused, button);
    EXPECT_EQ(sheet.saved_focus, nullptr);

    // A second opening without a closing remembers no node.
    cheat_show(&sheet);
    // The focus is already null by now, and this call saves that null over the button, so closing
    // has nothing to restore.
    cheat_show(&sheet);
    cheat_hide(&sheet);
    EXPECT_EQ(window()->_input.focused, nullptr);
}

TEST_F(GuiCheatsheet, AFocusDestroyedWhileOpenIsNotRestored) {
    build();
    set_focus(button);
    cheat_show(&sheet);
    // The button is still the saved focus here, so destroying it has to clear that reference as
    // well.
    destroy_node(button);
    button = nullptr;
    cheat_hide(&sheet);  // must not touch the freed node
    EXPECT_EQ(window()->_input.focused, nullptr);
}

TEST_F(GuiCheatsheet, RebindingInTheSettingsShowsAtTheNextOpening) {
    build();
    cheat_show(&sheet);
    frames(1);
    EXPECT_EQ(chips_before("Undo"), (std::vector<std::string>{"Ctrl Z"}));
    cheat_hide(&sheet);

    Settings draft = app_state().settings;
    // The settings are changed on a copy and take effect only through settings_apply_and_save. The
    // two chords in keys replace the default Ctrl Z, they are not added to it.
    draft.keybinds.set("UNDO", Keybind_Config{"", {"ctrl+u", "alt+backspace"}, {}});
    draft.keybinds.set("HOME_SEARCH", Keybind_Config{});
    settings_apply_and_save(draft);
    frames(1);
    // The sheet was closed while the bindings changed; this opening builds its rows anew from the
    // current settings.
    cheat_show(&sheet);
    frames(1);
    EXPECT_EQ(chips_before("Undo"), (std::vector<std::string>{"Ctrl U", "Alt Backspace"}));
    EXPECT_EQ(test::find_text(sheet.body, "Home Search"), nullptr);
    EXPECT_NE(test::find_text(sheet.body, "HOME"), nullptr) << "an empty section keeps its title";
    EXPECT_EQ(chips_before("Refresh"), (std::vector<std::string>{"Ctrl R"})) << "fixed rows never change";
    // Each opening starts at the top of the list.
    EXPECT_EQ(sheet.body->scroll.y, 0);
    cheat_hide(&sheet);
}

TEST_F(GuiCheatsheet, NullAndUnbuiltSheetsAreHarmless) {
    start();
    Node* empty = cheat_build(nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->_children.empty());
    destroy_node(empty, nullptr);
    Cheatsheet unbuilt;
    // A sheet that never went through cheat_build has no nodes, so showing, hiding and filling it
    // must do nothing and leave it invisible.
    cheat_show(&unbuilt);
    cheat_hide(&unbuilt);
    cheat_build_rows(&unbuilt);
    EXPECT_FALSE(unbuilt.visible);
    cheat_show(nullptr);
    cheat_hide(nullptr);
}

}  // namespace
}  // namespace qv
