// Language-server edits and lists on the file screen in a real window: rename across an active,
// an open inactive and a closed file with real clangd; references, document symbols, formatting
// and a fix-it through the popup; and, with the scripted fake server, what clangd never does on
// demand (applyEdit to a read-only file, a stale version, late formatting, two answers at once).
#include <GLFW/glfw3.h>

#include <sys/stat.h>

#include <map>
#include <nlohmann/json.hpp>

#include "core/buffer.h"
#include "core/edit_history.h"
#include "core/editor.h"
#include "core/text_position.h"
#include "file_screen_fixture.h"
#include "lsp/lsp_client.h"
#include "lsp/lsp_fixture.h"
#include "lsp/lsp_parse.h"
#include "lsp/lsp_records.h"
#include "lsp/lsp_requests.h"
#include "lsp/lsp_uri.h"
#include "platform/files.h"
#include "screens/file_screen/editor_surface.h"
#include "screens/file_screen/file_fuzzy.h"
#include "screens/file_screen/file_input.h"
#include "screens/file_screen/file_lsp.h"
#include "ui/node.h"
#include "ui/text_input.h"

namespace qv::test {
namespace {

using nlohmann::json;

// Gives a marker string for a node that carries no text, so a wrong node shows up as a readable
// mismatch in the test output instead of a null dereference.
std::string text_of(Node* n) {
    Text_Data* t = node_text(n);
    return t ? t->text : std::string("<not text>");
}

// Positions are 0-based and the end is exclusive: text_edit(0, 4, 0, 9, "ALPHA") on "int alpha;"
// replaces columns 4 to 8 and gives "int ALPHA;". Equal start and end make a pure insertion.
LSP_Text_Edit text_edit(int64_t l0, int64_t c0, int64_t l1, int64_t c1, std::string text) {
    return {{{l0, c0}, {l1, c1}}, std::move(text)};
}

// Common ground for both groups of tests: a project in slot 0 over the work folder, plus shortcuts
// to the text, caret and records behind the screen. The shortcuts go through fs() on each call
// rather than keeping pointers, because opening another file or rebuilding the theme changes what
// the screen holds.
struct Edits_Screen : File_Screen_Test {
    // Borrowed pointer to the application's slot 0. It is null until start_project has run, and
    // record() dereferences it without a check.
    Project* project = nullptr;

    Editor& editor() { return *fs()->active_editor; }
    // Returns its own copy of the text, so a result kept from before an edit can be compared with
    // the text after it.
    std::string text() { return buffer_snapshot(*editor().buffer); }
    std::string uri(const std::string& name) { return file_path_to_uri(work.file(name)); }
    // Places the caret by the first match of the needle and drops any selection by setting the
    // anchor to the same byte offset. `extra` moves into the match: caret_at("compte", 2) stands
    // between "co" and "mpte". A failed assertion here returns from this helper alone; the test
    // itself goes on.
    void caret_at(std::string_view needle, int64_t extra = 0) {
        std::string t = text();
        size_t at = t.find(needle);
        ASSERT_NE(at, std::string::npos) << needle;
        editor().cursor = editor().anchor = int64_t(at) + extra;
    }
    // Queues the characters without key events and runs one frame for all of them. The uint8_t
    // step stops a byte above 127 from being sign-extended into a huge code point. Each byte is
    // sent as a code point of its own, so this suits ASCII text.
    void type(std::string_view s) {
        for (char ch : s) window_on_char(window(), uint32_t(uint8_t(ch)));
        app_frame();
    }
    // A project on the work folder showing `active`; every name in `open` also has an open
    // record (loaded, so that unsaved text can be given to it).
    void start_project(const std::string& active, const std::vector<std::string>& open = {}) {
        start();
        App_State& app = app_state();
        // The file handed to project_make is expected as record 0; the active index set below
        // relies on it.
        app.projects[0] = project_make("", work.path, work.file(active), "main", "");
        project = &app.projects[0];
        for (const std::string& name : open) {
            Project_File* f = project_add_file(*project, work.file(name), "");
            ASSERT_NE(f, nullptr);
            // Loading gives the record a buffer, which give_unsaved_text dereferences without a
            // check.
            ASSERT_EQ(project_file_load(project, f), Attach_Status::Ok);
        }
        // Points back at record 0 whatever adding the other records did to the active index. It
        // has to happen before the screen is bound to the project, or the pane could show one of
        // the `open` files.
        project->active_file = 0;
        app.project_used[0] = 1;
        app.active_slot = 0;
        file_screen_bind_project(app.file_screen, project_summary(project));
        screen_show_alone(app.file_screen);
        frames(1);
        // A pending grammar question holds the keyboard, so it is answered before a test sends its
        // first key.
        decline_grammar_question();
        ASSERT_EQ(path_file_name(editor().path), active);
    }
    // Compares the last path component alone, and the first match wins, so files of the same name
    // in two folders cannot be told apart. The record stays owned by the project; the result is
    // null when no name matches.
    Project_File* record(const std::string& name) {
        for (auto& f : project->files)
            if (path_file_name(f->path) == name) return f.get();
        return nullptr;
    }
    // Appends by replacing the empty range at the end of the buffer. The call goes straight to the
    // buffer and not through an editor, so the modified flag is set by hand. The record must
    // already be loaded.
    void give_unsaved_text(Project_File* f, std::string_view extra) {
        Buffer& b = *f->buffer;
        buffer_replace(b, buffer_length(&b), buffer_length(&b), extra);
        b.modified = true;
    }
};

// --- Real clangd --------------------------------------------------------------------------------

struct GuiLspEditsClangd : Edits_Screen {
    // Spreads one function over three files: declared in lib.h, defined in other.c, called twice
    // in main.c. One rename therefore has to reach all three, and the tests keep each file in a
    // different state.
    void write_c_project() {
        work.write("lib.h", "#pragma once\nint compute(int v);\n");
        work.write("other.c", "#include \"lib.h\"\nint compute(int v) { return v * 2; }\n");
        work.write("main.c", "#include \"lib.h\"\nint main(void) { return compute(1) + compute(2); }\n");
        // The compilation database tells clangd which sources belong to the project and how they
        // are built. The header has no entry, since it is compiled as part of the two sources that
        // include it.
        json db = json::array();
        for (const char* name : {"main.c", "other.c"})
            db.push_back({{"directory", work.path}, {"file", name}, {"arguments", {"cc", "-c", name}}});
        work.write("compile_commands.json", db.dump());
    }
    // The client may not exist yet while the first frames run, so a null client counts as not
    // ready.
    bool ready() {
        LSP_Client* c = project->lsp_client;
        return c && lsp_get_status(c) == LSP_Status::Ready;
    }
    // Diagnostics count as current when they were computed for the buffer's present version.
    // Testing for their presence alone would accept a list left from before the last edit.
    bool diagnostics_current() {
        const auto& d = fs()->active_surface->diagnostics;
        return d && uint64_t(d->version) == editor().buffer->version;
    }
};

TEST_F(GuiLspEditsClangd, RenameReachesActiveOpenAndClosedFilesAndReferencesOpenTheirPlace) {
    write_c_project();
    start_project("main.c", {"other.c"});
    File_Screen* f = fs();
    Project_File* other = record("other.c");
    ASSERT_NE(other, nullptr);
    // The draft goes at the end of the file, so the line and column of `compute` are the same on
    // disk and in memory and an edit computed from either text fits both.
    give_unsaved_text(other, "/* draft */\n");
    ASSERT_TRUE(frames_until([&] { return ready(); }, 30000)) << "clangd never got ready";
    std::optional<File_Info> lib_before = file_stat(work.file("lib.h"));
    ASSERT_TRUE(lib_before);

    // References: asked until the background index knows other.c and the declaration in lib.h
    // (the index can answer with one before the other).
    caret_at("compute(1)");
    // Asks up to 60 times with half a second between tries, because an early answer from the index
    // can be incomplete without being an error.
    bool indexed = false;
    for (int attempt = 0; attempt < 60 && !indexed; ++attempt) {
        press(GLFW_KEY_F12, GLFW_MOD_SHIFT);
        // The result of the wait is ignored on purpose: after a timeout the scan below finds
        // nothing new and the loop simply asks again.
        frames_until([&] { return f->fuzzy_open && f->fuzzy_mode == Fuzzy_Mode::References; }, 10000);
        // Declared inside the loop, so both files must appear in the same answer; seeing one now
        // and the other in a later answer is not enough.
        bool other_seen = false, header_seen = false;
        for (const Fuzzy_Result& r : f->fuzzy_results) {
            other_seen = other_seen || r.target == uri("other.c");
            header_seen = header_seen || r.target == uri("lib.h");
        }
        indexed = other_seen && header_seen;
        if (!indexed) {
            // Closes the popup before the next try. Left open, it would satisfy the next wait at
            // once with the old results.
            press(GLFW_KEY_ESCAPE);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    }
    ASSERT_TRUE(indexed) << "other.c or lib.h never appeared among the references";
    EXPECT_EQ(text_of(f->fuzzy_title), "References");
    std::vector<std::string> labels;
    for (const Fuzzy_Result& r : f->fuzzy_results) labels.push_back(r.title);
    // 1-based labels, 0-based stored positions: compute(1) sits at line 1, character 24.
    std::string first_call = work.file("main.c") + ":2:25";
    EXPECT_NE(std::find(labels.begin(), labels.end(), first_call), labels.end()) << ::testing::PrintToString(labels);
    // In lib.h the name follows "int " on the second line, so the stored position (1, 4) is shown
    // as 2:5.
    EXPECT_NE(std::find(labels.begin(), labels.end(), work.file("lib.h") + ":2:5"), labels.end());
    press(GLFW_KEY_ESCAPE);
    EXPECT_FALSE(f->fuzzy_open);

    // Rename from the active file.
    size_t undo_before = editor().file->undo.size();
    std::string main_before = text();
    // The caret still stands on compute(1), since the popup was closed with Escape and nothing was
    // chosen from it; that is the symbol being renamed.
    press(GLFW_KEY_F2);
    ASSERT_TRUE(f->fuzzy_open);
    ASSERT_EQ(f->fuzzy_mode, Fuzzy_Mode::Rename_Symbol);
    type("calculate");
    press(GLFW_KEY_ENTER);
    EXPECT_FALSE(f->fuzzy_open);
    // Enter closes the popup at once, but the edit arrives with the server's answer some frames
    // later, hence the wait on the text.
    ASSERT_TRUE(frames_until([&] { return text().find("calculate") != std::string::npos; }, 20000)) << "no rename";
    EXPECT_EQ(text(), "#include \"lib.h\"\nint main(void) { return calculate(1) + calculate(2); }\n");
    EXPECT_EQ(editor().file->undo.size(), undo_before + 1) << "one undo step for the rename";
    // The open, inactive file: edited in memory, its unsaved text kept, its disk untouched.
    EXPECT_EQ(buffer_snapshot(*other->buffer),
              "#include \"lib.h\"\nint calculate(int v) { return v * 2; }\n/* draft */\n");
    EXPECT_TRUE(other->buffer->modified);
    EXPECT_EQ(read_file(work.file("other.c")), "#include \"lib.h\"\nint compute(int v) { return v * 2; }\n");
    // The closed header: rewritten on disk by a rename over it (a new file, not written in place).
    EXPECT_EQ(read_file(work.file("lib.h")), "#pragma once\nint calculate(int v);\n");
    std::optional<File_Info> lib_after = file_stat(work.file("lib.h"));
    ASSERT_TRUE(lib_after);
    EXPECT_NE(lib_after->inode, lib_before->inode);
    // clangd saw all of it: main.c compiles against the renamed header without an error.
    ASSERT_TRUE(frames_until([&] { return diagnostics_current(); }, 30000)) << "no diagnostics for the new text";
    // Severity 1 is an error in the protocol. Warnings and hints would not fail this check.
    for (const LSP_Diagnostic& d : f->active_surface->diagnostics->diagnostics)
        EXPECT_NE(d.severity, 1) << d.message;

    // Undo takes the whole rename back in one step.
    ASSERT_TRUE(editor_undo(editor()));
    EXPECT_EQ(text(), main_before);
    // Puts the new name back, which the caret_at call below searches for.
    ASSERT_TRUE(editor_redo(editor()));

    // Enter on a reference opens its place (in another file when the server names one).
    caret_at("calculate(2)");
    press(GLFW_KEY_F12, GLFW_MOD_SHIFT);
    ASSERT_TRUE(frames_until([&] { return f->fuzzy_open && !f->fuzzy_results.empty(); }, 20000));
    // Prefers a result outside main.c, the last such one in the list, so that Enter has to switch
    // files. If there were none, the first result would be used.
    int64_t pick = 0;
    for (size_t i = 0; i < f->fuzzy_results.size(); ++i)
        if (f->fuzzy_results[i].target != uri("main.c")) pick = int64_t(i);
    // Copied by value, because the list belongs to the popup that Enter is about to close, and the
    // checks below still need the line and column.
    Fuzzy_Result chosen = f->fuzzy_results[size_t(pick)];
    std::string want = path_file_name(uri_to_file_path(chosen.target));
    f->fuzzy_selected = pick;
    press(GLFW_KEY_ENTER);
    EXPECT_FALSE(f->fuzzy_open);
    ASSERT_TRUE(frames_until([&] { return path_file_name(editor().path) == want; }, 10000)) << want;
    // The caret is a byte offset, while the result holds a line and a character column.
    // Subtracting the line start makes them comparable; they agree because these sources are plain
    // ASCII.
    int64_t line = buffer_line_of_offset(editor().buffer, editor().cursor);
    EXPECT_EQ(line, chosen.line);
    EXPECT_EQ(editor().cursor - buffer_line_start(editor().buffer, line), chosen.column);
}

// One text passes through three features in order. The formatted layout expected below contains
// the corrected call, and the symbol positions are those of the formatted text, so the steps
// cannot be swapped.
TEST_F(GuiLspEditsClangd, FixItFormattingAndSymbols) {
    work.write("main.c",
               "int compute(int v) { return v; }\n"
               "int main(void){\n"
               "int x=compte(1);\n"
               "      return x;}\n");
    // LLVM style indents by two spaces. The override to four makes the expected result depend on
    // this file having been read.
    work.write(".clang-format", "BasedOnStyle: LLVM\nIndentWidth: 4\n");
    start_project("main.c");
    File_Screen* f = fs();
    ASSERT_TRUE(frames_until([&] { return ready(); }, 30000)) << "clangd never got ready";
    // The fix-it belongs to the diagnostic for the unknown name, so the request for actions waits
    // until diagnostics have arrived.
    ASSERT_TRUE(frames_until([&] { return f->active_surface->diagnostics && !f->active_surface->diagnostics->diagnostics.empty(); }, 30000));

    // The fix-it for the misspelled call, chosen in the popup.
    caret_at("compte", 2);
    press(GLFW_KEY_PERIOD, GLFW_MOD_CONTROL);
    ASSERT_TRUE(frames_until([&] { return f->fuzzy_open && f->fuzzy_mode == Fuzzy_Mode::Code_Actions; }, 20000));
    // Searches by the corrected name, because the order and exact wording of the actions are the
    // server's. "compte" does not contain "compute", so a title that merely repeats the
    // misspelling does not match; -1 means none was found.
    int64_t fix = -1;
    for (size_t i = 0; i < f->fuzzy_results.size(); ++i)
        if (f->fuzzy_results[i].title.find("compute") != std::string::npos) fix = int64_t(i);
    ASSERT_GE(fix, 0) << "no fix-it offered";
    EXPECT_EQ(text_of(f->fuzzy_title), "Code actions");
    f->fuzzy_selected = fix;
    press(GLFW_KEY_ENTER);
    EXPECT_FALSE(f->fuzzy_open);
    EXPECT_TRUE(f->code_actions.empty());
    // No wait is needed here, unlike for the rename: the text is already changed when the key
    // press returns.
    EXPECT_NE(text().find("int x=compute(1);"), std::string::npos) << text();

    // Formatting gives clang-format's layout for the project's style.
    press(GLFW_KEY_F, GLFW_MOD_CONTROL | GLFW_MOD_ALT);
    // The unformatted text holds "      return x;" already: wait for a line only formatting makes.
    ASSERT_TRUE(frames_until([&] { return text().find("int main(void) {\n") != std::string::npos; }, 20000)) << text();
    EXPECT_EQ(text(),
              "int compute(int v) { return v; }\n"
              "int main(void) {\n"
              "    int x = compute(1);\n"
              "    return x;\n"
              "}\n");

    // Document symbols, in the server's order, labelled "name  detail".
    press(GLFW_KEY_O, GLFW_MOD_CONTROL | GLFW_MOD_ALT);
    ASSERT_TRUE(frames_until([&] { return f->fuzzy_open && f->fuzzy_mode == Fuzzy_Mode::Document_Symbols; }, 20000));
    // Two entries, one for each function. The local variable x is not listed at this level.
    ASSERT_EQ(f->fuzzy_results.size(), 2u);
    // The prefix lengths include the two separating spaces: 7 + 2 for "compute" and 4 + 2 for
    // "main". The detail after them is the server's own wording and is left unchecked.
    EXPECT_EQ(f->fuzzy_results[0].title.substr(0, 9), "compute  ");
    EXPECT_EQ(f->fuzzy_results[1].title.substr(0, 6), "main  ");
    EXPECT_EQ(f->fuzzy_results[1].line, 1);
    EXPECT_EQ(f->fuzzy_results[1].target, uri("main.c"));
    f->fuzzy_selected = 1;
    press(GLFW_KEY_ENTER);
    EXPECT_FALSE(f->fuzzy_open);
    EXPECT_EQ(buffer_line_of_offset(editor().buffer, editor().cursor), 1);
}

// --- Scripted fake server -----------------------------------------------------------------------

json ready_then(std::vector<json> steps) {
    // Puts the handshake in front of the caller's steps, without which the client would not become
    // ready. Sync kind 2 announces incremental changes, so later edits go out as ranges.
    json s = json::array({{{"expect", "initialize"}}, {{"reply", {{"capabilities", {{"textDocumentSync", 2}}}}}}});
    for (auto& step : steps) s.push_back(std::move(step));
    return s;
}

// Builds a request that runs from server to client. Its id comes back in the client's response,
// which is how answer() finds the outcome of this particular edit.
json apply_edit(json id, json edit) {
    return {{"send", {{"jsonrpc", "2.0"}, {"id", std::move(id)}, {"method", "workspace/applyEdit"}, {"params", {{"edit", std::move(edit)}}}}}};
}

// Writes edits in the protocol's JSON form, in the order given and without checks, so a test can
// send ranges that do not fit the text. An empty list becomes [].
json edits_json(const std::vector<LSP_Text_Edit>& edits) {
    json list = json::array();
    for (const auto& e : edits) {
        json range = {{"start", {{"line", e.range.start.line}, {"character", e.range.start.character}}},
                      {"end", {{"line", e.range.end.line}, {"character", e.range.end.character}}}};
        list.push_back({{"range", range}, {"newText", e.new_text}});
    }
    return list;
}

// Two ways to play the server's part: a script given to attach(), which waits for go(), or events
// put straight into the client's queue with lsp_push_event, which the next frame handles. Tests
// that call the edit code directly need neither, and for them `client` stays null.
struct GuiLspEditsFake : Edits_Screen {
    std::unique_ptr<Fake_Server> server;
    LSP_Client* client = nullptr;

    // The scripted server waits for "test/go" before its steps, so the test sets the files up
    // first.
    void attach(std::vector<json> steps) {
        no_language_server();
        // The resulting script is the handshake, then the wait for "test/go", then the caller's
        // steps.
        std::vector<json> all = {{{"expect", "test/go"}}};
        for (auto& s : steps) all.push_back(std::move(s));
        server = std::make_unique<Fake_Server>(ready_then(std::move(all)));
        lsp_stop_grace_ms = 300;
        // Starts from the active editor's buffer and from `project`, so start_project has to come
        // before attach().
        client = lsp_client_start(server->config, work.file("main.c"), work.path, *editor().buffer, project);
        ASSERT_NE(client, nullptr);
        // The frames look for the client through the project; setting it here connects the screen
        // to the scripted server.
        project->lsp_client = client;
        ASSERT_TRUE(frames_until([&] { return lsp_get_status(client) == LSP_Status::Ready; }, 20000));
    }
    void go() { lsp_send_notification(client, "test/go", "{}"); }
    // The message the server read that answers a request id (JSON text of the id).
    std::optional<json> answer(const std::string& id) {
        for (const std::string& line : server->received()) {
            // Parsing with exceptions off turns a malformed line into a discarded value, which the
            // is_object test below skips.
            json m = json::parse(line, nullptr, false);
            // A response has an id and no method. The client's own requests carry both and are
            // passed over, even if their id happens to be the same. Ids are compared as JSON text,
            // so the number 21 matches "21", while a string id would need its quotes.
            if (m.is_object() && !m.contains("method") && m.contains("id") && m["id"].dump() == id) return m;
        }
        return std::nullopt;
    }
    std::optional<json> wait_answer(const std::string& id) {
        std::optional<json> got;
        // The condition stores each attempt in `got` and tests it in one step. If time runs out,
        // the empty value is returned and the caller's assertion reports it.
        frames_until([&] { return (got = answer(id)).has_value(); }, 20000);
        return got;
    }
    // Reads the whole log from the start on each call, so the counts add up over a test and do not
    // restart between its sections.
    std::vector<json> sent(std::string_view method) {
        std::vector<json> out;
        for (const std::string& line : server->received()) {
            json m = json::parse(line, nullptr, false);
            if (m.is_object() && m.value("method", "") == method) out.push_back(m);
        }
        return out;
    }
};

TEST_F(GuiLspEditsFake, ApplyEditFailuresAnswerWhyAndChangeNothing) {
    work.write("main.c", "int alpha;\n");
    work.write("other.c", "int beta;\n");
    std::string locked = work.write("locked.c", "int gamma;\n");
    chmod(locked.c_str(), 0444);
    start_project("main.c");
    // Would replace one letter, turning "int beta;" into "int Aeta;", so an edit that slipped
    // through in one of the cases would be visible in the text.
    json one = edits_json({text_edit(0, 4, 0, 5, "A")});
    // The id is kept as JSON text because it serves twice: parsed, it goes into the script, and as
    // text it is what wait_answer looks for. Cases 21 and 22 pair a good document with a bad one,
    // to show that the good one is left alone as well.
    struct Case {
        std::string id;
        json edit;
        std::string reason;
    } cases[] = {
        {"21", {{"changes", {{uri("other.c"), one}, {uri("locked.c"), one}}}}, "locked.c is read-only"},
        {"22", {{"changes", {{uri("other.c"), one}, {"file://elsewhere/x.c", one}}}}, "file://elsewhere/x.c is not a local file"},
        {"23", {{"changes", {{uri("missing.c"), one}}}}, "missing.c does not exist"},
        // A version the buffer no longer has: the edit was computed for another text.
        {"24", {{"documentChanges", {{{"textDocument", {{"uri", uri("main.c")}, {"version", 999}}}, {"edits", one}}}}},
         "main.c changed since the server computed the edit"},
        {"25", {{"changes", {{work.file("folder") + "/../main.c", one}}}}, work.file("folder") + "/../main.c is not a local file"},
    };
    // Each request is followed by a wait for its answer, so the server sends the next edit after
    // the previous one has been settled and the cases cannot mix.
    std::vector<json> steps;
    for (const Case& k : cases) {
        steps.push_back(apply_edit(json::parse(k.id), k.edit));
        steps.push_back({{"expect_id", json::parse(k.id)}});
    }
    attach(steps);
    go();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.id);
        std::optional<json> a = wait_answer(k.id);
        ASSERT_TRUE(a) << "no answer";
        EXPECT_EQ((*a)["result"]["applied"], false);
        EXPECT_EQ((*a)["result"].value("failureReason", ""), k.reason);
    }
    EXPECT_EQ(text_of(fs()->notice_label), "Edit not applied: " + cases[3].reason);
    EXPECT_EQ(text(), "int alpha;\n");
    EXPECT_FALSE(editor().buffer->modified);
    EXPECT_EQ(read_file(work.file("other.c")), "int beta;\n") << "nothing written when another document fails";
    EXPECT_EQ(read_file(locked), "int gamma;\n");
    EXPECT_FALSE(file_stat(work.file("missing.c")));
}

// One edit meets a file in four states: active, open with unsaved text, restored but not loaded,
// and closed without a record. The first three are changed in memory, the last on disk.
TEST_F(GuiLspEditsFake, ApplyEditReachesEveryKindOfDocument) {
    work.write("main.c", "int alpha;\n");
    work.write("open.c", "int beta;\n");
    work.write("restored.c", "int gamma;\n");
    work.write("closed.c", "int delta;\n");
    start_project("main.c", {"open.c"});
    // Adds a second line that exists in memory alone. The edit at (1, 3) to (1, 10) replaces its
    // word "unsaved", which can work only if the edit is applied to the buffer and not to the file
    // on disk.
    give_unsaved_text(record("open.c"), "// unsaved\n");
    // A record restored with an unsaved snapshot and no text loaded yet.
    Project_File* restored = project_add_file(*project, work.file("restored.c"), "");
    // Adding a record may have moved the active index; main.c must stay the active file.
    project->active_file = 0;
    // The snapshot's text differs from the one on disk, so the result tells which of the two was
    // edited: "int GAMMA_unsaved;" can only come from the snapshot.
    restored->dirty_buffer = work.write("snapshot.bin", "int gamma_unsaved;\n");
    ASSERT_EQ(restored->buffer, nullptr);
    json edit = {{"documentChanges", json::array({
        {{"textDocument", {{"uri", uri("main.c")}, {"version", int64_t(editor().buffer->version)}}}, {"edits", edits_json({text_edit(0, 4, 0, 9, "ALPHA")})}},
        {{"textDocument", {{"uri", uri("open.c")}, {"version", nullptr}}}, {"edits", edits_json({text_edit(0, 4, 0, 8, "BETA"), text_edit(1, 3, 1, 10, "kept")})}},
        {{"textDocument", {{"uri", uri("restored.c")}, {"version", nullptr}}}, {"edits", edits_json({text_edit(0, 4, 0, 9, "GAMMA")})}},
        {{"textDocument", {{"uri", uri("closed.c")}, {"version", nullptr}}}, {"edits", edits_json({text_edit(0, 4, 0, 9, "DELTA")})}},
    })},
        // The same edits in the older form: a server sending both means them once.
        {"changes", {{uri("main.c"), edits_json({text_edit(0, 0, 0, 0, "twice ")})}}}};
    attach({apply_edit(31, edit), {{"expect_id", 31}}, {{"hang", true}}});
    go();
    std::optional<json> a = wait_answer("31");
    ASSERT_TRUE(a);
    // Compares the whole result object, so an extra field such as a failure reason would fail the
    // test too.
    EXPECT_EQ((*a)["result"], json({{"applied", true}}));
    // If the older `changes` form had been applied as well, the line would begin with "twice ".
    EXPECT_EQ(text(), "int ALPHA;\n");
    EXPECT_EQ(buffer_snapshot(*record("open.c")->buffer), "int BETA;\n// kept\n");
    EXPECT_TRUE(record("open.c")->buffer->modified);
    ASSERT_NE(restored->buffer, nullptr) << "the snapshot was loaded and edited in memory";
    EXPECT_EQ(buffer_snapshot(*restored->buffer), "int GAMMA_unsaved;\n");
    // The record holds unsaved text, so the edit stays in memory and the file on disk keeps its
    // old content until a save.
    EXPECT_EQ(read_file(work.file("restored.c")), "int gamma;\n");
    EXPECT_EQ(read_file(work.file("closed.c")), "int DELTA;\n");
    // The server was given the inactive files' new texts, which it cannot read from disk.
    ASSERT_TRUE(frames_until([&] { return sent("textDocument/didOpen").size() >= 3; }, 10000));
    std::vector<json> opened = sent("textDocument/didOpen");
    std::map<std::string, std::string> texts;
    // Keyed by URI with the last message winning, so a document opened more than once is judged by
    // its latest text.
    for (const json& m : opened) texts[m["params"]["textDocument"]["uri"]] = m["params"]["textDocument"]["text"];
    EXPECT_EQ(texts[uri("open.c")], "int BETA;\n// kept\n");
    EXPECT_EQ(texts[uri("restored.c")], "int GAMMA_unsaved;\n");
    // The closed file was rewritten on disk, where the server can read it, so no didOpen is sent
    // for it. The three expected are main.c, open.c and restored.c.
    EXPECT_EQ(texts.count(uri("closed.c")), 0u);
    EXPECT_FALSE(sent("textDocument/didChange").empty()) << "the active file's edit went out as usual";
}

TEST_F(GuiLspEditsFake, LateAnswersAndCommandsFromThePopup) {
    work.write("main.c", "int alpha;\nint beta;\n");
    start_project("main.c");
    attach({{{"expect", "workspace/executeCommand"}}, {{"reply", nullptr}}});
    go();
    File_Screen* f = fs();
    // Remembered before the typing below, so that the formatting answer built from it is out of
    // date by the time it is delivered.
    uint64_t version = editor().buffer->version;

    // A formatting answer computed before the user typed is dropped.
    LSP_Event late;
    late.kind = LSP_Event_Kind::Formatting;
    late.uri = uri("main.c");
    late.version = int64_t(version);
    late.edits = {text_edit(0, 0, 0, 3, "long")};
    // Inserts "x" through the editor's own edit path, which raises the buffer version as typing
    // does; the assertion below makes sure of that, since the rest depends on it.
    Buffer_Edit typed_edit = editor_apply_edit(editor(), 0, 0, "x", true, true);
    editor_finish_edit(editor(), typed_edit, "x", 1, 1);
    ASSERT_NE(editor().buffer->version, version);
    std::string typed = text();
    lsp_push_event(client, late);
    frames(1);
    EXPECT_EQ(text(), typed);
    EXPECT_EQ(text_of(f->notice_label), "Formatting skipped: the file changed");
    // One for another document is dropped too; one for this text is applied.
    late.version = int64_t(editor().buffer->version);
    // The version now fits but the document does not, so this shows that the URI is checked as
    // well. The dropped answer leaves the text alone, which is why the same version is still
    // current for the next one.
    late.uri = uri("other.c");
    lsp_push_event(client, late);
    frames(1);
    EXPECT_EQ(text(), typed);
    late.uri = uri("main.c");
    late.edits = {text_edit(1, 0, 1, 3, "long")};
    lsp_push_event(client, late);
    frames(1);
    EXPECT_EQ(text(), "xint alpha;\nlong beta;\n");

    // Two References answers in one frame: the second is what the popup shows.
    LSP_Event refs;
    refs.kind = LSP_Event_Kind::References;
    refs.locations = {{uri("main.c"), {{0, 4}, {0, 9}}}};
    lsp_push_event(client, refs);
    refs.locations = {{uri("main.c"), {{9, 4}, {9, 5}}}, {uri("lib.c"), {{0, 0}, {0, 1}}}};
    lsp_push_event(client, refs);
    frames(1);
    ASSERT_TRUE(f->fuzzy_open);
    ASSERT_EQ(f->fuzzy_results.size(), 2u);
    EXPECT_EQ(f->fuzzy_results[0].title, work.file("main.c") + ":10:5");
    EXPECT_EQ(f->fuzzy_results[0].line, 9);
    EXPECT_EQ(f->fuzzy_results[0].column, 4);
    EXPECT_EQ(f->fuzzy_results[1].title, work.file("lib.c") + ":1:1");
    // Empty lists still open the popup with their message.
    struct Empty {
        LSP_Event_Kind kind;
        const char* message;
    } empties[] = {{LSP_Event_Kind::References, "No references"},
                   {LSP_Event_Kind::Code_Actions, "No code actions"},
                   {LSP_Event_Kind::Document_Symbols, "No symbols"}};
    // The popup is still open from the answer before, so an empty list must also clear the old
    // results and not just leave the popup as it was.
    for (const Empty& k : empties) {
        LSP_Event e;
        e.kind = k.kind;
        lsp_push_event(client, e);
        frames(1);
        EXPECT_TRUE(f->fuzzy_open);
        EXPECT_TRUE(f->fuzzy_results.empty());
        EXPECT_EQ(text_of(f->fuzzy_placeholder), k.message);
    }
    press(GLFW_KEY_ESCAPE);

    // A code action that is only a command: Enter sends it, with "null" arguments as [].
    LSP_Event actions;
    actions.kind = LSP_Event_Kind::Code_Actions;
    LSP_Code_Action run;
    run.title = "Run the thing";
    run.command = "thing.run";
    run.arguments = "null";
    actions.actions.push_back(run);
    lsp_push_event(client, actions);
    frames(1);
    ASSERT_EQ(f->fuzzy_results.size(), 1u);
    EXPECT_EQ(f->fuzzy_results[0].title, "Run the thing");
    press(GLFW_KEY_ENTER);
    EXPECT_FALSE(f->fuzzy_open);
    ASSERT_TRUE(frames_until([&] { return !sent("workspace/executeCommand").empty(); }, 10000));
    EXPECT_EQ(sent("workspace/executeCommand")[0]["params"], json({{"command", "thing.run"}, {"arguments", json::array()}}));

    // A fix or a rename computed for an older text of this file is refused, not misplaced.
    std::string now = text();
    // One less than the current version is enough to make the answer stale; the text itself need
    // not differ.
    int64_t old_version = int64_t(editor().buffer->version) - 1;
    std::vector<LSP_Text_Edit> fix_edits = {text_edit(0, 0, 0, 1, "Y")};
    LSP_Event fixes;
    fixes.kind = LSP_Event_Kind::Code_Actions;
    fixes.uri = uri("main.c");
    fixes.version = old_version;
    LSP_Code_Action fix;
    fix.title = "Fix";
    // An action can carry both an edit and a command, the command being meant to run after the
    // edit. Here the edit is refused, so the command must not follow.
    fix.command = "after.fix";
    lsp_workspace_edit_add(fix.edit, uri("main.c"), fix_edits);
    fixes.actions.push_back(std::move(fix));
    lsp_push_event(client, fixes);
    frames(1);
    press(GLFW_KEY_ENTER);
    EXPECT_EQ(text(), now);
    EXPECT_EQ(text_of(f->notice_label), "Code action not applied: main.c changed since the server computed the edit");
    // Extra frames give a wrongly sent command time to reach the server's log. The one entry
    // expected is "thing.run" from the section above.
    frames(3);
    EXPECT_EQ(sent("workspace/executeCommand").size(), 1u) << "the command of a refused fix is not run";
    LSP_Event rename;
    rename.kind = LSP_Event_Kind::Workspace_Edit;
    rename.uri = uri("main.c");
    rename.version = old_version;
    fix_edits = {text_edit(0, 0, 0, 1, "Z")};
    lsp_workspace_edit_add(rename.workspace_edit, uri("main.c"), fix_edits);
    lsp_push_event(client, rename);
    frames(1);
    EXPECT_EQ(text(), now);
    EXPECT_EQ(text_of(f->notice_label), "Edit not applied: main.c changed since the server computed the edit");
    // The same event with nothing but its version changed is now applied, which shows that the
    // version was the sole reason for the refusal. Its range covers the typed "x", so "xint
    // alpha;" becomes "Zint alpha;".
    rename.version = int64_t(editor().buffer->version);
    lsp_push_event(client, rename);
    frames(1);
    EXPECT_EQ(text(), "Z" + now.substr(1));
}

// Hostile edits have defined results: clamped, dropped or refused, never a crash and never a
// write anywhere the edit does not name.
TEST_F(GuiLspEditsFake, BadEditsHaveDefinedResults) {
    // Two lines of ten characters and a break each, 22 bytes in all; the length check further down
    // counts from this.
    work.write("main.c", "0123456789\nabcdefghij\n");
    work.write("closed.c", "one\ntwo\n");
    start_project("main.c");
    no_language_server();
    File_Screen* f = fs();
    struct Case {
        const char* name;
        std::vector<LSP_Text_Edit> edits;
        std::string want;
    } cases[] = {
        {"past the end", {text_edit(7, 0, 99, 99, "END")}, "0123456789\nabcdefghij\nEND"},
        {"negative line", {text_edit(-4, -2, 0, 1, "S")}, "S123456789\nabcdefghij\n"},
        {"overlapping: the later one dropped", {text_edit(0, 2, 0, 8, "[]"), text_edit(0, 4, 1, 2, "x")}, "01[]89\nabcdefghij\n"},
        {"end before start", {text_edit(1, 3, 1, 1, "-")}, "0123456789\na-defghij\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::string before = text();
        LSP_Workspace_Edit edit;
        // A fresh copy for each case, so the table keeps its edits whatever the call does to the
        // list.
        std::vector<LSP_Text_Edit> list = k.edits;
        lsp_workspace_edit_add(edit, uri("main.c"), list);
        Workspace_Edit_Outcome o = file_lsp_apply_workspace_edit(f, edit);
        EXPECT_TRUE(o.applied) << o.failure;
        EXPECT_EQ(text(), k.want);
        // Takes the edit back so that each case starts from the same text, and shows at the same
        // time that one undo is enough for an edit that had to be corrected.
        ASSERT_TRUE(editor_undo(editor()));
        EXPECT_EQ(text(), before);
    }
    // 100,000 edits in one answer: one replacement, one undo step.
    std::vector<LSP_Text_Edit> many;
    // Empty ranges, so these are insertions spread over columns 0 to 9 of the first line, 10,000
    // at each. Insertions at the same place do not count as overlapping and none may be dropped:
    // the length must grow by exactly 100,000.
    for (int i = 0; i < 100000; ++i) many.push_back(text_edit(0, i % 10, 0, i % 10, "."));
    LSP_Workspace_Edit big;
    lsp_workspace_edit_add(big, uri("main.c"), many);
    size_t undo = editor().file->undo.size();
    ASSERT_TRUE(file_lsp_apply_workspace_edit(f, big).applied);
    EXPECT_EQ(buffer_length(editor().buffer), 22 + 100000);
    EXPECT_EQ(editor().file->undo.size(), undo + 1);
    // A URI with ".." segments names the file they lead to, and only that one.
    LSP_Workspace_Edit dotted;
    std::vector<LSP_Text_Edit> one = {text_edit(0, 0, 0, 3, "ONE")};
    // The folder "sub" does not exist, so the path has to be resolved by its text alone; the check
    // below also makes sure that it was not created on the way.
    lsp_workspace_edit_add(dotted, file_path_to_uri(work.path) + "/sub/../closed.c", one);
    ASSERT_TRUE(file_lsp_apply_workspace_edit(f, dotted).applied);
    EXPECT_EQ(read_file(work.file("closed.c")), "ONE\ntwo\n");
    EXPECT_FALSE(file_stat(work.file("sub")));
    // A NUL in the URI names no file.
    LSP_Workspace_Edit nul;
    one = {text_edit(0, 0, 0, 3, "NUL")};
    // The %00 decodes to a zero byte. A path cut off there would name closed.c, so that file
    // keeping its text shows that the URI was refused whole.
    lsp_workspace_edit_add(nul, uri("closed.c") + "%00.bak", one);
    Workspace_Edit_Outcome o = file_lsp_apply_workspace_edit(f, nul);
    EXPECT_FALSE(o.applied);
    EXPECT_EQ(read_file(work.file("closed.c")), "ONE\ntwo\n");
}

// The theme rebuild makes a new screen: the diagnostics the client already delivered come back
// without waiting for the server's next publish.
TEST_F(GuiLspEditsFake, DiagnosticsSurviveTheThemeRebuild) {
    work.write("main.c", "int alpha;\nint beta;\n");
    start_project("main.c");
    // Covers "beta" on the second line, characters 4 to 8, with severity 1 for an error.
    json diag = {{"range", {{"start", {{"line", 1}, {"character", 4}}}, {"end", {{"line", 1}, {"character", 8}}}}},
                 {"severity", 1}, {"message", "bad beta"}};
    attach({{{"send", {{"jsonrpc", "2.0"}, {"method", "textDocument/publishDiagnostics"},
                       {"params", {{"uri", uri("main.c")}, {"diagnostics", json::array({diag})}}}}}},
            {{"hang", true}}});
    go();
    ASSERT_TRUE(frames_until([&] { return fs()->active_surface->diagnostics != nullptr; }, 10000));
    // The wait above ends as soon as the surface has its diagnostics; one more frame lets the
    // label catch up.
    frames(1);
    EXPECT_EQ(text_of(fs()->diagnostics_label), "1 diagnostics");
    App_State& app = app_state();
    // Kept for the comparison of addresses below and not dereferenced after the rebuild, when the
    // old screen may be gone.
    Screen* old_screen = app.file_screen;
    app.rebuild_theme = true;
    frames(2);
    ASSERT_NE(app.file_screen, old_screen) << "the screen was not rebuilt";
    ASSERT_NE(fs()->active_surface->diagnostics, nullptr);
    // The script publishes once, so the entry on the new screen must come from what the client had
    // kept.
    EXPECT_EQ(fs()->active_surface->diagnostics->diagnostics.size(), 1u);
    EXPECT_EQ(text_of(fs()->diagnostics_label), "1 diagnostics");
}

}  // namespace
}  // namespace qv::test
