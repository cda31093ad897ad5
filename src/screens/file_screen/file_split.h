// Changing the file screen's split tree: splitting and closing panes, moving between them by
// direction, and what a pane shows when a file leaves it or leaves the project.
#pragma once
#include <cstdint>

#include "core/key_action.h"

namespace qv {

struct File_Screen;

// Splits the active pane (axis 0 side by side, 1 stacked); the new pane shows the same file at
// the same caret and scroll and becomes active with the focus. Nothing past 8 panes or 15 nodes.
void file_split_pane(File_Screen* fs, int64_t axis);
// Closes the active pane (never the last one); the first pane of the remaining tree becomes active.
void file_close_pane(File_Screen* fs);
// Activates the nearest laid-out pane in the direction (dx, dy), one of them 0 and the other
// -1 or 1; nothing when there is none.
void file_focus_pane_direction(File_Screen* fs, float dx, float dy);
// Panes in use whose editor shows the project file with that uid (every pane without a project).
int64_t file_count_panes_showing(const File_Screen* fs, uint64_t uid);
// After the file with that uid left the active pane: shows another project file there (one no
// pane shows first), else closes the pane, else leaves it empty.
void file_pane_close_file(File_Screen* fs, uint64_t uid);
// Removes files[index] from the bound project; every pane showing it lets go of it first.
void file_drop_project_file(File_Screen* fs, int64_t index, bool remove_snapshot);

enum class Close_File_Result {
    Done,      // closed in this pane, or in the project (or nothing to close)
    Unsaved,   // the file has unsaved changes and only this pane shows it: the user must decide
};
// SPLIT_VERTICAL, SPLIT_HORIZONTAL, CLOSE_PANE and PANE_LEFT/RIGHT/UP/DOWN; others do nothing.
void file_pane_action(File_Screen* fs, Key_Action a);

// CLOSE_FILE: a file that other panes show too leaves only the active pane; a file with no unsaved
// changes is closed at once.
Close_File_Result file_close_file_request(File_Screen* fs);

}  // namespace qv
