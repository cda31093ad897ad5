// Keyboard focus: setters, getters and Tab traversal inside tab-exclusive scopes.
#pragma once

#include <vector>

#include "ui/node.h"

namespace qv {

struct Window;

void set_focus(Node* node);
Node* focused_node();
void focus_next_active(bool backward);
void focus_next(Window* window, bool backward);
void collect_focusables(Node* node, std::vector<Node*>& out);
void collect_tab_exclusives(Node* node, std::vector<Node*>& out);

}  // namespace qv
