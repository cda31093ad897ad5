// Creating files and folders from the new-name row, and the rename and delete modal.
#include "app/project_slots.h"
#include "platform/entry_ops.h"
#include "platform/files.h"
#include "screens/explorer/explorer_internal.h"
#include "ui/focus.h"
#include "ui/text_input.h"

#include <utf8proc.h>

namespace qv {

using namespace xpl;

// The length 3 is needed because the set holds a NUL byte; without it the view would end after the
// backslash and names with a NUL would pass.
bool explorer_name_invalid(std::string_view name) {
    return name.empty() || name == "." || name == ".." || name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos;
}

// ---- the new-name row

void explorer_start_new(Explorer* ex, Explorer_New_Kind kind, bool skip_next_char) {
    // Opens the row and only records what kind to create; nothing reaches the disk before
    // explorer_commit_new. A second call while the row is open switches the kind and empties the
    // field.
    if (!ex || kind == Explorer_New_Kind::None) return;
    ex->new_kind = kind;
    ex->new_name.clear();
    text_input_set_text(ex->new_input, "");
    text_input_set_placeholder(ex->new_input, kind == Explorer_New_Kind::Folder ? "New folder name" : "New file name");
    set_shown(ex->new_box, ex->new_box_style, true);
    set_focus(ex->new_input);
    if (Text_Input* t = text_input_of(ex->new_input)) t->suppress_next_char = skip_next_char;
    explorer_status_text(ex);
}

// Also runs after a successful creation. With new_kind back at None, a further explorer_commit_new
// returns at once.
void explorer_cancel_new(Explorer* ex) {
    if (!ex) return;
    ex->new_kind = Explorer_New_Kind::None;
    ex->new_name.clear();
    set_shown(ex->new_box, ex->new_box_style, false);
    set_focus(nullptr);
    explorer_status_text(ex);
}

// Checks the name, creates the entry, then closes the row and rereads the folder with the new
// entry selected. A failed check or creation returns with the row still open and the typed name
// kept, so the user can correct it.
void explorer_commit_new(Explorer* ex) {
    if (!ex || ex->new_kind == Explorer_New_Kind::None) return;
    auto say = [&](std::string_view m) {
        explorer_message(ex, m);
        explorer_status_text(ex);
    };
    // Tested first because explorer_name_invalid also rejects an empty name and would give the
    // vaguer message.
    if (ex->new_name.empty()) return say("Name cannot be empty");
    // Typed names never name another folder, a parent or a path with a NUL cut short.
    if (explorer_name_invalid(ex->new_name) || ex->folder.empty()) return say("Invalid name");
    std::string path = path_join(ex->folder, ex->new_name);
    if (path_entry_exists(path)) return say("Already exists");
    // Copied because explorer_cancel_new resets new_kind, and the kind is needed again after it.
    Explorer_New_Kind kind = ex->new_kind;
    if (kind == Explorer_New_Kind::File) {
        // The entry may have appeared since the check above, so a failure looks at the path again
        // to choose the message.
        if (!file_create_new(path)) return say(path_entry_exists(path) ? "Already exists" : "Could not create file");
    } else if (!dir_create(path)) {
        return say(path_entry_exists(path) ? "Already exists" : "Could not create folder");
    }
    explorer_cancel_new(ex);
    explorer_reload(ex, path);
    // Only a file made in new-file mode is opened. If that fails, the file stays on disk and the
    // explorer shows the message.
    if (ex->mode == explorer_mode_new_file && kind == Explorer_New_Kind::File && !app_open_path(path)) {
        stay_after_failed_open(ex);
        say("Could not open file");
    }
}

// ---- the modal

namespace {

// Runs as the rename field's change handler: an edit replaces modal_name and clears the error left
// by a failed attempt.
void modal_name_changed(void* user, std::string_view text) {
    auto* ex = static_cast<Explorer*>(user);
    if (!ex) return;
    ex->modal_name = std::string(text);
    explorer_modal_set_error(ex, "");
}

void cancel_clicked(void* user) { explorer_modal_hide(static_cast<Explorer*>(user)); }
void confirm_clicked(void* user) { explorer_modal_confirm(static_cast<Explorer*>(user)); }
void backdrop_pointer(void*, const Pointer_Event*) {}

// One button serves both kinds of modal, so its look must be set again each time the modal is
// shown.
void confirm_style(Explorer* ex, bool danger) {
    if (Box_Data* b = content_box(ex->modal_confirm)) {
        b->style = button_style(true, danger);
        mark_dirty(interactable_content(ex->modal_confirm));
    }
    set_text_style(ex->modal_confirm_label, text_style_of(display_font(), 0.56f, bg_primary(), 1.0f));
}

void show_modal(Explorer* ex) {
    set_shown(ex->modal_root, ex->modal_root_style, true);
}

// Trims Unicode white space at both ends.
std::string trim_space(std::string_view s) {
    // Sets len to at least 1 even for bytes that are not valid UTF-8; both loops below step by it
    // and could otherwise never end. Such bytes count as text and are kept.
    auto space_at = [&](size_t i, size_t& len) {
        utf8proc_int32_t cp = -1;
        utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                              utf8proc_ssize_t(s.size() - i), &cp);
        if (n <= 0) {
            len = 1;
            return false;
        }
        len = size_t(n);
        utf8proc_category_t c = utf8proc_category(cp);
        // Tab to carriage return and U+0085 have the control category, so the three separator
        // categories miss them.
        return c == UTF8PROC_CATEGORY_ZS || c == UTF8PROC_CATEGORY_ZL || c == UTF8PROC_CATEGORY_ZP ||
               (cp >= 0x09 && cp <= 0x0D) || cp == 0x85;
    };
    size_t begin = 0, len = 0;
    while (begin < s.size() && space_at(begin, len)) begin += len;
    // Scans forward since characters differ in length. For "  a b " begin is 2, end becomes 3
    // after a and 5 after b, and the last space leaves it there: substr(2, 3) is "a b". Nothing
    // but space gives begin = end and an empty string.
    size_t end = begin;  // one past the last byte that is not space
    for (size_t i = begin; i < s.size(); i += len)
        if (!space_at(i, len)) end = i + len;
    return std::string(s.substr(begin, end - begin));
}

}  // namespace

namespace xpl {

// Builds one hidden modal for both renaming and deleting. Its nodes stay in ex, where the show
// functions later fill in the texts, restyle the confirm button and turn the layer on.
void build_modal(Explorer* ex, Node* root) {
    Style rs;
    rs.position = Position::Absolute;
    rs.inset = edges_all(px(0));
    rs.z_index = 90;
    rs.display = Display::None;
    rs.tab_exclusive = true;
    rs.background = paint_solid(alpha(bg_primary(), 0.74f));
    ex->modal_root_style = rs;
    ex->modal_root = add(root, box(nullptr, rs));

    Handlers bh;
    bh.user = ex;
    bh.on_pointer = backdrop_pointer;
    bh.preserve_focus = true;
    bh.suppress_defaults = true;
    Node* backdrop = add(ex->modal_root, interactable(bh, false, false, -1, Cursor::Default));
    Style full;
    full.position = Position::Absolute;
    full.inset = edges_all(px(0));
    if (backdrop) {
        Style fill;
        fill.width = percent(100);
        fill.height = percent(100);
        add(backdrop, box(nullptr, fill));  // under the card, covering the layer
    }
    Style centring = full;
    centring.padding = {rem(1), rem(3), rem(1), rem(3)};
    centring.align = Align::Center;
    centring.justify = Justify::Center;
    Node* centre = add(ex->modal_root, box(nullptr, centring));

    Style cs;
    cs.width = percent(100);
    cs.max_width = rem(32);
    cs.padding = edges_all(rem(1.15f));
    cs.gap = {rem(0.7f), rem(0.7f)};
    cs.background = Paint{Paint_Kind::Linear, bg_tertiary(), bg_raised(), {0, 0}, {0, 1}};
    cs.shadow = Shadow{Color{0, 0, 0, 0.45f}, {0, 18}, px(48), px(0)};
    Node* card = add(centre, box(nullptr, cs));
    Text_Style tt = text_style_of(title_font(), 1.15f, text(), 1.05f);
    tt.ellipsis = Text_Ellipsis::End;
    tt.max_lines = 1;
    ex->modal_title = add(card, text(nullptr, "", tt));
    Text_Style mt = text_style_of(display_font(), 0.5f, text_mix_46(), 1.45f);
    mt.wrap = Text_Wrap::Word;
    ex->modal_message = add(card, text(nullptr, "", mt));
    ex->modal_name_box_style.width = percent(100);
    ex->modal_name_box_style.display = Display::None;
    ex->modal_name_box = add(card, box(nullptr, ex->modal_name_box_style));
    ex->modal_name_input = add(ex->modal_name_box, standard_input(ex, "", modal_name_changed));
    ex->modal_error = add(card, text(nullptr, "", text_style_of(mono_font(), 0.38f, error(), 1.2f)));

    Style br;
    br.direction = Direction::Row;
    br.width = percent(100);
    br.justify = Justify::Space_Between;
    br.align = Align::Center;
    br.gap = {rem(0.8f), rem(0.8f)};
    br.margin.top = rem(0.15f);
    Node* buttons = add(card, box(nullptr, br));
    add(buttons, text(nullptr, "Esc cancels   Tab moves", text_style_of(mono_font(), 0.38f, text_mix_61(), 1.2f)));
    Style group;
    group.direction = Direction::Row;
    group.align = Align::Center;
    group.gap = {rem(0.35f), rem(0.35f)};
    Node* g = add(buttons, box(nullptr, group));
    Node* cancel_label = text(nullptr, "Cancel", text_style_of(display_font(), 0.56f, text(), 1.0f));
    ex->modal_cancel = add(g, button(ex, cancel_label, cancel_clicked, false, false, 20));
    ex->modal_confirm_label = text(nullptr, "Delete", text_style_of(display_font(), 0.56f, bg_primary(), 1.0f));
    ex->modal_confirm = add(g, button(ex, ex->modal_confirm_label, confirm_clicked, true, true, 21));
    // Without a button the label hangs in no tree, so the pointer is dropped before later calls
    // could use it.
    if (!ex->modal_confirm) ex->modal_confirm_label = nullptr;
}

}  // namespace xpl

void explorer_modal_set_error(Explorer* ex, std::string_view text) {
    if (ex) set_text(ex->modal_error, text);
}

void explorer_modal_show_delete(Explorer* ex) {
    Explorer_Entry* e = explorer_selected_entry(ex);
    if (!e || !ex->modal_root) return;
    // The path is copied rather than the entry pointer, which a reload of the tree could leave
    // dangling.
    ex->modal_target = e->path;
    ex->modal_name.clear();
    ex->modal_target_is_dir = e->is_dir;
    ex->modal_kind = Explorer_Modal_Kind::Delete;
    ex->dialog_open = true;
    std::string name(explorer_base_name(e->path));
    set_text(ex->modal_title, "Delete \xE2\x80\x9C" + name + "\xE2\x80\x9D?");
    set_text(ex->modal_message, e->is_dir ? "This folder and everything inside it will be permanently deleted."
                                          : "This file will be permanently deleted.");
    set_text(ex->modal_confirm_label, "Delete");
    explorer_modal_set_error(ex, "");
    text_input_set_text(ex->modal_name_input, "");
    set_shown(ex->modal_name_box, ex->modal_name_box_style, false);
    confirm_style(ex, true);
    show_modal(ex);
    set_focus(ex->modal_confirm);
}

void explorer_modal_show_rename(Explorer* ex, bool skip_next_char) {
    Explorer_Entry* e = explorer_selected_entry(ex);
    if (!e || !ex->modal_root) return;
    std::string name(explorer_base_name(e->path));
    ex->modal_target = e->path;
    ex->modal_name = name;
    ex->modal_target_is_dir = e->is_dir;
    ex->modal_kind = Explorer_Modal_Kind::Rename;
    ex->dialog_open = true;
    set_text(ex->modal_title, "Rename \xE2\x80\x9C" + name + "\xE2\x80\x9D");
    set_text(ex->modal_message, "Enter a new name.");
    set_text(ex->modal_confirm_label, "Rename");
    explorer_modal_set_error(ex, "");
    text_input_set_text(ex->modal_name_input, name);
    if (Text_Input* t = text_input_of(ex->modal_name_input)) {
        // Selects the whole name, so typing replaces it: for "a.txt" the anchor is 0 and the caret
        // 5, counted in bytes.
        t->anchor = 0;
        t->caret = int64_t(t->text.size());
        text_input_sync_display(t);
        modal_name_changed(ex, t->text);
        text_input_layout(t);
    }
    set_shown(ex->modal_name_box, ex->modal_name_box_style, true);
    confirm_style(ex, false);
    show_modal(ex);
    set_focus(ex->modal_name_input);
    if (Text_Input* t = text_input_of(ex->modal_name_input)) t->suppress_next_char = skip_next_char;
}

// Drops the pending operation as well as hiding the layer. With dialog_open false and the target
// empty, a late explorer_modal_confirm does nothing.
void explorer_modal_hide(Explorer* ex) {
    if (!ex) return;
    ex->dialog_open = false;
    ex->modal_kind = Explorer_Modal_Kind::None;
    ex->modal_target_is_dir = false;
    ex->modal_target.clear();
    ex->modal_name.clear();
    set_shown(ex->modal_root, ex->modal_root_style, false);
    explorer_modal_set_error(ex, "");
    text_input_set_text(ex->modal_name_input, "");
    ex->modal_name.clear();  // the input's change handler copied its empty text
    set_shown(ex->modal_name_box, ex->modal_name_box_style, false);
    set_focus(nullptr);
}

// Carries out the rename or delete on modal_target, the path noted when the modal opened, not on
// the current selection. A failure sets the error and leaves the modal open; a completed operation
// closes it, rereads the folder and then reports.
void explorer_modal_confirm(Explorer* ex) {
    if (!ex || !ex->dialog_open || ex->modal_target.empty()) return;
    std::string target = ex->modal_target;
    if (ex->modal_kind == Explorer_Modal_Kind::Rename) {
        // A local copy: explorer_modal_hide clears modal_name before the message below uses the
        // name.
        std::string name = trim_space(ex->modal_name);
        if (name.empty()) return explorer_modal_set_error(ex, "Name cannot be empty");
        if (explorer_name_invalid(name)) return explorer_modal_set_error(ex, "Invalid name");
        // Gets the parent folder: "/home/a.txt" gives "/home", "/a.txt" gives "/" and "a.txt"
        // gives ".". Without the case for 0 the root would come out as an empty string.
        size_t pos = target.find_last_of("/\\");
        std::string folder = pos == std::string::npos ? "." : pos == 0 ? "/" : target.substr(0, pos);
        std::string to = path_join(folder, name);
        // An unchanged name must leave here, or the next check would find the entry itself and
        // report "Already exists".
        if (to == target) return explorer_modal_hide(ex);
        if (path_entry_exists(to)) return explorer_modal_set_error(ex, "Already exists");
        // The check above can be outdated by now, so a failed rename looks at the path again to
        // choose its message.
        if (!path_rename_no_replace(target, to))
            return explorer_modal_set_error(ex, path_entry_exists(to) ? "Already exists" : "Could not rename");
        explorer_modal_hide(ex);
        explorer_reload(ex, to);
        explorer_message(ex, "Renamed to " + name);
        explorer_status_text(ex);
        return;
    }
    // modal_target_is_dir was noted when the modal opened and only picks the wording of the error.
    if (ex->modal_kind == Explorer_Modal_Kind::Delete) {
        // What is at the path now decides: a link put in a folder's place is unlinked, never followed.
        if (!path_remove_entry(target))
            return explorer_modal_set_error(ex, ex->modal_target_is_dir ? "Could not delete folder" : "Could not delete file");
        std::string name(explorer_base_name(target));
        explorer_modal_hide(ex);
        explorer_reload(ex, "");
        explorer_message(ex, "Deleted " + name);
        explorer_status_text(ex);
    }
}

}  // namespace qv
