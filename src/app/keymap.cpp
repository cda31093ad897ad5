/*
 * Turns a table of default chords and the user's overrides into the map that names the action for
 * a key press in a mode. Chord and mode texts are parsed into key codes, modifier bits and mode
 * bits, and one binding is stored per chord and mode. Building goes through the table in row order
 * and the first binding of a key wins, so the order of the rows settles conflicts. Bad settings
 * never stop the build: they produce warnings, and the rest is still bound. The same table also
 * writes out the default settings, which read back to the same bindings.
 */
#include "app/keymap.h"

#include <array>
#include <cstdio>

namespace qv {

namespace {

// Short names for single mode bits, so that the rows of the table stay readable. They are combined
// with the bitwise or, and keymap_init tests them one by one.
constexpr Mode_Set N = mode_bit(Key_Mode::Normal);
constexpr Mode_Set I = mode_bit(Key_Mode::Insert);
constexpr Mode_Set V = mode_bit(Key_Mode::Visual);
constexpr Mode_Set H = mode_bit(Key_Mode::Home);
constexpr Mode_Set S = mode_bit(Key_Mode::Search);
constexpr Mode_Set F = mode_bit(Key_Mode::Fuzzy);
constexpr Mode_Set C = mode_bit(Key_Mode::Completion);
constexpr Mode_Set NIV = N | I | V;

using A = Key_Action;

// The rows must stand in the numeric order of Key_Action, starting at 1 and without gaps, because
// keybind_default_for uses the action's number as an index. The same chord may appear in several
// rows as long as their modes do not overlap: escape is MODE_NORMAL in the editing modes,
// SEARCH_CLOSE in search and FUZZY_CLOSE in the fuzzy and completion modes. A row with no chords,
// such as BACK_TO_HOME, is known to the settings but unbound until the user gives it a key.
const std::vector<Keybind_Default>& table() {
    static const std::vector<Keybind_Default> rows = {
        {A::MODE_NORMAL, "MODE_NORMAL", {"escape"}, NIV},
        {A::MODE_INSERT, "MODE_INSERT", {"i"}, N | V},
        {A::MODE_VISUAL, "MODE_VISUAL", {"v"}, N | V},
        {A::MOVE_LEFT, "MOVE_LEFT", {"d"}, N | V},
        {A::MOVE_RIGHT, "MOVE_RIGHT", {"f"}, N | V},
        {A::MOVE_DOWN, "MOVE_DOWN", {"j"}, N | V},
        {A::MOVE_UP, "MOVE_UP", {"k"}, N | V},
        {A::MOVE_WORD_BACK, "MOVE_WORD_BACK", {"r"}, N | V},
        {A::MOVE_WORD_FORWARD, "MOVE_WORD_FORWARD", {"u"}, N | V},
        {A::MOVE_LINE_START, "MOVE_LINE_START", {"z"}, N | V},
        {A::MOVE_LINE_END, "MOVE_LINE_END", {"a"}, N | V},
        {A::CUT_SELECTION, "CUT_SELECTION", {"c"}, V},
        {A::YANK_SELECTION, "YANK_SELECTION", {"y"}, V},
        {A::DELETE_SELECTION, "DELETE_SELECTION", {"x"}, V},
        {A::PASTE, "PASTE", {"p"}, N | V},
        {A::COPY_CLIPBOARD, "COPY_CLIPBOARD", {"ctrl+c"}, NIV},
        {A::CUT_CLIPBOARD, "CUT_CLIPBOARD", {"ctrl+x"}, NIV},
        {A::PASTE_CLIPBOARD, "PASTE_CLIPBOARD", {"ctrl+v"}, NIV},
        {A::SELECT_ALL, "SELECT_ALL", {"ctrl+a"}, NIV},
        {A::SELECT_INSIDE_PAIR, "SELECT_INSIDE_PAIR", {"s"}, V},
        {A::UNDO, "UNDO", {"ctrl+z"}, NIV},
        {A::REDO, "REDO", {"ctrl+shift+z", "ctrl+y"}, NIV},
        {A::SAVE, "SAVE", {"ctrl+s"}, NIV},
        {A::SAVE_AS, "SAVE_AS", {"ctrl+shift+s"}, NIV},
        {A::NEW_FILE, "NEW_FILE", {"ctrl+n"}, NIV | H},
        {A::OPEN_FOLDER, "OPEN_FOLDER", {"ctrl+shift+o"}, NIV | H},
        {A::OPEN_TERMINAL, "OPEN_TERMINAL", {"ctrl+r"}, NIV | H},
        {A::BACKSPACE, "BACKSPACE", {"backspace", "any+backspace"}, I},
        {A::DELETE_FORWARD, "DELETE_FORWARD", {"delete", "any+delete"}, I},
        {A::INSERT_NEWLINE, "INSERT_NEWLINE", {"enter", "kp_enter"}, I},
        {A::INSERT_TAB, "INSERT_TAB", {"tab"}, I},
        {A::CURSOR_LEFT, "CURSOR_LEFT", {"left", "shift+left"}, NIV},
        {A::CURSOR_RIGHT, "CURSOR_RIGHT", {"right", "shift+right"}, NIV},
        {A::CURSOR_UP, "CURSOR_UP", {"up", "shift+up"}, NIV},
        {A::CURSOR_DOWN, "CURSOR_DOWN", {"down", "shift+down"}, NIV},
        {A::CURSOR_WORD_LEFT, "CURSOR_WORD_LEFT", {"ctrl+left", "ctrl+shift+left"}, NIV},
        {A::CURSOR_WORD_RIGHT, "CURSOR_WORD_RIGHT", {"ctrl+right", "ctrl+shift+right"}, NIV},
        {A::CURSOR_LINE_START, "CURSOR_LINE_START", {"home", "shift+home"}, NIV},
        {A::CURSOR_LINE_END, "CURSOR_LINE_END", {"end", "shift+end"}, NIV},
        {A::CURSOR_BUFFER_START, "CURSOR_BUFFER_START", {"ctrl+home", "ctrl+shift+home"}, NIV},
        {A::CURSOR_BUFFER_END, "CURSOR_BUFFER_END", {"ctrl+end", "ctrl+shift+end"}, NIV},
        {A::CURSOR_PAGE_UP, "CURSOR_PAGE_UP", {"pageup", "shift+pageup"}, NIV},
        {A::CURSOR_PAGE_DOWN, "CURSOR_PAGE_DOWN", {"pagedown", "shift+pagedown"}, NIV},
        {A::FIND_IN_FILE, "FIND_IN_FILE", {"ctrl+f"}, NIV},
        {A::REPLACE_IN_FILE, "REPLACE_IN_FILE", {"ctrl+h"}, NIV},
        {A::FIND_FILE, "FIND_FILE", {"ctrl+p"}, NIV | F},
        {A::PROJECT_GREP, "PROJECT_GREP", {"ctrl+shift+f"}, NIV | F},
        {A::BROWSE_FILES, "BROWSE_FILES", {"ctrl+b"}, NIV | H | F},
        {A::CYCLE_THEME, "CYCLE_THEME", {"ctrl+t"}, NIV},
        {A::GO_TO_DEFINITION, "GO_TO_DEFINITION", {"f12"}, NIV},
        {A::GO_TO_REFERENCES, "GO_TO_REFERENCES", {"shift+f12"}, NIV},
        {A::RENAME_SYMBOL, "RENAME_SYMBOL", {"f2"}, NIV},
        {A::FORMAT_DOCUMENT, "FORMAT_DOCUMENT", {"ctrl+alt+f"}, NIV},
        {A::CODE_ACTIONS, "CODE_ACTIONS", {"ctrl+."}, NIV},
        {A::SIGNATURE_HELP, "SIGNATURE_HELP", {"ctrl+shift+space"}, N | I},
        {A::DOCUMENT_SYMBOLS, "DOCUMENT_SYMBOLS", {"ctrl+alt+o"}, NIV},
        {A::COMPLETION, "COMPLETION", {"ctrl+space"}, N | I},
        {A::HOVER, "HOVER", {"ctrl+i"}, N | I},
        {A::DIAGNOSTICS, "DIAGNOSTICS", {"f8", "shift+f8", "ctrl+shift+m"}, NIV},
        {A::BACK_TO_HOME, "BACK_TO_HOME", {}, NIV},
        {A::SHOW_PROJECTS, "SHOW_PROJECTS", {"ctrl+shift+p"}, NIV | F},
        {A::SHOW_OPEN_FILES, "SHOW_OPEN_FILES", {"ctrl+e"}, NIV | F},
        {A::CLOSE_PROJECT, "CLOSE_PROJECT", {"ctrl+shift+w"}, NIV},
        {A::SPLIT_VERTICAL, "SPLIT_VERTICAL", {"ctrl+shift+v"}, N | V},
        {A::SPLIT_HORIZONTAL, "SPLIT_HORIZONTAL", {"ctrl+shift+h"}, N | V},
        {A::CLOSE_FILE, "CLOSE_FILE", {"ctrl+shift+q"}, NIV},
        {A::CLOSE_PANE, "CLOSE_PANE", {"ctrl+shift+x"}, NIV},
        {A::PANE_LEFT, "PANE_LEFT", {"shift+d"}, N},
        {A::PANE_RIGHT, "PANE_RIGHT", {"shift+f"}, N},
        {A::PANE_UP, "PANE_UP", {"shift+k"}, N},
        {A::PANE_DOWN, "PANE_DOWN", {"shift+j"}, N},
        {A::SWITCH_PROJECT_1, "SWITCH_PROJECT_1", {"ctrl+1"}, NIV},
        {A::SWITCH_PROJECT_2, "SWITCH_PROJECT_2", {"ctrl+2"}, NIV},
        {A::SWITCH_PROJECT_3, "SWITCH_PROJECT_3", {"ctrl+3"}, NIV},
        {A::SWITCH_PROJECT_4, "SWITCH_PROJECT_4", {"ctrl+4"}, NIV},
        {A::SWITCH_PROJECT_5, "SWITCH_PROJECT_5", {"ctrl+5"}, NIV},
        {A::SWITCH_PROJECT_6, "SWITCH_PROJECT_6", {"ctrl+6"}, NIV},
        {A::SWITCH_PROJECT_7, "SWITCH_PROJECT_7", {"ctrl+7"}, NIV},
        {A::SWITCH_PROJECT_8, "SWITCH_PROJECT_8", {"ctrl+8"}, NIV},
        {A::SWITCH_PROJECT_9, "SWITCH_PROJECT_9", {"ctrl+9"}, NIV},
        {A::SWITCH_PROJECT_10, "SWITCH_PROJECT_10", {"ctrl+0"}, NIV},
        {A::SEARCH_CLOSE, "SEARCH_CLOSE", {"escape"}, S},
        {A::SEARCH_NEXT, "SEARCH_NEXT", {"enter", "kp_enter"}, S},
        {A::SEARCH_PREV, "SEARCH_PREV", {"shift+enter", "shift+kp_enter"}, S},
        {A::SEARCH_REPLACE_ONE, "SEARCH_REPLACE_ONE", {"ctrl+enter", "ctrl+kp_enter"}, S},
        {A::SEARCH_REPLACE_ALL, "SEARCH_REPLACE_ALL", {"ctrl+alt+enter", "ctrl+alt+kp_enter"}, S},
        {A::FUZZY_CLOSE, "FUZZY_CLOSE", {"escape"}, F | C},
        {A::FUZZY_UP, "FUZZY_UP", {"up"}, F | C},
        {A::FUZZY_DOWN, "FUZZY_DOWN", {"down"}, F | C},
        {A::FUZZY_ACCEPT, "FUZZY_ACCEPT", {"enter", "kp_enter"}, F | C},
        {A::HOME_SEARCH, "HOME_SEARCH", {"ctrl+k"}, H},
    };
    return rows;
}

// Indexed by the number of the mode, so the order must follow Key_Mode. These spellings are
// written to the settings and must stay readable by keymap_parse_modes, which ignores case.
constexpr std::array<std::string_view, 7> setting_names = {"NORMAL", "INSERT", "VISUAL", "HOME",
                                                           "SEARCH", "FUZZY", "COMPLETION"};
// Same order as the setting names. These are used in texts for people, such as the conflict
// warning.
constexpr std::array<std::string_view, 7> display_names = {"Normal", "Insert", "Visual", "Home",
                                                           "Search", "Fuzzy", "Completion"};

// Changes ASCII letters only and does not depend on the locale, so names compare the same on every
// system.
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A key spelled as a word. The shift flag marks a name that stands for the shifted character of
// its key.
struct Named_Key {
    std::string_view name;
    int32_t key;
    bool shift;
};
// Several spellings may lead to one key. The plus sign needs a word because the parser splits
// chords at that character: "ctrl+plus" becomes Control and Shift with the equal key.
constexpr Named_Key named_keys[] = {
    {"esc", key::Escape, false},         {"escape", key::Escape, false},
    {"enter", key::Enter, false},        {"return", key::Enter, false},
    {"kp_enter", key::Kp_Enter, false},  {"tab", key::Tab, false},
    {"space", key::Space, false},        {"backspace", key::Backspace, false},
    {"delete", key::Delete, false},      {"del", key::Delete, false},
    {"insert", key::Insert, false},      {"ins", key::Insert, false},
    {"home", key::Home, false},          {"end", key::End, false},
    {"pageup", key::Page_Up, false},     {"page_up", key::Page_Up, false},
    {"pgup", key::Page_Up, false},       {"pagedown", key::Page_Down, false},
    {"page_down", key::Page_Down, false}, {"pgdn", key::Page_Down, false},
    {"left", key::Left, false},          {"right", key::Right, false},
    {"up", key::Up, false},              {"down", key::Down, false},
    {"minus", key::Minus, false},        {"equal", key::Equal, false},
    {"plus", key::Equal, true},          {"left_bracket", key::Left_Bracket, false},
    {"right_bracket", key::Right_Bracket, false}, {"backslash", key::Backslash, false},
    {"semicolon", key::Semicolon, false}, {"apostrophe", key::Apostrophe, false},
    {"comma", key::Comma, false},        {"period", key::Period, false},
    {"slash", key::Slash, false},        {"grave", key::Grave, false},
    {"backtick", key::Grave, false},
};

// One printable character: its key code and whether it implies Shift; key 0 when it names no key.
std::pair<int32_t, bool> character_key(char c) {
    // Key codes of letters are the ASCII capitals, so 'a' (97) gives 65. A capital in a chord
    // means Shift as well: "ctrl+S" is the same binding as "ctrl+shift+s".
    if (c >= 'a' && c <= 'z') return {c - 32, false};
    if (c >= 'A' && c <= 'Z') return {c, true};
    if (c >= '0' && c <= '9') return {c, false};
    // The remaining characters are split by a US layout: those typed without Shift are their own
    // code, and the others give the code of the unshifted character on the same key.
    switch (c) {
    case '\'': case ',': case '-': case '.': case '/': case ';': case '=': case '[': case '\\':
    case ']': case '`':
        return {c, false};
    // Shifted digits on a US keyboard.
    case '!': return {'1', true};
    case '@': return {'2', true};
    case '#': return {'3', true};
    case '$': return {'4', true};
    case '%': return {'5', true};
    case '^': return {'6', true};
    case '&': return {'7', true};
    case '*': return {'8', true};
    case '(': return {'9', true};
    case ')': return {'0', true};
    // Shifted punctuation.
    case '"': return {'\'', true};
    case ':': return {';', true};
    case '<': return {',', true};
    case '>': return {'.', true};
    case '?': return {'/', true};
    case '_': return {'-', true};
    case '{': return {'[', true};
    case '|': return {'\\', true};
    case '}': return {']', true};
    case '~': return {'`', true};
    default: return {0, false};
    }
}

// Reports a problem twice: on stderr at once, and in the list that keymap_init returns to its
// caller.
void warn(std::vector<std::string>& out, std::string line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    out.push_back(std::move(line));
}

}  // namespace

std::string_view key_mode_setting_name(int64_t mode) {
    // A number outside the seven modes gives the name of the first one rather than reading past
    // the array.
    return mode >= 0 && mode < 7 ? setting_names[size_t(mode)] : setting_names[0];
}

std::string_view key_mode_display_name(int64_t mode) {
    return mode >= 0 && mode < 7 ? display_names[size_t(mode)] : display_names[0];
}

std::span<const Keybind_Default> keybind_defaults() { return table(); }

const Keybind_Default* keybind_default_for(Key_Action action) {
    int64_t v = static_cast<int64_t>(action);
    // Numbers outside 1 to key_action_count have no row and give null. The pointer otherwise
    // returned stays valid for the whole run, since the table is static and never changed.
    if (v < 1 || v > key_action_count) return nullptr;
    return &table()[size_t(v - 1)];
}

// Compares without regard to ASCII case. Action names, mode names, modifiers and key words all go
// through it, so "Ctrl+Enter" and "ctrl+enter" parse alike.
bool keymap_name_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

// Splits the chord at its plus signs: the last part is the key and those before it are modifiers,
// in whatever order. Blanks around the parts are ignored, so " ctrl + s " works. Nothing is
// returned for an empty chord, an unknown modifier or key, or an empty part, as in "ctrl+" or
// "ctrl++".
std::optional<Parsed_Key> keymap_parse_key(std::string_view chord) {
    chord = trim_blanks(chord);
    if (chord.empty()) return std::nullopt;
    std::string_view parts[8];
    size_t count = 0;
    for (size_t start = 0;;) {
        size_t plus = chord.find('+', start);
        // Tested before the store, so eight parts fit and a ninth is refused instead of written
        // past the array.
        if (count == 8) return std::nullopt;  // more than eight parts
        // For "ctrl+shift+z" the passes store "ctrl", "shift" and "z"; the last one finds no
        // further plus sign and takes the rest of the text.
        parts[count++] = trim_blanks(chord.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    Parsed_Key r;
    // Stops before the last part, which is the key. Repeating a modifier does no harm, because its
    // bit is simply set again.
    for (size_t i = 0; i + 1 < count; i++) {
        std::string_view m = parts[i];
        if (keymap_name_equal(m, "any")) r.any = true;
        else if (keymap_name_equal(m, "ctrl") || keymap_name_equal(m, "control")) r.mods |= mod::Control;
        else if (keymap_name_equal(m, "shift")) r.mods |= mod::Shift;
        else if (keymap_name_equal(m, "alt")) r.mods |= mod::Alt;
        else if (keymap_name_equal(m, "super") || keymap_name_equal(m, "meta") || keymap_name_equal(m, "cmd"))
            r.mods |= mod::Super;
        else return std::nullopt;
    }
    // "any" means that the modifiers do not matter, which contradicts naming some of them.
    if (r.any && r.mods) return std::nullopt;
    std::string_view k = parts[count - 1];
    if (k.empty()) return std::nullopt;
    bool shift = false;
    // A single character is looked up by itself, so "f" is the letter and only longer texts can be
    // key words or function keys.
    if (k.size() == 1) {
        auto [code, s] = character_key(k[0]);
        if (code == 0) return std::nullopt;
        r.key = code;
        shift = s;
    } else {
        bool found = false;
        for (const Named_Key& n : named_keys) {
            if (keymap_name_equal(k, n.name)) {
                r.key = n.key;
                shift = n.shift;
                found = true;
                break;
            }
        }
        // Function keys are computed rather than listed. This comes after the named keys and
        // accepts F1 to F25.
        if (!found && (k[0] == 'f' || k[0] == 'F')) {
            int64_t v = 0;
            bool digits = true;
            for (char c : k.substr(1)) {
                if (c < '0' || c > '9') { digits = false; break; }
                v = v * 10 + (c - '0');
                // Leaving as soon as the number is too large keeps a long row of digits from
                // overflowing; the range test below then refuses it.
                if (v > 25) break;
            }
            if (digits && v >= 1 && v <= 25) {
                // The codes of the function keys are consecutive, so "f12" gives F1 - 1 + 12,
                // which is F12.
                r.key = key::F1 - 1 + int32_t(v);
                found = true;
            }
        }
        if (!found) return std::nullopt;
    }
    // Shift implied by the key itself is added last, so "shift+A" and "A" give the same result.
    // Together with "any" it is refused for the same reason as a written modifier.
    if (shift) {
        if (r.any) return std::nullopt;
        r.mods |= mod::Shift;
    }
    return r;
}

// An empty list means all modes, while one unknown name voids the whole list rather than dropping
// just that name. "input" is accepted as another word for insert.
std::optional<Mode_Set> keymap_parse_modes(std::span<const std::string> names) {
    if (names.empty()) return all_modes;
    Mode_Set set = 0;
    for (const std::string& n : names) {
        if (keymap_name_equal(n, "normal")) set |= N;
        else if (keymap_name_equal(n, "insert") || keymap_name_equal(n, "input")) set |= I;
        else if (keymap_name_equal(n, "visual")) set |= V;
        else if (keymap_name_equal(n, "home")) set |= H;
        else if (keymap_name_equal(n, "search")) set |= S;
        else if (keymap_name_equal(n, "fuzzy")) set |= F;
        else if (keymap_name_equal(n, "completion")) set |= C;
        else return std::nullopt;
    }
    return set;
}

const Keybind_Config* keybind_entry_for(const Keybind_Map& keybinds, std::string_view name) {
    // If a name occurs more than once, the first entry counts and the later ones have no effect on
    // the bindings.
    for (const auto& [n, c] : keybinds)
        if (keymap_name_equal(n, name)) return &c;
    return nullptr;
}

void keymap_destroy(Keymap& map) { map.bindings = {}; }

// Rebuilds the map from nothing, so bindings of an earlier call do not survive. For each row it
// settles the chords and the modes, from the user's entry or from the defaults, and then adds one
// binding for each pair of them. The warnings come back in the order in which they were found.
std::vector<std::string> keymap_init(Keymap& map, const Keybind_Map& keybinds) {
    std::vector<std::string> warnings;
    keymap_destroy(map);
    for (const Keybind_Default& row : table()) {
        const Keybind_Config* entry = keybind_entry_for(keybinds, row.name);
        // Views into the table or into the user's entries, both of which outlive this call, so no
        // text is copied.
        std::vector<std::string_view> chords;
        Mode_Set modes = row.modes;
        bool use_defaults = !entry;
        // An entry without modes keeps the modes of the row. It is not passed to
        // keymap_parse_modes, which would turn the empty list into all modes.
        if (entry && !entry->modes.empty()) {
            auto parsed = keymap_parse_modes(entry->modes);
            if (!parsed) {
                warn(warnings, "[keymap] invalid modes for action " + std::string(row.name));
                // Unreadable modes set aside the whole entry, keys included, and the action gets
                // its default chords in its default modes.
                use_defaults = true;
            } else {
                modes = *parsed;
            }
        }
        if (use_defaults) {
            chords = row.chords;
            modes = row.modes;
        } else if (!entry->keys.empty()) {
            for (const std::string& k : entry->keys) chords.push_back(k);
        } else if (!entry->key.empty()) {
            chords.push_back(entry->key);
        } else if (!entry->modes.empty()) {
            chords = row.chords;
        }  // else: an empty entry unbinds the action
        for (std::string_view chord : chords) {
            auto k = keymap_parse_key(chord);
            if (!k) {
                warn(warnings, "[keymap] invalid key for action " + std::string(row.name) + " : " + std::string(chord));
                // Only this chord is lost; the other chords of the action are still bound.
                continue;
            }
            for (int m = 0; m < key_mode_count; m++) {
                if (!(modes & (1u << m))) continue;
                // An "any" binding is stored with zero modifiers, which is the form keymap_lookup
                // asks for.
                Key_Binding b{static_cast<Key_Mode>(m), k->key, k->any ? 0u : k->mods, k->any};
                // An existing binding is left alone, so the earlier row keeps the key. If the user
                // puts HOVER on "ctrl+s", SAVE stands earlier in the table and keeps it, and the
                // warning names HOVER. If MOVE_LEFT is put there instead, it wins and SAVE gets
                // the warning. Two spellings of one key within an action, such as "esc" and
                // "escape", also count as a conflict.
                auto [it, inserted] = map.bindings.try_emplace(b, row.action);
                if (!inserted)
                    warn(warnings, "[keymap] conflicting binding for action " + std::string(row.name) + " in mode " +
                                       std::string(display_names[size_t(m)]));
            }
        }
    }
    // The loop above starts from the table and so cannot notice a misspelled action name in the
    // settings. This second pass reports those.
    for (const auto& [name, c] : keybinds) {
        bool known = false;
        for (const Keybind_Default& row : table())
            if (keymap_name_equal(name, row.name)) { known = true; break; }
        if (!known) warn(warnings, "[keymap] unknown action: " + name);
    }
    return warnings;
}

// Tries the exact modifiers first and the "any" binding second, so a chord such as
// "ctrl+backspace" can have its own action while "any+backspace" takes the other combinations.
std::optional<Key_Action> keymap_lookup(const Keymap& map, Key_Mode mode, int32_t k, uint32_t mods) {
    auto find = [&](Key_Binding b) -> std::optional<Key_Action> {
        auto it = map.bindings.find(b);
        if (it == map.bindings.end()) return std::nullopt;
        return it->second;
    };
    // The mask drops modifier bits that chords cannot name, which would otherwise make the exact
    // comparison fail.
    if (auto a = find({mode, k, mods & mod::All, false})) return a;
    if (auto a = find({mode, k, 0, true})) return a;
    // The two enter keys stand in for each other only through "any" bindings. An exact "enter"
    // does not answer the keypad, which is why the default rows list both keys.
    if (k == key::Enter) return find({mode, key::Kp_Enter, 0, true});
    if (k == key::Kp_Enter) return find({mode, key::Enter, 0, true});
    return std::nullopt;
}

// Writes the table as settings entries that keymap_init turns back into the default bindings.
Keybind_Map default_keybind_config_map() {
    Keybind_Map map;
    for (const Keybind_Default& row : table()) {
        Keybind_Config c;
        for (int m = 0; m < key_mode_count; m++)
            if (row.modes & (1u << m)) c.modes.emplace_back(setting_names[size_t(m)]);
        // One chord goes into the single key and several go into the list. With no chords both
        // stay empty, but the modes are still written, so keymap_init reads the entry as modes
        // alone and falls back to the row's empty chord list.
        if (row.chords.size() == 1) c.key = std::string(row.chords[0]);
        else
            for (std::string_view ch : row.chords) c.keys.emplace_back(ch);
        map.entries.emplace_back(std::string(row.name), std::move(c));
    }
    return map;
}

// Adds visual mode to three actions in settings that still hold the former default of one key in
// normal mode only. The result tells the caller whether anything was changed. A second run finds
// two modes in those entries and changes nothing.
bool keybind_migrate_visual_defaults(Keybind_Map& keybinds) {
    static constexpr std::pair<std::string_view, std::string_view> old_defaults[] = {
        {"MODE_VISUAL", "v"}, {"MOVE_LINE_START", "z"}, {"MOVE_LINE_END", "a"}};
    bool changed = false;
    for (auto [name, chord] : old_defaults) {
        for (auto& [n, c] : keybinds) {
            if (!keymap_name_equal(n, name)) continue;
            // All parts must match the former default, so an entry with a key list, another key or
            // other modes is taken as the user's choice and left as it is.
            if (c.keys.empty() && keymap_name_equal(c.key, chord) && c.modes.size() == 1 &&
                keymap_name_equal(c.modes[0], "normal")) {
                c.modes = {"NORMAL", "VISUAL"};
                changed = true;
            }
            break;  // the first entry of that name is the one the key map uses
        }
    }
    return changed;
}

}  // namespace qv
