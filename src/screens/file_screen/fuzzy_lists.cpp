// The popup's listings of what is open: the ten project slots and the project's open files.
#include <cstdio>

#include "app/app_state.h"
#include "screens/file_screen/file_fuzzy.h"

namespace qv {

namespace {

bool project_has_unsaved(const Project& p) {
    for (const auto& f : p.files)
        if (project_file_has_unsaved(f.get())) return true;
    return false;
}

// An empty path gives ".", the same base name the scorer uses for an empty candidate. Either slash
// separates, and a path ending in one gives an empty name.
std::string_view base_name(std::string_view path) {
    if (path.empty()) return ".";
    size_t cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The score is set before the insert, which sorts by it. For "main.cpp", the query "ma" starts the
// stem and scores the length, 8, while "mn" is two edits away and scores 2008. An empty query
// scores every row 0, so shorter target plus title goes first, and once ten rows are held a
// further tie is dropped.
void keep(File_Screen* fs, Fuzzy_Result&& r) {
    if (!fs->fuzzy_query.empty() && !file_fuzzy_subsequence(fs->fuzzy_query, r.title)) return;
    r.score = file_fuzzy_score(fs->fuzzy_query, r.title);
    file_fuzzy_ranked_insert(fs, std::move(r));
}

}  // namespace

void file_fuzzy_refresh_projects(File_Screen* fs) {
    if (!fs) return;
    App_State& app = app_state();
    file_fuzzy_clear_results(fs);
    for (int64_t slot = 0; slot < project_slot_count; ++slot) {
        Fuzzy_Result r;
        r.column = slot;
        bool used = app.project_used[size_t(slot)];
        char buf[64];
        if (used) {
            const Project& p = app.projects[size_t(slot)];
            std::snprintf(buf, sizeof buf, "P%d  ", int(slot + 1));
            // The name is joined outside buf, so a long one is not cut at 64 bytes.
            r.title = std::string(buf) + p.name;
            r.unsaved = project_has_unsaved(p);
            r.active = slot == app.active_slot;
        } else {
            const char* note = slot == 0 ? "    permanent" : app.active_slot >= 0 ? "    clone current" : "";
            std::snprintf(buf, sizeof buf, "P%d  Empty slot%s", int(slot + 1), note);
            r.title = buf;
        }
        keep(fs, std::move(r));
    }
    if (fs->fuzzy_results.empty()) file_fuzzy_set_placeholder(fs, "No projects");
    else file_fuzzy_update_list(fs);
}

void file_fuzzy_refresh_open_files(File_Screen* fs) {
    if (!fs) return;
    file_fuzzy_clear_results(fs);
    Project* p = fs->bound ? fs->summary.project : nullptr;
    if (!p) {
        file_fuzzy_set_placeholder(fs, "No project open");
        return;
    }
    Project_File* active = project_active_file(*p);
    for (size_t i = 0; i < p->files.size(); ++i) {
        const Project_File* f = p->files[i].get();
        Fuzzy_Result r;
        r.target = f->untitled ? f->untitled_name : f->path;
        r.file_uid = int64_t(f->uid);
        // Holds the index in the project's file list here, not a text line.
        r.line = int64_t(i);
        r.column = 0;
        r.unsaved = project_file_has_unsaved(f);
        r.active = f == active;
        // Only the file name is matched and scored, so a query cannot hit a folder.
        r.title = f->untitled ? f->untitled_name : std::string(base_name(f->path));
        keep(fs, std::move(r));
    }
    // Also reached when files are open but the query filters out every one.
    if (fs->fuzzy_results.empty()) file_fuzzy_set_placeholder(fs, "No open files");
    else file_fuzzy_update_list(fs);
}

}  // namespace qv
