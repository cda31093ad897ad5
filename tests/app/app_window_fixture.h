// The whole shell started in a real window with fresh XDG folders, and the input helpers the
// home, cheatsheet and overlay tests drive it with.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"
#include "ui/node.h"
#include "ui/window.h"

namespace qv::test {

struct Xdg_Folders {
    Temp_Dir dir;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    Xdg_Folders();
    ~Xdg_Folders();
    std::string config() const { return dir.file("XDG_CONFIG_HOME") + "/quorvel"; }
};

struct App_Window : ::testing::Test {
    Xdg_Folders xdg;
    std::ostringstream out;
    bool started = false;
    double clock = 1000;  // seconds handed to the pointer events

    // init and two frames, so the window system's first events are behind us.
    void start();
    void TearDown() override;
    Window* window();
    // Frames until the layout has settled.
    void frames(int n = 2);
    // Pushes input with `push` and dispatches it at once, then runs a frame.
    void deliver(const std::function<void()>& push);
    void key(int key, int mods = 0);
    void type(std::string_view ascii);
    // A left click at the centre of the node's laid-out rect, then a frame to dispatch it.
    void click(Node* node);
    // Renders the main window and writes it as a PNG under the build folder; returns the path.
    std::string screenshot(const std::string& name);
};

// The first Text node under `node` (depth first) whose text is `text`, or null.
Node* find_text(Node* node, std::string_view text);
// Every text of the subtree in paint order.
std::vector<std::string> texts_of(Node* node);
// Writes a grey RGBA PNG of the given size; false when it could not be written.
bool write_png(const std::string& path, int width, int height);
// Live GL texture names of the current context (names 1 to `limit`).
int64_t live_texture_count(uint32_t limit = 4096);

}  // namespace qv::test
