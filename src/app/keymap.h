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
#include "core/key_action.h"
#include "core/key_codes.h"
#include "core/key_mode.h"

namespace qv {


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
