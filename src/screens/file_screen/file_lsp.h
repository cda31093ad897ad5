// The screen's uses of the language server's answers: diagnostics (the one under the caret,
// jumping, the panel and the status-bar count), the hover popup (mouse dwell, keyboard hover,
// signature help, placement) and the per-frame drain of the server's events.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/key_action.h"
#include "lsp/lsp_records.h"
#include "ui/geometry.h"

namespace qv {

struct File_Screen;
struct Font_Set;
struct LSP_Diagnostic_Set;

inline constexpr int64_t hover_trigger_mouse = 1;
inline constexpr int64_t hover_trigger_keyboard = 2;
inline constexpr int64_t hover_none = 0, hover_dwelling = 1, hover_requested = 2, hover_shown = 3;

// Diagnostics.
bool file_diagnostic_at_cursor(File_Screen* fs, LSP_Diagnostic* out);
void file_diagnostics_jump(File_Screen* fs, int64_t direction);
std::string file_diagnostics_format(const LSP_Diagnostic_Set* set);
void file_diagnostics_panel_refresh(File_Screen* fs);
void file_diagnostics_panel_show(File_Screen* fs);
void file_diagnostics_panel_hide(File_Screen* fs);
// The status-bar label's click handler (user = the screen).
void file_diagnostics_panel_toggle(void* user);
// Per frame: the count label, its colour, and keeping an open panel on the active set.
void file_diagnostics_label_step(File_Screen* fs);

// Hover.
struct Hover_Target {
    uint64_t version = 0;
    int64_t word_start = 0, word_end = 0;
    int64_t line = 0, character = 0;
};
void file_hover_show(File_Screen* fs, std::string_view text, const Font_Set* font, int64_t trigger);
void file_hover_hide(File_Screen* fs);
void file_hover_place(File_Screen* fs);
bool file_hover_contains_point(File_Screen* fs, Vec2 point);
bool file_hover_offset_at_point(File_Screen* fs, Vec2 point, Hover_Target* target);
std::string file_hover_format_text(std::string_view text);
// The HOVER action: the diagnostic at the caret, else a keyboard request to the server.
void file_hover_keyboard(File_Screen* fs);
// Per frame: the pointer and the dwell (before the event drain), and the shown popup's check.
void file_hover_track(File_Screen* fs, float dt);
void file_hover_check_shown(File_Screen* fs);

// Language-server edits (renames, code actions, a server's workspace/applyEdit, formatting).
struct Workspace_Edit_Outcome {
    bool applied = false;
    std::string failure;  // names the first document that failed; empty when applied
    int64_t documents = 0;  // documents changed
};
// Applies every document of the edit or none: the active editor through its undo history,
// other open files in memory (loading an unloaded one first), closed files on disk through the
// atomic writer. A document that cannot take its edits (not a file: URI, unreadable, read-only,
// edited since the server computed the edit) fails the whole edit before anything changes.
// expect_uri/expect_version: the document and version the request was made at (a rename), which
// its unversioned edits must still fit; 0 checks nothing.
Workspace_Edit_Outcome file_lsp_apply_workspace_edit(File_Screen* fs, const LSP_Workspace_Edit& edit,
                                                     std::string_view expect_uri = {}, int64_t expect_version = 0);
// The chosen code action: its edit, then its command as workspace/executeCommand.
void file_lsp_apply_code_action(File_Screen* fs, const LSP_Code_Action& action, std::string_view uri,
                                int64_t version);
// Enter in Rename symbol: sends the rename with the trimmed name (nothing for an empty one).
void file_lsp_rename_accept(File_Screen* fs);
// The answers that fill the fuzzy popup.
void file_lsp_show_references(File_Screen* fs, LSP_Event& event);
void file_lsp_show_code_actions(File_Screen* fs, LSP_Event& event);
void file_lsp_show_symbols(File_Screen* fs, LSP_Event& event);
void file_lsp_handle_workspace_edit(File_Screen* fs, LSP_Event& event);
void file_lsp_handle_formatting(File_Screen* fs, LSP_Event& event);
// The actions that ask the server (references, rename, formatting, code actions, symbols).
void file_lsp_request_action(File_Screen* fs, Key_Action action, int32_t key, uint32_t mods);

// Per frame: handles every waiting language-server event, oldest first.
void file_lsp_drain_events(File_Screen* fs);
void file_lsp_handle_event(File_Screen* fs, LSP_Event& event);

}  // namespace qv
