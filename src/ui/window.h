// Windows, their screen layers and the toolkit's process-wide state. A Window record can exist
// without a GLFW window (window_create_headless), so trees, layout, input and batches can be
// driven in tests without a display.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "ui/frame_damage.h"
#include "ui/geometry.h"
#include "ui/input_state.h"
#include "ui/node.h"
#include "ui/render.h"

struct GLFWwindow;
struct GLFWcursor;

namespace qv {

struct Window;

// What a window's last swapped frame was drawn from: a frame built the same draws the same.
struct Drawn_Frame {
    bool valid = false;
    std::vector<Quad_Vertex> vertices;
    std::vector<uint32_t> indices;
    std::vector<Draw_Batch> batches;
    float logical_width = 0, logical_height = 0, scale = 0;
    float framebuffer_width = 0, framebuffer_height = 0;
    uint64_t texture_generation = 0;
    uint64_t frame_number = 0;  // Render_State::frame_number of the frame held
    // The back buffer holds this frame's pixels: true once it is drawn, false after a swap
    // (whose back buffer is undefined), so a small change can be drawn over it in part.
    bool back_holds_frame = false;
    // How the last drawn frame reaches the screen: swapped whole, or only `damage` copied
    // from the back buffer to the front (the rest of the front shows the same pixels already).
    bool present_by_copy = false;
    std::vector<Pixel_Rect> damage;
    // A copy reached the front since the last swap: the GL may not yet have taken a new
    // window size (a software GL sizes its buffers again only at a swap).
    bool copied_since_swap = false;
    // Whether the context copies a rectangle of its back buffer to the front: -1 not asked yet.
    int8_t copy_sub_buffer = -1;
};

// GL objects of one window: vertex arrays are not shared between contexts.
struct Render_Buffers {
    uint32_t vao = 0, vbo = 0, ebo = 0;
    uint32_t clip_buffer = 0, clip_texture = 0;  // the frame's clip table as a buffer texture
    int64_t vbo_capacity = 0, ebo_capacity = 0, clip_capacity = 0;  // bytes; never shrink
    Drawn_Frame drawn;
};

struct Window_Size {
    float width = 0, height = 0;
    friend bool operator==(const Window_Size&, const Window_Size&) = default;
};

using Screen_Key_Hook = bool (*)(void* user, int32_t key, int32_t mods);
using Screen_Drop_Hook = void (*)(void* user, std::span<const std::string_view> paths);

struct Screen {
    Node* root = nullptr;     // owned
    Node* overlay = nullptr;  // popups over the root; owned; may be null
    int32_t z_index = 0;
    bool is_focused = false;
    bool has_exclusive_control = false;
    void* user = nullptr;
    Screen_Key_Hook key_hook = nullptr;
    Screen_Drop_Hook drop_hook = nullptr;
    bool hidden = false;
    Window* _window = nullptr;
};

struct Window {
    void* user = nullptr;
    GLFWwindow* _glfw = nullptr;
    std::vector<Screen*> _screens;  // sorted by z_index, stable
    Input_State _input;
    Render_Buffers _render;
    Window_Size _view_size;
    Window_Size _framebuffer;
    // The sizes GLFW last reported (its size callbacks, and a query at creation, on a scale
    // change and on restore): a frame applies these instead of asking the X server each time.
    Window_Size _reported_view;
    Window_Size _reported_framebuffer;
    float _device_scale = 1;
    float _scale = 1;
    float _zoom = 1;
    bool _initialized = false;
    bool _destroyed = false;
    bool _headless = false;  // a record without a GLFW window (tests, tools)
    bool _iconified = false;
};

// Lays a text node's text out at a width (<= 0: unbounded): fills lines and intrinsic.
using Text_Layout_Proc = void (*)(Text_Data& data, const Text_Context& ctx, float width);
// Paints one laid-out tree into the render arrays.
using Paint_Node_Proc = void (*)(Node* node, Vec2 offset, const Clip_Region& clip,
                                 Node_State state, float opacity, const Affine& transform);

struct UI_Shared_State {
    std::vector<Window*> windows;
    Window* current_window = nullptr;
    GLFWwindow* share_handle = nullptr;
    bool glfw_initialized = false;
    bool gl_loaded = false;
    bool in_frame = false;
    float frame_dt = 0;
    int64_t previous_frame_ns = 0;
    // Time the loop spent waiting on purpose since the last frame began: it counts in full
    // towards the next frame's dt (only the frame's own time is capped).
    int64_t idle_ns = 0;
    bool previous_frame_taken = false;
    GLFWcursor* standard_cursors[cursor_count] = {};
    bool cursors_created = false;
    Input_State fallback_input;
    bool (*global_key_hook)(int32_t key, int32_t mods) = nullptr;
    const Font_Set* default_font_set = nullptr;
    // Bumped by every destroy_node: input dispatch re-validates what it holds after handlers.
    uint64_t destroy_generation = 0;
    // Filled in by the text half of the toolkit; without it text measures as empty.
    Text_Layout_Proc layout_text = nullptr;
    // Filled in by the painter; without it the render pass draws nothing but the clear colour.
    Paint_Node_Proc paint_node = nullptr;
    // Filled in by the glyph cache; run when the last window's GL objects go.
    void (*clear_glyph_cache)() = nullptr;
};

UI_Shared_State& ui_state();

// The window handlers and queries act on: current_window when live, else the first live one.
Window* active_window();
bool window_is_live(const Window* w);
// Current UI scale: the active window's scale, 1 when not positive or there is none.
float ui_scale();

// Opens a real 1280x720 window with a GL 3.3 core context; null on failure. `before_context`,
// when given, runs once the window system is up, just before the window and context are made.
Window* create_window(void (*before_context)() = nullptr);
// A registered window record with no GLFW window: view and framebuffer size as given.
Window* window_create_headless(float width, float height, float scale = 1);
void destroy_window(Window* window);
void destroy_window_now(Window* window);
void destroy_all_windows();
// Releases the standard cursors and GLFW itself, after every window is gone.
void ui_shutdown();

// Applies the sizes GLFW last reported (no round trip to the window system).
void window_sync_size(Window* window);
// Asks GLFW for the window's sizes now, keeps them as reported and applies them.
void window_query_size(Window* window);
// For headless windows and callbacks: applies a window size, framebuffer size and device scale.
void window_apply_size(Window* window, Window_Size view, Window_Size framebuffer);

Screen* make_screen(Node* root, Node* overlay, int32_t z_index, bool is_focused,
                    bool has_exclusive_control, void* user, Screen_Key_Hook key_hook,
                    Screen_Drop_Hook drop_hook, bool hidden);
void window_add_screen(Window* window, Screen* screen);
void delete_screen(Screen* screen);
void window_replace_screen(Screen* old_screen, Screen* new_screen);
void window_forget_screen_input(Window* window, Screen* screen);
std::span<Screen* const> window_exclusive_screens(Window* window);
void window_sort_screens(Window* window);
// Makes the screen the only visible and focused one of its window and clears keyboard focus.
void screen_show_alone(Screen* screen);

void ui_begin_frame();
void ui_end_frame();

// The window whose screen has this tree's top node as root or overlay, or null.
Window* window_of_tree(Node* node);

}  // namespace qv
