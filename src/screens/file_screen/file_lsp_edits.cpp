// Edits that come from the language server: a rename's or a code action's workspace edit, a
// server's workspace/applyEdit, and formatting. A workspace edit is checked whole before any text
// changes (every document must be a readable, writable local file whose text is still the one the
// server saw), then the closed files are written, then the open ones are edited in memory, so a
// failure leaves everything as it was and is told to the server and to the user.
#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "app/project_slots.h"
#include "core/buffer.h"
#include "core/edit_history.h"
#include "core/editor.h"
#include "core/languages.h"
#include "core/project.h"
#include "core/text_position.h"
#include "lsp/lsp_client.h"
#include "lsp/lsp_parse.h"
#include "lsp/lsp_requests.h"
#include "lsp/lsp_uri.h"
#include "platform/files.h"
#include "screens/file_screen/file_input.h"
#include "screens/file_screen/file_lsp.h"
#include "screens/file_screen/file_screen.h"
#include "syntax/syntax.h"

namespace qv {

namespace {

Project* edit_project(File_Screen* fs) {
    if (fs->bound && fs->summary.project) return fs->summary.project;
    return fs->active_editor ? fs->active_editor->project : nullptr;
}

LSP_Client* active_client(File_Screen* fs) {
    Editor* e = fs->active_editor;
    return e && e->project ? e->project->lsp_client : nullptr;
}

// The absolute, lexically normal path of a file: URI; empty when it names no local file.
std::string uri_path(std::string_view uri) {
    std::string path = file_uri_to_path(uri);
    if (path.empty()) return {};
    return path_absolute(path).value_or(std::string());
}

std::string record_path(Project* p, Project_File* f) {
    std::string path = project_resolve_path_for(p, f);
    return path.empty() ? path : path_absolute(path).value_or(path);
}

enum class Target { Active, Open, Closed };

struct Planned {
    std::string path;
    Target target = Target::Closed;
    Project_File* file = nullptr;
    std::unique_ptr<Buffer> disk;  // a closed file's text
    std::vector<LSP_Resolved_Edit> resolved;
    std::optional<Composed_Edit> change;
};

std::string name_of(const std::string& path) { return path_file_name(path); }

// Checks one document and makes its plan; the failure text otherwise.
std::optional<std::string> plan_document(File_Screen* fs, Project* p, const LSP_Document_Edits& doc,
                                         const std::string& expect_path, int64_t expect_version, Planned& out) {
    out.path = uri_path(doc.uri);
    if (out.path.empty()) return fmt::format("{} is not a local file", doc.uri);
    std::string form = p ? project_canonical_path(*p, out.path) : out.path;
    Editor* e = fs->active_editor;
    Buffer* buffer = nullptr;
    bool was_loaded = true;
    if (e && e->buffer && e->file && !e->file->untitled && e->file->path == form) {
        out.target = Target::Active;
        out.file = e->file;
        buffer = e->buffer;
    } else if (p) {
        for (auto& f : p->files)
            if (!f->untitled && f->path == form) {
                out.target = Target::Open;
                out.file = f.get();
                break;
            }
    }
    if (out.target == Target::Open) {
        was_loaded = out.file->buffer != nullptr;
        // An open file whose text is not loaded (restored with its unsaved snapshot) is loaded
        // and edited like any other open file: editing the disk would lose the edit to the
        // snapshot at the next load.
        std::string why;
        if (!was_loaded && project_file_load(p, out.file, &why) == Attach_Status::File_Unreadable)
            return fmt::format("{} could not be read: {}", name_of(out.path), why);
        buffer = out.file->buffer.get();
    } else if (out.target == Target::Closed) {
        std::optional<File_Info> info = file_stat(out.path);
        if (!info) return fmt::format("{} does not exist", name_of(out.path));
        if (info->kind != File_Kind::File) return fmt::format("{} is not a regular file", name_of(out.path));
        // The atomic writer would replace a read-only file without a word; the user made it so.
        if ((info->mode & 0200) == 0) return fmt::format("{} is read-only", name_of(out.path));
        std::string why;
        out.disk = buffer_load(out.path, &why);
        if (!out.disk) return fmt::format("{} could not be read: {}", name_of(out.path), why);
        buffer = out.disk.get();
    }
    if (!buffer) return fmt::format("{} could not be read", name_of(out.path));
    // The edits were computed for one version of an open text; another must not take them.
    if (out.target != Target::Closed && was_loaded) {
        int64_t want = doc.has_version ? doc.version : (out.path == expect_path ? expect_version : 0);
        if ((doc.has_version || want != 0) && uint64_t(want) != buffer->version)
            return fmt::format("{} changed since the server computed the edit", name_of(out.path));
    }
    out.resolved = lsp_resolve_text_edits(buffer, doc.edits);
    if (out.target != Target::Active) out.change = lsp_edits_compose(*buffer, out.resolved);
    return std::nullopt;
}

// Every pane showing the file keeps its caret on the same text.
void move_carets(File_Screen* fs, Project_File* f, const Composed_Edit& c) {
    int64_t length = buffer_length(f->buffer.get());
    for (File_Pane& pane : fs->panes) {
        Editor& e = pane.editor;
        if (e.file != f) continue;
        e.cursor = std::clamp<int64_t>(composed_edit_map(c, e.cursor), 0, length);
        e.anchor = std::clamp<int64_t>(composed_edit_map(c, e.anchor), 0, length);
    }
    if (f->cursor_offset_valid) f->cursor_offset = std::clamp<int64_t>(composed_edit_map(c, f->cursor_offset), 0, length);
    f->anchor = std::clamp<int64_t>(composed_edit_map(c, f->anchor), 0, length);
}

// An open file that is not the active editor's: edited in its buffer, without undo, with its
// highlighting and the server told.
void apply_to_open_file(File_Screen* fs, Project* p, Planned& d) {
    Project_File* f = d.file;
    const Composed_Edit& c = *d.change;
    Buffer_Edit edit = buffer_replace(*f->buffer, c.start, c.end, c.text);
    f->buffer->modified = true;
    f->edit_log.push_back(edit);
    if (f->edit_log.size() > edit_log_capacity) f->edit_log.erase(f->edit_log.begin(), f->edit_log.end() - edit_log_capacity);
    if (f->syntax) syntax_on_edit(f->syntax, f->buffer.get(), edit);
    move_carets(fs, f, c);
    // The server reads files it has not been given from disk; this text now differs from the
    // disk, so it is handed over, or the server's next answer lands on the wrong offsets.
    if (LSP_Client* client = p ? p->lsp_client : nullptr) {
        if (client->path == d.path) lsp_document_changed(client, *f->buffer, edit, c.text);
        else lsp_sync_other_document(client, d.path, *f->buffer);
    }
}

}  // namespace

Workspace_Edit_Outcome file_lsp_apply_workspace_edit(File_Screen* fs, const LSP_Workspace_Edit& edit,
                                                     std::string_view expect_uri, int64_t expect_version) {
    Workspace_Edit_Outcome out;
    if (!fs) {
        out.failure = "no file screen";
        return out;
    }
    Project* p = edit_project(fs);
    std::string expect_path = expect_uri.empty() ? std::string() : uri_path(expect_uri);
    std::vector<Planned> plan;
    for (const LSP_Document_Edits& doc : edit.documents) {
        if (doc.edits.empty()) continue;
        Planned d;
        if (auto failure = plan_document(fs, p, doc, expect_path, expect_version, d)) {
            out.failure = std::move(*failure);
            return out;
        }
        for (const Planned& other : plan)
            if (other.path == d.path) {
                out.failure = fmt::format("{} is named twice in the edit", name_of(d.path));
                return out;
            }
        plan.push_back(std::move(d));
    }
    // Closed files first: a write can fail, memory edits cannot. A failed write puts back the
    // files already written, so the edit is applied whole or not at all.
    std::vector<std::pair<const Planned*, std::string>> written;
    for (Planned& d : plan) {
        if (d.target != Target::Closed || !d.change) continue;
        std::string original = buffer_snapshot(*d.disk);
        buffer_replace(*d.disk, d.change->start, d.change->end, d.change->text);
        std::string why;
        if (!buffer_write_raw(d.disk.get(), d.path, &why)) {
            for (auto& [done, text] : written) file_write_atomic(done->path, text);
            out.failure = fmt::format("{} could not be written: {}", name_of(d.path), why);
            return out;
        }
        written.emplace_back(&d, std::move(original));
        ++out.documents;
    }
    bool in_memory = false;
    for (Planned& d : plan) {
        if (d.target == Target::Open && d.change) {
            apply_to_open_file(fs, p, d);
            in_memory = true;
            ++out.documents;
        } else if (d.target == Target::Active && fs->active_editor) {
            if (editor_apply_lsp_edits(*fs->active_editor, d.resolved)) ++out.documents;
            in_memory = true;
        }
    }
    if (in_memory) {
        if (fs->active_pane >= 0 && fs->active_pane < file_pane_count) file_store_pane(fs, fs->active_pane);
        file_refresh_top_labels(fs);
        file_refresh_cursor_label(fs);
        file_refresh_all_pane_titles(fs);
    }
    out.applied = true;
    return out;
}

void file_lsp_handle_workspace_edit(File_Screen* fs, LSP_Event& ev) {
    bool asked = !ev.apply_request_id.empty();
    // A rename's answer fits the text it was asked for; a server's own request carries versions.
    Workspace_Edit_Outcome o = asked ? file_lsp_apply_workspace_edit(fs, ev.workspace_edit)
                                     : file_lsp_apply_workspace_edit(fs, ev.workspace_edit, ev.uri, ev.version);
    if (asked) lsp_answer_apply_edit(active_client(fs), ev.apply_request_id, o.applied, o.failure);
    if (!o.applied) file_set_notice(fs, "Edit not applied: " + o.failure);
    file_update_status(fs);
}

void file_lsp_handle_formatting(File_Screen* fs, LSP_Event& ev) {
    Editor* e = fs->active_editor;
    if (!e || !e->buffer || !e->file || e->file->untitled) return;
    std::string path = record_path(e->project, e->file);
    // An answer for another file, or for a text the user has changed since, would land on the
    // wrong places.
    bool fits = !path.empty() && uri_path(ev.uri) == path && (ev.version == 0 || uint64_t(ev.version) == e->buffer->version);
    if (!fits) {
        file_set_notice(fs, "Formatting skipped: the file changed");
        file_update_status(fs);
        return;
    }
    std::vector<LSP_Resolved_Edit> resolved = lsp_resolve_text_edits(e->buffer, ev.edits);
    if (!editor_apply_lsp_edits(*e, resolved)) return;
    if (fs->active_pane >= 0 && fs->active_pane < file_pane_count) file_store_pane(fs, fs->active_pane);
    file_refresh_cursor_label(fs);
    file_refresh_pane_title(fs, fs->active_pane);
    file_update_status(fs);
}

void file_lsp_apply_code_action(File_Screen* fs, const LSP_Code_Action& action, std::string_view uri,
                                int64_t version) {
    if (!fs) return;
    if (!lsp_workspace_edit_empty(action.edit)) {
        Workspace_Edit_Outcome o = file_lsp_apply_workspace_edit(fs, action.edit, uri, version);
        if (!o.applied) {
            // Its command belongs to the edit; running it alone would do half of the action.
            file_set_notice(fs, "Code action not applied: " + o.failure);
            file_update_status(fs);
            return;
        }
    }
    if (!action.command.empty()) lsp_execute_command(active_client(fs), action.command, action.arguments);
}

}  // namespace qv
