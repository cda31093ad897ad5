// The client as a project uses it: started for the project's active file, told of every edit.
// The shell installs lsp_install_core_hooks() once at start-up so that the editing core's edits
// and project teardown reach the client.
#pragma once
#include <string>
#include <string_view>

namespace qv {

struct Project;
struct Project_File;
struct Buffer;
struct Buffer_Edit;

// Attaches a client to the project for this file when the project has none and the file's
// language names a server command. Sets project.lsp_client and project.lsp_gave_up.
void lsp_start(Project& project, Project_File& file, const std::string& path);
// After every applied edit: forwards it to the project's followed highlighting worker, then to
// the server by its sync kind.
void lsp_did_change(Project& project, Buffer& buffer, const Buffer_Edit& edit, std::string_view inserted);
// Points the editing core's hooks for language-server calls at this module.
void lsp_install_core_hooks();

}  // namespace qv
