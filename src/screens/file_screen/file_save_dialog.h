// The save dialog (saving under a new name, and untitled files) and the unsaved-changes modal
// that guards closing a file, closing a project and opening another folder over it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

struct File_Screen;
struct Node;

// SAVE_AS: the dialog for the active file. text_key: the key that ran it also types a character.
void file_save_as(File_Screen* fs, bool text_key);
// Opens the dialog for files[file_index] of the bound project; then: 0 nothing, 1 close the file,
// 2 or 3 go on with the unsaved-changes modal's Save all afterwards.
void file_save_modal_show(File_Screen* fs, int64_t file_index, int64_t then, bool swallow_char);
void file_save_modal_set_dir(File_Screen* fs, const std::string& path);
// The path Enter would write (absolute), or empty.
std::string file_save_target(const File_Screen* fs);
void file_save_update_preview(File_Screen* fs);
void file_save_name_changed(void* user, std::string_view text);
void file_save_move_selection(File_Screen* fs, int64_t delta);
Node* file_save_build_row(void* user, int64_t index);
// Hides the dialog and forgets a pending overwrite; the focus is the caller's.
void file_save_modal_close(File_Screen* fs);
// Writes the dialog's file under the chosen name and re-keys it (errors go to the dialog's line).
void file_save_modal_commit(File_Screen* fs);
// The dialog's keys while it is open: true when consumed.
bool file_save_dialog_key(File_Screen* fs, int32_t key, uint32_t mods);
// The per-frame sync of the folder list's row count and selection.
void file_save_list_sync(File_Screen* fs);
// Scrolls a list so that a row stays in view (rows of height h with gaps g, in pixels).
void file_list_keep_in_view(Node* list, int64_t selection, int64_t count, float h, float g);

// Closing with unsaved changes.
// CLOSE_FILE for a file only this pane shows, with unsaved content: asks through the modal.
void file_close_file_ask(File_Screen* fs);
void file_close_project_request(File_Screen* fs);
void file_pending_open_clear(File_Screen* fs);
void file_close_cancel_click(void* user);
void file_close_discard_click(void* user);
void file_close_save_click(void* user);

}  // namespace qv
