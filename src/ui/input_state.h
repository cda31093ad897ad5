// The per-window input record: bounded event queues filled by the window callbacks and the
// dispatch's persistent references to nodes (hovered, pressed, focused, drags, selection).
#pragma once

#include <cstdint>
#include <vector>

#include "ui/geometry.h"

namespace qv {

struct Node;

enum class Pointer_Button : uint8_t { Left, Right, Middle };
enum class Pointer_Action : uint8_t { Press, Release };

// Pointer shapes, in the order of the window's standard cursors.
enum class Cursor : uint8_t {
    Default,
    Pointer,
    Text,
    Crosshair,
    Resize_Horizontal,
    Resize_Vertical,
    Resize_NWSE,
    Resize_NESW,
    Resize_All,
    Not_Allowed,
};
inline constexpr int cursor_count = 10;

// Modifier bits (the GLFW values).
inline constexpr int32_t mod_shift = 1, mod_control = 2, mod_alt = 4, mod_super = 8;

struct Pointer_Raw_Event {
    Pointer_Button button = Pointer_Button::Left;
    Pointer_Action action = Pointer_Action::Press;
    Vec2 position;
    int32_t mods = 0;
    double time = 0;  // seconds
};

struct Pointer_Event {
    Pointer_Button button = Pointer_Button::Left;
    Pointer_Action action = Pointer_Action::Press;
    int64_t clicks = 1;
    Vec2 position;
    int32_t mods = 0;
    bool inside = false;
};

struct Key_Event {
    int32_t key = 0;
    int32_t mods = 0;
    int32_t action = 1;  // 1 press, 2 repeat
};

// A key press or repeat, or a character, as the window system reported it. Keys and characters
// share one queue so that a character typed before Enter is handled before Enter.
enum class Typed_Kind : uint8_t { Key, Char };
struct Typed_Event {
    Typed_Kind kind = Typed_Kind::Key;
    Key_Event key;           // Key
    int32_t code_point = 0;  // Char
};

struct Pointer_Track {
    Node* press_node = nullptr;
    double last_press_time = 0;
    Vec2 last_press_position;
    int64_t clicks = 0;
};

inline constexpr int pointer_queue_size = 16;
inline constexpr int drop_max_paths = 32;
inline constexpr int drop_path_size = 4096;  // bytes per entry; paths keep at most 4095

struct Input_State {
    Pointer_Track pointer_tracks[3];
    Pointer_Raw_Event pointer_events[pointer_queue_size];
    int64_t pointer_event_count = 0;
    Vec2 mouse;
    bool mouse_down[3] = {};
    bool mouse_pressed = false;
    bool mouse_released = false;
    Vec2 press_position;
    Vec2 drag_position;
    bool drag_active = false;
    Vec2 scroll;
    Node* hovered = nullptr;
    Node* pressed = nullptr;
    Node* focused = nullptr;
    int32_t mods = 0;
    // Grows with the burst: typed input is never dropped.
    std::vector<Typed_Event> typed_events;
    int64_t drop_count = 0;
    char drop_buffers[drop_max_paths][drop_path_size] = {};
    int64_t drop_lengths[drop_max_paths] = {};
    Node* scroll_drag = nullptr;
    int64_t scroll_drag_axis = 0;  // 0 horizontal, 1 vertical
    float scroll_drag_start = 0;
    double scroll_drag_scroll = 0;
    Rect scroll_drag_track;
    Rect scroll_drag_thumb;
    Node* pan_scroll = nullptr;
    Vec2 pan_start_mouse;
    DVec2 pan_start_scroll;
    bool pan_axis_x = false;
    bool pan_axis_y = false;
    Node* text_selected_node = nullptr;
    Affine text_select_transform;
    Vec2 text_select_start;
    bool text_select_moved = false;
    Cursor cursor_shape = Cursor::Default;
};

// Clears every reference the state holds to the node; a text selection in it is reset.
void forget_node_input(Input_State* input, Node* node);

// The input state of the window that shows the node (the active window's, else the fallback).
Input_State* node_input_state(Node* node);

}  // namespace qv
