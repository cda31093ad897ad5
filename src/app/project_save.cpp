#include "app/project_save.h"

#include "app/session.h"
#include "core/editor.h"
#include "platform/files.h"

namespace qv {

bool app_save_project_file(Project& p, Project_File& f, std::string* error) {
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    std::string path = project_resolve_path_for(&p, &f);
    if (path.empty()) return fail("the file has no path");
    if (!f.buffer) {
        // Only the snapshot holds the unsaved text; the disk's own text is no stand-in for it.
        if (f.dirty_buffer.empty()) return fail("nothing to save");
        if (project_file_load(&p, &f) != Attach_Status::Ok || !f.buffer) return fail("the unsaved text cannot be read");
    }
    if (f.dirty_buffer_unread) return fail("the unsaved text cannot be read");
    bool exists = file_stat(path).has_value();
    // A file that was never on disk is created; one changed or deleted since loading is not
    // written over.
    bool never_on_disk = !f.disk_stamp_valid && !exists;
    if (!never_on_disk && (!exists || !f.disk_stamp_valid || project_file_disk_changed(&f, path).changed)) {
        f.disk_changed = true;
        return fail(exists ? "changed on disk" : "deleted on disk");
    }
    if (!buffer_write_raw(f.buffer.get(), path, error)) return false;
    f.buffer->modified = false;
    f.disk_changed = false;
    project_file_stamp(&f, path);
    if (!f.dirty_buffer.empty()) {
        // Only snapshots in the session's own folder are ever deleted.
        if (session_snapshot_path_ok(f.dirty_buffer)) remove_file(f.dirty_buffer);
        f.dirty_buffer.clear();
    }
    return true;
}

}  // namespace qv
