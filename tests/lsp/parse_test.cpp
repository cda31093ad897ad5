// Result shapes per method, through the same dispatch the manager thread uses, on a client
// that has no threads.
#include <gtest/gtest.h>

#include "core/buffer.h"
#include "core/token_names.h"
#include "lsp/lsp_client.h"
#include "lsp/lsp_parse.h"
#include "lsp/lsp_reader.h"

namespace qv {
namespace {

// Feeds canned JSON answers to a client that has no threads and checks what the parser makes of
// them. An answer takes the real path: lsp_send_request notes the request and its context,
// lsp_handle_message finds it again by id, and the resulting events are drained from the client.
// Semantic tokens and diagnostics are instead kept in the client itself and read or taken from
// there. Some tests call the parse functions directly. State such as ids, queue, versions and kept
// sets lives on in the client, so most case tables build a fresh fixture per case, while some
// tests reuse one to see how answers follow each other.
struct Client_Fixture {
    LSP_Client client;
    // The client's own document address matters to two tests: definition prefers a target outside
    // it, and the fallback request is built from it.
    Client_Fixture() { client.uri = "file:///own.c"; }
    // Sends a request of this method and answers it with the given result text.
    std::vector<LSP_Event> answer(std::string_view method, const std::string& result, LSP_Request_Context ctx = {}) {
        // The params stay an empty object because the answer is made up here; just the method and
        // the context decide how the result is read. With no writer thread, the request stays in
        // the client's queue.
        int64_t id = lsp_send_request(&client, method, "{}", ctx);
        // The result is pasted in as raw JSON text, so it must be valid JSON by itself: a string
        // result needs its own quotes, as in the hover case "text".
        lsp_handle_message(&client, R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":)" + result + "}");
        std::vector<LSP_Event> out;
        // The event list is emptied before returning, so a second answer on the same fixture
        // returns just its own events.
        LSP_Event e;
        while (lsp_take_event(&client, e)) out.push_back(std::move(e));
        return out;
    }
};

// Contents may be a string, an object with a value, or a list, where the first entry with text
// wins: in ["", {value "int x"}] the empty string is passed over. Empty text, or a value that is
// no string, gives no event at all.
TEST(Lsp_Parse, Hover) {
    struct Case {
        std::string result;
        const char* text;  // null: no event
    } cases[] = {
        {R"({"contents":"plain"})", "plain"},
        {R"({"contents":{"kind":"markdown","value":"**md**"}})", "**md**"},
        {R"({"contents":["",{"language":"c","value":"int x"}]})", "int x"},
        {R"({"contents":[{"value":""},"second"]})", "second"},
        {R"({"contents":""})", nullptr},
        {R"({"contents":{"value":5}})", nullptr},
        {R"({"contents":7})", nullptr},
        {R"({})", nullptr},
        {"null", nullptr},
        {R"("text")", nullptr},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.result);
        Client_Fixture f;
        LSP_Request_Context ctx;
        // Version, line and character get different values, so that a mix-up between the fields
        // would show in the checks below.
        ctx.version = 4;
        ctx.line = 2;
        ctx.character = 9;
        auto events = f.answer("textDocument/hover", k.result, ctx);
        if (!k.text) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].kind, LSP_Event_Kind::Hover);
        EXPECT_EQ(events[0].text, k.text);
        EXPECT_EQ(events[0].version, 4);
        EXPECT_EQ(events[0].line, 2);
        EXPECT_EQ(events[0].character, 9);
        // The client is fresh for each case, so its first request has id 1. The hover event
        // carries that id along with the context it was asked for.
        EXPECT_EQ(events[0].request_id, 1);
    }
}

TEST(Lsp_Parse, Definition) {
    struct Case {
        std::string result;
        const char* uri;  // null: no event
        int64_t line, character;
    } cases[] = {
        {R"({"uri":"file:///a.c","range":{"start":{"line":3,"character":4},"end":{"line":3,"character":5}}})", "file:///a.c", 3, 4},
        {R"([{"uri":"file:///own.c","range":{"start":{"line":1,"character":0}}},{"uri":"file:///own.c","range":{"start":{"line":2,"character":0}}}])", "file:///own.c", 1, 0},
        {R"([{"uri":"file:///own.c","range":{"start":{"line":1,"character":0}}},{"uri":"file:///b.h","range":{"start":{"line":8,"character":2}}}])", "file:///b.h", 8, 2},
        {R"([{"targetUri":"file:///l.c","targetRange":{"start":{"line":9,"character":0}},"targetSelectionRange":{"start":{"line":9,"character":4}}}])", "file:///l.c", 9, 4},
        {R"({"uri":"file:///a.c","range":{"start":{"line":2.9,"character":1e0}}})", "file:///a.c", 2, 1},
        {"null", nullptr, 0, 0},
        {"[]", nullptr, 0, 0},
        {R"([{"uri":"","range":{"start":{}}}])", nullptr, 0, 0},
        {R"({"uri":"file:///a.c","range":{"end":{"line":1,"character":1}}})", nullptr, 0, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.result);
        Client_Fixture f;
        auto events = f.answer("textDocument/definition", k.result);
        if (!k.uri) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].kind, LSP_Event_Kind::Definition);
        EXPECT_EQ(events[0].uri, k.uri);
        EXPECT_EQ(events[0].line, k.line);
        EXPECT_EQ(events[0].character, k.character);
        EXPECT_EQ(events[0].version, 0);
        // Unlike hover, where the same first request is reported as 1, a definition event leaves
        // the request id at 0.
        EXPECT_EQ(events[0].request_id, 0);
    }
}

// The context can name a different method from the one sent. The answer is then read as a
// definition, and with the fallback flag an empty one makes the client ask again with the plain
// request instead of reporting nothing.
TEST(Lsp_Parse, SourceDefinitionFallsBackToThePlainRequest) {
    Client_Fixture f;
    LSP_Request_Context ctx;
    ctx.method = "textDocument/definition";
    ctx.line = 5;
    ctx.character = 7;
    ctx.fallback = true;
    int64_t id = lsp_send_request(&f.client, "workspace/executeCommand", "{}", ctx);
    // The pending entry holds the context's method, which decides how the answer is parsed, while
    // the queued body still names the command that goes to the server.
    EXPECT_EQ(f.client.pending[id].method, "textDocument/definition");
    EXPECT_NE(f.client.queue.back().body.find(R"("method":"workspace/executeCommand")"), std::string::npos);
    lsp_handle_message(&f.client, R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":null})");
    // Nothing drains the queue here, so the first request is still in it and the retry is the
    // second entry. It gets the next id, 2, and is built from the client's uri and the line and
    // character kept in the context.
    ASSERT_EQ(f.client.queue.size(), 2u);
    EXPECT_EQ(f.client.queue.back().body,
              R"({"jsonrpc":"2.0","id":2,"method":"textDocument/definition","params":{"textDocument":{"uri":"file:///own.c"},"position":{"line":5,"character":7}}})");
    EXPECT_TRUE(f.client.events.empty());
}

// The inserted text comes from the first usable source: a non-empty newText ("bar" beats
// insertText "foo"), then insertText or textEditText, and the label last. An empty string counts
// as absent, so an empty textEditText gives the label "l". Entries without a non-empty label are
// dropped. Snippet marks such as $1 are kept as they are.
TEST(Lsp_Parse, Completion) {
    struct Case {
        std::string result;
        // The expected insert texts in server order. The case with x($1) needs the raw string
        // delimiter j, because the )" inside its text would end a plain raw string early.
        std::vector<std::string> inserts;
    } cases[] = {
        {"null", {}},
        {R"({"isIncomplete":true})", {}},
        {R"({"items":"no"})", {}},
        {R"([{"label":"a"},{"label":""},{"nolabel":1},5])", {"a"}},
        {R"([{"label":"l","insertText":"foo","textEdit":{"newText":"bar","range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}}}}])", {"bar"}},
        {R"([{"label":"l","insertText":"foo","textEdit":{"newText":""}}])", {"foo"}},
        {R"([{"label":"l","textEditText":"tet"}])", {"tet"}},
        {R"([{"label":"l","textEditText":""}])", {"l"}},
        {R"j({"items":[{"label":"x","insertText":"x($1)","insertTextFormat":2}]})j", {"x($1)"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.result);
        Client_Fixture f;
        auto events = f.answer("textDocument/completion", k.result);
        ASSERT_EQ(events.size(), 1u) << "a completion event comes in every case";
        EXPECT_EQ(events[0].kind, LSP_Event_Kind::Completion);
        std::vector<std::string> got;
        for (const auto& item : events[0].items) got.push_back(item.insert_text);
        EXPECT_EQ(got, k.inserts);
    }
}

TEST(Lsp_Parse, CompletionIsCutAt128Items) {
    std::string list = "[";
    // Builds 300 items by hand, with a comma before each one but the first. That is well over the
    // limit, so the cut is certain to be reached.
    for (int i = 0; i < 300; i++) list += (i ? "," : "") + std::string(R"({"label":"item)") + std::to_string(i) + "\"}";
    list += "]";
    Client_Fixture f;
    auto events = f.answer("textDocument/completion", list);
    ASSERT_EQ(events.size(), 1u);
    ASSERT_EQ(events[0].items.size(), 128u);
    // The cut keeps the front of the list: items 0 to 127 remain, so the last label is item127.
    EXPECT_EQ(events[0].items.back().label, "item127");
}

TEST(Lsp_Parse, CompletionItemFields) {
    // The edit has an insert and a replace range instead of a single range. Both start at 1:2 but
    // end at 1:4 and 1:9, so the check on the range tells which one was used.
    auto v = LSP_Json::parse(R"j({"label":"printf","kind":3,"insertTextFormat":2,"detail":"int",
        "documentation":{"kind":"markdown","value":"prints"},
        "textEdit":{"newText":"printf(${1:fmt})","insert":{"start":{"line":1,"character":2},"end":{"line":1,"character":4}},
                    "replace":{"start":{"line":1,"character":2},"end":{"line":1,"character":9}}}})j");
    auto item = lsp_parse_completion_item(v);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->kind, 3);
    EXPECT_EQ(item->insert_text_format, 2);
    EXPECT_EQ(item->detail, "int");
    EXPECT_EQ(item->documentation, "prints");
    EXPECT_TRUE(item->has_range);
    EXPECT_EQ(item->range, (LSP_Range{{1, 2}, {1, 4}})) << "the insert range is taken";
    // The parsed values are compared and not the text, since spacing and key order may differ once
    // the item is written out again.
    EXPECT_EQ(LSP_Json::parse(item->raw), v) << "raw reads back as the same value";

    // A range without an end is not used, yet the item itself is still accepted and can be
    // inserted by its text.
    auto no_range = lsp_parse_completion_item(LSP_Json::parse(R"({"label":"a","textEdit":{"newText":"b","range":{"start":{}}}})"));
    ASSERT_TRUE(no_range);
    EXPECT_FALSE(no_range->has_range);
    auto doc_string = lsp_parse_completion_item(LSP_Json::parse(R"({"label":"a","documentation":"d"})"));
    EXPECT_EQ(doc_string->documentation, "d");
}

// The resolved item comes back as a single entry, and the index from the context travels with it,
// so the receiver can tell which list entry the documentation belongs to.
TEST(Lsp_Parse, CompletionResolve) {
    Client_Fixture f;
    LSP_Request_Context ctx;
    ctx.version = 3;
    ctx.item_index = 17;
    auto events = f.answer("completionItem/resolve", R"({"label":"a","documentation":"more"})", ctx);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, LSP_Event_Kind::Completion_Resolve);
    EXPECT_EQ(events[0].item_index, 17);
    EXPECT_EQ(events[0].version, 3);
    ASSERT_EQ(events[0].items.size(), 1u);
    EXPECT_EQ(events[0].items[0].documentation, "more");
    // A null result still gives an event, with no item in it. This differs from hover, where null
    // gives none.
    auto empty = f.answer("completionItem/resolve", "null", ctx);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_TRUE(empty[0].items.empty());
}

// A missing end is filled with the start, so 1:2 alone becomes the empty range 1:2 to 1:2. For a
// link the selection range is preferred (6:1 over 5:0), and the full target range is used when
// there is no selection. An empty uri, a missing range or a start that is no object is refused.
TEST(Lsp_Parse, Locations) {
    struct Case {
        std::string value;
        bool ok;
        LSP_Range range;
    } cases[] = {
        {R"({"uri":"u","range":{"start":{"line":1,"character":2},"end":{"line":3,"character":4}}})", true, {{1, 2}, {3, 4}}},
        {R"({"uri":"u","range":{"start":{"line":1,"character":2}}})", true, {{1, 2}, {1, 2}}},
        {R"({"targetUri":"u","targetRange":{"start":{"line":5,"character":0},"end":{"line":9,"character":0}},"targetSelectionRange":{"start":{"line":6,"character":1},"end":{"line":6,"character":4}}})", true, {{6, 1}, {6, 4}}},
        {R"({"targetUri":"u","targetRange":{"start":{"line":5,"character":0},"end":{"line":9,"character":0}}})", true, {{5, 0}, {9, 0}}},
        {R"({"uri":"","range":{"start":{"line":1,"character":2}}})", false, {}},
        {R"({"uri":"u","range":{"start":5}})", false, {}},
        {R"({"uri":"u"})", false, {}},
        {"[]", false, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.value);
        auto loc = lsp_parse_location(LSP_Json::parse(k.value));
        ASSERT_EQ(loc.has_value(), k.ok);
        // The location is looked at only for accepted cases; the assertion above has already made
        // sure that a value is there.
        if (k.ok) EXPECT_EQ(loc->range, k.range);
    }
}

// A malformed entry is dropped without losing its neighbours: of the three entries here, the first
// and the third are kept, in their order.
TEST(Lsp_Parse, References) {
    Client_Fixture f;
    auto events = f.answer("textDocument/references",
                           R"([{"uri":"file:///a.c","range":{"start":{"line":1,"character":2}}},{"bad":1},{"uri":"file:///b.c","range":{"start":{"line":3,"character":4},"end":{"line":3,"character":6}}}])");
    ASSERT_EQ(events.size(), 1u);
    ASSERT_EQ(events[0].locations.size(), 2u);
    EXPECT_EQ(events[0].locations[1].uri, "file:///b.c");
    // An empty answer is reported too: the user asked and is told there are none.
    for (const char* none : {"[]", "null"}) {
        auto empty = f.answer("textDocument/references", none);
        ASSERT_EQ(empty.size(), 1u) << none;
        EXPECT_TRUE(empty[0].locations.empty());
    }
    // A single location outside a list is no error either: it still gives one event, so the
    // request does not go unanswered.
    EXPECT_EQ(f.answer("textDocument/references", R"({"uri":"x","range":{"start":{}}})").size(), 1u);
}

TEST(Lsp_Parse, TextEdits) {
    EXPECT_FALSE(lsp_parse_text_edit(LSP_Json::parse(R"({"range":{"start":{},"end":{}}})"))) << "newText is required";
    // A null newText counts as present and reads as an empty string, which makes the edit a
    // deletion, whereas a missing newText refuses the edit.
    auto null_text = lsp_parse_text_edit(LSP_Json::parse(R"({"range":{"start":{},"end":{}},"newText":null})"));
    ASSERT_TRUE(null_text);
    EXPECT_EQ(null_text->new_text, "");
    // Both ends are needed here. A location fills a missing end with its start, but an edit
    // without an end is refused.
    EXPECT_FALSE(lsp_parse_text_edit(LSP_Json::parse(R"({"range":{"start":{}},"newText":"x"})")));
    // A lone edit outside a list gives an empty list from this function; the formatting answer
    // accepts that shape on its own.
    EXPECT_TRUE(lsp_parse_text_edits(LSP_Json::parse(R"({"range":{"start":{},"end":{}},"newText":"x"})")).empty());
}

// The parser returns true exactly when at least one document with edits is left. File operations
// such as create, documents with an empty edit list and documents with an empty uri add nothing,
// so an edit made up of just those returns false.
TEST(Lsp_Parse, WorkspaceEdits) {
    const std::string e1 = R"({"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"newText":"1"})";
    const std::string e2 = R"({"range":{"start":{"line":1,"character":0},"end":{"line":1,"character":1}},"newText":"2"})";
    struct Doc {
        // Joining the new texts checks number and order at once: "12" means that the first edit
        // came before the second in one merged document.
        std::string uri, texts;  // the new texts joined
        int64_t version = -1;    // -1: none kept
        // The comparison lets whole document lists be checked in one go, including their order and
        // length.
        bool operator==(const Doc&) const = default;
    };
    struct Case {
        std::string value;
        std::vector<Doc> docs;
    } cases[] = {
        {R"({"changes":{"file:///a":[)" + e1 + "," + e2 + "]}}", {{"file:///a", "12"}}},
        {R"({"documentChanges":[{"textDocument":{"uri":"file:///a","version":3},"edits":[)" + e1 + "]}]}", {{"file:///a", "1", 3}}},
        {R"({"documentChanges":[{"textDocument":{"uri":"file:///a","version":null},"edits":[)" + e1 + "]}]}", {{"file:///a", "1"}}},
        // Both forms: the same edits twice, so documentChanges alone is used.
        {R"({"changes":{"file:///a":[)" + e1 + R"(]},"documentChanges":[{"textDocument":{"uri":"file:///a"},"edits":[)" + e2 + "]}]}", {{"file:///a", "2"}}},
        {R"({"changes":{"file:///b":[)" + e1 + R"(]},"documentChanges":[{"textDocument":{"uri":"file:///a","version":0},"edits":[)" + e2 + "]}]}", {{"file:///a", "2", 0}}},
        // One document twice: merged, its first version kept.
        {R"({"documentChanges":[{"textDocument":{"uri":"file:///a","version":4},"edits":[)" + e1 + R"(]},{"textDocument":{"uri":"file:///a","version":5},"edits":[)" + e2 + "]}]}", {{"file:///a", "12", 4}}},
        {R"({"documentChanges":[{"kind":"create","uri":"file:///new"}]})", {}},
        {R"({"changes":{"file:///a":[],"file:///b":[]}})", {}},
        {R"({"documentChanges":[{"textDocument":{"uri":""},"edits":[)" + e1 + "]}]}", {}},
        {"[]", {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.value);
        LSP_Workspace_Edit edit;
        bool ok = lsp_parse_workspace_edit(LSP_Json::parse(k.value), edit);
        EXPECT_EQ(ok, !k.docs.empty());
        std::vector<Doc> got;
        for (const auto& d : edit.documents) {
            std::string texts;
            for (const auto& e : d.edits) texts += e.new_text;
            // A missing version is turned into -1 here, so that version 0, which a server may
            // really send, is not mistaken for no version.
            got.push_back({d.uri, texts, d.has_version ? d.version : -1});
        }
        EXPECT_EQ(got, k.docs);
    }
}

// Rename and formatting give no event when there is nothing to change, unlike references and code
// actions, which report an empty answer.
TEST(Lsp_Parse, RenameAndFormatting) {
    Client_Fixture f;
    auto rename = f.answer("textDocument/rename",
                           R"({"changes":{"file:///a":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"newText":"z"}]}})");
    ASSERT_EQ(rename.size(), 1u);
    EXPECT_EQ(rename[0].kind, LSP_Event_Kind::Workspace_Edit);
    // This edit is the answer to the client's own rename request, and its event names no apply
    // request.
    EXPECT_TRUE(rename[0].apply_request_id.empty());
    EXPECT_TRUE(f.answer("textDocument/rename", "null").empty());

    auto fmt = f.answer("textDocument/formatting", R"([{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"newText":" "}])");
    ASSERT_EQ(fmt.size(), 1u);
    EXPECT_EQ(fmt[0].edits.size(), 1u);
    // One edit object in place of a list is accepted for formatting. lsp_parse_text_edits gives
    // nothing for such an object, so this shape has to be handled apart from the list.
    auto single = f.answer("textDocument/formatting", R"({"range":{"start":{},"end":{}},"newText":"s"})");
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].edits[0].new_text, "s");
    EXPECT_TRUE(f.answer("textDocument/formatting", "[]").empty());
}

// An action needs a title and something to carry out, either a command or an edit; one with just a
// title is dropped. The command may be a plain name or an object, and a single action outside a
// list is read as well.
TEST(Lsp_Parse, CodeActions) {
    const std::string edit = R"({"changes":{"file:///a":[{"range":{"start":{},"end":{}},"newText":"x"}]}})";
    struct Case {
        std::string result;
        std::vector<std::string> titles;
    } cases[] = {
        {R"([{"title":"Run","command":"do.it","arguments":[1,"two"]}])", {"Run"}},
        {R"([{"title":"Fix","kind":"quickfix","edit":)" + edit + "}]", {"Fix"}},
        {R"([{"title":"Only a title"}])", {}},
        {R"([{"title":"Off","disabled":true,"command":"x"},{"title":"On","disabled":{"reason":"r"},"command":"y"}])", {"On"}},
        {R"({"title":"Single","command":{"title":"t","command":"c"}})", {"Single"}},
        {R"([{"title":"","command":"x"},5,"s"])", {}},
        {"null", {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.result);
        Client_Fixture f;
        auto events = f.answer("textDocument/codeAction", k.result);
        // Titles are gathered over the events returned, and the number of events is checked
        // separately, so an empty event is told apart from no event.
        std::vector<std::string> titles;
        for (const auto& e : events)
            for (const auto& a : e.actions) titles.push_back(a.title);
        EXPECT_EQ(titles, k.titles);
        EXPECT_EQ(events.size(), 1u) << "reported also when empty";
    }
    Client_Fixture f;
    auto bare = f.answer("textDocument/codeAction", R"([{"title":"Bare","command":"cmd.x","arguments":[1]}])");
    EXPECT_EQ(bare[0].actions[0].command, "cmd.x");
    EXPECT_EQ(bare[0].actions[0].arguments, "") << "a bare command's arguments are not read";
    // With a command object the arguments are kept, as JSON text and not as parsed values, so
    // nested lists and objects stay whole.
    auto nested = f.answer("textDocument/codeAction", R"([{"title":"N","command":{"command":"c.y","arguments":[1,{"a":"b"}]}}])");
    EXPECT_EQ(nested[0].actions[0].command, "c.y");
    EXPECT_EQ(nested[0].actions[0].arguments, R"([1,{"a":"b"}])");
    auto fix = f.answer("textDocument/codeAction", R"([{"title":"F","kind":"quickfix","edit":)" + edit + "}]");
    EXPECT_EQ(fix[0].actions[0].kind, "quickfix");
    ASSERT_NE(lsp_workspace_edit_find(fix[0].actions[0].edit, "file:///a"), nullptr);
    // An action that was never filled in and a null pointer must both be accepted by the destroy
    // function. There is no value to check: getting past these lines is the test.
    LSP_Code_Action never_given_storage;
    lsp_code_action_destroy(&never_given_storage);
    lsp_code_action_destroy(nullptr);
}

// The text is made of up to three parts with a blank line between them: the signature's label, the
// active parameter's label and the documentation. With activeParameter 1 the first case shows "int
// b" in the middle. An activeSignature outside the list, such as 5 of two, falls back to the first
// signature. A parameter label given as offsets, [2,3], is left out. Without a non-empty label
// there is no event.
TEST(Lsp_Parse, SignatureHelp) {
    struct Case {
        std::string result;
        const char* text;
    } cases[] = {
        {R"j({"signatures":[{"label":"f(int a, int b)","parameters":[{"label":"int a"},{"label":"int b"}],"documentation":"adds"}],"activeParameter":1})j", "f(int a, int b)\n\nint b\n\nadds"},
        {R"({"signatures":[{"label":"first"},{"label":"second"}],"activeSignature":5})", "first"},
        {R"({"signatures":[{"label":"first"},{"label":"second"}],"activeSignature":1})", "second"},
        {R"j({"signatures":[{"label":"g(x)","parameters":[{"label":[2,3]}],"documentation":{"kind":"markdown","value":"doc"}}]})j", "g(x)\n\ndoc"},
        {R"j({"signatures":[{"label":"h()","activeParameter":0,"parameters":[{"label":"p"}]}],"activeParameter":-1})j", "h()"},
        {R"({"signatures":[]})", nullptr},
        {R"({"signatures":[{"label":""}]})", nullptr},
        {"null", nullptr},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.result);
        Client_Fixture f;
        auto events = f.answer("textDocument/signatureHelp", k.result);
        if (!k.text) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].text, k.text);
    }
}

TEST(Lsp_Parse, DocumentSymbols) {
    // Ten levels of nesting: the first nine are read.
    std::string nested = R"({"name":"s9","range":{"start":{"line":9,"character":0}}})";
    // Builds the text from the inside out: s9 is the innermost, and each pass wraps what exists so
    // far as the child of s8, s7 and so on down to s0, the outermost.
    for (int i = 8; i >= 0; i--)
        nested = R"({"name":"s)" + std::to_string(i) + R"(","range":{"start":{"line":)" + std::to_string(i) +
                 R"(,"character":0}},"children":[)" + nested + "]}";
    Client_Fixture f;
    auto deep = f.answer("textDocument/documentSymbol", "[" + nested + "]");
    ASSERT_EQ(deep.size(), 1u);
    // The tree is flattened into one list with the parent before its children, so s0 comes first
    // and s8, the ninth level, last. s9 on the tenth level is dropped without affecting the
    // others.
    ASSERT_EQ(deep[0].symbols.size(), 9u);
    EXPECT_EQ(deep[0].symbols.back().name, "s8");

    // One answer mixes the shapes. Symbol a takes the selection start 1:4 over the range start
    // 1:0, b has just a range, and flat has its position inside a location. The nameless symbol is
    // skipped together with its child, and norange is kept at 0:0 with kind 0.
    auto forms = f.answer("textDocument/documentSymbol",
                          R"([{"name":"a","detail":"int","kind":12,"range":{"start":{"line":1,"character":0}},"selectionRange":{"start":{"line":1,"character":4}},
                               "children":[{"name":"b","kind":13,"range":{"start":{"line":2,"character":2}}}]},
                              {"name":"flat","kind":5,"location":{"uri":"u","range":{"start":{"line":7,"character":3}}}},
                              {"name":"","children":[{"name":"hidden"}]},
                              {"name":"norange"}])");
    ASSERT_EQ(forms.size(), 1u);
    std::vector<std::tuple<std::string, int64_t, int64_t, int64_t>> got;
    for (const auto& s : forms[0].symbols) got.push_back({s.name, s.kind, s.line, s.character});
    // The order matters as well: b directly follows its parent a, before the next top-level
    // symbol.
    EXPECT_EQ(got, (std::vector<std::tuple<std::string, int64_t, int64_t, int64_t>>{
                       {"a", 12, 1, 4}, {"b", 13, 2, 2}, {"flat", 5, 7, 3}, {"norange", 0, 0, 0}}));
    auto none = f.answer("textDocument/documentSymbol", "[]");
    ASSERT_EQ(none.size(), 1u);
    EXPECT_TRUE(none[0].symbols.empty());
}

// Tokens come as groups of five numbers: line step, start step, length, type and modifiers.
// Positions are relative to the previous group, so a group that gives no token must still be
// counted.
TEST(Lsp_Parse, SemanticTokens) {
    Client_Fixture f;
    // The legend is set by hand because no initialize answer is handled here. A token's type
    // number is an index into this list: 0 is the variable, 1 the function.
    f.client.token_types = {"lsp.variable", "lsp.function"};
    int32_t var = token_name_id("lsp.variable");
    int32_t fn = token_name_id("lsp.function");
    LSP_Request_Context ctx;
    ctx.version = 5;
    // Twelve numbers: two whole groups; the second's type is outside the legend, yet it still
    // moves the position that the third group (incomplete here) would start from.
    f.answer("textDocument/semanticTokens/full", R"({"data":[1,4,3,0,0, 0,6,2,9,0, 2,1]})", ctx);
    // Taking hands the set over and leaves the client without one, so the next answer is not
    // compared with this version.
    auto set = lsp_take_semantic(&f.client);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->version, 5);
    ASSERT_EQ(set->tokens.size(), 1u);
    EXPECT_EQ(set->tokens[0].line, 1);
    EXPECT_EQ(set->tokens[0].start, 4);
    EXPECT_EQ(set->tokens[0].token_id, var);

    f.answer("textDocument/semanticTokens/full", R"({"data":[0,1,1,1,0, 0,2,1,5,0, 0,3,1,1,0, 2,7,1,0,0]})", ctx);
    set = lsp_take_semantic(&f.client);
    ASSERT_EQ(set->tokens.size(), 3u);
    EXPECT_EQ(set->tokens[1].start, 6) << "the skipped token still moved the start";
    EXPECT_EQ(set->tokens[1].token_id, fn);
    EXPECT_EQ(set->tokens[2].line, 2);
    // The start is 7 and not 6+7=13, because the column starts afresh on a new line.
    EXPECT_EQ(set->tokens[2].start, 7);

    // Versions: an older answer after a newer one is dropped; version 0 always replaces.
    ctx.version = 5;
    f.answer("textDocument/semanticTokens/full", R"({"data":[0,0,1,0,0]})", ctx);
    ctx.version = 3;
    f.answer("textDocument/semanticTokens/full", R"({"data":[0,0,1,0,0,0,1,1,0,0]})", ctx);
    // Read in place and not taken, because the kept set must stay there for the next answer to be
    // compared with. The version 3 answer was older than 5 and changed nothing.
    EXPECT_EQ(f.client.semantic->version, 5);
    ctx.version = 0;
    f.answer("textDocument/semanticTokens/full", R"({"data":[]})", ctx);
    EXPECT_EQ(f.client.semantic->version, 0);
    // A result without a data list does not leave the client without a set.
    f.answer("textDocument/semanticTokens/full", R"({"nodata":1})", ctx);
    EXPECT_TRUE(f.client.semantic);
    // Hostile numbers do not overflow.
    f.answer("textDocument/semanticTokens/full", R"({"data":[9223372036854775807,1,1,0,0,9223372036854775807,1e300,1,0,0]})", ctx);
    // The destroy function takes the pointer itself and must accept one that holds nothing.
    std::unique_ptr<LSP_Semantic_Set> none;
    lsp_semantic_set_destroy(none);
}

// Diagnostics arrive as a notification without an id. They are kept as one set per document in the
// client, where a later message for the same uri competes with the kept one by version.
TEST(Lsp_Parse, Diagnostics) {
    Client_Fixture f;
    auto publish = [&](const std::string& params) {
        lsp_handle_message(&f.client, R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":)" + params + "}");
    };
    // Of the three entries just the first has both a full range and a message. The other two are
    // dropped, and the set is still stored.
    publish(R"({"uri":"file:///a.c","version":6,"diagnostics":[{"range":{"start":{"line":1,"character":2},"end":{"line":1,"character":5}},"severity":1,"message":"bad","source":"clang"},{"range":{"start":{}}},{"message":"no range"}]})");
    {
        // The lock guards the kept sets. The inner block releases it before the next publish,
        // which works on the same list from this thread.
        std::lock_guard lock(f.client.diagnostics_lock);
        ASSERT_EQ(f.client.diagnostics.size(), 1u);
        ASSERT_EQ(f.client.diagnostics[0]->diagnostics.size(), 1u);
        EXPECT_EQ(f.client.diagnostics[0]->diagnostics[0].message, "bad");
        EXPECT_EQ(f.client.diagnostics[0]->diagnostics[0].range, (LSP_Range{{1, 2}, {1, 5}}));
    }
    publish(R"({"uri":"file:///a.c","version":4,"diagnostics":[]})");
    EXPECT_EQ(f.client.diagnostics[0]->version, 6) << "older diagnostics are dropped";
    // A new uri adds a second set after the first, so index 0 still means a.c in the checks that
    // follow.
    publish(R"({"uri":"file:///b.c","diagnostics":[]})");
    EXPECT_EQ(f.client.diagnostics.size(), 2u);
    // The set for a.c is replaced in place: the count stays 2, and the empty list clears the
    // earlier message.
    publish(R"({"uri":"file:///a.c","diagnostics":[]})");
    EXPECT_EQ(f.client.diagnostics[0]->version, 0) << "without a version they always replace";
    EXPECT_TRUE(f.client.diagnostics[0]->diagnostics.empty());
    // Params that are no object are ignored, and the kept sets stay as they were.
    publish(R"("not an object")");
    EXPECT_EQ(f.client.diagnostics.size(), 2u);
    // Taking removes the set from the client, so the count goes from 2 to 1 and the caller owns
    // the result.
    auto taken = lsp_take_diagnostics(&f.client, "file:///b.c");
    ASSERT_TRUE(taken);
    EXPECT_EQ(f.client.diagnostics.size(), 1u);
    // Destroying also resets the caller's pointer, which the next check relies on.
    lsp_diagnostic_set_destroy(taken);
    EXPECT_FALSE(taken);
}

// The sync kind is 2 unless the server gives something usable: a number directly, or a number
// under change. A change that is no number gives 0, while an object without change, or a plain
// string, leaves 2. Even a null result makes the client ready.
TEST(Lsp_Parse, Initialize) {
    struct Case {
        std::string result;
        int64_t sync_kind;
        std::vector<std::string> legend;
    } cases[] = {
        {R"({"capabilities":{"textDocumentSync":{"openClose":true}}})", 2, {}},
        {R"({"capabilities":{"textDocumentSync":{"change":1}}})", 1, {}},
        {R"({"capabilities":{"textDocumentSync":0}})", 0, {}},
        {R"({"capabilities":{"textDocumentSync":{"change":"x"}}})", 0, {}},
        {R"({"capabilities":{"textDocumentSync":"x"}})", 2, {}},
        {R"({"capabilities":{"semanticTokensProvider":{"legend":{"tokenTypes":["a","",5,"b"]}}}})", 2, {"a", "b"}},
        {R"({"capabilities":{"semanticTokensProvider":{"legend":{"tokenTypes":"a"}}}})", 2, {}},
        {"null", 2, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.result);
        Client_Fixture f;
        // Puts the client in the state it has while waiting for this answer, since no start code
        // runs here.
        f.client.status = LSP_Status::Initializing;
        lsp_send_request(&f.client, "initialize", "{}", {});
        // The initialize request itself is still queued, as nothing sends it. Clearing it makes
        // the front of the queue the first message that the answer causes.
        f.client.queue.clear();
        lsp_handle_message(&f.client, R"({"jsonrpc":"2.0","id":1,"result":)" + k.result + "}");
        EXPECT_EQ(f.client.sync_kind, k.sync_kind);
        EXPECT_EQ(f.client.token_types, k.legend);
        EXPECT_EQ(f.client.status, LSP_Status::Ready);
        EXPECT_TRUE(f.client.initialized);
        ASSERT_FALSE(f.client.queue.empty());
        // The initialized notification must be the first message after the answer, ahead of any
        // semantic token request, and it must not be marked as waiting for initialization, or it
        // would hold itself back.
        EXPECT_EQ(f.client.queue.front().body, R"({"jsonrpc":"2.0","method":"initialized","params":{}})");
        EXPECT_FALSE(f.client.queue.front().wait_init);
        EXPECT_EQ(f.client.queue.size(), k.legend.empty() ? 1u : 2u) << "semantic tokens only with a legend";
    }
}

TEST(Lsp_Parse, ResolveTextEdits) {
    auto buffer = buffer_from_text("ab\xC3\xA9" "cd\n\xF0\x9F\x98\x80x\nlast");
    std::vector<LSP_Text_Edit> edits = {
        {{{1, 3}, {1, 2}}, "swapped"},     // end before start; column 2 is after the emoji
        {{{0, 3}, {0, 4}}, "b"},           // after é (two bytes, one unit)
        {{{0, 3}, {0, 3}}, "a1"},          // same start, shorter: first
        {{{0, 3}, {0, 3}}, "a2"},          // equal: keeps its order
        {{{9, 0}, {9, 99}}, "past"},       // line and column clamped
    };
    auto r = lsp_resolve_text_edits(buffer.get(), edits);
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].new_text, "a1");
    EXPECT_EQ(r[0].start, 4);
    EXPECT_EQ(r[1].new_text, "a2");
    EXPECT_EQ(r[2].new_text, "b");
    EXPECT_EQ(r[2].end, 5);
    EXPECT_EQ(r[3].new_text, "swapped");
    EXPECT_EQ(r[3].start, 11);
    EXPECT_EQ(r[3].end, 12);
    EXPECT_EQ(r[4].start, 13);
    EXPECT_EQ(r[4].end, 17);
    // Without a buffer there is nothing to turn columns into offsets with, so the result is empty,
    // as it is for an empty edit list.
    EXPECT_TRUE(lsp_resolve_text_edits(nullptr, edits).empty());
    EXPECT_TRUE(lsp_resolve_text_edits(buffer.get(), {}).empty());
}

// Edits are sorted first and then kept if they start at or after the end of the last kept one. In
// the crossing case the edit given first covers 5 to 13 and the second 2 to 6; after sorting, 2 to
// 6 is kept and the other dropped. Touching edits stay, even an empty one at 6.
TEST(Lsp_Parse, ResolveDropsOverlapsAndClampsBadRanges) {
    // The text ends in a line feed, so there is an empty third line at offset 22. A position past
    // the end lands there, and negative ones land at 0.
    auto buffer = buffer_from_text("0123456789\nabcdefghij\n");
    struct Case {
        const char* name;
        std::vector<LSP_Text_Edit> edits;
        std::vector<std::pair<int64_t, int64_t>> ranges;  // kept, in order
    } cases[] = {
        {"inside another", {{{{0, 2}, {0, 8}}, "a"}, {{{0, 4}, {0, 5}}, "b"}}, {{2, 8}}},
        {"crossing", {{{{0, 5}, {1, 2}}, "a"}, {{{0, 2}, {0, 6}}, "b"}}, {{2, 6}}},
        {"touching ends are fine", {{{{0, 2}, {0, 4}}, "a"}, {{{0, 4}, {0, 6}}, "b"}, {{{0, 6}, {0, 6}}, "c"}}, {{2, 4}, {4, 6}, {6, 6}}},
        {"negative line and character", {{{{-3, -7}, {0, 1}}, "a"}}, {{0, 1}}},
        {"past the end", {{{{7, 0}, {99, 99}}, "a"}}, {{22, 22}}},
    };
    for (const auto& k : cases) {
        auto r = lsp_resolve_text_edits(buffer.get(), k.edits);
        std::vector<std::pair<int64_t, int64_t>> got;
        for (const auto& e : r) got.push_back({e.start, e.end});
        EXPECT_EQ(got, k.ranges) << k.name;
    }
}

// Events come out in the order they were pushed, and taking from an empty list returns false
// instead of waiting.
TEST(Lsp_Parse, Events) {
    LSP_Client c;
    LSP_Event a, b;
    a.kind = LSP_Event_Kind::Completion;
    b.kind = LSP_Event_Kind::Completion_Resolve;
    lsp_push_event(&c, a);
    lsp_push_event(&c, b);
    LSP_Event got;
    ASSERT_TRUE(lsp_take_event(&c, got));
    EXPECT_EQ(got.kind, LSP_Event_Kind::Completion);
    ASSERT_TRUE(lsp_take_event(&c, got));
    EXPECT_EQ(got.kind, LSP_Event_Kind::Completion_Resolve);
    EXPECT_FALSE(lsp_take_event(&c, got));
    // Gives the event some content, so that the check after destroying it shows that its lists
    // were really emptied.
    got.text = "x";
    got.items.resize(3);
    lsp_event_destroy(&got);
    EXPECT_TRUE(got.items.empty());
    // An event that was already destroyed can be destroyed again, and a null pointer is accepted
    // too.
    lsp_event_destroy(&got);
    lsp_event_destroy(nullptr);
}

}  // namespace
}  // namespace qv
