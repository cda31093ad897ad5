// Saving the active file to its own path: never over a copy on disk that changed or vanished
// since it was loaded, always through the atomic writer so a failed save leaves the old file.
#include <cstdio>

#include "core/edit_history.h"
#include "platform/files.h"
#include "screens/file_screen/file_disk.h"
#include "screens/file_screen/file_input.h"
#include "screens/file_screen/file_save_dialog.h"
#include "screens/file_screen/file_screen.h"

namespace qv {

void file_save_active(File_Screen* fs, bool text_key) {
    if (!fs || fs->save_dialog_open) return;
    Editor* e = fs->active_editor;
    Project_File* f = e ? e->file : nullptr;
    if (!e || !e->buffer || !f) return;
    // 1.
    if (fs->fuzzy_open && fs->fuzzy_mode == Fuzzy_Mode::Completion) file_fuzzy_close(fs, true);
    // 2. Files without a path are named in the save dialog.
    if (f->untitled || f->path.empty() || e->path.empty()) {
        Project* p = fs->bound ? fs->summary.project : nullptr;
        for (size_t i = 0; p && i < p->files.size(); ++i)
            if (p->files[i].get() == f) file_save_modal_show(fs, int64_t(i), 0, text_key);
        return;
    }
    // 3.
    const std::string& path = e->path;
    bool exists = file_stat(path).has_value();
    Disk_Check check = project_file_disk_changed(f, path);
    // A file that was never on disk (named on the command line, say) is created; one whose copy
    // changed or went away since it was loaded is not written over.
    bool never_on_disk = !f->disk_stamp_valid && !exists;
    if (!never_on_disk && (!exists || !f->disk_stamp_valid || check.changed)) {
        f->disk_changed = true;
        file_set_notice(fs, exists ? "⚠ CHANGED ON DISK" : "⚠ DELETED ON DISK");
        file_disk_banner_show(fs, true);
        file_update_status(fs);
        return;
    }
    // 4.
    if (fs->disk_banner_open) file_disk_banner_hide(fs, false);
    std::string error;
    if (!editor_save(*e, &error)) {
        std::fprintf(stderr, "[save] %s: %s\n", path.c_str(), error.c_str());
        file_set_notice(fs, "SAVE FAILED: " + error_reason(error));
        file_update_status(fs);
        return;
    }
    fs->disk_notice_shown = false;
    file_set_notice(fs, "");
    file_refresh_top_labels(fs);
    file_refresh_cursor_label(fs);
    file_update_status(fs);
    file_refresh_all_pane_titles(fs);
}

}  // namespace qv
