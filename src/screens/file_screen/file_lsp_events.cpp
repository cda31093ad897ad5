// The drain of the language server's answers: each frame every waiting event is taken from the
// client one at a time (its lock held only for the take) and applied to the screen. Hover answers
// are tested against what the user is still looking at; definitions open their location; lists
// and edits go to their handlers (file_lsp_lists, file_lsp_edits).
#include "app/project_slots.h"
#include "core/editor.h"
#include "core/project.h"
#include "lsp/lsp_client.h"
#include "lsp/lsp_records.h"
#include "screens/file_screen/completion.h"
#include "screens/file_screen/file_lsp.h"
#include "screens/file_screen/file_screen.h"

namespace qv {

namespace {

LSP_Client* active_client(File_Screen* fs) {
    Editor* e = fs->active_editor;
    return e && e->project ? e->project->lsp_client : nullptr;
}

void handle_hover(File_Screen* fs, const LSP_Event& ev) {
    const Hover_Request& h = fs->hover;
    if (h.state != hover_requested) return;
    if (ev.request_id != 0 && ev.request_id != h.request_id) return;
    if (ev.line != h.line || ev.character != h.character) return;
    Editor* e = fs->active_editor;
    if (ev.version != 0 && e && e->buffer && uint64_t(ev.version) != e->buffer->version) return;
    if (h.trigger == hover_trigger_mouse || h.trigger == hover_trigger_keyboard)
        file_hover_show(fs, ev.text, nullptr, h.trigger);
}

}  // namespace

void file_lsp_handle_event(File_Screen* fs, LSP_Event& ev) {
    switch (ev.kind) {
        case LSP_Event_Kind::Hover: handle_hover(fs, ev); break;
        case LSP_Event_Kind::Signature_Help: file_hover_show(fs, ev.text, nullptr, hover_trigger_keyboard); break;
        case LSP_Event_Kind::Definition: app_open_location(ev.uri, ev.line, ev.character); break;
        case LSP_Event_Kind::Completion: file_completion_handle_event(fs, ev); break;
        case LSP_Event_Kind::Completion_Resolve: file_completion_handle_resolve(fs, ev); break;
        case LSP_Event_Kind::References: file_lsp_show_references(fs, ev); break;
        case LSP_Event_Kind::Workspace_Edit: file_lsp_handle_workspace_edit(fs, ev); break;
        case LSP_Event_Kind::Formatting: file_lsp_handle_formatting(fs, ev); break;
        case LSP_Event_Kind::Code_Actions: file_lsp_show_code_actions(fs, ev); break;
        case LSP_Event_Kind::Document_Symbols: file_lsp_show_symbols(fs, ev); break;
        default: break;
    }
}

void file_lsp_drain_events(File_Screen* fs) {
    LSP_Event event;
    for (LSP_Client* c = active_client(fs); c && lsp_take_event(c, event); c = active_client(fs)) {
        file_lsp_handle_event(fs, event);
        lsp_event_destroy(&event);
    }
}

}  // namespace qv
