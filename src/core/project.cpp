/*
 * Manages a project's life and its list of open files: creating and tearing down, adding and
 * closing files, and tracking their state on disk. Paths are brought to one project form before
 * they are stored or compared, and resolved back to a full path only for disk access. A stamp
 * taken when a file is added is later compared with a new stat to notice outside changes. Language
 * servers, syntax and indexing are reached through optional hooks, each tested before it is
 * called.
 */
#include "core/project.h"

#include <algorithm>
#include <fmt/format.h>

#include "core/core_hooks.h"
#include "core/pane_tree.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace qv {

namespace {

// Trailing slashes go first, but a lone "/" is kept, so "/src/app//" is cut to "/src/app" before
// its name is taken. Without a name, the trimmed root itself is used.
std::string last_path_element(std::string root) {
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    std::string name = path_file_name(root);
    return name.empty() ? root : name;
}

}  // namespace

Project project_make(std::string_view name, std::string_view root, std::string_view path,
                     std::string_view branch, std::string_view opened) {
    Project p;
    p.root = std::string(root);
    p.branch = std::string(branch);
    p.opened = std::string(opened);
    if (!name.empty()) p.name = std::string(name);
    else if (root.empty()) p.name = ".";
    else p.name = last_path_element(p.root);
    // The file must be added before the panes are reset, since the reset takes its first pane's
    // file and view from the active file.
    if (!path.empty()) project_add_file(p, path, {});
    project_reset_panes(p, path);
    return p;
}

// Blanks the record but does not remove it from the project's list; that is left to the caller.
// The project may be null, and then no shared syntax pointer is cleared.
void project_file_destroy(Project_File& f, Project* p) {
    if (f.syntax) {
        if (p && p->syntax_of_lsp_file == f.syntax) p->syntax_of_lsp_file = nullptr;
        if (core_hooks().syntax_stop) core_hooks().syntax_stop(f.syntax);
        f.syntax = nullptr;
    }
    editor_history_destroy(f);
    f = Project_File{};
}

// The client is told of the close before it is stopped, and client and index are shut down while
// the file records still exist. The final assignment frees the records that project_file_destroy
// only blanked.
void project_destroy(Project& p) {
    Core_Hooks& hooks = core_hooks();
    if (hooks.parser_prompt_clear_for) hooks.parser_prompt_clear_for(p);
    if (p.lsp_client) {
        if (hooks.lsp_did_close) hooks.lsp_did_close(p.lsp_client);
        if (hooks.lsp_stop) hooks.lsp_stop(p.lsp_client);
        p.lsp_client = nullptr;
        p.lsp_gave_up = false;
        p.syntax_of_lsp_file = nullptr;
    }
    if (p.index) {
        if (hooks.project_index_stop) hooks.project_index_stop(p);
        p.index = nullptr;
    }
    for (auto& f : p.files)
        if (f) project_file_destroy(*f, &p);
    p = Project{};
}

bool project_close_file(Project& p, int64_t index) {
    if (index < 0 || index >= int64_t(p.files.size())) return false;
    if (p.files[size_t(index)]) project_file_destroy(*p.files[size_t(index)], &p);
    p.files.erase(p.files.begin() + index);
    // Keeps the same file active when an earlier one goes: with active 2, closing 0 gives 1.
    // Closing the active last file of three clamps 2 to 1, and an emptied list leaves 0.
    if (p.active_file > index) p.active_file--;
    p.active_file = std::clamp<int64_t>(p.active_file, 0, std::max<int64_t>(int64_t(p.files.size()) - 1, 0));
    return true;
}

// With root "/w", "/w/src/a.c" becomes "src/a.c". A relative path is returned exactly as given.
std::string project_canonical_path(const Project& p, std::string_view path) {
    std::string s(path);
    if (s.empty() || !path_is_absolute(s)) return s;
    auto rel = path_relative(s, p.root);
    // Outside the root (or not expressible against it) the path stays absolute. Only a first
    // element of ".." means outside: a file called "..notes" inside the root is fine.
    if (!rel || *rel == "." || *rel == ".." || rel->rfind("../", 0) == 0) return s;
    return *rel;
}

std::string project_resolve_path_for(const Project* p, const Project_File* f) {
    if (!p || !f || f->untitled || f->path.empty()) return {};
    if (path_is_absolute(f->path)) return f->path;
    return path_join(p->root, f->path);
}

// A path already open is only made active again, and the language argument is then ignored.
// Records are held by pointer, so the returned address stays valid while the list grows.
Project_File* project_add_file(Project& p, std::string_view path, std::string_view language) {
    if (path.empty()) return nullptr;
    std::string form = project_canonical_path(p, path);
    for (size_t i = 0; i < p.files.size(); i++) {
        Project_File& f = *p.files[i];
        if (!f.untitled && f.path == form) {
            p.active_file = int64_t(i);
            // A valid stamp is kept, because renewing it here would hide a disk change not yet
            // noticed.
            if (!f.disk_stamp_valid) project_file_stamp(&f, project_resolve_path_for(&p, &f));
            return &f;
        }
    }
    auto f = std::make_unique<Project_File>();
    f->uid = p.next_file_uid++;
    f->path = std::move(form);
    f->language = std::string(language);
    Project_File* rec = f.get();
    p.files.push_back(std::move(f));
    p.active_file = int64_t(p.files.size()) - 1;
    project_file_stamp(rec, project_resolve_path_for(&p, rec));
    return rec;
}

Project_File* project_add_untitled(Project& p) {
    auto f = std::make_unique<Project_File>();
    f->uid = p.next_file_uid++;
    f->untitled = true;
    f->untitled_name = fmt::format("Untitled-{}", p.untitled_next++);
    Project_File* rec = f.get();
    p.files.push_back(std::move(f));
    p.active_file = int64_t(p.files.size()) - 1;
    return rec;
}

void project_file_stamp(Project_File* f, const std::string& path) {
    if (!f || path.empty()) return;
    if (auto info = file_stat(path)) {
        f->disk_mtime = info->mtime_ns;
        f->disk_size = info->size;
        f->disk_device = info->device;
        // The second stat looks at the path's own entry to learn whether it is a link; the other
        // values come from the first.
        auto own = file_stat(path, false);
        f->disk_is_link = own && own->is_symlink;
        f->disk_stamp_valid = true;
    } else {
        f->disk_stamp_valid = false;
    }
}

// A failed stat counts as changed, with an error and examined left unset. Without a valid stamp
// there is nothing to compare, so a readable file reports no change. A replaced file is always
// also changed.
Disk_Check project_file_disk_changed(const Project_File* f, const std::string& path) {
    Disk_Check c;
    if (!f || path.empty()) return c;
    auto info = file_stat(path);
    if (!info) {
        c.changed = true;
        c.error = "cannot examine " + path;
        return c;
    }
    c.examined = true;
    auto own = file_stat(path, false);
    bool is_link = own && own->is_symlink;
    c.replaced = f->disk_stamp_valid && (is_link != f->disk_is_link || info->device != f->disk_device);
    c.changed = f->disk_stamp_valid && (c.replaced || info->mtime_ns != f->disk_mtime || info->size != f->disk_size);
    return c;
}

bool project_file_has_unsaved(const Project_File* f) {
    if (!f) return false;
    if (f->buffer && f->buffer->modified) return true;
    if (!f->dirty_buffer.empty()) return true;
    // An untitled file has no disk copy, so any text counts even when the buffer is not marked
    // modified.
    return f->untitled && f->buffer && buffer_length(f->buffer.get()) > 0;
}

Project_File* project_active_file(Project& p) {
    if (p.files.empty()) return nullptr;
    // Clamping makes an out-of-range active index select the nearest file.
    return p.files[size_t(std::clamp<int64_t>(p.active_file, 0, int64_t(p.files.size()) - 1))].get();
}

// Uid 0 stands for no file, so it is refused before the search.
Project_File* project_file_by_uid(Project& p, uint64_t uid) {
    if (uid == 0) return nullptr;
    for (auto& f : p.files)
        if (f->uid == uid) return f.get();
    return nullptr;
}

Project_Summary project_summary(Project* p) {
    Project_Summary s;
    if (!p) return s;
    s.name = p->name;
    s.branch = p->branch;
    s.project = p;
    if (Project_File* f = project_active_file(*p)) {
        s.path = f->path;
        // This default stays for untitled files, without a language hook, or when the hook returns
        // an empty name.
        s.language = "Plain text";
        if (!f->untitled && core_hooks().language_name) {
            std::string_view name = core_hooks().language_name(f->path, f->language);
            if (!name.empty()) s.language = name;
        }
    }
    return s;
}

}  // namespace qv
