// Project grep: a plain, case-sensitive substring search over the indexed files, run when the
// user presses Enter. The query is only ever compared as bytes; nothing is run.
#include <cstring>

#include "app/project_index.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "screens/file_screen/file_fuzzy.h"

namespace qv {

namespace {

constexpr int64_t max_file_bytes = 2097152;
constexpr size_t title_bytes = 160;
// A query such as "e" over a large tree would otherwise build millions of rows on the UI thread.
constexpr size_t max_results = 10000;

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool relative_path(const std::string& root, const std::string& path, std::string& out) {
    auto rel = path_relative(path, root);
    if (!rel || rel->empty() || *rel == "." || *rel == ".." || rel->rfind("../", 0) == 0) return false;
    out = std::move(*rel);
    return true;
}

}  // namespace

void file_grep_text(std::string_view text, std::string_view query, const std::string& rel_path,
                    std::vector<Fuzzy_Result>& out) {
    if (query.empty()) return;
    size_t start = 0;
    int64_t line = 0;
    while (start <= text.size() && out.size() < max_results) {
        size_t end = text.find('\n', start);
        size_t stop = end == std::string_view::npos ? text.size() : end;
        std::string_view l = text.substr(start, stop - start);
        if (l.find(query) != std::string_view::npos) {
            while (!l.empty() && is_space(static_cast<unsigned char>(l.front()))) l.remove_prefix(1);
            while (!l.empty() && is_space(static_cast<unsigned char>(l.back()))) l.remove_suffix(1);
            Fuzzy_Result r;
            r.target = rel_path;
            r.line = line;
            r.title = std::string(l.substr(0, title_bytes));
            r.column = 0;
            out.push_back(std::move(r));
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
        ++line;
    }
}

bool file_grep_results_current(const File_Screen* fs) {
    return fs && fs->grep_last_query == fs->fuzzy_query;
}

void file_grep_run(File_Screen* fs) {
    Project* p = fs && fs->bound ? fs->summary.project : nullptr;
    if (!p) return;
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
    std::string text, rel;
    for (const std::string& path : fs->index_paths) {
        if (fs->fuzzy_results.size() >= max_results) break;
        // The size is learnt first so that large files are never read.
        auto info = file_stat(path);
        if (!info || info->kind != File_Kind::File || info->size > max_file_bytes) continue;
        text.clear();
        if (!file_read_all(path, text) || int64_t(text.size()) > max_file_bytes) continue;
        if (text.find(fs->fuzzy_query) == std::string::npos) continue;
        if (!relative_path(p->root, path, rel)) continue;
        file_grep_text(text, fs->fuzzy_query, rel, fs->fuzzy_results);
    }
    text.clear();
    text.shrink_to_fit();
    if (fs->fuzzy_results.empty()) file_fuzzy_set_placeholder(fs, "No matches");
    else file_fuzzy_update_list(fs);
}

}  // namespace qv
