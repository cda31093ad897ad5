// The file screen's per-frame work in a real window: the grammar question shown, answered with
// the mouse and its build started; the project's language server supervised with clangd and with
// two small scripted servers for the failures clangd never shows (no answer to "initialize", an
// exit after it is up); semantic-token requests; a diagnostic underline from a clangd round trip.
// Frame-time rules are driven through the update procedure with a fixed frame time; only the
// waits for other processes use real time, always bounded.
#include <GLFW/glfw3.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "core/edit_history.h"
#include "core/languages.h"
#include "file_screen_fixture.h"
#include "lsp/lsp_client.h"
#include "lsp/lsp_records.h"
#include "platform/files.h"
#include "screens/file_screen/editor_surface.h"
#include "screens/file_screen/file_input.h"
#include "syntax/grammar_build.h"
#include "syntax/grammar_fixture.h"
#include "syntax/grammar_prompt.h"
#include "syntax/syntax.h"
#include "ui/focus.h"
#include "ui/node.h"
#include "ui/window_input.h"

namespace qv::test {
namespace {

std::string text_of(Node* n) {
    Text_Data* t = node_text(n);
    return t ? t->text : std::string("<not text>");
}

bool shown(const Style& copy, Node* n) {
    const Box_Data* b = node_box(n);
    return copy.display != Display::None && b && b->style.display != Display::None;
}

// The shipped definition of a language key in the running program's registry (tests point its
// grammar repository or its server command elsewhere).
Language_Def* registry_language(const std::string& key) {
    for (auto& d : language_registry().defs)
        if (d->key == key) return d.get();
    return nullptr;
}

int64_t next_request_id(LSP_Client* c) {
    std::lock_guard g(c->pending_lock);
    return c->next_id;
}

size_t line_count(const std::string& path) {
    std::ifstream in(path);
    size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

// Standard output captured for a test's lines; gtest's own failure reports land in it too, so
// they are passed on to standard error when the capture ends early.
class Stdout_Capture {
public:
    Stdout_Capture() { ::testing::internal::CaptureStdout(); }
    ~Stdout_Capture() {
        if (!taken) std::fputs(take().c_str(), stderr);
    }
    std::string take() {
        taken = true;
        return ::testing::internal::GetCapturedStdout();
    }

private:
    bool taken = false;
};

template <class Pred>
bool wait_real(Pred pred, int timeout_ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

struct Update_Test : File_Screen_Test {
    // One call of the screen's per-frame procedure with a fixed frame time.
    void step(float dt = 0.1f) { file_screen_update(fs(), dt); }
    void steps(int n, float dt = 0.1f) {
        for (int i = 0; i < n; ++i) step(dt);
    }
    LSP_Client* client() { return fs()->active_editor->project->lsp_client; }
    LSP_Status status() { return lsp_get_status(client()); }
    // Frames with no frame time until pred holds: frame counts move on, time-outs do not.
    template <class Pred>
    bool steps_until(Pred pred, int timeout_ms = 30000) {
        return wait_real([&] {
            step(0);
            return pred();
        }, timeout_ms);
    }
    void click_node(Node* n) {
        ASSERT_NE(n, nullptr);
        Vec2 at{n->rect.x + n->rect.w * 0.5f, n->rect.y + n->rect.h * 0.5f};
        window_on_cursor_pos(window(), at.x, at.y);
        app_frame();
        window_on_mouse_button(window(), GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0, 10.0);
        window_on_mouse_button(window(), GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0, 10.05);
    }
    // An executable shell script in the work folder.
    std::string script(const std::string& name, const std::string& body) {
        std::string path = work.write(name, "#!/bin/sh\n" + body);
        EXPECT_EQ(run({"chmod", "+x", path}).status, 0);
        return path;
    }
    void use_server(const std::string& command) {
        Language_Def* c = registry_language("c");
        ASSERT_NE(c, nullptr);
        c->lsp.command = command;
        c->lsp.args.clear();
    }
};

// The grammar question with nothing cached: the C definition's repository is the fixture's local
// copy of the npm grammar package, the cache an empty folder of this test.
struct GuiGrammarPrompt : Update_Test {
    Temp_Dir cache;
    std::string repo;

    // The fixture's repository, or the given one.
    void open_uncached_c_file(const std::string& repository = "") {
        const Language_Def* fixture = fixture_language("c");
        ASSERT_NE(fixture, nullptr);
        repo = repository.empty() ? fixture->tree_sitter.repo : repository;
        start();
        Grammar_Build_Settings g;
        g.cache_folder = cache.path;
        grammar_build_settings_set(g);
        registry_language("c")->tree_sitter.repo = repo;
        open_project("main.c", "int main(void) {\n    return 42;\n}\n");
        no_language_server();
    }
    void TearDown() override {
        File_Screen_Test::TearDown();
        grammar_build_settings_reset();
    }
};

TEST_F(GuiGrammarPrompt, QuestionShowsOnTheNextFrameAndDecliningGivesTheKeysBack) {
    open_uncached_c_file();
    File_Screen* f = fs();
    ASSERT_NE(parser_prompt_pending(), nullptr) << "opening the file raises the question";
    EXPECT_FALSE(f->grammar_prompt_open);
    EXPECT_FALSE(shown(f->grammar_prompt_style, f->grammar_prompt));
    frames(1);
    ASSERT_TRUE(f->grammar_prompt_open);
    EXPECT_TRUE(shown(f->grammar_prompt_style, f->grammar_prompt));
    EXPECT_EQ(text_of(f->grammar_title), "Download grammar for C?");
    EXPECT_EQ(text_of(f->grammar_body),
              "Quorvel will clone the grammar repository and compile it with your C/C++ compiler.");
    EXPECT_EQ(text_of(f->grammar_repo), repo);
    EXPECT_EQ(focused_node(), f->grammar_decline_button);
    EXPECT_EQ(file_key_mode(f), Key_Mode::Fuzzy);
    // J and K move between the two buttons; Escape is left to others.
    EXPECT_TRUE(file_screen_key(f, 'J', 0));
    EXPECT_EQ(focused_node(), f->grammar_accept_button);
    EXPECT_TRUE(file_screen_key(f, 'K', 0));
    EXPECT_EQ(focused_node(), f->grammar_decline_button);
    EXPECT_FALSE(file_screen_key(f, key::Escape, 0));
    // A second frame changes nothing while the question waits.
    frames(1);
    EXPECT_TRUE(f->grammar_prompt_open);

    click_node(f->grammar_decline_button);
    frames(1);
    EXPECT_EQ(parser_prompt_pending(), nullptr);
    EXPECT_EQ(parser_prompt_answer(registry_language("c")), Parser_Prompt_Answer::Declined);
    EXPECT_FALSE(f->grammar_prompt_open);
    EXPECT_FALSE(shown(f->grammar_prompt_style, f->grammar_prompt));
    EXPECT_EQ(focused_node(), f->active_input);
    EXPECT_EQ(file_key_mode(f), Key_Mode::Normal);
    EXPECT_EQ(f->active_editor->file->syntax, nullptr) << "declined: no worker";
}

TEST_F(GuiGrammarPrompt, AcceptingBuildsTheGrammarAndColoursTheFile) {
    open_uncached_c_file();
    File_Screen* f = fs();
    frames(1);
    ASSERT_TRUE(f->grammar_prompt_open);
    click_node(f->grammar_accept_button);
    frames(1);
    EXPECT_FALSE(f->grammar_prompt_open);
    EXPECT_EQ(focused_node(), f->active_input);
    Project_File& file = *f->active_editor->file;
    ASSERT_NE(file.syntax, nullptr) << "accepting starts the file's worker";
    EXPECT_EQ(parser_prompt_answer(registry_language("c")), Parser_Prompt_Answer::Accepted);
    // The worker clones the local repository and compiles it into the empty cache.
    Editor_Surface& s = *f->active_surface;
    ASSERT_TRUE(frames_until([&] { return s.syntax && !s.syntax->spans.empty(); }, 240000))
        << "no highlighting after the build";
    EXPECT_TRUE(file_stat(parser_cache_path(*registry_language("c"))).has_value());
}

// A download that cannot reach its repository says so on the status line, and the language is
// asked about again for the next file instead of staying plain for the rest of the run.
TEST_F(GuiGrammarPrompt, AFailedDownloadSaysWhyAndTheNextFileAsksAgain) {
    open_uncached_c_file("file://" + cache.file("no-such-repository"));
    File_Screen* f = fs();
    frames(1);
    ASSERT_TRUE(f->grammar_prompt_open);
    click_node(f->grammar_accept_button);
    const std::string want = "Grammar for C not installed: git could not reach the repository";
    ASSERT_TRUE(frames_until([&] { return text_of(f->notice_label) == want; }, 120000)) << text_of(f->notice_label);
    EXPECT_TRUE(shown(f->notice_group_style, f->notice_group));
    EXPECT_EQ(parser_prompt_answer(registry_language("c")), Parser_Prompt_Answer::None);
    ASSERT_TRUE(file_screen_open_file(0, work.write("second.c", "int x;\n"), 0, 0, false));
    ASSERT_NE(parser_prompt_pending(), nullptr) << "the next C file asks again";
    frames(1);
    EXPECT_TRUE(f->grammar_prompt_open);
}

using GuiFileUpdate = Update_Test;

// A swallowed character that never came must not eat a later one: five frames on the active
// editor; another pane's editor is not the active one and is left alone.
TEST_F(GuiFileUpdate, SwallowedCharacterAgesOnTheActiveEditorOnly) {
    start();
    open_project("notes.txt", "text\n");
    File_Screen* f = fs();
    Editor& active = *f->active_editor;
    Editor& other = f->panes[size_t(f->active_pane == 0 ? 1 : 0)].editor;
    active.swallow_char = other.swallow_char = true;
    active.swallow_frames = other.swallow_frames = 0;
    steps(4, 0.016f);
    EXPECT_TRUE(active.swallow_char);
    EXPECT_EQ(active.swallow_frames, 4);
    step(0.016f);
    EXPECT_FALSE(active.swallow_char);
    EXPECT_EQ(active.swallow_frames, 0);
    EXPECT_TRUE(other.swallow_char);
    EXPECT_EQ(other.swallow_frames, 0);
    // Not set: the count is held at 0.
    active.swallow_frames = 3;
    step(0.016f);
    EXPECT_EQ(active.swallow_frames, 0);
}

using GuiLanguageServer = Update_Test;

// clangd through the screen: started by supervision, Ready, the label follows, and an error in
// the file comes back as an underline in the error colour under the misspelt name.
TEST_F(GuiLanguageServer, ClangdIsStartedAndItsDiagnosticIsUnderlined) {
    start();
    const std::string text = "int main(void) {\n    return missing_name;\n}\n";
    open_project("bad.c", text);
    parser_prompt_decline();
    File_Screen* f = fs();
    file_update_status(f);
    EXPECT_EQ(text_of(f->lsp_label), "LSP starting");
    EXPECT_EQ(client(), nullptr) << "the start waits two frames";
    ASSERT_TRUE(frames_until([&] { return status() == LSP_Status::Ready; }, 30000)) << "clangd never got ready";
    frames(1);
    EXPECT_EQ(text_of(f->lsp_label), "LSP ready");
    EXPECT_EQ(text_of(f->server_label), "clangd");

    Editor_Surface& s = *f->active_surface;
    auto has_error = [&] {
        if (!s.diagnostics) return false;
        for (const LSP_Diagnostic& d : s.diagnostics->diagnostics)
            if (d.severity == 1 && d.range.start.line == 1) return true;
        return false;
    };
    ASSERT_TRUE(frames_until(has_error, 30000)) << "no diagnostic for the undeclared name";
    const LSP_Diagnostic* err = nullptr;
    for (const LSP_Diagnostic& d : s.diagnostics->diagnostics)
        if (d.severity == 1 && d.range.start.line == 1) err = &d;
    ASSERT_NE(err, nullptr);
    int64_t col = int64_t(std::string("    return ").size());
    EXPECT_EQ(err->range.start.character, col);
    EXPECT_EQ(err->range.end.character, col + int64_t(std::string("missing_name").size()));
    frames(1);
    paint();
    Text_Run* run = editor_surface_cached_run(&s, 1);
    ASSERT_NE(run, nullptr);
    Editor& e = *f->active_editor;
    float row_y = s.rect.y + s.line_height * float(1 - e.scroll_visual);
    float x = s.rect.x + s.text_x - e.scroll_x_visual + run_x_of(run, col + 4);
    Color error = app_state().ui_palette.error;
    EXPECT_LE(distance(at(x, row_y + s.line_height - 1.25f), error), 40) << "no underline under the name";
    // Above the underline the glyphs' row is not the error colour everywhere: the line is thin.
    EXPECT_GT(distance(at(x, row_y + 1), error), 40);
}

TEST_F(GuiLanguageServer, SemanticTokensAreAskedForOnlyWhenTheTextChanged) {
    start();
    open_project("tokens.c", "struct point { int x; };\nint main(void) { struct point p = {1}; return p.x; }\n");
    parser_prompt_decline();
    ASSERT_TRUE(frames_until([&] { return status() == LSP_Status::Ready; }, 30000)) << "clangd never got ready";
    LSP_Client* c = client();
    {
        std::lock_guard g(c->legend_lock);
        ASSERT_FALSE(c->token_types.empty()) << "clangd offered no semantic tokens";
    }
    File_Screen* f = fs();
    Editor& e = *f->active_editor;
    // The first opportunity asks for the opened text.
    steps(3);
    EXPECT_EQ(f->semantic_version, e.buffer->version);
    int64_t ids = next_request_id(c);
    steps(100);
    EXPECT_EQ(next_request_id(c), ids) << "asked again with the text unchanged";
    // After a quiet spell an edit is asked for on the next frame...
    Buffer_Edit be = editor_apply_edit(e, 0, 0, " ", true, true);
    editor_finish_edit(e, be, " ", 1, 1);
    step();
    EXPECT_EQ(next_request_id(c), ids + 1);
    EXPECT_EQ(f->semantic_version, e.buffer->version);
    // ...and one right after a request waits for 0.25 s of frames.
    be = editor_apply_edit(e, 0, 0, " ", true, true);
    editor_finish_edit(e, be, " ", 1, 1);
    steps(2);
    EXPECT_EQ(next_request_id(c), ids + 1);
    step();
    EXPECT_EQ(next_request_id(c), ids + 2);
    EXPECT_EQ(status(), LSP_Status::Ready);
    // An automatic completion armed with the server Ready counts its time and fires on the
    // third frame of 0.05 s (0.05, 0.10, 0.15 >= 0.12).
    f->auto_complete_pending = true;
    f->auto_complete_trigger = '.';
    f->completion_request_id = 0;
    steps(2, 0.05f);
    EXPECT_TRUE(f->auto_complete_pending);
    EXPECT_NEAR(f->auto_complete_timer, 0.10f, 1e-4);
    EXPECT_EQ(f->completion_request_id, 0);
    int64_t before = next_request_id(c);
    step(0.05f);
    EXPECT_FALSE(f->auto_complete_pending);
    EXPECT_EQ(f->auto_complete_timer, 0);
    EXPECT_EQ(f->auto_complete_trigger, 0);
    EXPECT_EQ(f->completion_request_id, before);
}

// A server that starts and never answers "initialize": failed after 20 s of frame time, stopped
// 60 frames later, started again on the third frame after that; the third failure gives up.
TEST_F(GuiLanguageServer, ServerThatNeverAnswersIsRestartedThenGivenUp) {
    const Language_Def* c = c_language();
    ASSERT_NE(c, nullptr);
    start();
    std::string log = work.file("starts.log");
    use_server(script("silent-server", "echo start >> '" + log + "'\ncat > /dev/null\n"));
    Project& p = open_project("hang.c", "int x;\n");
    File_Screen* f = fs();
    Project_File& file = *f->active_editor->file;
    if (!file.syntax) file.syntax = syntax_start(&p, file.path, c, file.buffer.get());
    Stdout_Capture captured;
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        // Two frames of delay, then the start in the third.
        steps(2);
        ASSERT_EQ(client(), nullptr);
        step();
        ASSERT_NE(client(), nullptr);
        LSP_Client* started = client();
        ASSERT_TRUE(wait_real([&] { return line_count(log) == size_t(round); }, 10000)) << "the server did not run";
        if (round == 1) {
            // An automatic completion armed before the server is Ready is dropped, not delayed.
            f->auto_complete_pending = true;
            f->auto_complete_trigger = '.';
            f->auto_complete_timer = 0.05f;
            step();
            EXPECT_FALSE(f->auto_complete_pending);
            EXPECT_EQ(f->auto_complete_trigger, 0);
            EXPECT_EQ(f->auto_complete_timer, 0);
        }
        // The start frame counted 0.1 s; 20 s is reached about 199 frames later.
        steps(190);
        ASSERT_NE(status(), LSP_Status::Failed) << "failed before 20 s";
        int more = 0;
        while (status() != LSP_Status::Failed && more < 20) {
            step();
            ++more;
        }
        ASSERT_EQ(status(), LSP_Status::Failed) << "not failed after 21 s; timer " << f->lsp_init_timer << " started " << f->lsp_started << " more " << more;
        EXPECT_EQ(f->lsp_fail_wait, 60);
        steps(59);
        EXPECT_EQ(client(), started) << "stopped before the 60 frames";
        step();
        EXPECT_EQ(client(), nullptr);
        EXPECT_EQ(p.syntax_of_lsp_file, file.syntax) << "edits no longer reach the file's highlighting";
        EXPECT_FALSE(f->lsp_started);
        EXPECT_EQ(f->lsp_restart_count, round);
        EXPECT_EQ(f->lsp_gave_up, round == 3);
        EXPECT_EQ(p.lsp_gave_up, round == 3);
    }
    std::string printed = captured.take();
    std::string line = "LSP Failed: " + registry_language("c")->lsp.command + ": initialize timed out after 20s\n";
    size_t count = 0;
    for (size_t at = printed.find(line); at != std::string::npos; at = printed.find(line, at + 1)) ++count;
    EXPECT_EQ(count, 3u) << printed;
    // Given up: no further start, whatever the frames.
    steps(500);
    EXPECT_EQ(client(), nullptr);
    EXPECT_EQ(line_count(log), 3u);
    frames(1);
    EXPECT_EQ(text_of(f->lsp_label), "LSP unavailable");
    // Activating the pane again is a fresh start.
    f->activated_valid = false;
    file_pane_activate(f, f->active_pane, false);
    EXPECT_FALSE(f->lsp_gave_up);
    steps(3);
    EXPECT_NE(client(), nullptr);
}

// A server that answers "initialize" and exits when told to: each exit is a failure after a
// Ready, so it is restarted every time, past the three restarts a never-ready server gets.
TEST_F(GuiLanguageServer, ServerThatExitsAfterReadyIsRestartedEveryTime) {
    start();
    std::string log = work.file("starts.log");
    std::string dir = work.path;
    use_server(script("exiting-server",
                      "echo start >> '" + log + "'\n"
                      "n=$(wc -l < '" + log + "')\n"
                      "body='{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"capabilities\":{}}}'\n"
                      "printf 'Content-Length: %d\\r\\n\\r\\n%s' \"${#body}\" \"$body\"\n"
                      "while [ ! -e '" + dir + "'/exit$n ]; do sleep 0.02; done\n"
                      "exit 1\n"));
    Project& p = open_project("crash.c", "int y;\n");
    File_Screen* f = fs();
    Stdout_Capture captured;
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(steps_until([&] { return client() && status() == LSP_Status::Ready; })) << "never ready";
        step(0);
        EXPECT_EQ(f->lsp_restart_count, 0) << "Ready resets the count";
        LSP_Client* up = client();
        work.write("exit" + std::to_string(round), "");
        ASSERT_TRUE(steps_until([&] { return status() == LSP_Status::Failed; })) << "the exit was not seen";
        // Failed is seen, 60 frames pass, then two of delay and the start.
        ASSERT_TRUE(steps_until([&] { return client() && client() != up; }));
        EXPECT_EQ(f->lsp_restart_count, 1);
        EXPECT_FALSE(f->lsp_gave_up);
        EXPECT_FALSE(p.lsp_gave_up);
    }
    std::string printed = captured.take();
    EXPECT_TRUE(wait_real([&] { return line_count(log) == 6u; }, 10000)) << line_count(log);
}

}  // namespace
}  // namespace qv::test
