// Project grep off the UI thread: one worker per file screen searches the indexed files in index
// order and hands rows over in batches, so the popup fills as results come and a frame never
// waits for the disk. A new job, a cancel or the screen's end stops the running search before
// its next file (at most 2 MiB away); rows of a stopped job are never handed over.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "screens/file_screen/fuzzy_records.h"

namespace qv {

inline constexpr int64_t grep_max_file_bytes = 2097152;
// A query such as "e" over a large tree would otherwise build millions of rows.
inline constexpr size_t grep_max_results = 10000;

struct Grep_Worker {
    std::mutex lock;
    std::condition_variable wake;
    // Under lock: the newest job asked for and what it searches.
    uint64_t job = 0;
    bool job_waiting = false;
    bool quit = false;
    std::shared_ptr<const std::vector<std::string>> paths;
    std::string root, query;
    // Under lock: rows found by `job` and not yet taken, and whether it has ended.
    std::vector<Fuzzy_Result> found;
    bool finished = true;
    bool end_taken = false;  // a take has reported the end
    std::thread thread;
};

// Starts a search (cancelling any other) and returns its job number.
uint64_t grep_worker_start(Grep_Worker& w, std::shared_ptr<const std::vector<std::string>> paths,
                           const std::string& root, const std::string& query);
// Stops the running search; its rows are dropped.
void grep_worker_cancel(Grep_Worker& w);
// Moves the rows `job` found since the last call onto the end of out. Returns true when the job
// has ended (every row handed over); false while it still runs or when it was replaced.
bool grep_worker_take(Grep_Worker& w, uint64_t job, std::vector<Fuzzy_Result>& out);
// True when rows of `job` wait to be taken or it ended since; cheap, for the frame loop's wake-up.
bool grep_worker_has_news(Grep_Worker& w, uint64_t job);
// Cancels and joins (the search notices within one file read).
void grep_worker_stop(Grep_Worker& w);

// The search itself on one thread, for tests and benchmarks: every row, in order, up to the
// limit, calling emit with each file's rows. Returns false when cancelled.
template <typename Emit, typename Cancelled>
bool grep_search(const std::vector<std::string>& paths, const std::string& root, const std::string& query,
                 Emit&& emit, Cancelled&& cancelled);

// Lines of one text that hold the query, appended as rows (target = rel_path) while out holds
// fewer than limit rows.
void grep_text_rows(std::string_view text, std::string_view query, const std::string& rel_path,
                    std::vector<Fuzzy_Result>& out, size_t limit = grep_max_results);

// The vector instructions the search uses: 0 none, 1 SSE2, 2 AVX2. grep_vector_level is the
// best the processor has (and what is used); tests may force a lower one (-1: the best again).
int grep_vector_level();
void grep_force_vector_level(int level);

// The path relative to root (fuzzy_relative_to_root), false when it lies outside.
bool grep_relative_path(const std::string& root, const std::string& path, std::string& out);

// Reads one file for the search into buf (its storage kept between files); false when it is not
// a regular file, is larger than the limit or cannot be read whole.
bool grep_read_file(const std::string& path, File_Bytes& buf);

template <typename Emit, typename Cancelled>
bool grep_search(const std::vector<std::string>& paths, const std::string& root, const std::string& query,
                 Emit&& emit, Cancelled&& cancelled) {
    if (query.empty()) return true;
    File_Bytes buf;
    std::string rel;
    std::vector<Fuzzy_Result> rows;
    size_t total = 0;
    for (const std::string& path : paths) {
        if (total >= grep_max_results) break;
        if (cancelled()) return false;
        if (!grep_read_file(path, buf)) continue;
        std::string_view text(buf.data.get(), size_t(buf.size));
        rows.clear();
        // Files without the query (most of them) cost one scan inside grep_text_rows.
        grep_text_rows(text, query, {}, rows, grep_max_results - total);
        if (rows.empty()) continue;
        if (!grep_relative_path(root, path, rel)) continue;
        for (Fuzzy_Result& r : rows) r.target = rel;
        total += rows.size();
        if (!rows.empty()) emit(rows);
    }
    return !cancelled();
}

}  // namespace qv
