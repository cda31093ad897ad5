/*
 * Checks how settings.json is parsed, completed, migrated, clamped and written, mostly with real
 * files in temporary folders. load_settings fills a Settings record and returns a report, and the
 * tests compare three things: the values in memory, the report's flags and warnings, and the text
 * left on disk. settings_parse works on text alone and is used to read written files back. Loads
 * expected to complain run with stderr captured, which keeps the test output quiet and lets some
 * messages be checked.
 */
#include <gtest/gtest.h>

#include "app/keymap.h"
#include "app/settings.h"
#include "core/json_file.h"
#include "platform/files.h"
#include "support/test_support.h"

#include <functional>

namespace qv {
namespace {

// Pins the built-in text by length, so an accidental edit shows. Parsing alone leaves keybinds
// empty; filling in the actions belongs to load_settings, as the next test shows.
TEST(Settings, DefaultTextIsTheCreatedFile) {
    EXPECT_EQ(default_settings_text.size(), 341u);
    EXPECT_NE(default_settings_text.back(), '\n');
    Settings s;
    EXPECT_TRUE(settings_parse(default_settings_text, s));
    EXPECT_EQ(s.theme, "quorvel");
    EXPECT_EQ(s.fonts.size_px, 24);
    EXPECT_EQ(s.terminal.scrollback, 10000);
    EXPECT_FLOAT_EQ(s.terminal.font_scale, 0.56f);
    EXPECT_TRUE(s.terminal.cursor_blink);
    EXPECT_TRUE(s.keybinds.empty());
}

// A missing file is created with the default text, whose empty "keybinds" then asks for the
// completed file at once: all 91 actions and no "version".
TEST(Settings, MissingFileIsCreatedThenCompleted) {
    test::Temp_Dir dir;
    // Neither folder level exists yet, so the load has to create the path as well as the file.
    std::string folder = dir.file("config/quorvel");
    Settings s;
    Settings_Load_Report r = load_settings(s, folder);
    // Both flags are set by one call: the default text is created first, then replaced by the
    // completed one.
    EXPECT_TRUE(r.created);
    EXPECT_TRUE(r.rewritten);
    EXPECT_FALSE(r.broken);
    EXPECT_EQ(s.keybinds.size(), 91u);

    std::string text = test::read_file(folder + "/settings.json");
    auto j = json_parse_lenient(text);
    ASSERT_TRUE(j);
    EXPECT_FALSE(j->contains("version"));
    EXPECT_EQ((*j)["keybinds"].size(), 91u);
    EXPECT_EQ((*j)["keybinds"]["MOVE_LEFT"]["key"], "d");
    EXPECT_EQ((*j)["keybinds"]["MOVE_LEFT"]["modes"], Json({"NORMAL", "VISUAL"}));
    // One chord is written under "key" and two or more under "keys", never both for the same
    // action, hence the check that REDO has no "key".
    EXPECT_EQ((*j)["keybinds"]["REDO"]["keys"], Json({"ctrl+shift+z", "ctrl+y"}));
    EXPECT_FALSE((*j)["keybinds"]["REDO"].contains("key"));
    // An action without a default chord still writes its modes. Writing an empty object instead
    // would mean that the user unbound it.
    EXPECT_EQ((*j)["keybinds"]["BACK_TO_HOME"], Json({{"modes", {"NORMAL", "INSERT", "VISUAL"}}}));
    // Tab-indented, members in field order.
    EXPECT_EQ(text.rfind("{\n\t\"fonts\": {\n\t\t\"title\": \"\",", 0), 0u) << text.substr(0, 80);
    EXPECT_LT(text.find("\"fonts\""), text.find("\"theme\""));
    EXPECT_LT(text.find("\"theme\""), text.find("\"keybinds\""));
    EXPECT_LT(text.find("\"keybinds\""), text.find("\"terminal\""));
    // The float 0.56 widened to double is about 0.5600000024. The comma right after 0.56 proves
    // that the short form is written without those extra digits.
    EXPECT_NE(text.find("\"font_scale\": 0.56,"), std::string::npos);

    // Loading the completed file again changes nothing on disk.
    Settings again;
    // Completing must settle after one pass, or each start would rewrite the user's file.
    EXPECT_FALSE(load_settings(again, folder).rewritten);
    EXPECT_EQ(test::read_file(folder + "/settings.json"), text);
}

TEST(Settings, LoadingCasesAndWhetherTheFileIsRewritten) {
    // Spliced into most cases so that keybinds is not empty. Without a binding the load would fill
    // in all actions and rewrite the file, hiding whether the case itself causes a rewrite.
    const std::string binds = R"("keybinds": {"SAVE": {"key": "ctrl+s"}})";
    struct Case {
        const char* name;
        std::string text;
        // Also selects the checks made after loading: false requires the file to be byte for byte
        // the same, true requires the written file to read back as the same record.
        bool rewritten;
        std::function<void(const Settings&)> check;
    } cases[] = {
        {"legacy layout moves into fonts",
         R"({"ui": {"title_font": "A", "display_font": "B", "monospace_font": "C", "emoji_font": "D",
                   "font_size_px": 18}, )" + binds + "}",
         true,
         [](const Settings& s) {
             // The old "ui" members map one to one onto fonts, with font_size_px becoming size_px.
             EXPECT_EQ(s.fonts.title, "A");
             EXPECT_EQ(s.fonts.display, "B");
             EXPECT_EQ(s.fonts.monospace, "C");
             EXPECT_EQ(s.fonts.emoji, "D");
             EXPECT_EQ(s.fonts.size_px, 18);
         }},
        {"legacy ignored when fonts are set",
         R"({"fonts": {"size_px": 20}, "ui": {"title_font": "A"}, )" + binds + "}", false,
         [](const Settings& s) {
             // The old title "A" is not merged in once a "fonts" object exists. The file is not
             // rewritten either, so its "ui" member stays where it is.
             EXPECT_EQ(s.fonts.title, "");
             EXPECT_EQ(s.fonts.size_px, 20);
         }},
        {"terminal absent", "{" + binds + "}", false,
         [](const Settings& s) {
             EXPECT_EQ(s.terminal.scrollback, 10000);
             EXPECT_FLOAT_EQ(s.terminal.font_scale, 0.56f);
             EXPECT_TRUE(s.terminal.cursor_blink);
             EXPECT_EQ(s.theme, "quorvel");
         }},
        {"scrollback kept, blink not defaulted",
         R"({"terminal": {"scrollback": 500, "font_scale": 0.7}, )" + binds + "}", false,
         [](const Settings& s) {
             EXPECT_EQ(s.terminal.scrollback, 500);
             EXPECT_FLOAT_EQ(s.terminal.font_scale, 0.7f);
             // Blinking depends on how much is given: without a "terminal" object it is true, but
             // an object with a valid scrollback and no "cursor_blink" reads as false.
             EXPECT_FALSE(s.terminal.cursor_blink);
         }},
        {"non-positive font scale", R"({"terminal": {"scrollback": 500, "font_scale": -1}, )" + binds + "}",
         false, [](const Settings& s) { EXPECT_FLOAT_EQ(s.terminal.font_scale, 0.56f); }},
        {"single keys element becomes key",
         R"({"keybinds": {"MOVE_LEFT": {"keys": ["h"], "modes": ["normal"]}, "REDO": {"keys": ["a", "b"]}}})", true,
         [](const Settings& s) {
             const Keybind_Config* c = s.keybinds.find("MOVE_LEFT");
             // Stops this check before a null entry is dereferenced.
             ASSERT_TRUE(c);
             EXPECT_EQ(c->key, "h");
             EXPECT_TRUE(c->keys.empty());
             // Moving "h" from keys to key leaves the modes as the user typed them, in lower case.
             EXPECT_EQ(c->modes, std::vector<std::string>{"normal"});
             EXPECT_EQ(s.keybinds.find("REDO")->keys.size(), 2u);
         }},
        {"old visual defaults migrated",
         R"({"keybinds": {"MODE_VISUAL": {"key": "V", "modes": ["Normal"]}, "MOVE_LINE_END": {"key": "a", "modes": ["normal", "insert"]}}})",
         true,
         [](const Settings& s) {
             // The lone "Normal" is recognised despite its letter case and becomes NORMAL and
             // VISUAL. MOVE_LINE_END already lists a second mode, so its list is kept as typed.
             EXPECT_EQ(s.keybinds.find("MODE_VISUAL")->modes, (std::vector<std::string>{"NORMAL", "VISUAL"}));
             EXPECT_EQ(s.keybinds.find("MOVE_LINE_END")->modes, (std::vector<std::string>{"normal", "insert"}));
         }},
        {"empty keybinds filled", R"({"theme": "paper", "keybinds": {}})", true,
         [](const Settings& s) {
             // Only the bindings are filled in; the theme chosen in the same file survives the
             // rewrite.
             EXPECT_EQ(s.keybinds.size(), 91u);
             EXPECT_EQ(s.theme, "paper");
         }},
        {"wrong types in every member",
         R"({"fonts": {"title": 1, "display": [], "monospace": {}, "emoji": null, "size_px": "big"},
             "theme": 7, "keybinds": {"SAVE": "ctrl+s", "UNDO": {"key": 3, "keys": "x", "modes": [1, "visual"]}},
             "terminal": {"shell": false, "scrollback": "many", "font_scale": "x", "cursor_blink": 1}})",
         false,
         [](const Settings& s) {
             EXPECT_EQ(s.fonts.title, "");
             EXPECT_EQ(s.fonts.size_px, 24);  // each wrong value takes its own default
             EXPECT_EQ(s.theme, "quorvel");
             EXPECT_FALSE(s.keybinds.find("SAVE"));  // not an object: no entry, no unbinding
             ASSERT_TRUE(s.keybinds.find("UNDO"));
             // Lists are filtered element by element: the number 1 is dropped and "visual" stays.
             // The wrongly typed key and keys do not remove the UNDO entry.
             EXPECT_EQ(s.keybinds.find("UNDO")->modes, std::vector<std::string>{"visual"});
             EXPECT_EQ(s.terminal.scrollback, 10000);
             // The number 1 is not taken as a boolean. A wrongly typed value gets the default,
             // true, unlike a missing one, which reads as false.
             EXPECT_TRUE(s.terminal.cursor_blink);
         }},
        {"root not an object", "[1, 2]", true, [](const Settings& s) { EXPECT_EQ(s.keybinds.size(), 91u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so no file written by one case is found by the next.
        test::Temp_Dir dir;
        std::string path = dir.write("settings.json", c.text);
        Settings s;
        Settings_Load_Report r = load_settings(s, dir.path);
        EXPECT_FALSE(r.created);
        // Holds for the root "[1, 2]" too: it is valid JSON, merely not an object, so it is
        // replaced by a completed file instead of being kept as broken.
        EXPECT_FALSE(r.broken);
        EXPECT_EQ(r.rewritten, c.rewritten);
        if (!c.rewritten) EXPECT_EQ(test::read_file(path), c.text);
        c.check(s);
        if (c.rewritten) {
            // What was written reads back as the same record.
            Settings back;
            std::string written = test::read_file(path);
            EXPECT_EQ(written.find("\"ui\""), std::string::npos);  // the old layout is dropped
            ASSERT_TRUE(settings_parse(written, back));
            EXPECT_EQ(back.fonts.title, s.fonts.title);
            EXPECT_EQ(back.fonts.size_px, s.fonts.size_px);
            EXPECT_EQ(back.theme, s.theme);
            // Compares names, chords, modes and order in one go, so a binding that was moved or
            // respelled while writing would fail.
            EXPECT_EQ(back.keybinds.entries, s.keybinds.entries);
            EXPECT_EQ(back.terminal.scrollback, s.terminal.scrollback);
            // Exact equality is intended: the short decimal in the file has to parse back to the
            // very same float.
            EXPECT_EQ(back.terminal.font_scale, s.terminal.font_scale);
            EXPECT_EQ(back.terminal.cursor_blink, s.terminal.cursor_blink);
        }
    }
}

// A file that does not parse keeps what came before the error in memory and stays on disk
// exactly as the user left it, even though "keybinds" was never reached.
TEST(Settings, BrokenFileIsNeverOverwritten) {
    test::Temp_Dir dir;
    const std::string text =
        "// mine\n{\"theme\": \"paper\", \"fonts\": {\"monospace\": \"Iosevka\", \"size_px\": 19,},\n"
        "  \"terminal\": {\"shell\": \"fish\" \"scrollback\": 3},\n  \"keybinds\": {\"SAVE\": {}}}";
    std::string path = dir.write("settings.json", text);
    Settings s;
    // Each capture must be ended by GetCapturedStderr before the next one starts, as the second
    // pair below does.
    testing::internal::CaptureStderr();
    Settings_Load_Report r = load_settings(s, dir.path);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(r.broken);
    EXPECT_FALSE(r.rewritten);
    // Kept in the record, not just in the report, so the state is still known when the same
    // Settings is saved later.
    EXPECT_TRUE(s.file_kept);
    EXPECT_EQ(s.theme, "paper");
    EXPECT_EQ(s.fonts.monospace, "Iosevka");
    EXPECT_EQ(s.fonts.size_px, 19);
    // The terminal object is used up to the error: "fish" was already read, while the 3 after it
    // never arrives and scrollback stays 10000.
    EXPECT_EQ(s.terminal.shell, "fish");
    EXPECT_EQ(s.terminal.scrollback, 10000);
    EXPECT_EQ(s.keybinds.size(), 91u);  // defaults in memory
    EXPECT_NE(err.find("[settings]"), std::string::npos);
    // Said as it is: where the parse stopped, and that what came before it is in use.
    EXPECT_NE(err.find("does not parse at line 3, column 32"), std::string::npos) << err;
    EXPECT_NE(err.find("the members before it are in use"), std::string::npos) << err;
    EXPECT_EQ(err.find("running on defaults"), std::string::npos) << err;
    // A result of 0 means the text starts with the file name, so file_problem makes sense when
    // shown by itself.
    EXPECT_EQ(s.file_problem.find("settings.json does not parse at line 3, column 32"), 0u) << s.file_problem;
    EXPECT_EQ(test::read_file(path), text);

    // Automatic saves (theme cycling) leave it alone too; an explicit write still works.
    testing::internal::CaptureStderr();
    // Uses the record from the failed load. The save reports false and the file keeps the user's
    // text, so a caller must not take the save as done.
    EXPECT_FALSE(save_settings(s, dir.path));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(test::read_file(path), text);
}

TEST(Settings, UnreadableOrHugeFileIsKept) {
    test::Temp_Dir dir;
    // A folder in place of the file, and a file far larger than any hand-written settings.
    {
        // A folder named settings.json makes the path exist without being readable as a file. It
        // must count as unreadable, not as missing, or the load would try to create it.
        make_dirs(dir.file("a/settings.json"));
        Settings s;
        testing::internal::CaptureStderr();
        Settings_Load_Report r = load_settings(s, dir.file("a"));
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(r.unreadable);
        EXPECT_FALSE(r.rewritten);
        EXPECT_EQ(s.fonts.size_px, 24);  // the default text stands in
        EXPECT_EQ(s.keybinds.size(), 91u);
    }
    {
        // 100 << 20 is 104857600 filler bytes, and the JSON around them takes the file just past
        // 100 MiB. It is well formed, so only its size can be the reason for refusing it.
        std::string big = "{\"theme\": \"paper\", \"pad\": \"" + std::string(100 << 20, 'x') + "\"}";
        std::string path = dir.write("b/settings.json", big);
        big.clear();
        Settings s;
        testing::internal::CaptureStderr();
        Settings_Load_Report r = load_settings(s, dir.file("b"));
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(r.unreadable);
        EXPECT_FALSE(r.rewritten);
        // "paper" stands at the very start of the file but is not used: unlike a broken file, an
        // unreadable one contributes nothing.
        EXPECT_EQ(s.theme, "quorvel");
        EXPECT_NE(err.find("cannot be read"), std::string::npos);
        // Compares the size through file_stat, which avoids reading the huge file back into
        // memory.
        auto info = file_stat(path);
        ASSERT_TRUE(info);
        EXPECT_GT(info->size, 100 << 20);
    }
}

TEST(Settings, WriteReplacesTheFileWhole) {
    test::Temp_Dir dir;
    std::string path = dir.write("settings.json", "old");
    Settings s;
    s.theme = "x\xff";  // invalid UTF-8 is written replaced, not dropped with the file
    // An empty entry means unbound, so it has to be written as {}. Leaving it out would bring the
    // default chords back at the next load.
    s.keybinds.set("MOVE_LEFT", {});
    s.keybinds.set("SAVE", {.key = "ctrl+s", .keys = {}, .modes = {"normal"}});
    // The float 0.3 widened to double is about 0.3000000119, so the text check below would catch a
    // plain conversion.
    s.terminal.font_scale = 0.3f;
    ASSERT_TRUE(write_settings(s, path));
    std::string text = test::read_file(path);
    EXPECT_NE(text.find("\"MOVE_LEFT\": {}"), std::string::npos) << text;
    EXPECT_NE(text.find("\"font_scale\": 0.3,"), std::string::npos) << text;
    Settings back;
    ASSERT_TRUE(settings_parse(text, back));
    EXPECT_EQ(back.keybinds.entries, s.keybinds.entries);
    // The byte ff comes back as ef bf bd, the UTF-8 form of U+FFFD. The theme is thus the one
    // member here that does not round-trip unchanged.
    EXPECT_EQ(back.theme, "x\xef\xbf\xbd");
    auto entries = list_dir(dir.path);
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), 1u);  // no temporary file left behind

    // A folder that cannot be written to: the old file stays as it was.
    EXPECT_FALSE(write_settings(s, dir.file("missing/settings.json")));
}

// A migration changes only what it migrates: unknown members stay, a wrongly typed value takes
// its own default with a warning naming it, the other values stay the user's, and the old text
// is kept as settings.json.bak.
TEST(Settings, AMigrationKeepsEverythingItDoesNotMigrate) {
    test::Temp_Dir dir;
    // Only the one-element "keys" of MOVE_LEFT calls for a migration. The rest is there to be
    // kept: my_plugin, ligatures and bell are unknown members, and "lots" is a wrongly typed value
    // among valid neighbours.
    const std::string text = R"({"my_plugin": {"on": true}, "theme": "paper",
        "fonts": {"monospace": "Iosevka", "size_px": 18, "ligatures": false},
        "keybinds": {"MOVE_LEFT": {"keys": ["h"]}},
        "terminal": {"scrollback": "lots", "font_scale": 0.8, "cursor_blink": false, "bell": "none"}})";
    std::string path = dir.write("settings.json", text);
    Settings s;
    testing::internal::CaptureStderr();
    Settings_Load_Report r = load_settings(s, dir.path);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.rewritten);
    EXPECT_EQ(test::read_file(path + ".bak"), text);
    EXPECT_EQ(s.terminal.scrollback, 10000);
    // The message names what a failure would mean: one wrong member must not reset the others in
    // its object.
    EXPECT_FLOAT_EQ(s.terminal.font_scale, 0.8f) << "reset with the wrong scrollback";
    EXPECT_FALSE(s.terminal.cursor_blink) << "reset with the wrong scrollback";
    EXPECT_EQ(s.fonts.size_px, 18);
    // Exactly one warning, for scrollback; the three unknown members are kept without comment.
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_NE(r.warnings[0].find("\"terminal.scrollback\" is not a number"), std::string::npos) << r.warnings[0];
    EXPECT_NE(err.find("terminal.scrollback"), std::string::npos) << err;

    auto j = json_parse_lenient(test::read_file(path));
    ASSERT_TRUE(j && j->is_object());
    EXPECT_EQ((*j)["my_plugin"]["on"], true);
    EXPECT_EQ((*j)["fonts"]["ligatures"], false);
    EXPECT_EQ((*j)["fonts"]["monospace"], "Iosevka");
    EXPECT_EQ((*j)["terminal"]["bell"], "none");
    // The right side is a double. The float 0.8 widened to double is about 0.8000000119 and would
    // not be equal, so this also checks how the number is written.
    EXPECT_EQ((*j)["terminal"]["font_scale"], 0.8);
    EXPECT_EQ((*j)["terminal"]["cursor_blink"], false);
    EXPECT_EQ((*j)["keybinds"]["MOVE_LEFT"]["key"], "h");
    EXPECT_EQ((*j)["theme"], "paper");

    // Read again: nothing left to migrate, nothing rewritten, the unknown members still there.
    Settings again;
    testing::internal::CaptureStderr();
    // The migrated file must need no further change, or the backup and the rewrite would repeat at
    // each start.
    EXPECT_FALSE(load_settings(again, dir.path).rewritten);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(json_parse_lenient(test::read_file(path))->contains("my_plugin"));
}

// Values the program cannot use are clamped into a range, with a warning naming them.
TEST(Settings, OutOfRangeValuesAreClampedWithAWarning) {
    // terminal and fonts are raw JSON fragments pasted into the file text. This lets a row hold
    // numbers beyond int64_t, such as 18446744073709551615, which a plain cast would turn into -1.
    struct Case {
        const char* member;
        std::string terminal, fonts;
        int64_t scrollback, size_px;
        float font_scale;
    } cases[] = {
        {"terminal.scrollback", R"("scrollback": 9223372036854775807)", "", settings_max_scrollback, 24, 0.56f},
        {"terminal.scrollback", R"("scrollback": 5e7)", "", settings_max_scrollback, 24, 0.56f},
        {"terminal.scrollback", R"("scrollback": 18446744073709551615)", "", settings_max_scrollback, 24, 0.56f},
        {"fonts.size_px", R"("scrollback": 500)", R"("size_px": 9.2e18)", 500, settings_max_size_px, 0.56f},
        {"fonts.size_px", R"("scrollback": 500)", R"("size_px": 2)", 500, 4, 0.56f},
        {"terminal.font_scale", R"("scrollback": 500, "font_scale": 1e30)", "", 500, 24, 4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.terminal + " " + c.fonts);
        test::Temp_Dir dir;
        // Rows that test a terminal value get a valid size, so nothing but the named member can
        // cause a warning.
        std::string fonts = c.fonts.empty() ? R"("size_px": 24)" : c.fonts;
        // The SAVE binding keeps keybinds from being empty, so the load has no actions to fill in.
        dir.write("settings.json", R"({"keybinds": {"SAVE": {"key": "ctrl+s"}}, "fonts": {)" + fonts +
                                       R"(}, "terminal": {)" + c.terminal + "}}");
        Settings s;
        testing::internal::CaptureStderr();
        Settings_Load_Report r = load_settings(s, dir.path);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(s.terminal.scrollback, c.scrollback);
        EXPECT_EQ(s.fonts.size_px, c.size_px);
        // Rows without a font_scale expect 0.56, and given the single warning allowed below, that
        // default is applied silently. Only 1e30 is clamped, to 4.
        EXPECT_FLOAT_EQ(s.terminal.font_scale, c.font_scale);
        // Has to stop the test on a mismatch, because the next line reads the first element.
        ASSERT_EQ(r.warnings.size(), 1u);
        EXPECT_NE(r.warnings[0].find(c.member), std::string::npos) << r.warnings[0];
    }
}

}  // namespace
}  // namespace qv
