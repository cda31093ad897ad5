// The unsaved-changes modal: closing a file, closing a project and opening another folder over a
// project never lose unsaved text without the user's say. Cancel, Discard and Save all.
#include <GLFW/glfw3.h>
#include <fmt/format.h>

#include <cstdio>

#include "app/app_state.h"
#include "app/project_save.h"
#include "app/project_slots.h"
#include "app/session.h"
#include "platform/files.h"
#include "screens/file_screen/file_input.h"
#include "screens/file_screen/file_save_dialog.h"
#include "screens/file_screen/file_screen.h"
#include "screens/file_screen/file_split.h"
#include "ui/focus.h"
#include "ui/panel_anim.h"
#include "ui/window.h"

namespace qv {

namespace {

// Runs one modal for three questions, told apart by unsaved_kind: 0 closes or replaces a project,
// 1 closes one file, 2 quits after the session could not be stored. The asking functions fill the
// labels and rows, record the slot or file in question and call open_modal; the button handlers
// read that record back when clicked. pending_folder chooses between the two project outcomes:
// empty means close, otherwise that folder is opened in the slot. A failed save or store leaves
// the modal open with the reason in its message.
constexpr size_t shown_rows = 4;

// The range test comes before the cast, so a slot of -1 never turns into a huge index.
bool slot_used(int64_t slot) {
    return slot >= 0 && slot < project_slot_count && app_state().project_used[size_t(slot)];
}

Project* slot_project(int64_t slot) { return slot_used(slot) ? &app_state().projects[size_t(slot)] : nullptr; }

Project* bound_project(const File_Screen* fs) { return fs && fs->bound ? fs->summary.project : nullptr; }

// Comparing first avoids a set_text call when the text is already right.
void set_label(Node* n, std::string_view text) {
    if (node_kind(n) != Node_Kind::Text) return;
    if (node_text(n)->text != text) set_text(n, text);
}

std::string row_name(const Project_File& f) { return f.untitled ? f.untitled_name : f.path; }

// A null file hides the row and empties its name, so nothing from an earlier question stays
// behind.
void set_row(File_Screen* fs, size_t i, const Project_File* f) {
    if (i >= shown_rows) return;
    if (fs->unsaved_rows[i]) file_set_shown(fs->unsaved_rows[i], fs->unsaved_row_styles[i], f != nullptr);
    set_label(fs->unsaved_row_names[i], f ? row_name(*f) : std::string());
}

// The label has to be the first child of the button's content; other children are left alone.
void set_button_label(Node* button, std::string_view text) {
    Node* content = button ? interactable_content(button) : nullptr;
    if (content && !content->_children.empty()) set_label(content->_children[0], text);
}

// Set unsaved_kind before calling, since the button labels depend on it. They are written on each
// opening because the quit question shares the same three buttons. Focus starts on Cancel, the
// choice that changes nothing.
void open_modal(File_Screen* fs) {
    bool quit = fs->unsaved_kind == 2;
    set_button_label(fs->unsaved_cancel_button, "Cancel");
    set_button_label(fs->unsaved_discard_button, quit ? "Quit without them" : "Discard");
    set_button_label(fs->unsaved_save_button, quit ? "Try again" : "Save all");
    fs->unsaved_modal_open = true;
    if (fs->unsaved_scrim) file_set_shown(fs->unsaved_scrim, fs->unsaved_scrim_style, true);
    panel_anim_start(&fs->unsaved_anim);
    set_focus(fs->unsaved_cancel_button);
}

// Only the flag and the visibility change. pending_folder survives, so a caller that gives up the
// question has to clear it itself.
void hide_modal(File_Screen* fs) {
    fs->unsaved_modal_open = false;
    if (fs->unsaved_scrim) file_set_shown(fs->unsaved_scrim, fs->unsaved_scrim_style, false);
}

// The modal's file (kind 1): its index, provided the record there is still the one asked about.
int64_t modal_file_index(const File_Screen* fs, const Project& p) {
    // The list may have shifted while the modal was open, so the index counts only if the uid
    // there matches. If the file asked about at 3 has moved to 2, the search below finds it by
    // uid; if it is gone the result is -1.
    int64_t i = fs->unsaved_file_index;
    if (i >= 0 && i < int64_t(p.files.size()) && p.files[size_t(i)] &&
        p.files[size_t(i)]->uid == fs->unsaved_file_uid)
        return i;
    for (size_t k = 0; k < p.files.size(); ++k)
        if (p.files[k] && p.files[k]->uid == fs->unsaved_file_uid) return int64_t(k);
    return -1;
}

// The explicit clear matters because a moved-from string has no guaranteed content, and leftover
// text would turn a later close into a folder replacement.
std::string take_pending(File_Screen* fs) {
    std::string path = std::move(fs->pending_folder);
    fs->pending_folder.clear();
    return path;
}

// Opens the pending folder in the slot, or closes the slot's project. On failure the modal stays
// (or comes back) with the message, so the user learns of it and the project is still there.
void finish_project(File_Screen* fs, int64_t slot, const std::string& pending) {
    // pending is the caller's own string, no longer the screen's field, so it stays valid even if
    // the field is changed during these calls.
    bool ok = pending.empty() ? app_close_project(slot) : app_replace_project_slot(slot, pending);
    if (ok) {
        // Binding or detaching has hidden the modal already; a project closed in another slot
        // leaves this screen as it was.
        hide_modal(fs);
        // An open save dialog keeps the focus.
        if (!fs->save_dialog_open) file_screen_focus_editor(fs);
        return;
    }
    set_label(fs->unsaved_message, pending.empty() ? "Could not close this project." : "Could not open this folder.");
    if (!fs->unsaved_modal_open) open_modal(fs);
}

// On failure the reason goes to `reason` (the first one, when several saves fail).
bool save_one(Project& p, Project_File& f, std::string& reason) {
    std::string error;
    if (app_save_project_file(p, f, &error)) return true;
    std::fprintf(stderr, "[save] %s: %s\n", project_resolve_path_for(&p, &f).c_str(), error.c_str());
    // Later failures reach only stderr; the modal has room for one reason.
    if (reason.empty()) reason = error_reason(error);
    return false;
}

// The modal's failure line with the reason after its first sentence.
std::string failure_line(std::string_view sentence, const std::string& reason) {
    // "Could not save this file" with the reason "disk full" becomes "Could not save this file:
    // disk full. Resolve the error and try again."; without a reason the colon is left out too.
    return fmt::format("{}{}. Resolve the error and try again.", sentence, reason.empty() ? "" : ": " + reason);
}

}  // namespace

void file_pending_open_clear(File_Screen* fs) {
    if (fs) fs->pending_folder.clear();
}

// Does not test for unsaved text itself, although the message claims it, so call it only for a
// file that has some.
void file_close_file_ask(File_Screen* fs) {
    Project* p = bound_project(fs);
    Editor* e = fs ? fs->active_editor : nullptr;
    if (!p || !e || !e->file) return;
    const Project_File& f = *e->file;
    int64_t index = -1;
    // The editor holds a pointer while the modal needs a position, so the record is matched by
    // address. A file outside the bound project raises no question.
    for (size_t i = 0; i < p->files.size(); ++i)
        if (p->files[i].get() == &f) index = int64_t(i);
    if (index < 0) return;
    // Closing one file must not carry along a folder left from an earlier question.
    fs->pending_folder.clear();
    std::string name = f.untitled ? f.untitled_name : f.path.empty() ? std::string(".") : path_file_name(f.path);
    set_label(fs->unsaved_title, fmt::format("Close \u201c{}\u201d?", name));
    set_label(fs->unsaved_message, "This file has unsaved changes.");
    set_row(fs, 0, &f);
    for (size_t i = 1; i < shown_rows; ++i) set_row(fs, i, nullptr);
    set_label(fs->unsaved_more, "");
    fs->unsaved_kind = 1;
    fs->unsaved_file_index = index;
    fs->unsaved_file_uid = f.uid;
    fs->modal_slot = app_state().active_slot;
    open_modal(fs);
}

// Asks only if some file in the active slot has unsaved text; otherwise the project closes at
// once.
void file_close_project_request(File_Screen* fs) {
    if (!fs) return;
    fs->pending_folder.clear();
    int64_t slot = app_state().active_slot;
    Project* p = slot_project(slot);
    if (!p) return;
    bool unsaved = false;
    for (const auto& f : p->files) unsaved |= project_file_has_unsaved(f.get());
    if (unsaved) file_close_modal_show(fs, slot);
    else app_close_project(slot);
}

// Set pending_folder before calling: it selects both the wording and what happens afterwards. The
// slot need not be the active one.
void file_close_modal_show(File_Screen* fs, int64_t slot) {
    Project* p = slot_project(slot);
    if (!fs || !p) return;
    std::vector<const Project_File*> unsaved;
    for (const auto& f : p->files)
        if (project_file_has_unsaved(f.get())) unsaved.push_back(f.get());
    // 1.
    if (unsaved.empty()) {
        finish_project(fs, slot, take_pending(fs));
        return;
    }
    // 2.
    size_t n = unsaved.size();
    if (!fs->pending_folder.empty()) {
        set_label(fs->unsaved_title, fmt::format("Replace \u201c{}\u201d?", p->name));
        set_label(fs->unsaved_message, "Save or discard changes before opening this folder.");
    } else {
        set_label(fs->unsaved_title, fmt::format("Leave \u201c{}\u201d?", p->name));
        // One file gives "1 file has unsaved changes.", three give "3 files have unsaved changes."
        set_label(fs->unsaved_message,
                  fmt::format("{} file{} {} unsaved changes.", n, n == 1 ? "" : "s", n == 1 ? "has" : "have"));
    }
    // 3.
    for (size_t i = 0; i < shown_rows; ++i) set_row(fs, i, i < n ? unsaved[i] : nullptr);
    if (n > shown_rows) {
        // Six unsaved files fill the four rows and leave "+2 more unsaved files"; five leave "+1
        // more unsaved file".
        size_t more = n - shown_rows;
        set_label(fs->unsaved_more, fmt::format("+{} more unsaved file{}", more, more == 1 ? "" : "s"));
    } else {
        set_label(fs->unsaved_more, "");
    }
    // 4.
    fs->modal_slot = slot;
    // A project question has no single file, so the target of an earlier file question is wiped.
    fs->unsaved_file_index = -1;
    fs->unsaved_file_uid = 0;
    fs->unsaved_kind = 0;
    open_modal(fs);
}

// Collects unsaved files from every used slot, since quitting affects all open projects and not
// just the active one.
void file_quit_store_failed_show(File_Screen* fs, std::string_view reason) {
    if (!fs) return;
    App_State& app = app_state();
    fs->pending_folder.clear();
    std::vector<const Project_File*> unsaved;
    for (int64_t slot = 0; slot < project_slot_count; ++slot)
        if (Project* p = slot_project(slot))
            for (const auto& f : p->files)
                if (project_file_has_unsaved(f.get())) unsaved.push_back(f.get());
    size_t n = unsaved.size();
    set_label(fs->unsaved_title, "Quit without your unsaved changes?");
    set_label(fs->unsaved_message, session_store_failure_text(reason));
    for (size_t i = 0; i < shown_rows; ++i) set_row(fs, i, i < n ? unsaved[i] : nullptr);
    if (n > shown_rows) {
        size_t more = n - shown_rows;
        set_label(fs->unsaved_more, fmt::format("+{} more unsaved file{}", more, more == 1 ? "" : "s"));
    } else {
        set_label(fs->unsaved_more, "");
    }
    fs->modal_slot = app.active_slot;
    fs->unsaved_file_index = -1;
    fs->unsaved_file_uid = 0;
    fs->unsaved_kind = 2;
    if (fs->unsaved_modal_open) set_focus(fs->unsaved_cancel_button);
    else open_modal(fs);
}

namespace {

// Only raises GLFW's close flag and returns; the window is not destroyed here. Callers set their
// quit flag first so it is already in place when the close is noticed.
void quit_now() {
    App_State& app = app_state();
    if (app.main_window && app.main_window->_glfw) glfwSetWindowShouldClose(app.main_window->_glfw, GLFW_TRUE);
}

}  // namespace

// Serves all three kinds: dropping the pending folder and hiding the modal is enough, as nothing
// has been closed or stored yet.
void file_close_cancel_click(void* user) {
    auto* fs = static_cast<File_Screen*>(user);
    if (!fs) return;
    fs->pending_folder.clear();
    hide_modal(fs);
    if (fs->active_input) set_focus(fs->active_input);
}

void file_close_discard_click(void* user) {
    auto* fs = static_cast<File_Screen*>(user);
    // Ignores a click that arrives after the modal was hidden, when the recorded slot or file no
    // longer stands for a question.
    if (!fs || !fs->unsaved_modal_open) return;
    if (fs->unsaved_kind == 2) {
        // The user leaves the unsaved text behind: nothing more is stored.
        hide_modal(fs);
        app_state().quit_without_store = true;
        quit_now();
        return;
    }
    if (fs->unsaved_kind == 1) {
        Project* p = bound_project(fs);
        // The file is looked up again at click time; if it has gone, the modal just closes.
        int64_t index = p ? modal_file_index(fs, *p) : -1;
        hide_modal(fs);
        if (index < 0) return;
        // A snapshot that could not be read holds text the user has not seen: it is not discarded.
        bool remove_snapshot = !p->files[size_t(index)]->dirty_buffer_unread;
        file_drop_project_file(fs, index, remove_snapshot);
        return;
    }
    // Uses the slot recorded when the question was asked, not whichever is active now.
    finish_project(fs, fs->modal_slot, take_pending(fs));
}

void file_close_save_click(void* user) {
    auto* fs = static_cast<File_Screen*>(user);
    if (!fs || !fs->unsaved_modal_open) return;
    if (fs->unsaved_kind == 2) {
        std::string why;
        if (!store_session(&why)) {
            std::fprintf(stderr, "[session] Could not store unsaved changes: %s\n", why.c_str());
            set_label(fs->unsaved_message, session_store_failure_text(why));
            return;
        }
        hide_modal(fs);
        app_state().quit_stored = true;
        quit_now();
        return;
    }
    if (fs->unsaved_kind == 1) {
        Project* p = bound_project(fs);
        int64_t index = p ? modal_file_index(fs, *p) : -1;
        if (index < 0) {
            hide_modal(fs);
            return;
        }
        Project_File& f = *p->files[size_t(index)];
        if (f.untitled) {
            // An untitled file has no path to write to, so the dialog takes over. The 1 here,
            // against 2 or 3 for a project below, tells it which question the save belongs to.
            file_save_modal_show(fs, index, 1, false);
            return;
        }
        std::string reason;
        if (project_file_has_unsaved(&f) && !save_one(*p, f, reason)) {
            set_label(fs->unsaved_message, failure_line("Could not save this file", reason));
            return;
        }
        hide_modal(fs);
        file_drop_project_file(fs, index, false);
        return;
    }
    int64_t slot = fs->modal_slot;
    Project* p = slot_project(slot);
    if (!p) {
        hide_modal(fs);
        return;
    }
    // The save dialog names untitled files one at a time; its commit comes back here.
    for (size_t i = 0; i < p->files.size(); ++i) {
        Project_File* f = p->files[i].get();
        if (f && f->untitled && project_file_has_unsaved(f)) {
            // The dialog works on the bound project's files.
            if (p != bound_project(fs)) break;
            // pending_folder is only read here, not taken, because this handler needs it again
            // when the dialog comes back for the next file.
            file_save_modal_show(fs, int64_t(i), fs->pending_folder.empty() ? 2 : 3, false);
            return;
        }
    }
    // One failure does not stop the loop: if the second of three files fails, the third is still
    // saved and the modal stays open.
    bool ok = true;
    std::string reason;
    for (auto& f : p->files) {
        if (!f || !project_file_has_unsaved(f.get())) continue;
        // An untitled file left here belongs to a slot the dialog cannot show.
        if (f->untitled || !save_one(*p, *f, reason)) ok = false;
    }
    if (!ok) {
        set_label(fs->unsaved_message, failure_line("Could not save all files", reason));
        return;
    }
    // The folder is taken only after all saves succeeded, so a failed attempt still has it for the
    // next click.
    finish_project(fs, slot, take_pending(fs));
}

}  // namespace qv
