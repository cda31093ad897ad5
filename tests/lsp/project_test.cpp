// The client as a project uses it: started from the language definition, edits through the
// editing core's hooks, closed and stopped with the project.
#include <gtest/gtest.h>

#include "core/core_hooks.h"
#include "core/edit_history.h"
#include "core/editor.h"
#include "core/languages.h"
#include "core/project.h"
#include "lsp/lsp_client.h"
#include "lsp/lsp_fixture.h"
#include "lsp/lsp_project.h"
#include "lsp/lsp_uri.h"
#include "platform/system.h"

namespace qv {
namespace {

using nlohmann::json;

// Both language definitions live in a temporary folder, so the registry holds just what the tests
// put there. The server is held by pointer because its script is supplied when it is made, in
// SetUp.
struct Lsp_Project : testing::Test {
    test::Temp_Dir langs;
    std::unique_ptr<test::Fake_Server> server;

    void SetUp() override {
        // The scripted answer announces sync kind 2, incremental, which is why the edit test later
        // sees just the inserted text in didChange and not the whole buffer.
        server = std::make_unique<test::Fake_Server>(json::array(
            {{{"expect", "initialize"}}, {{"reply", {{"capabilities", {{"textDocumentSync", 2}}}}}}}));
        json def = {{"name", "Fake"},
                    {"extensions", {"fk"}},
                    {"lsp", {{"command", server->config.command}, {"args", server->config.args}, {"language_id", "fake"}}}};
        langs.write("fake.json", def.dump());
        // This definition has no lsp block: it gives a language that is known but has no server to
        // start.
        langs.write("plain.json", json{{"name", "Plain"}, {"extensions", {"pl"}}}.dump());
        language_registry_load(langs.path);
        lsp_install_core_hooks();
        lsp_stop_grace_ms = 300;
    }
    void TearDown() override {
        language_registry_destroy();
        // The hooks are global, so they are emptied here and installed again by the next SetUp.
        core_hooks() = {};
    }
};

TEST_F(Lsp_Project, StartEditCloseAndStop) {
    std::string root = server->dir.path;
    Project p = project_make("demo", root, "", "", "");
    Project_File* f = project_add_file(p, "main.fk", "");
    ASSERT_NE(f, nullptr);
    lsp_start(p, *f, "main.fk");
    EXPECT_EQ(p.lsp_client, nullptr) << "no buffer yet: nothing happens";
    EXPECT_FALSE(p.lsp_gave_up);

    // The buffer is the one thing added since the first lsp_start, so it alone makes the second
    // call create a client.
    f->buffer = buffer_from_text("one\n");
    lsp_start(p, *f, "main.fk");
    ASSERT_NE(p.lsp_client, nullptr);
    EXPECT_FALSE(p.lsp_gave_up);
    LSP_Client* first = p.lsp_client;
    EXPECT_EQ(first->uri, file_path_to_uri(root + "/main.fk")) << "a relative path is taken from the root";
    lsp_start(p, *f, "other.fk");
    EXPECT_EQ(p.lsp_client, first) << "a project keeps its one client";

    Editor e;
    ASSERT_EQ(editor_attach_file(e, &p, f, nullptr), Attach_Status::Ok);
    // Offset 3 is the end of "one", just before the newline. The one-byte insert moves the cursor
    // to 4, the value given to editor_finish_edit.
    Buffer_Edit edit = editor_apply_edit(e, 3, 3, "!", true, true);
    editor_finish_edit(e, edit, "!", 4, 4);
    // By protocol order initialize, initialized and didOpen come first, so the change is the
    // fourth message, at index 3. The wait is needed because the server is another process.
    ASSERT_TRUE(server->wait_received(4));
    auto change = json::parse(server->received()[3]);
    EXPECT_EQ(change["method"], "textDocument/didChange");
    EXPECT_EQ(change["params"]["contentChanges"][0]["text"], "!");
    // The document is opened as version 1, and the single edit makes it 2.
    EXPECT_EQ(lsp_document_version(p.lsp_client), 2);
    // The editor points into the project's file, so it lets go before the project is destroyed.
    editor_detach(e);

    // Closes the document and stops the client through the hooks; the stop does not wait for
    // the queue, so the server learns of the end from its terminated process.
    project_destroy(p);
    EXPECT_EQ(p.lsp_client, nullptr);
}

TEST_F(Lsp_Project, LanguagesWithoutAServer) {
    Project p = project_make("demo", server->dir.path, "", "", "");
    Project_File* f = project_add_file(p, "notes.pl", "");
    f->buffer = buffer_from_text("x");
    // Set by hand so that the check below proves lsp_start cleared it, not that it was false all
    // along.
    p.lsp_gave_up = true;
    lsp_start(p, *f, "notes.pl");
    EXPECT_EQ(p.lsp_client, nullptr);
    EXPECT_FALSE(p.lsp_gave_up) << "a language without a server clears the flag";
    // Neither definition covers txt, so this is the case of a file with no known language.
    Project_File* g = project_add_file(p, "notes.txt", "");
    g->buffer = buffer_from_text("x");
    lsp_start(p, *g, "notes.txt");
    EXPECT_EQ(p.lsp_client, nullptr);
    project_destroy(p);
}

TEST_F(Lsp_Project, MissingServerGivesUp) {
    langs.write("fake.json", json{{"name", "Fake"}, {"extensions", {"fk"}},
                                  {"lsp", {{"command", "quorvel-absent-server"}, {"language_id", "fake"}}}}.dump());
    // SetUp has already loaded the working definition, so rewriting the file has no effect until
    // the registry is emptied and read again.
    language_registry_destroy();
    language_registry_load(langs.path);
    Project p = project_make("demo", server->dir.path, "", "", "");
    Project_File* f = project_add_file(p, "main.fk", "");
    f->buffer = buffer_from_text("x");
    // This program fails whatever arguments it gets, so a lookup that goes through the user's
    // shell cannot find the command.
    env_set("SHELL", "/bin/false");
    testing::internal::CaptureStdout();
    lsp_start(p, *f, "main.fk");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(p.lsp_client, nullptr);
    // A failed start sets the flag, unlike a start without a buffer, which leaves it false.
    EXPECT_TRUE(p.lsp_gave_up);
    EXPECT_EQ(out, "LSP Failed: quorvel-absent-server: command not found\n");
    project_destroy(p);
}

}  // namespace
}  // namespace qv
