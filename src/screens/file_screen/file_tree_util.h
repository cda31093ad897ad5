// Small builders shared by the files that build the screen's tree.
#pragma once
#include <string_view>

#include "ui/node.h"

namespace qv {

Text_Style text_style_of(const Font_Set* font, float size_rem, Color color, float line_em);
// Inserts child at the end of parent when both exist; returns child.
Node* add(Node* parent, Node* child);
Node* add_text(Node* parent, std::string_view s, const Text_Style& style);
Style row_style(float gap_rem, Align align);
Style column_style(float gap_rem);

}  // namespace qv
