/*
 * Runs the whole application in a real window for tests and feeds it synthetic input. The XDG
 * folders are redirected when the fixture is constructed, so start() initialises the application
 * against empty ones, and TearDown shuts it down before they are restored. Input helpers push
 * events through the window_on_ procedures inside deliver, which dispatches them and runs a frame.
 * The remaining helpers search node trees, write images and count textures.
 */
#include "app_window_fixture.h"

#include <epoxy/gl.h>
#include <GLFW/glfw3.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "app/app_state.h"
#include "app/startup.h"
#include "platform/files.h"
#include "platform/system.h"
#include "ui/input_dispatch.h"
#include "ui/render_gl.h"
#include "ui/window_input.h"

namespace qv::test {

// The old value is saved before it is replaced. Each folder is named after its variable, which
// Xdg_Folders::config relies on.
Xdg_Folders::Xdg_Folders() {
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
        saved.emplace_back(v, env_get(v));
        env_set(v, dir.file(std::string(v)));
    }
}

// A variable that was unset before is removed again, not set to an empty string.
Xdg_Folders::~Xdg_Folders() {
    for (auto& [k, v] : saved) {
        if (v) env_set(k, *v);
        else env_unset(k);
    }
}

// A failed assertion only leaves this function, with `started` still false, so TearDown does not
// shut down what never came up.
void App_Window::start() {
    ASSERT_EQ(init(out), Init_Result::Ok);
    started = true;
    frames(2);
}

void App_Window::TearDown() {
    if (started) deinit();
}

Window* App_Window::window() { return app_state().main_window; }

void App_Window::frames(int n) {
    for (int i = 0; i < n; ++i) app_frame();
}

// Other test programs open windows on the same display at any time, and a window that loses
// the focus drops its queued input. So pending window events are taken first and the pushed
// input is dispatched at once, before another poll can bring a focus change.
void App_Window::deliver(const std::function<void()>& push) {
    glfwPollEvents();
    push();
    process_input(window());
    app_frame();
}

// The release queues no typed event; it only updates the modifiers.
void App_Window::key(int k, int mods) {
    deliver([&] {
        window_on_key(window(), k, 0, GLFW_PRESS, mods);
        window_on_key(window(), k, 0, GLFW_RELEASE, mods);
    });
}

void App_Window::type(std::string_view ascii) {
    deliver([&] {
        // Going through uint8_t stops sign extension: byte 0xE9 becomes 0xE9, not 0xFFFFFFE9.
        // Bytes are not decoded as UTF-8, hence ASCII only.
        for (char c : ascii) window_on_char(window(), uint32_t(uint8_t(c)));
    });
}

void App_Window::click(Node* node) {
    ASSERT_NE(node, nullptr);
    Rect r = node->rect;
    double x = r.x + r.w / 2, y = r.y + r.h / 2;
    // The move gets its own frame, so hover is up to date before the press.
    deliver([&] { window_on_cursor_pos(window(), x, y); });
    clock += 1;  // never a double click
    deliver([&] {
        // Sent again because the poll in deliver may have brought a real cursor move.
        window_on_cursor_pos(window(), x, y);
        window_on_mouse_button(window(), GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0, clock);
        window_on_mouse_button(window(), GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0, clock + 0.05);
    });
}

std::string App_Window::screenshot(const std::string& name) {
    Window* w = window();
    render_window_frame(w);
    std::vector<uint8_t> px = read_framebuffer(w);
    int width = int(w->_framebuffer.width), height = int(w->_framebuffer.height);
    std::string folder = binary_dir() + "/screenshots";
    make_dirs(folder);
    std::string path = folder + "/" + name + ".png";
    // The file is written only when the pixels match the framebuffer size. For 2x3 pixels the rows
    // start at bytes 16, 8 and 0.
    if (px.size() == size_t(width) * size_t(height) * 4 && width > 0 && height > 0)
        // GL rows run bottom-up: start at the last row with a negative stride.
        stbi_write_png(path.c_str(), width, height, 4, px.data() + size_t(width) * 4 * size_t(height - 1),
                       -width * 4);
    return path;
}

Node* find_text(Node* node, std::string_view want) {
    if (!node) return nullptr;
    if (Text_Data* t = node_text(node); t && t->text == want) return node;
    for (Node* c : node->_children)
        if (Node* f = find_text(c, want)) return f;
    return nullptr;
}

std::vector<std::string> texts_of(Node* node) {
    std::vector<std::string> out;
    std::vector<Node*> stack{node};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        if (!n) continue;
        if (Text_Data* t = node_text(n)) out.push_back(t->text);
        // Pushed in reverse so that the first child is popped first.
        for (auto it = n->_children.rbegin(); it != n->_children.rend(); ++it) stack.push_back(*it);
    }
    return out;
}

bool write_png(const std::string& path, int width, int height) {
    // Alpha is 128 too, so the grey is half transparent.
    std::vector<uint8_t> px(size_t(width) * size_t(height) * 4, 128);
    return stbi_write_png(path.c_str(), width, height, 4, px.data(), width * 4) != 0;
}

// Needs a current context. Names that were generated but never bound do not count as textures.
int64_t live_texture_count(uint32_t limit) {
    int64_t n = 0;
    for (uint32_t id = 1; id <= limit; ++id) n += glIsTexture(id) ? 1 : 0;
    return n;
}

}  // namespace qv::test
