/*
 * Runs the life of windows and their screens and brackets each frame. GLFW callbacks store the
 * reported sizes, and window_apply_size turns them into a scale and marks the node trees dirty
 * when something changed. Windows with a GL context share its objects through one share handle,
 * which passes to another window when its owner goes. Between ui_begin_frame and ui_end_frame
 * destroy_window only marks a window; the marked ones are freed at the frame's edges, so pointers
 * held during a frame stay valid. A screen owns its two trees, and a window owns its screens.
 */
#include "ui/window.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <new>

#include "platform/startup_timings.h"
#include "ui/render_gl.h"

namespace qv {

UI_Shared_State& ui_state() {
    static UI_Shared_State s;
    return s;
}

// A window counts as live only after register_window, the last step of creation, and stops
// counting as soon as destroy_window marks it.
bool window_is_live(const Window* w) {
    return w && w->_initialized && !w->_destroyed && (w->_glfw || w->_headless);
}

Window* active_window() {
    UI_Shared_State& ui = ui_state();
    if (window_is_live(ui.current_window)) return ui.current_window;
    for (Window* w : ui.windows)
        if (window_is_live(w)) return w;
    return nullptr;
}

float ui_scale() {
    Window* w = active_window();
    if (!w || !(w->_scale > 0)) return 1;
    return w->_scale;
}

// Compares the topmost node with the trees of each screen, hidden ones included; a tree whose
// screen is in no window gives null.
Window* window_of_tree(Node* node) {
    Node* top = node_root(node);
    if (!top) return nullptr;
    for (Window* w : ui_state().windows)
        for (Screen* s : w->_screens)
            if (s && (s->root == top || s->overlay == top)) return w;
    return nullptr;
}

// ---- sizes

static void mark_screens_dirty(Window* w) {
    for (Screen* s : w->_screens) {
        if (!s) continue;
        mark_subtree_dirty(s->root);
        mark_subtree_dirty(s->overlay);
    }
}

// The device scale is the larger framebuffer-to-view ratio: 1280x720 shown on 2560x1440 gives 2,
// and a zoom of 1.5 makes the final scale 3. A zero size, as a minimized window may report, keeps
// the last ratio instead of dividing by zero.
void window_apply_size(Window* window, Window_Size view, Window_Size fb) {
    if (!window) return;
    if (view.width > 0 && view.height > 0 && fb.width > 0 && fb.height > 0)
        window->_device_scale = std::max(fb.width / view.width, fb.height / view.height);
    float scale = window->_device_scale * window->_zoom;
    if (view == window->_view_size && fb == window->_framebuffer && scale == window->_scale) return;
    window->_view_size = view;
    window->_framebuffer = fb;
    window->_scale = scale;
    mark_screens_dirty(window);
}

// The scale is worked out again from the stored sizes, so this also picks up a changed _zoom
// without a resize.
void window_sync_size(Window* window) {
    if (!window || !window->_glfw) return;
    window_apply_size(window, window->_reported_view, window->_reported_framebuffer);
}

void window_query_size(Window* window) {
    if (!window || !window->_glfw) return;
    int w = 0, h = 0, fw = 0, fh = 0;
    glfwGetWindowSize(window->_glfw, &w, &h);
    glfwGetFramebufferSize(window->_glfw, &fw, &fh);
    window->_reported_view = {float(w), float(h)};
    window->_reported_framebuffer = {float(fw), float(fh)};
    window_sync_size(window);
}

// ---- GLFW callbacks of the window's own geometry (input callbacks live with the input state)

static Window* window_from(GLFWwindow* h) { return static_cast<Window*>(glfwGetWindowUserPointer(h)); }

// GLFW reports a new size with the framebuffer's first, then the window's; each is applied as
// it comes (no frame runs between the two).
static void framebuffer_size_callback(GLFWwindow* h, int width, int height) {
    Window* w = window_from(h);
    if (!w) return;
    w->_reported_framebuffer = {float(width), float(height)};
    window_sync_size(w);
}
static void window_size_callback(GLFWwindow* h, int width, int height) {
    Window* w = window_from(h);
    if (!w) return;
    w->_reported_view = {float(width), float(height)};
    window_sync_size(w);
}
// Rare (a move to a monitor of another scale): both sizes are asked for afresh.
static void content_scale_callback(GLFWwindow* h, float, float) { window_query_size(window_from(h)); }
static void iconify_callback(GLFWwindow* h, int iconified) {
    Window* w = window_from(h);
    if (!w) return;
    w->_iconified = iconified != 0;
    window_query_size(w);
    render_forget_drawn(w);
}
// The window system lost the window's pixels (exposed, restored): the next frame draws in full.
static void refresh_callback(GLFWwindow* h) {
    if (Window* w = window_from(h)) render_forget_drawn(w);
}

// ---- creation and destruction

static void register_window(Window* w) {
    UI_Shared_State& ui = ui_state();
    ui.windows.push_back(w);
    // The first GL window lends its context for sharing; headless windows have none to offer.
    if (!ui.share_handle && w->_glfw) ui.share_handle = w->_glfw;
    w->_initialized = true;
    ui.current_window = w;
}

// Needs neither GLFW nor a GL context. The framebuffer is derived, so 800x600 at scale 2 gives
// 1600x1200; a scale that is zero, negative or NaN becomes 1.
Window* window_create_headless(float width, float height, float scale) {
    Window* w = new (std::nothrow) Window;
    if (!w) return nullptr;
    w->_headless = true;
    w->_screens.reserve(8);
    if (!(scale > 0)) scale = 1;
    window_apply_size(w, {width, height}, {width * scale, height * scale});
    register_window(w);
    return w;
}

void install_input_callbacks(GLFWwindow* handle);  // window_input.cpp

// The window stays hidden until its context, buffers and size are ready, and is registered last,
// so a failure before that leaves nothing in the window list. before_context runs after GLFW is
// initialized and just before the window and its context are created. Returns null on failure.
Window* create_window(void (*before_context)()) {
    UI_Shared_State& ui = ui_state();
    if (!ui.glfw_initialized) {
        if (!glfwInit()) {
            std::printf("Failed to initialize GLFW.\n");
            std::fflush(stdout);
            return nullptr;
        }
        ui.glfw_initialized = true;
        startup_mark("glfw init");
    }
    // Hints persist between windows in GLFW, so they are reset before being set.
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    glfwWindowHint(GLFW_DECORATED, GLFW_TRUE);
    glfwWindowHint(GLFW_AUTO_ICONIFY, GLFW_FALSE);
    glfwWindowHint(GLFW_FLOATING, GLFW_FALSE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, "Quorvel");
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "Quorvel");

    GLFWwindow* share = ui.share_handle;
    if (!share)
        for (Window* w : ui.windows)
            if (w->_glfw && !w->_destroyed) {
                share = w->_glfw;
                break;
            }
    if (before_context) before_context();
    GLFWwindow* handle = glfwCreateWindow(1280, 720, "Quorvel", nullptr, share);
    if (!handle) {
        const char* desc = nullptr;
        glfwGetError(&desc);
        if (desc && *desc) {
            std::printf("Failed to create window: %s\n", desc);
            std::fflush(stdout);
        }
        return nullptr;
    }
    startup_mark("window created");
    Window* w = new (std::nothrow) Window;
    if (!w) {
        glfwDestroyWindow(handle);
        return nullptr;
    }
    w->_glfw = handle;
    w->_screens.reserve(8);
    w->_view_size = {};
    w->_framebuffer = {};

    // Set before the callbacks are installed, because they find their Window through this pointer.
    glfwSetWindowUserPointer(handle, w);
    glfwSetFramebufferSizeCallback(handle, framebuffer_size_callback);
    glfwSetWindowSizeCallback(handle, window_size_callback);
    glfwSetWindowContentScaleCallback(handle, content_scale_callback);
    glfwSetWindowIconifyCallback(handle, iconify_callback);
    glfwSetWindowRefreshCallback(handle, refresh_callback);
    install_input_callbacks(handle);

    // The GL setup and glfwSwapInterval below act on the current context, so this has to come
    // first.
    glfwMakeContextCurrent(handle);
    ui.gl_loaded = true;  // libepoxy resolves entry points lazily per context
    ensure_shared_render();
    window_render_buffers_create(w->_render);
    glfwSwapInterval(1);
    startup_mark("shaders and buffers");

    if (!ui.cursors_created) {
        const int shapes[cursor_count] = {GLFW_ARROW_CURSOR,     GLFW_HAND_CURSOR,
                                          GLFW_IBEAM_CURSOR,     GLFW_CROSSHAIR_CURSOR,
                                          GLFW_HRESIZE_CURSOR,   GLFW_VRESIZE_CURSOR,
                                          // GLFW 3.3 has no diagonal, all-direction or
                                          // not-allowed shapes: the nearest standard ones.
                                          GLFW_CROSSHAIR_CURSOR, GLFW_CROSSHAIR_CURSOR,
                                          GLFW_CROSSHAIR_CURSOR, GLFW_ARROW_CURSOR};
        for (int i = 0; i < cursor_count; ++i) ui.standard_cursors[i] = glfwCreateStandardCursor(shapes[i]);
        ui.cursors_created = true;
    }

    // Asked before showing, so a size is known by then, and again afterwards because the window
    // system may have changed it.
    window_query_size(w);
    glfwShowWindow(handle);
    window_query_size(w);
    startup_mark("window shown");

    double mx = 0, my = 0;
    glfwGetCursorPos(handle, &mx, &my);
    // Divided by the zoom, so the position is in the units of the zoomed interface.
    w->_input.mouse = {float(mx / w->_zoom), float(my / w->_zoom)};

    register_window(w);
    return w;
}

// Outside a frame the window is freed at once and the pointer is dead on return; inside one it
// stays valid until the marked windows are destroyed.
void destroy_window(Window* window) {
    if (!window) return;
    window->_destroyed = true;
    if (!ui_state().in_frame) destroy_window_now(window);
}

static void delete_screens_of(Window* window) {
    std::vector<Screen*> screens = std::move(window->_screens);
    window->_screens.clear();
    for (Screen* s : screens) {
        if (!s) continue;
        // With the link cut, delete_screen skips detaching from the window, whose list is already
        // empty, and the nodes still carry their window when they are destroyed.
        s->_window = nullptr;
        delete_screen(s);
    }
}

void destroy_window_now(Window* window) {
    if (!window) return;
    UI_Shared_State& ui = ui_state();
    auto it = std::find(ui.windows.begin(), ui.windows.end(), window);
    if (it != ui.windows.end()) ui.windows.erase(it);
    if (ui.current_window == window) ui.current_window = nullptr;

    if (window->_glfw) {
        // GL objects can be deleted only while a context that holds them is current.
        glfwMakeContextCurrent(window->_glfw);
        ui.current_window = window;
        delete_screens_of(window);
        window_render_buffers_destroy(window->_render);
        // Later windows must share with a living context, so the handle passes to another window
        // not marked for destruction.
        if (ui.share_handle == window->_glfw) {
            ui.share_handle = nullptr;
            for (Window* w : ui.windows)
                if (w->_glfw && !w->_destroyed) {
                    ui.share_handle = w->_glfw;
                    break;
                }
        }
        bool any_gl_window = false;
        // Marked windows count too: they still hold a context and need the shared objects until
        // their own turn.
        for (Window* w : ui.windows) any_gl_window |= w->_glfw != nullptr;
        if (!any_gl_window) deinit_shared_render();
        // Callbacks that GLFW might still run now find no Window and return.
        glfwSetWindowUserPointer(window->_glfw, nullptr);
        glfwDestroyWindow(window->_glfw);
        window->_glfw = nullptr;
        glfwMakeContextCurrent(nullptr);
        if (ui.current_window == window) ui.current_window = nullptr;
    } else {
        ui.current_window = window;  // screens' destroy procedures may query their window
        delete_screens_of(window);
        if (ui.current_window == window) ui.current_window = nullptr;
    }
    delete window;
}

void destroy_all_windows() {
    UI_Shared_State& ui = ui_state();
    while (!ui.windows.empty()) destroy_window_now(ui.windows.back());
    ui.windows.clear();
    ui.windows.shrink_to_fit();
}

// Windows and cursors have to go before glfwTerminate. The cleared flags let create_window start
// GLFW again later.
void ui_shutdown() {
    UI_Shared_State& ui = ui_state();
    destroy_all_windows();
    if (ui.cursors_created) {
        for (auto& c : ui.standard_cursors) {
            if (c) glfwDestroyCursor(c);
            c = nullptr;
        }
        ui.cursors_created = false;
    }
    if (ui.glfw_initialized) {
        glfwTerminate();
        ui.glfw_initialized = false;
    }
}

// ---- screens

Screen* make_screen(Node* root, Node* overlay, int32_t z_index, bool is_focused,
                    bool has_exclusive_control, void* user, Screen_Key_Hook key_hook,
                    Screen_Drop_Hook drop_hook, bool hidden) {
    // The screen belongs to no window until window_add_screen. It takes over both trees, which
    // delete_screen destroys; if null is returned, they remain the caller's.
    Screen* s = new (std::nothrow) Screen;
    if (!s) return nullptr;
    s->root = root;
    s->overlay = overlay;
    s->z_index = z_index;
    s->is_focused = is_focused;
    s->has_exclusive_control = has_exclusive_control;
    s->user = user;
    s->key_hook = key_hook;
    s->drop_hook = drop_hook;
    s->hidden = hidden;
    return s;
}

// Ascending by z_index; the stable sort keeps screens of equal z_index in their existing order.
void window_sort_screens(Window* window) {
    if (!window || window->_screens.size() < 2) return;
    std::stable_sort(window->_screens.begin(), window->_screens.end(), [](Screen* a, Screen* b) {
        if (!a || !b) return !a && b;  // null entries first
        return a->z_index < b->z_index;
    });
}

static void bind_screen_trees(Screen* s, Window* w) {
    set_subtree_window(s->root, w);
    set_subtree_window(s->overlay, w);
    mark_subtree_dirty(s->root);
    mark_subtree_dirty(s->overlay);
}

// A screen already in a window, or a window marked destroyed, is ignored, and the caller then
// still owns the screen.
void window_add_screen(Window* window, Screen* screen) {
    if (!window || !screen || screen->_window || window->_destroyed) return;
    if (std::find(window->_screens.begin(), window->_screens.end(), screen) != window->_screens.end())
        return;
    window->_screens.push_back(screen);
    screen->_window = window;
    bind_screen_trees(screen, window);
    window_sort_screens(window);
}

void delete_screen(Screen* screen) {
    if (!screen) return;
    if (Window* w = screen->_window) {
        auto it = std::find(w->_screens.begin(), w->_screens.end(), screen);
        if (it != w->_screens.end()) {
            // Done while the trees are intact, since finding input references means testing
            // whether nodes lie within them.
            window_forget_screen_input(w, screen);
            w->_screens.erase(it);
        }
        screen->_window = nullptr;
        bind_screen_trees(screen, nullptr);
    }
    Node* root = screen->root;
    Node* overlay = screen->overlay;
    // Cleared before the nodes are destroyed, so code run by their destruction can't reach dying
    // trees through the screen.
    screen->root = screen->overlay = nullptr;
    destroy_node(root, root ? root->_window : nullptr);
    destroy_node(overlay, overlay ? overlay->_window : nullptr);
    delete screen;
}

// The new screen inherits the hidden, focus and exclusive flags but keeps its own z_index, so
// sorting may move it from the old slot. The old screen is deleted. If a check fails, nothing
// changes and both stay as they were.
void window_replace_screen(Screen* old_screen, Screen* new_screen) {
    if (!old_screen || !new_screen || old_screen == new_screen) return;
    Window* w = old_screen->_window;
    if (!w || w->_destroyed || new_screen->_window) return;
    auto it = std::find(w->_screens.begin(), w->_screens.end(), old_screen);
    if (it == w->_screens.end()) return;
    window_forget_screen_input(w, old_screen);
    new_screen->hidden = old_screen->hidden;
    new_screen->is_focused = old_screen->is_focused;
    new_screen->has_exclusive_control = old_screen->has_exclusive_control;
    *it = new_screen;
    new_screen->_window = w;
    bind_screen_trees(new_screen, w);
    window_sort_screens(w);
    old_screen->_window = nullptr;
    bind_screen_trees(old_screen, nullptr);
    delete_screen(old_screen);
}

void window_forget_screen_input(Window* window, Screen* screen) {
    if (!window || !screen) return;
    auto inside = [&](Node* n) {
        return n && ((screen->root && node_is_within(n, screen->root)) ||
                     (screen->overlay && node_is_within(n, screen->overlay)));
    };
    Input_State& in = window->_input;
    // A copy of the pointers, so forget_node_input may clear the state while the loop runs.
    Node* refs[] = {in.hovered, in.pressed, in.focused, in.scroll_drag, in.pan_scroll,
                    in.text_selected_node, in.pointer_tracks[0].press_node,
                    in.pointer_tracks[1].press_node, in.pointer_tracks[2].press_node};
    for (Node* n : refs)
        if (inside(n)) forget_node_input(&in, n);
}

// The first visible screen with exclusive control wins, otherwise a visible focused one if there
// is exactly one; two focused screens give the whole list. That list can include hidden and null
// entries. The span points into _screens, so adding, removing or sorting screens makes it
// unusable.
std::span<Screen* const> window_exclusive_screens(Window* window) {
    if (!window) return {};
    auto& list = window->_screens;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] && !list[i]->hidden && list[i]->has_exclusive_control)
            return std::span<Screen* const>(list.data() + i, 1);
    int focused = 0;
    size_t at = 0;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] && !list[i]->hidden && list[i]->is_focused) {
            ++focused;
            at = i;
        }
    if (focused == 1) return std::span<Screen* const>(list.data() + at, 1);
    return std::span<Screen* const>(list.data(), list.size());
}

void screen_show_alone(Screen* screen) {
    if (!screen || !screen->_window) return;
    for (Screen* s : screen->_window->_screens) {
        if (!s) continue;
        s->hidden = s != screen;
        s->is_focused = s == screen;
    }
    // The focused node may lie on a screen that has just been hidden.
    screen->_window->_input.focused = nullptr;
}

// ---- frame bracket

static void destroy_marked_windows() {
    UI_Shared_State& ui = ui_state();
    // The scan restarts after each window because destroy_window_now erases from the list being
    // walked.
    for (bool again = true; again;) {
        again = false;
        for (Window* w : ui.windows)
            if (w->_destroyed) {
                destroy_window_now(w);
                again = true;
                break;
            }
    }
}

void ui_begin_frame() {
    UI_Shared_State& ui = ui_state();
    destroy_marked_windows();
    // Set before events are polled, so a callback that calls destroy_window only marks the window
    // GLFW is still working with.
    ui.in_frame = true;
    int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
    double idle = double(ui.idle_ns) / 1e9;
    ui.idle_ns = 0;
    if (ui.previous_frame_taken) {
        double busy = double(now - ui.previous_frame_ns) / 1e9 - idle;
        // Busy time is capped at 0.1 s so a stall doesn't make motion jump, while recorded idle
        // time counts in full: 2.05 s with 2 s idle gives 2.05, but a 3 s stall without idle gives
        // 0.1.
        ui.frame_dt = float(std::clamp(busy, 0.0, 0.1) + std::max(idle, 0.0));
    }
    ui.previous_frame_ns = now;
    ui.previous_frame_taken = true;
    if (ui.glfw_initialized) glfwPollEvents();
    for (Window* w : ui.windows)
        if (w->_initialized && !w->_destroyed && w->_glfw) window_sync_size(w);
}

void ui_end_frame() {
    UI_Shared_State& ui = ui_state();
    // Runs while in_frame is still set, so a window destroyed from within another's teardown is
    // marked and picked up by the rescan.
    destroy_marked_windows();
    ui.current_window = nullptr;
    ui.in_frame = false;
}

}  // namespace qv
