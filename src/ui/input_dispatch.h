// Once per frame: turns the window's queued input into handler calls (pointer events with click
// counting, hover and pointer shapes, presses, clicks, drags, scrollbars, panning, the wheel,
// mouse text selection with copy, keys, characters and dropped files).
#pragma once

#include "ui/hit_test.h"

namespace qv {

struct Window;

inline constexpr double double_click_time = 0.4;      // seconds
inline constexpr float double_click_distance2 = 16;   // px squared
inline constexpr float drag_threshold2 = 16;          // px squared
inline constexpr float text_select_threshold2 = 4;    // px squared
inline constexpr float wheel_step = 48;               // px per wheel unit

void process_input(Window* window);

// Clears a text node's mouse selection and the references to it.
void reset_text_selection(Input_State& in);

}  // namespace qv
