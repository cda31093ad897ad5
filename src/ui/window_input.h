// Window input events as plain procedures on a Window. The GLFW callbacks are thin trampolines
// onto these, so tests push events with explicit times straight into the queues.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "ui/window.h"

namespace qv {

void window_on_cursor_pos(Window* w, double x, double y);
void window_on_mouse_button(Window* w, int button, int action, int mods, double time);
void window_on_scroll(Window* w, double dx, double dy);
void window_on_key(Window* w, int key, int scancode, int action, int mods);
void window_on_char(Window* w, uint32_t code_point);
void window_on_drop(Window* w, std::span<const char* const> paths);
void window_on_focus(Window* w, bool focused, Vec2 cursor);

// The dropped paths of this frame, as views into the input state.
std::span<const std::string_view> input_drop_paths(Input_State& in, std::string_view (&out)[drop_max_paths]);

Vec2 mouse_position();
bool left_mouse_down(Window* window = nullptr);

// Where current_mods and the clipboard come from: GLFW by default; tests substitute their own.
struct Input_Sources {
    int32_t (*mods)(Window* window) = nullptr;
    void (*clipboard_set)(Window* window, std::string_view text) = nullptr;
    // Returns false when the clipboard holds no text.
    bool (*clipboard_get)(Window* window, std::string* out) = nullptr;
};
Input_Sources& input_sources();

int32_t current_mods(Window* window = nullptr);
void clipboard_set(std::string_view text, Window* window = nullptr);
bool clipboard_get(std::string* out, Window* window = nullptr);

}  // namespace qv
