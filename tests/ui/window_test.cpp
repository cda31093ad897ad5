/*
 * Checks how a window orders its screens, chooses which of them get input, replaces or isolates
 * them, and handles size changes, destruction and frame time. The tests use headless windows and
 * look directly at window fields such as the screen list and the input state. ui_begin_frame and
 * ui_end_frame work on state shared by the whole process, which is why the frame time test sets it
 * up and puts it back itself.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "ui/layout.h"
#include "ui/window.h"

namespace qv {
namespace {

Screen* screen_of(int z, bool focused = false, bool exclusive = false, bool hidden = false) {
    return make_screen(box(nullptr, Style{}), nullptr, z, focused, exclusive, nullptr, nullptr, nullptr,
                       hidden);
}

// Order is by z index, then by time of adding: a and c both have 1, and a was added first.
TEST(Window, ScreensSortByZIndexStably) {
    Window* w = window_create_headless(100, 100);
    Screen* a = screen_of(1);
    Screen* b = screen_of(0);
    Screen* c = screen_of(1);
    Screen* d = screen_of(-5);
    for (Screen* s : {a, b, c, d}) window_add_screen(w, s);
    window_add_screen(w, a);  // already listed: nothing
    EXPECT_EQ(w->_screens, (std::vector<Screen*>{d, b, a, c}));
    EXPECT_EQ(a->root->_window, w);
    destroy_window_now(w);
}

// A visible exclusive screen takes input alone, even if it is not focused. Otherwise the visible
// focused screens share it, and hidden ones count for neither rule.
TEST(Window, InputScreens) {
    struct Case {
        const char* name;
        // A function and not a ready list, so screens are created only when their case runs and
        // has a window to hold them.
        std::vector<Screen*> (*make)();
        std::vector<int> want;  // indices into the added list, in list order
    } cases[] = {
        {"two_focused_all", [] { return std::vector<Screen*>{screen_of(0, true), screen_of(1, true)}; }, {0, 1}},
        {"one_focused", [] { return std::vector<Screen*>{screen_of(0, true), screen_of(1, false)}; }, {0}},
        {"exclusive_wins", [] { return std::vector<Screen*>{screen_of(0, true), screen_of(1, false, true)}; }, {1}},
        {"hidden_exclusive_ignored",
         [] { return std::vector<Screen*>{screen_of(0, true), screen_of(1, false, true, true)}; }, {0}},
        {"hidden_focused_not_counted",
         [] { return std::vector<Screen*>{screen_of(0, true), screen_of(1, true, false, true)}; }, {0}},
    };
    for (const Case& c : cases) {
        Window* w = window_create_headless(100, 100);
        std::vector<Screen*> list = c.make();
        for (Screen* s : list) window_add_screen(w, s);
        auto got = window_exclusive_screens(w);
        std::vector<Screen*> want;
        for (int i : c.want) want.push_back(list[size_t(i)]);
        EXPECT_EQ(std::vector<Screen*>(got.begin(), got.end()), want) << c.name;
        destroy_window_now(w);
    }
    EXPECT_TRUE(window_exclusive_screens(nullptr).empty());
}

TEST(Window, ReplaceKeepsFlagsAndPositionAndDropsInput) {
    Window* w = window_create_headless(100, 100);
    Screen* low = screen_of(0);
    Screen* old = screen_of(5, true, false, true);
    Screen* top = screen_of(9);
    for (Screen* s : {low, old, top}) window_add_screen(w, s);
    Node* btn = interactable(old->root, Handlers{}, true);
    // The button belongs to the old screen's tree, so these pointers must be cleared when that
    // screen is replaced.
    w->_input.hovered = btn;
    w->_input.focused = btn;
    // Created visible and unfocused, so the flags checked below can only have come from the old
    // screen.
    Screen* fresh = screen_of(5);
    window_replace_screen(old, fresh);
    EXPECT_EQ(w->_screens, (std::vector<Screen*>{low, fresh, top}));
    EXPECT_TRUE(fresh->hidden);
    EXPECT_TRUE(fresh->is_focused);
    EXPECT_EQ(w->_input.hovered, nullptr);
    EXPECT_EQ(w->_input.focused, nullptr);
    EXPECT_EQ(fresh->root->_window, w);
    destroy_window_now(w);
}

TEST(Window, SizeChangesMarkTreesDirtyAndMinimisingKeepsTheScale) {
    Window* w = window_create_headless(100, 100, 2);
    Screen* s = screen_of(0);
    window_add_screen(w, s);
    layout_root(s->root, {100, 100});
    EXPECT_FLOAT_EQ(w->_scale, 2);
    // A minimised window reports zero sizes, from which no scale can be computed, so the previous
    // 2 is kept.
    window_apply_size(w, {0, 0}, {0, 0});  // minimised
    EXPECT_FLOAT_EQ(w->_device_scale, 2);
    layout_root(s->root, {100, 100});
    window_apply_size(w, {100, 100}, {200, 200});  // restored
    // Layout clears the dirty flag, so the next check shows whether applying the same size sets it
    // again.
    layout_root(s->root, {100, 100});
    window_apply_size(w, {100, 100}, {200, 200});  // unchanged: nothing marked
    EXPECT_FALSE(s->root->_dirty);
    // The scale is still 240 / 120 = 2; the new size alone has to mark the tree.
    window_apply_size(w, {120, 100}, {240, 200});
    EXPECT_TRUE(s->root->_dirty);
    destroy_window_now(w);
}

TEST(Window, DestroyDuringFrameIsDeferred) {
    Window* w = window_create_headless(100, 100);
    ui_begin_frame();
    // Within a frame the window stops being live at once, but it leaves the window list only at
    // the end of the frame, so code still running in the frame can hold its pointer.
    destroy_window(w);
    EXPECT_FALSE(window_is_live(w));
    EXPECT_EQ(active_window(), nullptr);
    ui_end_frame();
    EXPECT_TRUE(ui_state().windows.empty());
}

TEST(Window, ShowAloneHidesTheOthersAndClearsFocus) {
    Window* w = window_create_headless(100, 100);
    Screen* a = screen_of(0, true);
    Screen* b = screen_of(1);
    window_add_screen(w, a);
    window_add_screen(w, b);
    // Focus sits in the screen about to be hidden, so it has to be cleared or keys would go to an
    // invisible node.
    w->_input.focused = a->root;
    screen_show_alone(b);
    EXPECT_TRUE(a->hidden);
    EXPECT_FALSE(a->is_focused);
    EXPECT_FALSE(b->hidden);
    EXPECT_TRUE(b->is_focused);
    EXPECT_EQ(w->_input.focused, nullptr);
    destroy_window_now(w);
}

}  // namespace
// A frame's dt is capped for a slow frame, but time the loop spent waiting on purpose counts in
// full: timers (a blink, a dwell, the disk poll) see the time that really passed.
TEST(Window, FrameTimeCountsTheLoopsWaitInFull) {
    UI_Shared_State& ui = ui_state();
    struct Case {
        const char* what;
        // since_s is the time since the previous frame and idle_s the part of it spent waiting.
        // The part not spent waiting is capped at 0.1 s and the wait is added in full: 3.0 with
        // 1.0 idle gives 0.1 + 1.0 = 1.1.
        double since_s, idle_s, min_dt, max_dt;
    } cases[] = {
        {"a slow frame is capped", 2.0, 0, 0.0999, 0.1001},
        {"a long wait counts whole", 2.0, 1.98, 1.99, 2.01},
        {"a wait plus a slow frame", 3.0, 1.0, 1.0999, 1.1001},
    };
    for (const Case& c : cases) {
        ui.previous_frame_taken = true;
        // Dates the previous frame back by since_s, so the test needs no real waiting.
        ui.previous_frame_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count() -
                               int64_t(c.since_s * 1e9);
        ui.idle_ns = int64_t(c.idle_s * 1e9);
        ui_begin_frame();
        ui_end_frame();
        EXPECT_GE(ui.frame_dt, c.min_dt) << c.what;
        EXPECT_LE(ui.frame_dt, c.max_dt) << c.what;
        // Left in place, the same wait would be added to the next frame as well.
        EXPECT_EQ(ui.idle_ns, 0) << "taken by the frame";
    }
    // Without this, the next frame in the process would measure its time from this test.
    ui.previous_frame_taken = false;
    ui.frame_dt = 0;
}

}  // namespace qv
