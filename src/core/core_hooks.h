// Calls from the editing core into modules that are built on top of it (highlighting, the
// language-server client, the file index, the grammar prompt, the language registry). core cannot
// link them, so the shell installs these procedures once at start-up; a hook left empty makes its
// call do nothing, which is also what a core used on its own (tests, tools) wants.
#pragma once
#include <string>
#include <string_view>

namespace qv {

struct Buffer;
struct Buffer_Edit;
struct Project;
struct Project_File;
struct Syntax_State;
struct LSP_Client;

struct Core_Hooks {
    // After every applied edit of a file in a project. The language-server client forwards the
    // edit to the project's syntax_of_lsp_file before it tells the server.
    void (*lsp_did_change)(Project& project, Buffer& buffer, const Buffer_Edit& edit,
                           std::string_view inserted) = nullptr;
    // Used for edits only while no lsp_did_change is installed, so highlighting still follows
    // every edit in a program without a language-server client.
    void (*syntax_on_edit)(Syntax_State* state, Buffer& buffer, const Buffer_Edit& edit) = nullptr;
    // Stops and releases a highlighting worker (blocks until its batch is done).
    void (*syntax_stop)(Syntax_State* state) = nullptr;
    void (*lsp_did_close)(LSP_Client* client) = nullptr;
    // Stops and releases a client; the pointer is dead afterwards.
    void (*lsp_stop)(LSP_Client* client) = nullptr;
    // Stops the project's file index worker, waits for it and clears project.index.
    void (*project_index_stop)(Project& project) = nullptr;
    // Offers highlighting for a file that an editor has just attached.
    void (*parser_available)(Project& project, Project_File& file, const std::string& path) = nullptr;
    // Clears the pending grammar prompt when it belongs to the project.
    void (*parser_prompt_clear_for)(Project& project) = nullptr;
    // The display name of the language of a file (override name first, then its path); empty when
    // no language matches.
    std::string_view (*language_name)(std::string_view path, std::string_view language) = nullptr;
};

// The process-wide table. Written on the main thread before anything uses it.
Core_Hooks& core_hooks();

}  // namespace qv
