// The language-server part of the status bar: the server's short name and the label for each
// state of the project's client.
#include <gtest/gtest.h>

#include <memory>

#include "app/app_state.h"
#include "core/languages.h"
#include "lsp/lsp_client.h"
#include "screens/file_screen/file_input.h"
#include "screens/file_screen/file_screen.h"

namespace qv {
namespace {

// The folder part ends at the last slash of either kind, and a trailing "-language-server" is
// dropped only when something stands before it. So "/usr/bin/bash-language-server" gives "bash",
// "-language-server" stays whole, and "/opt/bin/" leaves an empty name.
TEST(StatusLabel, ServerShortName) {
    struct Case {
        const char* command;
        const char* shown;
    } cases[] = {
        {"typescript-language-server", "typescript"},
        {"clangd", "clangd"},
        {"-language-server", "-language-server"},
        {"x-language-server", "x"},
        {"/usr/bin/bash-language-server", "bash"},
        {"C:\\tools\\pyright", "pyright"},
        {"/opt/bin/", ""},
        {"language-server", "language-server"},
    };
    for (const Case& c : cases) EXPECT_EQ(file_lsp_server_name(c.command), c.shown) << c.command;
}

// Client state is passed in as plain values, so no language server has to run.
TEST(StatusLabel, TextAndColourForEachState) {
    auto fs = std::make_unique<File_Screen>();
    // Distinct colours, so that each case shows which one it took.
    UI_Palette saved = app_state().ui_palette;
    // A reference to the live, process-wide palette. The colours must be set before the table
    // below is built, because its rows copy them.
    UI_Palette& pal = app_state().ui_palette;
    pal.text_faint = {0.5f, 0.5f, 0.5f, 1};
    pal.warning = {1, 0.7f, 0, 1};
    pal.info = {0, 0.5f, 1, 1};
    pal.error = {1, 0, 0, 1};
    Language_Def with_server;
    with_server.name = "C";
    with_server.lsp.command = "/usr/bin/clangd";
    Language_Def without_server;
    without_server.name = "Plain";
    // The rows fix which input wins. Without a language or a server command the label is "LSP off"
    // with no server name, even if a client is ready. With a server but no client, giving up shows
    // "LSP unavailable", a start still due or delayed shows "LSP starting", and otherwise it is
    // "LSP off". Once there is a client its status decides: Failed shows "LSP failed" although
    // gave_up is set, and Off reads as starting.
    struct Case {
        const Language_Def* language;
        bool has_client;
        LSP_Status status;
        bool gave_up;
        bool started;
        int64_t start_delay;
        const char* text;
        Color color;
        const char* server;
    } cases[] = {
        {nullptr, true, LSP_Status::Ready, false, true, 0, "LSP off", pal.text_faint, ""},
        {&without_server, false, LSP_Status::Off, true, true, 0, "LSP off", pal.text_faint, ""},
        {&with_server, false, LSP_Status::Off, true, true, 0, "LSP unavailable", pal.warning, "clangd"},
        {&with_server, false, LSP_Status::Off, false, false, 0, "LSP starting", pal.text_faint, "clangd"},
        {&with_server, false, LSP_Status::Off, false, true, 2, "LSP starting", pal.text_faint, "clangd"},
        {&with_server, false, LSP_Status::Off, false, true, 0, "LSP off", pal.text_faint, "clangd"},
        {&with_server, true, LSP_Status::Ready, false, true, 0, "LSP ready", pal.info, "clangd"},
        {&with_server, true, LSP_Status::Failed, true, true, 0, "LSP failed", pal.error, "clangd"},
        {&with_server, true, LSP_Status::Stopped, false, true, 0, "LSP stopped", pal.warning, "clangd"},
        {&with_server, true, LSP_Status::Initializing, false, true, 0, "LSP starting", pal.text_faint, "clangd"},
        {&with_server, true, LSP_Status::Off, false, true, 0, "LSP starting", pal.text_faint, "clangd"},
    };
    for (const Case& c : cases) {
        // The start state reaches the label through the screen, not as arguments, so both fields
        // are set for each row; otherwise a row would inherit them from the one before.
        fs->lsp_started = c.started;
        fs->lsp_start_delay = c.start_delay;
        Lsp_Status_Label l = file_lsp_status_label(fs.get(), c.language, c.has_client, c.status, c.gave_up);
        EXPECT_EQ(l.text, c.text) << c.text;
        EXPECT_EQ(l.color, c.color) << c.text;
        EXPECT_EQ(l.server, c.server) << c.text;
    }
    // EXPECT carries on after a mismatch, so this restore is still reached. An ASSERT in the loop
    // would return first and leave the test colours to later tests in the process.
    app_state().ui_palette = saved;
}

}  // namespace
}  // namespace qv
