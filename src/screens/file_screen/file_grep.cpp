// Project grep: a plain, case-sensitive substring search over the indexed files, started when the
// user presses Enter and run on the screen's grep worker; rows join the list as they arrive. The
// query is only ever compared as bytes; nothing is run.
#include "app/project_index.h"
#include "screens/file_screen/file_fuzzy.h"
#include "screens/file_screen/grep_worker.h"

namespace qv {

void file_grep_text(std::string_view text, std::string_view query, const std::string& rel_path,
                    std::vector<Fuzzy_Result>& out) {
    grep_text_rows(text, query, rel_path, out, grep_max_results);
}

bool file_grep_results_current(const File_Screen* fs) {
    return fs && fs->grep_last_query == fs->fuzzy_query;
}

bool file_grep_running(const File_Screen* fs) { return fs && fs->grep_running; }

void file_grep_cancel(File_Screen* fs) {
    if (!fs || !fs->grep_running) return;
    fs->grep_running = false;
    if (fs->grep_worker) grep_worker_cancel(*fs->grep_worker);
}

void file_grep_run(File_Screen* fs) {
    Project* p = fs && fs->bound ? fs->summary.project : nullptr;
    if (!p) return;
    // Enter again on the query being searched lets the search go on.
    if (fs->grep_running && file_grep_results_current(fs)) return;
    file_grep_cancel(fs);
    if (fs->fuzzy_query.empty()) {
        file_fuzzy_clear_results(fs);
        fs->grep_last_query.clear();
        file_fuzzy_set_placeholder(fs, "Type a query");
        return;
    }
    fs->grep_last_query = fs->fuzzy_query;
    project_index_start(*p);
    file_fuzzy_clear_results(fs);
    file_fuzzy_sync_index_paths(fs);
    if (!fs->index_paths_valid) {
        file_fuzzy_set_placeholder(fs, "Indexing project\xE2\x80\xA6");
        return;
    }
    if (!fs->grep_worker) fs->grep_worker = std::make_unique<Grep_Worker>();
    fs->grep_job = grep_worker_start(*fs->grep_worker, fs->index_paths, p->root, fs->fuzzy_query);
    fs->grep_running = true;
    file_fuzzy_set_placeholder(fs, "Searching\xE2\x80\xA6");
}

bool file_grep_results_waiting(File_Screen* fs) {
    return fs && fs->grep_running && fs->grep_worker && grep_worker_has_news(*fs->grep_worker, fs->grep_job);
}

void file_grep_step(File_Screen* fs) {
    if (!fs || !fs->grep_running || !fs->grep_worker) return;
    size_t before = fs->fuzzy_results.size();
    bool done = grep_worker_take(*fs->grep_worker, fs->grep_job, fs->fuzzy_results);
    if (done) fs->grep_running = false;
    if (fs->fuzzy_results.size() != before) file_fuzzy_update_list(fs);
    else if (done && fs->fuzzy_results.empty()) file_fuzzy_set_placeholder(fs, "No matches");
}

void file_grep_stop(File_Screen* fs) {
    if (!fs || !fs->grep_worker) return;
    grep_worker_stop(*fs->grep_worker);
    fs->grep_worker.reset();
    fs->grep_running = false;
}

}  // namespace qv
