// The file explorer: one full-window screen per process that shows a folder as a lazily read
// tree, a column of places, a filter, an inline row for naming a new file or folder, a modal for
// renaming and deleting, a status line and key hints. The shell builds it at start-up and on
// every theme rebuild, opens it in one of three modes and reads `folder`, `mode`,
// `return_screen` and `dialog_open`. Main thread only.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/cheatsheet.h"
#include "ui/panel_anim.h"
#include "ui/window.h"

namespace qv {

enum : uint32_t { explorer_mode_browse = 0, explorer_mode_open_folder = 1, explorer_mode_new_file = 2 };

enum class Explorer_New_Kind : int64_t { None = 0, File = 1, Folder = 2 };
enum class Explorer_Modal_Kind : int64_t { None = 0, Delete = 1, Rename = 2 };

// One file or folder of the tree; children are read on the first expansion.
struct Explorer_Entry {
    std::string path;
    bool is_dir = false;  // a real folder; a link to one counts as a file
    bool hidden = false;  // the name begins with "."
    bool expanded = false;
    bool loaded = false;
    std::vector<Explorer_Entry> children;
};

// One row of the flattened tree.
struct Explorer_Visible {
    Explorer_Entry* entry = nullptr;
    int64_t depth = 0;
};

struct Explorer_Location {
    std::string label;
    std::string path;  // empty for a header
    bool is_header = false;
};

struct Explorer;

// The user data of an entry row (and of a place row: explorer and slot index).
struct Explorer_Row_Ref {
    Explorer* explorer = nullptr;  // cleared when the explorer goes before its nodes
    int64_t index = 0;
};

// A folder chevron finds its folder by path, so it survives list rebuilds.
struct Explorer_Toggle {
    Explorer* explorer = nullptr;
    std::string path;
};

inline constexpr int explorer_place_slots = 10;

struct Explorer_Place_Row {
    Node* interactable = nullptr;
    Node* box = nullptr;
    Node* label = nullptr;
    Explorer_Row_Ref ref;  // explorer and slot index, the click handler's user data
    Style box_style;
};

struct Explorer_Row {
    Node* interactable = nullptr;
    Node* box = nullptr;
    int64_t index = 0;
    Node* marker = nullptr;
    Node* chevron = nullptr;
    Node* name = nullptr;
    Explorer_Row_Ref* ref = nullptr;
    bool hidden_entry = false;
    Style box_style;
    Style marker_style;
    Text_Style chevron_text_style;
    Text_Style name_text_style;
};

struct Explorer {
    uint32_t mode = explorer_mode_browse;
    Screen* return_screen = nullptr;
    std::string folder;  // the current folder, absolute when it could be made so; empty until set
    std::string filter;
    std::string new_name;
    std::vector<Explorer_Entry> entries;
    std::vector<Explorer_Visible> visible;
    std::vector<Explorer_Location> locations;
    int64_t selection = 0;  // among the rows that pass the filter
    std::array<Explorer_Place_Row, explorer_place_slots> place_rows{};
    std::vector<Explorer_Row> rows;

    Node* filter_input = nullptr;
    Node* new_input = nullptr;
    Node* new_box = nullptr;
    Style new_box_style;
    Explorer_New_Kind new_kind = Explorer_New_Kind::None;
    Node* dir_label = nullptr;
    Node* count_label = nullptr;
    Node* hint_label = nullptr;
    Node* message_label = nullptr;
    std::string message;
    Node* list = nullptr;
    Style list_style;
    int64_t list_count = 0;
    bool list_dirty = false;
    Node* empty_box = nullptr;
    Style empty_box_style;
    Node* empty_title = nullptr;
    Node* empty_hint = nullptr;
    Panel_Anim anim;
    Node* anim_updater = nullptr;
    Cheatsheet controls;

    bool dialog_open = false;  // the rename or delete modal
    Explorer_Modal_Kind modal_kind = Explorer_Modal_Kind::None;
    Node* modal_root = nullptr;
    Style modal_root_style;
    Node* modal_title = nullptr;
    Node* modal_message = nullptr;
    Node* modal_name_box = nullptr;
    Style modal_name_box_style;
    Node* modal_name_input = nullptr;
    Node* modal_error = nullptr;
    Node* modal_confirm = nullptr;
    Node* modal_confirm_label = nullptr;
    Node* modal_cancel = nullptr;
    std::string modal_target;
    std::string modal_name;
    bool modal_target_is_dir = false;
};

// ---- screen record and opening

// The explorer screen; its user data is the Explorer, which explorer_destroy frees after the
// screen's tree is gone. Null when memory runs out.
Screen* explorer_screen();
Explorer* explorer_state(Screen* screen);
void explorer_destroy(Explorer* explorer);
// Makes the folder absolute (empty: the profile folder), stores it, clears the filter and reads it
// with every folder collapsed.
void explorer_set_dir(Explorer* explorer, std::string_view folder);
// Shows the explorer alone in the given mode; the explorer screen, or null when there is none.
Screen* explorer_open(uint32_t mode, std::string_view folder, Screen* return_screen);
// Shows the return screen again.
void explorer_close(Explorer* explorer);

// ---- entry tree and visible list

// Appends the folder's entries, sorted; false (nothing appended) when it cannot be listed.
bool explorer_read_entries(const std::string& folder, std::vector<Explorer_Entry>& out);
// Folders first, then base names byte by byte (shorter prefix first).
bool explorer_entry_less(const Explorer_Entry& a, const Explorer_Entry& b);
void explorer_entry_destroy(Explorer_Entry& entry);
Explorer_Entry* explorer_find_entry(std::vector<Explorer_Entry>& entries, std::string_view path);
void explorer_append_visible(std::vector<Explorer_Visible>& visible, Explorer_Entry& folder, int64_t depth);
void explorer_rebuild_visible(Explorer* explorer);
void explorer_collect_expanded(const std::vector<Explorer_Entry>& entries, std::vector<std::string>& out);
// Rereads the folder keeping expanded folders; selects `select` (else the selected entry) when shown.
void explorer_reload(Explorer* explorer, std::string_view select);
void explorer_toggle_dir(Explorer* explorer, Explorer_Entry* entry);
void explorer_toggle_selected(Explorer* explorer);
void explorer_expand_selected(Explorer* explorer);
void explorer_collapse_selected(Explorer* explorer);
// ASCII case-insensitive subsequence of the base name; everything passes an empty filter.
bool explorer_filter_accepts(std::string_view filter, std::string_view path);
bool explorer_entry_matches(const Explorer* explorer, std::string_view path);
void explorer_filter_changed(void* user, std::string_view text);
// The rows that pass the filter, and the entry of the shown row at a position.
int64_t explorer_shown_count(const Explorer* explorer);
const Explorer_Visible* explorer_shown_row(const Explorer* explorer, int64_t index);
// Position of the entry's row among shown rows; -1 when it is not shown.
int64_t explorer_shown_index_of(const Explorer* explorer, const Explorer_Entry* entry);
Explorer_Entry* explorer_selected_entry(const Explorer* explorer);
// The part after the last slash or backslash; "." for an empty path.
std::string_view explorer_base_name(std::string_view path);

// ---- places

void explorer_refresh_locations(Explorer* explorer);
void explorer_add_location(Explorer* explorer, std::string_view label, std::string_view path);

// ---- rows and selection

Node* explorer_build_row(void* user, int64_t index);
void explorer_restyle_rows(Explorer* explorer);
void explorer_sync_list(void* user, float dt);
void explorer_move_selection(Explorer* explorer, int64_t delta);
void explorer_scroll_selection_into_view(Explorer* explorer);

// ---- keyboard

bool explorer_key_hook(void* user, int32_t key, int32_t mods);
void explorer_open_selected(Explorer* explorer);
void explorer_go_parent(Explorer* explorer);
void explorer_open_as_project(Explorer* explorer);

// ---- creating, renaming and deleting

void explorer_start_new(Explorer* explorer, Explorer_New_Kind kind, bool skip_next_char);
void explorer_cancel_new(Explorer* explorer);
void explorer_commit_new(Explorer* explorer);
void explorer_modal_show_delete(Explorer* explorer);
void explorer_modal_show_rename(Explorer* explorer, bool skip_next_char);
void explorer_modal_hide(Explorer* explorer);
void explorer_modal_confirm(Explorer* explorer);
void explorer_modal_set_error(Explorer* explorer, std::string_view text);
// A name typed by the user that may not reach the disk: empty, ".", "..", or holding a slash,
// a backslash or a NUL byte.
bool explorer_name_invalid(std::string_view name);

// ---- status and hints

void explorer_message(Explorer* explorer, std::string_view text);
void explorer_status_text(Explorer* explorer);

}  // namespace qv
