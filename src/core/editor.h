// The editing state of one pane: the attached file and its buffer, caret and selection, scroll
// targets, the column vertical motion aims for, and the modal state. Caret motions live here.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "core/buffer.h"
#include "core/key_mode.h"

namespace qv {

struct Project;
struct Project_File;
struct Project_Pane;

struct Editor {
    Buffer* buffer = nullptr;
    std::string path;
    Project* project = nullptr;
    Project_File* file = nullptr;
    bool owns_buffer = false;
    int64_t cursor = 0;
    int64_t anchor = 0;
    double scroll = 0;
    double scroll_visual = 0;
    bool follow_cursor = true;
    float scroll_x = 0;
    float scroll_x_visual = 0;
    bool follow_cursor_x = true;
    int64_t scroll_axis = 0;
    float scroll_axis_timer = 0;
    int64_t desired_column = -1;
    int64_t visible_lines = 1;
    Key_Mode mode = Key_Mode::Normal;
    bool swallow_char = false;
    uint8_t swallow_frames = 0;
    bool pair_pending = false;
    std::unique_ptr<Buffer> own_buffer;  // the private buffer when owns_buffer
};

enum class Attach_Status {
    Ok,
    // Shown from the file on disk because its unsaved snapshot could not be read; the snapshot is
    // kept (the caller should say so).
    Snapshot_Unreadable,
    // The file exists but cannot be read: nothing is attached and nothing was changed, so no save
    // can write an empty text over it. The caller shows the failure.
    File_Unreadable,
};

// Gives a file record its buffer when it has none: its unsaved snapshot first, then the file on
// disk, else an empty text for a file that does not exist yet.
Attach_Status project_file_load(Project* project, Project_File* file, std::string* error = nullptr);
// Shows a file (or, with no project or file, a private empty buffer). view may be null.
Attach_Status editor_attach_file(Editor& e, Project* project, Project_File* file, const Project_Pane* view,
                                 std::string* error = nullptr);
void editor_detach(Editor& e);
void project_file_store_editor_state(Editor& e);

void editor_move_left(Editor& e, bool extend);
void editor_move_right(Editor& e, bool extend);
void editor_move_word_left(Editor& e, bool extend);
void editor_move_word_right(Editor& e, bool extend);
void editor_move_vertical(Editor& e, int64_t count, bool extend);
void editor_move_line_start(Editor& e, bool extend);
void editor_move_line_end(Editor& e, bool extend);
void editor_clamp_cursor_to_view(Editor& e);

}  // namespace qv
