// The "Controls" cheatsheet: a dimmed full-window layer with a panel listing, in twelve titled
// sections, every action with the chords bound to it now, plus fixed rows for the explorer, the
// terminal and global keys. Its owner (the file screen, the explorer) builds it into its tree
// and opens and closes it from its key hook; every opening rebuilds the rows from the settings'
// bindings, so a rebinding shows the next time it opens.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/keymap.h"
#include "app/settings.h"
#include "ui/panel_anim.h"

namespace qv {

struct Cheatsheet {
    Node* root = nullptr;  // the overlay; null until built
    Style overlay_style;
    Node* panel = nullptr;
    Node* body = nullptr;
    bool visible = false;
    Node* saved_focus = nullptr;  // focused when the sheet opened
    uint64_t saved_focus_generation = 0;
    Panel_Anim anim;
    Node* anim_node = nullptr;
};

inline constexpr int cheat_section_count = 12;
inline constexpr const char* cheat_section_names[cheat_section_count] = {
    "MODES",          "MOVEMENT & SELECTION", "EDITING & CLIPBOARD",    "CURSOR & NAVIGATION",
    "FILES & PROJECTS", "SEARCH & OVERLAYS",  "PANES & LAYOUT",         "LANGUAGE & DIAGNOSTICS",
    "HOME",           "EXPLORER",             "TERMINAL",               "GLOBAL & SETTINGS",
};
// The column (0 to 2) of each section.
inline constexpr int cheat_section_columns[cheat_section_count] = {0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2};

// The section of an action; 11 for a value outside 1 to 91.
int cheat_action_section(Key_Action action);

// A fixed row: its key texts, shown as written, and its label.
struct Cheat_Row {
    std::vector<std::string_view> keys;
    std::string_view label;
};
std::span<const Cheat_Row> cheat_explorer_rows();
std::span<const Cheat_Row> cheat_terminal_rows();
std::span<const Cheat_Row> cheat_global_rows();

// What one row shows: the chip texts and the label.
struct Cheat_Row_Model {
    std::vector<std::string> keys;
    std::string label;
    bool operator==(const Cheat_Row_Model&) const = default;
};
struct Cheat_Section_Model {
    std::string_view title;
    int column = 0;
    std::vector<Cheat_Row_Model> rows;
};

// The row of an action under the given bindings; empty keys when there is nothing to show.
Cheat_Row_Model cheat_action_row_model(const Keybind_Default& row, const Keybind_Map& keybinds);
// The twelve sections as they would be shown with these bindings.
std::vector<Cheat_Section_Model> cheat_model(const Keybind_Map& keybinds);

// Builds the overlay (hidden, its rows made when it opens); for a null sheet an empty box.
Node* cheat_build(Cheatsheet* sheet);
// Replaces the body's content with the sections for the current settings.
void cheat_build_rows(Cheatsheet* sheet);
void cheat_show(Cheatsheet* sheet);
void cheat_hide(Cheatsheet* sheet);

// Node builders of one row; cheat_action_row is null when the action has nothing to show.
Node* cheat_action_row(const Keybind_Default& row, const Keybind_Map& keybinds);
Node* cheat_chip_row(std::span<const std::string> keys, std::string_view label, bool wide);
Node* cheat_labeled_row(Node* chips, std::string_view label, bool wide);
Node* cheat_key_chip(std::string_view key);

}  // namespace qv
