// The unsaved-changes modal as the project slots open it. Its rows and buttons act with the
// closing flow; until then Escape closes it and nothing is lost.
#include "app/app_state.h"
#include "screens/file_screen/file_screen.h"

namespace qv {

void file_close_modal_show(File_Screen* fs, int64_t slot) {
    App_State& app = app_state();
    if (!fs || slot < 0 || slot >= project_slot_count || !app.project_used[size_t(slot)]) return;
    bool unsaved = false;
    for (const auto& f : app.projects[size_t(slot)].files) unsaved |= project_file_has_unsaved(f.get());
    if (!unsaved) return;
    fs->unsaved_modal_open = true;
    fs->modal_slot = slot;
    if (fs->unsaved_scrim) file_set_shown(fs->unsaved_scrim, fs->unsaved_scrim_style, true);
}

}  // namespace qv
