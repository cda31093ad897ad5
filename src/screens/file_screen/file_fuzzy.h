// The fuzzy popup: one query, one list of rows, one mode at a time (find file, project grep,
// project slots, open files, and the language-server lists that fill it themselves).
#pragma once
#include <string>
#include <string_view>

#include "screens/file_screen/file_screen.h"

namespace qv {

void file_fuzzy_show(File_Screen* fs, Fuzzy_Mode mode);
// The query input's change hook (user is the screen).
void file_fuzzy_changed(void* user, std::string_view text);
void file_fuzzy_refresh(File_Screen* fs, bool keep_selection);
// Takes the project index's list when the index published a new one (or is another index than
// the one the snapshot came from); true when it did.
bool file_fuzzy_sync_index_paths(File_Screen* fs);
// Drops the snapshot (binding or leaving a project).
void file_fuzzy_forget_index(File_Screen* fs);
void file_fuzzy_update_list(File_Screen* fs);
void file_fuzzy_set_placeholder(File_Screen* fs, std::string_view text);
void file_fuzzy_set_query(File_Screen* fs, std::string_view text);
// The active editor's selection as one trimmed line, for prefilling queries.
std::string file_selection_query(File_Screen* fs);
void file_fuzzy_move_selection(File_Screen* fs, int64_t delta);
void file_fuzzy_accept(File_Screen* fs);
bool file_fuzzy_query_focused(File_Screen* fs);
void file_fuzzy_release_focus(File_Screen* fs);
// The per-frame list sync: a dirty list takes its new count, rebuilds and keeps the selection
// in view.
void file_fuzzy_sync_list(File_Screen* fs);
// The per-frame index refresh while Find file or Project grep is open.
void file_fuzzy_index_step(File_Screen* fs, float dt);

// Virtual-list procedures.
Node* file_fuzzy_build_row(void* user, int64_t index);
void file_fuzzy_row_destroy(Node* node);
void file_fuzzy_row_click(void* user);

void file_fuzzy_free_result(Fuzzy_Result& r);
void file_fuzzy_clear_results(File_Screen* fs);
// Frees the code actions offered in Code actions mode.
void file_fuzzy_clear_code_actions(File_Screen* fs);

// Ranking (lower is better) and the best-ten list.
int64_t file_fuzzy_score(std::string_view query, std::string_view candidate);
// The score when below limit, else a value at or above limit (cheaper for hopeless candidates).
int64_t fuzzy_score_below(std::string_view query, std::string_view candidate, int64_t limit);
// True when every byte of query occurs in text in order, ASCII letters folded.
bool file_fuzzy_subsequence(std::string_view query, std::string_view text);
void file_fuzzy_ranked_insert(File_Screen* fs, Fuzzy_Result&& result);
// The same on a bare list (at most ten records kept).
void fuzzy_ranked_insert(std::vector<Fuzzy_Result>& list, Fuzzy_Result&& result);

// A path of the project as the lists show it: relative to the root; false when it lies outside.
bool fuzzy_relative_to_root(const std::string& root, const std::string& path, std::string& out);

// The best ten index paths for a query, relative to root (the find-file listing).
void fuzzy_rank_paths(const std::string& root, const std::vector<std::string>& paths, std::string_view query,
                      std::vector<Fuzzy_Result>& out);

// Switch project and Active files listings.
void file_fuzzy_refresh_projects(File_Screen* fs);
void file_fuzzy_refresh_open_files(File_Screen* fs);

// Project grep. Run starts a search on the screen's worker; the per-frame step moves the rows that
// arrived into the list. Cancel drops a running search and its rows; stop ends the worker.
void file_grep_run(File_Screen* fs);
bool file_grep_results_current(const File_Screen* fs);
bool file_grep_running(const File_Screen* fs);
void file_grep_cancel(File_Screen* fs);
void file_grep_step(File_Screen* fs);
void file_grep_stop(File_Screen* fs);
// True when a running search has rows (or its end) waiting for the next frame's step: a frame
// loop that sleeps while idle wakes for this.
bool file_grep_results_waiting(File_Screen* fs);
// Lines of one text that hold the query, appended as rows (target = rel_path).
void file_grep_text(std::string_view text, std::string_view query, const std::string& rel_path,
                    std::vector<Fuzzy_Result>& out);

}  // namespace qv
