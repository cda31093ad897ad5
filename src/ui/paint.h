// Painting a laid-out node tree into quads: shadows, backgrounds and borders, images, text with
// its selection, scrollbars and custom drawing, with transitions, transforms, overflow clipping
// (rounded where the box is) and z-ordered children.
#pragma once

#include "ui/node.h"
#include "ui/render.h"
#include "ui/scrollbar.h"

namespace qv {

void paint_node(Node* node, Vec2 offset, const Clip_Region& clip, Node_State state, float opacity,
                const Affine& transform);
void paint_box_decorations(Rect rect, const Style& style, float text_size, float opacity);
Color paint_color_at(const Paint& paint, Vec2 point, Rect rect);
void paint_text_node(Node* node, Text_Data& data, Vec2 offset, Node_State state, float opacity);
void paint_image(Node* node, const Image_Data& data, Vec2 offset, float opacity);

void paint_scrollbars(const Node* node, const Style& style, Vec2 offset, float opacity);
bool node_z_less(Node* a, Node* b);

// The patchable fields (background, border, radius, shadow, opacity, transform) of `to`
// replaced by their interpolation from `from` at eased progress e.
Style style_transition_lerp(const Style& from, const Style& to, float e);

// Installs paint_node as the toolkit's painter.
void paint_install();

}  // namespace qv
