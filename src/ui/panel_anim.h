// The slide-and-fade-in of a panel, ticked by a custom node's update.
#pragma once

#include "ui/node.h"

namespace qv {

struct Panel_Anim {
    Node* node = nullptr;  // the animated panel (a box)
    Style base;            // its style at rest
    float elapsed = 0;
    float duration = 0;  // seconds
    bool active = false;
    bool from_below = false;
};

void panel_anim_start(Panel_Anim* anim);
void panel_anim_update(Panel_Anim* anim, float dt);
// Custom-node form: user is the Panel_Anim.
void panel_anim_update_proc(void* user, float dt);
// A custom node that ticks the animation and takes no space.
Node* panel_anim_ticker(Node* parent, Panel_Anim* anim);

}  // namespace qv
