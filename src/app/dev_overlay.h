// The developer overlay: a badge in the top-right corner with the frame time and rate, shown and
// hidden with F3, built lazily as the overlay tree of the screen on top.
#pragma once
#include "ui/window.h"

namespace qv {

struct Dev_Overlay_State {
    float fps = 0;      // smoothed; 0 until the first update
    float elapsed = 0;  // seconds since the text was refreshed
    Node* label = nullptr;
};

// Builds the badge tree as the screen's overlay (nothing stored when the root cannot be made).
void dev_overlay_build(Screen* screen);
void dev_overlay_update(void* user, float dt);
void dev_overlay_destroy(void* user);

// The frame step: gives the top visible screen its overlay when it has none and makes the
// overlay's display follow dev_overlay_enabled.
void dev_overlay_frame();

}  // namespace qv
