// The save dialog's keys and its commit: the checks on the target (all before the disk is
// written), the write through the atomic writer, and the re-keying of the file record to its new
// path (highlighting, language, language server, panes and labels follow the new name).
#include <cstdio>

#include "app/app_state.h"
#include "app/project_index.h"
#include "app/session.h"
#include "core/editor.h"
#include "core/key_codes.h"
#include "platform/files.h"
#include "screens/file_screen/file_input.h"
#include "screens/file_screen/file_save_dialog.h"
#include "screens/file_screen/file_screen.h"
#include "screens/file_screen/file_split.h"
#include "syntax/syntax.h"
#include "ui/focus.h"
#include "ui/text_input.h"
#include "ui/window.h"

namespace qv {

namespace {

constexpr uint32_t ctrl_alt = mod::Control | mod::Alt;

Project* bound_project(const File_Screen* fs) { return fs && fs->bound ? fs->summary.project : nullptr; }

void set_error(File_Screen* fs, std::string_view text) {
    if (node_kind(fs->save_error) != Node_Kind::Text) return;
    if (node_text(fs->save_error)->text != text) set_text(fs->save_error, text);
}

bool file_screen_shown() {
    Screen* s = app_state().file_screen;
    return s && !s->hidden;
}

// Where the focus goes when the dialog has closed.
void focus_after_dialog(File_Screen* fs) {
    if (fs->unsaved_modal_open) set_focus(fs->unsaved_cancel_button);
    else if (file_screen_shown() && fs->active_input) set_focus(fs->active_input);
}

// The dialog's file: by index, provided the record there is still the one the dialog opened for.
int64_t dialog_file_index(const File_Screen* fs, const Project& p) {
    int64_t i = fs->save_file_index;
    if (i >= 0 && i < int64_t(p.files.size()) && p.files[size_t(i)] && p.files[size_t(i)]->uid == fs->save_file_uid)
        return i;
    for (size_t k = 0; k < p.files.size(); ++k)
        if (p.files[k] && p.files[k]->uid == fs->save_file_uid) return int64_t(k);
    return -1;
}

// The last element of what the user typed must name a file: a trailing "/" or a final "." or
// ".." would name a folder (and a lexical normalisation would quietly write somewhere else).
bool names_a_file(std::string_view typed) {
    size_t slash = typed.find_last_of('/');
    std::string_view last = slash == std::string_view::npos ? typed : typed.substr(slash + 1);
    return !last.empty() && last != "." && last != "..";
}

bool is_folder(const std::string& path) {
    auto info = file_stat(path);
    return info && info->kind == File_Kind::Directory;
}

// The checks of the commit, in order; an empty text means the target may be written.
std::string check_target(File_Screen* fs, const Project& p, const Project_File& f, const std::string& target) {
    if (target.empty()) return "Enter a file name";
    // A NUL would cut the path short at the system call: the file written would not be the one
    // checked.
    if (fs->save_name.find('\0') != std::string::npos) return "Invalid path";
    std::string folder = path_parent(target);
    if (folder.empty() || !is_folder(folder)) return "Folder does not exist";
    auto at = file_stat(target, false);
    if (at && (at->kind == File_Kind::Directory || is_folder(target))) return "That is a folder";
    if (!names_a_file(fs->save_name)) return "Enter a file name";
    // Anything at the target, a dangling link included, needs the second Enter.
    if (at) {
        if (!fs->overwrite_armed) {
            fs->overwrite_armed = true;
            return "File exists. Enter again to replace.";
        }
    }
    std::optional<std::string> abs = path_absolute(target);
    if (!abs) return "Invalid path";
    for (const auto& other : p.files) {
        if (!other || other->uid == f.uid) continue;
        std::string resolved = project_resolve_path_for(&p, other.get());
        if (resolved.empty()) continue;
        std::optional<std::string> other_abs = path_absolute(resolved);
        if (other_abs && *other_abs == *abs) return "Already open";
    }
    return {};
}

void reset_language_server_supervision(File_Screen* fs) {
    fs->lsp_started = false;
    fs->lsp_init_timer = 0;
    fs->lsp_fail_wait = 0;
    fs->lsp_restart_count = 0;
    fs->lsp_gave_up = false;
}

}  // namespace

bool file_save_dialog_key(File_Screen* fs, int32_t key, uint32_t mods) {
    if (!fs || !fs->save_dialog_open) return false;
    Node* focused = focused_node();
    bool in_name = focused && focused == fs->save_name_input;
    if (key == key::Escape) {
        file_save_modal_close(fs);
        focus_after_dialog(fs);
        return true;
    }
    if (key == key::Enter || key == key::Kp_Enter) {
        if (in_name) {
            file_save_modal_commit(fs);
        } else if (fs->save_selection >= 0 && fs->save_selection < int64_t(fs->save_folders.size())) {
            std::string folder = fs->save_folders[size_t(fs->save_selection)];
            file_save_modal_set_dir(fs, folder);
        }
        return true;
    }
    if (in_name || (mods & ctrl_alt)) return false;
    switch (key) {
        case 'J': file_save_move_selection(fs, 1); return true;
        case 'K': file_save_move_selection(fs, -1); return true;
        case 'U': {
            std::string parent = path_parent(fs->save_dir);
            if (!parent.empty() && parent != "." && parent != fs->save_dir) file_save_modal_set_dir(fs, parent);
            return true;
        }
        case 'I':
            set_focus(fs->save_name_input);
            if (Text_Input* t = text_input_of(fs->save_name_input)) t->suppress_next_char = true;
            return true;
        default: return false;
    }
}

void file_save_modal_commit(File_Screen* fs) {
    // 1.
    Project* p = bound_project(fs);
    if (!p) return;
    int64_t index = dialog_file_index(fs, *p);
    if (index < 0) return;
    Project_File& f = *p->files[size_t(index)];
    // 2-6.
    std::string target = file_save_target(fs);
    if (std::string why = check_target(fs, *p, f, target); !why.empty()) {
        set_error(fs, why);
        return;
    }
    std::string abs = path_absolute(target).value_or(target);
    // 7. A record without a buffer gets its text from its snapshot or its file; never an empty
    // stand-in for a text that could not be read.
    if (!f.buffer) {
        Attach_Status st = project_file_load(p, &f);
        if (st != Attach_Status::Ok || !f.buffer) {
            set_error(fs, "Could not save file");
            return;
        }
    }
    // 8.
    std::string error;
    if (!buffer_write_raw(f.buffer.get(), abs, &error)) {
        std::fprintf(stderr, "[save] %s: %s\n", abs.c_str(), error.c_str());
        set_error(fs, "Could not save file: " + error_reason(error));
        return;
    }
    // 9.1-9.2.
    f.buffer->modified = false;
    if (f.syntax) {
        if (p->syntax_of_lsp_file == f.syntax) p->syntax_of_lsp_file = nullptr;
        syntax_stop(f.syntax);
        f.syntax = nullptr;
    }
    // 9.3.
    f.path = project_canonical_path(*p, abs);
    f.untitled = false;
    f.untitled_name.clear();
    f.language.clear();
    f.disk_changed = false;
    fs->disk_notice_shown = false;
    file_set_notice(fs, "");
    // 9.4. A snapshot that could not be read still holds text nobody has seen: it stays.
    if (!f.dirty_buffer.empty() && !f.dirty_buffer_unread) {
        if (session_snapshot_path_ok(f.dirty_buffer)) remove_file(f.dirty_buffer);
        f.dirty_buffer.clear();
    }
    // 9.5.
    std::string resolved = project_resolve_path_for(p, &f);
    project_file_stamp(&f, resolved);
    project_index_refresh(*p);
    // 9.6.
    // Their surfaces drop the old name's colours and ask the new worker for their view range.
    for (File_Pane& pane : fs->panes)
        if (pane.editor.file && pane.editor.file->uid == f.uid) {
            pane.editor.path = resolved;
            pane.surface.syntax.reset();
            pane.surface.range_start = pane.surface.range_end = -1;
        }
    // 9.7.
    if (!resolved.empty()) file_sync_language(p, &f, resolved);
    // 9.8.
    reset_language_server_supervision(fs);
    // 9.9.
    file_save_modal_close(fs);
    file_refresh_all_pane_titles(fs);
    file_refresh_top_labels(fs);
    file_refresh_language_label(fs);
    file_refresh_cursor_label(fs);
    file_update_status(fs);
    // 9.10.
    int64_t then = fs->save_then;
    fs->save_then = 0;
    if (then == 2 || then == 3) {
        file_close_save_click(fs);
    } else if (then == 1) {
        file_drop_project_file(fs, index, false);
        fs->unsaved_modal_open = false;
        if (fs->unsaved_scrim) file_set_shown(fs->unsaved_scrim, fs->unsaved_scrim_style, false);
    }
    // 9.11.
    if (!fs->save_dialog_open) focus_after_dialog(fs);
}

}  // namespace qv
