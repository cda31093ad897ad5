/*
 * Moves bytes through a fixed ring guarded by one mutex and one condition variable. The write
 * position is derived as (head + count) % capacity rather than stored, which keeps a full ring
 * distinct from an empty one. The public functions take the lock and leave the copying to the two
 * _locked helpers, which expect it to be held. Writers waiting for room and readers waiting for
 * bytes sleep on the same variable, hence notify_all and a fresh look at the condition after each
 * wake. queue_init has to come first, since a queue without a buffer accepts nothing.
 */
#include "terminal/byte_queue.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace qv {

namespace {

// Copies n unread bytes out from head, in at most two pieces, and frees their room.
void take_locked(Byte_Queue& q, uint8_t* out, int64_t n) {
    int64_t capacity = int64_t(q.buffer.size());
    // With capacity 8, head 6 and n 5, two bytes come from offset 6 and three from offset 0,
    // leaving head at 3.
    int64_t first = std::min(n, capacity - q.head);
    std::memcpy(out, q.buffer.data() + q.head, size_t(first));
    if (n > first) std::memcpy(out + first, q.buffer.data(), size_t(n - first));
    // The capacity can't be zero here, because both callers get this far only with unread bytes.
    q.head = (q.head + n) % capacity;
    q.count -= n;
}

// Appends as much of bytes as fits now; the number appended.
int64_t put_locked(Byte_Queue& q, const uint8_t* data, int64_t length) {
    int64_t capacity = int64_t(q.buffer.size());
    int64_t written = 0;
    while (written < length && q.count < capacity) {
        int64_t tail = (q.head + q.count) % capacity;
        // The smallest of what is left, the free room and the run up to the buffer's end. With
        // capacity 8, head 5, count 1 and five bytes, the first pass puts 2 at offset 6 and the
        // second 3 at offset 0.
        int64_t n = std::min({length - written, capacity - q.count, capacity - tail});
        std::memcpy(q.buffer.data() + tail, data + written, size_t(n));
        q.count += n;
        written += n;
    }
    return written;
}

}  // namespace

bool queue_init(Byte_Queue& q, int64_t capacity) {
    std::lock_guard<std::mutex> g(q.lock);
    q.head = 0;
    q.count = 0;
    q.closed = false;
    try {
        q.buffer.clear();
        q.buffer.resize(size_t(std::max<int64_t>(capacity, 0)));
    } catch (const std::bad_alloc&) {
        q.buffer.clear();
        return false;
    }
    return capacity > 0;
}

void queue_destroy(Byte_Queue& q) {
    std::lock_guard<std::mutex> g(q.lock);
    // Swapping with an empty vector gives the memory back, while clear() would keep it allocated.
    decltype(q.buffer)().swap(q.buffer);
    q.head = 0;
    q.count = 0;
    q.closed = false;
}

bool queue_write(Byte_Queue& q, std::span<const uint8_t> bytes) {
    std::unique_lock<std::mutex> g(q.lock);
    int64_t capacity = int64_t(q.buffer.size());
    int64_t length = int64_t(bytes.size());
    int64_t written = 0;
    while (written < length) {
        while (q.count == capacity) {
            if (q.closed || capacity == 0) return false;
            // Bytes queued by earlier passes of this call haven't been announced yet. Without this
            // wake a reader could sleep on while the writer waits for it to make room.
            q.wake.notify_all();
            q.wake.wait(g);
        }
        // The queue can have room and still be closed, which the check in the wait loop doesn't
        // see.
        if (q.closed) return false;
        written += put_locked(q, bytes.data() + written, length - written);
    }
    q.wake.notify_all();
    return true;
}

bool queue_write(Byte_Queue& q, std::string_view bytes) {
    return queue_write(q, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

int64_t queue_write_some(Byte_Queue& q, std::span<const uint8_t> bytes) {
    std::lock_guard<std::mutex> g(q.lock);
    if (q.closed || q.buffer.empty()) return 0;
    int64_t n = put_locked(q, bytes.data(), int64_t(bytes.size()));
    if (n > 0) q.wake.notify_all();
    return n;
}

int64_t queue_take(Byte_Queue& q, std::span<uint8_t> out) {
    std::lock_guard<std::mutex> g(q.lock);
    int64_t n = std::min(int64_t(out.size()), q.count);
    if (n < 1) return 0;
    take_locked(q, out.data(), n);
    q.wake.notify_all();
    return n;
}

int64_t queue_read(Byte_Queue& q, std::span<uint8_t> out) {
    if (out.empty()) return 0;
    std::unique_lock<std::mutex> g(q.lock);
    while (q.count == 0 && !q.closed) q.wake.wait(g);
    if (q.closed) return 0;
    int64_t n = std::min(int64_t(out.size()), q.count);
    take_locked(q, out.data(), n);
    q.wake.notify_all();
    return n;
}

void queue_close(Byte_Queue& q) {
    std::lock_guard<std::mutex> g(q.lock);
    q.closed = true;
    q.wake.notify_all();
}

int64_t queue_count(Byte_Queue& q) {
    std::lock_guard<std::mutex> g(q.lock);
    return q.count;
}

}  // namespace qv
