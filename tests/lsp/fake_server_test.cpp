// The client against a scripted fake server: wire order, framing, bad servers, stopping.
#include <gtest/gtest.h>

#include "lsp/lsp_client.h"
#include "lsp/lsp_requests.h"
#include "lsp/lsp_fixture.h"
#include "lsp/lsp_uri.h"
#include "platform/system.h"

namespace qv {
namespace {

using nlohmann::json;
using test::Fake_Server;
using test::frame;
using test::wait_until;

// The id is 2 because initialize takes 1, which makes this the answer to the first request after
// it.
const std::string hover_body = R"({"jsonrpc":"2.0","id":2,"result":{"contents":"hello"}})";

// Builds a script that answers initialize with empty capabilities and then runs the given steps.
// Without a semantic-tokens legend the client sends no request of its own for tokens, so the first
// request of a test has id 2 and the message counts stay predictable.
json ready_then(std::vector<json> steps) {
    json s = json::array({{{"expect", "initialize"}}, {{"reply", {{"capabilities", json::object()}}}}});
    for (auto& step : steps) s.push_back(std::move(step));
    return s;
}

// Empties the client's event queue and keeps the hover texts in order of arrival. Events of other
// kinds are lost, and a second call sees only what came in between.
std::vector<std::string> hover_texts(LSP_Client* c) {
    std::vector<std::string> out;
    LSP_Event e;
    while (lsp_take_event(c, e))
        if (e.kind == LSP_Event_Kind::Hover) out.push_back(e.text);
    return out;
}

TEST(Lsp_Fake, StartQueuesInitializeThenDidOpenBehindTheGate) {
    // The server reads initialize but does not answer it, so the client stays in Initializing for
    // the whole test.
    Fake_Server server(json::array({{{"expect", "initialize"}}, {{"hang", true}}}));
    auto buffer = buffer_from_text("int x;\n");
    buffer_replace(*buffer, 0, 0, "a");
    buffer_replace(*buffer, 0, 0, "b");
    LSP_Client* c = lsp_client_start(server.config, server.dir.path + "/main.c", server.dir.path, *buffer);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(lsp_document_version(c), 3) << "didOpen announces the buffer's own version";
    {
        std::lock_guard lock(c->pending_lock);
        // Initialize has taken id 1. The didOpen queued after it is a notification and uses no id,
        // so the next one is 2.
        EXPECT_EQ(c->next_id, 2);
        // Asserted before the lookup below, because operator[] would insert an empty entry for an
        // id that is not there.
        ASSERT_EQ(c->pending.count(1), 1u);
        EXPECT_EQ(c->pending[1].method, "initialize");
    }
    ASSERT_TRUE(server.wait_received(1));
    ASSERT_TRUE(wait_until([&] { return lsp_get_status(c) == LSP_Status::Initializing; }));
    // That nothing arrives cannot be waited for, so a message that slipped through gets 100 ms to
    // show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(server.methods(), std::vector<std::string>{"initialize"}) << "nothing passes the closed gate";
    auto init = json::parse(server.received()[0]);
    EXPECT_EQ(init["id"], 1);
    EXPECT_EQ(init["params"]["rootUri"], file_path_to_uri(server.dir.path));
    const json& caps = init["params"]["capabilities"]["textDocument"];
    EXPECT_EQ(caps["completion"]["completionItem"]["snippetSupport"], true);
    // The popups show plain text; servers take the first format they can give.
    EXPECT_EQ(caps["hover"]["contentFormat"][0], "plaintext");
    EXPECT_EQ(caps["completion"]["completionItem"]["documentationFormat"][0], "plaintext");
    lsp_stop(c);
}

TEST(Lsp_Fake, WireOrderAfterTheGateOpens) {
    // The pause before the reply keeps the gate closed while the hover below is requested.
    Fake_Server server(json::array({{{"expect", "initialize"}}, {{"sleep", 0.3}},
                                    {{"reply", {{"capabilities", json::object()}}}}}));
    LSP_Client* c = server.start();
    ASSERT_NE(c, nullptr);
    // The id is handed out at once, although the request itself has to wait for the gate.
    EXPECT_EQ(lsp_request_hover(c, 0, 1), 2);
    ASSERT_TRUE(server.wait_received(4));
    EXPECT_EQ(server.methods(), (std::vector<std::string>{"initialize", "initialized", "textDocument/didOpen",
                                                          "textDocument/hover"}));
    EXPECT_EQ(lsp_get_status(c), LSP_Status::Ready);
    auto open = json::parse(server.received()[2]);
    EXPECT_EQ(open["params"]["textDocument"]["version"], 1);
    EXPECT_EQ(open["params"]["textDocument"]["text"], "int x;\n");
    EXPECT_EQ(open["params"]["textDocument"]["languageId"], "c");
    lsp_stop(c);
}

TEST(Lsp_Fake, ErrorAnswerToInitializeStillOpensTheGate) {
    Fake_Server server(json::array({{{"expect", "initialize"}}, {{"reply_error", "no"}}}));
    LSP_Client* c = server.start();
    ASSERT_NE(c, nullptr);
    // Three messages are initialize, initialized and didOpen. An error answer gives no
    // capabilities, but the document is still opened.
    ASSERT_TRUE(server.wait_received(3));
    EXPECT_EQ(server.methods(), (std::vector<std::string>{"initialize", "initialized", "textDocument/didOpen"}));
    EXPECT_EQ(lsp_get_status(c), LSP_Status::Ready);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(server.received().size(), 3u) << "no semantic-tokens request without a legend";
    lsp_stop(c);
}

// Each case: what the server writes after it has read the hover request (id 2), the hover
// texts that must arrive, and whether the client must fail.
struct Framing_Case {
    const char* name;
    // Written to the client exactly as it stands, header included.
    std::string bytes;
    // Selects the drip step instead of raw, so the client has to put the message together from
    // pieces.
    bool drip;
    // The number of texts also decides how many hovers are requested and how many events are
    // waited for. It stays empty for the failing cases.
    std::vector<std::string> hovers;
    bool fails;
};

TEST(Lsp_Fake, Framing) {
    std::string body = hover_body;
    std::string len = std::to_string(body.size());
    // Answers the second hover request, which gets id 3.
    std::string second = R"({"jsonrpc":"2.0","id":3,"result":{"contents":"again"}})";
    // A bad body costs only its own message, since its length still tells where the next one
    // starts; a bad header loses that place, so the client fails. Digits are read up to the first
    // other character, and header names are matched by case. The cap is 64 MiB, or 67108864 bytes,
    // so 67108865 is the smallest length over it. The flood of 3000 characters has no blank line
    // and runs into the header limit instead.
    Framing_Case cases[] = {
        {"type after", "Content-Length: " + len + "\r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n" + body, false, {"hello"}, false},
        {"type before", "Content-Type: application/vscode-jsonrpc\r\nContent-Length: " + len + "\r\n\r\n" + body, false, {"hello"}, false},
        {"no space", "Content-Length:" + len + "\r\n\r\n" + body, false, {"hello"}, false},
        {"junk after number", "Content-Length: " + len + "xyz\r\n\r\n" + body, false, {"hello"}, false},
        {"dripped", frame(body), true, {"hello"}, false},
        {"two in one write", frame(body) + frame(second), false, {"hello", "again"}, false},
        {"not json, then valid", frame("{nope") + frame(body), false, {"hello"}, false},
        {"array body, then valid", frame("[1,2]") + frame(body), false, {"hello"}, false},
        {"unknown id, then valid", frame(R"({"jsonrpc":"2.0","id":99,"result":{"contents":"x"}})") + frame(body), false, {"hello"}, false},
        {"duplicate id", frame(body) + frame(body), false, {"hello"}, false},
        {"float id", frame(R"({"jsonrpc":"2.0","id":2.0,"result":{"contents":"hello"}})"), false, {"hello"}, false},
        {"lower-case header", "content-length: " + len + "\r\n\r\n" + body, false, {}, true},
        {"length 0", "Content-Length: 0\r\n\r\n", false, {}, true},
        {"negative length", "Content-Length: -5\r\n\r\n", false, {}, true},
        {"no digits", "Content-Length: abc\r\n\r\n" + body, false, {}, true},
        {"huge length", "Content-Length: 999999999999\r\n\r\n" + body, false, {}, true},
        {"just over the body cap", "Content-Length: 67108865\r\n\r\n" + body, false, {}, true},
        {"header over its limit", "Content-Length: " + len + "\r\nX-Pad: " + std::string(1100, 'a') + "\r\n\r\n" + body, false, {}, true},
        {"end of stream mid-body", "Content-Length: 500\r\n\r\n" + body, false, {}, true},
        {"garbage with a blank line", "this is not a language server\r\n\r\n", false, {}, true},
        {"garbage flood", std::string(3000, 'z'), false, {}, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // The server stays alive with its output open, so a failure can only come from what
        // it wrote; only the mid-body case closes its output.
        bool close = std::string(k.name) == "end of stream mid-body";
        // With two requests the server answers only after reading both, so the second id is
        // always known to the client when its answer arrives.
        json steps = k.hovers.size() == 2
                         ? ready_then({{{"expect", "textDocument/hover"}}, {{"expect", "textDocument/hover"}},
                                       {{k.drip ? "drip" : "raw", k.bytes}}})
                         : ready_then({{{"expect", "textDocument/hover"}}, {{k.drip ? "drip" : "raw", k.bytes}}});
        // The header promises 500 bytes and the body is shorter, so closing the output is what
        // ends the wait for the rest.
        if (close) steps.push_back({{"close_stdout", true}});
        steps.push_back({{"hang", true}});
        Fake_Server server(steps);
        LSP_Client* c = server.start();
        ASSERT_NE(c, nullptr);
        // Ready means that initialize has been answered, so the hover requested next is the one
        // with id 2.
        EXPECT_TRUE(wait_until([&] { return lsp_get_status(c) == LSP_Status::Ready; }));
        lsp_request_hover(c, 0, 0);
        if (k.hovers.size() == 2) lsp_request_hover(c, 0, 0);
        if (k.fails) {
            EXPECT_TRUE(wait_until([&] { return lsp_get_status(c) == LSP_Status::Failed; }));
        } else {
            // Looks at the queue under its lock without taking anything, so that hover_texts can
            // still collect the complete list.
            EXPECT_TRUE(wait_until([&] {
                std::lock_guard lock(c->events_lock);
                return c->events.size() >= k.hovers.size();
            }));
            // Leaves time for an event too many, such as one from the second answer in the
            // duplicate id case, which has no request left to belong to.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(hover_texts(c), k.hovers);
            // Messages that were skipped must not have cost the connection.
            EXPECT_EQ(lsp_get_status(c), LSP_Status::Ready);
        }
        lsp_stop(c);
    }
}

TEST(Lsp_Fake, FailureLineIsPrintedOnce) {
    // The server exits before it reads anything, so the client fails during startup.
    Fake_Server server(json::array({{{"exit", 3}}}));
    testing::internal::CaptureStdout();
    LSP_Client* c = server.start();
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(wait_until([&] { return lsp_get_status(c) == LSP_Status::Failed; }));
    // The client has already failed, so this second reason must be neither printed nor put in
    // place of the first.
    lsp_fail(c, "again");
    lsp_stop(c);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("LSP spawn: /usr/bin/python3 ["), std::string::npos) << out;
    EXPECT_NE(out.find("LSP Failed: /usr/bin/python3: server exited unexpectedly\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("again"), std::string::npos) << out;
}

// A server whose framing breaks is still running: the failure says what it sent, not that it
// exited.
TEST(Lsp_Fake, MalformedHeaderSaysWhatHappened) {
    struct Case {
        const char* name;
        std::string bytes;
        // Compared as a whole with the stored reason, so the wording and the number quoted from
        // the header both count.
        std::string reason;
    } cases[] = {
        {"no length", "Content-Type: x\r\n\r\n{}", "malformed header from the server: no Content-Length"},
        {"zero", "Content-Length: 0\r\n\r\n", "malformed header from the server: Content-Length 0 out of range"},
        {"negative", "Content-Length: -5\r\n\r\n", "malformed header from the server: Content-Length -5 out of range"},
        {"over the cap", "Content-Length: 67108865\r\n\r\n", "malformed header from the server: Content-Length 67108865 out of range"},
        {"too long", "X-Pad: " + std::string(1100, 'a'), "malformed header from the server: longer than 1024 bytes"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // The bytes follow the initialize reply directly, so the client fails without a request
        // from the test.
        Fake_Server server(ready_then({{{"raw", k.bytes}}, {{"hang", true}}}));
        testing::internal::CaptureStdout();
        LSP_Client* c = server.start();
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(wait_until([&] { return lsp_get_status(c) == LSP_Status::Failed; }));
        EXPECT_EQ(lsp_fail_reason(c), k.reason);
        lsp_stop(c);
        // Read after lsp_stop, so a line printed while stopping would be caught as well.
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("exited unexpectedly"), std::string::npos) << out;
    }
}

// A server that stops reading: the queue grows to its bound, then the client fails (and the
// screen restarts it) instead of holding everything that is sent to it.
TEST(Lsp_Fake, OutgoingQueueIsBounded) {
    // Sent without reading initialize first. The client becomes Ready while the server leaves its
    // input untouched, so everything the client writes piles up.
    std::string init_reply = frame(R"({"jsonrpc":"2.0","id":1,"result":{}})");
    Fake_Server server(json::array({{{"raw", init_reply}}, {{"hang", true}}}));
    size_t saved = lsp_max_queue_bytes;
    // The limit is a global that other tests use too. It is lowered to 1 MiB so that few messages
    // fill it, and put back at the end.
    lsp_max_queue_bytes = size_t(1) << 20;
    testing::internal::CaptureStdout();
    LSP_Client* c = server.start();
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(wait_until([&] { return lsp_get_status(c) == LSP_Status::Ready; }));
    // Each message carries 65547 bytes of parameters, so about 16 of them fill the queue once the
    // pipe takes no more.
    std::string params = R"({"text":")" + std::string(64 << 10, 'x') + R"("})";
    int sent = 0;
    // The second condition ends the loop after about 25 MiB if the client does not fail.
    while (lsp_get_status(c) == LSP_Status::Ready && sent < 400) {
        lsp_send_notification(c, "test/flood", params);
        ++sent;
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("LSP Failed: /usr/bin/python3: the server stopped reading"), std::string::npos) << out;
    EXPECT_EQ(lsp_get_status(c), LSP_Status::Failed) << "never failed after " << sent << " messages";
    // A full pipe and a full queue of about 1 MiB each take some 32 messages, so 100 leaves room
    // without hiding a queue that keeps growing.
    EXPECT_LT(sent, 100) << "about 1 MiB in the pipe and 1 MiB queued";
    {
        std::lock_guard lock(c->queue_lock);
        // The message that crosses the limit may still be counted, hence its own size on top; the
        // 100 covers the header and the JSON around the parameters.
        EXPECT_LE(c->queue_bytes, lsp_max_queue_bytes + params.size() + 100) << "at most one message past the bound";
    }
    // The figure in the text follows the lowered limit of this test.
    EXPECT_EQ(lsp_fail_reason(c), "the server stopped reading (1 MiB waiting to be sent)");
    lsp_stop(c);
    lsp_max_queue_bytes = saved;
}

TEST(Lsp_Fake, MissingCommand) {
    LSP_Server_Config config{"quorvel-no-such-server", {}, "c"};
    env_set("SHELL", "/bin/false");  // the probe finds nothing
    auto buffer = buffer_from_text("x");
    testing::internal::CaptureStdout();
    LSP_Client* c = lsp_client_start(config, "/tmp/x.c", "/tmp", *buffer);
    std::string out = testing::internal::GetCapturedStdout();
    // A command that is not found gives no client at all, so there is nothing to stop. The exact
    // match below also shows that no spawn line was printed.
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(out, "LSP Failed: quorvel-no-such-server: command not found\n");
}

TEST(Lsp_Fake, CommandThatCannotStart) {
    test::Temp_Dir dir;
    std::string not_exec = dir.write("server", "#!/bin/sh\n");  // not executable
    LSP_Server_Config config{not_exec, {}, "c"};
    auto buffer = buffer_from_text("x");
    testing::internal::CaptureStdout();
    LSP_Client* c = lsp_client_start(config, dir.path + "/x.c", dir.path, *buffer);
    // Here the file exists, so a client is returned and the failure shows up later as its status.
    // Such a client still has to be stopped.
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(wait_until([&] { return lsp_get_status(c) == LSP_Status::Failed; }));
    lsp_stop(c);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("LSP Failed: " + not_exec + ": could not start: "), std::string::npos) << out;
}

TEST(Lsp_Fake, ServerRequestsAreAnswered) {
    // Each expect_id step holds the script until that answer has come, so the answers arrive in
    // the order of the requests. The last two messages, a request with a null id and a
    // notification, must get none.
    Fake_Server server(ready_then({
        {{"send", {{"jsonrpc", "2.0"}, {"id", 7}, {"method", "workspace/configuration"},
                   {"params", {{"items", json::array({json::object(), json::object()})}}}}}},
        {{"expect_id", 7}},
        {{"send", {{"jsonrpc", "2.0"}, {"id", "s-1"}, {"method", "workspace/configuration"}, {"params", json::object()}}}},
        {{"expect_id", "s-1"}},
        {{"send", {{"jsonrpc", "2.0"}, {"id", 0}, {"method", "window/workDoneProgress/create"}, {"params", json::object()}}}},
        {{"expect_id", 0}},
        {{"send", {{"jsonrpc", "2.0"}, {"id", nullptr}, {"method", "client/registerCapability"}}}},
        {{"send", {{"jsonrpc", "2.0"}, {"method", "window/logMessage"}, {"params", {{"message", "hi"}}}}}},
    }));
    LSP_Client* c = server.start();
    ASSERT_NE(c, nullptr);
    // Six messages are initialize, initialized, didOpen and the three answers.
    ASSERT_TRUE(server.wait_received(6));
    auto got = server.received();
    // The id goes back in the type it came in: a number, a string, and 0, which is a valid id and
    // must not be taken for an absent one. The configuration answer is an empty list even though
    // two items were asked for.
    EXPECT_EQ(got[3], R"({"jsonrpc":"2.0","id":7,"result":[]})");
    EXPECT_EQ(got[4], R"({"jsonrpc":"2.0","id":"s-1","result":[]})");
    EXPECT_EQ(got[5], R"({"jsonrpc":"2.0","id":0,"result":null})");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(server.received().size(), 6u) << "a null id is not answered";
    lsp_stop(c);
}

TEST(Lsp_Fake, ApplyEditIsAnsweredWithTheTrueOutcome) {
    // One edit that replaces the first character of a local file with y. The two refused variants
    // reuse it under another URI, so only the URI can be the cause of the refusal.
    json good_edit = {{"changes", {{"file:///tmp/a.c", json::array({{{"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 1}}}}}, {"newText", "y"}}})}}}};
    json remote = {{"changes", {{"https://example.invalid/a.c", good_edit["changes"]["file:///tmp/a.c"]}}}};
    // The %00 decodes to a zero byte, which cannot be part of a file path.
    json nul = {{"changes", {{"file:///tmp/a%00b.c", good_edit["changes"]["file:///tmp/a.c"]}}}};
    Fake_Server server(ready_then({
        {{"send", {{"jsonrpc", "2.0"}, {"id", 11}, {"method", "workspace/applyEdit"}, {"params", {{"edit", good_edit}}}}}},
        {{"expect_id", 11}},
        {{"send", {{"jsonrpc", "2.0"}, {"id", 12}, {"method", "workspace/applyEdit"}, {"params", {{"edit", remote}}}}}},
        {{"expect_id", 12}},
        {{"send", {{"jsonrpc", "2.0"}, {"id", "n"}, {"method", "workspace/applyEdit"}, {"params", {{"edit", nul}}}}}},
        {{"expect_id", "n"}},
        {{"send", {{"jsonrpc", "2.0"}, {"id", 13}, {"method", "workspace/applyEdit"}, {"params", {{"edit", json::object()}}}}}},
        {{"expect_id", 13}},
    }));
    LSP_Client* c = server.start();
    ASSERT_NE(c, nullptr);
    LSP_Event e;
    // Only the edit for the local file becomes an event; the client answers the other three by
    // itself.
    ASSERT_TRUE(wait_until([&] { return lsp_take_event(c, e); }));
    EXPECT_EQ(e.kind, LSP_Event_Kind::Workspace_Edit);
    // The id is kept as JSON text, so the number 11 is stored without quotes and a string id would
    // keep its own.
    EXPECT_EQ(e.apply_request_id, "11");
    ASSERT_EQ(e.workspace_edit.documents.size(), 1u);
    EXPECT_EQ(e.workspace_edit.documents[0].uri, "file:///tmp/a.c");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The three are the startup messages. The script waits for answer 11, so the other edits have
    // not been sent at this point either.
    EXPECT_EQ(server.received().size(), 3u) << "no answer before the edit is applied";
    lsp_answer_apply_edit(c, e.apply_request_id, true);
    // Three startup messages and four answers make 7.
    ASSERT_TRUE(server.wait_received(7));
    auto got = server.received();
    EXPECT_EQ(got[3], R"({"jsonrpc":"2.0","id":11,"result":{"applied":true}})");
    EXPECT_EQ(got[4], R"({"jsonrpc":"2.0","id":12,"result":{"applied":false,"failureReason":"https://example.invalid/a.c is not a local file"}})");
    EXPECT_EQ(got[5], R"({"jsonrpc":"2.0","id":"n","result":{"applied":false,"failureReason":"file:///tmp/a%00b.c is not a local file"}})");
    // An edit that changes nothing is reported as not applied, and without a reason.
    EXPECT_EQ(got[6], R"({"jsonrpc":"2.0","id":13,"result":{"applied":false}})");
    EXPECT_FALSE(lsp_take_event(c, e));
    lsp_stop(c);
}

TEST(Lsp_Fake, ApplyEditFailureCarriesTheReason) {
    Fake_Server server(ready_then({}));
    LSP_Client* c = server.start();
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(wait_until([&] { return lsp_get_status(c) == LSP_Status::Ready; }));
    // The id is passed as JSON text, so the quotes belong to it and the answer carries the string
    // q.
    lsp_answer_apply_edit(c, "\"q\"", false, "file changed on disk");
    ASSERT_TRUE(server.wait_received(4));
    EXPECT_EQ(server.received()[3], R"({"jsonrpc":"2.0","id":"q","result":{"applied":false,"failureReason":"file changed on disk"}})");
    lsp_stop(c);
}

// Stopping must return in every state, whatever the server does.
TEST(Lsp_Fake, StopInEveryState) {
    struct Case {
        const char* name;
        json steps;
        // The status the client should have reached when it is stopped.
        LSP_Status wait_for;
    } cases[] = {
        {"starting", json::array({{{"hang", true}}}), LSP_Status::Starting},
        {"initializing, never answers", json::array({{{"expect", "initialize"}}, {{"hang", true}}}), LSP_Status::Initializing},
        {"ready", ready_then({}), LSP_Status::Ready},
        {"failed", json::array({{{"exit", 1}}}), LSP_Status::Failed},
        {"ignores SIGTERM", json::array({{{"ignore_term", true}}, {{"expect", "initialize"}}, {{"hang", true}}}), LSP_Status::Initializing},
        {"closed its output but lives", json::array({{{"close_stdout", true}}, {{"hang", true}}}), LSP_Status::Failed},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Fake_Server server(k.steps);
        LSP_Client* c = server.start();
        ASSERT_NE(c, nullptr);
        // Starting may be over before it can be observed, so that case stops the client at once
        // instead of waiting.
        if (k.wait_for != LSP_Status::Starting)
            EXPECT_TRUE(wait_until([&] { return lsp_get_status(c) == k.wait_for; }));
        // The status can change before the server has read anything. Once initialize has arrived,
        // the earlier step that makes the server ignore SIGTERM has run as well, so the stop
        // really meets a server that ignores the signal.
        if (k.wait_for == LSP_Status::Initializing) EXPECT_TRUE(server.wait_received(1));
        lsp_stop(c);
        // The stopped client is not touched again; a null client reads as Off.
        EXPECT_EQ(lsp_get_status(nullptr), LSP_Status::Off);
    }
}

TEST(Lsp_Fake, StopWhileTheWriterIsBlockedOnAServerThatNeverReads) {
    // The server answers "initialize" without reading anything, then never reads: the 8 MB
    // didOpen fills the pipe and the writer waits for room.
    std::string init_reply = frame(R"({"jsonrpc":"2.0","id":1,"result":{}})");
    Fake_Server server(json::array({{{"raw", init_reply}}, {{"hang", true}}}));
    // 8 MiB is far more than a pipe holds, so the write cannot finish without a reader.
    std::string text(8 << 20, 'x');
    LSP_Client* c = server.start(text);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(wait_until([&] { return lsp_get_status(c) == LSP_Status::Ready; }));
    // Gives the writer time to fill the pipe and block. The check is then that lsp_stop returns at
    // all.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    lsp_stop(c);
}

TEST(Lsp_Fake, StopRightAfterStart) {
    for (int i = 0; i < 20; i++) {
        Fake_Server server(ready_then({}));
        LSP_Client* c = server.start();
        ASSERT_NE(c, nullptr);
        // Even rounds stop at once and odd ones after 1 to 19 ms, so the stop falls into different
        // stages of the startup.
        if (i % 2) std::this_thread::sleep_for(std::chrono::milliseconds(i));
        lsp_stop(c);
    }
}

TEST(Lsp_Fake, RequestsBeforeReadyWaitAndGoOutInOrder) {
    // The server waits, sends a request of its own and only then answers initialize. By that time
    // both requests below are queued behind the closed gate.
    Fake_Server server(json::array({{{"expect", "initialize"}}, {{"sleep", 0.2}},
                                    {{"send", {{"jsonrpc", "2.0"}, {"id", 5}, {"method", "workspace/configuration"}}}},
                                    {{"reply", {{"capabilities", {{"textDocumentSync", 1}}}}}}}));
    LSP_Client* c = server.start();
    ASSERT_NE(c, nullptr);
    lsp_request_document_symbols(c);
    lsp_request_formatting(c);
    ASSERT_TRUE(server.wait_received(6));
    // The answer to the server's request comes last because it was queued after the two requests,
    // and the gate keeps that order.
    EXPECT_EQ(server.methods(), (std::vector<std::string>{"initialize", "initialized", "textDocument/didOpen",
                                                          "textDocument/documentSymbol", "textDocument/formatting",
                                                          "(response)"}));
    {
        std::lock_guard lock(c->document_lock);
        // The server gave textDocumentSync as a plain number, and that number is stored as it is.
        EXPECT_EQ(c->sync_kind, 1);
    }
    lsp_stop(c);
}

}  // namespace
}  // namespace qv
