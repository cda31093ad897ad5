// A real window's sizes come from GLFW's callbacks: a frame reads them without asking the X
// server, and a resize reaches the next frame.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include "ui/window.h"
#include "x11_shown.h"

namespace qv {
namespace {

TEST(GuiWindowSize, FramesReadTheReportedSizesAndResizesReachThem) {
    Window* w = create_window();
    ASSERT_NE(w, nullptr) << "no window: is DISPLAY set?";
    EXPECT_EQ(w->_view_size, (Window_Size{1280, 720}));
    EXPECT_EQ(w->_framebuffer, (Window_Size{1280, 720}));

    // What every frame does with the sizes sends the server nothing (the events it polls for
    // may make GLFW ask something: only the sizes are counted).
    uint64_t before = test::x11_next_request();
    ASSERT_NE(before, 0u);
    for (int i = 0; i < 3; ++i) window_sync_size(w);
    EXPECT_EQ(test::x11_next_request(), before);

    // Resizes in both directions reach the window through the events alone.
    for (Window_Size want : {Window_Size{701, 403}, Window_Size{1100, 650}}) {
        glfwSetWindowSize(w->_glfw, int(want.width), int(want.height));
        for (int i = 0; i < 100 && !(w->_framebuffer == want && w->_view_size == want); ++i) {
            glfwWaitEventsTimeout(0.02);
            ui_begin_frame();
            ui_end_frame();
        }
        EXPECT_EQ(w->_view_size, want);
        EXPECT_EQ(w->_framebuffer, want);
        EXPECT_EQ(w->_scale, 1);
    }

    // An asked-for size is the server's own, and the frames then keep it.
    window_query_size(w);
    EXPECT_EQ(w->_view_size, (Window_Size{1100, 650}));
    w->_zoom = 2;
    window_sync_size(w);
    EXPECT_EQ(w->_scale, 2) << "the zoom applies to the kept sizes";
    w->_zoom = 1;
    window_sync_size(w);
    EXPECT_EQ(w->_scale, 1);
    destroy_all_windows();
}

}  // namespace
}  // namespace qv
