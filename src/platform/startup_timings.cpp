#include "platform/startup_timings.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qv {

namespace {

// Read once, before main: the marks then need no lock and no environment look-up.
const bool enabled = [] {
    const char* v = std::getenv("QUORVEL_STARTUP_TIMINGS");
    return v && *v && std::strcmp(v, "0") != 0;
}();

// The process's start from /proc (in clock ticks since boot), on the boot-based clock: what exec,
// the dynamic loader and static initialisers took before the first mark.
double process_start_ms() {
    FILE* f = std::fopen("/proc/self/stat", "r");
    if (!f) return -1;
    char buf[1024];
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    // Field 22, counted after the command name's closing parenthesis (which may hold spaces).
    const char* p = std::strrchr(buf, ')');
    if (!p) return -1;
    int field = 2;
    for (++p; *p && field < 22; ++p)
        if (*p == ' ') ++field;
    long long ticks = std::strtoll(p, nullptr, 10);
    return double(ticks) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

double boot_now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

}  // namespace

void startup_mark(std::string_view step) {
    if (!enabled) return;
    static const double first = [] {
        double now = boot_now_ms(), began = process_start_ms();
        // The process's start is known to a clock tick only (10 ms), so it is said once.
        if (began >= 0) std::fprintf(stderr, "startup: the process began about %.0f ms before the first mark\n", now - began);
        return now;
    }();
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    double cpu_ms = double(cpu.tv_sec) * 1000.0 + double(cpu.tv_nsec) / 1e6;
    std::fprintf(stderr, "startup: %7.1f ms (thread CPU %7.1f ms) %.*s\n", boot_now_ms() - first, cpu_ms,
                 int(step.size()), step.data());
}

}  // namespace qv
