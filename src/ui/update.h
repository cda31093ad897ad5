// Per-frame motion without events: scroll offsets glide to their targets, custom nodes tick and
// virtual lists refresh their rows.
#pragma once

#include "ui/node.h"

namespace qv {

struct Window;

inline constexpr float scroll_ease_rate = 22;     // per second
inline constexpr float scroll_snap_distance = 0.05f;  // px

void update_node(Node* node, float dt);
// update_node on the root and overlay of every visible screen of the window.
void window_update(Window* window, float dt);

}  // namespace qv
