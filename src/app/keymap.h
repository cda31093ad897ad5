// The key map: 91 named actions, their default chords and modes, and the user's rebindings.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/settings.h"
#include "core/key_codes.h"
#include "core/key_mode.h"

namespace qv {

// Action numbers 1 to 91 in the order of the default table; None is no action.
enum class Key_Action : int64_t {
    None = 0,
    MODE_NORMAL, MODE_INSERT, MODE_VISUAL,
    MOVE_LEFT, MOVE_RIGHT, MOVE_DOWN, MOVE_UP, MOVE_WORD_BACK, MOVE_WORD_FORWARD,
    MOVE_LINE_START, MOVE_LINE_END,
    CUT_SELECTION, YANK_SELECTION, DELETE_SELECTION, PASTE,
    COPY_CLIPBOARD, CUT_CLIPBOARD, PASTE_CLIPBOARD, SELECT_ALL, SELECT_INSIDE_PAIR,
    UNDO, REDO, SAVE, SAVE_AS, NEW_FILE, OPEN_FOLDER, OPEN_TERMINAL,
    BACKSPACE, DELETE_FORWARD, INSERT_NEWLINE, INSERT_TAB,
    CURSOR_LEFT, CURSOR_RIGHT, CURSOR_UP, CURSOR_DOWN, CURSOR_WORD_LEFT, CURSOR_WORD_RIGHT,
    CURSOR_LINE_START, CURSOR_LINE_END, CURSOR_BUFFER_START, CURSOR_BUFFER_END,
    CURSOR_PAGE_UP, CURSOR_PAGE_DOWN,
    FIND_IN_FILE, REPLACE_IN_FILE, FIND_FILE, PROJECT_GREP, BROWSE_FILES, CYCLE_THEME,
    GO_TO_DEFINITION, GO_TO_REFERENCES, RENAME_SYMBOL, FORMAT_DOCUMENT, CODE_ACTIONS,
    SIGNATURE_HELP, DOCUMENT_SYMBOLS, COMPLETION, HOVER, DIAGNOSTICS, BACK_TO_HOME,
    SHOW_PROJECTS, SHOW_OPEN_FILES, CLOSE_PROJECT, SPLIT_VERTICAL, SPLIT_HORIZONTAL,
    CLOSE_FILE, CLOSE_PANE, PANE_LEFT, PANE_RIGHT, PANE_UP, PANE_DOWN,
    SWITCH_PROJECT_1, SWITCH_PROJECT_2, SWITCH_PROJECT_3, SWITCH_PROJECT_4, SWITCH_PROJECT_5,
    SWITCH_PROJECT_6, SWITCH_PROJECT_7, SWITCH_PROJECT_8, SWITCH_PROJECT_9, SWITCH_PROJECT_10,
    SEARCH_CLOSE, SEARCH_NEXT, SEARCH_PREV, SEARCH_REPLACE_ONE, SEARCH_REPLACE_ALL,
    FUZZY_CLOSE, FUZZY_UP, FUZZY_DOWN, FUZZY_ACCEPT, HOME_SEARCH,
};
constexpr int64_t key_action_count = 91;

// A set of modes, bit (1 << mode).
using Mode_Set = uint8_t;
constexpr Mode_Set mode_bit(Key_Mode m) { return Mode_Set(1u << static_cast<int>(m)); }
constexpr Mode_Set all_modes = 0x7f;
constexpr int key_mode_count = 7;

// "NORMAL" ... "COMPLETION" as written into settings; "NORMAL" for a value out of range.
std::string_view key_mode_setting_name(int64_t mode);
// "Normal" ... "Completion" as used in warnings.
std::string_view key_mode_display_name(int64_t mode);

// One row of the built-in action table.
struct Keybind_Default {
    Key_Action action;
    std::string_view name;
    std::vector<std::string_view> chords;
    Mode_Set modes;
};
// The 91 rows in action order.
std::span<const Keybind_Default> keybind_defaults();
// The row of an action; nullptr for None or out of range.
const Keybind_Default* keybind_default_for(Key_Action action);

struct Key_Binding {
    Key_Mode mode = Key_Mode::Normal;
    int32_t key = 0;
    uint32_t mods = 0;  // 0 for an "any" binding
    bool any = false;
    bool operator==(const Key_Binding&) const = default;
};
struct Key_Binding_Hash {
    size_t operator()(const Key_Binding& b) const {
        uint64_t v = (uint64_t(static_cast<int>(b.mode)) << 48) ^ (uint64_t(uint32_t(b.key)) << 16) ^
                     (uint64_t(b.mods) << 1) ^ uint64_t(b.any);
        return std::hash<uint64_t>{}(v);
    }
};

struct Keymap {
    std::unordered_map<Key_Binding, Key_Action, Key_Binding_Hash> bindings;
};

struct Parsed_Key {
    int32_t key = 0;
    uint32_t mods = 0;
    bool any = false;
};

// ASCII case-insensitive equality.
bool keymap_name_equal(std::string_view a, std::string_view b);

// A chord such as "ctrl+shift+p", "any+backspace", "kp_enter" or "F5"; nothing when invalid.
std::optional<Parsed_Key> keymap_parse_key(std::string_view chord);

// Mode set of a list of names; nothing when any name is unknown. An empty list is every mode.
std::optional<Mode_Set> keymap_parse_modes(std::span<const std::string> names);

// Rebuilds the map from the table and the user's bindings. Each problem is written to standard
// error as one "[keymap] ..." line and also returned, in order.
std::vector<std::string> keymap_init(Keymap& map, const Keybind_Map& keybinds);
void keymap_destroy(Keymap& map);

// The action bound to a key press in a mode: the exact binding, then an "any" binding of the
// key, then for Enter and keypad Enter an "any" binding of the other.
std::optional<Key_Action> keymap_lookup(const Keymap& map, Key_Mode mode, int32_t key, uint32_t mods);

// The whole default table as settings entries.
Keybind_Map default_keybind_config_map();

// Upgrades three bindings written by older defaults (Normal only) to Normal and Visual.
// True when any entry changed.
bool keybind_migrate_visual_defaults(Keybind_Map& keybinds);

// The user's entry for an action name (keymap_name_equal, first in the map's order), or nullptr.
const Keybind_Config* keybind_entry_for(const Keybind_Map& keybinds, std::string_view name);

}  // namespace qv
