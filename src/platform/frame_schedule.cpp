#include "platform/frame_schedule.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <shared_mutex>

namespace qv {

namespace {

std::atomic<bool> g_requested{false};
std::atomic<int64_t> g_deadline{INT64_MAX};
// Set while the loop waits: only then does a request need to interrupt it (the loop looks at
// the flag and the deadline again after setting this, so no request falls between).
std::atomic<bool> g_waiting{false};
std::atomic<int64_t> g_wait_until{INT64_MAX};  // when the current wait ends by itself
// Held shared while the waker runs, exclusively while it is replaced: a worker's call never
// reaches a window system that has already been shut down.
std::shared_mutex g_waker_lock;
void (*g_waker)() = nullptr;

void wake() {
    if (!g_waiting.load()) return;
    std::shared_lock lock(g_waker_lock);
    if (g_waker) g_waker();
}

}  // namespace

int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void frame_request() {
    // Only the first request since the loop last looked wakes it: a stream of output costs one
    // wake-up per frame, not one per chunk.
    if (!g_requested.exchange(true)) wake();
}

void frame_wake_at(int64_t t) {
    int64_t cur = g_deadline.load(std::memory_order_relaxed);
    bool earlier = false;
    while (t < cur && !(earlier = g_deadline.compare_exchange_weak(cur, t))) {
    }
    // A loop already waiting computed its timeout from the old deadline; one that wakes up
    // before this time anyway needs no interrupting.
    if (earlier && t < g_wait_until.load()) wake();
}

void frame_wake_after(double seconds) {
    if (!(seconds > 0)) {
        frame_request();
        return;
    }
    if (seconds > 1e6) seconds = 1e6;
    frame_wake_at(steady_now_ns() + int64_t(seconds * 1e9));
}

void frame_set_waker(void (*waker)()) {
    std::unique_lock lock(g_waker_lock);
    g_waker = waker;
}

Frame_Due frame_schedule_take() {
    Frame_Due d;
    d.requested = g_requested.exchange(false);
    d.deadline_ns = g_deadline.exchange(INT64_MAX);
    return d;
}

bool frame_wait_begin(int64_t until_ns) {
    g_wait_until.store(until_ns);
    g_waiting.store(true);
    if (g_requested.load() || g_deadline.load() < until_ns) {
        g_waiting.store(false);
        return false;
    }
    return true;
}

void frame_wait_end() { g_waiting.store(false); }

}  // namespace qv
