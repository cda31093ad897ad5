/*
 * Turns GLFW input callbacks into state and queued events in a window's Input_State, and answers
 * mouse, modifier and clipboard queries. Each trampoline finds its Window through the GLFW user
 * pointer and calls the matching window_on_ procedure, which does nothing when that pointer is
 * null. Cursor moves are stored at once and later button events copy the stored position, so a
 * move must be pushed before the click it belongs to. Modifier and clipboard queries go through
 * the replaceable table in input_sources.
 */
#include "ui/window_input.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace qv {

// Window coordinates are divided by the zoom, so at zoom 2 the point (300, 100) is stored as (150,
// 50). The zoom must not be zero.
void window_on_cursor_pos(Window* w, double x, double y) {
    if (!w) return;
    w->_input.mouse = {float(x / w->_zoom), float(y / w->_zoom)};
}

// Modifiers are taken even from events that are then ignored. Buttons outside 0 to 2 stop here
// because the number indexes mouse_down.
void window_on_mouse_button(Window* w, int button, int action, int mods, double time) {
    if (!w) return;
    Input_State& in = w->_input;
    in.mods = mods;
    if (button < 0 || button > 2) return;
    if (action != GLFW_PRESS && action != GLFW_RELEASE) return;
    bool press = action == GLFW_PRESS;
    // A full queue drops the newest event and keeps the earlier ones in order.
    if (in.pointer_event_count < pointer_queue_size) {
        in.pointer_events[in.pointer_event_count++] = Pointer_Raw_Event{
            Pointer_Button(button), press ? Pointer_Action::Press : Pointer_Action::Release,
            in.mouse, mods, time};
    }
    // Updated even when the queue was full, so a dropped release does not leave the button held.
    in.mouse_down[button] = press;
    // Two separate flags, so a press and release that arrive between two frames are both still
    // seen.
    if (button == 0) {
        if (press)
            in.mouse_pressed = true;
        else
            in.mouse_released = true;
    }
}

// Offsets add up until they are consumed: events of 1 and 0.5 leave 1.5.
void window_on_scroll(Window* w, double dx, double dy) {
    if (!w) return;
    // Non-finite wheel offsets (a broken device) would poison every scroll offset they reach.
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    w->_input.scroll.x += float(dx);
    w->_input.scroll.y += float(dy);
}

// A release only refreshes the modifiers, while repeats are queued like presses. Keys share one
// queue with characters, which keeps the order in which they were typed.
void window_on_key(Window* w, int key, int scancode, int action, int mods) {
    if (!w) return;
    Input_State& in = w->_input;
    in.mods = mods;
    if (action != GLFW_PRESS && action != GLFW_REPEAT) return;
    in.typed_events.push_back(Typed_Event{Typed_Kind::Key, Key_Event{key, mods, action}, 0});
}

void window_on_char(Window* w, uint32_t cp) {
    if (!w) return;
    Input_State& in = w->_input;
    in.typed_events.push_back(Typed_Event{Typed_Kind::Char, Key_Event{}, int32_t(cp)});
}

// A new drop replaces the previous one. The paths are copied because GLFW frees its strings once
// the callback returns.
void window_on_drop(Window* w, std::span<const char* const> paths) {
    if (!w) return;
    Input_State& in = w->_input;
    in.drop_count = 0;
    for (const char* p : paths) {
        if (in.drop_count >= drop_max_paths) break;
        if (!p) continue;
        // A path that does not fit is skipped, not cut: a cut path names another file.
        size_t n = strnlen(p, drop_path_size);
        // The length must leave room for the terminator: a buffer of 8 bytes would take 7
        // characters, and a path of 8 is skipped.
        if (n >= drop_path_size) continue;
        std::memcpy(in.drop_buffers[in.drop_count], p, n);
        in.drop_buffers[in.drop_count][n] = 0;
        in.drop_lengths[in.drop_count] = int64_t(n);
        ++in.drop_count;
    }
}

// Gaining focus only refreshes the cursor, which may have moved while the window was inactive.
// Losing it drops held, queued and dragged input.
void window_on_focus(Window* w, bool focused, Vec2 cursor) {
    if (!w) return;
    Input_State& in = w->_input;
    if (focused) {
        in.mouse = {cursor.x / w->_zoom, cursor.y / w->_zoom};
        return;
    }
    // The release may go to another window, so buttons still down here would otherwise stay held.
    for (bool& d : in.mouse_down) d = false;
    in.mods = 0;
    in.scroll_drag = nullptr;
    in.pan_scroll = nullptr;
    for (auto& t : in.pointer_tracks) t = Pointer_Track{};
    in.pointer_event_count = 0;
    // Keys queued with the focus change may be the window manager's chord (Alt+Tab): not ours.
    in.typed_events.clear();
    in.drop_count = 0;
    in.scroll = {};
    in.press_position = {};
    in.drag_position = {};
    in.drag_active = false;
    in.hovered = nullptr;
    in.pressed = nullptr;
}

// The caller owns `out`, which must outlive the returned span. The views point into the drop
// buffers, so the next drop overwrites their text.
std::span<const std::string_view> input_drop_paths(Input_State& in,
                                                    std::string_view (&out)[drop_max_paths]) {
    int64_t n = std::clamp<int64_t>(in.drop_count, 0, drop_max_paths);
    for (int64_t i = 0; i < n; ++i)
        out[i] = std::string_view(in.drop_buffers[i], size_t(in.drop_lengths[i]));
    return std::span<const std::string_view>(out, size_t(n));
}

// ---- GLFW trampolines

static Window* window_from(GLFWwindow* h) { return static_cast<Window*>(glfwGetWindowUserPointer(h)); }

static void cursor_pos_callback(GLFWwindow* h, double x, double y) { window_on_cursor_pos(window_from(h), x, y); }
// GLFW gives button events no time, so they are stamped here, in seconds.
static void mouse_button_callback(GLFWwindow* h, int b, int a, int m) {
    window_on_mouse_button(window_from(h), b, a, m, glfwGetTime());
}
static void scroll_callback(GLFWwindow* h, double dx, double dy) { window_on_scroll(window_from(h), dx, dy); }
static void key_callback(GLFWwindow* h, int k, int sc, int a, int m) { window_on_key(window_from(h), k, sc, a, m); }
static void char_callback(GLFWwindow* h, unsigned cp) { window_on_char(window_from(h), cp); }
// A negative count would become a huge size in the span.
static void drop_callback(GLFWwindow* h, int count, const char** paths) {
    if (count < 0 || !paths) return;
    window_on_drop(window_from(h), std::span<const char* const>(paths, size_t(count)));
}
// The cursor is asked for only on gaining focus; window_on_focus ignores it on a loss.
static void focus_callback(GLFWwindow* h, int focused) {
    Window* w = window_from(h);
    if (!w) return;
    double x = 0, y = 0;
    if (focused) glfwGetCursorPos(h, &x, &y);
    window_on_focus(w, focused != 0, {float(x), float(y)});
}

// The window's user pointer must hold its Window before events can have an effect.
void install_input_callbacks(GLFWwindow* h) {
    glfwSetKeyCallback(h, key_callback);
    glfwSetCharCallback(h, char_callback);
    glfwSetCursorPosCallback(h, cursor_pos_callback);
    glfwSetMouseButtonCallback(h, mouse_button_callback);
    glfwSetScrollCallback(h, scroll_callback);
    glfwSetDropCallback(h, drop_callback);
    glfwSetWindowFocusCallback(h, focus_callback);
}

// ---- queries

Vec2 mouse_position() {
    // Without a live window the shared fallback state supplies the position.
    Window* w = active_window();
    return w ? w->_input.mouse : ui_state().fallback_input.mouse;
}

bool left_mouse_down(Window* window) {
    Window* w = window ? window : active_window();
    return w && w->_input.mouse_down[0];
}

// Reads the keys as GLFW holds them now, not the modifiers stored with the last event. A headless
// window reports none.
static int32_t glfw_mods(Window* w) {
    if (!w || !w->_glfw) return 0;
    auto down = [&](int k) { return glfwGetKey(w->_glfw, k) == GLFW_PRESS; };
    int32_t m = 0;
    if (down(GLFW_KEY_LEFT_CONTROL) || down(GLFW_KEY_RIGHT_CONTROL)) m |= mod_control;
    if (down(GLFW_KEY_LEFT_SHIFT) || down(GLFW_KEY_RIGHT_SHIFT)) m |= mod_shift;
    if (down(GLFW_KEY_LEFT_ALT)) m |= mod_alt;  // right alt is AltGr: it types characters
    if (down(GLFW_KEY_LEFT_SUPER) || down(GLFW_KEY_RIGHT_SUPER)) m |= mod_super;
    return m;
}

// GLFW needs a terminated string, which a view does not promise, hence the copy.
static void glfw_clipboard_set(Window* w, std::string_view text) {
    if (!w || !w->_glfw) return;
    std::string z(text);
    glfwSetClipboardString(w->_glfw, z.c_str());
}

// GLFW owns the returned string, so it is copied out. On failure `out` is left untouched.
static bool glfw_clipboard_get(Window* w, std::string* out) {
    if (!w || !w->_glfw) return false;
    const char* s = glfwGetClipboardString(w->_glfw);
    if (!s) return false;
    *out = s;
    return true;
}

// Returned by reference, so an entry a test replaces stays replaced for later calls until it is
// put back.
Input_Sources& input_sources() {
    static Input_Sources s{glfw_mods, glfw_clipboard_set, glfw_clipboard_get};
    return s;
}

// A null window means the active one. No window or no source gives 0.
int32_t current_mods(Window* window) {
    Window* w = window ? window : active_window();
    if (!w) return 0;
    auto f = input_sources().mods;
    return f ? f(w) : 0;
}

void clipboard_set(std::string_view text, Window* window) {
    Window* w = window ? window : active_window();
    if (!w) return;
    if (auto f = input_sources().clipboard_set) f(w, text);
}

// False covers a missing window, output or source as well as an empty-handed source.
bool clipboard_get(std::string* out, Window* window) {
    Window* w = window ? window : active_window();
    if (!w || !out) return false;
    auto f = input_sources().clipboard_get;
    return f && f(w, out);
}

}  // namespace qv
