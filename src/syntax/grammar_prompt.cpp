/*
 * Decides whether a file gets a highlighting worker, and holds the one question that may stand in
 * the way. A file either starts its worker at once or leaves a pending prompt; accepting or
 * declining records the answer under the language's key and then drops the prompt. The pending
 * prompt and the answers share one process-wide state without a lock, so calls must stay on one
 * thread.
 */
#include "syntax/grammar_prompt.h"

#include <fmt/format.h>

#include "core/languages.h"
#include "core/project.h"
#include "platform/files.h"
#include "syntax/grammar_build.h"
#include "syntax/syntax.h"

namespace qv {

Parser_Prompt_State& parser_prompt_state() {
    static Parser_Prompt_State state;
    return state;
}

const Parser_Prompt* parser_prompt_pending() { return parser_prompt_state().pending.get(); }

// Looks the key up with find, so that asking about an unknown language adds no entry; a null
// language reads as unanswered.
Parser_Prompt_Answer parser_prompt_answer(const Language_Def* language) {
    if (!language) return Parser_Prompt_Answer::None;
    auto& answers = parser_prompt_state().answers;
    auto it = answers.find(language->key);
    return it == answers.end() ? Parser_Prompt_Answer::None : it->second;
}

void parser_prompt_request(Project* project, const Project_File& file, const std::string& path,
                           const Language_Def* language) {
    Parser_Prompt_State& s = parser_prompt_state();
    // A second request is dropped, not queued: its file gets another chance only when
    // parser_available runs for it again after this prompt is gone.
    if (s.pending) return;
    s.pending = std::make_unique<Parser_Prompt>();
    s.pending->project = project;
    // The uid is kept instead of a pointer, because the file may be closed before the user
    // answers.
    s.pending->file_uid = file.uid;
    s.pending->path = path;
    s.pending->language = language;
}

void parser_available(Project& project, Project_File& file, const std::string& path) {
    if (!file.buffer || file.syntax || file.untitled || path.empty()) return;
    const Language_Def* def = language_for_path(path, file.language);
    if (!def || def->tree_sitter.repo.empty() || def->query.empty()) return;
    // A compiled grammar skips the answers altogether, so an earlier Declined matters only while
    // none exists.
    if (!file_stat(parser_cache_path(*def))) {
        switch (parser_prompt_answer(def)) {
            case Parser_Prompt_Answer::None: parser_prompt_request(&project, file, path, def); return;
            case Parser_Prompt_Answer::Declined: return;
            case Parser_Prompt_Answer::Accepted: break;  // the worker builds it
        }
    }
    // The worker receives the buffer as it is now, with the logged edits already in it.
    file.edit_log.clear();
    file.syntax = syntax_start(&project, path, def, file.buffer.get());
}

void parser_prompt_accept() {
    Parser_Prompt_State& s = parser_prompt_state();
    if (!s.pending) return;
    // This refers into the pending prompt, so the prompt may be cleared only after its last use
    // below.
    const Parser_Prompt& p = *s.pending;
    // Recorded even when the asking file has closed, so later files of the language start without
    // a question.
    if (p.language) s.answers[p.language->key] = Parser_Prompt_Answer::Accepted;
    Project_File* file = p.project ? project_file_by_uid(*p.project, p.file_uid) : nullptr;
    // A file that got a worker meanwhile keeps it: starting another would leak the running one.
    if (file && file->buffer && !file->syntax && p.language) {
        file->edit_log.clear();
        file->syntax = syntax_start(p.project, p.path, p.language, file->buffer.get());
        // Edits reach highlighting through the project's followed file. Point it here only when
        // this is the file being edited and no other file's worker is followed: edits of one file
        // must never go to another file's worker.
        Project_File* active = project_active_file(*p.project);
        if (active == file && !p.project->syntax_of_lsp_file) p.project->syntax_of_lsp_file = file->syntax;
    }
    parser_prompt_clear();
}

void parser_prompt_decline() {
    Parser_Prompt_State& s = parser_prompt_state();
    if (!s.pending) return;
    if (s.pending->language) s.answers[s.pending->language->key] = Parser_Prompt_Answer::Declined;
    parser_prompt_clear();
}

void parser_prompt_clear() { parser_prompt_state().pending.reset(); }

void parser_prompt_clear_for(Project& project) {
    Parser_Prompt_State& s = parser_prompt_state();
    if (s.pending && s.pending->project == &project) parser_prompt_clear();
}

// The keys are views into the language definitions, so the answers must go before those strings
// do.
void parser_prompt_destroy() { parser_prompt_state().answers.clear(); }

void parser_prompt_forget(const Language_Def* language) {
    if (language) parser_prompt_state().answers.erase(language->key);
}

// The cache is checked at the time of the call: a library that exists but would not load gives the
// second wording.
std::string parser_failure_text(const Language_Def& language, const std::string& reason) {
    if (!file_stat(parser_cache_path(language))) return fmt::format("Grammar for {} not installed: {}", language.name, reason);
    return fmt::format("Highlighting for {} failed: {}", language.name, reason);
}

std::string parser_prompt_title(const Parser_Prompt& prompt) {
    return fmt::format("Download grammar for {}?", prompt.language ? prompt.language->name : std::string());
}

std::string parser_prompt_details(const Parser_Prompt& prompt) {
    if (!prompt.language) return {};
    const Language_TS_Config& ts = prompt.language->tree_sitter;
    // With a revision "v1" the text names the repository followed by "at v1"; without one it names
    // the repository alone.
    std::string where = ts.revision.empty() ? ts.repo : fmt::format("{} at {}", ts.repo, ts.revision);
    return fmt::format("This clones {} with git, compiles its code with your C compiler and loads it into the editor.",
                       where);
}

}  // namespace qv
