/*
 * Checks the keymap from chord text to key lookup. Small tables of cases drive the chord and mode
 * parsers. The later tests build a Keybind_Map of user entries, pass it to keymap_init, compare
 * the returned warnings, and query the resulting Keymap through the look helper. The last two
 * tests cover the settings form of the built-in table and the rewriting of old visual-mode
 * entries. Each test builds its own maps, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "app/keymap.h"

namespace qv {
namespace {

constexpr uint32_t S = mod::Shift, C = mod::Control, A = mod::Alt, W = mod::Super;

// Action values count from 1 while rows count from 0, so row 0 holds action 1 and row 90 holds
// action 91. Inserting an action without its row at the same place breaks the match for that row
// and those after it.
TEST(Keymap, TableHasEveryActionInOrder) {
    auto rows = keybind_defaults();
    // A wrong count ends the test here, since the fixed index 90 below relies on the table's size.
    ASSERT_EQ(int64_t(rows.size()), key_action_count);
    for (size_t i = 0; i < rows.size(); i++) {
        EXPECT_EQ(static_cast<int64_t>(rows[i].action), int64_t(i + 1)) << rows[i].name;
        for (std::string_view chord : rows[i].chords) EXPECT_TRUE(keymap_parse_key(chord)) << chord;
    }
    EXPECT_EQ(rows[0].name, "MODE_NORMAL");
    EXPECT_EQ(rows[90].name, "HOME_SEARCH");
    EXPECT_EQ(keybind_default_for(Key_Action::SWITCH_PROJECT_10)->name, "SWITCH_PROJECT_10");
    // An action may have a row with no chords, which differs from None, which has no row.
    EXPECT_TRUE(keybind_default_for(Key_Action::BACK_TO_HOME)->chords.empty());
    EXPECT_FALSE(keybind_default_for(Key_Action::None));
}

// An upper-case letter as the key adds Shift while the key code stays the capital: "ctrl+z" gives
// 'Z' with Control, "ctrl+Z" gives 'Z' with Control and Shift. Names such as "F12" ignore case and
// add nothing. A shifted symbol becomes its base key plus Shift, so "!" is '1' with Shift and
// "plus" is '=' with Shift. "any" must be the sole modifier and its key may not imply Shift, which
// rules out "any+Z" and "any+plus". Repeated modifiers collapse, but eight parts is the limit.
TEST(Keymap, ChordStrings) {
    struct Case {
        const char* chord;
        bool valid;
        // Rejected chords leave these defaults alone, because the loop skips them before
        // comparing.
        int32_t key = 0;
        uint32_t mods = 0;
        bool any = false;
    } cases[] = {
        {"ctrl+z", true, 'Z', C},
        {"ctrl+Z", true, 'Z', C | S},
        {"Z", true, 'Z', S},
        {"  Ctrl + Shift + p\t", true, 'P', C | S},
        {"control+alt+super+x", true, 'X', C | A | W},
        {"meta+cmd+x", true, 'X', W},
        {"any+backspace", true, key::Backspace, 0, true},
        {"ANY+Enter", true, key::Enter, 0, true},
        {"any+ctrl+x", false},
        {"ctrl+any+x", false},
        {"any+!", false},
        {"any+plus", false},
        {"any+Z", false},
        {"ctrl++", false},
        {"+", false},
        {"ctrl+", false},
        {"", false},
        {"  \t", false},
        {"ctrl+plus", true, '=', C | S},
        {"!", true, '1', S},
        {")", true, '0', S},
        {"shift+?", true, '/', S},
        {"~", true, '`', S},
        {"{", true, '[', S},
        {"|", true, '\\', S},
        {"\"", true, '\'', S},
        {"_", true, '-', S},
        {";", true, ';', 0},
        {"`", true, '`', 0},
        {"é", false},
        {"\x01", false},
        {"f1", true, key::F1},
        {"F12", true, 301},
        {"f25", true, key::F25},
        {"f26", false},
        {"f0", false},
        {"f1x", false},
        {"f", true, 'F', 0},
        {"F", true, 'F', S},
        {"kp_enter", true, key::Kp_Enter},
        {"esc", true, key::Escape},
        {"Return", true, key::Enter},
        {"pgup", true, key::Page_Up},
        {"page_down", true, key::Page_Down},
        {"del", true, key::Delete},
        {"ins", true, key::Insert},
        {"space", true, key::Space},
        {"minus", true, '-'},
        {"equal", true, '='},
        {"backtick", true, '`'},
        {"period", true, '.'},
        {"left_bracket", true, '['},
        {"hyper+x", false},
        {"ctrl+escapes", false},
        {"shift+shift+a", true, 'A', S},
        {"a+b+c+d+e+f+g+h", false},  // eight parts, but the modifiers are unknown
        {"ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+x", true, 'X', C},       // eight parts
        {"ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+x", false},         // nine parts
        {"ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+x", false},
    };
    for (const Case& c : cases) {
        auto k = keymap_parse_key(c.chord);
        // Validity must match before going on, since the checks below dereference the result.
        ASSERT_EQ(bool(k), c.valid) << c.chord;
        if (!k) continue;
        EXPECT_EQ(k->key, c.key) << c.chord;
        EXPECT_EQ(k->mods, c.mods) << c.chord;
        EXPECT_EQ(k->any, c.any) << c.chord;
    }
}

// An empty list means every mode, while one unknown name, even an empty one, fails the whole list.
// Case is ignored, and "INPUT" and "Insert" both give bit 2, so listing both still yields 2.
TEST(Keymap, ModeNames) {
    using V = std::vector<std::string>;
    struct Case {
        V names;
        std::optional<Mode_Set> set;
    } cases[] = {
        {{}, all_modes},
        {{"normal"}, 1},
        {{"INPUT", "Insert"}, 2},
        {{"visual", "home", "search", "fuzzy", "completion"}, 4 | 8 | 16 | 32 | 64},
        {{"normal", "bogus"}, std::nullopt},
        {{""}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(keymap_parse_modes(c.names), c.set) << c.names.size();
    // Index 6 matches the bit 64, or 1 << 6, in the table above. Indexes outside the range, on
    // either side, fall back to NORMAL.
    EXPECT_EQ(key_mode_setting_name(6), "COMPLETION");
    EXPECT_EQ(key_mode_setting_name(7), "NORMAL");
    EXPECT_EQ(key_mode_setting_name(-1), "NORMAL");
}

TEST(Keymap, NameEquality) {
    EXPECT_TRUE(keymap_name_equal("move_left", "MOVE_LEFT"));
    // A shared prefix is not enough; the lengths must agree too.
    EXPECT_FALSE(keymap_name_equal("MOVE_LEFT", "MOVE_LEFTX"));
    EXPECT_FALSE(keymap_name_equal("\xc3\xa9", "\xc3\x89"));  // ASCII only
}

// Leaves out the modifiers for plain keys. An empty result means that nothing is bound in that
// mode.
std::optional<Key_Action> look(const Keymap& m, Key_Mode mode, int32_t k, uint32_t mods = 0) {
    return keymap_lookup(m, mode, k, mods);
}

TEST(Keymap, DefaultsAndLookupFallbacks) {
    Keymap m;
    EXPECT_TRUE(keymap_init(m, {}).empty());
    using M = Key_Mode;
    EXPECT_EQ(look(m, M::Normal, 'D'), Key_Action::MOVE_LEFT);
    // Bindings belong to a mode, so a letter that moves the cursor in Normal stays free for typing
    // in Insert.
    EXPECT_EQ(look(m, M::Insert, 'D'), std::nullopt);
    EXPECT_EQ(look(m, M::Normal, 'D', S), Key_Action::PANE_LEFT);
    EXPECT_EQ(look(m, M::Normal, 'Z', C | S), Key_Action::REDO);
    EXPECT_EQ(look(m, M::Normal, 'Z', C | 0x10 | 0x20), Key_Action::UNDO);  // lock bits ignored
    // "any+backspace" takes every modifier; the exact binding wins when there is one.
    EXPECT_EQ(look(m, M::Insert, key::Backspace, C | A), Key_Action::BACKSPACE);
    // "any" widens the modifiers, not the modes: Backspace remains unbound in Normal.
    EXPECT_EQ(look(m, M::Normal, key::Backspace), std::nullopt);
    // Escape in the search bar is SEARCH_CLOSE, in the popups FUZZY_CLOSE.
    EXPECT_EQ(look(m, M::Search, key::Escape), Key_Action::SEARCH_CLOSE);
    EXPECT_EQ(look(m, M::Completion, key::Escape), Key_Action::FUZZY_CLOSE);
    EXPECT_EQ(look(m, M::Home, 'K', C), Key_Action::HOME_SEARCH);
    EXPECT_EQ(look(m, M::Search, key::Kp_Enter, C | A), Key_Action::SEARCH_REPLACE_ALL);
    // Function keys have consecutive codes, so F1 + 11 is F12.
    EXPECT_EQ(look(m, M::Normal, key::F1 + 11, S), Key_Action::GO_TO_REFERENCES);

    // Keypad Enter finds an "any+enter" binding but not a plain "enter" one, and the reverse.
    Keybind_Map k;
    // Empty modes keep each action's default modes, which is why the lookups below use Insert,
    // Search and Fuzzy.
    k.set("INSERT_NEWLINE", {.key = "any+enter", .keys = {}, .modes = {}});
    k.set("SEARCH_NEXT", {.key = "enter", .keys = {}, .modes = {}});
    k.set("FUZZY_ACCEPT", {.key = "any+kp_enter", .keys = {}, .modes = {}});
    keymap_init(m, k);
    EXPECT_EQ(look(m, M::Insert, key::Kp_Enter), Key_Action::INSERT_NEWLINE);
    EXPECT_EQ(look(m, M::Search, key::Kp_Enter), std::nullopt);
    EXPECT_EQ(look(m, M::Fuzzy, key::Enter, S), Key_Action::FUZZY_ACCEPT);

    // A destroyed keymap can still be queried; it finds nothing.
    keymap_destroy(m);
    EXPECT_TRUE(m.bindings.empty());
    EXPECT_EQ(look(m, M::Normal, 'D'), std::nullopt);
}

// A user entry replaces all default chords of its action. With modes alone the default chord
// stays, and with nothing set the action is unbound. Invalid modes discard the entry and restore
// the default row, whereas a bad chord drops only itself. Conflicts are settled per mode: MOVE_UP
// on "d" loses Normal to MOVE_LEFT, which has the lower row, but still gets Insert, and its
// default "k" is gone.
TEST(Keymap, UserBindingsAndWarnings) {
    using M = Key_Mode;
    using V = std::vector<std::string>;
    struct Probe {
        M mode;
        int32_t key;
        uint32_t mods;
        // An empty value asserts that the key is unbound, which shows that a replaced default has
        // really gone.
        std::optional<Key_Action> action;
    };
    struct Case {
        const char* name;
        // A list of pairs keeps the order and allows names differing only in case, where the first
        // entry wins.
        std::vector<std::pair<std::string, Keybind_Config>> entries;
        V warnings;
        std::vector<Probe> probes;
    } cases[] = {
        {"new key, default modes",
         {{"MOVE_LEFT", {.key = "h"}}},
         {},
         {{M::Normal, 'H', 0, Key_Action::MOVE_LEFT}, {M::Visual, 'H', 0, Key_Action::MOVE_LEFT},
          {M::Insert, 'H', 0, std::nullopt}, {M::Normal, 'D', 0, std::nullopt}}},
        {"modes only keep the default chord",
         {{"move_left", {.modes = {"insert"}}}},
         {},
         {{M::Insert, 'D', 0, Key_Action::MOVE_LEFT}, {M::Normal, 'D', 0, std::nullopt}}},
        {"empty entry unbinds", {{"MOVE_LEFT", {}}}, {}, {{M::Normal, 'D', 0, std::nullopt}}},
        {"invalid modes fall back entirely",
         {{"MOVE_LEFT", {.key = "h", .modes = {"bogus"}}}},
         {"[keymap] invalid modes for action MOVE_LEFT"},
         {{M::Normal, 'D', 0, Key_Action::MOVE_LEFT}, {M::Normal, 'H', 0, std::nullopt}}},
        {"keys win over key",
         {{"SAVE", {.key = "ctrl+q", .keys = {"ctrl+w", "alt+s"}}}},
         {},
         {{M::Normal, 'W', C, Key_Action::SAVE}, {M::Insert, 'S', A, Key_Action::SAVE},
          {M::Normal, 'Q', C, std::nullopt}, {M::Normal, 'S', C, std::nullopt}}},
        {"bad chords skipped one by one",
         {{"SAVE", {.keys = {"ctrl+", "ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+s", "f9"}}}},
         {"[keymap] invalid key for action SAVE : ctrl+",
          "[keymap] invalid key for action SAVE : ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+ctrl+s"},
         {{M::Normal, key::F1 + 8, 0, Key_Action::SAVE}}},
        {"conflict goes to the lower row",
         {{"MOVE_UP", {.key = "d", .modes = {"normal", "insert"}}}},
         {"[keymap] conflicting binding for action MOVE_UP in mode Normal"},
         {{M::Normal, 'D', 0, Key_Action::MOVE_LEFT}, {M::Insert, 'D', 0, Key_Action::MOVE_UP},
          {M::Normal, 'K', 0, std::nullopt}}},
        {"earlier chord of one action wins",
         {{"HOVER", {.keys = {"f7", "F7"}, .modes = {"completion"}}}},
         {"[keymap] conflicting binding for action HOVER in mode Completion"},
         {{M::Completion, key::F1 + 6, 0, Key_Action::HOVER}}},
        {"unknown action",
         {{"MOVE_SIDEWAYS", {.key = "q"}}, {"BACK_TO_HOME", {.key = "ctrl+shift+backspace"}}},
         {"[keymap] unknown action: MOVE_SIDEWAYS"},
         {{M::Visual, key::Backspace, C | S, Key_Action::BACK_TO_HOME}, {M::Normal, 'Q', 0, std::nullopt}}},
        {"first of two case-variant entries is used",
         {{"Move_Left", {.key = "h"}}, {"MOVE_LEFT", {.key = "l"}}},
         {},
         {{M::Normal, 'H', 0, Key_Action::MOVE_LEFT}, {M::Normal, 'L', 0, std::nullopt}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Keybind_Map k;
        for (const auto& [n, cfg] : c.entries) k.set(n, cfg);
        Keymap m;
        // Capture begins right before keymap_init and ends right after, so the text compared is
        // what that call printed.
        testing::internal::CaptureStderr();
        V warnings = keymap_init(m, k);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(warnings, c.warnings);
        std::string want;
        // Warnings are both returned and printed, one per line in the same order. A case without
        // warnings therefore demands empty stderr.
        for (const std::string& w : c.warnings) want += w + "\n";
        EXPECT_EQ(err, want);
        for (const Probe& p : c.probes)
            EXPECT_EQ(look(m, p.mode, p.key, p.mods), p.action) << int(p.mode) << " " << p.key << " " << p.mods;
    }
}

TEST(Keymap, DefaultConfigMapRebuildsTheDefaults) {
    Keybind_Map d = default_keybind_config_map();
    ASSERT_EQ(d.size(), 91u);
    EXPECT_EQ(d.entries[0].first, "MODE_NORMAL");
    EXPECT_EQ(d.find("MODE_NORMAL")->modes, (std::vector<std::string>{"NORMAL", "INSERT", "VISUAL"}));
    // An action with two default chords stores them in keys.
    EXPECT_EQ(d.find("FUZZY_ACCEPT")->keys, (std::vector<std::string>{"enter", "kp_enter"}));
    EXPECT_EQ(d.find("FUZZY_ACCEPT")->modes, (std::vector<std::string>{"FUZZY", "COMPLETION"}));
    // An action without default chords still gets an entry, and its empty key and keys bind
    // nothing when read back.
    const Keybind_Config* home = d.find("BACK_TO_HOME");
    EXPECT_TRUE(home->key.empty() && home->keys.empty());
    // The settings form of the defaults binds exactly what the built-in table binds.
    Keymap a, b;
    keymap_init(a, {});
    EXPECT_TRUE(keymap_init(b, d).empty());
    EXPECT_EQ(a.bindings, b.bindings);
}

// An entry is rewritten only if it has the old key, no keys list and Normal as its sole mode,
// ignoring case. Anything else counts as a user's choice and stays: "v" with both modes, with a
// keys list, with another key or with no modes.
TEST(Keymap, MigrateVisualDefaults) {
    struct Case {
        Keybind_Config before;
        bool changed;
    } cases[] = {
        {{.key = "v", .modes = {"normal"}}, true},
        {{.key = "V", .modes = {"NORMAL"}}, true},
        {{.key = "v", .modes = {"normal", "visual"}}, false},
        {{.key = "v", .keys = {"v"}, .modes = {"normal"}}, false},
        {{.key = "w", .modes = {"normal"}}, false},
        {{.key = "v"}, false},
    };
    for (const Case& c : cases) {
        Keybind_Map k;
        k.set("mode_visual", c.before);
        EXPECT_EQ(keybind_migrate_visual_defaults(k), c.changed) << c.before.key;
        // Migrated modes are written in upper case whatever the entry used, while an untouched
        // entry must equal its earlier self in full.
        if (c.changed) EXPECT_EQ(k.find("mode_visual")->modes, (std::vector<std::string>{"NORMAL", "VISUAL"}));
        else EXPECT_EQ(*k.find("mode_visual"), c.before);
    }
    // The migration covers further actions, each with its own old key; here MOVE_LINE_END on "a"
    // gains a second mode.
    Keybind_Map k;
    k.set("MOVE_LINE_START", {.key = "z", .modes = {"normal"}});
    k.set("MOVE_LINE_END", {.key = "a", .modes = {"normal"}});
    EXPECT_TRUE(keybind_migrate_visual_defaults(k));
    EXPECT_EQ(k.find("MOVE_LINE_END")->modes.size(), 2u);
}

}  // namespace
}  // namespace qv
