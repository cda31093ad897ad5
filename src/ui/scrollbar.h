// Where a box's scrollbars lie: shared by painting and hit testing.
#pragma once

#include "ui/node.h"

namespace qv {

struct Scrollbar_Geometry {
    Rect h_track, v_track;
    Rect h_thumb, v_thumb;
    bool has_h = false, has_v = false;
};

// `style` is the box's resolved style, `offset` the sum of its ancestors' negated scroll.
Scrollbar_Geometry scrollbar_geometry(const Node* node, const Style& style, Vec2 offset);

}  // namespace qv
