// Ranking of candidates by the finder: edit distance to the typed query, far above length.
#include <algorithm>
#include <climits>

#include "screens/file_screen/file_fuzzy.h"

namespace qv {

namespace {

constexpr size_t max_distance_bytes = 192;
constexpr size_t max_kept = 10;

inline unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

bool starts_with_folded(std::string_view s, std::string_view prefix) {
    if (prefix.size() > s.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (fold(s[i]) != fold(prefix[i])) return false;
    return true;
}

// One row of counters, rewritten for each query byte; both texts are at most 192 bytes here.
// The smallest counter of a row never decreases below it, so once it passes `give_up` the
// distance is known to be larger and the rest is skipped.
int64_t levenshtein(std::string_view a, std::string_view b, int64_t give_up) {
    uint16_t row[max_distance_bytes + 1];
    unsigned char fb[max_distance_bytes];
    for (size_t j = 0; j < b.size(); ++j) fb[j] = fold(static_cast<unsigned char>(b[j]));
    for (size_t j = 0; j <= b.size(); ++j) row[j] = uint16_t(j);
    for (size_t i = 1; i <= a.size(); ++i) {
        uint16_t diag = row[0];
        row[0] = uint16_t(i);
        uint16_t low = row[0];
        unsigned char ca = fold(static_cast<unsigned char>(a[i - 1]));
        for (size_t j = 1; j <= b.size(); ++j) {
            uint16_t up = row[j];
            uint16_t v = uint16_t(diag + (ca == fb[j - 1] ? 0 : 1));
            v = std::min<uint16_t>(v, uint16_t(up + 1));
            v = std::min<uint16_t>(v, uint16_t(row[j - 1] + 1));
            row[j] = v;
            low = std::min(low, v);
            diag = up;
        }
        if (low > give_up) return low;
    }
    return row[b.size()];
}

int64_t sort_key(const Fuzzy_Result& r) { return int64_t(r.target.size() + r.title.size()); }

}  // namespace

// The score when it is below `limit`; otherwise some value at or above it (never below the
// true score's bucket), which is all a full best-ten list needs to drop a candidate.
int64_t fuzzy_score_below(std::string_view query, std::string_view candidate, int64_t limit) {
    if (query.empty()) return 0;
    size_t from = candidate.size();
    while (from > 0 && candidate[from - 1] != '/' && candidate[from - 1] != '\\') --from;
    std::string_view base = candidate.substr(from);
    if (candidate.empty()) base = ".";
    size_t dot = base.rfind('.');
    std::string_view stem = (dot == std::string_view::npos || dot == 0) ? base : base.substr(0, dot);
    int64_t length_term = int64_t(std::min<size_t>(candidate.size(), 999));
    if (query.size() <= stem.size() && starts_with_folded(stem, query)) return length_term;
    bool on_stem = query.size() <= stem.size() && query.find('/') == std::string_view::npos;
    std::string_view target = on_stem ? stem : candidate;
    std::string_view q = query.substr(0, std::min(query.size(), max_distance_bytes));
    std::string_view t = target.substr(0, std::min(target.size(), max_distance_bytes));
    int64_t cut_off = 0;
    if (query.size() > max_distance_bytes) cut_off += int64_t(query.size() - max_distance_bytes);
    if (target.size() > max_distance_bytes) cut_off += int64_t(target.size() - max_distance_bytes);
    // The largest table distance that still scores below the limit.
    int64_t give_up = limit == INT64_MAX ? INT64_MAX : (limit - 1 - length_term) / 1000 - cut_off;
    if (limit != INT64_MAX && limit - 1 - length_term < 0) return limit;
    int64_t lower = int64_t(q.size() > t.size() ? q.size() - t.size() : t.size() - q.size());
    if (lower > give_up) return limit;
    int64_t distance = levenshtein(q, t, give_up) + cut_off;
    int64_t score = distance * 1000 + length_term;
    return score < limit ? score : std::max(score, limit);
}

int64_t file_fuzzy_score(std::string_view query, std::string_view candidate) {
    return fuzzy_score_below(query, candidate, INT64_MAX);
}

bool file_fuzzy_subsequence(std::string_view query, std::string_view text) {
    size_t at = 0;
    for (char c : query) {
        unsigned char q = fold(static_cast<unsigned char>(c));
        while (at < text.size() && fold(static_cast<unsigned char>(text[at])) != q) ++at;
        if (at == text.size()) return false;
        ++at;
    }
    return true;
}

void fuzzy_ranked_insert(std::vector<Fuzzy_Result>& list, Fuzzy_Result&& result) {
    if (list.size() < max_kept) {
        if (list.capacity() == list.size()) list.reserve(std::max<size_t>(8, list.capacity() * 2));
        list.push_back(std::move(result));
    } else {
        size_t worst = 0;
        for (size_t i = 1; i < list.size(); ++i)
            if (list[i].score > list[worst].score) worst = i;
        if (result.score >= list[worst].score) {
            file_fuzzy_free_result(result);
            return;
        }
        file_fuzzy_free_result(list[worst]);
        list[worst] = std::move(result);
    }
    // Insertion sort: stable, and the list is at most ten long.
    for (size_t i = 1; i < list.size(); ++i) {
        for (size_t j = i; j > 0; --j) {
            const Fuzzy_Result& a = list[j - 1];
            const Fuzzy_Result& b = list[j];
            bool after = a.score > b.score || (a.score == b.score && sort_key(a) > sort_key(b));
            if (!after) break;
            std::swap(list[j - 1], list[j]);
        }
    }
}

void file_fuzzy_ranked_insert(File_Screen* fs, Fuzzy_Result&& result) {
    if (!fs) {
        file_fuzzy_free_result(result);
        return;
    }
    fuzzy_ranked_insert(fs->fuzzy_results, std::move(result));
}

}  // namespace qv
