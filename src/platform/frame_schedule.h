// When the UI loop runs its next frame. The loop sleeps while nothing on screen can change; code
// that changes what is shown, or will at a known time, tells it here. Every call is safe from
// any thread and cheap enough for a worker's publish path.
//
//   frame_request()        a frame as soon as possible (results published, output arrived,
//                          an animation that moves on the next frame)
//   frame_wake_at(t)       a frame no later than steady-clock time t (a timer that fires then)
//   frame_wake_after(s)    the same, s seconds from now
//
// Deadlines are taken by the loop once per frame, so a timer asks again on every frame it is
// still pending (asking from its update is the natural place). A request from another thread
// wakes a loop that is waiting through the waker the UI installed.
#pragma once

#include <cstdint>

namespace qv {

int64_t steady_now_ns();

void frame_request();
void frame_wake_at(int64_t steady_ns);
void frame_wake_after(double seconds);

// The loop's side. The waker interrupts its wait for events (any thread may call it); null
// uninstalls it, returning only once no call of the old one is still running.
void frame_set_waker(void (*waker)());

struct Frame_Due {
    bool requested = false;          // a frame is wanted now
    int64_t deadline_ns = INT64_MAX;  // the earliest asked-for time, or INT64_MAX
};
// Takes and clears what was asked since the last call.
Frame_Due frame_schedule_take();
// Around the loop's wait for events until until_ns: begin says whether to wait at all (false
// when a frame or an earlier deadline was asked for since the take); while waiting, requests
// call the waker. Every begin that returned true is followed by an end.
bool frame_wait_begin(int64_t until_ns);
void frame_wait_end();

}  // namespace qv
