#include "screens/file_screen/fuzzy_finder.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/frame_schedule.h"
#include "screens/file_screen/file_fuzzy.h"

namespace qv {

namespace {

constexpr size_t kept_max = 10;

inline char fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

std::string folded_copy(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = fold(c);
    return out;
}

// Classes of folded bytes for the quick test that a path holds every byte of the query.
inline uint64_t byte_bit(unsigned char c) {
    if (c >= 'a' && c <= 'z') return uint64_t(1) << (c - 'a');
    if (c >= '0' && c <= '9') return uint64_t(1) << (26 + c - '0');
    return uint64_t(1) << (36 + c % 28);
}

// Per byte: its folded form and the bit of its folded class.
struct Byte_Tables {
    unsigned char fold[256];
    uint64_t bit[256];
    Byte_Tables() {
        for (int c = 0; c < 256; ++c) {
            fold[c] = static_cast<unsigned char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
            bit[c] = byte_bit(fold[c]);
        }
    }
};
const Byte_Tables tables;

uint64_t bytes_mask(std::string_view s) {
    uint64_t m = 0;
    for (char c : s) m |= byte_bit(static_cast<unsigned char>(c));
    return m;
}

// Both sides already folded.
bool subsequence_folded(std::string_view query, const char* at, const char* end) {
    for (char c : query) {
        const void* hit = std::memchr(at, static_cast<unsigned char>(c), size_t(end - at));
        if (!hit) return false;
        at = static_cast<const char*>(hit) + 1;
    }
    return true;
}

// Mirrors fuzzy_score_below's cases (q folded, the path's stem folded at stem): the score is the
// length term when the stem starts with the query; otherwise an edit distance, which is at least
// the difference of the compared lengths (and at least 1 against the stem, which would be equal
// and so a prefix at 0), times 1000 plus the length term. slash: q holds a '/'.
inline int64_t score_floor(std::string_view q, bool slash, size_t length, size_t stem_size, const char* stem) {
    constexpr size_t cap = 192;
    int64_t length_term = int64_t(std::min<size_t>(length, 999));
    bool on_stem = !slash && q.size() <= stem_size;
    // A prefix of the stem needs a query no longer than it, and no '/' (a stem holds none).
    if (on_stem && stem[0] == q[0] && std::memcmp(stem, q.data(), q.size()) == 0) return length_term;
    size_t target = on_stem ? stem_size : length;
    int64_t cut_off = int64_t(q.size() > cap ? q.size() - cap : 0) + int64_t(target > cap ? target - cap : 0);
    size_t a = std::min(q.size(), cap), b = std::min(target, cap);
    int64_t distance = int64_t(a > b ? a - b : b - a) + cut_off;
    if (on_stem) distance = std::max<int64_t>(distance, 1);
    return distance * 1000 + length_term;
}

// Edit distance between a folded query of 1 to 64 bytes and a folded text, one machine word per
// text byte (the bit-vector form of the same Levenshtein table the score uses: every cell of
// the query's column kept as +1/-1 steps in two words).
struct Query_Bits {
    uint64_t eq[256];
    uint64_t last = 0;
};

void query_bits(std::string_view q, Query_Bits& b) {
    std::memset(b.eq, 0, sizeof b.eq);
    for (size_t i = 0; i < q.size(); ++i) b.eq[static_cast<unsigned char>(q[i])] |= uint64_t(1) << i;
    b.last = uint64_t(1) << (q.size() - 1);
}

int64_t bit_distance(const Query_Bits& b, size_t m, std::string_view t) {
    uint64_t pv = m == 64 ? ~uint64_t(0) : (uint64_t(1) << m) - 1, mv = 0;
    int64_t score = int64_t(m);
    for (char c : t) {
        uint64_t eq = b.eq[static_cast<unsigned char>(c)];
        uint64_t xv = eq | mv;
        uint64_t xh = (((eq & pv) + pv) ^ pv) | eq;
        uint64_t ph = mv | ~(xh | pv);
        uint64_t mh = pv & xh;
        if (ph & b.last) ++score;
        else if (mh & b.last) --score;
        // The top row counts up by one per text byte.
        ph = (ph << 1) | 1;
        mh <<= 1;
        pv = mh | ~(xv | ph);
        mv = ph & xv;
    }
    return score;
}

// fuzzy_score_below for a folded candidate, with the distance from bit_distance when the query
// fits one word.
int64_t finder_score(std::string_view query, std::string_view q, const Query_Bits& bits, std::string_view candidate,
                     size_t stem_from, size_t stem_size, int64_t limit) {
    constexpr size_t cap = 192;
    if (q.empty() || q.size() > 64) return fuzzy_score_below(query, candidate, limit);
    int64_t length_term = int64_t(std::min<size_t>(candidate.size(), 999));
    std::string_view stem = candidate.substr(stem_from, stem_size);
    if (q.size() <= stem.size() && stem.compare(0, q.size(), q) == 0) return length_term;
    bool on_stem = q.size() <= stem.size() && q.find('/') == std::string_view::npos;
    std::string_view target = on_stem ? stem : candidate;
    int64_t cut_off = target.size() > cap ? int64_t(target.size() - cap) : 0;
    int64_t distance = bit_distance(bits, q.size(), target.substr(0, std::min(target.size(), cap))) + cut_off;
    return distance * 1000 + length_term;
}

}  // namespace

struct Fuzzy_Table_Worker {
    std::mutex lock;
    std::condition_variable wake;
    // Under lock: the newest request (its job number, mirrored in latest for the build's checks)
    // and, once built, its table.
    bool asked = false;
    std::shared_ptr<const std::vector<std::string>> paths;
    std::string root;
    uint64_t job = 0;
    std::atomic<uint64_t> latest{0};
    std::shared_ptr<const Fuzzy_Finder_Table> built;
    bool quit = false;
    std::thread thread;
};

namespace {

void table_worker_main(Fuzzy_Table_Worker* w) {
    std::unique_lock<std::mutex> g(w->lock);
    uint64_t done = 0;
    for (;;) {
        w->wake.wait(g, [&] { return w->quit || (w->asked && w->job != done); });
        if (w->quit) return;
        uint64_t job = done = w->job;
        std::shared_ptr<const std::vector<std::string>> paths = w->paths;
        std::string root = w->root;
        g.unlock();
        std::shared_ptr<const Fuzzy_Finder_Table> table = fuzzy_finder_build(std::move(paths), root, &w->latest, job);
        g.lock();
        // A table of a replaced request is dropped: the newer one is built next.
        if (table && w->job == job && !w->quit) {
            w->built = std::move(table);
            frame_request();
        }
    }
}

// Replaces the request; nothing is asked when paths is null and asked is false.
void table_worker_ask(Fuzzy_Table_Worker& w, bool asked, std::shared_ptr<const std::vector<std::string>> paths,
                      const std::string& root) {
    w.asked = asked;
    w.paths = std::move(paths);
    w.root = root;
    w.built.reset();
    w.latest.store(++w.job, std::memory_order_relaxed);
}

void take_table(Fuzzy_Finder& f, std::shared_ptr<const Fuzzy_Finder_Table> table) {
    f.table = std::move(table);
    fuzzy_finder_forget_query(f);
}

}  // namespace

void Fuzzy_Table_Worker_Stop::operator()(Fuzzy_Table_Worker* w) const {
    {
        std::lock_guard<std::mutex> g(w->lock);
        w->quit = true;
        table_worker_ask(*w, false, nullptr, {});
    }
    w->wake.notify_one();
    if (w->thread.joinable()) w->thread.join();
    delete w;
}

void fuzzy_finder_forget_query(Fuzzy_Finder& f) {
    f.kept_query.clear();
    f.kept.clear();
    f.kept_valid = false;
}

void fuzzy_finder_clear(Fuzzy_Finder& f) {
    f.table.reset();
    fuzzy_finder_forget_query(f);
    if (!f.worker) return;
    std::lock_guard<std::mutex> g(f.worker->lock);
    table_worker_ask(*f.worker, false, nullptr, {});
}

bool fuzzy_finder_has_table_of(const Fuzzy_Finder& f, const std::shared_ptr<const std::vector<std::string>>& paths) {
    return f.table && f.table->paths == paths;
}

void fuzzy_finder_prepare(Fuzzy_Finder& f, std::shared_ptr<const std::vector<std::string>> paths,
                          const std::string& root) {
    if (f.table && f.table->paths == paths && f.table->root == root) return;
    take_table(f, fuzzy_finder_build(std::move(paths), root));
}

bool fuzzy_finder_request(Fuzzy_Finder& f, std::shared_ptr<const std::vector<std::string>> paths,
                          const std::string& root) {
    if (f.table && f.table->paths == paths && f.table->root == root) return true;
    // A table of another root is never shown for this one.
    if (f.table && f.table->root != root) take_table(f, nullptr);
    if (!f.worker) f.worker.reset(new Fuzzy_Table_Worker);
    Fuzzy_Table_Worker& w = *f.worker;
    std::shared_ptr<const Fuzzy_Finder_Table> done;
    {
        std::lock_guard<std::mutex> g(w.lock);
        if (w.built && w.built->paths == paths && w.built->root == root) {
            done = std::move(w.built);
        } else if (!w.asked || w.paths != paths || w.root != root) {
            table_worker_ask(w, true, std::move(paths), root);
            if (!w.thread.joinable()) w.thread = std::thread(table_worker_main, &w);
            w.wake.notify_one();
        }
    }
    if (!done) return false;
    take_table(f, std::move(done));
    return true;
}

bool fuzzy_finder_take_built(Fuzzy_Finder& f) {
    if (!f.worker) return false;
    std::shared_ptr<const Fuzzy_Finder_Table> done;
    {
        std::lock_guard<std::mutex> g(f.worker->lock);
        done = std::move(f.worker->built);
    }
    if (!done) return false;
    take_table(f, std::move(done));
    return true;
}

std::shared_ptr<const Fuzzy_Finder_Table> fuzzy_finder_build(std::shared_ptr<const std::vector<std::string>> paths,
                                                             const std::string& root,
                                                             const std::atomic<uint64_t>* latest, uint64_t job) {
    auto t = std::make_shared<Fuzzy_Finder_Table>();
    t->paths = std::move(paths);
    t->root = root;
    if (!t->paths) return t;
    const std::vector<std::string>& list = *t->paths;
    size_t bytes = 0;
    for (const std::string& p : list) bytes += p.size();
    t->folded.resize(bytes);
    t->offsets.reserve(list.size() + 1);
    t->source.reserve(list.size());
    t->stem_from.reserve(list.size());
    t->stem_size.reserve(list.size());
    t->bytes_seen.reserve(list.size());
    size_t used = 0;
    std::string rel;
    for (size_t i = 0; i < list.size(); ++i) {
        // A build for a request that was replaced stops within a few thousand paths.
        if (latest && (i & 4095) == 0 && latest->load(std::memory_order_relaxed) != job) return nullptr;
        const std::string& path = list[i];
        std::string_view r;
        // Paths under the root (all the index walks) are cut in place; anything else goes the
        // lexical way.
        if (!root.empty() && root.back() != '/' && path.size() > root.size() + 1 && path[root.size()] == '/' &&
            path.compare(0, root.size(), root) == 0) {
            r = std::string_view(path).substr(root.size() + 1);
        } else {
            if (!fuzzy_relative_to_root(root, path, rel)) continue;
            r = rel;
        }
        if (r.size() > 65535) continue;  // no such path fits a file system
        if (used + r.size() > t->folded.size()) t->folded.resize(used + r.size());
        char* out = t->folded.data() + used;
        uint64_t seen = 0;
        for (size_t k = 0; k < r.size(); ++k) {
            unsigned char c = static_cast<unsigned char>(r[k]);
            out[k] = char(tables.fold[c]);
            seen |= tables.bit[c];
        }
        size_t base = r.size();
        while (base > 0 && r[base - 1] != '/' && r[base - 1] != '\\') --base;
        size_t dot = r.rfind('.');
        size_t stem_end = (dot == std::string_view::npos || dot <= base) ? r.size() : dot;
        t->offsets.push_back(uint32_t(used));
        t->source.push_back(uint32_t(i));
        t->stem_from.push_back(uint16_t(base));
        t->stem_size.push_back(uint16_t(stem_end - base));
        t->bytes_seen.push_back(seen);
        used += r.size();
    }
    t->folded.resize(used);
    t->offsets.push_back(uint32_t(used));
    return t;
}

void fuzzy_finder_rank(Fuzzy_Finder& f, std::string_view query, std::vector<Fuzzy_Result>& out) {
    if (!f.table || !f.table->paths) return;
    const Fuzzy_Finder_Table& t = *f.table;
    std::string q = folded_copy(query);
    uint64_t need = bytes_mask(q);
    bool slash = q.find('/') != std::string::npos;
    Query_Bits bits;
    if (!q.empty() && q.size() <= 64) query_bits(q, bits);
    // The score folds both sides itself, so scoring the folded path gives the same number.
    bool narrow = f.kept_valid && file_fuzzy_subsequence(f.kept_query, q);
    size_t rows = t.source.size();
    size_t count = narrow ? f.kept.size() : rows;
    std::vector<uint32_t> kept;
    kept.reserve(count);
    const char* base = t.folded.data();
    int64_t worst = INT64_MAX;  // of the ten kept, once there are ten
    std::string rel;
    for (size_t k = 0; k < count; ++k) {
        uint32_t row = narrow ? f.kept[k] : uint32_t(k);
        const char* at = base + t.offsets[row];
        const char* end = base + t.offsets[row + 1];
        size_t length = size_t(end - at);
        // The length term alone is the cheapest floor, and usually enough once the ten are good.
        if (!q.empty() && out.size() >= kept_max && int64_t(std::min<size_t>(length, 999)) >= worst) {
            kept.push_back(row);
            continue;
        }
        if (!q.empty() && out.size() >= kept_max) {
            // A floor under the score from lengths alone: a candidate that cannot beat the worst
            // of ten is passed over before the filter (it stays among those the next, longer
            // query looks at, which filters it then).
            int64_t floor = score_floor(q, slash, length, t.stem_size[row], at + t.stem_from[row]);
            if (floor >= worst) {
                kept.push_back(row);
                continue;
            }
        }
        if (!q.empty() && ((t.bytes_seen[row] & need) != need || !subsequence_folded(q, at, end))) continue;
        kept.push_back(row);
        if (out.size() >= kept_max && q.empty()) continue;  // every score is 0: the first ten stay
        std::string_view candidate(at, length);
        int64_t score = finder_score(query, q, bits, candidate, t.stem_from[row], t.stem_size[row], worst);
        if (score >= worst) continue;
        Fuzzy_Result r;
        r.score = score;
        if (!fuzzy_relative_to_root(t.root, (*t.paths)[t.source[row]], rel)) continue;
        r.target = rel;
        fuzzy_ranked_insert(out, std::move(r));
        if (out.size() >= kept_max) {
            worst = 0;
            for (const Fuzzy_Result& x : out) worst = std::max(worst, x.score);
        }
    }
    f.kept = std::move(kept);
    f.kept_query = std::move(q);
    f.kept_valid = true;
}

}  // namespace qv
