// The explorer's fixed keys and the navigation commands they run.
#include "app/app_state.h"
#include "app/project_slots.h"
#include "core/key_codes.h"
#include "screens/explorer/explorer_internal.h"
#include "screens/file_screen.h"
#include "ui/focus.h"
#include "ui/text_input.h"

namespace qv {

using namespace xpl;

namespace xpl {

// The shell may switch screens before an opening fails (a file's folder opens as a project,
// then the file cannot be read): the explorer stays the screen that shows the failure.
void stay_after_failed_open(Explorer* ex) {
    // Nothing happens unless ex is the state of the registered explorer screen and that screen is
    // hidden. A failed opening that left the explorer showing therefore keeps its focus.
    Screen* s = app_state().explorer_screen;
    if (!s || explorer_state(s) != ex || !s->hidden) return;
    screen_show_alone(s);
    set_focus(nullptr);
}

}  // namespace xpl

// A folder becomes the explorer's own folder, while a file goes through app_open_path. After a
// failure the explorer is brought back first, so the message and status text are set on the screen
// being shown.
void explorer_open_selected(Explorer* ex) {
    Explorer_Entry* e = explorer_selected_entry(ex);
    if (!e) return;
    std::string path = e->path;  // the tree is replaced by what follows
    if (e->is_dir) {
        explorer_set_dir(ex, path);
        return;
    }
    if (!app_open_path(path)) {
        stay_after_failed_open(ex);
        File_Screen* fs = file_screen_state(app_state().file_screen);
        explorer_message(ex, fs && !fs->open_error.empty() ? "Could not open file: " + fs->open_error : "Could not open file");
        explorer_status_text(ex);
    }
}

// Cuts the folder at its last separator of either kind. "/home/a" has it at 5 and gives "/home"; a
// path with no separator has no parent and is left alone.
void explorer_go_parent(Explorer* ex) {
    if (!ex || ex->folder.empty()) return;
    size_t pos = ex->folder.find_last_of("/\\");
    if (pos == std::string::npos) return;
    // The root keeps its separator: the parent of /home is /.
    std::string parent = pos == 0 ? ex->folder.substr(0, 1) : ex->folder.substr(0, pos);
    // At "/" the cut gives "/" again. Stopping here keeps the key from reloading the same folder,
    // which would clear the filter and reset the selection.
    if (parent.empty() || parent == "." || parent == ex->folder) return;
    explorer_set_dir(ex, parent);
}

// A selected folder is the target. With a file or nothing selected, the folder being listed is
// used instead.
void explorer_open_as_project(Explorer* ex) {
    if (!ex) return;
    Explorer_Entry* e = explorer_selected_entry(ex);
    std::string target = e && e->is_dir ? e->path : ex->folder;
    if (!app_request_open_folder(target)) {
        stay_after_failed_open(ex);
        explorer_message(ex, "Could not open folder");
        explorer_status_text(ex);
    }
}

namespace {

// The press that moves the focus, such as I, also produces a character. The flag keeps that letter
// out of the input which has just become focused.
void focus_with_skip(Node* input) {
    set_focus(input);
    if (Text_Input* t = text_input_of(input)) t->suppress_next_char = true;
}

// Runs as the last step of explorer_key_hook, so no dialog, new entry or filter input has a claim
// on the key and neither Control nor Alt is held. Returns false for a key it does not use. Shift
// matters only to N, where it picks a folder over a file.
bool list_key(Explorer* ex, int32_t key, bool shift) {
    switch (key) {
        case 'G': explorer_set_dir(ex, "/"); return true;
        case 'H': explorer_set_dir(ex, app_state().profile_folder); return true;
        case 'J': explorer_move_selection(ex, 1); return true;
        case 'K': explorer_move_selection(ex, -1); return true;
        case 'U':
        case key::Backspace: explorer_go_parent(ex); return true;
        case key::Space: explorer_toggle_selected(ex); return true;
        case 'D':
        case key::Delete: explorer_modal_show_delete(ex); return true;
        case 'I': focus_with_skip(ex->filter_input); return true;
        case 'N': explorer_start_new(ex, shift ? Explorer_New_Kind::Folder : Explorer_New_Kind::File, true); return true;
        case 'O': explorer_open_as_project(ex); return true;
        case 'R': explorer_modal_show_rename(ex, true); return true;
        case key::F1 + 1: explorer_modal_show_rename(ex, false); return true;  // F2
        case key::Enter:
        case key::Kp_Enter: explorer_open_selected(ex); return true;
        case key::Right: explorer_expand_selected(ex); return true;
        case key::Left: explorer_collapse_selected(ex); return true;
        default: break;
    }
    // Digits count positions in locations from 1, and the header takes a position too. With Home,
    // Root, DRIVES and one drive, 4 opens the drive and 3 goes unused because it lands on the
    // header.
    if (key >= '1' && key <= '9') {
        size_t i = size_t(key - '1');
        if (i >= ex->locations.size()) return false;
        const Explorer_Location& l = ex->locations[i];
        if (l.is_header || l.path.empty()) return false;
        std::string path = l.path;
        explorer_set_dir(ex, path);
        return true;
    }
    return false;
}

}  // namespace

// Layers are asked from the topmost down: controls, dialog, new entry, filter, then list. The
// order matters because Escape, Enter and the letters mean something different in each. True marks
// the key as used; false leaves it to the caller.
bool explorer_key_hook(void* user, int32_t key, int32_t mods_in) {
    auto* ex = static_cast<Explorer*>(user);
    if (!ex) return false;
    uint32_t mods = uint32_t(mods_in) & mod::All;
    bool shift = mods & mod::Shift, ctrl = mods & mod::Control, alt = mods & mod::Alt;
    bool enter = key == key::Enter || key == key::Kp_Enter;
    bool question = key == key::Slash && shift;
    Node* focus = focused_node();

    // While the controls are up, keys that do not close them are swallowed too, so the list behind
    // cannot change unseen.
    if (ex->controls.visible) {
        if (key == key::F1 || key == key::Escape || question) cheat_hide(&ex->controls);
        return true;
    }
    if (key == key::F1) {
        cheat_show(&ex->controls);
        return true;
    }
    // In the filter and new name inputs a question mark is text, so it does not open the controls
    // there.
    if (question && focus != ex->filter_input && focus != ex->new_input) {
        cheat_show(&ex->controls);
        return true;
    }
    if (ex->dialog_open) {
        bool in_name = ex->modal_kind == Explorer_Modal_Kind::Rename && focus == ex->modal_name_input;
        if (key == key::Escape) {
            explorer_modal_hide(ex);
            return true;
        }
        if (enter) {
            // Enter confirms only from the rename input. Elsewhere in the dialog it is returned
            // unused, so it does not confirm a deletion from here.
            if (in_name) {
                explorer_modal_confirm(ex);
                return true;
            }
            return false;
        }
        if (in_name) return false;
        // J and K walk the dialog's focus forwards and backwards. The name input has already
        // returned above, since there they are letters.
        if ((key == 'J' || key == 'K') && !ctrl && !alt) {
            focus_next_active(key == 'K');
            return true;
        }
        return false;
    }
    // Escape undoes one step at a time: first the new entry, then the filter's focus, and only
    // then does it close the explorer.
    if (key == key::Escape) {
        if (ex->new_kind != Explorer_New_Kind::None) explorer_cancel_new(ex);
        else if (focus && focus == ex->filter_input) set_focus(nullptr);
        else explorer_close(ex);
        return true;
    }
    if (key == 'B' && ctrl) {
        explorer_close(ex);
        return true;
    }
    if (key == 'R' && ctrl) {
        explorer_refresh_locations(ex);
        // Reloading goes through explorer_set_dir, so a refresh also clears the filter and returns
        // the selection and scroll to the top.
        std::string dir = ex->folder;
        explorer_set_dir(ex, dir);
        return true;
    }
    // While a name is being entered, keys other than Enter are returned unused, so that typing D
    // or R does not start a delete or a rename.
    if (ex->new_kind != Explorer_New_Kind::None) {
        if (enter) {
            explorer_commit_new(ex);
            return true;
        }
        return false;
    }
    // Enter opens the selected entry straight from the filter. Returning false for the rest keeps
    // typed letters, and combinations such as Ctrl+D, away from the list commands.
    if ((focus && focus == ex->filter_input) || ctrl || alt) {
        if (enter) {
            explorer_open_selected(ex);
            return true;
        }
        return false;
    }
    return list_key(ex, key, shift);
}

}  // namespace qv
