// The developer overlay's badge: its smoothing and text, and which screen carries it.
#include <GLFW/glfw3.h>

#include "app/app_state.h"
#include "app/dev_overlay.h"
#include "app/startup.h"
#include "app_window_fixture.h"
#include "screens/settings_page.h"

namespace qv {
namespace {

struct GuiDevOverlay : test::App_Window {
    // The badge state and label of a screen's overlay.
    static Dev_Overlay_State* state_of(Screen* s) {
        if (!s || !s->overlay) return nullptr;
        for (Node* c : s->overlay->_children)
            if (Custom_Data* cd = node_custom(c); cd && cd->update == dev_overlay_update)
                return static_cast<Dev_Overlay_State*>(cd->user);
        return nullptr;
    }
    static std::string label(Dev_Overlay_State* st) { return node_text(st->label)->text; }
};

TEST_F(GuiDevOverlay, SmoothsTheFrameRateAndRefreshesFourTimesASecond) {
    start();
    App_State& app = app_state();
    Dev_Overlay_State* st = state_of(app.home_screen);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(label(st), "-- ms");
    std::vector<std::string> texts = test::texts_of(app.home_screen->overlay);
    EXPECT_EQ(texts, (std::vector<std::string>{"DEV", "-- ms"}));

    // Hidden: updates change nothing.
    dev_overlay_update(st, 1.0f / 60);
    EXPECT_EQ(st->fps, 0);
    app.dev_overlay_enabled = true;

    struct Case {
        const char* what;
        float start_fps;
        std::vector<float> deltas;
        const char* text;  // after the last delta
        float fps;
    };
    const Case cases[] = {
        {"the first refresh is not smoothed", 0, {0.25f}, "250.0 ms  4 fps", 4},
        {"sixty frames a second", 60, std::vector<float>(16, 1.0f / 60), "16.7 ms  60 fps", 60},
        // Clamped frames of 0.1 s count as 10 fps: 60 -> 55 -> 50.5 -> 46.45, refreshed once
        // 0.25 s have passed.
        {"clamped frames", 60, {0.1f, 0.1f, 0.1f}, "21.5 ms  46 fps", 46.45f},
    };
    for (const Case& c : cases) {
        st->fps = c.start_fps;
        st->elapsed = 0;
        set_text(st->label, "");
        for (float dt : c.deltas) dev_overlay_update(st, dt);
        EXPECT_NEAR(st->fps, c.fps, 0.01f) << c.what;
        EXPECT_EQ(label(st), c.text) << c.what;
    }
    // Below a quarter second since the last refresh, the text stays.
    dev_overlay_update(st, 0.2f);
    EXPECT_EQ(label(st), "21.5 ms  46 fps");
    // A zero or negative delta is ignored.
    float before = st->fps;
    dev_overlay_update(st, 0);
    dev_overlay_update(st, -1);
    EXPECT_EQ(st->fps, before);
    dev_overlay_update(nullptr, 0.5f);
}

TEST_F(GuiDevOverlay, TheBadgeSitsOnTheScreenOnTop) {
    start();
    App_State& app = app_state();
    key(GLFW_KEY_F3);
    frames(1);
    ASSERT_TRUE(app.dev_overlay_enabled);
    Node* badge_root = app.home_screen->overlay;
    ASSERT_NE(badge_root, nullptr);
    EXPECT_EQ(node_box(badge_root)->style.display, Display::Visible);
    // In the top-right corner of the window.
    Node* badge = badge_root->_children.front();
    EXPECT_GT(badge->rect.x, 1280 / 2);
    EXPECT_LT(badge->rect.y, 40);
    EXPECT_LE(badge->rect.x + badge->rect.w, 1280);

    // The settings screen comes on top: it gets a badge of its own, showing "-- ms".
    key(GLFW_KEY_COMMA, GLFW_MOD_CONTROL);
    frames(1);
    ASSERT_FALSE(app.settings_screen->hidden);
    Dev_Overlay_State* on_settings = state_of(app.settings_screen);
    ASSERT_NE(on_settings, nullptr);
    EXPECT_EQ(node_box(app.settings_screen->overlay)->style.display, Display::Visible);
    EXPECT_NE(app.settings_screen->overlay, badge_root);

    // Real frames refresh its text once a quarter second has passed.
    for (int i = 0; i < 4; ++i) {
        ui_state().previous_frame_ns -= 5'000'000'000;  // each frame counts 0.1 s
        app_frame();
    }
    EXPECT_NE(label(on_settings), "-- ms");
    EXPECT_NE(label(on_settings).find(" fps"), std::string::npos);

    // F3 hides it again on the screen on top.
    key(GLFW_KEY_F3);
    frames(1);
    EXPECT_FALSE(app.dev_overlay_enabled);
    EXPECT_EQ(node_box(app.settings_screen->overlay)->style.display, Display::None);
    screenshot("dev_overlay_hidden");
}

}  // namespace
}  // namespace qv
