// Key chords and action names as people read them: "Ctrl Shift P", "Go To Definition".
#pragma once
#include <span>
#include <string_view>
#include <vector>

#include "app/keymap.h"
#include "app/settings.h"

namespace qv {

// The chords an action is bound to once the user's bindings apply, in order, whatever the modes.
// The views refer to the settings' or the table's strings.
void action_effective_keys(const Keybind_Default& row, const Keybind_Map& keybinds,
                           std::vector<std::string_view>& out);

// "ctrl+shift+p" as "Ctrl Shift P", written into the buffer; what does not fit is cut off.
std::string_view chord_display_text(std::string_view chord, std::span<char> buffer);

// "GO_TO_DEFINITION" as "Go To Definition", at most buffer size - 1 bytes.
std::string_view action_display_name(std::string_view name, std::span<char> buffer);

}  // namespace qv
