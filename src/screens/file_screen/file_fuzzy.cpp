// The fuzzy popup: opening, closing and its state.
#include "screens/file_screen/file_screen.h"
#include "ui/focus.h"

namespace qv {

void file_fuzzy_close(File_Screen* fs, bool restore_focus) {
    if (!fs) return;
    fs->fuzzy_open = false;
    if (fs->fuzzy_scrim) file_set_shown(fs->fuzzy_scrim, fs->fuzzy_scrim_style, false);
    fs->auto_complete_pending = false;
    fs->auto_complete_timer = 0;
    fs->auto_complete_trigger = 0;
    if (restore_focus && fs->active_input) set_focus(fs->active_input);
}

}  // namespace qv
