// Splitting, closing and moving between the panes of the bound project's split tree. The tree
// itself (its limits and its checks) is the project's; here the screen's panes follow it.
#include "screens/file_screen/file_split.h"

#include <cmath>

#include "app/session.h"
#include "core/pane_tree.h"
#include "platform/files.h"
#include "screens/file_screen/file_screen.h"

namespace qv {

namespace {

Project* bound_project(const File_Screen* fs) { return fs && fs->bound ? fs->summary.project : nullptr; }

bool pane_index_ok(int64_t i) { return i >= 0 && i < file_pane_count; }

// The pane's record keeps its slot but no file and no view; the editor shows nothing.
void empty_pane(File_Screen* fs, Project* p, int64_t i) {
    File_Pane& pane = fs->panes[size_t(i)];
    if (p) {
        Project_Pane& pp = p->panes[size_t(i)];
        if (pp.used) pp = Project_Pane{.used = true};
    }
    editor_surface_reset(&pane.surface);
    if (pane.editor.buffer || pane.editor.file) editor_detach(pane.editor);
    editor_attach_file(pane.editor, p, nullptr, nullptr);
    pane.surface.has_file = false;
    file_refresh_pane_title(fs, i);
}

void refresh_file_labels(File_Screen* fs) {
    file_refresh_top_labels(fs);
    file_refresh_language_label(fs);
    file_refresh_cursor_label(fs);
}

}  // namespace

void file_split_pane(File_Screen* fs, int64_t axis) {
    Project* p = bound_project(fs);
    // 1.
    if (!p || !fs->active_editor || p->pane_count >= project_pane_capacity) return;
    int64_t e = fs->active_pane;
    if (!pane_index_ok(e) || !p->panes[size_t(e)].used) return;
    file_store_pane(fs, e);
    Editor& ed = *fs->active_editor;
    Project_Pane state;
    state.used = true;
    state.view_valid = true;
    if (ed.buffer) {
        state.cursor = ed.cursor;
        state.anchor = ed.anchor;
        state.desired_column = ed.desired_column;
        state.scroll = ed.scroll;
        state.scroll_x = ed.scroll_x;
    }
    // 2-4. The limits, the leaf and the free slot are the tree's own checks.
    std::optional<int64_t> h = project_split_pane(*p, e, axis == 0 ? 0 : 1);
    if (!h) return;
    // 5.
    file_pane_show_file(fs, *h, p, ed.file, &state, 0, 0, false);
    file_rebuild_pane_layout(fs);
    file_pane_activate(fs, *h, true);
}

void file_close_pane(File_Screen* fs) {
    Project* p = bound_project(fs);
    // 1.
    if (!p || !fs->active_editor || p->pane_count < 2) return;
    int64_t b = fs->active_pane;
    if (!pane_index_ok(b)) return;
    file_store_pane(fs, b);
    if (!p->panes[size_t(b)].used) return;
    // 2-3. Refused (nothing changed) when b is not a leaf of a proper tree or nothing would be left.
    if (!project_close_pane(*p, b)) return;
    int64_t next = p->active_pane;
    // 4.
    File_Pane& pane = fs->panes[size_t(b)];
    if (pane.editor.buffer || pane.editor.file) editor_detach(pane.editor);
    editor_surface_reset(&pane.surface);
    pane.surface.has_file = false;
    pane.surface.primary = false;
    pane.surface.cursor_label = nullptr;
    file_refresh_pane_title(fs, b);
    // 5.
    file_rebuild_pane_layout(fs);
    if (pane_index_ok(next)) file_pane_activate(fs, next, true);
}

void file_focus_pane_direction(File_Screen* fs, float dx, float dy) {
    Project* p = bound_project(fs);
    // 1.
    if (!p || !pane_index_ok(fs->active_pane)) return;
    const File_Pane& active = fs->panes[size_t(fs->active_pane)];
    if (!active.pane_root || !active.root_attached) return;
    Rect a = active.pane_root->rect;
    if (!(a.w > 0 && a.h > 0)) return;
    float acx = a.x + a.w * 0.5f, acy = a.y + a.h * 0.5f;
    // 2-3.
    double best_score = 1e30;
    int64_t best = -1;
    for (int64_t i = 0; i < file_pane_count; ++i) {
        const File_Pane& pane = fs->panes[size_t(i)];
        // A pane that is not in the layout keeps the rectangle of an older one.
        if (i == fs->active_pane || !p->panes[size_t(i)].used || !pane.pane_root || !pane.root_attached) continue;
        Rect r = pane.pane_root->rect;
        if (!(r.w > 0 && r.h > 0)) continue;
        float bcx = r.x + r.w * 0.5f, bcy = r.y + r.h * 0.5f;
        float overlap = dx != 0 ? std::min(a.y + a.h, r.y + r.h) - std::max(a.y, r.y)
                                : std::min(a.x + a.w, r.x + r.w) - std::max(a.x, r.x);
        if (!(overlap > 0)) continue;
        bool ahead = (dx < 0 && bcx < acx - 1) || (dx > 0 && bcx > acx + 1) || (dy < 0 && bcy < acy - 1) ||
                     (dy > 0 && bcy > acy + 1);
        if (!ahead) continue;
        double along = dx != 0 ? std::fabs(bcx - acx) : std::fabs(bcy - acy);
        double across = dx != 0 ? std::fabs(bcy - acy) : std::fabs(bcx - acx);
        double score = along + 0.35 * across;
        if (score < best_score) {
            best_score = score;
            best = i;
        }
    }
    if (best >= 0) file_pane_activate(fs, best, true);
}

int64_t file_count_panes_showing(const File_Screen* fs, uint64_t uid) {
    if (!fs) return 0;
    const Project* p = bound_project(fs);
    int64_t n = 0;
    for (int64_t i = 0; i < file_pane_count; ++i) {
        if (p && !p->panes[size_t(i)].used) continue;
        const Project_File* f = fs->panes[size_t(i)].editor.file;
        if (f && f->uid == uid) ++n;
    }
    return n;
}

void file_pane_close_file(File_Screen* fs, uint64_t uid) {
    Project* p = bound_project(fs);
    // 1.
    if (!p || !pane_index_ok(fs->active_pane)) return;
    int64_t a = fs->active_pane;
    Project_File* next = nullptr;
    for (auto& f : p->files)
        if (f && f->uid != uid && file_count_panes_showing(fs, f->uid) == 0) {
            next = f.get();
            break;
        }
    if (!next)
        for (auto& f : p->files)
            if (f && f->uid != uid) {
                next = f.get();
                break;
            }
    if (next) {
        Project_Pane fresh;
        file_pane_show_file(fs, a, p, next, &fresh, 0, 0, false);
    } else if (p->pane_count > 1) {
        // 2.
        file_close_pane(fs);
        return;
    } else {
        empty_pane(fs, p, a);
    }
    // 3.
    file_pane_activate(fs, a, true);
    refresh_file_labels(fs);
}

void file_drop_project_file(File_Screen* fs, int64_t index, bool remove_snapshot) {
    Project* p = bound_project(fs);
    // 1.
    if (!p || index < 0 || index >= int64_t(p->files.size()) || !p->files[size_t(index)]) return;
    Project_File& f = *p->files[size_t(index)];
    uint64_t uid = f.uid;
    std::string snapshot = f.dirty_buffer;
    // 2. Every pane on the file lets go of it, not only the active one: an editor left on a
    // destroyed record would read freed memory.
    for (int64_t i = 0; i < file_pane_count; ++i)
        if (fs->panes[size_t(i)].editor.file == &f) empty_pane(fs, p, i);
    // 3. Only snapshots in the session's own folder are ever deleted.
    if (remove_snapshot && !snapshot.empty() && session_snapshot_path_ok(snapshot)) remove_file(snapshot);
    // 4. Destroying the record also clears the project's pointer to its highlighting worker.
    project_close_file(*p, index);
    // 5.
    file_pane_close_file(fs, uid);
}

void file_pane_action(File_Screen* fs, Key_Action a) {
    switch (a) {
        case Key_Action::SPLIT_VERTICAL: file_split_pane(fs, 0); break;
        case Key_Action::SPLIT_HORIZONTAL: file_split_pane(fs, 1); break;
        case Key_Action::CLOSE_PANE: file_close_pane(fs); break;
        case Key_Action::PANE_LEFT: file_focus_pane_direction(fs, -1, 0); break;
        case Key_Action::PANE_RIGHT: file_focus_pane_direction(fs, 1, 0); break;
        case Key_Action::PANE_UP: file_focus_pane_direction(fs, 0, -1); break;
        case Key_Action::PANE_DOWN: file_focus_pane_direction(fs, 0, 1); break;
        default: break;
    }
}

Close_File_Result file_close_file_request(File_Screen* fs) {
    Project* p = bound_project(fs);
    Editor* e = fs ? fs->active_editor : nullptr;
    if (!p || !e || !e->file || !pane_index_ok(fs->active_pane)) return Close_File_Result::Done;
    Project_File* f = e->file;
    uint64_t uid = f->uid;
    // Another pane keeps the file: only this one lets go of it, unsaved or not.
    if (file_count_panes_showing(fs, uid) >= 2) {
        empty_pane(fs, p, fs->active_pane);
        file_pane_close_file(fs, uid);
        return Close_File_Result::Done;
    }
    if (project_file_has_unsaved(f)) return Close_File_Result::Unsaved;
    for (size_t i = 0; i < p->files.size(); ++i)
        if (p->files[i].get() == f) {
            file_drop_project_file(fs, int64_t(i), false);
            break;
        }
    return Close_File_Result::Done;
}

}  // namespace qv
