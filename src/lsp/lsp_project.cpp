/*
 * Connects a project's open file to two followers of its text, the highlighting worker and the
 * language-server client. lsp_start notes the file's syntax worker and then attaches a client, and
 * both pointers live in the project, where lsp_did_change finds them for every edit.
 * lsp_install_core_hooks puts the edit, close and stop functions into the core's hook table.
 */
#include "lsp/lsp_project.h"

#include "core/core_hooks.h"
#include "core/languages.h"
#include "core/project.h"
#include "lsp/lsp_client.h"
#include "lsp/lsp_requests.h"
#include "platform/files.h"
#include "syntax/syntax.h"

namespace qv {

void lsp_start(Project& project, Project_File& file, const std::string& path) {
    if (!file.buffer) return;
    if (core_hooks().parser_available) core_hooks().parser_available(project, file, path);
    // Set before the language check, so edits still reach highlighting when the language names no
    // server command.
    project.syntax_of_lsp_file = file.syntax;
    const Language_Def* def = language_for_path(path, file.language);
    if (!def || def->lsp.command.empty()) {
        project.lsp_gave_up = false;
        return;
    }
    if (project.lsp_client) return;
    // The server names documents by absolute URI: a path kept relative to the root is made
    // absolute against it, and so is the root itself.
    std::string root = path_absolute(project.root).value_or(project.root);
    std::string doc = path;
    if (!doc.empty() && doc[0] != '/') doc = path_join(root, doc);
    LSP_Server_Config config{def->lsp.command, def->lsp.args, def->lsp.language_id};
    LSP_Client* client = lsp_client_start(config, doc, root, *file.buffer, &project);
    project.lsp_client = client;
    // Gave up means a start was tried and returned no client; a language without a server command
    // clears the flag instead.
    project.lsp_gave_up = client == nullptr;
}

void lsp_did_change(Project& project, Buffer& buffer, const Buffer_Edit& edit, std::string_view inserted) {
    if (project.syntax_of_lsp_file) syntax_on_edit(project.syntax_of_lsp_file, &buffer, edit);
    if (!project.lsp_client) return;
    lsp_document_changed(project.lsp_client, buffer, edit, inserted);
}

void lsp_install_core_hooks() {
    Core_Hooks& hooks = core_hooks();
    hooks.lsp_did_change = lsp_did_change;
    hooks.lsp_did_close = lsp_did_close;
    hooks.lsp_stop = lsp_stop;
}

}  // namespace qv
