// What lies under a point: the topmost enabled interactable, the innermost scroll target, a
// scrollbar, or a selectable text with the byte under the point.
#pragma once

#include <cstdint>

#include "ui/node.h"

namespace qv {

struct Window;

struct Hit_Result {
    Node* interactable = nullptr;
    Node* scroll_target = nullptr;
    Node* scrollbar = nullptr;
    Node* text = nullptr;
    int64_t text_index = 0;
    Affine text_transform;  // window points -> the text node's untransformed space
    int64_t scrollbar_axis = 0;  // 0 horizontal, 1 vertical
    bool on_thumb = false;
    Rect track;
    Rect thumb;
};

inline bool hit_any(const Hit_Result& h) { return h.interactable || h.scroll_target || h.scrollbar || h.text; }

Hit_Result hit_test_node(Node* node, Vec2 point, Vec2 offset, Rect clip, const Affine& transform);
Hit_Result ui_hit_test_layers(Window* window, Vec2 point);

bool children_need_z_sort(Node* node);
bool z_index_less(Node* a, Node* b);
bool can_scroll_axis(Node* node, bool horizontal);

// The box's own transform about its centre (rect + offset), composed onto `inherited`.
Affine compose_box_transform(const Affine& inherited, const Transform& t, const Rect& rect, Vec2 offset);

}  // namespace qv
