/*
 * Checks how requests and deadlines gather until the loop takes them, and when a waiting loop gets
 * woken. The schedule is shared by the whole process, so the fixture empties it around each test
 * and installs a waker that only counts its calls. The tests follow the loop's order: take what is
 * due, begin a wait, end it, take again.
 */
#include "platform/frame_schedule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace qv {
namespace {

// Atomic because the waker may run on the thread that makes the request, as the worker below does.
std::atomic<int> wakes{0};
void count_wake() { ++wakes; }

class Frame_Schedule : public ::testing::Test {
protected:
    void SetUp() override {
        // Drops what earlier code left pending, which would otherwise make the first wait refuse
        // to begin.
        frame_schedule_take();
        wakes = 0;
        frame_set_waker(count_wake);
    }
    void TearDown() override {
        frame_set_waker(nullptr);
        frame_schedule_take();
    }
};

TEST_F(Frame_Schedule, TakeReturnsWhatWasAskedOnceAndTheEarliestDeadline) {
    Frame_Due none = frame_schedule_take();
    EXPECT_FALSE(none.requested);
    // INT64_MAX means that no deadline is set.
    EXPECT_EQ(none.deadline_ns, INT64_MAX);

    frame_wake_at(5000);
    frame_wake_at(3000);
    frame_wake_at(9000);
    frame_request();
    // Of 5000, 3000 and 9000 the earliest is kept, whatever the order of the calls; taking it
    // clears both fields.
    Frame_Due due = frame_schedule_take();
    EXPECT_TRUE(due.requested);
    EXPECT_EQ(due.deadline_ns, 3000);
    due = frame_schedule_take();
    EXPECT_FALSE(due.requested) << "taken once";
    EXPECT_EQ(due.deadline_ns, INT64_MAX);

    frame_wake_after(0);
    EXPECT_TRUE(frame_schedule_take().requested) << "a time already due is a request";
    int64_t before = steady_now_ns();
    frame_wake_after(0.25);
    due = frame_schedule_take();
    // The clock is read before the call and again after the take, so the deadline must lie between
    // those two times plus a quarter of a second.
    EXPECT_GE(due.deadline_ns, before + 250'000'000);
    EXPECT_LT(due.deadline_ns, steady_now_ns() + 250'000'000);
}

// The loop is only interrupted while it waits: a frame's own requests (made while it runs) cost
// no wake-up, or the next wait would end at once and the loop would spin.
TEST_F(Frame_Schedule, OnlyAWaitingLoopIsWokenAndOncePerRequest) {
    frame_request();
    frame_wake_at(100);
    EXPECT_EQ(wakes, 0) << "not waiting";
    frame_schedule_take();

    int64_t until = steady_now_ns() + 1'000'000'000;
    ASSERT_TRUE(frame_wait_begin(until));
    std::thread worker([] {
        frame_request();
        frame_request();  // still untaken: no second wake-up
    });
    worker.join();
    EXPECT_EQ(wakes, 1);
    frame_wake_at(until + 1);  // later than the wait ends: nothing to interrupt
    EXPECT_EQ(wakes, 1);
    frame_wake_at(until - 1);
    EXPECT_EQ(wakes, 2) << "an earlier deadline shortens the wait";
    // Once the wait has ended, the request below is only stored and the count stays at 2.
    frame_wait_end();
    frame_schedule_take();
    frame_request();
    EXPECT_EQ(wakes, 2);
}

TEST_F(Frame_Schedule, NoWaitWhenSomethingWasAskedSinceTheTake) {
    int64_t until = steady_now_ns() + 1'000'000'000;
    frame_request();
    EXPECT_FALSE(frame_wait_begin(until));
    frame_schedule_take();
    frame_wake_at(until - 10);
    EXPECT_FALSE(frame_wait_begin(until)) << "a deadline before the wait would end";
    frame_schedule_take();
    // A deadline after the end of the wait does not stop it from beginning, unlike the one 10 ns
    // before it.
    frame_wake_at(until + 10);
    ASSERT_TRUE(frame_wait_begin(until));
    frame_wait_end();
    EXPECT_EQ(wakes, 0);
}

TEST_F(Frame_Schedule, AnUninstalledWakerIsNeverCalled) {
    frame_set_waker(nullptr);
    ASSERT_TRUE(frame_wait_begin(steady_now_ns() + 1'000'000'000));
    frame_request();
    frame_wait_end();
    EXPECT_EQ(wakes, 0);
}

}  // namespace
}  // namespace qv
