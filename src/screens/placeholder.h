// The shared frame of a screen whose content is still to come: a root box filling the window
// with the interface background, and a custom node that owns the screen's state and frees it
// with the tree.
#pragma once
#include "ui/node.h"
#include "ui/window.h"

namespace qv {

// A root box (100% x 100%, background `bg` of the palette) holding a zero-size custom node whose
// destroy procedure is `destroy(user)`. Null when the root cannot be made.
Node* screen_frame_root(void* user, void (*destroy)(void* user));

}  // namespace qv
