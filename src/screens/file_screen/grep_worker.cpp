#include "screens/file_screen/grep_worker.h"

#include <algorithm>
#include <cstring>

#include "platform/frame_schedule.h"
#include "screens/file_screen/file_fuzzy.h"

namespace qv {

namespace {

constexpr size_t title_bytes = 160;

// How common a byte is in source text, roughly (higher is more common).
struct Byte_Commonness {
    uint8_t rank[256];
    Byte_Commonness() {
        for (int i = 0; i < 256; ++i) rank[i] = 40;  // control bytes, UTF-8 bytes and the rest
        for (int i = 'A'; i <= 'Z'; ++i) rank[i] = 60;
        for (int i = '0'; i <= '9'; ++i) rank[i] = 90;
        for (unsigned char c : std::string_view("();,.=_*->\"'{}[]:#/&+<!|")) rank[c] = 110;
        const char* letters = "etaoinsrlcdhupmfgbywvkxjqz";  // most common first
        for (int i = 0; letters[i]; ++i) rank[static_cast<unsigned char>(letters[i])] = uint8_t(200 - i * 4);
        rank[static_cast<unsigned char>('\t')] = 150;
        rank[static_cast<unsigned char>('\n')] = 180;
        rank[static_cast<unsigned char>(' ')] = 255;
    }
};
const Byte_Commonness commonness;

// The query's rarest byte and its place: memchr finds that byte at vector speed and the whole
// query is compared only there, so most of a file is skipped without a look at each byte.
struct Needle {
    std::string_view query;
    size_t rare = 0;
    explicit Needle(std::string_view q) : query(q) {
        for (size_t i = 1; i < q.size(); ++i)
            if (commonness.rank[static_cast<unsigned char>(q[i])] < commonness.rank[static_cast<unsigned char>(q[rare])])
                rare = i;
    }
    size_t find(std::string_view text, size_t from) const {
        size_t n = query.size();
        if (from > text.size() || n > text.size() - from) return std::string_view::npos;
        const char* base = text.data();
        const char* at = base + from + rare;
        const char* last = base + text.size() - (n - rare);  // the rare byte's last possible place
        char c = query[rare];
        while (at <= last) {
            const void* hit = std::memchr(at, static_cast<unsigned char>(c), size_t(last - at) + 1);
            if (!hit) break;
            const char* start = static_cast<const char*>(hit) - rare;
            // The first byte settles most false hits without a call.
            if (start[0] == query[0] && std::memcmp(start, query.data(), n) == 0) return size_t(start - base);
            at = static_cast<const char*>(hit) + 1;
        }
        return std::string_view::npos;
    }
};

// Line feeds in [from, to), counted in blocks small enough for byte counters (which vectorise).
int64_t count_feeds(const char* from, const char* to) {
    int64_t total = 0;
    while (from < to) {
        size_t block = std::min<size_t>(size_t(to - from), 255);
        uint8_t n = 0;
        for (size_t i = 0; i < block; ++i) n = uint8_t(n + (from[i] == '\n'));
        total += n;
        from += block;
    }
    return total;
}

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

void worker_main(Grep_Worker* w) {
    std::unique_lock<std::mutex> g(w->lock);
    for (;;) {
        w->wake.wait(g, [w] { return w->quit || w->job_waiting; });
        if (w->quit) return;
        w->job_waiting = false;
        uint64_t job = w->job;
        auto paths = w->paths;
        std::string root = w->root, query = w->query;
        g.unlock();
        // Checked before each file: a newer job number is all a cancel needs.
        auto cancelled = [w, job] {
            std::lock_guard<std::mutex> c(w->lock);
            return w->quit || w->job != job;
        };
        auto emit = [w, job](std::vector<Fuzzy_Result>& rows) {
            {
                std::lock_guard<std::mutex> c(w->lock);
                if (w->job != job) return;
                for (Fuzzy_Result& r : rows) w->found.push_back(std::move(r));
            }
            frame_request();  // rows wait for the next frame
        };
        bool whole = paths ? grep_search(*paths, root, query, emit, cancelled) : true;
        g.lock();
        if (whole && w->job == job) {
            w->finished = true;
            frame_request();  // the end of the search is shown too
        }
    }
}

}  // namespace

void grep_text_rows(std::string_view text, std::string_view query, const std::string& rel_path,
                    std::vector<Fuzzy_Result>& out, size_t limit) {
    // Rows are lines, so a query holding a line feed matches none.
    if (query.empty() || query.find('\n') != std::string_view::npos) return;
    // Jumps from match to match rather than testing every line: lines are counted only over the
    // stretch between two matches.
    Needle needle(query);
    size_t at = 0, counted_to = 0;
    int64_t line = 0;
    while (out.size() < limit) {
        size_t hit = needle.find(text, at);
        if (hit == std::string_view::npos) break;
        size_t start = 0;
        if (hit > 0) {
            size_t feed = text.rfind('\n', hit - 1);
            if (feed != std::string_view::npos) start = feed + 1;
        }
        line += count_feeds(text.data() + counted_to, text.data() + start);
        counted_to = start;
        size_t end = text.find('\n', hit);
        size_t stop = end == std::string_view::npos ? text.size() : end;
        std::string_view l = text.substr(start, stop - start);
        while (!l.empty() && is_space(static_cast<unsigned char>(l.front()))) l.remove_prefix(1);
        while (!l.empty() && is_space(static_cast<unsigned char>(l.back()))) l.remove_suffix(1);
        Fuzzy_Result r;
        r.target = rel_path;
        r.line = line;
        r.title = std::string(l.substr(0, title_bytes));
        r.column = 0;
        out.push_back(std::move(r));
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
}

bool grep_relative_path(const std::string& root, const std::string& path, std::string& out) {
    return fuzzy_relative_to_root(root, path, out);
}

bool grep_read_file(const std::string& path, File_Bytes& buf) {
    return file_read_at_most(path, grep_max_file_bytes, buf);
}

uint64_t grep_worker_start(Grep_Worker& w, std::shared_ptr<const std::vector<std::string>> paths,
                           const std::string& root, const std::string& query) {
    std::lock_guard<std::mutex> g(w.lock);
    uint64_t job = ++w.job;
    w.job_waiting = true;
    w.paths = std::move(paths);
    w.root = root;
    w.query = query;
    w.found.clear();
    w.finished = false;
    w.end_taken = false;
    if (!w.thread.joinable()) w.thread = std::thread(worker_main, &w);
    w.wake.notify_one();
    return job;
}

void grep_worker_cancel(Grep_Worker& w) {
    std::lock_guard<std::mutex> g(w.lock);
    ++w.job;
    w.job_waiting = false;
    w.paths.reset();
    w.found.clear();
    w.finished = true;
}

bool grep_worker_take(Grep_Worker& w, uint64_t job, std::vector<Fuzzy_Result>& out) {
    std::vector<Fuzzy_Result> rows;
    bool done = false;
    {
        std::lock_guard<std::mutex> g(w.lock);
        if (w.job != job) return false;
        rows.swap(w.found);
        done = w.finished && !w.job_waiting;
        if (done) w.end_taken = true;
    }
    // Moved outside the lock so the worker never waits on the UI thread's copying.
    if (out.empty()) out = std::move(rows);
    else
        for (Fuzzy_Result& r : rows) out.push_back(std::move(r));
    return done;
}

bool grep_worker_has_news(Grep_Worker& w, uint64_t job) {
    std::lock_guard<std::mutex> g(w.lock);
    return w.job == job && (!w.found.empty() || (w.finished && !w.job_waiting && !w.end_taken));
}

void grep_worker_stop(Grep_Worker& w) {
    {
        std::lock_guard<std::mutex> g(w.lock);
        w.quit = true;
        ++w.job;
        w.paths.reset();
        w.found.clear();
    }
    w.wake.notify_one();
    if (w.thread.joinable()) w.thread.join();
}

}  // namespace qv
