/*
 * Checks how key chords and action names are turned into text for display, and which chords an
 * action ends up with. The two text functions write into a buffer given by the caller and cut the
 * result to fit it. The effective keys come from an action's default row and the user's keybind
 * map, where an entry can replace the defaults, remove them or leave them as they are.
 */
#include <gtest/gtest.h>

#include "app/chord_display.h"

namespace qv {
namespace {

TEST(ChordDisplay, Texts) {
    struct Case {
        const char* chord;
        const char* shown;
    } cases[] = {
        {"ctrl+shift+p", "Ctrl Shift P"},
        {"any+backspace", "Any Backspace"},
        {"f12", "F12"},
        {"page_up", "Page_up"},
        {"pageup", "Page Up"},
        {"esc", "Esc"},
        {"escape", "Esc"},
        {"del", "Del"},
        {"kp_enter", "Enter"},
        {"CONTROL+meta+cmd+Super", "Ctrl Super Super Super"},
        {"ctrl++", "Ctrl"},
        {" ctrl + . ", "Ctrl ."},
        {"", ""},
        {" \t ", ""},
        {"a+b+c+d+e+f+g+h", "A B C D E F G H"},
        {"a+b+c+d+e+f+g+h+i", ""},
        {"\xc3\xa9", "\xc3\xa9"},
    };
    char buf[64];
    for (const Case& c : cases) EXPECT_EQ(chord_display_text(c.chord, buf), c.shown) << c.chord;

    char small[8];
    // The full text "Ctrl Shift P" has 12 characters; the buffer takes the first 8 and no
    // terminator is kept.
    EXPECT_EQ(chord_display_text("ctrl+shift+p", small), "Ctrl Shi");
    EXPECT_EQ(chord_display_text("ctrl", std::span<char>()), "");
}

TEST(ChordDisplay, ActionNames) {
    struct Case {
        const char* name;
        const char* shown;
    } cases[] = {
        {"GO_TO_DEFINITION", "Go To Definition"},
        {"SWITCH_PROJECT_10", "Switch Project 10"},
        {"__LEADING", "Leading"},
        {"A__B_", "A B "},
        {"mixedCase", "Mixedcase"},
        {"", ""},
    };
    char buf[64];
    for (const Case& c : cases) EXPECT_EQ(action_display_name(c.name, buf), c.shown) << c.name;
    std::string longname(100, 'X');
    // Unlike a chord, a name stops one short of the buffer: 63 of 64 bytes.
    EXPECT_EQ(action_display_name(longname, buf).size(), 63u);
}

TEST(ChordDisplay, EffectiveKeys) {
    using V = std::vector<std::string_view>;
    const Keybind_Default& redo = *keybind_default_for(Key_Action::REDO);
    struct Case {
        const char* what;
        std::optional<Keybind_Config> entry;
        V keys;
    } cases[] = {
        {"no entry", std::nullopt, {"ctrl+shift+z", "ctrl+y"}},
        {"only valid modes", Keybind_Config{.modes = {"normal"}}, {"ctrl+shift+z", "ctrl+y"}},
        {"invalid modes", Keybind_Config{.key = "f5", .modes = {"nope"}}, {"ctrl+shift+z", "ctrl+y"}},
        {"empty entry", Keybind_Config{}, {}},
        {"key", Keybind_Config{.key = "f5"}, {"f5"}},
        {"keys win", Keybind_Config{.key = "f5", .keys = {"f6", "f7"}}, {"f6", "f7"}},
        {"chords are not checked", Keybind_Config{.key = "ctrl++"}, {"ctrl++"}},
    };
    for (const Case& c : cases) {
        Keybind_Map k;
        // The entry is set in lower case and still has to be found for REDO.
        if (c.entry) k.set("redo", *c.entry);
        // The old content must be gone afterwards, even when the action has no keys. The results
        // are views, so k stays alive until they are compared.
        V out{"stale"};
        action_effective_keys(redo, k, out);
        EXPECT_EQ(out, c.keys) << c.what;
    }
}

}  // namespace
}  // namespace qv
