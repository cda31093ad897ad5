// The messages the editor sends, read back from the queue of a client without threads.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/buffer.h"
#include "lsp/lsp_client.h"
#include "lsp/lsp_requests.h"

namespace qv {
namespace {

// Nothing takes messages off this client's queue, so they stay in the order sent. Each test or
// table row that makes its own fixture starts again with request id 1 and document version 1.
struct Queue_Fixture {
    LSP_Client client;
    Queue_Fixture() {
        client.uri = "file:///w/a.c";
        client.language_id = "c";
    }
    // Returns a copy of the newest body. The queue must not be empty, and after a call that sends
    // nothing this still gives the previous message, so such calls are checked through the queue
    // itself.
    std::string last() {
        std::string body = client.queue.back().body;
        return body;
    }
};

TEST(Lsp_Requests, IdsAndBodies) {
    Queue_Fixture f;
    // Ids start at 1 and rise by one whatever the method. The initialize request must not wait for
    // initialization, or it would hold up the very step it starts.
    EXPECT_EQ(lsp_send_request(&f.client, "initialize", "{}", {}), 1);
    EXPECT_FALSE(f.client.queue.back().wait_init);
    EXPECT_EQ(lsp_send_request(&f.client, "textDocument/hover", "{}", {}), 2);
    EXPECT_TRUE(f.client.queue.back().wait_init);
    EXPECT_EQ(f.last(), R"({"jsonrpc":"2.0","id":2,"method":"textDocument/hover","params":{}})");
    // The initialized notification belongs to the handshake too, so it is exempt from waiting. The
    // didClose below is ordinary traffic and waits. Notifications use up no id.
    lsp_send_notification(&f.client, "initialized", "{}");
    EXPECT_FALSE(f.client.queue.back().wait_init);
    lsp_send_notification(&f.client, "textDocument/didClose", "{}");
    EXPECT_TRUE(f.client.queue.back().wait_init);
    // Without a client nothing is sent and the result is 0, which can't be mistaken for a real id
    // because those start at 1.
    EXPECT_EQ(lsp_send_request(nullptr, "x", "{}", {}), 0);
    // The length counts bytes, not characters: the accented letter takes two, so these nine
    // characters give 10.
    EXPECT_EQ(lsp_frame("{\"a\":\"\xC3\xA9\"}"), "Content-Length: 10\r\n\r\n{\"a\":\"\xC3\xA9\"}");
}

// All rows share one client, so a row's position is its request id: hover is 1, references 4,
// resolve 12. The checks after the loop rely on this, so a row added in the middle shifts their
// numbers.
TEST(Lsp_Requests, Parameters) {
    Queue_Fixture f;
    // Any value other than the initial 1 works here: it shows that the recorded versions are
    // copied from the client and are not defaults.
    f.client.document_version = 7;
    struct Case {
        const char* name;
        std::function<int64_t()> send;
        std::string params;
    } cases[] = {
        {"hover", [&] { return lsp_request_hover(&f.client, 3, 4); },
         R"({"textDocument":{"uri":"file:///w/a.c"},"position":{"line":3,"character":4}})"},
        {"completion", [&] { return lsp_request_completion(&f.client, 1, 2, 2, "."); },
         R"({"textDocument":{"uri":"file:///w/a.c"},"position":{"line":1,"character":2},"context":{"triggerKind":2,"triggerCharacter":"."}})"},
        {"completion without trigger", [&] { return lsp_request_completion(&f.client, 1, 2, 1, ""); },
         R"({"textDocument":{"uri":"file:///w/a.c"},"position":{"line":1,"character":2},"context":{"triggerKind":1}})"},
        {"references", [&] { return lsp_request_references(&f.client, 5, 6); },
         R"({"textDocument":{"uri":"file:///w/a.c"},"position":{"line":5,"character":6},"context":{"includeDeclaration":true}})"},
        {"rename", [&] { return lsp_request_rename(&f.client, 0, 1, "n\xC3\xA9w"); },
         R"({"textDocument":{"uri":"file:///w/a.c"},"position":{"line":0,"character":1},"newName":"n)" "\xC3\xA9" R"(w"})"},
        {"formatting", [&] { return lsp_request_formatting(&f.client); },
         R"({"textDocument":{"uri":"file:///w/a.c"},"options":{"tabSize":4,"insertSpaces":true}})"},
        {"code actions, none", [&] { return lsp_request_code_actions(&f.client, 2, 3, {}); },
         R"({"textDocument":{"uri":"file:///w/a.c"},"range":{"start":{"line":2,"character":3},"end":{"line":2,"character":3}},"context":{"diagnostics":[]}})"},
        {"code actions, two", [&] {
             // The first diagnostic has every field. The second has severity 0 and an empty
             // source, and both keys are then left out of the JSON rather than sent as 0 and "".
             return lsp_request_code_actions(&f.client, 0, 0, {{{{0, 1}, {0, 2}}, 1, "clang", "bad"}, {{{1, 0}, {1, 0}}, 0, "", "plain"}});
         },
         R"({"textDocument":{"uri":"file:///w/a.c"},"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"context":{"diagnostics":[{"range":{"start":{"line":0,"character":1},"end":{"line":0,"character":2}},"severity":1,"source":"clang","message":"bad"},{"range":{"start":{"line":1,"character":0},"end":{"line":1,"character":0}},"message":"plain"}]}})"},
        {"signature help", [&] { return lsp_request_signature_help(&f.client, 8, 9); },
         R"({"textDocument":{"uri":"file:///w/a.c"},"position":{"line":8,"character":9}})"},
        {"document symbols", [&] { return lsp_request_document_symbols(&f.client); },
         R"({"textDocument":{"uri":"file:///w/a.c"}})"},
        {"definition", [&] { return lsp_request_definition(&f.client, 1, 1); },
         R"({"textDocument":{"uri":"file:///w/a.c"},"position":{"line":1,"character":1}})"},
        {"resolve", [&] { return lsp_request_completion_resolve(&f.client, R"({"label":"x","data":1})", 4); },
         R"({"label":"x","data":1})"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        int64_t id = k.send();
        ASSERT_GT(id, 0);
        const std::string& body = f.last();
        // Params are the last member, so the body must end with them and the closing brace.
        // Comparing the tail checks them byte for byte without repeating each method name in the
        // table.
        std::string tail = R"(,"params":)" + k.params + "}";
        // Stops the test before the subtraction below, which would wrap around to a huge unsigned
        // position if the body were shorter than the tail.
        ASSERT_GE(body.size(), tail.size());
        EXPECT_EQ(body.substr(body.size() - tail.size()), tail);
        EXPECT_TRUE(body.starts_with(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + ","));
    }
    // Pending entries are keyed by request id and keep what is needed when the answer arrives,
    // here the version and the line that hover was asked for.
    EXPECT_EQ(f.client.pending[1].version, 7) << "hover records the document version";
    EXPECT_EQ(f.client.pending[1].line, 3);
    EXPECT_EQ(f.client.pending[4].version, 7) << "references record the version their answer fits";
    // The index passed to resolve is not part of the message, whose params are the item unchanged.
    // It is kept only in the pending entry, to match the answer to its item.
    EXPECT_EQ(f.client.pending[12].item_index, 4);
    // An empty item can't form valid params, so nothing is sent and the result is 0.
    EXPECT_EQ(lsp_request_completion_resolve(&f.client, "", 0), 0);
}

// The four script languages send a server command in place of the plain request, and go stands for
// the languages that don't.
TEST(Lsp_Requests, DefinitionForScriptLanguagesAsksForTheSource) {
    for (const char* lang : {"typescript", "javascript", "typescriptreact", "javascriptreact", "go"}) {
        SCOPED_TRACE(lang);
        Queue_Fixture f;
        f.client.language_id = lang;
        int64_t id = lsp_request_definition(&f.client, 2, 5);
        const auto& ctx = f.client.pending[id];
        // The entry keeps the definition method even when the message on the wire is
        // workspace/executeCommand, so the answer can be treated as a definition in both cases.
        EXPECT_EQ(ctx.method, "textDocument/definition");
        if (std::string(lang) == "go") {
            EXPECT_FALSE(ctx.fallback);
            EXPECT_NE(f.last().find(R"("method":"textDocument/definition")"), std::string::npos);
        } else {
            // The flag marks that the command was sent instead of the plain request. The line is
            // recorded beside it, as it appears in the message only inside the command's
            // arguments.
            EXPECT_TRUE(ctx.fallback);
            EXPECT_EQ(ctx.line, 2);
            EXPECT_EQ(f.last(), R"({"jsonrpc":"2.0","id":1,"method":"workspace/executeCommand","params":{"command":"_typescript.goToSourceDefinition","arguments":["file:///w/a.c",{"line":2,"character":5}]}})");
        }
    }
}

TEST(Lsp_Requests, ExecuteCommandAndSemanticTokens) {
    Queue_Fixture f;
    // An empty command name queues nothing, whatever the arguments are.
    lsp_execute_command(&f.client, "", "[1]");
    EXPECT_TRUE(f.client.queue.empty());
    // Empty arguments and the text null both become an empty array, so the arguments member is an
    // array in each message here.
    lsp_execute_command(&f.client, "do.it", "");
    EXPECT_TRUE(f.last().ends_with(R"("params":{"command":"do.it","arguments":[]}})"));
    lsp_execute_command(&f.client, "do.it", "null");
    EXPECT_TRUE(f.last().ends_with(R"("params":{"command":"do.it","arguments":[]}})"));
    // The command name is plain text and gets escaped, while the arguments are already JSON and go
    // in as they are. Quoting them would turn the array into a string.
    lsp_execute_command(&f.client, "do\"it", R"([1,{"a":2}])");
    EXPECT_TRUE(f.last().ends_with(R"("params":{"command":"do\"it","arguments":[1,{"a":2}]}})"));
    // The token types come from the server's legend. While that list is empty the returned numbers
    // could not be mapped to types, so the request is held back.
    size_t before = f.client.queue.size();
    lsp_request_semantic_tokens(&f.client);
    EXPECT_EQ(f.client.queue.size(), before) << "no legend, no request";
    f.client.token_types = {"type"};
    f.client.document_version = 9;
    lsp_request_semantic_tokens(&f.client);
    EXPECT_TRUE(f.last().ends_with(R"("method":"textDocument/semanticTokens/full","params":{"textDocument":{"uri":"file:///w/a.c"}}})"));
    // next_id is the number for the following request, so one less is the request just sent.
    EXPECT_EQ(f.client.pending[int64_t(f.client.next_id - 1)].version, 9);
    lsp_did_close(&f.client);
    EXPECT_EQ(f.last(), R"({"jsonrpc":"2.0","method":"textDocument/didClose","params":{"textDocument":{"uri":"file:///w/a.c"}}})");
    // Closing with no client must simply return, so callers need no check of their own.
    lsp_did_close(nullptr);
}

// Document changes: the edit comes from a real buffer replacement.
TEST(Lsp_Requests, DidChangeIncremental) {
    // The start and end are byte offsets, while the expected columns count UTF-16 units. In the
    // first row bytes 4 to 6 are one accented letter, so the columns are 0 to 1. An astral
    // character takes four bytes but two units, so removing bytes 1 to 5 gives columns 1 to 3 and
    // rangeLength 2. A range across lines has no rangeLength, as columns on different lines can't
    // be subtracted.
    struct Case {
        const char* name;
        std::string text;
        int64_t start, end;
        std::string insert;
        std::string change;  // the expected content change
    } cases[] = {
        {"two-byte character replaced on the third line", "a\nb\n\xC3\xA9x\n", 4, 6, "e",
         R"({"range":{"start":{"line":2,"character":0},"end":{"line":2,"character":1}},"rangeLength":1,"text":"e"})"},
        {"insert only", "abc", 1, 1, "Z",
         R"({"range":{"start":{"line":0,"character":1},"end":{"line":0,"character":1}},"rangeLength":0,"text":"Z"})"},
        {"after an astral character", "\xF0\x9F\x98\x80" "ab", 4, 5, "",
         R"({"range":{"start":{"line":0,"character":2},"end":{"line":0,"character":3}},"rangeLength":1,"text":""})"},
        {"replacing an astral character", "x\xF0\x9F\x98\x80y", 1, 5, "",
         R"({"range":{"start":{"line":0,"character":1},"end":{"line":0,"character":3}},"rangeLength":2,"text":""})"},
        {"across lines: no rangeLength", "ab\ncd", 1, 4, "\xC3\xA9",
         R"({"range":{"start":{"line":0,"character":1},"end":{"line":1,"character":1}},"text":")" "\xC3\xA9" R"("})"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Queue_Fixture f;
        auto buffer = buffer_from_text(k.text);
        // The replacement comes first: the edit it returns holds the positions in the old text,
        // which can no longer be worked out from the buffer afterwards. The change message needs
        // those old positions.
        Buffer_Edit edit = buffer_replace(*buffer, k.start, k.end, k.insert);
        lsp_document_changed(&f.client, *buffer, edit, k.insert);
        ASSERT_EQ(f.client.queue.size(), 1u);
        EXPECT_EQ(f.last(), R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///w/a.c","version":2},"contentChanges":[)" + k.change + "]}}");
        // Each row has a fresh client, so one change takes the version from 1 to 2, the same
        // number the message carries.
        EXPECT_EQ(f.client.document_version, 2);
    }
}

// Typing's didChange is written without a JSON tree: every text, escapes and control characters
// included, comes out as the tree's dump writes it, and so does a uri that needs escaping.
TEST(Lsp_Requests, DidChangeWrittenDirectlyMatchesTheJsonDump) {
    // The string with a nul is built with its length, 7, because a plain literal would end at the
    // nul and leave the rest untested.
    const std::string inserts[] = {"a", "", "say \"hi\"", "back\\slash", "tab\tnew\nline\r\n",
                                   std::string("nul\0mid", 7), "\x01\x08\x0C\x1F\x7F", "~ ascii end {}[]:,"};
    const std::string uris[] = {"file:///w/a.c", "file:///w/quote\"back\\slash.c"};
    for (const std::string& uri : uris)
        for (const std::string& insert : inserts)
            for (bool across : {false, true}) {
                // Two uris, eight texts and two ranges make 32 runs, so a failure has to name its
                // own. The trace leaves out the range kind.
                SCOPED_TRACE(uri + " | " + insert);
                Queue_Fixture f;
                f.client.uri = uri;
                auto buffer = buffer_from_text("ab\ncd\n");
                Buffer_Edit edit = buffer_replace(*buffer, 1, across ? 4 : 2, insert);
                lsp_document_changed(&f.client, *buffer, edit, insert);
                ASSERT_EQ(f.client.queue.size(), 1u);
                // The ordered type keeps keys as inserted. The default json type sorts them, which
                // would put contentChanges before textDocument and break a comparison of whole
                // strings.
                nlohmann::ordered_json change = {
                    {"range",
                     {{"start", {{"line", edit.start_line}, {"character", edit.start_utf16}}},
                      {"end", {{"line", edit.old_end_line}, {"character", edit.old_end_utf16}}}}}};
                // Added before the text, since insertion order is output order. It is left out for
                // a range across lines, as the direct writer does.
                if (!across) change["rangeLength"] = edit.old_end_utf16 - edit.start_utf16;
                change["text"] = insert;
                nlohmann::ordered_json params = {{"textDocument", {{"uri", uri}, {"version", edit.version}}},
                                                 {"contentChanges", nlohmann::ordered_json::array({change})}};
                // The dump is compact and leaves non-ASCII bytes unescaped. The replace handler
                // writes a replacement character for malformed UTF-8, where the default one
                // throws.
                EXPECT_EQ(f.last(), R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":)" +
                                        params.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "}");
            }
}

TEST(Lsp_Requests, DidChangeFullAndNone) {
    Queue_Fixture f;
    auto buffer = buffer_from_text("abc");
    // Kind 1 is full sync: the message has no range and carries the whole buffer after the edit,
    // so inserting "d" at offset 3 of "abc" sends "abcd".
    f.client.sync_kind = 1;
    Buffer_Edit e1 = buffer_replace(*buffer, 3, 3, "d");
    lsp_document_changed(&f.client, *buffer, e1, "d");
    EXPECT_EQ(f.last(), R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///w/a.c","version":2},"contentChanges":[{"text":"abcd"}]}})");
    // Changing the kind on the same client shows that it is looked up at each change. The queue
    // still holds the one message from before, hence the count of 1 below.
    f.client.sync_kind = 0;
    Buffer_Edit e2 = buffer_replace(*buffer, 0, 1, "");
    lsp_document_changed(&f.client, *buffer, e2, "");
    EXPECT_EQ(f.client.queue.size(), 1u) << "kind 0 sends nothing";
    EXPECT_EQ(f.client.document_version, 3) << "but the version follows";
    // The hover is the only pending entry, since notifications expect no answer. Its version is 3,
    // so answers are matched against local edits, even those the server wasn't told of.
    lsp_request_hover(&f.client, 0, 0);
    EXPECT_EQ(f.client.pending.begin()->second.version, 3);
}

TEST(Lsp_Requests, InvalidUtf8IsSentReplacedNotDropped) {
    Queue_Fixture f;
    // Neither byte can occur in valid UTF-8. With incremental sync only the inserted one goes into
    // the message, so the replacement character searched for below comes from the insert.
    auto buffer = buffer_from_text("a\xFF");
    Buffer_Edit e = buffer_replace(*buffer, 2, 2, "\xFE");
    lsp_document_changed(&f.client, *buffer, e, "\xFE");
    ASSERT_EQ(f.client.queue.size(), 1u);
    EXPECT_NE(f.last().find("\xEF\xBF\xBD"), std::string::npos);
}

}  // namespace
}  // namespace qv
