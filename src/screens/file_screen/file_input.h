// Keys, characters, pointer and wheel input of the file editing screen, the actions they run,
// the status bar's language-server block and notices, and saving the active file.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/key_action.h"
#include "core/key_codes.h"
#include "core/key_mode.h"
#include "ui/geometry.h"

namespace qv {

struct File_Screen;
struct Language_Def;
struct Pointer_Event;
enum class LSP_Status : int64_t;

// The screen's key hook (installed on its Screen): true when the key was consumed.
bool file_screen_key_hook(void* user, int32_t key, int32_t mods);
bool file_screen_key(File_Screen* fs, int32_t key, uint32_t mods);
Key_Mode file_key_mode(const File_Screen* fs);
bool file_accepts_text_input(const File_Screen* fs, int32_t key, uint32_t mods);
bool file_handle_action(File_Screen* fs, Key_Action action, int32_t key, uint32_t mods);
void file_switch_project_slot(int64_t slot);
// The editor's copy and paste go to the window system's clipboard (unless one is installed).
void file_screen_install_clipboard();

// Pane handlers; user is the pane's Pane_Handler_Context.
void file_pane_pointer(void* user, const Pointer_Event* event);
void file_pane_drag(void* user, Vec2 position);
bool file_pane_key(void* user, int32_t key, int32_t mods);
void file_pane_char(void* user, int32_t code_point);
void file_pane_scroll(void* user, float dx, float dy);

// Status bar.
struct Lsp_Status_Label {
    Color color;
    std::string text;
    std::string server;
};
Lsp_Status_Label file_lsp_status_label(const File_Screen* fs, const Language_Def* language, bool has_client,
                                       LSP_Status status, bool gave_up);
// The server command's short name: its last path element without a "-language-server" suffix.
std::string file_lsp_server_name(std::string_view command);
void file_update_status(File_Screen* fs);
void file_set_notice(File_Screen* fs, std::string_view text);
void file_refresh_all_pane_titles(File_Screen* fs);

// The per-frame procedure of the screen's update node (dt in seconds).
void file_screen_update(void* user, float dt);

// Saving.
void file_save_active(File_Screen* fs, bool text_key);

}  // namespace qv
