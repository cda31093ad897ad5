// The grammar prompt with real projects, editors and workers: languages "alpha" and "beta" use
// the JSON grammar from a local repository; alpha's library is in the cache, beta's is not.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "core/core_hooks.h"
#include "core/edit_history.h"
#include "core/editor.h"
#include "core/languages.h"
#include "core/project.h"
#include "platform/files.h"
#include "syntax/grammar_build.h"
#include "syntax/grammar_fixture.h"
#include "syntax/grammar_prompt.h"
#include "syntax/syntax.h"
#include "syntax/syntax_hooks.h"
#include "syntax/syntax_worker.h"

namespace qv {
namespace {

// Sets up four small languages that differ in what the prompt cares about: alpha has its library
// in the cache, beta and gamma would have to be built, and noquery has nothing to highlight with.
// The files in the project folder are named after the extensions, so a test picks a situation by
// the file it opens.
class Grammar_Prompt : public ::testing::Test {
protected:
    test::Temp_Dir dir;
    std::string repo;
    void SetUp() override {
        repo = dir.file("json-repo");
        ASSERT_TRUE(test::make_git_repo(test::grammar_package_dir("json"), repo, "v1"));
        // Writes a language as the registry reads it from disk. The query is a separate .scm file
        // beside the definition, and leaving it out is what makes a language without one.
        auto def = [&](const std::string& name, const std::string& ext, bool query) {
            dir.write("languages/" + name + ".json",
                      "{\"name\": \"" + name + "\", \"extensions\": [\"" + ext + "\"], \"tree_sitter\": {\"repo\": \"" +
                          repo + "\", \"revision\": \"v1\", \"symbol\": \"tree_sitter_json\"}}");
            if (query) dir.write("languages/" + name + ".scm", "(string) @string (number) @number\n");
        };
        def("alpha", "al", true);
        def("beta", "be", true);
        def("gamma", "ga", true);
        def("noquery", "nq", false);
        Grammar_Build_Settings s;
        s.cache_folder = dir.file("cache");
        // Must come before alpha is loaded below, so that its library lands in this test's cache.
        grammar_build_settings_set(s);
        language_registry_load(dir.file("languages"));
        // From here on the core's editing code reaches the syntax code through its hooks; without
        // them, opening a file would neither start a worker nor ask.
        syntax_install_core_hooks();
        // alpha's grammar is compiled already.
        Syntax_Grammar g;
        std::string message;
        ASSERT_TRUE(parser_load(language_for_path("x.al", ""), g, message)) << message;
        syntax_grammar_destroy(g);
        // Beta uses the same repository and symbol, but the cache goes by key, so alpha's library
        // does not count for it. The tests rely on this to get a question.
        ASSERT_FALSE(file_stat(parser_cache_path(*language_for_path("x.be", ""))));
        for (const char* f : {"a.al", "b.be", "c.be", "d.ga", "e.nq", "f.al"}) dir.write("project/" + std::string(f), "{\"k\": [1, \"s\"]}\n");
    }
    void TearDown() override {
        // The pending question refers to a language, so it is dropped before the registry that
        // holds the languages is destroyed. The hooks, the registry and the settings are shared by
        // the whole program and would otherwise leak into the next test.
        parser_prompt_clear();
        parser_prompt_destroy();
        core_hooks() = Core_Hooks{};
        language_registry_destroy();
        test::use_fixture_grammar_settings();
    }
    Project project() { return project_make("p", dir.file("project"), "", "", ""); }
    // Opens a file of the project in an editor, as a pane would.
    Project_File* open(Project& p, Editor& e, const std::string& name) {
        Project_File* f = project_add_file(p, dir.file("project/" + name), "");
        // Attaching is the step that triggers the hooks: afterwards the file has a worker, or a
        // question is pending, or neither.
        EXPECT_EQ(editor_attach_file(e, &p, f, nullptr), Attach_Status::Ok);
        return f;
    }
};

template <class Pred>
bool wait_until(Pred pred, int timeout_ms = 30000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < until) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last try after the deadline, for a condition that came true during the final sleep.
    return pred();
}

// Asks the file's worker for its whole text and waits for a result at the buffer's version.
std::unique_ptr<Syntax_Result> highlight(Project_File& f) {
    // A file without a worker gives null at once instead of waiting out the time limit.
    if (!f.syntax) return nullptr;
    int64_t len = buffer_length(f.buffer.get());
    syntax_request_range(f.syntax, 0, 0, len);
    std::unique_ptr<Syntax_Result> r;
    // Results are only taken at the buffer's present version, so one computed for older text does
    // not pass. The same pointer is filled on each try and stays null until one fits.
    wait_until([&] { return bool(r = syntax_take_result(f.syntax, 0, f.buffer->version, 0, len)); });
    return r;
}

TEST_F(Grammar_Prompt, CachedGrammarStartsAtOnceEvenAfterADecline) {
    Project p = project();
    Editor e1, e2;
    Project_File* b = open(p, e1, "b.be");
    ASSERT_TRUE(parser_prompt_pending());
    // Declines beta only. The answer is kept for the language, so alpha below is not affected by
    // it.
    parser_prompt_decline();
    Project_File* a = open(p, e2, "a.al");
    EXPECT_NE(a->syntax, nullptr);
    EXPECT_FALSE(parser_prompt_pending());
    // The cached file's start must not bring the declined one along.
    EXPECT_EQ(b->syntax, nullptr);
    ASSERT_TRUE(highlight(*a));
    project_destroy(p);
}

TEST_F(Grammar_Prompt, OnePendingQuestionAtATime) {
    Project p = project();
    Editor e1, e2, e3;
    Project_File* b = open(p, e1, "b.be");
    const Parser_Prompt* q = parser_prompt_pending();
    ASSERT_TRUE(q);
    EXPECT_EQ(q->project, &p);
    EXPECT_EQ(q->file_uid, b->uid);
    EXPECT_EQ(q->path, dir.file("project/b.be"));
    EXPECT_EQ(q->language->key, "beta");
    EXPECT_EQ(b->syntax, nullptr);
    Project_File* d = open(p, e2, "d.ga");
    // The same pointer as before: the question still concerns beta, and gamma's file was neither
    // queued nor put in its place.
    EXPECT_EQ(parser_prompt_pending(), q);  // no second question
    EXPECT_EQ(parser_prompt_title(*q), "Download grammar for beta?");
    EXPECT_EQ(parser_prompt_details(*q),
              "This clones " + repo + " at v1 with git, compiles its code with your C compiler and loads it into the editor.");
    parser_prompt_decline();
    // The answer outlives the question and is looked up by language.
    EXPECT_EQ(parser_prompt_answer(q ? language_for_path("x.be", "") : nullptr), Parser_Prompt_Answer::Declined);
    // The second file asks the next time it passes through.
    parser_available(p, *d, dir.file("project/d.ga"));
    ASSERT_TRUE(parser_prompt_pending());
    EXPECT_EQ(parser_prompt_pending()->language->key, "gamma");
    project_destroy(p);
}

TEST_F(Grammar_Prompt, AcceptStartsTheAskingFileAndEditsReachItsWorker) {
    Project p = project();
    Editor e1, e2;
    Project_File* b = open(p, e1, "b.be");
    ASSERT_TRUE(parser_prompt_pending());
    parser_prompt_accept();
    EXPECT_FALSE(parser_prompt_pending());
    EXPECT_EQ(parser_prompt_answer(language_for_path("x.be", "")), Parser_Prompt_Answer::Accepted);
    ASSERT_NE(b->syntax, nullptr);
    // b is the only file opened so far, so the project's edits are to be sent to its worker.
    EXPECT_EQ(p.syntax_of_lsp_file, b->syntax);
    // Typing in the file goes through the core's hooks to its worker.
    Buffer_Edit edit = editor_apply_edit(e1, 0, 0, "[\"new\", ", true, true);
    editor_finish_edit(e1, edit, "[\"new\", ", edit.new_end, edit.new_end);
    // The two edits wrap the old text in an array, giving ["new", {"k": [1, "s"]} and a closing
    // bracket after the line break, which is valid JSON again.
    edit = editor_apply_edit(e1, buffer_length(b->buffer.get()), buffer_length(b->buffer.get()), "]", true, true);
    editor_finish_edit(e1, edit, "]", edit.new_end, edit.new_end);
    auto r = highlight(*b);
    ASSERT_TRUE(r) << "the worker never caught up with the edits";
    std::string text = buffer_snapshot(*b->buffer);
    ASSERT_FALSE(r->spans.empty());
    // The text now starts with ["new", so the first string runs from 1 to 6, quotes included. A
    // worker that had missed the first edit would have reported other positions.
    EXPECT_EQ(text.substr(r->spans[0].start, r->spans[0].end - r->spans[0].start), "\"new\"");
    // The grammar is cached now and the language accepted: later files start without asking.
    Project_File* c = open(p, e2, "c.be");
    EXPECT_NE(c->syntax, nullptr);
    EXPECT_FALSE(parser_prompt_pending());
    project_destroy(p);
}

// Accepting after the user moved on to another file must not send that file's edits to the
// asking file's worker, nor replace a worker that is already running.
TEST_F(Grammar_Prompt, AcceptNeverRedirectsAnotherFilesEditsNorLeaksAWorker) {
    Project p = project();
    Editor e1, e2, e3;
    Project_File* b = open(p, e1, "b.be");
    ASSERT_TRUE(parser_prompt_pending());
    Project_File* a = open(p, e2, "a.al");  // now the active file, highlighted from the cache
    ASSERT_NE(a->syntax, nullptr);
    p.syntax_of_lsp_file = a->syntax;        // the language server follows it
    parser_prompt_accept();
    ASSERT_NE(b->syntax, nullptr);
    // b has its worker now, but the project still sends edits to a's.
    EXPECT_EQ(p.syntax_of_lsp_file, a->syntax);
    Buffer_Edit edit = editor_apply_edit(e2, 0, 0, "[42, ", true, true);
    editor_finish_edit(e2, edit, "[42, ", edit.new_end, edit.new_end);
    edit = editor_apply_edit(e2, buffer_length(a->buffer.get()), buffer_length(a->buffer.get()), "]", true, true);
    editor_finish_edit(e2, edit, "]", edit.new_end, edit.new_end);
    // If the accept had redirected the edits, a's worker would never reach a's new version and
    // this would time out.
    ASSERT_TRUE(highlight(*a));
    auto rb = highlight(*b);
    ASSERT_TRUE(rb);
    // b was not edited, so its worker must still be at b's own version, untouched by the two edits
    // to a.
    EXPECT_EQ(rb->version, b->buffer->version);

    // A file that got its worker while the question was open keeps it.
    Project q = project();
    Editor e4;
    Project_File* c = open(q, e4, "c.be");  // beta is accepted and cached now: starts at once
    ASSERT_NE(c->syntax, nullptr);
    Syntax_State* running = c->syntax;
    // Raises the question directly, since opening the file did not: it has its worker already.
    parser_prompt_request(&q, *c, dir.file("project/c.be"), language_for_path("x.be", ""));
    parser_prompt_accept();
    // Replacing the pointer would leave the first worker running with nothing left to stop it.
    EXPECT_EQ(c->syntax, running);
    project_destroy(q);
    project_destroy(p);
}

TEST_F(Grammar_Prompt, AcceptAfterTheFileClosedRecordsTheAnswerOnly) {
    Project p = project();
    Editor e1;
    Project_File* b = open(p, e1, "b.be");
    (void)b;
    // The editor lets go of the file before the project closes it. The question stays open, now
    // naming a file that is gone.
    editor_detach(e1);
    ASSERT_TRUE(project_close_file(p, 0));
    parser_prompt_accept();
    // The answer is still recorded for beta, although there is no file left to start a worker for.
    EXPECT_EQ(parser_prompt_answer(language_for_path("x.be", "")), Parser_Prompt_Answer::Accepted);
    EXPECT_TRUE(p.files.empty());
    project_destroy(p);
}

TEST_F(Grammar_Prompt, DeclinedLanguagesStayPlain) {
    Project p = project();
    Editor e1, e2;
    open(p, e1, "b.be");
    parser_prompt_decline();
    // Another file of the same language: a decline covers the language, not just the file that
    // asked.
    Project_File* c = open(p, e2, "c.be");
    EXPECT_FALSE(parser_prompt_pending());
    EXPECT_EQ(c->syntax, nullptr);
    project_destroy(p);
}

TEST_F(Grammar_Prompt, UntitledFilesAndLanguagesWithoutQueriesNeverAsk) {
    Project p = project();
    Project_File* u = project_add_untitled(p);
    u->buffer = buffer_from_text("{}");
    parser_available(p, *u, "");
    // Even with a path whose language would normally ask, an untitled file is left alone. It is
    // the file that decides here, not the path.
    parser_available(p, *u, dir.file("project/b.be"));
    EXPECT_FALSE(parser_prompt_pending());
    EXPECT_EQ(u->syntax, nullptr);
    Editor e;
    // This one is an ordinary file with a known language, but without a query a grammar would be
    // of no use to it.
    Project_File* n = open(p, e, "e.nq");
    EXPECT_FALSE(parser_prompt_pending());
    EXPECT_EQ(n->syntax, nullptr);
    project_destroy(p);
}

TEST_F(Grammar_Prompt, ClosingThePromptsProjectClearsIt) {
    Project p = project();
    // Has the same name and folder as the first project, so neither of those can be what ties a
    // question to its project.
    Project other = project();
    Editor e;
    open(p, e, "b.be");
    ASSERT_TRUE(parser_prompt_pending());
    project_destroy(other);
    EXPECT_TRUE(parser_prompt_pending());
    editor_detach(e);
    project_destroy(p);
    EXPECT_FALSE(parser_prompt_pending());
}

}  // namespace
}  // namespace qv
