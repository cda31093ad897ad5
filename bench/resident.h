// The process's resident memory, for benchmarks that report memory beside time.
#pragma once

#include <cstdio>
#include <unistd.h>

namespace qv {

inline long rss_kib() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace qv
