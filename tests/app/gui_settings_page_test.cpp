// The settings page in the real shell: opened with Ctrl+",", edited through the window's input
// queue, saved into settings.json and applied to the live interface.
#include <GLFW/glfw3.h>

#include <algorithm>

#include "app/app_state.h"
#include "app/startup.h"
#include "app_window_fixture.h"
#include "platform/files.h"
#include "screens/settings_page.h"
#include "ui/focus.h"
#include "ui/style.h"
#include "ui/text_input.h"
#include "ui/window_input.h"

namespace qv {
namespace {

// Drives the settings page through the window's own input callbacks and checks the three places an
// edit can land: the page's draft, the live app.settings and settings.json. Each test calls
// start() and then open(), since the helpers read the page's state without a null check. Edits
// change the draft first; saving checks the values, copies them to the live settings, writes the
// file and may ask for a theme rebuild that a later frame carries out. That rebuild replaces the
// screen, so a Settings_Screen pointer taken earlier must be fetched again after it.
struct GuiSettingsPage : test::App_Window {
    std::string settings_path() { return xdg.config() + "/settings.json"; }

    // Looked up afresh on each call, because a theme rebuild puts another screen in
    // app_state().settings_screen.
    Settings_Screen* page() { return settings_page_state(app_state().settings_screen); }

    // Opens the page the way the user does and lets the slide-in finish.
    Settings_Screen* open() {
        key(GLFW_KEY_COMMA, mod_control);
        frames(4);
        return page();
    }

    // Linear search by field kind. Gives null when the page has no such input, which click_shown()
    // reports as a failure.
    Node* input(int64_t kind) {
        for (auto& in : page()->inputs)
            if (in->kind == kind) return in->node;
        return nullptr;
    }
    std::string input_text(int64_t kind) {
        Text_Input* t = text_input_of(input(kind));
        return t ? t->text : "<none>";
    }

    // Scrolls the page body so the node shows, then clicks its centre where it is drawn.
    void click_shown(Node* n) {
        // A fatal assertion returns from this helper alone; the calling test goes on after it.
        ASSERT_NE(n, nullptr);
        Node* body = page()->body;
        // A node outside the scrolling body is clicked without moving the body.
        if (body && node_is_within(n, body)) {
            // Rects are laid out without the scroll applied.
            double top = n->rect.y - body->rect.y - 40;
            // Puts the node 40 below the body's top edge where the scroll range allows. A node at
            // y 900 in a body at y 100 asks for 900 - 100 - 40 = 760; with a scroll_max.y of 500
            // it gets 500. Both values are set, so the offset used for the click below already
            // equals the target.
            body->scroll.y = body->scroll_display.y = std::clamp(top, 0.0, body->scroll_max.y);
            frames(2);
        }
        // Sums the scroll of the ancestors to turn the laid-out position into the drawn one. The
        // walk starts at the parent because a node's own scroll moves its content, not itself.
        // With 760 scrolled, a node at y 900 and 20 high is clicked at 900 - 760 + 10 = 150.
        double dy = 0;
        for (Node* a = n->_parent; a; a = a->_parent) dy += a->scroll_display.y;
        double x = n->rect.x + n->rect.w / 2, y = n->rect.y - dy + n->rect.h / 2;
        deliver([&] { window_on_cursor_pos(window(), x, y); });
        // Moves the time stamps a whole step past the previous click, while press and release lie
        // 0.05 apart, so clicks in a row are not stamped as one quick pair.
        clock += 1;
        deliver([&] {
            window_on_cursor_pos(window(), x, y);
            window_on_mouse_button(window(), GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0, clock);
            window_on_mouse_button(window(), GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0, clock + 0.05);
        });
    }

    // Replaces an input's whole text by typing: select all, then the characters.
    void retype(int64_t kind, std::string_view s) {
        click_shown(input(kind));
        // Without the focus on this input, the keys below would edit or trigger something else.
        ASSERT_EQ(focused_node(), input(kind));
        // Select-all and Backspace go in as keys and the text as typed characters, so it passes
        // the input's character filter, which text_input_set_text() bypasses. An empty s just
        // clears the input.
        key(GLFW_KEY_A, mod_control);
        key(GLFW_KEY_BACKSPACE);
        type(s);
    }

    std::string status() {
        Text_Data* t = node_text(page()->status_label);
        return t ? t->text : "<none>";
    }

    // Returns a reference into the draft, so a test can read or change the row in place. An
    // unknown name records a failure and yields the first row, which keeps the reference valid as
    // long as there is at least one binding.
    Keybind_Draft& row(std::string_view name) {
        for (Keybind_Draft& d : page()->bindings)
            if (d.name == name) return d;
        ADD_FAILURE() << name;
        return page()->bindings[0];
    }

    // A chip index of -1 marks the "+" chip, which adds a chord; the other chips stand for a chord
    // the row already has. Null if the row has no "+" chip.
    Chord_Chip* plus_chip(std::string_view name) {
        for (auto& c : row(name).chord_chips)
            if (c->chip == -1) return c.get();
        return nullptr;
    }

    // Reads the file back through the real parser, so tests compare values and not JSON layout. A
    // parse failure is recorded but does not stop the test, which then sees whatever was filled
    // in.
    Settings saved_file() {
        std::string text = test::read_file(settings_path());
        Settings s;
        EXPECT_TRUE(settings_parse(text, s)) << text;
        return s;
    }
};

TEST_F(GuiSettingsPage, OpensWithTheCurrentValues) {
    start();
    App_State& app = app_state();
    // These values are set after start-up and in memory alone, so the page can show them only by
    // reading app.settings, not settings.json.
    app.settings.fonts.monospace = "DejaVu Sans Mono";
    app.settings.fonts.size_px = 20;
    app.settings.terminal.shell = "/bin/sh";
    app.settings.terminal.scrollback = 2500;
    app.settings.terminal.font_scale = 0.56f;
    app.settings.terminal.cursor_blink = false;
    Settings_Screen* s = open();
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(app.settings_screen->hidden);
    EXPECT_TRUE(app.home_screen->hidden);
    EXPECT_EQ(input_text(settings_field_monospace), "DejaVu Sans Mono");
    EXPECT_EQ(input_text(settings_field_title), "");
    EXPECT_EQ(input_text(settings_field_size), "20");
    EXPECT_EQ(input_text(settings_field_shell), "/bin/sh");
    EXPECT_EQ(input_text(settings_field_scrollback), "2500");
    // As a double, 0.56f is about 0.5600000024, so this also checks that the number is shown in
    // its short form.
    EXPECT_EQ(input_text(settings_field_font_scale), "0.56");
    EXPECT_EQ(node_text(s->theme_label)->text, app.settings.theme);
    EXPECT_EQ(node_text(s->blink_label)->text, "Off");
    EXPECT_EQ(s->bindings.size(), keybind_defaults().size());
    // Rows are labelled in readable words, while row() finds them by names such as MOVE_LEFT.
    EXPECT_NE(test::find_text(s->bindings_card, "Go To Definition"), nullptr);
    EXPECT_NE(test::find_text(s->bindings_card, "ctrl+shift+z"), nullptr);
    EXPECT_EQ(s->theme_choices.size(), app.themes.size());
    EXPECT_EQ(status(), "");
    // A second opening while it shows is ignored; the page is the same.
    settings_open(app.home_screen);
    EXPECT_EQ(page(), s);
}

TEST_F(GuiSettingsPage, EditsStayInTheDraftUntilSaved) {
    start();
    App_State& app = app_state();
    std::string before = test::read_file(settings_path());
    // A copy, not a reference, so an edit leaking into app.settings shows up as a difference
    // below.
    Settings live = app.settings;
    Settings_Screen* s = open();
    ASSERT_NE(s, nullptr);
    retype(settings_field_size, "3x-1");  // letters and signs never reach the text
    EXPECT_EQ(input_text(settings_field_size), "31");
    EXPECT_EQ(s->size_px, 31);
    retype(settings_field_font_scale, "0.7.5");
    EXPECT_EQ(input_text(settings_field_font_scale), "0.75") << "a second point is dropped";
    click_shown(s->blink_button);
    EXPECT_EQ(s->cursor_blink, !live.terminal.cursor_blink);
    EXPECT_TRUE(s->dirty);
    EXPECT_EQ(status(), "Unsaved changes");
    EXPECT_EQ(app.settings.fonts.size_px, live.fonts.size_px);
    EXPECT_EQ(app.settings.terminal.cursor_blink, live.terminal.cursor_blink);
    EXPECT_FLOAT_EQ(app.settings.terminal.font_scale, live.terminal.font_scale);
    EXPECT_EQ(test::read_file(settings_path()), before);

    // Leaving and opening again starts from the live settings.
    settings_leave();
    // The page was left by a direct call, because the Close button would first ask about the
    // unsaved edits.
    frames(1);
    s = open();
    EXPECT_EQ(input_text(settings_field_size), std::to_string(live.fonts.size_px));
    EXPECT_FALSE(s->dirty);
}

TEST_F(GuiSettingsPage, SavingWritesTheFileAndAppliesThemeAndFontSize) {
    start();
    App_State& app = app_state();
    // With a single theme there would be no other one to pick.
    ASSERT_GE(app.themes.size(), 2u);
    Settings_Screen* s = open();
    ASSERT_NE(s, nullptr);
    // Pick a theme other than the current one from the list.
    click_shown(s->theme_button);
    ASSERT_TRUE(s->theme_list_open);
    // Finds the first theme that differs from the draft's: 1 when the draft holds theme 0,
    // otherwise 0. The same index is used for theme_choice_nodes, so the choices must be in the
    // order of app.themes; the label check after the click confirms it.
    size_t pick = 0;
    while (pick < app.themes.size() && app.themes[pick].name == s->theme) ++pick;
    ASSERT_LT(pick, app.themes.size());
    std::string theme = app.themes[pick].name;
    // The list has just opened, and click_shown() needs the rects that layout gives its entries.
    frames(2);
    click_shown(s->theme_choice_nodes[pick]);
    EXPECT_FALSE(s->theme_list_open);
    EXPECT_EQ(node_text(s->theme_label)->text, theme);
    EXPECT_NE(app.settings.theme, theme) << "not applied before saving";
    retype(settings_field_size, "18");
    frames(2);
    std::string shot = screenshot("settings_page");
    EXPECT_TRUE(file_stat(shot).has_value());

    click_shown(s->save_button);
    // Saved, applied and left.
    EXPECT_EQ(app.settings.theme, theme);
    EXPECT_EQ(app.settings.fonts.size_px, 18);
    // Checked before the casts below, where a -1 would become a huge index.
    ASSERT_GE(app.current_theme, 0);
    EXPECT_EQ(app.themes[size_t(app.current_theme)].name, theme);
    EXPECT_EQ(app.ui_palette.bg, app.themes[size_t(app.current_theme)].background_primary);
    EXPECT_TRUE(app.settings_screen->hidden);
    EXPECT_FALSE(app.home_screen->hidden);
    Settings file = saved_file();
    EXPECT_EQ(file.theme, theme);
    EXPECT_EQ(file.fonts.size_px, 18);
    EXPECT_EQ(file.keybinds.size(), keybind_defaults().size()) << "every action is written";
    // Saving only requests the rebuild. The font size and the home screen's colours are therefore
    // checked after these frames, and app.home_screen is read anew because the rebuild replaces
    // it.
    frames(2);  // the theme rebuild
    EXPECT_FALSE(app.rebuild_theme);
    EXPECT_FLOAT_EQ(base_font_size(), 18);
    // The rebuilt home screen is painted in the new theme's background.
    Box_Data* home_root = node_box(app.home_screen->root);
    ASSERT_NE(home_root, nullptr);
    EXPECT_EQ(home_root->style.background.color, app.themes[size_t(app.current_theme)].background_primary);
}

TEST_F(GuiSettingsPage, InvalidValuesAreRefusedOrReplacedWhenSaving) {
    start();
    App_State& app = app_state();
    // Only the name is changed; current_theme still points at the theme in use, which is what the
    // page falls back to.
    app.settings.theme = "no-such-theme";
    Settings_Screen* s = open();
    ASSERT_NE(s, nullptr);
    ASSERT_GE(app.current_theme, 0);
    EXPECT_EQ(s->theme, app.themes[size_t(app.current_theme)].name) << "an unknown theme shows the current one";

    // A pasted negative size gets past the digit filter; saving replaces it.
    text_input_set_text(input(settings_field_size), "-40");
    // The draft keeps the number as entered; it is corrected on saving, not while editing.
    EXPECT_EQ(s->size_px, -40);
    // Too many digits for a number: no size.
    text_input_set_text(input(settings_field_scrollback), "99999999999999999999999");
    EXPECT_EQ(s->scrollback, 0);
    text_input_set_text(input(settings_field_font_scale), ".");
    EXPECT_EQ(s->font_scale, 0);
    retype(settings_field_monospace, "No Such Family Anywhere");
    // Saving replaces what the draft cannot use: size -40 becomes 0, scrollback 0 becomes 10000
    // and font scale 0 becomes 0.56.
    settings_apply_and_save(s);
    EXPECT_EQ(app.settings.fonts.size_px, 0);
    EXPECT_EQ(app.settings.terminal.scrollback, 10000);
    EXPECT_FLOAT_EQ(app.settings.terminal.font_scale, 0.56f);
    EXPECT_EQ(app.settings.theme, app.themes[size_t(app.current_theme)].name);
    Settings file = saved_file();
    EXPECT_EQ(file.fonts.monospace, "No Such Family Anywhere") << "families are written as typed";
    EXPECT_EQ(file.fonts.size_px, 0);
    frames(2);
    EXPECT_FLOAT_EQ(base_font_size(), 16) << "no size: 16 px";
    EXPECT_FALSE(app.fonts.monospace_fonts.empty()) << "a missing family falls back to the shipped font";

    // A size nothing would fit at is saved as the largest one kept.
    s = open();
    retype(settings_field_size, "9999");
    // The draft still holds 9999 here; the limit is applied when saving.
    EXPECT_EQ(s->size_px, 9999);
    settings_apply_and_save(s);
    EXPECT_EQ(saved_file().fonts.size_px, settings_max_size_px);
    frames(2);
    EXPECT_FLOAT_EQ(base_font_size(), float(settings_max_size_px));
}

TEST_F(GuiSettingsPage, ClosingWithUnsavedChangesAsks) {
    start();
    App_State& app = app_state();
    Settings_Screen* s = open();
    ASSERT_NE(s, nullptr);
    // No edit: Close leaves at once.
    click_shown(s->close_button);
    EXPECT_TRUE(app.settings_screen->hidden);
    s = open();
    retype(settings_field_title, "Serif");
    key(GLFW_KEY_A, mod_control);
    // Select-all and Backspace bring the field back to empty. The page notes that an edit happened
    // and does not compare the draft with the live settings.
    key(GLFW_KEY_BACKSPACE);
    EXPECT_EQ(s->title, "");
    EXPECT_TRUE(s->dirty) << "typed and deleted again still counts";
    click_shown(s->close_button);
    EXPECT_FALSE(app.settings_screen->hidden);
    EXPECT_TRUE(s->discard_open);
    EXPECT_TRUE(settings_shown(s->discard_strip_style));
    EXPECT_EQ(focused_node(), s->keep_button);
    key(GLFW_KEY_ESCAPE);
    EXPECT_FALSE(s->discard_open);
    // Dismissing the question hands the focus back to the button that raised it.
    EXPECT_EQ(focused_node(), s->close_button);
    EXPECT_FALSE(app.settings_screen->hidden) << "Escape never leaves the page";
    // With the question already gone, a second Escape has nothing to close and the page stays.
    key(GLFW_KEY_ESCAPE);
    EXPECT_FALSE(app.settings_screen->hidden);
    click_shown(s->close_button);
    ASSERT_TRUE(s->discard_open);
    // Read right before the discard click, so a difference afterwards could come only from
    // discarding.
    std::string before = test::read_file(settings_path());
    click_shown(s->discard_button);
    EXPECT_TRUE(app.settings_screen->hidden);
    EXPECT_FALSE(app.home_screen->hidden);
    EXPECT_EQ(test::read_file(settings_path()), before);
}

TEST_F(GuiSettingsPage, CtrlSSavesAndTheThemeListClosesOnEscape) {
    start();
    App_State& app = app_state();
    Settings_Screen* s = open();
    click_shown(s->theme_button);
    ASSERT_TRUE(s->theme_list_open);
    key(GLFW_KEY_ESCAPE);
    EXPECT_FALSE(s->theme_list_open);
    EXPECT_EQ(focused_node(), s->theme_button);
    // Choosing the theme already in the draft marks nothing.
    click_shown(s->theme_button);
    frames(2);
    // The entry is found by name because the position of the current theme in the list is not
    // fixed.
    for (size_t i = 0; i < s->theme_choices.size(); ++i)
        if (s->theme_choices[i]->name == s->theme) click_shown(s->theme_choice_nodes[i]);
    EXPECT_FALSE(s->theme_list_open);
    EXPECT_FALSE(s->dirty);
    retype(settings_field_shell, "/bin/bash");
    // Sent while the shell input still has the focus, so the save shortcut must work from inside a
    // text field.
    key(GLFW_KEY_S, mod_control);
    EXPECT_EQ(app.settings.terminal.shell, "/bin/bash");
    EXPECT_EQ(saved_file().terminal.shell, "/bin/bash");
    EXPECT_TRUE(app.settings_screen->hidden);
    EXPECT_FALSE(app.rebuild_theme) << "a terminal change alone rebuilds nothing";
}

TEST_F(GuiSettingsPage, KeyBindingEditorRebindsAndTheKeyMapFollows) {
    start();
    App_State& app = app_state();
    Settings_Screen* s = open();
    ASSERT_NE(s, nullptr);
    // The filter narrows the rows; a filter matching nothing says so.
    retype(settings_field_filter, "zzzz");
    EXPECT_FALSE(settings_shown(s->bindings_card_style));
    EXPECT_TRUE(settings_shown(s->no_match_style));
    EXPECT_FALSE(s->dirty) << "the filter is not part of the draft";
    // Lower-case text finds the UNDO row, so matching ignores case.
    retype(settings_field_filter, "undo");
    EXPECT_TRUE(settings_shown(s->bindings_card_style));
    EXPECT_TRUE(settings_shown(row("UNDO").row_style));
    EXPECT_FALSE(settings_shown(row("MOVE_LEFT").row_style));
    frames(2);

    // Capture on the "+" chip: Shift alone waits, Ctrl+Shift+U is added.
    click_shown(plus_chip("UNDO")->interactable);
    EXPECT_TRUE(s->capturing);
    EXPECT_EQ(status(), "Waiting for input\xE2\x80\xA6");
    key(GLFW_KEY_LEFT_SHIFT, mod_shift);
    EXPECT_TRUE(s->capturing);
    key(GLFW_KEY_KP_1);
    EXPECT_TRUE(s->capturing) << "keys outside the table are ignored";
    key(GLFW_KEY_U, mod_control | mod_shift);
    EXPECT_FALSE(s->capturing);
    // The "+" chip appends: the default ctrl+z stays first and the new chord follows it.
    EXPECT_EQ(row("UNDO").chords, (std::vector<std::string>{"ctrl+z", "ctrl+shift+u"}));
    EXPECT_TRUE(s->dirty);

    // Ctrl+, is reserved; Ctrl+S while capturing is a chord, not a save.
    click_shown(plus_chip("UNDO")->interactable);
    key(GLFW_KEY_COMMA, mod_control);
    EXPECT_FALSE(s->capturing);
    EXPECT_EQ(status(), "Ctrl+, is reserved");
    // A refused chord ends the capture but leaves the row as it was.
    EXPECT_EQ(row("UNDO").chords.size(), 2u);
    // Capturing on an existing chip replaces that chord in place: ctrl+z at index 0 becomes
    // ctrl+s, and index 1 is untouched.
    click_shown(row("UNDO").chord_chips[0]->interactable);
    ASSERT_TRUE(s->capturing);
    key(GLFW_KEY_S, mod_control);
    EXPECT_FALSE(app.settings_screen->hidden);
    EXPECT_EQ(row("UNDO").chords, (std::vector<std::string>{"ctrl+s", "ctrl+shift+u"}));
    // Backspace removes a chord.
    click_shown(row("UNDO").chord_chips[0]->interactable);
    key(GLFW_KEY_BACKSPACE);
    EXPECT_EQ(row("UNDO").chords, (std::vector<std::string>{"ctrl+shift+u"}));

    // Mode chips: Insert off, and the last mode can never go.
    click_shown(s->show_modes_button);
    ASSERT_TRUE(s->show_modes);
    frames(2);
    Keybind_Draft& undo = row("UNDO");
    ASSERT_EQ(undo.mode_chips.size(), 7u);
    click_shown(undo.mode_chips[1]->box);  // INSERT
    // UNDO starts with Normal, Insert and Visual set; clicking the Insert chip clears that one bit
    // and leaves the other two.
    EXPECT_EQ(undo.modes, mode_bit(Key_Mode::Normal) | mode_bit(Key_Mode::Visual));
    // The filter still reads "undo"; emptying it brings back the other rows, so that REDO's chip
    // can be clicked.
    retype(settings_field_filter, "");
    click_shown(row("REDO").chord_chips[0]->interactable);
    frames(2);
    screenshot("settings_page_key_bindings");
    key(GLFW_KEY_ESCAPE);
    EXPECT_FALSE(s->capturing);
    EXPECT_EQ(row("REDO").chords, (std::vector<std::string>{"ctrl+shift+z", "ctrl+y"})) << "Escape keeps the chord";

    key(GLFW_KEY_S, mod_control);  // not capturing: saves
    EXPECT_TRUE(app.settings_screen->hidden);
    // The lookups go to the live key map, which proves that saving rebuilt it from the draft.
    // Insert finds nothing for the same chord because its mode was switched off.
    EXPECT_EQ(keymap_lookup(app.keymap, Key_Mode::Normal, GLFW_KEY_U, mod_control | mod_shift), Key_Action::UNDO);
    EXPECT_EQ(keymap_lookup(app.keymap, Key_Mode::Insert, GLFW_KEY_U, mod_control | mod_shift), std::nullopt);
    // Ctrl+Z was replaced by ctrl+s, which was then removed. The check also holds when nothing is
    // bound, since an empty optional differs from any action.
    EXPECT_NE(keymap_lookup(app.keymap, Key_Mode::Normal, GLFW_KEY_Z, mod_control), Key_Action::UNDO);
    Settings file = saved_file();
    const Keybind_Config* c = file.keybinds.find("UNDO");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->key, "ctrl+shift+u");
    EXPECT_EQ(c->modes, (std::vector<std::string>{"NORMAL", "VISUAL"}));
}

TEST_F(GuiSettingsPage, CaptureTakesTabEnterAndShiftedCommaAndEndsWhenTheFocusMoves) {
    start();
    Settings_Screen* s = open();
    ASSERT_NE(s, nullptr);
    // One key press with its modifiers and the chord text the row must store for it.
    struct Case {
        int key, mods;
        const char* chord;
    };
    // Tab and Enter must reach the capture before their usual use in moving the focus or pressing
    // a button. Modifiers are written in a fixed order, and a shifted key keeps its own name:
    // Shift with 1 gives "shift+1", not the character it types. Adding Shift also makes the
    // otherwise reserved Ctrl+, acceptable.
    const Case cases[] = {
        {GLFW_KEY_TAB, 0, "tab"},
        {GLFW_KEY_ENTER, 0, "enter"},
        {GLFW_KEY_COMMA, mod_control | mod_shift, "ctrl+shift+,"},
        {GLFW_KEY_F3, mod_shift, "shift+f3"},
        {GLFW_KEY_1, mod_shift, "shift+1"},
        {GLFW_KEY_SPACE, mod_alt | mod_super, "alt+super+space"},
    };
    for (const Case& c : cases) {
        // The chip is looked up again for each case, because the previous capture added a chord to
        // the row.
        click_shown(plus_chip("HOVER")->interactable);
        ASSERT_TRUE(s->capturing) << c.chord;
        key(c.key, c.mods);
        EXPECT_FALSE(s->capturing) << c.chord;
        EXPECT_EQ(row("HOVER").chords.back(), c.chord);
    }
    // F3 alone belongs to the developer overlay and never reaches the page.
    click_shown(plus_chip("HOVER")->interactable);
    // Taken while a capture is waiting, as the count that neither F3 nor the later "h" may change.
    size_t n = row("HOVER").chords.size();
    key(GLFW_KEY_F3);
    EXPECT_TRUE(s->capturing);
    EXPECT_EQ(row("HOVER").chords.size(), n);
    // A click into the filter moves the focus: the next key ends capture and types there.
    click_shown(input(settings_field_filter));
    EXPECT_TRUE(s->capturing);
    // A real key press arrives as a key event and then a character event. The first ends the
    // capture, the second puts the letter into the filter that now has the focus.
    key(GLFW_KEY_H);
    type("h");
    EXPECT_FALSE(s->capturing);
    EXPECT_EQ(row("HOVER").chords.size(), n);
    EXPECT_EQ(input_text(settings_field_filter), "h");
    EXPECT_EQ(s->filter, "h");
}

TEST_F(GuiSettingsPage, ModeChipsOfAnUnboundActionAskForAKey) {
    start();
    Settings_Screen* s = open();
    // The reference stays usable through the test because the edits change this row's contents,
    // not the list of rows.
    Keybind_Draft& paste = row("PASTE");
    click_shown(paste.chord_chips[0]->interactable);
    // Delete removes the captured chip's chord, as Backspace does. It was PASTE's single chord, so
    // the row is now unbound.
    key(GLFW_KEY_DELETE);
    ASSERT_TRUE(paste.chords.empty());
    EXPECT_NE(test::find_text(paste.chord_box, "Unbound"), nullptr);
    settings_toggle_show_modes(s);
    frames(2);
    Mode_Set before = paste.modes;
    click_shown(paste.mode_chips[0]->box);
    EXPECT_EQ(paste.modes, before);
    EXPECT_EQ(status(), "Add a key before editing modes");
    // A row with one mode keeps it.
    Keybind_Draft& hover = row("HOVER");
    // Set straight in the draft so that Insert, the chip at index 1, is the last mode left and the
    // click below tries to clear it.
    hover.modes = mode_bit(Key_Mode::Insert);
    bool dirty = s->dirty;
    // Removing PASTE's key already marked the draft as changed. The flag is cleared for the click,
    // so a refused click that set it would be noticed, and then put back.
    s->dirty = false;
    click_shown(hover.mode_chips[1]->box);
    EXPECT_EQ(hover.modes, mode_bit(Key_Mode::Insert));
    EXPECT_FALSE(s->dirty);
    s->dirty = dirty;
}

TEST_F(GuiSettingsPage, AFileThatCouldNotBeReadIsNeverOverwritten) {
    // settings.json is broken before start-up: the shell runs on defaults and keeps the file.
    make_dirs(xdg.config());
    std::string broken = "{ \"theme\": \"paper\", \"fonts\": { oops";
    ASSERT_TRUE(file_write_atomic(settings_path(), broken));
    start();
    App_State& app = app_state();
    // This flag marks a file that must be left alone; saving then applies the draft without
    // writing it.
    ASSERT_TRUE(app.settings.file_kept);
    Settings_Screen* s = open();
    // Said as soon as the page opens, not only when saving.
    EXPECT_NE(status().find("does not parse at line 1, column 32"), std::string::npos) << status();
    retype(settings_field_size, "19");
    settings_apply_and_save(s);
    EXPECT_EQ(test::read_file(settings_path()), broken);
    EXPECT_EQ(app.settings.fonts.size_px, 19) << "the settings still apply for this run";
    frames(2);  // the rebuild replaces the page, which still says why
    // From here the page is reached through page() and status(), because s belongs to the screen
    // from before the rebuild.
    ASSERT_NE(page(), nullptr);
    EXPECT_FALSE(app.settings_screen->hidden);
    EXPECT_NE(status().find("Not saved"), std::string::npos) << status();
    // What is true: where the parse stopped and that the members before it are in use.
    EXPECT_NE(status().find("does not parse at line 1, column 32"), std::string::npos) << status();
    EXPECT_NE(status().find("the members before it are in use"), std::string::npos) << status();
    EXPECT_EQ(app.settings.theme, "paper");
}

// A write that fails says why on the page: here a folder has taken settings.json's place.
TEST_F(GuiSettingsPage, AFailedWriteSaysWhyOnThePage) {
    start();
    Settings_Screen* s = open();
    // Start-up has written the default settings, so there is a file to remove. The folder has to
    // take its place after that, or start-up itself would meet it.
    ASSERT_TRUE(remove_file(settings_path()));
    ASSERT_TRUE(make_dirs(settings_path()));
    retype(settings_field_size, "19");
    settings_apply_and_save(s);
    frames(2);
    ASSERT_NE(page(), nullptr);
    // A failed write keeps the page in view, unlike a successful save, which leaves it.
    EXPECT_FALSE(app_state().settings_screen->hidden);
    EXPECT_NE(status().find("Not saved: settings.json could not be written (not a regular file)"), std::string::npos)
        << status();
    remove_tree(settings_path());
}

}  // namespace
}  // namespace qv
