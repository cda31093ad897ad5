// The find-file listing over a project index, fast enough for every keystroke: the paths are
// folded once per index snapshot into one flat table, the subsequence filter runs on it with
// memchr, candidates that cannot beat the tenth result are skipped on a floor of their score
// taken from lengths alone (before the filter), and a query that only grows (the old query a
// subsequence of the new one) searches just the paths the old one kept. The rows are exactly those of fuzzy_rank_paths over the same snapshot.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "screens/file_screen/fuzzy_records.h"

namespace qv {

struct Fuzzy_Finder {
    std::shared_ptr<const std::vector<std::string>> paths;  // the snapshot the table is of
    std::string root;
    std::string folded;              // relative paths, ASCII letters folded, back to back
    std::vector<uint32_t> offsets;   // where each starts in folded; one more at the end
    std::vector<uint32_t> source;    // its index in paths
    std::vector<uint16_t> stem_from, stem_size;  // the file name without its extension
    std::vector<uint64_t> bytes_seen;  // per path, one bit per class of byte it holds
    // The previous query (folded) and the table rows whose paths hold it as a subsequence.
    std::string kept_query;
    std::vector<uint32_t> kept;
    bool kept_valid = false;
};

// Builds the table when the snapshot or root differ from the finder's (else keeps it).
void fuzzy_finder_prepare(Fuzzy_Finder& f, std::shared_ptr<const std::vector<std::string>> paths,
                          const std::string& root);
// The best ten for the query, appended to out (which should be empty).
void fuzzy_finder_rank(Fuzzy_Finder& f, std::string_view query, std::vector<Fuzzy_Result>& out);
// Forgets the narrowing (a new popup starts from the whole table).
void fuzzy_finder_forget_query(Fuzzy_Finder& f);
void fuzzy_finder_clear(Fuzzy_Finder& f);

}  // namespace qv
