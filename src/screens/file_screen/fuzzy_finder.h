// The find-file listing over a project index, fast enough for every keystroke: the paths are
// folded once per index snapshot into one flat table, the subsequence filter runs on it with
// memchr, candidates that cannot beat the tenth result are skipped on a floor of their score
// taken from lengths alone (before the filter), and a query that only grows (the old query a
// subsequence of the new one) searches just the paths the old one kept. The rows are exactly
// those of fuzzy_rank_paths over the same snapshot.
//
// The table of a new snapshot is built on the finder's worker thread (fuzzy_finder_request), so
// no frame waits for it; fuzzy_finder_prepare builds it inline.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "screens/file_screen/fuzzy_records.h"

namespace qv {

// One snapshot's relative paths folded into a flat table. Never changed once built, so a worker
// builds it and hands it over whole.
struct Fuzzy_Finder_Table {
    std::shared_ptr<const std::vector<std::string>> paths;  // the snapshot the table is of
    std::string root;
    std::string folded;              // relative paths, ASCII letters folded, back to back
    std::vector<uint32_t> offsets;   // where each starts in folded; one more at the end
    std::vector<uint32_t> source;    // its index in paths
    std::vector<uint16_t> stem_from, stem_size;  // the file name without its extension
    std::vector<uint64_t> bytes_seen;  // per path, one bit per class of byte it holds
};

// Builds the table. With latest, the build gives up (returning null) as soon as latest no
// longer holds job: a newer snapshot was asked for, or none.
std::shared_ptr<const Fuzzy_Finder_Table> fuzzy_finder_build(std::shared_ptr<const std::vector<std::string>> paths,
                                                             const std::string& root,
                                                             const std::atomic<uint64_t>* latest = nullptr,
                                                             uint64_t job = 0);

struct Fuzzy_Table_Worker;
struct Fuzzy_Table_Worker_Stop {
    void operator()(Fuzzy_Table_Worker* w) const;  // stops its build and joins it
};

struct Fuzzy_Finder {
    std::shared_ptr<const Fuzzy_Finder_Table> table;  // the one ranked, of the newest snapshot built
    // The previous query (folded) and the table rows whose paths hold it as a subsequence.
    std::string kept_query;
    std::vector<uint32_t> kept;
    bool kept_valid = false;
    std::unique_ptr<Fuzzy_Table_Worker, Fuzzy_Table_Worker_Stop> worker;  // made by the first request
};

// Builds the table here when the snapshot or root differ from the table's (else keeps it).
void fuzzy_finder_prepare(Fuzzy_Finder& f, std::shared_ptr<const std::vector<std::string>> paths,
                          const std::string& root);
// Asks for the table of this snapshot without building it on this thread. True when the
// finder's table is of it, taking over the one the worker built if it is done. Otherwise the
// worker builds it (a newer request replaces an older one) and calls frame_request when done;
// meanwhile the finder keeps the table it had, of an older snapshot of the same root, or none.
bool fuzzy_finder_request(Fuzzy_Finder& f, std::shared_ptr<const std::vector<std::string>> paths,
                          const std::string& root);
// Takes over a table the worker finished for the newest request; true when it did (the listing
// shown is then of an older table and should be made again). Cheap: one lock, no copy.
bool fuzzy_finder_take_built(Fuzzy_Finder& f);
// True when the finder's table is of this snapshot.
bool fuzzy_finder_has_table_of(const Fuzzy_Finder& f, const std::shared_ptr<const std::vector<std::string>>& paths);
// The best ten for the query, appended to out (which should be empty); nothing without a table.
void fuzzy_finder_rank(Fuzzy_Finder& f, std::string_view query, std::vector<Fuzzy_Result>& out);
// Forgets the narrowing (a new popup starts from the whole table).
void fuzzy_finder_forget_query(Fuzzy_Finder& f);
// Drops the table and any build asked for (another project is bound); the worker stays.
void fuzzy_finder_clear(Fuzzy_Finder& f);

}  // namespace qv
