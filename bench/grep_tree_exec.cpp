// Project grep over a folder as the popup runs it: the index's walk (not timed), then the whole
// search on the grep worker while this thread takes rows the way a frame does, every 16 ms.
// Prints the search time, the rows, and the longest take (the UI thread's share of a frame).
// Usage: grep_tree_exec FOLDER QUERY [runs]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/project_index.h"
#include "screens/file_screen/grep_worker.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: grep_tree_exec FOLDER QUERY [runs]\n");
        return 2;
    }
    std::string root = argv[1], query = argv[2];
    int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    qv::Project_Index index;
    index.root = root;
    qv::project_index_worker(&index);
    auto paths = index.paths ? index.paths : std::make_shared<const std::vector<std::string>>();
    using clock = std::chrono::steady_clock;
    double best = 1e30, worst_take = 0;
    size_t rows = 0;
    for (int r = 0; r < runs; ++r) {
        qv::Grep_Worker w;
        std::vector<qv::Fuzzy_Result> got;
        auto t0 = clock::now();
        uint64_t job = qv::grep_worker_start(w, paths, root, query);
        for (;;) {
            auto a = clock::now();
            bool done = qv::grep_worker_take(w, job, got);
            double take = std::chrono::duration<double, std::milli>(clock::now() - a).count();
            if (take > worst_take) worst_take = take;
            if (done) break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        double ms = std::chrono::duration<double, std::milli>(clock::now() - t0).count();
        if (ms < best) best = ms;
        rows = got.size();
        qv::grep_worker_stop(w);
    }
    std::printf("files %zu rows %zu best_ms %.1f longest_take_ms %.3f\n", paths->size(), rows, best, worst_take);
    return 0;
}
