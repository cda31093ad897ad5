#include "screens/file_screen/grep_worker.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/frame_schedule.h"
#include "screens/file_screen/file_fuzzy.h"

namespace qv {

namespace {

constexpr size_t title_bytes = 160;

// Roughly how often a byte turns up in source text, per 10,000 bytes. Only the choice of the
// two bytes the vector filter looks for depends on it, never a result.
struct Byte_Frequency {
    uint16_t per[256];
    Byte_Frequency() {
        for (int i = 0; i < 256; ++i) per[i] = i >= 0x80 ? 4 : 1;  // UTF-8 and control bytes
        for (int i = 'A'; i <= 'Z'; ++i) per[i] = 20;
        for (int i = '0'; i <= '9'; ++i) per[i] = 30;
        per['0'] = per['1'] = 60;
        const char* letters = "etaoinsrlcdhupmfgbywvkxjqz";  // most common first
        for (int i = 0; letters[i]; ++i) per[static_cast<unsigned char>(letters[i])] = uint16_t(600 - i * 22);
        struct { char c; uint16_t n; } other[] = {
            {' ', 1500}, {'\n', 300}, {'\t', 200}, {'_', 100}, {'(', 100}, {')', 100}, {';', 70},
            {',', 70},   {'.', 60},   {'=', 60},  {'-', 40},  {'"', 40},  {'/', 40},  {'*', 30},
            {'>', 30},   {'{', 30},   {'}', 30},  {':', 30},  {'<', 20},  {'\'', 15}, {'[', 15},
            {']', 15},   {'+', 15},   {'#', 10},  {'&', 10},  {'!', 8},   {'|', 5},
        };
        for (auto& o : other) per[static_cast<unsigned char>(o.c)] = o.n;
    }
};
const Byte_Frequency byte_frequency;

struct Needle;
using Find_Fn = size_t (*)(const Needle&, const char*, size_t, size_t);
using Count_Fn = size_t (*)(const char*, const char*);
struct Vector_Fns {
    Find_Fn find;
    Count_Fn count;
};
Vector_Fns vector_fns(int level);
int best_vector_level();
std::atomic<int> forced_vector_level{-1};

// A literal query. A hit needs the query's two rarest bytes at their places: the vector filter
// tests 32 possible starts at once for both, and only where both agree is the query compared.
struct Needle {
    std::string_view query;
    size_t i1 = 0, i2 = 0;  // places of the rarest byte and of the next rarest
    Find_Fn fn;
    Needle(std::string_view q, Find_Fn f) : query(q), fn(f) {
        auto freq = [&](size_t i) { return byte_frequency.per[static_cast<unsigned char>(q[i])]; };
        for (size_t i = 1; i < q.size(); ++i)
            if (freq(i) < freq(i1)) i1 = i;
        i2 = i1 == 0 && q.size() > 1 ? 1 : 0;
        for (size_t i = 0; i < q.size(); ++i)
            if (i != i1 && freq(i) < freq(i2)) i2 = i;
    }
    // The first place at or after from where the query starts, or npos.
    size_t find(std::string_view text, size_t from) const { return fn(*this, text.data(), text.size(), from); }
};

// First-byte memchr and compare: for short stretches and processors without vectors.
size_t find_plain(const Needle& nd, const char* s, size_t size, size_t from) {
    size_t n = nd.query.size();
    if (from > size || n > size - from) return std::string_view::npos;
    const char* at = s + from + nd.i1;
    const char* last = s + size - (n - nd.i1);  // the rare byte's last possible place
    char c = nd.query[nd.i1];
    while (at <= last) {
        const void* hit = std::memchr(at, static_cast<unsigned char>(c), size_t(last - at) + 1);
        if (!hit) break;
        const char* start = static_cast<const char*>(hit) - nd.i1;
        if (std::memcmp(start, nd.query.data(), n) == 0) return size_t(start - s);
        at = static_cast<const char*>(hit) + 1;
    }
    return std::string_view::npos;
}

size_t count_feeds_plain(const char* from, const char* to) {
    size_t total = 0;
    for (; from < to; ++from) total += *from == '\n';
    return total;
}

#if defined(__x86_64__)

// The starts in a block whose two bytes agree with the query's (bit i: start p + i), compared
// with the query in order; the first full match, or npos.
__attribute__((always_inline)) inline size_t check_block(const Needle& nd, const char* s, size_t p, uint32_t mask) {
    while (mask) {
        size_t at = p + size_t(__builtin_ctz(mask));
        if (std::memcmp(s + at, nd.query.data(), nd.query.size()) == 0) return at;
        mask &= mask - 1;
    }
    return std::string_view::npos;
}

// The filter over blocks of W starts; block_mask gives the mask of starts in the block at p.
// Blocks run while all W starts fit; the rest is one last block moved back to end at the text's
// end, with the starts already tested masked off (they hold no match: this only saves comparing
// them again). Always inlined, so that the caller's vector loads are inlined into it too.
template <size_t W, typename Mask>
__attribute__((always_inline)) inline size_t find_blocks(const Needle& nd, const char* s, size_t size, size_t from, Mask&& block_mask) {
    size_t n = nd.query.size();
    if (from > size || n > size - from) return std::string_view::npos;
    if (size - from < n + W - 1) return find_plain(nd, s, size, from);
    const size_t last = size - n - (W - 1);  // the last block whose starts all fit
    size_t p = from;
    for (; p + W <= last; p += 2 * W) {
        uint32_t a = block_mask(p), b = block_mask(p + W);
        if ((a | b) == 0) continue;
        size_t hit = check_block(nd, s, p, a);
        if (hit != std::string_view::npos) return hit;
        hit = check_block(nd, s, p + W, b);
        if (hit != std::string_view::npos) return hit;
    }
    for (; p <= last; p += W) {
        size_t hit = check_block(nd, s, p, block_mask(p));
        if (hit != std::string_view::npos) return hit;
    }
    if (p >= last + W) return std::string_view::npos;
    uint32_t tail = block_mask(last) & (~uint32_t(0) << (p - last));
    return check_block(nd, s, last, tail);
}

size_t find_sse2(const Needle& nd, const char* s, size_t size, size_t from) {
    const __m128i v1 = _mm_set1_epi8(nd.query[nd.i1]), v2 = _mm_set1_epi8(nd.query[nd.i2]);
    const char* a1 = s + nd.i1;
    const char* a2 = s + nd.i2;
    return find_blocks<16>(nd, s, size, from, [&](size_t p) __attribute__((always_inline)) {
        __m128i x = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a1 + p)), v1);
        __m128i y = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a2 + p)), v2);
        return uint32_t(_mm_movemask_epi8(_mm_and_si128(x, y)));
    });
}

__attribute__((target("avx2"))) size_t find_avx2(const Needle& nd, const char* s, size_t size, size_t from) {
    const __m256i v1 = _mm256_set1_epi8(nd.query[nd.i1]), v2 = _mm256_set1_epi8(nd.query[nd.i2]);
    const char* a1 = s + nd.i1;
    const char* a2 = s + nd.i2;
    return find_blocks<32>(nd, s, size, from, [&](size_t p) __attribute__((target("avx2"))) {
        __m256i x = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a1 + p)), v1);
        __m256i y = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a2 + p)), v2);
        return uint32_t(_mm256_movemask_epi8(_mm256_and_si256(x, y)));
    });
}

// Line feeds in [from, to): byte counters summed every 255 blocks.
size_t count_feeds_sse2(const char* from, const char* to) {
    size_t total = 0;
    const __m128i nl = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
    while (size_t(to - from) >= 16) {
        __m128i acc = zero;
        for (int k = 0; k < 255 && size_t(to - from) >= 16; ++k, from += 16)
            acc = _mm_sub_epi8(acc, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), nl));
        __m128i sum = _mm_sad_epu8(acc, zero);
        total += size_t(_mm_cvtsi128_si32(sum)) + size_t(_mm_extract_epi16(sum, 4));
    }
    for (; from < to; ++from) total += *from == '\n';
    return total;
}

__attribute__((target("avx2"))) size_t count_feeds_avx2(const char* from, const char* to) {
    size_t total = 0;
    const __m256i nl = _mm256_set1_epi8('\n'), zero = _mm256_setzero_si256();
    auto feeds = [&](const char* at) __attribute__((target("avx2"))) {
        return _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), nl);
    };
    auto add = [&](__m256i acc) __attribute__((target("avx2"))) {
        __m256i sum = _mm256_sad_epu8(acc, zero);
        total += size_t(_mm256_extract_epi64(sum, 0)) + size_t(_mm256_extract_epi64(sum, 1)) +
                 size_t(_mm256_extract_epi64(sum, 2)) + size_t(_mm256_extract_epi64(sum, 3));
    };
    // 128 bytes a step into two byte counters, each counting at most 254 before it is summed.
    while (size_t(to - from) >= 128) {
        size_t steps = std::min<size_t>(size_t(to - from) / 128, 127);
        __m256i a = zero, b = zero;
        for (size_t k = 0; k < steps; ++k, from += 128) {
            a = _mm256_sub_epi8(a, feeds(from));
            b = _mm256_sub_epi8(b, feeds(from + 32));
            a = _mm256_sub_epi8(a, feeds(from + 64));
            b = _mm256_sub_epi8(b, feeds(from + 96));
        }
        add(a);
        add(b);
    }
    __m256i a = zero;
    for (; size_t(to - from) >= 32; from += 32) a = _mm256_sub_epi8(a, feeds(from));
    add(a);
    for (; from < to; ++from) total += *from == '\n';
    return total;
}

int best_vector_level() {
    static const int level = __builtin_cpu_supports("avx2") ? 2 : 1;
    return level;
}

Vector_Fns vector_fns(int level) {
    if (level >= 2) return {find_avx2, count_feeds_avx2};
    if (level == 1) return {find_sse2, count_feeds_sse2};
    return {find_plain, count_feeds_plain};
}

#else

int best_vector_level() { return 0; }
Vector_Fns vector_fns(int) { return {find_plain, count_feeds_plain}; }

#endif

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
    int level = forced_vector_level.load(std::memory_order_relaxed);
    const Vector_Fns fns = vector_fns(level < 0 ? best_vector_level() : std::min(level, best_vector_level()));
    Needle needle(query, fns.find);
    const char* base = text.data();
    size_t at = 0, counted_to = 0;
    int64_t line = 0;
    while (out.size() < limit) {
        size_t hit = needle.find(text, at);
        if (hit == std::string_view::npos) break;
        // at is the start of a line, so the hit's line starts there or after a feed since.
        const void* feed = hit > at ? memrchr(base + at, '\n', hit - at) : nullptr;
        size_t start = feed ? size_t(static_cast<const char*>(feed) - base) + 1 : at;
        line += int64_t(fns.count(base + counted_to, base + start));
        counted_to = start;
        const void* end_feed = std::memchr(base + hit, '\n', text.size() - hit);
        size_t stop = end_feed ? size_t(static_cast<const char*>(end_feed) - base) : text.size();
        std::string_view l = text.substr(start, stop - start);
        while (!l.empty() && is_space(static_cast<unsigned char>(l.front()))) l.remove_prefix(1);
        while (!l.empty() && is_space(static_cast<unsigned char>(l.back()))) l.remove_suffix(1);
        Fuzzy_Result r;
        r.target = rel_path;
        r.line = line;
        r.title = std::string(l.substr(0, title_bytes));
        r.column = 0;
        out.push_back(std::move(r));
        if (!end_feed) break;
        at = stop + 1;
    }
}

int grep_vector_level() { return best_vector_level(); }

void grep_force_vector_level(int level) { forced_vector_level.store(level, std::memory_order_relaxed); }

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
