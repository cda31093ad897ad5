// Edits of a file's text through an editor: applying and finishing an edit, the per-file undo and
// redo lists, the edit log, edits sent by a language server, and saving.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/buffer.h"

namespace qv {

struct Editor;
struct Project_File;

// One undo or redo step. start is where the replacement really happened (after clamping).
struct History_Entry {
    int64_t start = 0;
    std::string old_text;
    std::string new_text;
    int64_t cursor_before = 0;
    int64_t anchor_before = 0;
    int64_t cursor_after = 0;
    int64_t anchor_after = 0;
};

// A language-server text edit resolved to a byte range of a buffer (start <= end); new_text is
// borrowed from the edit it was made from.
struct LSP_Resolved_Edit {
    int64_t start = 0;
    int64_t end = 0;
    std::string_view new_text;
};

inline constexpr size_t edit_log_capacity = 64;

// Replaces [start, end) with text. With record, and a file record attached, the step goes onto the
// file's undo list (clear_redo empties redo first).
Buffer_Edit editor_apply_edit(Editor& e, int64_t start, int64_t end, std::string_view text, bool record,
                              bool clear_redo);
// Places the caret, stores it into the file record, logs the edit and announces it.
void editor_finish_edit(Editor& e, const Buffer_Edit& edit, std::string_view inserted, int64_t cursor,
                        int64_t anchor);
void editor_history_clear_redo(Project_File& f);
void editor_history_destroy(Project_File& f);
// Both do nothing (and answer false) when there is nothing to undo or redo.
bool editor_undo(Editor& e);
bool editor_redo(Editor& e);
// Language-server edits of one text as one replacement: [start, end) becomes text. Ranges are
// clamped, an edit overlapping an earlier one is dropped, and shifts lists (position, change in
// length) per kept edit for moving offsets. Nothing when the text would not change.
struct Composed_Edit {
    int64_t start = 0;
    int64_t end = 0;
    std::string text;
    std::vector<std::pair<int64_t, int64_t>> shifts;
};
std::optional<Composed_Edit> lsp_edits_compose(const Buffer& b, std::span<const LSP_Resolved_Edit> edits);
// Where an offset of the text before the edit lands after it (edits before it move it).
int64_t composed_edit_map(const Composed_Edit& c, int64_t offset);
// Applies the edits as one replacement and one undo step; true when the text changed.
bool editor_apply_lsp_edits(Editor& e, std::span<const LSP_Resolved_Edit> edits);
// Writes the buffer to the editor's path; false (with everything left as it was) on failure.
bool editor_save(Editor& e, std::string* error = nullptr);

}  // namespace qv
