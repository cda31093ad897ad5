// Small helpers shared by the platform layer's process code.
#pragma once
#include <sys/wait.h>
#include <time.h>

#include <cstdint>
#include <string>

namespace qv::posix_detail {

inline int64_t now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

inline void set_error(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// An exit status as a shell reports it: the code, or 128 plus the signal.
inline int decode_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace qv::posix_detail
