// The active file against its copy on disk. The stamp (time and size) taken when the buffer was
// loaded or saved tells whether another program wrote or removed the file. Unsaved text is never
// dropped without the user choosing "Reload disk"; Overwrite writes through the atomic writer.
#include "screens/file_screen/file_disk.h"

#include <algorithm>
#include <string>

#include "app/app_state.h"
#include "core/edit_history.h"
#include "core/editor.h"
#include "core/project.h"
#include "core/text_position.h"
#include "platform/files.h"
#include "screens/file_screen/file_input.h"
#include "screens/file_screen/file_lsp.h"
#include "screens/file_screen/file_screen.h"
#include "screens/file_screen/file_search.h"
#include "ui/focus.h"
#include "ui/node.h"
#include "ui/panel_anim.h"
#include "ui/window.h"

namespace qv {

namespace {

constexpr std::string_view changed_notice = "⚠ CHANGED ON DISK";
constexpr std::string_view deleted_notice = "⚠ DELETED ON DISK";
constexpr std::string_view replaced_notice = "⚠ REPLACED ON DISK";

bool has_disk_file(const File_Screen* fs) {
    const Editor* e = fs ? fs->active_editor : nullptr;
    return e && e->file && e->buffer && !e->path.empty();
}

void put_label(Node* n, std::string_view text) {
    if (node_kind(n) != Node_Kind::Text) return;
    if (node_text(n)->text != text) set_text(n, text);
}

// Only the disk's own notices are the poll's to take back; another feature's ("SAVE FAILED")
// stays until its own feature changes it.
bool disk_notice_showing(const File_Screen* fs) {
    Text_Data* t = fs->notice_label ? node_text(fs->notice_label) : nullptr;
    return t && (t->text == changed_notice || t->text == deleted_notice || t->text == replaced_notice);
}

bool screen_shown(const File_Screen* fs) {
    Screen* s = app_state().file_screen;
    return !s || (file_screen_state(s) == fs && !s->hidden);
}

// The banner's buttons keep no style copies: their box is restyled in place.
void show_button(Node* button, bool shown) {
    Node* content = interactable_content(button);
    Box_Data* b = node_box(content);
    Display want = shown ? Display::Visible : Display::None;
    if (!b || b->style.display == want) return;
    b->style.display = want;
    mark_dirty(content);
}

// A file that was never on disk (a new name not saved yet) has no stamp and no file: nothing to
// compare, so no conflict.
struct Disk_State {
    bool exists = false;
    bool changed = false;
    bool replaced = false;
};

Disk_State disk_state(const Editor& e) {
    Disk_Check c = project_file_disk_changed(e.file, e.path);
    Disk_State s;
    s.exists = c.examined;
    s.changed = c.changed;
    s.replaced = c.replaced;
    if (!s.exists && !e.file->disk_stamp_valid) s.changed = false;
    return s;
}

void conflict(File_Screen* fs, std::string_view notice) {
    fs->active_editor->file->disk_changed = true;
    file_set_notice(fs, notice);
    if (!fs->disk_notice_shown && file_disk_banner_show(fs, false)) fs->disk_notice_shown = true;
    file_update_status(fs);
}

bool active_file_is(const File_Screen* fs, uint64_t uid) {
    return uid == 0 || (has_disk_file(fs) && fs->active_editor->file->uid == uid);
}

void refresh_after_disk(File_Screen* fs) {
    file_refresh_top_labels(fs);
    file_refresh_cursor_label(fs);
    file_update_status(fs);
}

}  // namespace

void file_check_disk_state(File_Screen* fs) {
    if (!has_disk_file(fs)) return;
    Editor& e = *fs->active_editor;
    Disk_State d = disk_state(e);
    bool never_on_disk = !d.exists && !e.file->disk_stamp_valid;
    if (!d.exists && !never_on_disk) {
        conflict(fs, deleted_notice);
        return;
    }
    // A link (or a file of another device) in the file's place is not the file that was loaded:
    // reading or writing through it is the user's choice.
    if (d.replaced) {
        conflict(fs, replaced_notice);
        return;
    }
    if (d.changed) {
        if (project_file_has_unsaved(e.file) || !file_reload_from_disk(fs)) conflict(fs, changed_notice);
        return;
    }
    if (fs->disk_banner_open && !fs->disk_modal_save_mode) file_disk_banner_hide(fs, true);
    if (e.file->disk_changed || fs->disk_notice_shown || disk_notice_showing(fs)) {
        e.file->disk_changed = false;
        fs->disk_notice_shown = false;
        if (disk_notice_showing(fs)) file_set_notice(fs, "");
        file_update_status(fs);
    }
}

bool file_disk_banner_show(File_Screen* fs, bool save_mode) {
    if (!has_disk_file(fs)) return false;
    if (!save_mode) {
        if (fs->save_dialog_open || fs->unsaved_modal_open || fs->grammar_prompt_open || fs->fuzzy_open ||
            fs->disk_banner_open)
            return false;
    }
    // Already asking about saving: nothing more (the focus stays on the button it is on).
    if (save_mode && fs->disk_banner_open && fs->disk_modal_save_mode) return true;
    Editor& e = *fs->active_editor;
    Disk_State d = disk_state(e);
    if (!save_mode && d.exists && !d.changed) return false;
    file_hover_hide(fs);
    fs->disk_modal_save_mode = save_mode;
    fs->disk_modal_exists = d.exists;
    fs->disk_modal_file_uid = e.file->uid;
    bool unsaved = project_file_has_unsaved(e.file);
    std::string_view title = "File changed on disk", message;
    if (!d.exists) {
        title = "File deleted on disk";
        if (save_mode)
            message = "This file was deleted outside Quorvel. Saving will create it again with your current buffer.";
        else if (unsaved)
            message = "This file was deleted outside Quorvel while you have unsaved changes. Keep editing, or save "
                      "to create it again.";
        else
            message = "This file was deleted outside Quorvel. Save to create it again, or keep editing.";
    } else if (d.replaced) {
        title = "File replaced on disk";
        message = save_mode ? "A link or a file on another drive now stands where this file was. Overwriting will "
                              "write your buffer through it."
                            : "A link or a file on another drive now stands where this file was. Reload to read "
                              "it, or keep editing; saving asks first.";
    } else if (save_mode) {
        title = "Overwrite file?";
        message = "This file changed on disk after you opened it. Overwriting will replace the disk version with "
                  "your buffer.";
    } else if (unsaved) {
        message = "This file changed on disk while you have unsaved changes. Reloading will discard your edits.";
    } else {
        message = "This file changed on disk and could not be reloaded. Save to overwrite it, or keep editing.";
    }
    put_label(fs->disk_title, title);
    put_label(fs->disk_message, message);
    put_label(fs->disk_detail, e.path);
    show_button(fs->disk_reload_button, d.exists);
    show_button(fs->disk_overwrite_button, save_mode);
    bool was_open = fs->disk_banner_open;
    fs->disk_banner_open = true;
    if (fs->disk_scrim) file_set_shown(fs->disk_scrim, fs->disk_scrim_style, true);
    if (!was_open) panel_anim_start(&fs->disk_anim);
    if (fs->disk_cancel_button) set_focus(fs->disk_cancel_button);
    return true;
}

void file_disk_banner_hide(File_Screen* fs, bool refocus) {
    if (!fs) return;
    if (!fs->disk_banner_open && fs->disk_scrim_style.display == Display::None) return;
    fs->disk_banner_open = false;
    fs->disk_modal_save_mode = false;
    fs->disk_modal_file_uid = 0;
    if (fs->disk_scrim) file_set_shown(fs->disk_scrim, fs->disk_scrim_style, false);
    if (refocus && !fs->save_dialog_open && !fs->unsaved_modal_open && screen_shown(fs) && fs->active_input)
        set_focus(fs->active_input);
}

bool file_reload_from_disk(File_Screen* fs) {
    if (!has_disk_file(fs)) return false;
    Editor& e = *fs->active_editor;
    Project_File& f = *e.file;
    Buffer* b = e.buffer;
    // The stamp is taken before reading: should another program still be writing, the next poll
    // sees a newer stamp and reads again, instead of keeping a half-written text for good.
    std::optional<File_Info> before = file_stat(e.path);
    std::string text;
    if (!before || !file_read_all(e.path, text)) return false;
    // 1.
    int64_t line = buffer_line_of_offset(b, e.cursor);
    int64_t column = buffer_column_of_offset(b, e.cursor);
    // 2-3.
    Buffer_Edit edit = editor_apply_edit(e, 0, buffer_length(b), text, false, false);
    b->modified = false;
    editor_history_destroy(f);
    // A snapshot that could not be read still holds text nobody has seen: saving keeps it too.
    if (!f.dirty_buffer.empty() && !f.dirty_buffer_unread) {
        remove_file(f.dirty_buffer);
        f.dirty_buffer.clear();
    }
    editor_finish_edit(e, edit, text, 0, 0);
    // 4.
    int64_t at = buffer_offset_of_column(b, std::min(line, buffer_line_count(b) - 1), column);
    e.cursor = e.anchor = at;
    e.desired_column = column;
    e.follow_cursor = e.follow_cursor_x = true;
    e.scroll_visual = e.scroll;
    if (e.mode == Key_Mode::Visual) {
        e.mode = Key_Mode::Normal;
        file_refresh_mode_label(fs);
    }
    // 5.
    f.disk_changed = false;
    fs->disk_notice_shown = false;
    fs->disk_modal_save_mode = false;
    f.disk_mtime = before->mtime_ns;
    f.disk_size = before->size;
    f.disk_device = before->device;
    auto own = file_stat(e.path, false);
    f.disk_is_link = own && own->is_symlink;
    f.disk_stamp_valid = true;
    file_set_notice(fs, "");
    // 6.
    file_disk_banner_hide(fs, true);
    file_hover_hide(fs);
    if (fs->fuzzy_open && fs->fuzzy_mode == Fuzzy_Mode::Completion) file_fuzzy_close(fs, false);
    if (fs->search_open) file_search_close(fs, true);
    // 7.
    int64_t length = buffer_length(b);
    for (int64_t i = 0; i < file_pane_count; ++i) {
        File_Pane& p = fs->panes[size_t(i)];
        if (&p.editor == &e || p.editor.buffer != b) continue;
        p.editor.cursor = std::clamp<int64_t>(p.editor.cursor, 0, length);
        p.editor.anchor = std::clamp<int64_t>(p.editor.anchor, 0, length);
        p.editor.desired_column = buffer_column_of_offset(b, p.editor.cursor);
        if (p.editor.mode == Key_Mode::Visual) p.editor.mode = Key_Mode::Normal;
        // The reset forgets the view and the highlight range; which pane is which stays.
        bool has_file = p.surface.has_file, active = p.surface.active, primary = p.surface.primary;
        editor_surface_reset(&p.surface);
        p.surface.has_file = has_file;
        p.surface.active = active;
        p.surface.primary = primary;
    }
    // 8.
    project_file_store_editor_state(e);
    file_refresh_cursor_label(fs);
    file_refresh_all_pane_titles(fs);
    file_update_status(fs);
    return true;
}

void file_disk_banner_cancel_click(void* user) { file_disk_banner_hide(static_cast<File_Screen*>(user), true); }

void file_disk_banner_reload_click(void* user) {
    auto* fs = static_cast<File_Screen*>(user);
    if (!fs) return;
    if (!active_file_is(fs, fs->disk_modal_file_uid)) {
        file_disk_banner_hide(fs, true);
        return;
    }
    if (!file_reload_from_disk(fs)) {
        put_label(fs->disk_message, "Could not reload this file from disk.");
        return;
    }
    file_disk_banner_hide(fs, true);
    refresh_after_disk(fs);
}

void file_disk_banner_overwrite_click(void* user) {
    auto* fs = static_cast<File_Screen*>(user);
    if (!fs) return;
    if (!active_file_is(fs, fs->disk_modal_file_uid)) {
        file_disk_banner_hide(fs, true);
        return;
    }
    if (!has_disk_file(fs) || !editor_save(*fs->active_editor)) {
        put_label(fs->disk_message, "Could not save this file. Check the path and permissions.");
        return;
    }
    fs->disk_notice_shown = false;
    file_disk_banner_hide(fs, true);
    refresh_after_disk(fs);
    file_refresh_all_pane_titles(fs);
}

}  // namespace qv
