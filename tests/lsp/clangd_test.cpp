// End to end with the real clangd: a small C++ project in a folder whose name needs escaping.
#include <gtest/gtest.h>

#include "core/buffer.h"
#include "core/token_names.h"
#include "lsp/lsp_client.h"
#include "lsp/lsp_fixture.h"
#include "lsp/lsp_parse.h"
#include "lsp/lsp_requests.h"
#include "lsp/lsp_uri.h"
#include "platform/files.h"
#include "platform/process.h"

namespace qv {
namespace {

using test::wait_until;

const char* source =
    "extern \"C\" int printf(const char*, ...);\n"
    "struct Point { int x; int y; };\n"
    "static int add(int a,int b){return a+b;}\n"
    "int main() {\n"
    "    Point p{1, 2};\n"
    "    int total = add(p.x, p.y)\n"
    "    printf(\"%d\\n\", total);\n"
    "    return 0;\n"
    "}\n";

// (line, column) of the first occurrence of needle on a line of ASCII text, plus offset.
LSP_Position find(const Buffer& b, const std::string& needle, int64_t offset = 0) {
    // Buffer offsets are bytes while LSP columns count UTF-16 units. The two agree only for ASCII,
    // so this helper must not be used on a line after other text has been put in it.
    std::string text = buffer_snapshot(b);
    size_t at = text.find(needle);
    EXPECT_NE(at, std::string::npos) << needle;
    int64_t line = buffer_line_of_offset(&b, int64_t(at));
    int64_t col = int64_t(at) - buffer_line_start(&b, line);
    return {line, col + offset};
}

struct Clangd : testing::Test {
    test::Temp_Dir tmp;
    std::string root, path;
    std::unique_ptr<Buffer> buffer;
    LSP_Client* client = nullptr;

    void SetUp() override {
        // The skip leaves SetUp before a client exists and the test body does not run, but
        // TearDown still does, with client null.
        if (find_executable("clangd").empty()) GTEST_SKIP() << "clangd is not installed";
        root = tmp.path + "/proj dir \xC3\xA9";
        path = root + "/main.cpp";
        // The file on disk and the buffer start with the same text, so clangd sees one program
        // whichever of the two it reads.
        tmp.write("proj dir \xC3\xA9/main.cpp", source);
        tmp.write("proj dir \xC3\xA9/compile_flags.txt", "-std=c++17\n");
        buffer = buffer_from_text(source);
    }
    // Runs after a failed ASSERT too, so a test that ends early still stops its server.
    void TearDown() override { lsp_stop(client); }

    // Changes the buffer first and then reports the same edit to the client. Edits made after the
    // client has started go through here, since one that is not reported would leave the server's
    // copy behind the buffer.
    void edit(int64_t start, int64_t end, const std::string& text) {
        Buffer_Edit e = buffer_replace(*buffer, start, end, text);
        lsp_document_changed(client, *buffer, e, text);
    }

    LSP_Event wait_event(LSP_Event_Kind kind) {
        LSP_Event found;
        bool ok = wait_until([&] {
            LSP_Event e;
            // Events of other kinds that arrive before the wanted one are taken and dropped, so
            // waits have to follow the order of the requests. On timeout the caller gets a default
            // event and a recorded failure.
            while (lsp_take_event(client, e))
                if (e.kind == kind) {
                    found = std::move(e);
                    return true;
                }
            return false;
        }, 60000);
        EXPECT_TRUE(ok) << "no event of kind " << int(kind);
        return found;
    }

    std::unique_ptr<LSP_Diagnostic_Set> wait_diagnostics(int64_t version) {
        std::unique_ptr<LSP_Diagnostic_Set> got;
        bool ok = wait_until([&] {
            auto set = lsp_take_diagnostics(client, client->uri);
            // A set for an older version is dropped and the wait goes on, so results for states
            // between two edits do no harm. After a timeout the result is null, which is why
            // callers assert on it.
            if (set && set->version >= version) got = std::move(set);
            return got != nullptr;
        }, 60000);
        EXPECT_TRUE(ok) << "no diagnostics for version " << version;
        return got;
    }
};

TEST_F(Clangd, EndToEnd) {
    // Edited before the client starts: didOpen must carry version 2.
    buffer_replace(*buffer, buffer_length(buffer.get()), buffer_length(buffer.get()), "// end\n");
    ASSERT_EQ(buffer->version, 2u);
    client = lsp_client_start({"clangd", {"--log=error", "--background-index=false"}, "cpp"}, path, root, *buffer);
    ASSERT_NE(client, nullptr);
    // The escaped tail is 28 characters long, so finding it at size minus 28 means the URI ends
    // with it: spaces became %20 and the two bytes of the accented letter became %C3%A9.
    EXPECT_EQ(client->uri.find("proj%20dir%20%C3%A9/main.cpp"), client->uri.size() - 28);
    EXPECT_EQ(uri_to_file_path(client->uri), path);
    ASSERT_TRUE(wait_until([&] { return lsp_get_status(client) == LSP_Status::Ready; }, 60000));

    auto diags = wait_diagnostics(2);
    ASSERT_TRUE(diags);
    EXPECT_EQ(diags->version, 2);
    ASSERT_FALSE(diags->diagnostics.empty());
    const LSP_Diagnostic* typo = nullptr;
    for (const auto& d : diags->diagnostics)
        if (d.message.find("';'") != std::string::npos) typo = &d;
    ASSERT_NE(typo, nullptr);
    EXPECT_EQ(typo->severity, 1);
    EXPECT_EQ(typo->range.start, find(*buffer, "printf(\"")) << "clang marks the token after the missing semicolon";

    // Semantic tokens were asked for right after initialize, with clangd's legend.
    {
        std::lock_guard lock(client->legend_lock);
        EXPECT_FALSE(client->token_types.empty());
    }
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard lock(client->legend_lock);
        return client->semantic && !client->semantic->tokens.empty();
    }, 60000));
    auto tokens = lsp_take_semantic(client);
    bool saw_function = false;
    for (const auto& t : tokens->tokens)
        if (token_name_for_id(t.token_id) == "function") saw_function = t.line == 2 || saw_function;
    EXPECT_TRUE(saw_function) << "add is a function token on line 2";

    LSP_Position call = find(*buffer, "add(p.x", 1);
    int64_t hover_id = lsp_request_hover(client, call.line, call.character);
    auto hover = wait_event(LSP_Event_Kind::Hover);
    EXPECT_EQ(hover.request_id, hover_id);
    EXPECT_NE(hover.text.find("add"), std::string::npos) << hover.text;
    EXPECT_EQ(hover.version, 2);

    lsp_request_definition(client, call.line, call.character);
    auto def = wait_event(LSP_Event_Kind::Definition);
    EXPECT_EQ(def.uri, client->uri);
    EXPECT_EQ(def.line, 2);

    lsp_request_references(client, call.line, call.character);
    auto refs = wait_event(LSP_Event_Kind::References);
    EXPECT_EQ(refs.locations.size(), 2u);

    LSP_Position args = find(*buffer, "p.x, p.y", 0);
    lsp_request_signature_help(client, args.line, args.character);
    auto sig = wait_event(LSP_Event_Kind::Signature_Help);
    EXPECT_NE(sig.text.find("int a"), std::string::npos) << sig.text;

    lsp_request_document_symbols(client);
    auto symbols = wait_event(LSP_Event_Kind::Document_Symbols);
    std::vector<std::string> names;
    for (const auto& s : symbols.symbols) names.push_back(s.name);
    // The members x and y follow their parent Point in one flat list, in document order.
    EXPECT_EQ(names, (std::vector<std::string>{"printf", "Point", "x", "y", "add", "main"}));

    // The diagnostic goes back to the server with the request, so it can offer the fix that
    // belongs to it.
    lsp_request_code_actions(client, typo->range.start.line, typo->range.start.character,
                             {{typo->range, typo->severity, typo->source, typo->message}});
    auto actions = wait_event(LSP_Event_Kind::Code_Actions);
    ASSERT_FALSE(actions.actions.empty());
    const LSP_Document_Edits* fix = lsp_workspace_edit_find(actions.actions[0].edit, client->uri);
    ASSERT_NE(fix, nullptr) << actions.actions[0].title;
    EXPECT_EQ(fix->edits[0].new_text, ";");

    lsp_request_formatting(client);
    auto formatting = wait_event(LSP_Event_Kind::Formatting);
    EXPECT_FALSE(formatting.edits.empty());

    // The code action, the formatting and this rename are only inspected and not applied, so the
    // buffer stays at version 2 and the positions found above remain right.
    lsp_request_rename(client, call.line, call.character, "sum");
    auto rename = wait_event(LSP_Event_Kind::Workspace_Edit);
    const LSP_Document_Edits* renamed = lsp_workspace_edit_find(rename.workspace_edit, client->uri);
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->edits.size(), 2u);
    for (const auto& e : renamed->edits) EXPECT_EQ(e.new_text, "sum");

    // Non-ASCII text, then edits after it on the same line: the UTF-16 ranges must match what
    // clangd counts, or it drops the document and the diagnostics stop.
    int64_t at = buffer_line_end(buffer.get(), 4);
    edit(at, at, " // \xC3\xA9\xF0\x9F\x98\x80 x");                 // version 3
    int64_t x = buffer_line_end(buffer.get(), 4) - 1;
    edit(x, x + 1, "\xE2\x82\xAC\xE2\x82\xAC");                       // version 4: x -> two euro signs
    // The line ends with two euro signs of 3 bytes each, so 6 bytes back is the start of the
    // first. Replacing its 3 bytes must reach the server as a range of one UTF-16 unit.
    int64_t euro = buffer_line_end(buffer.get(), 4) - 6;
    edit(euro, euro + 3, "z");                                         // version 5: the first euro sign -> z
    int64_t semi = buffer_line_end(buffer.get(), 5);
    edit(semi, semi, ";");                                             // version 6: fixes the error
    EXPECT_EQ(lsp_document_version(client), 6);
    auto fixed = wait_diagnostics(6);
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->version, 6);
    EXPECT_TRUE(fixed->diagnostics.empty()) << fixed->diagnostics[0].message;

    // Completion with snippets after typing on a new line.
    int64_t body = buffer_line_end(buffer.get(), 6);
    edit(body, body, "\n    ad");
    LSP_Position typed = {7, 6};
    lsp_request_completion(client, typed.line, typed.character, 1, "");
    auto completion = wait_event(LSP_Event_Kind::Completion);
    const LSP_Completion_Item* add_item = nullptr;
    for (const auto& item : completion.items)
        if (item.label.find("add(") != std::string::npos) add_item = &item;
    ASSERT_NE(add_item, nullptr);
    EXPECT_EQ(add_item->insert_text_format, 2);
    EXPECT_NE(add_item->insert_text.find("${1:"), std::string::npos) << add_item->insert_text;
    EXPECT_TRUE(add_item->has_range);
    // The range starts at column 4, so accepting the item replaces the typed ad instead of adding
    // to it.
    EXPECT_EQ(add_item->range.start, (LSP_Position{7, 4}));
    EXPECT_FALSE(add_item->raw.empty());
    // The 3 is a number chosen by the caller, not the item's place in the list; it has to come
    // back as item_index so that the answer can be matched to its item.
    lsp_request_completion_resolve(client, add_item->raw, 3);
    auto resolved = wait_event(LSP_Event_Kind::Completion_Resolve);
    EXPECT_EQ(resolved.item_index, 3);

    lsp_did_close(client);
    lsp_stop(client);
    // Without this, TearDown would stop the same client a second time.
    client = nullptr;
}

}  // namespace
}  // namespace qv
