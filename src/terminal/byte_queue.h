// A bounded ring of bytes between one producer thread and one consumer thread. Writers block
// while it is full; closing it releases every waiter and makes later writes fail.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

// Leaves new bytes uninitialised, so a large queue costs memory only as far as it is ever filled.
template <typename T>
struct Uninitialised_Allocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = Uninitialised_Allocator<U>;
    };
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

struct Byte_Queue {
    std::vector<uint8_t, Uninitialised_Allocator<uint8_t>> buffer;  // its size is the capacity
    int64_t head = 0;             // oldest unread byte
    int64_t count = 0;            // unread bytes
    std::mutex lock;              // guards every field here, and the session's output-ended flag
    std::condition_variable wake; // notified when bytes are taken out and after every write
    bool closed = false;
};

// Allocates the buffer of the capacity (its pages are touched only as bytes arrive); false
// (capacity 0) when memory runs out.
bool queue_init(Byte_Queue& q, int64_t capacity);
void queue_destroy(Byte_Queue& q);

// Appends every byte, waiting while the queue is full. True when all were queued; false when the
// queue was or became closed (bytes queued before the close stay queued). A zero-capacity queue
// fails at once instead of waiting forever.
bool queue_write(Byte_Queue& q, std::span<const uint8_t> bytes);
bool queue_write(Byte_Queue& q, std::string_view bytes);

// Appends what fits now without waiting; the number of bytes queued (0 when closed).
int64_t queue_write_some(Byte_Queue& q, std::span<const uint8_t> bytes);

// Takes up to out.size() bytes without waiting, in order, copying across the wrap; wakes a
// writer waiting for room. The number taken.
int64_t queue_take(Byte_Queue& q, std::span<uint8_t> out);

// Takes up to out.size() bytes, waiting while the queue is empty and open. 0 only once the queue
// is closed: the consumer then stops, even with bytes left.
int64_t queue_read(Byte_Queue& q, std::span<uint8_t> out);

// Sets closed under the lock and wakes every waiter.
void queue_close(Byte_Queue& q);

// Unread bytes now.
int64_t queue_count(Byte_Queue& q);

}  // namespace qv
