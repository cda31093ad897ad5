/*
 * Opens, switches, copies and closes the projects held in a fixed array of slots in the shared app
 * state. The project_used flags say which slots are filled, and active_slot names the one shown on
 * the file screen. A path ends up as a file opened in a slot, as a switch through
 * app_clone_project_slot, or as a folder placed by fill_slot. Order matters when a project leaves
 * the screen: a bound screen is detached, or its panes are stored, before the project is destroyed
 * or the active slot changes.
 */
#include "app/project_slots.h"

#include "core/pane_tree.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "screens/file_screen.h"
#include "ui/window.h"

namespace qv {

namespace {

bool slot_ok(int64_t slot) { return slot >= 0 && slot < project_slot_count; }

// The range check comes first, so -1, the value active_slot takes when its project closes, reads
// as unused instead of indexing the array.
bool slot_used(int64_t slot) { return slot_ok(slot) && app_state().project_used[size_t(slot)]; }

Project& slot_project(int64_t slot) { return app_state().projects[size_t(slot)]; }

std::optional<std::string> absolute(const std::string& path) {
    if (path.empty()) return std::nullopt;
    return path_absolute(path);
}

bool is_directory(const std::string& path) {
    auto info = file_stat(path);
    return info && info->kind == File_Kind::Directory;
}

bool screen_bound() {
    File_Screen* fs = file_screen_state(app_state().file_screen);
    return fs && fs->bound;
}

// Does nothing without a live window, so the slot functions can still update their state then.
void show_alone(Screen* s) {
    if (s && s->_window && !s->_window->_destroyed) screen_show_alone(s);
}

// Steps 4 and 5 of opening a folder, into the given (emptied) slot.
bool fill_slot(int64_t slot, const std::string& root) {
    App_State& app = app_state();
    app.projects[size_t(slot)] = project_make({}, root, {}, {}, {});
    app.project_used[size_t(slot)] = 1;
    app.active_slot = slot;
    app.rebuild_home = true;
    // The summary is made from the project at its place in the array, so the project has to be
    // stored there first.
    file_screen_bind_project(app.file_screen, project_summary(&app.projects[size_t(slot)]));
    show_alone(app.file_screen);
    file_screen_focus_editor(app.file_screen);
    return true;
}

// The screen lets go of the project before it is destroyed. The active slot number is left alone;
// fill_slot sets it next.
void empty_slot(int64_t slot) {
    App_State& app = app_state();
    if (screen_bound()) file_screen_detach_project(app.file_screen);
    project_destroy(app.projects[size_t(slot)]);
    app.project_used[size_t(slot)] = 0;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// With root "/a/b", "/a/b/c.txt" becomes "c.txt" and is inside, "/a/bc" becomes "../bc" and is
// outside, and the root itself gives "." and does not count. Testing for "../" rather than ".."
// keeps a file named "..x" inside.
bool project_contains_path(const Project& p, const std::string& absolute_path) {
    if (p.root.empty() || absolute_path.empty()) return false;
    auto rel = path_relative(absolute_path, p.root);
    if (!rel || *rel == "." || *rel == ".." || rel->rfind("../", 0) == 0) return false;
    // A relative form of an absolute path against an absolute root never starts with "/".
    return !path_is_absolute(*rel);
}

std::string file_uri_to_path(std::string_view uri) {
    constexpr std::string_view scheme = "file://";
    if (uri.size() < scheme.size() || uri.substr(0, scheme.size()) != scheme) return {};
    std::string_view rest = uri.substr(scheme.size());
    // "file://localhost/a" and "file:///a" name the same file; another host is not ours.
    if (rest.substr(0, 9) == "localhost") rest.remove_prefix(9);
    if (rest.empty() || rest[0] != '/') return {};
    std::string out;
    out.reserve(rest.size());
    for (size_t i = 0; i < rest.size(); i++) {
        // Tested on the raw text, so a plain "?" or "#" ends the path while an encoded "%3F" still
        // decodes to a question mark in a name.
        if (rest[i] == '?' || rest[i] == '#') break;
        // "%20" gives 2 * 16 + 0 = 32, a space. An escape that is cut off or has a wrong digit,
        // such as "%2" at the end or "%zz", is kept as written.
        if (rest[i] == '%' && i + 2 < rest.size()) {
            int hi = hex_value(rest[i + 1]), lo = hex_value(rest[i + 2]);
            if (hi >= 0 && lo >= 0) {
                char c = char(hi * 16 + lo);
                // A zero byte would end the path early in C file calls and name another file, so
                // the whole URI is refused.
                if (c == '\0') return {};
                out.push_back(c);
                i += 2;
                continue;
            }
        }
        out.push_back(rest[i]);
    }
    return out;
}

bool app_open_path(const std::string& path) {
    App_State& app = app_state();
    auto abs = absolute(path);
    if (!abs) return false;
    if (is_directory(*abs)) {
        for (int64_t s = 0; s < project_slot_count; s++)
            if (slot_used(s) && slot_project(s).root == *abs) {
                app_clone_project_slot(s);
                return true;
            }
        return app_request_open_folder(*abs);
    }
    int64_t slot = -1;
    // The lowest slot whose root holds the file wins, even when a later slot has a deeper root.
    for (int64_t s = 0; s < project_slot_count && slot < 0; s++)
        if (slot_used(s) && project_contains_path(slot_project(s), *abs)) slot = s;
    if (slot < 0 && slot_used(app.active_slot)) slot = app.active_slot;
    if (slot >= 0) return file_screen_open_file(slot, *abs, 0, 0, false);
    // Reached only when no project is active. Opening the parent folder sets active_slot, which is
    // why it is read again on the next line.
    if (!app_open_folder_now(path_parent(*abs))) return false;
    return file_screen_open_file(app.active_slot, *abs, 0, 0, false);
}

// True means the request was taken, not that the folder is open: with unsaved files it waits in
// pending_folder and the current project stays in place.
bool app_request_open_folder(const std::string& path) {
    App_State& app = app_state();
    auto abs = absolute(path);
    if (!abs) return false;
    if (!slot_used(app.active_slot)) return app_open_folder_now(*abs);
    int64_t active = app.active_slot;
    if (slot_project(active).root == *abs) {
        app_clone_project_slot(active);
        return true;
    }
    int64_t unsaved = 0;
    for (const auto& f : slot_project(active).files) unsaved += project_file_has_unsaved(f.get()) ? 1 : 0;
    if (unsaved == 0) return app_replace_project_slot(active, *abs);
    if (File_Screen* fs = file_screen_state(app.file_screen)) {
        fs->pending_folder = *abs;
        if (slot_used(app.active_slot)) {
            file_close_modal_show(fs, app.active_slot);
        } else {
            fs->pending_folder.clear();
            app_open_folder_now(*abs);
        }
        show_alone(app.file_screen);
    }
    return true;
}

bool app_open_folder_now(const std::string& path) {
    App_State& app = app_state();
    if (!app.file_screen) return false;
    auto abs = absolute(path);
    // Checked before any slot is emptied, so a path that is missing or is no folder leaves the
    // current project untouched.
    if (!abs || !is_directory(*abs)) return false;
    int64_t slot = -1;
    if (slot_ok(app.active_slot)) {
        if (slot_used(app.active_slot) && slot_project(app.active_slot).root == *abs) {
            app_clone_project_slot(app.active_slot);
            return true;
        }
        if (slot_used(app.active_slot)) {
            empty_slot(app.active_slot);
            slot = app.active_slot;
        }
    }
    if (slot < 0) {
        for (int64_t s = 0; s < project_slot_count && slot < 0; s++)
            if (!slot_used(s)) slot = s;
        // Every slot is used and none of them is active, so there is nothing to replace.
        if (slot < 0) return false;
    }
    return fill_slot(slot, *abs);
}

bool app_replace_project_slot(int64_t slot, const std::string& path) {
    App_State& app = app_state();
    // A slot that cannot be replaced falls back to the ordinary open, which picks a slot itself.
    if (!slot_ok(slot) || !app.file_screen || path.empty() || !slot_used(slot)) return app_open_folder_now(path);
    auto abs = absolute(path);
    if (!abs || !is_directory(*abs)) return false;
    if (slot_project(slot).root == *abs) {
        app_clone_project_slot(slot);
        return true;
    }
    empty_slot(slot);
    return fill_slot(slot, *abs);
}

void app_clone_project_slot(int64_t slot) {
    App_State& app = app_state();
    if (!slot_ok(slot) || !app.file_screen) return;
    if (!slot_used(slot)) {
        // An empty slot is filled from the active project, so there must be one, and it must be
        // another slot.
        if (slot == app.active_slot || !slot_used(app.active_slot)) return;
        if (screen_bound()) file_screen_store_panes(app.file_screen);
        Project& src = slot_project(app.active_slot);
        Project_File* sf = project_active_file(src);
        // The copy is made from the source's active file by its resolved path, so a path in
        // project form means the same file in the copy.
        std::string first = sf && !sf->untitled ? project_resolve_path_for(&src, sf) : std::string();
        Project p = project_make(src.name, src.root, first, src.branch, src.opened);
        Project_File* nf = project_active_file(p);
        if (nf && sf) {
            nf->language = sf->language;
            nf->cursor_line = sf->cursor_line;
            nf->cursor_column = sf->cursor_column;
            nf->cursor_offset = sf->cursor_offset;
            nf->cursor_offset_valid = sf->cursor_offset_valid;
            nf->anchor = sf->anchor;
            nf->desired_column = sf->desired_column;
            nf->scroll = sf->scroll;
            nf->scroll_x = sf->scroll_x;
            nf->disk_changed = false;
            // Live text is preferred over the snapshot file, since it may be newer. It goes into a
            // buffer of the copy's own, marked modified because it differs from the disk.
            if (sf->buffer && (sf->buffer->modified || !sf->dirty_buffer.empty())) {
                nf->buffer = buffer_empty();
                buffer_replace(*nf->buffer, 0, 0, buffer_snapshot(*sf->buffer));
                nf->buffer->modified = true;
            } else if (!sf->buffer && !sf->dirty_buffer.empty() && file_stat(sf->dirty_buffer)) {
                // Only the text is taken, not the dirty_buffer path, so the two projects never
                // share one snapshot file that closing either would delete.
                if ((nf->buffer = buffer_load(sf->dirty_buffer))) nf->buffer->modified = true;
            }
            project_file_stamp(nf, project_resolve_path_for(&p, nf));
            // The pane shows the copied file at the copied caret.
            project_reset_panes(p, {});
        }
        app.projects[size_t(slot)] = std::move(p);
        app.project_used[size_t(slot)] = 1;
    }
    // When the slot is already active and bound, binding again is skipped and the screen is only
    // shown.
    if (slot != app.active_slot || !screen_bound()) {
        // Must run while active_slot still names the project whose panes are on screen.
        if (screen_bound()) file_screen_store_panes(app.file_screen);
        app.active_slot = slot;
        app.rebuild_home = true;
        file_screen_bind_project(app.file_screen, project_summary(&slot_project(slot)));
        show_alone(app.file_screen);
    } else {
        show_alone(app.file_screen);
    }
    file_screen_focus_editor(app.file_screen);
}

bool app_close_project(int64_t slot) {
    App_State& app = app_state();
    if (!slot_used(slot)) return false;
    bool was_active = slot == app.active_slot;
    if (was_active) {
        if (screen_bound()) file_screen_detach_project(app.file_screen);
        // Cleared so that the switch below sees a different slot and binds the screen anew.
        app.active_slot = -1;
    }
    for (auto& f : slot_project(slot).files) {
        if (!f || f->dirty_buffer.empty()) continue;
        // Only snapshots the editor wrote itself are deleted: paths read from a session file are
        // checked when read, and this check keeps any other path out of reach.
        if (!f->dirty_buffer_unread) remove_file(f->dirty_buffer);
        f->dirty_buffer.clear();
    }
    project_destroy(slot_project(slot));
    app.project_used[size_t(slot)] = 0;
    app.rebuild_home = true;
    if (!was_active) return true;
    for (int64_t k = 1; k < project_slot_count; k++) {
        // Steps down with wrap-around. For slot 2 of ten, k = 1, 2, 3 gives 1, 0, 9; the added
        // count is needed because % keeps the sign of a negative left side.
        int64_t s = ((slot - k) % project_slot_count + project_slot_count) % project_slot_count;
        if (slot_used(s)) {
            app_clone_project_slot(s);
            return true;
        }
    }
    show_alone(app.home_screen);
    return true;
}

// Unlike app_open_path, this never opens a folder as a new project: with no slot to take the file,
// the location is dropped.
void app_open_location(std::string_view uri, int64_t line, int64_t character) {
    App_State& app = app_state();
    std::string path = file_uri_to_path(uri);
    if (path.empty()) return;
    int64_t slot = -1;
    for (int64_t s = 0; s < project_slot_count && slot < 0; s++)
        if (slot_used(s) && project_contains_path(slot_project(s), path)) slot = s;
    if (slot < 0 && slot_ok(app.active_slot)) slot = app.active_slot;
    if (slot < 0) return;
    file_screen_open_file(slot, path, line, character, true);
}

std::vector<Home_Project> app_home_projects() {
    App_State& app = app_state();
    std::vector<Home_Project> list;
    // With slot 3 active the order is 3 to 9, then 0 to 2; with none active it starts at 0.
    int64_t start = slot_ok(app.active_slot) ? app.active_slot : 0;
    for (int64_t k = 0; k < project_slot_count; k++) {
        int64_t s = (start + k) % project_slot_count;
        if (!slot_used(s)) continue;
        Project& p = slot_project(s);
        Home_Project h;
        h.slot = s;
        h.name = p.name;
        h.root = p.root;
        if (Project_File* f = project_active_file(p)) h.file = f->untitled ? f->untitled_name : f->path;
        h.branch = p.branch;
        h.opened = p.opened;
        list.push_back(std::move(h));
    }
    return list;
}

bool app_on_drop(Screen* screen, std::span<const std::string_view> paths) {
    (void)screen;
    App_State& app = app_state();
    if (app.file_screen && !app.file_screen->hidden) {
        File_Screen* fs = file_screen_state(app.file_screen);
        // A drop is refused while a dialog is open on the visible file screen, so it cannot change
        // the project underneath.
        if (fs && (fs->save_dialog_open || fs->unsaved_modal_open)) return false;
    }
    if (paths.empty()) return false;
    for (std::string_view p : paths) {
        std::string path(p);
        // The first folder decides the result, and everything else in the drop is ignored.
        if (is_directory(path)) return app_request_open_folder(path);
    }
    bool any = false;
    // The |= calls app_open_path for each file, where || would stop after the first success.
    for (std::string_view p : paths) any |= app_open_path(std::string(p));
    return any;
}

void app_on_drop(void* user, std::span<const std::string_view> paths) {
    // The cast selects the Screen* overload; passing the void* on would call this function again
    // without end.
    app_on_drop(static_cast<Screen*>(nullptr), paths);
    (void)user;
}

}  // namespace qv
