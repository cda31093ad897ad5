// The settings page's draft without a window: loading bindings as the file has them, the theme
// the draft shows, the settings a draft saves as, change detection and the input filters.
#include <gtest/gtest.h>

#include "app/keymap.h"
#include "app/settings.h"
#include "app/theme.h"
#include "screens/settings_page.h"

namespace qv {
namespace {

// Returns a reference into s.bindings, so it holds only until the rows are loaded again. An
// unknown name records a test failure and yields an empty row, which lets the caller's remaining
// checks run.
const Keybind_Draft& row_of(const Settings_Screen& s, std::string_view name) {
    for (const Keybind_Draft& d : s.bindings)
        if (d.name == name) return d;
    // Static because it is returned by reference; a local would be gone by the time the caller
    // reads it.
    static Keybind_Draft none;
    ADD_FAILURE() << "no row " << name;
    return none;
}

// Copies the chords into strings so they compare directly with a draft's vector. An unknown name
// gives the same empty list as an action without default chords.
std::vector<std::string> defaults_of(std::string_view name) {
    for (const Keybind_Default& d : keybind_defaults())
        if (d.name == name) return {d.chords.begin(), d.chords.end()};
    return {};
}

// The 0 for an unknown name is also what Case::modes uses below to ask for the defaults.
Mode_Set default_modes_of(std::string_view name) {
    for (const Keybind_Default& d : keybind_defaults())
        if (d.name == name) return d.modes;
    return 0;
}

TEST(SettingsDraft, BindingsLoadAsTheFileWritesThem) {
    struct Case {
        const char* what;
        const char* file_name;  // as written in the file
        const char* action;
        Keybind_Config entry;
        std::vector<std::string> chords;  // empty with defaults = true means the defaults
        bool default_chords;
        Mode_Set modes;  // 0: the defaults
    };
    // Two rows have empty chords with opposite meanings: UNDO sets only modes and keeps its
    // default chords, while PASTE has an entirely empty entry and ends up with none. The
    // default_chords flag tells them apart.
    const Case cases[] = {
        {"a key in another letter case", "save", "SAVE", {"ctrl+alt+s", {}, {}}, {"ctrl+alt+s"}, false, 0},
        {"modes alone keep the chords", "UNDO", "UNDO", {"", {}, {"insert"}}, {}, true, mode_bit(Key_Mode::Insert)},
        {"an unknown mode ignores the entry", "REDO", "REDO", {"ctrl+r", {"ctrl+q"}, {"insert", "bogus"}}, {}, true, 0},
        {"an empty entry unbinds", "PASTE", "PASTE", {}, {}, false, 0},
        {"keys win over key", "FIND_FILE", "FIND_FILE", {"ctrl+p", {"ctrl+o", "f4"}, {}}, {"ctrl+o", "f4"}, false, 0},
        {"the first entry in file order wins", "Hover", "HOVER", {"f9", {}, {}}, {"f9"}, false, 0},
    };
    Keybind_Map map;
    // Appended straight to entries, so the file's spelling and order reach the loader unchanged.
    for (const Case& c : cases) map.entries.emplace_back(c.file_name, c.entry);
    // A second entry for the action already given as "Hover" with f9. It comes later in the map,
    // so its f10 must lose although its spelling matches the action exactly.
    map.entries.emplace_back("HOVER", Keybind_Config{"f10", {}, {}});
    Settings_Screen s;
    settings_keybinds_load(&s, map);
    // Has to stop the test on a mismatch: the next loop indexes both lists with one counter. Rows
    // are expected in the order of keybind_defaults(), whatever the order in the file.
    ASSERT_EQ(s.bindings.size(), keybind_defaults().size());
    for (size_t i = 0; i < s.bindings.size(); ++i) EXPECT_EQ(s.bindings[i].action, keybind_defaults()[i].action);
    for (const Case& c : cases) {
        const Keybind_Draft& d = row_of(s, c.action);
        EXPECT_EQ(d.chords, c.default_chords ? defaults_of(c.action) : c.chords) << c.what;
        EXPECT_EQ(d.modes, c.modes ? c.modes : default_modes_of(c.action)) << c.what;
    }
    EXPECT_EQ(row_of(s, "MOVE_LEFT").chords, defaults_of("MOVE_LEFT")) << "no entry: the defaults";
}

TEST(SettingsDraft, AThemeNoLoadedThemeHasShowsTheCurrentOne) {
    std::vector<Loaded_Theme> themes(2);
    themes[0].name = "quorvel";
    themes[1].name = "paper";
    Settings st;
    st.theme = "paper";
    Settings_Screen s;
    // Index 0 is "quorvel", yet "paper" is expected: a saved name that is loaded wins over the
    // current index.
    settings_draft_from_settings(&s, st, themes, 0);
    EXPECT_EQ(s.theme, "paper");
    st.theme = "no-such-theme";
    settings_draft_from_settings(&s, st, themes, 1);
    EXPECT_EQ(s.theme, "paper") << "the current theme";
    settings_draft_from_settings(&s, st, themes, 7);
    EXPECT_EQ(s.theme, "quorvel") << "the first when the current index is out of range";
    settings_draft_from_settings(&s, st, {}, -1);
    EXPECT_EQ(s.theme, "no-such-theme") << "no themes loaded: as written";
    // Values are copied as they are; saving normalises.
    st.fonts.size_px = -4;
    st.terminal.scrollback = 0;
    settings_draft_from_settings(&s, st, themes, 0);
    EXPECT_EQ(s.size_px, -4);
    EXPECT_EQ(s.scrollback, 0);
    // Even with values that saving would change, a freshly filled draft counts as unedited, and no
    // row is waiting for a chord.
    EXPECT_FALSE(s.dirty);
    EXPECT_EQ(s.capture_row, -1);
}

TEST(SettingsDraft, SavedSettingsAreNormalisedAndCarryEveryAction) {
    struct Case {
        int64_t size, scrollback;
        float scale;
        int64_t want_size, want_scrollback;
        float want_scale;
    };
    // Zero and negative input fall back to size 0, scrollback 10000 and scale 0.56. Size 64 and
    // scale 4 pass unchanged, while size 5000 comes down to 64.
    const Case cases[] = {
        {18, 500, 0.7f, 18, 500, 0.7f},
        {0, 0, 0, 0, 10000, 0.56f},
        {-5, -1, -2, 0, 10000, 0.56f},
        {64, 1, 4, 64, 1, 4},
        {5000, 1, 1, 64, 1, 1},  // nothing would fit in a window
    };
    for (const Case& c : cases) {
        Settings_Screen s;
        // An empty map gives each row its default chords and modes.
        settings_keybinds_load(&s, {});
        s.size_px = c.size;
        s.scrollback = c.scrollback;
        s.font_scale = c.scale;
        Settings out = settings_from_draft(&s, Settings{});
        EXPECT_EQ(out.fonts.size_px, c.want_size);
        EXPECT_EQ(out.terminal.scrollback, c.want_scrollback);
        EXPECT_FLOAT_EQ(out.terminal.font_scale, c.want_scale);
    }

    Settings_Screen s;
    settings_keybinds_load(&s, {});
    // Leaves three shapes to save: PASTE without chords, SAVE with other modes, and REDO untouched
    // with its two default chords.
    for (Keybind_Draft& d : s.bindings)
        if (d.name == "PASTE") d.chords.clear();
        else if (d.name == "SAVE") d.modes = mode_bit(Key_Mode::Insert) | mode_bit(Key_Mode::Home);
    Settings out = settings_from_draft(&s, Settings{});
    ASSERT_EQ(out.keybinds.size(), keybind_defaults().size());
    EXPECT_EQ(*out.keybinds.find("PASTE"), Keybind_Config{}) << "unbound: an empty object";
    const Keybind_Config* redo = out.keybinds.find("REDO");
    ASSERT_NE(redo, nullptr);
    // Several chords go into keys and leave key empty; SAVE below has one chord, which goes into
    // key instead.
    EXPECT_EQ(redo->key, "");
    EXPECT_EQ(redo->keys, (std::vector<std::string>{"ctrl+shift+z", "ctrl+y"}));
    EXPECT_EQ(redo->modes, (std::vector<std::string>{"NORMAL", "INSERT", "VISUAL"}));
    EXPECT_EQ(out.keybinds.find("SAVE")->modes, (std::vector<std::string>{"INSERT", "HOME"}));
    EXPECT_FALSE(out.keybinds.find("SAVE")->key.empty());

    // The file read back gives the same chords for every action, modes for every bound one.
    Settings back;
    ASSERT_TRUE(settings_parse(settings_marshal(out), back));
    Settings_Screen again;
    settings_keybinds_load(&again, back.keybinds);
    for (size_t i = 0; i < s.bindings.size(); ++i) {
        EXPECT_EQ(again.bindings[i].chords, s.bindings[i].chords) << s.bindings[i].name;
        // An unbound row is saved as an empty object, so its modes are not in the file. Loading
        // PASTE again therefore gives default_modes, not whatever the draft held.
        if (!s.bindings[i].chords.empty()) EXPECT_EQ(again.bindings[i].modes, s.bindings[i].modes);
        else EXPECT_EQ(again.bindings[i].modes, s.bindings[i].default_modes);
    }
}

TEST(SettingsDraft, ChangesAreMeasuredAfterNormalising) {
    Settings a;
    a.theme = "quorvel";
    // These values are already in normalised form; otherwise normalising alone would show up as a
    // change against a.
    a.terminal.scrollback = 10000;
    a.terminal.font_scale = 0.56f;
    Settings_Screen s;
    // With no themes loaded the draft keeps "quorvel" as written, so the theme cannot differ by a
    // fallback.
    settings_draft_from_settings(&s, a, {}, -1);
    settings_keybinds_load(&s, {});
    s.scrollback = 0;  // saved as 10000: the same
    Settings_Changes c = settings_changes(a, settings_from_draft(&s, a));
    EXPECT_FALSE(c.appearance);
    EXPECT_FALSE(c.terminal);
    EXPECT_FALSE(c.theme);
    s.monospace = "Some Mono";
    c = settings_changes(a, settings_from_draft(&s, a));
    EXPECT_TRUE(c.appearance);
    EXPECT_FALSE(c.theme) << "a font alone does not select a theme";
    // Flipped relative to a, so the check holds whatever the default for blinking is.
    s.cursor_blink = !a.terminal.cursor_blink;
    EXPECT_TRUE(settings_changes(a, settings_from_draft(&s, a)).terminal);
}

TEST(SettingsDraft, InputFiltersAndModeNames) {
    // The filters return true to reject a character. The first argument is the text already in the
    // field, which is how a second decimal point is told from the first.
    EXPECT_FALSE(settings_filter_digits("", '7'));
    for (int32_t cp : {int32_t('-'), int32_t('+'), int32_t('a'), int32_t('.'), int32_t(' '), int32_t(0x00e9)}) EXPECT_TRUE(settings_filter_digits("1", cp)) << cp;
    EXPECT_FALSE(settings_filter_decimal("0", '.'));
    EXPECT_TRUE(settings_filter_decimal("0.5", '.')) << "a second point";
    EXPECT_TRUE(settings_filter_decimal("", 'e'));
    EXPECT_TRUE(settings_filter_decimal("", '-'));
    EXPECT_TRUE(settings_mode_names(0).empty());
    EXPECT_EQ(settings_mode_names(all_modes).size(), 7u);
    // Names come out in a fixed mode order, so Normal precedes Completion however the bits were
    // combined.
    EXPECT_EQ(settings_mode_names(mode_bit(Key_Mode::Completion) | mode_bit(Key_Mode::Normal)),
              (std::vector<std::string>{"NORMAL", "COMPLETION"}));
    char buf[8];
    EXPECT_EQ(settings_key_name('P', buf), "p");
    EXPECT_EQ(settings_key_name(key::F1 + 11, buf), "f12");
    EXPECT_EQ(settings_key_name(key::Kp_Enter, buf), "kp_enter");
    // An empty name marks a key that cannot be captured as a chord.
    EXPECT_EQ(settings_key_name(key::Escape, buf), "");
    EXPECT_EQ(settings_key_name(320, buf), "") << "keypad digits are not captured";
}

TEST(SettingsDraft, FilterMatchesNamesChordsAndModes) {
    Settings_Screen s;
    settings_keybinds_load(&s, {});
    // The reference stays valid because the rows are not loaded again in this test.
    const Keybind_Draft& def = row_of(s, "GO_TO_DEFINITION");
    EXPECT_TRUE(settings_row_matches(def, ""));
    // Lower case finds the upper-case action name. "to def" has a space that GO_TO_DEFINITION
    // lacks, so it can match only through the display name.
    EXPECT_TRUE(settings_row_matches(def, "go_to"));
    EXPECT_TRUE(settings_row_matches(def, "to def")) << "the display name";
    EXPECT_TRUE(settings_row_matches(def, "norm")) << "a mode name";
    EXPECT_FALSE(settings_row_matches(def, "zzz"));
    EXPECT_TRUE(settings_row_matches(row_of(s, "UNDO"), "CTRL+")) << "a chord, case folded";
}

}  // namespace
}  // namespace qv
