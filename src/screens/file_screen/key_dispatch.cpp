// The screen's key hook: open overlays take their keys first, then the key map in the mode the
// screen is in, and the action runs through the editor or the screen's features.
#include "app/app_state.h"
#include "app/keymap.h"
#include "app/project_slots.h"
#include "app/theme.h"
#include "core/editor_actions.h"
#include "platform/system.h"
#include "core/text_position.h"
#include "lsp/lsp_client.h"
#include "lsp/lsp_requests.h"
#include "screens/file_screen/completion.h"
#include "screens/file_screen/file_disk.h"
#include "screens/file_screen/file_fuzzy.h"
#include "screens/file_screen/file_input.h"
#include "screens/file_screen/file_save_dialog.h"
#include "screens/file_screen/file_lsp.h"
#include "screens/file_screen/file_screen.h"
#include "screens/file_screen/file_search.h"
#include "screens/file_screen/file_split.h"
#include "screens/terminal_screen.h"
#include "ui/focus.h"
#include "ui/text_input.h"
#include "ui/window_input.h"

namespace qv {

namespace {

constexpr uint32_t ctrl_alt = mod::Control | mod::Alt;

// Shift is not looked at: J and Shift+J both match 'J', while Ctrl+J and Alt+J do not and stay
// free for the key map.
bool plain_letter(int32_t key, uint32_t mods, int32_t letter) { return key == letter && !(mods & ctrl_alt); }

bool is_modifier_key(int32_t key) { return key >= 340 && key <= 347; }

// An editor pane's own input is not in this list, so focus in the text answers false. The test of
// f comes first because an input pointer may be null, and with no focus a null would equal it.
bool is_text_input_focused(const File_Screen* fs) {
    Node* f = focused_node();
    return f && (f == fs->fuzzy_query_input || f == fs->save_name_input || f == fs->search_input ||
                 f == fs->replace_input);
}

void clear_input_flags(Editor& e) {
    e.pair_pending = false;
    e.swallow_char = false;
    e.swallow_frames = 0;
}

// Does nothing while no pane has an input, so callers need not check.
void focus_active_input(File_Screen* fs) {
    if (fs->active_input) set_focus(fs->active_input);
}

void clipboard_put(std::string_view text) { clipboard_set(text); }
bool clipboard_take(std::string& text) { return clipboard_get(&text); }

// Caret moves that leave the word being completed (Up and Down move the list's selection).
bool closes_completion(Key_Action a) {
    using A = Key_Action;
    // The second half is a range over the enum, so it rests on the order of Key_Action: an action
    // placed between CURSOR_WORD_LEFT and CURSOR_PAGE_DOWN closes the list too.
    return a == A::INSERT_TAB || a == A::CURSOR_LEFT || a == A::CURSOR_RIGHT ||
           (int64_t(a) >= int64_t(A::CURSOR_WORD_LEFT) && int64_t(a) <= int64_t(A::CURSOR_PAGE_DOWN));
}

}  // namespace

// Installs both functions or neither: one that is already set keeps the pair as it is, which also
// makes a second call harmless.
void file_screen_install_clipboard() {
    Editor_Clipboard& c = editor_clipboard();
    // Tests install their own before the screen exists; keep theirs.
    if (c.set || c.get) return;
    c.set = clipboard_put;
    c.get = clipboard_take;
}

// The order of the tests decides which overlay's bindings win when several are open. The two
// prompts borrow the Fuzzy bindings, so the key bound to FUZZY_CLOSE there is the one that cancels
// the unsaved prompt in file_handle_action. The save dialog is absent because file_screen_key
// hands it the key before asking for a mode.
Key_Mode file_key_mode(const File_Screen* fs) {
    if (fs->grammar_prompt_open || fs->unsaved_modal_open) return Key_Mode::Fuzzy;
    if (fs->fuzzy_open) return fs->fuzzy_mode == Fuzzy_Mode::Completion ? Key_Mode::Completion : Key_Mode::Fuzzy;
    if (fs->search_open) return Key_Mode::Search;
    if (!fs->active_editor) return Key_Mode::Normal;
    switch (fs->active_editor->mode) {
        case Key_Mode::Visual: return Key_Mode::Visual;
        case Key_Mode::Insert: return Key_Mode::Insert;
        default: return Key_Mode::Normal;
    }
}

// True when a typed key is meant for the editor but the focus is elsewhere, say on a button:
// file_screen_key then moves the focus. It is false when the editor's input already has the focus,
// as there is nothing to move.
bool file_accepts_text_input(const File_Screen* fs, int32_t key, uint32_t mods) {
    const Editor* e = fs->active_editor;
    if (!e || e->mode != Key_Mode::Insert) return false;
    if (fs->grammar_prompt_open || fs->unsaved_modal_open || fs->fuzzy_open || fs->search_open) return false;
    if (!file_is_text_key(key, mods)) return false;
    if (is_text_input_focused(fs)) return false;
    return fs->active_input && focused_node() != fs->active_input;
}

void file_switch_project_slot(int64_t slot) {
    App_State& app = app_state();
    File_Screen* fs = file_screen_state(app.file_screen);
    if (slot < 0 || slot >= project_slot_count) return;
    // The active slot is skipped only while the screen is bound; unbound, the same slot goes on
    // and gets bound.
    if (slot == app.active_slot && fs && fs->bound) return;
    if (!fs) return;
    // An empty slot gets a copy of the active project, as the Switch-project popup makes it.
    if (!app.project_used[size_t(slot)]) {
        app_clone_project_slot(slot);
        return;
    }
    // Must come before the two lines below: the panes are stored while the old project is still
    // bound and active_slot still names its slot.
    file_screen_store_panes(fs);
    app.active_slot = slot;
    file_screen_bind_project(fs, project_summary(&app.projects[size_t(slot)]));
    app.rebuild_home = true;
    file_screen_focus_editor(fs);
}

// Runs one action and returns true when it was taken; false leaves the key to the caller. The
// first switch holds actions the editor must not see, then the editor gets its chance, and the
// last switch runs only what the editor declined. An open unsaved prompt or save dialog stops the
// action before any of these.
bool file_handle_action(File_Screen* fs, Key_Action a, int32_t key, uint32_t mods) {
    if (!fs) return false;
    // 1-2.
    if (fs->diag_panel_open && a != Key_Action::HOVER && a != Key_Action::DIAGNOSTICS)
        file_diagnostics_panel_hide(fs);
    if (a != Key_Action::HOVER) file_hover_hide(fs);
    // 3.
    if (fs->unsaved_modal_open) {
        // Both actions mean cancel here. Anything else is refused, so no binding can edit, save or
        // switch project behind the prompt.
        if (a != Key_Action::MODE_NORMAL && a != Key_Action::FUZZY_CLOSE) return false;
        file_close_cancel_click(fs);
        return true;
    }
    if (fs->save_dialog_open) return false;
    Editor* e = fs->active_editor;
    bool text_key = file_is_text_key(key, mods);
    // 4.
    if (e && e->mode == Key_Mode::Insert && text_key) {
        // The pressed key also produces a character, which must not be typed into the text on top
        // of the action. The mark is set before the action runs because the action may leave
        // Insert mode, and the test above would then fail.
        e->swallow_char = true;
        e->swallow_frames = 0;
    }
    // 5.
    switch (a) {
        case Key_Action::SAVE: file_save_active(fs, text_key); return true;
        case Key_Action::SAVE_AS: file_save_as(fs, text_key); return true;
        case Key_Action::NEW_FILE: {
            Project* p = fs->bound ? fs->summary.project : nullptr;
            // Without a bound project there is nothing to add an untitled file to, so the explorer
            // opens instead.
            if (!p) {
                file_open_explorer(fs, 2, home_folder());
                return true;
            }
            Project_File* f = project_add_untitled(*p);
            if (!f) return true;
            Project_Pane empty;
            file_pane_show_file(fs, fs->active_pane, p, f, &empty, 0, 0, false);
            fs->activated_valid = false;
            file_pane_activate(fs, fs->active_pane, true);
            // This branch returns before the refreshes that follow editor_handle_action, so it has
            // to do its own for the newly shown file.
            file_refresh_top_labels(fs);
            file_refresh_language_label(fs);
            file_refresh_cursor_label(fs);
            file_update_status(fs);
            return true;
        }
        case Key_Action::OPEN_FOLDER: file_open_explorer(fs, 1, home_folder()); return true;
        case Key_Action::OPEN_TERMINAL: {
            Project* p = fs->summary.project;
            terminal_screen_open(p && !p->root.empty() ? p->root : home_folder(), app_state().file_screen);
            return true;
        }
        default: break;
    }
    if (e && editor_handle_action(*e, a, key, mods)) {
        focus_active_input(fs);
        // Tested after the editor has acted, so the caret has already moved when the list closes.
        if (fs->fuzzy_open && fs->fuzzy_mode == Fuzzy_Mode::Completion && closes_completion(a))
            file_fuzzy_close(fs, false);
        file_refresh_mode_label(fs);
        file_refresh_cursor_label(fs);
        file_refresh_pane_title(fs, fs->active_pane);
        file_update_status(fs);
        return true;
    }
    switch (a) {
        case Key_Action::FIND_IN_FILE: file_search_show(fs, false); return true;
        case Key_Action::REPLACE_IN_FILE: file_search_show(fs, true); return true;
        case Key_Action::FIND_FILE: file_fuzzy_show(fs, Fuzzy_Mode::Find_File); return true;
        case Key_Action::PROJECT_GREP: file_fuzzy_show(fs, Fuzzy_Mode::Project_Grep); return true;
        case Key_Action::BROWSE_FILES:
            file_fuzzy_close(fs, false);
            file_open_explorer(fs, 0, file_browse_folder(fs));
            return true;
        case Key_Action::CYCLE_THEME: {
            App_State& app = app_state();
            theme_cycle(app.themes, app.current_theme, app.ui_palette, app.settings, app.config_folder,
                        app.rebuild_theme);
            return true;
        }
        case Key_Action::GO_TO_DEFINITION:
        case Key_Action::SIGNATURE_HELP: {
            LSP_Client* c = e && e->project && e->buffer ? e->project->lsp_client : nullptr;
            // Without a language server the key still counts as taken; it just sends no request.
            if (!c) return true;
            int64_t line = 0;
            // The column is the return value and the line comes back through the pointer, so this
            // call has to precede either request.
            int64_t character = editor_cursor_lsp_position(e, &line);
            if (a == Key_Action::GO_TO_DEFINITION) lsp_request_definition(c, line, character);
            else lsp_request_signature_help(c, line, character);
            return true;
        }
        case Key_Action::HOVER: file_hover_keyboard(fs); return true;
        case Key_Action::GO_TO_REFERENCES:
        case Key_Action::RENAME_SYMBOL:
        case Key_Action::FORMAT_DOCUMENT:
        case Key_Action::CODE_ACTIONS:
        case Key_Action::DOCUMENT_SYMBOLS: file_lsp_request_action(fs, a, key, mods); return true;
        case Key_Action::COMPLETION: file_completion_request(fs, 1, ""); return true;
        case Key_Action::DIAGNOSTICS:
            // The key matters here, not just the action: F1 + 7 is F8, which jumps to the next
            // diagnostic, or with Shift to the previous one. Any other key bound to DIAGNOSTICS
            // toggles the panel. The hiding at the top of the function spares this action, else
            // the toggle would find the panel already closed and open it again.
            if (key == key::F1 + 7) file_diagnostics_jump(fs, (mods & mod::Shift) ? -1 : 1);
            else file_diagnostics_panel_toggle(fs);
            return true;
        case Key_Action::BACK_TO_HOME:
            if (fs->options.go_home) fs->options.go_home();
            return true;
        case Key_Action::SHOW_PROJECTS: file_fuzzy_show(fs, Fuzzy_Mode::Switch_Project); return true;
        case Key_Action::SHOW_OPEN_FILES: file_fuzzy_show(fs, Fuzzy_Mode::Active_Files); return true;
        case Key_Action::CLOSE_PROJECT: file_close_project_request(fs); return true;
        case Key_Action::CLOSE_FILE:
            // The close is tried first, and the question is put only when it reports unsaved
            // changes.
            if (file_close_file_request(fs) == Close_File_Result::Unsaved) file_close_file_ask(fs);
            file_update_status(fs);
            return true;
        case Key_Action::SPLIT_VERTICAL:
        case Key_Action::SPLIT_HORIZONTAL:
        case Key_Action::CLOSE_PANE:
        case Key_Action::PANE_LEFT:
        case Key_Action::PANE_RIGHT:
        case Key_Action::PANE_UP:
        case Key_Action::PANE_DOWN:
            file_pane_action(fs, a);
            file_update_status(fs);
            return true;
        case Key_Action::SWITCH_PROJECT_1:
        case Key_Action::SWITCH_PROJECT_2:
        case Key_Action::SWITCH_PROJECT_3:
        case Key_Action::SWITCH_PROJECT_4:
        case Key_Action::SWITCH_PROJECT_5:
        case Key_Action::SWITCH_PROJECT_6:
        case Key_Action::SWITCH_PROJECT_7:
        case Key_Action::SWITCH_PROJECT_8:
        case Key_Action::SWITCH_PROJECT_9:
        case Key_Action::SWITCH_PROJECT_10:
            // Needs the ten enum values to be consecutive: SWITCH_PROJECT_1 gives slot 0 and
            // SWITCH_PROJECT_4 gives slot 3. The callee drops a slot out of range.
            file_switch_project_slot(int64_t(a) - int64_t(Key_Action::SWITCH_PROJECT_1));
            return true;
        case Key_Action::SEARCH_CLOSE: file_search_close(fs, true); return true;
        case Key_Action::SEARCH_NEXT: file_search_find(fs, true); return true;
        case Key_Action::SEARCH_PREV: file_search_find(fs, false); return true;
        case Key_Action::SEARCH_REPLACE_ONE: file_search_replace_one(fs); return true;
        case Key_Action::SEARCH_REPLACE_ALL: file_search_replace_all(fs); return true;
        case Key_Action::FUZZY_CLOSE: file_fuzzy_close(fs, true); return true;
        case Key_Action::FUZZY_UP: file_fuzzy_move_selection(fs, -1); return true;
        case Key_Action::FUZZY_DOWN: file_fuzzy_move_selection(fs, 1); return true;
        case Key_Action::FUZZY_ACCEPT:
            // In the grep popup one key does two jobs: with no rows, or rows that are no longer
            // current, it starts the search; otherwise it accepts the selected row.
            if (fs->fuzzy_mode == Fuzzy_Mode::Project_Grep &&
                (fs->fuzzy_results.empty() || !file_grep_results_current(fs)))
                file_grep_run(fs);
            else
                file_fuzzy_accept(fs);
            return true;
        default: return false;
    }
}

// Offers the key to each layer in a fixed order and stops at the first that claims it: cheat
// sheet, save dialog, pending pair, disk banner, prompts, popups, then the key map. Moving a block
// changes which layer wins when two are open. True means the key is used up.
bool file_screen_key(File_Screen* fs, int32_t key, uint32_t mods) {
    if (!fs) return false;
    // Bits outside mod::All are dropped first, so they cannot keep a key from matching its
    // binding.
    mods &= mod::All;
    Editor* e = fs->active_editor;
    bool shift = mods & mod::Shift;
    // 1-3.
    bool question = key == key::Slash && shift && !(mods & ctrl_alt);
    if (fs->cheatsheet.visible) {
        // Three keys close the sheet, and the rest are swallowed too, so nothing happens unseen
        // behind it.
        if (key == key::F1 || key == key::Escape || question) cheat_hide(&fs->cheatsheet);
        return true;
    }
    if (key == key::F1) {
        cheat_show(&fs->cheatsheet);
        return true;
    }
    // Unlike F1, a question mark is also text, so it opens the sheet only where it could not be
    // meant as typing.
    if (question && !is_text_input_focused(fs) && !(e && e->mode == Key_Mode::Insert) && !fs->save_dialog_open &&
        !fs->disk_banner_open) {
        cheat_show(&fs->cheatsheet);
        return true;
    }
    // 4.
    if (fs->save_dialog_open) return file_save_dialog_key(fs, key, mods);
    // 5.
    if (e && e->pair_pending) {
        // A modifier or text key leaves the pair pending for the character still to come: pressing
        // Shift for a capital must not end it. Any other key, such as Escape, drops the pair and
        // is used up by doing so.
        if (is_modifier_key(key) || file_is_text_key(key, mods)) return true;
        clear_input_flags(*e);
        return true;
    }
    // 6.
    if (fs->disk_banner_open) {
        // These keys are left untaken so that they can still reach the focused control.
        if (key == key::Space || key == key::Enter || key == key::Tab || key == key::Kp_Enter) return false;
        if (key == key::Escape) {
            file_disk_banner_hide(fs, true);
            return true;
        }
        if (key == 'S' && (mods & mod::Control)) {
            file_save_active(fs, false);
            return true;
        }
        if (plain_letter(key, mods, 'J')) focus_next_active(false);
        else if (plain_letter(key, mods, 'K')) focus_next_active(true);
        // Everything else stops here, so no editor binding runs while the banner waits for an
        // answer.
        return true;
    }
    // 7.
    if (fs->grammar_prompt_open) {
        if (plain_letter(key, mods, 'J') || plain_letter(key, mods, 'K')) {
            focus_next_active(key == 'K');
            return true;
        }
        return false;
    }
    // 8.
    if (fs->unsaved_modal_open) {
        if (plain_letter(key, mods, 'J') || plain_letter(key, mods, 'K')) {
            focus_next_active(key == 'K');
            return true;
        }
        // Swallowed so that it never reaches the key map. Other keys fall through to the lookups
        // below, and file_handle_action then takes only the two cancelling actions.
        if (plain_letter(key, mods, 'I')) return true;
    }
    // 9. The completion list takes its own bindings, then (outside its query) the Insert ones.
    if (fs->fuzzy_open && fs->fuzzy_mode == Fuzzy_Mode::Completion) {
        const Keymap& km = app_state().keymap;
        if (std::optional<Key_Action> a = keymap_lookup(km, Key_Mode::Completion, key, mods))
            return file_handle_action(fs, *a, key, mods);
        // In the query a key without a Completion binding is typing, so it is left to the input;
        // the Insert bindings below would act on the editor instead. Ctrl+S is the one exception.
        if (file_fuzzy_query_focused(fs)) {
            if (key == 'S' && (mods & mod::Control)) {
                file_save_active(fs, false);
                return true;
            }
            return false;
        }
        std::optional<Key_Action> a = keymap_lookup(km, Key_Mode::Insert, key, mods);
        return a ? file_handle_action(fs, *a, key, mods) : false;
    }
    // Without the query focused, J/K move the selection and I focuses the query.
    if (fs->fuzzy_open && fs->fuzzy_mode != Fuzzy_Mode::Completion && focused_node() != fs->fuzzy_query_input) {
        if (plain_letter(key, mods, 'I') && fs->fuzzy_query_input) {
            set_focus(fs->fuzzy_query_input);
            // The same key press also delivers the letter; without this the query would start with
            // an "i".
            if (Text_Input* t = text_input_of(fs->fuzzy_query_input)) t->suppress_next_char = true;
            return true;
        }
        if (plain_letter(key, mods, 'J') || plain_letter(key, mods, 'K')) {
            file_fuzzy_move_selection(fs, key == 'J' ? 1 : -1);
            return true;
        }
    }
    // 10.
    if (file_accepts_text_input(fs, key, int32_t(mods))) set_focus(fs->active_input);
    // The mode is worked out only now, after the layers above have had their turn. A key with no
    // binding returns false, which lets plain typing in Insert mode go on as text.
    std::optional<Key_Action> a = keymap_lookup(app_state().keymap, file_key_mode(fs), key, mods);
    if (!a) return false;
    return file_handle_action(fs, *a, key, mods);
}

// The user pointer must be the File_Screen itself, since the cast is unchecked; null is answered
// with false.
bool file_screen_key_hook(void* user, int32_t key, int32_t mods) {
    return file_screen_key(static_cast<File_Screen*>(user), key, uint32_t(mods));
}

}  // namespace qv
