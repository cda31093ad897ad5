// Asking before a grammar is built: building runs git and a compiler on the user's machine and
// loads the result into the editor, so the first file of a language without a compiled grammar
// raises one question per run. Answers last until the process ends and are never stored.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qv {

struct Project;
struct Project_File;
struct Language_Def;

enum class Parser_Prompt_Answer { None = 0, Accepted = 1, Declined = 2 };

struct Parser_Prompt {
    Project* project = nullptr;  // the project of the file that asked
    uint64_t file_uid = 0;
    std::string path;
    const Language_Def* language = nullptr;
};

struct Parser_Prompt_State {
    std::unique_ptr<Parser_Prompt> pending;
    std::unordered_map<std::string_view, Parser_Prompt_Answer> answers;  // keys view Language_Def::key
};

// The process-wide prompt state (UI thread only).
Parser_Prompt_State& parser_prompt_state();
const Parser_Prompt* parser_prompt_pending();

// The single decision point for highlighting a file: starts its worker when the grammar is
// compiled or was accepted in this run, stays silent when declined, else raises the question.
void parser_available(Project& project, Project_File& file, const std::string& path);
Parser_Prompt_Answer parser_prompt_answer(const Language_Def* language);
void parser_prompt_request(Project* project, const Project_File& file, const std::string& path,
                           const Language_Def* language);

// The answers. Accepting starts highlighting for the file that asked, when it is still open and
// not highlighted yet. The file screen hides its bar and gives focus back afterwards.
void parser_prompt_accept();
void parser_prompt_decline();
void parser_prompt_clear();
// Clears the pending prompt when it belongs to this project (the project is going away).
void parser_prompt_clear_for(Project& project);
void parser_prompt_destroy();

// A build or load that failed: the language's answer is forgotten, so the next file of it asks
// again rather than staying plain for the rest of the run.
void parser_prompt_forget(const Language_Def* language);
// The status line's account of a failure, from the worker's reason: "Grammar for C not
// installed: ..." while no compiled grammar exists, else "Highlighting for C failed: ...".
std::string parser_failure_text(const Language_Def& language, const std::string& reason);

// What the bar says: the question, then what accepting will do.
std::string parser_prompt_title(const Parser_Prompt& prompt);
std::string parser_prompt_details(const Parser_Prompt& prompt);

}  // namespace qv
