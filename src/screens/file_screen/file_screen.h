// The file editing screen: its state record, its eight permanent pane slots and the calls the
// shell makes on it (construction, binding a project, opening files, focus, storing panes).
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/cheatsheet.h"
#include "app/image_cache.h"
#include "core/editor.h"
#include "core/project.h"
#include "lsp/lsp_records.h"
#include "screens/file_screen/editor_surface.h"
#include "screens/file_screen/fuzzy_finder.h"
#include "screens/file_screen/fuzzy_records.h"
#include "screens/file_screen/grep_worker.h"
#include "screens/file_screen/status_cache.h"
#include "ui/panel_anim.h"
#include "ui/style.h"
#include "ui/texture.h"
#include "ui/window.h"

namespace qv {

struct File_Screen;

inline constexpr int64_t file_pane_count = 8;

struct File_Screen_Options {
    Project_Summary summary;         // of the active slot; all empty when none
    Window** main_window = nullptr;  // the App_State field: the home callback's user
    void (*go_home)() = nullptr;     // the home callback (action 0: go to the home screen)
};

// The summary with its own copies of the texts.
struct File_Summary {
    std::string name, file_path, branch, language;
    Project* project = nullptr;
};

struct Pane_Handler_Context {
    File_Screen* screen = nullptr;
    int64_t pane = 0;
};

struct File_Pane {
    Editor editor;
    Editor_Surface surface;
    Node* pane_root = nullptr;
    bool root_attached = false;
    Node* header_row = nullptr;
    Node* header = nullptr;
    Style header_style;
    Node* title = nullptr;
    Node* separator = nullptr;
    Style separator_style;
    Node* dot = nullptr;
    Style dot_style;
    Node* editor_area = nullptr;
    Style editor_area_style;
    Node* empty_state = nullptr;
    Style empty_state_style;
    Node* input = nullptr;
    Pane_Handler_Context handler_context;
};

struct Completion_Row_Slot {
    Node* interactable = nullptr;
    Node* row = nullptr;
    Style row_style;
    Node* marker = nullptr;
    Style marker_style;
    Node* label = nullptr;
    Text_Style label_style;
    Node* kind = nullptr;
    Text_Style kind_style;
    int64_t shown = -1;
};

struct Completion_Row_Context {
    File_Screen* screen = nullptr;
    int64_t row = 0;
    int64_t item = -1;
};

// One built row of the save dialog's folder list.
struct Save_Row {
    Node* node = nullptr;  // the row's interactable
    Node* box = nullptr;
    Style box_style;
    int64_t folder = -1;  // index in save_folders
};

// The pending or shown hover popup: the mouse dwell machine's state, or a keyboard request.
struct Hover_Request {
    int64_t trigger = 0;  // 0 none, 1 mouse, 2 keyboard
    int64_t state = 0;    // 0 None, 1 Dwelling, 2 Requested, 3 Shown
    int64_t cursor = 0;   // caret offset when shown
    uint64_t version = 0;
    int64_t word_start = 0, word_end = 0;
    float dwell_time = 0;
    float hide_time = 0;
    Vec2 pointer;
    int64_t request_id = 0;
    int64_t line = 0, character = 0;
};

struct File_Screen {
    // 1-2.
    File_Summary summary;
    File_Screen_Options options;
    Texture grain_texture, home_icon, branch_icon;
    // 3. Top and status bar labels.
    Node* project_label = nullptr;
    Node* path_label = nullptr;
    Node* branch_label = nullptr;
    Node* language_label = nullptr;
    Node* cursor_label = nullptr;
    Node* diagnostics_label = nullptr;
    Node* notice_label = nullptr;
    Node* notice_group = nullptr;
    Style notice_group_style;
    Node* diagnostics_chip = nullptr;
    // 4. Diagnostics panel.
    Node* diag_panel = nullptr;
    Style diag_panel_style;
    Node* diag_body = nullptr;
    bool diag_panel_open = false;
    const LSP_Diagnostic_Set* diag_panel_set = nullptr;  // identity only, never read through
    int64_t diag_label_count = 0;
    const LSP_Diagnostic_Set* diag_label_set = nullptr;  // identity only, never read through
    // 5. Hover popup.
    Node* hover_popup = nullptr;
    Style hover_popup_style;
    Node* hover_badge_row = nullptr;
    Style hover_badge_row_style;
    Node* hover_badge = nullptr;
    Node* hover_body = nullptr;
    Hover_Request hover;
    // 6. Completion popup.
    Node* completion_popup = nullptr;
    Style completion_popup_style;
    Node* completion_row_box = nullptr;
    Style completion_row_box_style;
    Node* completion_list = nullptr;
    Style completion_list_style;
    Node* completion_side_panel = nullptr;
    Style completion_side_panel_style;
    Node* completion_detail_box = nullptr;
    Node* completion_detail_text = nullptr;
    Text_Style completion_detail_text_style;
    Node* completion_preview_box = nullptr;
    Node* completion_badge = nullptr;
    Text_Style completion_badge_style;
    Node* completion_preview_text = nullptr;
    Text_Style completion_preview_text_style;
    Node* completion_docs_box = nullptr;
    Node* completion_docs_heading = nullptr;
    Text_Style completion_docs_heading_style;
    Node* completion_docs_text = nullptr;
    Text_Style completion_docs_text_style;
    Node* completion_footer = nullptr;
    Text_Style completion_footer_style;
    std::array<Completion_Row_Slot, 8> completion_rows{};
    std::array<Completion_Row_Context, 8> completion_row_contexts{};
    // The completion list: every item of the last answer, in the server's order.
    std::vector<Fuzzy_Result> completion_items;
    std::string completion_prefix;     // the word the list was last filtered with
    int64_t completion_version = 0;    // buffer version the items were received for; 0 none
    const Buffer* completion_buffer = nullptr;  // identity only: the buffer they were received for
    int64_t completion_request_id = 0;
    bool completion_above = false;
    bool completion_placed = false;  // the above/below choice is made for this opening
    bool completion_bottom_anchored = false;
    float completion_last_x = 0, completion_last_y = 0;
    bool completion_rows_changed = false;
    int64_t resolve_request_id = 0;
    int64_t resolve_item_index = -1;
    // 7. Status bar language-server block.
    Node* lsp_label = nullptr;
    Node* server_group = nullptr;
    Style server_group_style;
    Node* server_label = nullptr;
    Node* unsaved_group = nullptr;
    Style unsaved_group_style;
    Node* unsaved_label = nullptr;
    Text_Style lsp_label_style;
    Status_Cache status_cache;
    Node* mode_label = nullptr;
    // 8.
    Editor* active_editor = nullptr;
    Editor_Surface* active_surface = nullptr;
    Node* active_input = nullptr;
    std::array<File_Pane, size_t(file_pane_count)> panes;
    int64_t active_pane = 0;
    // 9.
    Node* pane_container = nullptr;
    Node* main_column = nullptr;
    Style main_column_style;
    // 10.
    bool bound = false;
    int64_t activated_file_uid = 0;
    bool activated_valid = false;
    // 11. Find bar.
    Node* search_bar = nullptr;
    Style search_bar_style;
    Node* replace_row = nullptr;
    Style replace_row_style;
    Node* search_input = nullptr;
    Node* replace_input = nullptr;
    std::string search_query, replace_text;
    bool search_open = false;
    int64_t search_origin = 0;  // where typing in the find input searches from
    // 12. Fuzzy popup.
    Node* fuzzy_scrim = nullptr;
    Style fuzzy_scrim_style;
    Node* fuzzy_panel = nullptr;
    Style fuzzy_panel_style;
    Node* fuzzy_header = nullptr;
    Style fuzzy_header_style;
    Node* fuzzy_title = nullptr;
    Node* fuzzy_query_input = nullptr;
    Node* fuzzy_footer = nullptr;
    Node* fuzzy_shortcut = nullptr;
    Node* fuzzy_list = nullptr;
    Style fuzzy_list_style;
    Node* fuzzy_placeholder_box = nullptr;
    Style fuzzy_placeholder_box_style;
    Node* fuzzy_placeholder = nullptr;
    Panel_Anim fuzzy_anim;
    Node* fuzzy_anim_node = nullptr;
    bool fuzzy_open = false;
    Fuzzy_Mode fuzzy_mode = Fuzzy_Mode::Find_File;
    int64_t fuzzy_selected = 0;
    std::vector<Fuzzy_Result> fuzzy_results;
    std::string fuzzy_query;
    std::string fuzzy_empty_message;
    int64_t fuzzy_list_count = 0;
    bool fuzzy_list_dirty = false;
    std::vector<Fuzzy_Row> fuzzy_rows;
    // Snapshot of the project index, shared with it and the grep worker; keyed by the index's id
    // and generation.
    std::shared_ptr<const std::vector<std::string>> index_paths;
    int64_t index_generation = 0;
    uint64_t index_id = 0;
    bool index_paths_valid = false;
    Fuzzy_Finder finder;  // the find-file table over index_paths
    std::string grep_last_query;
    std::unique_ptr<Grep_Worker> grep_worker;  // started by the first search
    uint64_t grep_job = 0;
    bool grep_running = false;
    int64_t rename_line = 0, rename_character = 0;
    // The code actions offered in Code actions mode, and the document and version they were
    // asked for (their edits fit only that text).
    std::vector<LSP_Code_Action> code_actions;
    std::string code_actions_uri;
    int64_t code_actions_version = 0;
    bool fuzzy_list_shown = false;  // the list (not the empty-state box) is displayed
    bool fuzzy_list_style_applied = false;
    // 13. Per-frame work: automatic completion, refresh timers, language-server supervision,
    // semantic-token requests and the grammar prompt.
    bool auto_complete_pending = false;
    float auto_complete_timer = 0;     // seconds armed, counted only while the server is Ready
    int32_t auto_complete_trigger = 0;  // 0: an identifier character armed it
    float index_refresh_timer = 0;
    float disk_poll_timer = 0;
    int64_t lsp_start_delay = 0;  // frames before the next start attempt
    bool lsp_started = false;     // a server was asked for the active file
    int64_t lsp_fail_wait = 0;    // frames before a failed server is restarted; 0 = not counting
    int64_t lsp_restart_count = 0;  // restarts since the server was last Ready
    bool lsp_gave_up = false;
    float lsp_init_timer = 0;  // seconds in Starting or Initializing
    uint64_t semantic_version = 0;  // buffer version of the last semantic-token request
    float semantic_timer = 0;
    bool grammar_prompt_open = false;
    // 14. Unsaved-changes modal.
    Node* unsaved_scrim = nullptr;
    Style unsaved_scrim_style;
    Node* unsaved_title = nullptr;
    Node* unsaved_message = nullptr;
    std::array<Node*, 4> unsaved_rows{};
    std::array<Style, 4> unsaved_row_styles{};
    std::array<Node*, 4> unsaved_row_names{};
    Node* unsaved_more = nullptr;
    Node* unsaved_hint = nullptr;
    Node* unsaved_cancel_button = nullptr;
    Node* unsaved_discard_button = nullptr;
    Node* unsaved_save_button = nullptr;
    bool unsaved_modal_open = false;
    int64_t modal_slot = -1;     // the slot the unsaved-changes modal asks about
    std::string pending_folder;  // the folder a confirmed close goes on to open
    uint8_t unsaved_kind = 0;          // 0 the project (leave or replace), 1 one file (close), 2 quit
    int64_t unsaved_file_index = -1;   // kind 1: the file's index in the bound project
    uint64_t unsaved_file_uid = 0;     // and its uid, checked before acting on the index
    // 15. Grammar prompt.
    Node* grammar_prompt = nullptr;
    Style grammar_prompt_style;
    Node* grammar_title = nullptr;
    Node* grammar_body = nullptr;
    Node* grammar_repo = nullptr;
    Node* grammar_decline_button = nullptr;
    Node* grammar_accept_button = nullptr;
    // 16. Save dialog.
    Node* save_scrim = nullptr;
    Style save_scrim_style;
    Node* save_name_input = nullptr;
    Node* save_preview = nullptr;
    Node* save_error = nullptr;
    Node* save_list = nullptr;
    Style save_list_style;
    std::vector<Save_Row> save_rows;
    bool save_list_dirty = false;  // the folder list's row count must be set again
    int64_t save_row_count = 0;    // as last given to the virtual list
    std::vector<std::string> save_folders;  // sub-folders of save_dir, sorted by name
    std::string save_dir;                   // absolute
    std::string save_name;                  // the name input's text
    int64_t save_selection = 0;
    bool save_dialog_open = false;
    int64_t save_file_index = -1;  // the file being saved, in the bound project's files
    uint64_t save_file_uid = 0;    // and its uid, checked before the commit acts on the index
    int64_t save_then = 0;  // after a commit: 0 nothing, 1 close the file, 2/3 go on with Save all
    bool overwrite_armed = false;  // the next Enter replaces the existing target
    // 17.
    Panel_Anim unsaved_anim;
    Node* unsaved_anim_node = nullptr;
    Panel_Anim save_anim;
    Node* save_anim_node = nullptr;
    // 18.
    Cheatsheet cheatsheet;
    // 19. Disk banner.
    Node* disk_scrim = nullptr;
    Style disk_scrim_style;
    Node* disk_title = nullptr;
    Node* disk_message = nullptr;
    Node* disk_detail = nullptr;
    Node* disk_cancel_button = nullptr;
    Node* disk_reload_button = nullptr;
    Node* disk_overwrite_button = nullptr;
    Panel_Anim disk_anim;
    Node* disk_anim_node = nullptr;
    bool disk_banner_open = false;
    bool disk_modal_save_mode = false;  // shown by saving (Overwrite offered), not by the poll
    bool disk_modal_exists = false;     // the file existed when the banner was shown
    uint64_t disk_modal_file_uid = 0;   // the file the banner is about
    bool disk_notice_shown = false;
    // The run of failed stores of the unsaved text last told on the status line.
    uint64_t store_failure_streak_shown = 0;
    // Why the last file_screen_open_file could not read its file; empty when it could.
    std::string open_error;

    Node* root = nullptr;
    Node* update_node = nullptr;
};

// Builds the record, its panes and the Screen; null only when memory runs out.
Screen* file_screen(const File_Screen_Options& options);
File_Screen* file_screen_state(Screen* screen);
// The grain and icons the screen shows, for decoding ahead of its build (the textures are the
// image cache's and outlive the screen).
std::vector<Image_Request> file_screen_image_requests();
// The destroy procedure of the screen's update node.
void file_destroy(void* user);

// Binding a project slot and opening files.
void file_screen_bind_project(File_Screen* fs, const Project_Summary& summary);
void file_screen_detach_project(File_Screen* fs);
void file_screen_store_panes(File_Screen* fs);
void file_screen_focus_editor(File_Screen* fs);
bool file_screen_open_file(int64_t slot, std::string_view path, int64_t line, int64_t column, bool jump);
void file_sync_language(Project* project, Project_File* file, const std::string& resolved_path);
void project_file_lsp_stop(Project* project);
// Leaving or replacing the project in a slot: asks through the unsaved-changes modal when the
// slot has unsaved files, else closes it (or opens pending_folder in it) at once.
void file_close_modal_show(File_Screen* fs, int64_t slot);
// Quitting when the unsaved text could not be stored: says why and offers to try again or to
// quit without it (the unsaved-changes modal, kind 2).
void file_quit_store_failed_show(File_Screen* fs, std::string_view reason);

// Shell-side forms taking the Screen.
inline void file_screen_bind_project(Screen* s, const Project_Summary& summary) {
    file_screen_bind_project(file_screen_state(s), summary);
}
inline void file_screen_detach_project(Screen* s) { file_screen_detach_project(file_screen_state(s)); }
inline void file_screen_store_panes(Screen* s) { file_screen_store_panes(file_screen_state(s)); }
inline void file_screen_focus_editor(Screen* s) { file_screen_focus_editor(file_screen_state(s)); }

// Panes (the parts of the split tree the binding needs).
void file_pane_activate(File_Screen* fs, int64_t pane, bool focus);
bool file_pane_show_file(File_Screen* fs, int64_t pane, Project* project, Project_File* file,
                         const Project_Pane* saved, int64_t line, int64_t column, bool jump);
void file_rebuild_pane_layout(File_Screen* fs);
Node* file_build_split_node(File_Screen* fs, int64_t node);
void file_store_pane(File_Screen* fs, int64_t pane);

// Labels.
void file_refresh_pane_title(File_Screen* fs, int64_t pane);
void file_refresh_top_labels(File_Screen* fs);
void file_refresh_language_label(File_Screen* fs);
void file_refresh_cursor_label(File_Screen* fs);
void file_refresh_mode_label(File_Screen* fs);
// Shows or hides a node through its style copy; nothing when the value does not change.
void file_set_shown(Node* node, Style& copy, bool shown);
// Closes the fuzzy popup and clears its state; with restore_focus the active pane takes the focus.
void file_fuzzy_close(File_Screen* fs, bool restore_focus);
// Where browsing starts: the active file's folder, else the project root, else the home folder.
std::string file_browse_folder(const File_Screen* fs);
// Opens the explorer in a mode (0 browse, 1 open folder, 2 new file), returning to this screen.
void file_open_explorer(File_Screen* fs, uint32_t mode, const std::string& folder);
// The mode's label text.
std::string_view file_mode_name(Key_Mode mode);

// The node tree (built once by file_screen).
Node* file_screen_build(File_Screen* fs);
void file_build_pane_nodes(File_Screen* fs, int64_t pane);
void file_screen_build_overlays(File_Screen* fs, Node* root);
Node* file_build_text(std::string_view label);
Node* file_build_bar_button(File_Screen* fs, void (*click)(void*), float max_width_rem, Node* label);
Node* file_build_button(void* user, std::string_view label, void (*click)(void*), bool primary, bool danger,
                        int32_t tab_index);
Node* file_build_button_box(void* user);

// The folder part of a path (before its last "/" or "\\"), "." for an empty path.
std::string_view path_dir_or_dot(std::string_view path);

}  // namespace qv
