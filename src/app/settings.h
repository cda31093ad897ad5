// settings.json: the user's fonts, theme, key bindings and terminal options.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

struct Font_Settings {
    std::string title;      // comma-separated family lists
    std::string display;
    std::string monospace;
    std::string emoji;
    int64_t size_px = 0;    // below 1 means 16
};

struct Terminal_Settings {
    std::string shell;
    int64_t scrollback = 0;
    float font_scale = 0;   // of the base font size
    bool cursor_blink = false;
};

// One user binding. "keys" wins over "key" when it has any element; empty "modes" means the
// action's default modes.
struct Keybind_Config {
    std::string key;
    std::vector<std::string> keys;
    std::vector<std::string> modes;
    bool operator==(const Keybind_Config&) const = default;
};

// Bindings by action name, kept in the order they were read or added so that a rewritten file
// keeps the user's order.
struct Keybind_Map {
    std::vector<std::pair<std::string, Keybind_Config>> entries;

    bool empty() const { return entries.empty(); }
    size_t size() const { return entries.size(); }
    // Exact-name lookup; nullptr when absent.
    Keybind_Config* find(std::string_view name);
    const Keybind_Config* find(std::string_view name) const;
    // Inserts or replaces.
    void set(std::string_view name, Keybind_Config config);
    auto begin() { return entries.begin(); }
    auto end() { return entries.end(); }
    auto begin() const { return entries.begin(); }
    auto end() const { return entries.end(); }
};

struct Settings {
    Font_Settings fonts;
    std::string theme;
    Keybind_Map keybinds;
    Terminal_Settings terminal;

    // Not part of the file: the file on disk could not be read or parsed, so the program runs on
    // what it could take from it plus defaults, and automatic saves leave the file alone.
    bool file_kept = false;
    // What was wrong with it, as the user is told ("settings.json does not parse at line 3, ...").
    std::string file_problem;
    // Members of the file this program does not know, written back with the rest (JSON).
    std::string kept_members;
};

inline constexpr int64_t settings_default_size_px = 24;
inline constexpr int64_t settings_default_scrollback = 10000;
inline constexpr float settings_default_font_scale = 0.56f;
// The ranges a value from the file is kept in (a warning says when it is clamped).
inline constexpr int64_t settings_max_scrollback = 200000;
// The largest base font size (the settings page saves larger sizes as this one).
inline constexpr int64_t settings_max_size_px = 64;

// The text a missing settings.json is created with.
extern const std::string_view default_settings_text;

// What loading did, for start-up messages and tests.
struct Settings_Load_Report {
    bool created = false;     // the file was missing and the default text was written
    bool unreadable = false;  // the file exists but could not be read
    bool broken = false;      // the text is not valid JSON (the members before the error kept)
    bool rewritten = false;   // the completed settings were written back
    // Each value that was of the wrong type or out of range, named, with what is used instead.
    std::vector<std::string> warnings;
};

// Parses settings text into `out` (which should start empty). A member of the wrong type takes
// its default; on a syntax error the members read before it keep their values. False when the
// text is not valid JSON.
bool settings_parse(std::string_view text, Settings& out);

// The written form: tab-indented JSON, members in field order, empty binding members left out.
std::string settings_marshal(const Settings& settings);

// Fills `settings` from settings.json in the config folder, creating, upgrading and completing
// it; a rewrite keeps the old text as settings.json.bak and every member it does not know. A file
// that cannot be read or parsed is never rewritten: the program runs on defaults (plus the
// members read before a syntax error) and says so on standard error.
Settings_Load_Report load_settings(Settings& settings, const std::string& config_folder);

// Writes the settings to the path through a temporary file renamed over it, so a failed write
// leaves the old file whole. False on failure, with the reason in `error` when given.
bool write_settings(const Settings& settings, const std::string& path, std::string* error = nullptr);

// write_settings to settings.json in the config folder; skipped (with a line on standard error)
// while the file on disk is one that could not be read or parsed.
bool save_settings(const Settings& settings, const std::string& config_folder, std::string* error = nullptr);

}  // namespace qv
