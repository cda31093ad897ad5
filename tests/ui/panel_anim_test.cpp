/*
 * Checks the opening animation of a panel, which fades it in while sliding it vertically to its
 * place. panel_anim_start writes the first state into the box's style, and panel_anim_update
 * advances it by a time step until the duration is used up. The ticker node makes update_node do
 * the advancing.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ui/panel_anim.h"
#include "ui/update.h"

namespace qv {
namespace {

TEST(Panel_Anim, SlidesAndFades) {
    // Progress is eased as 1 - (1 - t)^3. Half of 0.2 s gives opacity 0.875, and of the 30 pixel
    // offset 30 * 0.125 = 3.75 remains, negative when coming from above.
    struct Case {
        const char* name;
        float height;
        bool from_below;
        float duration;
        float dt;
        float want_opacity;
        float want_y;
        bool still_active;
    } cases[] = {
        {"start_300_below", 300, true, 0.2f, 0, 0, 30, true},
        {"half_way", 300, true, 0.2f, 0.1f, 0.875f, 3.75f, true},
        {"from_above", 300, false, 0.2f, 0.1f, 0.875f, -3.75f, true},
        {"not_laid_out_slides_24", 0, true, 0.2f, 0, 0, 24, true},
        {"done", 300, true, 0.2f, 0.5f, 1, 0, false},
        {"zero_duration_no_dt", 300, true, 0, 0, 0, 30, true},
        {"zero_duration_finishes", 300, true, 0, 0.016f, 1, 0, false},
    };
    for (const Case& c : cases) {
        Style base;
        base.transform.translate.x = 5;
        Node* panel = box(nullptr, base);
        panel->rect.h = c.height;
        Panel_Anim a;
        a.node = panel;
        a.base = base;
        a.duration = c.duration;
        a.from_below = c.from_below;
        panel_anim_start(&a);
        // Rows with no time step check the state left by the start alone. A zero duration is
        // updated even then, because 0 / 0 would put NaN into the style.
        if (c.dt > 0 || c.duration == 0) panel_anim_update(&a, c.dt);
        const Style& s = node_box(panel)->style;
        ASSERT_TRUE(s.opacity.has_value()) << c.name;
        EXPECT_FALSE(std::isnan(*s.opacity)) << c.name;
        EXPECT_NEAR(*s.opacity, c.want_opacity, 1e-5) << c.name;
        EXPECT_NEAR(s.transform.translate.y, c.want_y, 1e-4) << c.name;
        // The slide moves only y; the x offset from the base style must survive.
        EXPECT_FLOAT_EQ(s.transform.translate.x, 5) << c.name;
        EXPECT_EQ(a.active, c.still_active) << c.name;
        destroy_node(panel);
    }
}

TEST(Panel_Anim, TickerNodeRunsItAndNonBoxesAreLeftAlone) {
    Node* root = box(nullptr, Style{});
    Node* txt = text(root, "x", Text_Style{});
    Panel_Anim a;
    // A text node has no box style to animate, but the time still runs: ten steps of 0.016 s pass
    // the 0.1 s duration and end the animation.
    a.node = txt;
    a.duration = 0.1f;
    panel_anim_start(&a);
    panel_anim_ticker(root, &a);
    for (int i = 0; i < 10; ++i) update_node(root, 0.016f);
    EXPECT_FALSE(a.active);
    panel_anim_start(nullptr);
    panel_anim_update(nullptr, 1);
    destroy_node(root);
}

}  // namespace
}  // namespace qv
