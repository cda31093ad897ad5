// The language-server actions that ask the server about the caret or the document (references,
// rename, formatting, code actions, symbols), and the answers that fill the fuzzy popup with
// references, code actions and document symbols.
#include <fmt/format.h>

#include "core/buffer.h"
#include "core/key_codes.h"
#include "core/languages.h"
#include "core/project.h"
#include "core/text_position.h"
#include "lsp/lsp_client.h"
#include "lsp/lsp_requests.h"
#include "lsp/lsp_uri.h"
#include "platform/files.h"
#include "screens/file_screen/file_fuzzy.h"
#include "screens/file_screen/file_lsp.h"
#include "screens/file_screen/file_screen.h"
#include "ui/focus.h"
#include "ui/text_input.h"

namespace qv {

namespace {

// A loaded buffer is required as well as a project, so file_lsp_request_action can use
// fs->active_editor without testing it again once this returns a client.
LSP_Client* active_client(File_Screen* fs) {
    Editor* e = fs->active_editor;
    return e && e->project && e->buffer ? e->project->lsp_client : nullptr;
}

Fuzzy_Result row(std::string target, int64_t line, int64_t column, std::string title) {
    Fuzzy_Result r;
    r.target = std::move(target);
    r.line = line;
    r.column = column;
    r.title = std::move(title);
    return r;
}

// Runs last in the three show functions, after fuzzy_results has been filled; the message stands
// in for the list when there is no row.
void finish_list(File_Screen* fs, std::string_view empty_message) {
    file_fuzzy_update_list(fs);
    if (fs->fuzzy_results.empty()) file_fuzzy_set_placeholder(fs, empty_message);
}

// Open files with unsaved text in the server's language are given to it before a request whose
// answer spans files: the server would otherwise compute on the disk's text.
void hand_over_unsaved_files(File_Screen* fs, LSP_Client* c) {
    Editor* e = fs->active_editor;
    Project* p = e ? e->project : nullptr;
    if (!p) return;
    for (auto& f : p->files) {
        // The active file is left out, as are untitled files, files whose text is not loaded, and
        // unmodified files, which the server can read from disk.
        if (f.get() == e->file || f->untitled || !f->buffer || !f->buffer->modified) continue;
        std::string path = project_resolve_path_for(p, f.get());
        const Language_Def* def = language_for_path(path, f->language);
        if (!def || def->lsp.language_id != c->language_id) continue;
        lsp_sync_other_document(c, path_absolute(path).value_or(path), *f->buffer);
    }
}

// Compares lines first and columns only on the same line; equal positions count as true. (3, 9) is
// before (4, 0) because 3 < 4.
bool before_or_at(int64_t l0, int64_t c0, int64_t l1, int64_t c1) { return l0 < l1 || (l0 == l1 && c0 <= c1); }

}  // namespace

void file_lsp_request_action(File_Screen* fs, Key_Action action, int32_t key, uint32_t mods) {
    LSP_Client* c = fs ? active_client(fs) : nullptr;
    if (!c) return;
    Editor* e = fs->active_editor;
    int64_t line = 0;
    int64_t character = editor_cursor_lsp_position(e, &line);
    switch (action) {
        case Key_Action::GO_TO_REFERENCES:
            hand_over_unsaved_files(fs, c);
            lsp_request_references(c, line, character);
            break;
        case Key_Action::RENAME_SYMBOL:
            // The request goes out only when the name is accepted, so the position is saved now;
            // the caret is not read again at that point.
            fs->rename_line = line;
            fs->rename_character = character;
            file_fuzzy_show(fs, Fuzzy_Mode::Rename_Symbol);
            if (fs->fuzzy_query_input) {
                set_focus(fs->fuzzy_query_input);
                // When the shortcut is itself a text key, its character would arrive after the
                // focus moved and be typed into the new name, so the input drops it.
                if (Text_Input* in = text_input_of(fs->fuzzy_query_input); in && file_is_text_key(key, mods))
                    in->suppress_next_char = true;
            }
            break;
        case Key_Action::FORMAT_DOCUMENT: lsp_request_formatting(c); break;
        case Key_Action::CODE_ACTIONS: {
            std::vector<LSP_Diagnostic_Param> list;
            // Sends just the diagnostics whose range holds the caret, both ends included: for a
            // range 5:4 to 5:9 a caret at 5:9 counts and one at 5:10 does not. Without a set the
            // list goes out empty.
            const LSP_Diagnostic_Set* set = fs->active_surface ? fs->active_surface->diagnostics.get() : nullptr;
            if (set)
                for (const LSP_Diagnostic& d : set->diagnostics)
                    if (before_or_at(d.range.start.line, d.range.start.character, line, character) &&
                        before_or_at(line, character, d.range.end.line, d.range.end.character))
                        list.push_back({d.range, d.severity, d.source, d.message});
            lsp_request_code_actions(c, line, character, list);
            break;
        }
        case Key_Action::DOCUMENT_SYMBOLS: lsp_request_document_symbols(c); break;
        default: break;
    }
}

void file_lsp_rename_accept(File_Screen* fs) {
    std::string name = fs->fuzzy_query;
    if (Text_Input* in = text_input_of(fs->fuzzy_query_input)) name = in->text;
    // Trims blanks at both ends: "  foo " gives a = 2 and b = 4, so substr(2, 3) is "foo". A blank
    // name ends here without a request, which also means b is never npos below.
    size_t a = name.find_first_not_of(" \t\r\n\v\f");
    if (a == std::string::npos) return;
    size_t b = name.find_last_not_of(" \t\r\n\v\f");
    name = name.substr(a, b - a + 1);
    LSP_Client* c = active_client(fs);
    if (!c) return;
    // Done at accept time, not when the popup opened, so the server computes the rename on the
    // latest unsaved text.
    hand_over_unsaved_files(fs, c);
    lsp_request_rename(c, fs->rename_line, fs->rename_character, name);
}

void file_lsp_show_references(File_Screen* fs, LSP_Event& ev) {
    file_fuzzy_show(fs, Fuzzy_Mode::References);
    file_fuzzy_clear_results(fs);
    // Actions left from an earlier code action list must not stay behind rows of another kind.
    file_fuzzy_clear_code_actions(fs);
    for (const LSP_Location& loc : ev.locations) {
        std::string path = uri_to_file_path(loc.uri);
        std::string label = fmt::format("{}:{}:{}", path, loc.range.start.line + 1, loc.range.start.character + 1);
        fs->fuzzy_results.push_back(row(loc.uri, loc.range.start.line, loc.range.start.character, std::move(label)));
    }
    finish_list(fs, "No references");
}

void file_lsp_show_code_actions(File_Screen* fs, LSP_Event& ev) {
    file_fuzzy_show(fs, Fuzzy_Mode::Code_Actions);
    file_fuzzy_clear_results(fs);
    file_fuzzy_clear_code_actions(fs);
    // The actions are moved, not copied, so from here on the titles must be read from
    // fs->code_actions.
    fs->code_actions = std::move(ev.actions);
    ev.actions.clear();
    // Kept beside the actions because file_lsp_apply_code_action takes this URI and version to
    // refuse an edit once the text has changed.
    fs->code_actions_uri = ev.uri;
    fs->code_actions_version = ev.version;
    // These rows have no location: target is empty, line is 0 and column holds the index into
    // fs->code_actions, whose order must not change while the rows exist.
    for (size_t i = 0; i < fs->code_actions.size(); ++i)
        fs->fuzzy_results.push_back(row({}, 0, int64_t(i), fs->code_actions[i].title));
    finish_list(fs, "No code actions");
}

void file_lsp_show_symbols(File_Screen* fs, LSP_Event& ev) {
    LSP_Client* c = active_client(fs);
    // Symbols carry no URI of their own, so the rows share one: the active client's, or the
    // event's when there is no client.
    std::string uri = c ? c->uri : ev.uri;
    file_fuzzy_show(fs, Fuzzy_Mode::Document_Symbols);
    file_fuzzy_clear_results(fs);
    file_fuzzy_clear_code_actions(fs);
    for (const LSP_Symbol& s : ev.symbols) {
        std::string label = s.detail.empty() ? s.name : s.name + "  " + s.detail;
        fs->fuzzy_results.push_back(row(uri, s.line, s.character, std::move(label)));
    }
    finish_list(fs, "No symbols");
}

}  // namespace qv
