// Key-map actions on an editor: mode changes, motions with and without selection, clipboard and
// selection commands, undo and redo, and the Insert-mode editing keys with automatic indentation.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/key_action.h"

namespace qv {

struct Editor;

// The clipboard the editor copies to and pastes from. The shell installs the window system's;
// tests install their own. With nothing installed, copy and cut fail (so cut never deletes text
// that went nowhere) and paste finds nothing.
struct Editor_Clipboard {
    void (*set)(std::string_view text) = nullptr;
    // False when there is no text (or no window to ask).
    bool (*get)(std::string& text) = nullptr;
};
Editor_Clipboard& editor_clipboard();

// Runs an action; true when it belongs to the editor (even when it changed nothing). key and
// mods are the GLFW key code and modifier mask of the press that triggered it.
bool editor_handle_action(Editor& e, Key_Action action, int32_t key, uint32_t mods);

bool editor_copy_selection(Editor& e);
bool editor_cut_selection(Editor& e);
bool editor_delete_selection(Editor& e);
bool editor_paste(Editor& e);
void editor_backspace(Editor& e);
void editor_delete_forward(Editor& e);
void editor_insert_newline(Editor& e);
void editor_insert_tab(Editor& e);
// True when the text ends with a block opener: ( [ { : => then do begin else try finally repeat.
bool editor_line_opens_block(std::string_view text);
// Before a typed ")", "]" or "}" on a line that is only indentation so far: removes one unit.
void editor_auto_dedent_closing(Editor& e);

}  // namespace qv
