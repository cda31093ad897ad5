/*
 * Exercises a bounded ring of bytes that one thread fills and another empties. queue_write waits
 * until all its bytes are in or the queue is closed, while queue_write_some stores what fits and
 * returns the count; on the other side queue_read waits for bytes and queue_take does not. Closing
 * wakes both sides but leaves queued bytes to be taken. The tests join their threads before they
 * destroy a queue.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "terminal/byte_queue.h"

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<uint8_t> pattern(size_t n, uint32_t seed = 1) {
    std::vector<uint8_t> v(n);
    // The i >> 8 term keeps the pattern from repeating every 256 bytes: with seed 1, byte 0 is 7
    // and byte 256 is 8. Data shifted by a whole block is therefore noticed.
    for (size_t i = 0; i < n; i++) v[i] = uint8_t((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
    return v;
}

// Waits (bounded) until the queue holds `want` bytes.
bool wait_count(Byte_Queue& q, int64_t want) {
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        if (queue_count(q) == want) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(Byte_Queue, BoundsAndWrapAroundKeepTheOrder) {
    Byte_Queue q;
    ASSERT_TRUE(queue_init(q, 8));
    EXPECT_EQ(q.buffer.size(), 8u);
    auto data = pattern(10);
    EXPECT_EQ(queue_write_some(q, std::span(data).subspan(0, 10)), 8);  // only the capacity fits
    EXPECT_EQ(queue_write_some(q, std::span(data).subspan(8, 2)), 0);
    uint8_t out[16];
    EXPECT_EQ(queue_take(q, std::span(out, 5)), 5);
    EXPECT_TRUE(std::equal(out, out + 5, data.begin()));
    // The next bytes wrap past the end of the ring and come out after the three still unread.
    ASSERT_TRUE(queue_write(q, std::span(data).subspan(8, 2)));
    auto more = pattern(3, 9);
    EXPECT_EQ(queue_write_some(q, more), 3);
    // Three unread bytes, two written and three more fill the ring again.
    EXPECT_EQ(q.count, 8);
    EXPECT_EQ(queue_take(q, std::span(out, 16)), 8);
    std::vector<uint8_t> want(data.begin() + 5, data.end());
    want.insert(want.end(), more.begin(), more.end());
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), want);
    EXPECT_EQ(queue_take(q, std::span(out, 16)), 0);
    queue_destroy(q);
    EXPECT_TRUE(q.buffer.empty());
    EXPECT_EQ(q.count, 0);
}

TEST(Byte_Queue, WriterLargerThanTheQueueWaitsForTheReader) {
    Byte_Queue q;
    ASSERT_TRUE(queue_init(q, 65536));
    auto data = pattern(100000);
    // Atomic because it is read while the writer still runs; the plain result is read only after
    // the join.
    std::atomic<bool> done{false};
    bool result = false;
    std::thread writer([&] {
        result = queue_write(q, data);
        done = true;
    });
    // It fills the queue and then cannot finish until something is taken out.
    ASSERT_TRUE(wait_count(q, 65536));
    EXPECT_FALSE(done.load());
    std::vector<uint8_t> got;
    // 7000 does not divide 65536, so reads also end at uneven places in the ring.
    uint8_t buf[7000];
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (got.size() < data.size() && Clock::now() < deadline) {
        int64_t n = queue_read(q, std::span(buf));
        got.insert(got.end(), buf, buf + n);
    }
    writer.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(got, data);
    queue_destroy(q);
}

TEST(Byte_Queue, CloseReleasesBlockedWritersAndReadersButKeepsQueuedBytes) {
    Byte_Queue q;
    ASSERT_TRUE(queue_init(q, 16));
    auto data = pattern(40);
    // Starts as true so that the false expected later must come from the call itself; the -1 for
    // the reader serves the same end.
    bool write_result = true;
    std::thread writer([&] { write_result = queue_write(q, data); });
    ASSERT_TRUE(wait_count(q, 16));
    queue_close(q);
    writer.join();
    EXPECT_FALSE(write_result);
    EXPECT_FALSE(queue_write(q, std::span(data).subspan(0, 1)));
    EXPECT_EQ(queue_write_some(q, std::span(data).subspan(0, 1)), 0);
    uint8_t out[32];
    EXPECT_EQ(queue_take(q, std::span(out)), 16);  // what was queued before the close stays
    EXPECT_TRUE(std::equal(out, out + 16, data.begin()));

    Byte_Queue empty;
    ASSERT_TRUE(queue_init(empty, 16));
    int64_t read_result = -1;
    std::thread reader([&] { read_result = queue_read(empty, std::span(out)); });
    // Gives the reader time to be waiting before the close arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queue_close(empty);
    reader.join();
    EXPECT_EQ(read_result, 0);
    queue_destroy(q);
    queue_destroy(empty);
}

TEST(Byte_Queue, ZeroCapacityNeverWaits) {
    Byte_Queue q;
    EXPECT_FALSE(queue_init(q, 0));
    uint8_t b = 1;
    EXPECT_FALSE(queue_write(q, std::span(&b, 1)));
    EXPECT_TRUE(queue_write(q, std::span(&b, 0)));  // nothing to write
    EXPECT_EQ(queue_write_some(q, std::span(&b, 1)), 0);
}

TEST(Byte_Queue, OneProducerOneConsumerMoveEveryByteInOrder) {
    Byte_Queue q;
    ASSERT_TRUE(queue_init(q, 1000));  // not a power of two, so pieces wrap at odd places
    auto data = pattern(3'000'000, 5);
    std::thread producer([&] {
        size_t at = 0, step = 1;
        while (at < data.size()) {
            size_t n = std::min(step, data.size() - at);
            ASSERT_TRUE(queue_write(q, std::span(data).subspan(at, n)));
            at += n;
            // Piece sizes run 1, 8, 57, 400, 2801, 1602 and so on, up to 3001. Those above the
            // capacity of 1000 make the producer wait in the middle of a write.
            step = step * 7 % 3001 + 1;
        }
    });
    std::vector<uint8_t> got;
    got.reserve(data.size());
    uint8_t buf[777];
    while (got.size() < data.size()) {
        int64_t n = queue_read(q, std::span(buf));
        // A read of 0 would add nothing and leave this loop spinning, so it ends the test at once.
        ASSERT_GT(n, 0);
        got.insert(got.end(), buf, buf + n);
    }
    producer.join();
    EXPECT_TRUE(got == data);
    queue_destroy(q);
}

}  // namespace
}  // namespace qv
