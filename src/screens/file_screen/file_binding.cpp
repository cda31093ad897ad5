// Pointing the screen at a project slot and releasing it, filling the panes from the slot's pane
// records and writing them back, opening a file at a position, giving the editor the focus back,
// and keeping the project's language server on the active file.
#include <cstdio>

#include <fmt/format.h>

#include "app/app_state.h"
#include "core/languages.h"
#include "core/pane_tree.h"
#include "core/text_position.h"
#include "lsp/lsp_client.h"
#include "lsp/lsp_project.h"
#include "lsp/lsp_requests.h"
#include "platform/files.h"
#include "screens/file_screen/file_input.h"
#include "screens/file_screen/file_disk.h"
#include "screens/file_screen/file_fuzzy.h"
#include "screens/file_screen/file_screen.h"
#include "syntax/grammar_prompt.h"
#include "ui/focus.h"

namespace qv {

// Shared by binding and detaching, so nothing opened over one project stays up over the next. The
// active editor may still be null here, before the first bind.
static void close_transients(File_Screen* fs) {
    if (fs->search_bar) file_set_shown(fs->search_bar, fs->search_bar_style, false);
    fs->search_open = false;
    if (fs->active_editor) fs->active_editor->swallow_char = false;
    file_fuzzy_close(fs, false);
    if (fs->unsaved_scrim) file_set_shown(fs->unsaved_scrim, fs->unsaved_scrim_style, false);
    fs->unsaved_modal_open = false;
    file_disk_banner_hide(fs, false);
    if (fs->cheatsheet.visible) cheat_hide(&fs->cheatsheet);
    fs->activated_file_uid = 0;
    fs->activated_valid = false;
}

// Releases a pane's editor, storing its place into its file first.
static void detach_pane_editor(File_Pane& p) {
    if (p.editor.buffer || p.editor.file) editor_detach(p.editor);
}

// With primary off, the surface's update neither takes language server data nor stores editor
// state. The label pointer is dropped so that the pane does not go on writing to a label it no
// longer has.
static void reset_pane_surface(File_Pane& p) {
    editor_surface_reset(&p.surface);
    p.surface.has_file = false;
    p.surface.primary = false;
    p.surface.cursor_label = nullptr;
}

// The order counts: the old project's panes are released, the new ones filled from their records,
// a usable active pane settled, and only then are the active pointers set and the layout rebuilt.
// A null project ends with pane 0 active and no file in it.
void file_screen_bind_project(File_Screen* fs, const Project_Summary& summary) {
    // 1-2.
    if (!fs) return;
    fs->summary.name = summary.name;
    fs->summary.file_path = summary.path;
    fs->summary.branch = summary.branch;
    fs->summary.language = summary.language;
    Project* p = summary.project;
    // Read before the summary is overwritten, because the release below happens only when the
    // project really changes.
    Project* before = fs->summary.project;
    fs->summary.project = p;
    // 3-4.
    file_refresh_top_labels(fs);
    file_refresh_language_label(fs);
    close_transients(fs);
    // close_transients leaves the save dialog alone, so it is closed here together with the folder
    // chosen for it.
    if (fs->save_scrim) file_set_shown(fs->save_scrim, fs->save_scrim_style, false);
    fs->save_dialog_open = false;
    fs->pending_folder.clear();
    // Panes of the project that was shown belong to it: release them before filling from the new
    // one, so that no editor keeps pointing into another slot's files.
    if (before && before != p)
        for (File_Pane& pane : fs->panes) {
            detach_pane_editor(pane);
            reset_pane_surface(pane);
        }

    if (p) {
        // 5.1.
        if (p->pane_count == 0) {
            // A project without panes gets its first layout from its active file, or from an empty
            // path when there is none.
            Project_File* f = project_active_file(*p);
            project_reset_panes(*p, f ? f->path : std::string());
        }
        // 5.2.
        for (int64_t i = 0; i < file_pane_count; ++i) {
            File_Pane& pane = fs->panes[size_t(i)];
            reset_pane_surface(pane);
            Project_Pane& pp = p->panes[size_t(i)];
            if (pp.used) {
                Project_File* f = pp.file_uid ? project_file_by_uid(*p, pp.file_uid) : nullptr;
                if (f) {
                    // active_file is an index, so the file is looked up by its position. With
                    // several panes filled, the last one leaves its index here.
                    for (size_t k = 0; k < p->files.size(); ++k)
                        if (p->files[k].get() == f) p->active_file = int64_t(k);
                    // Attaching reuses the file's buffer when it is loaded (never reading the disk
                    // again), so unsaved text survives a rebind.
                    editor_attach_file(pane.editor, p, f, &pp);
                } else {
                    // The record names no file, or one the project no longer holds. The pane stays
                    // in use, but its editor is attached to the project without a file, and the
                    // stale uid is not looked up again.
                    pp.file_uid = 0;
                    detach_pane_editor(pane);
                    editor_attach_file(pane.editor, p, nullptr, nullptr);
                }
            } else {
                detach_pane_editor(pane);
            }
            file_refresh_pane_title(fs, i);
        }
        // 5.3.
        int64_t a = p->active_pane;
        // A stored active pane can be out of range or no longer in use. The first leaf of the pane
        // tree replaces it.
        if (a < 0 || a >= file_pane_count || !p->panes[size_t(a)].used) {
            a = pane_tree_valid(*p, p->pane_root) ? pane_tree_first_leaf(*p, p->pane_root) : -1;
            if (a < 0) {
                // Without a valid tree the whole layout is rebuilt as one used pane with a single
                // root node, so a is a valid index from here on.
                for (Project_Pane& pp : p->panes) pp = Project_Pane{};
                p->panes[0].used = true;
                p->pane_count = 1;
                p->pane_nodes[0] = Project_Pane_Node{};
                p->pane_node_count = 1;
                p->pane_root = 0;
                a = 0;
            }
        }
        fs->active_pane = a;
        p->active_pane = a;
    } else {
        // 6.
        for (File_Pane& pane : fs->panes) {
            // Without a project every pane is emptied, and pane 0 still gets an attached editor
            // with no file, so the active pointers below have something to point to.
            detach_pane_editor(pane);
            reset_pane_surface(pane);
        }
        editor_attach_file(fs->panes[0].editor, nullptr, nullptr, nullptr);
        fs->active_pane = 0;
        file_refresh_pane_title(fs, 0);
    }
    File_Pane& act = fs->panes[size_t(fs->active_pane)];
    fs->active_editor = &act.editor;
    fs->active_surface = &act.surface;
    fs->active_input = act.input;
    // 7.
    file_rebuild_pane_layout(fs);
    file_pane_activate(fs, fs->active_pane, false);
    // Set after the panes are filled and activated, so a bind ends in Normal mode whatever those
    // steps left behind.
    fs->active_editor->mode = Key_Mode::Normal;
    fs->active_editor->swallow_char = false;
    file_refresh_top_labels(fs);
    file_refresh_mode_label(fs);
    file_refresh_language_label(fs);
    file_refresh_cursor_label(fs);
    // 8.
    fs->bound = true;
    // Start, failure and restart counts belong to one binding. Without the reset, a server that
    // gave up in the last project would count against this one.
    fs->lsp_start_delay = 2;
    fs->lsp_started = false;
    fs->lsp_fail_wait = fs->lsp_restart_count = 0;
    fs->lsp_gave_up = false;
    fs->lsp_init_timer = 0;
    fs->semantic_version = 0;
    fs->semantic_timer = 0;
    fs->disk_notice_shown = false;
    fs->index_refresh_timer = fs->disk_poll_timer = 0;
    // The snapshot belongs to the index of the project that was bound before.
    file_fuzzy_forget_index(fs);
    if (node_kind(fs->notice_label) == Node_Kind::Text) set_text(fs->notice_label, "");
}

// The summary keeps its project pointer; bound is what marks the screen as detached. The active
// pointers go to pane 0 rather than to null, so code that uses them still finds an editor, only
// without a file.
void file_screen_detach_project(File_Screen* fs) {
    if (!fs) return;
    close_transients(fs);
    for (File_Pane& pane : fs->panes) {
        detach_pane_editor(pane);
        reset_pane_surface(pane);
    }
    fs->active_pane = 0;
    fs->active_editor = &fs->panes[0].editor;
    fs->active_surface = &fs->panes[0].surface;
    fs->active_input = fs->panes[0].input;
    fs->bound = false;
    fs->lsp_started = false;
    fs->lsp_start_delay = 0;
    fs->active_editor->mode = Key_Mode::Normal;
    fs->active_editor->swallow_char = false;
    fs->disk_notice_shown = false;
    fs->index_refresh_timer = fs->disk_poll_timer = 0;
    file_fuzzy_forget_index(fs);
    file_refresh_mode_label(fs);
}

void file_screen_store_panes(File_Screen* fs) {
    // After a detach the panes are empty, and the bound test keeps them from being written over
    // the project's pane records.
    if (!fs || !fs->bound || !fs->summary.project) return;
    for (int64_t i = 0; i < file_pane_count; ++i) file_store_pane(fs, i);
    fs->summary.project->active_pane = fs->active_pane;
}

void file_screen_focus_editor(File_Screen* fs) {
    if (!fs) return;
    // The disk check comes before the flags are read, so a banner it opens already holds back the
    // focus in this same call.
    if (fs->bound) file_check_disk_state(fs);
    if (fs->disk_banner_open || fs->save_dialog_open || fs->unsaved_modal_open || fs->grammar_prompt_open) return;
    // An editor without a file takes no keys, so the focus is cleared instead of staying on an
    // earlier node.
    if (fs->active_editor && fs->active_editor->file && fs->active_input) set_focus(fs->active_input);
    else set_focus(nullptr);
}

// Returns true only when the file ended up in a pane. line counts from 0 and column is in UTF-16
// units; both matter only with jump, which otherwise leaves the cursor of a file already shown
// where it is.
bool file_screen_open_file(int64_t slot, std::string_view path, int64_t line, int64_t column, bool jump) {
    App_State& app = app_state();
    File_Screen* fs = file_screen_state(app.file_screen);
    // 1. Only slots in use: an empty slot would first need the shell's slot cloning.
    if (slot < 0 || slot >= project_slot_count || !fs || !app.project_used[size_t(slot)]) return false;
    Project* p = &app.projects[size_t(slot)];
    if (slot != app.active_slot || !fs->bound || fs->summary.project != p) {
        // The panes must be stored before binding, which refills them from the other project's
        // records.
        file_screen_store_panes(fs);
        app.active_slot = slot;
        file_screen_bind_project(fs, project_summary(p));
        if (!fs->bound) return false;
    }
    app.active_slot = slot;
    app.rebuild_home = true;
    bool ok = false;
    // 2.
    std::string canonical = project_canonical_path(*p, path);
    Project_File* f = nullptr;
    if (!canonical.empty())
        for (auto& file : p->files)
            if (!file->untitled && file->path == canonical) {
                // Untitled files are passed over even if their path text matches, since they do
                // not stand for a file on disk.
                f = file.get();
                break;
            }
    std::string unreadable;
    if (!f) {
        // Kept so that a failed open ends with the same file active as before, after the new
        // record has been added and removed again.
        int64_t active_before = p->active_file;
        f = project_add_file(*p, canonical, {});
        // A file that cannot be read is not shown (an empty pane would look like an empty file),
        // and the record made for it goes again so that no session keeps it.
        if (f && project_file_load(p, f, &unreadable) == Attach_Status::File_Unreadable) {
            for (size_t k = 0; k < p->files.size(); ++k)
                if (p->files[k].get() == f) project_close_file(*p, int64_t(k));
            p->active_file = active_before;
            f = nullptr;
        }
    } else if (project_file_load(p, f, &unreadable) == Attach_Status::File_Unreadable) {
        // This file already had a record in the project, so unlike a newly added one it is not
        // closed; it is just not shown.
        f = nullptr;
    }
    fs->open_error.clear();
    // The case is told apart by the wording of the load error, so that phrase has to stay in step
    // with the loader. Such a message is shown whole; others are cut to their reason and put after
    // the file name.
    if (!f && unreadable.find("too large to open") != std::string::npos) {
        // Too large for memory: said as it stands; the editor goes on as it was.
        std::fprintf(stderr, "[open] %s\n", unreadable.c_str());
        fs->open_error = unreadable;
        file_set_notice(fs, unreadable);
        file_update_status(fs);
    } else if (!f && !unreadable.empty()) {
        fs->open_error = error_reason(unreadable);
        file_set_notice(fs, fmt::format("Could not open {}: {}", path_file_name(std::string(path)), fs->open_error));
        file_update_status(fs);
    }
    if (f) {
        // 3.
        int64_t shown = -1;
        for (int64_t i = 0; i < file_pane_count && shown < 0; ++i)
            if (p->panes[size_t(i)].used && fs->panes[size_t(i)].editor.file &&
                fs->panes[size_t(i)].editor.file->uid == f->uid)
                shown = i;
        // A file already visible in some pane is activated there instead of being opened a second
        // time in the active one.
        if (shown >= 0) {
            file_pane_activate(fs, shown, true);
            Editor& e = fs->panes[size_t(shown)].editor;
            if (jump && e.buffer) {
                int64_t off = buffer_offset_from_utf16(e.buffer, line, column);
                // Setting the anchor with the cursor leaves no selection behind.
                e.cursor = e.anchor = off;
                e.desired_column = buffer_column_of_offset(e.buffer, off);
                double vis = double(std::max<int64_t>(e.visible_lines, 1));
                e.scroll = e.scroll_visual = std::max(double(line) - 0.5 * vis, 0.0);
                e.follow_cursor = true;
                project_file_store_editor_state(e);
            }
            file_refresh_cursor_label(fs);
            ok = true;
        } else {
            // 4.
            int64_t a = fs->active_pane;
            // Saves the place in the outgoing file before its pane is given to the new one.
            if (a >= 0 && a < file_pane_count) file_store_pane(fs, a);
            Project_Pane empty;
            if (file_pane_show_file(fs, a, p, f, &empty, line, column, jump)) {
                for (size_t k = 0; k < p->files.size(); ++k)
                    if (p->files[k].get() == f) p->active_file = int64_t(k);
                fs->activated_valid = false;
                file_pane_activate(fs, a, true);
                file_refresh_top_labels(fs);
                file_refresh_language_label(fs);
                file_refresh_cursor_label(fs);
                ok = true;
            }
        }
    }
    // 5.
    if (app.file_screen && app.file_screen->_window) screen_show_alone(app.file_screen);
    // Runs after a failed open too, so the focus returns to the editor that was there before.
    file_screen_focus_editor(fs);
    return ok;
}

// Keeps a running server only if it already serves this path and the language still names a server
// command; otherwise it is stopped. No server is started here.
void file_sync_language(Project* project, Project_File* file, const std::string& path) {
    if (!project || !file || !file->buffer) return;
    parser_available(*project, *file, path);
    project->syntax_of_lsp_file = file->syntax;
    const Language_Def* def = language_for_path(path, file->language);
    if (LSP_Client* c = project->lsp_client) {
        bool keep = c->path == path && def && !def->lsp.command.empty();
        if (!keep) project_file_lsp_stop(project);
    }
    // Cleared even when the server is kept, so an earlier failure does not rule out another start.
    project->lsp_gave_up = false;
}

// The document is closed while the client still runs, then the client is stopped, and the pointer
// is cleared last, because the surface update tests it for null before asking for data. Calling
// this without a client only resets the two fields below.
void project_file_lsp_stop(Project* project) {
    if (!project) return;
    if (LSP_Client* c = project->lsp_client) {
        lsp_did_close(c);
        lsp_stop(c);
        project->lsp_client = nullptr;
    }
    project->lsp_gave_up = false;
    project->syntax_of_lsp_file = nullptr;
}

}  // namespace qv
