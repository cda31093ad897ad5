// Opening the explorer from the file screen, which it returns to.
#include "app/app_state.h"
#include "platform/system.h"
#include "screens/explorer.h"
#include "screens/file_screen/file_screen.h"

namespace qv {

// Picks a folder to browse from and opens the explorer there: the active file's folder comes
// first, then the project root, then the home folder.
std::string file_browse_folder(const File_Screen* fs) {
    if (!fs) return home_folder();
    const Editor* e = fs->active_editor;
    // An editor whose file has no path falls through to the project root.
    if (e && e->file && !e->file->path.empty()) {
        std::string_view dir = path_dir_or_dot(e->path);
        return dir.empty() ? std::string(".") : std::string(dir);
    }
    if (fs->summary.project && !fs->summary.project->root.empty()) return fs->summary.project->root;
    return home_folder();
}

void file_open_explorer(File_Screen* fs, uint32_t mode, const std::string& folder) {
    if (!fs) return;
    explorer_open(mode, folder, app_state().file_screen);
}

}  // namespace qv
