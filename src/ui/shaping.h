// Text shaping with HarfBuzz and fallback through a font set and then the toolkit's fallback set;
// hinted advances at device pixel sizes; line ascent and descent.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "ui/node.h"
#include "ui/font.h"

namespace qv {

// The bytes shown: the display text (an ellipsised form) when active, else the text.
inline const std::string& text_visible(const Text_Data& t) { return t.display_active ? t.display : t.text; }

// Appends the shaped items of bytes start..end of the visible text, from the font at `font_index`
// of the combined list (the set, or the default set, then the fallback set).
void shape_text_run(Text_Data& t, const Font_Set* set, uint32_t start, uint32_t end, uint32_t font_index, float weight);
// Shapes the whole visible text again and records the set, generation and weight.
void reshape_text(Text_Data& t, const Font_Set* set, float weight);
// t holds new text, with the set, weight and generation its old text `old` was shaped with
// into `old_items`: shapes it into t.shaped as reshape_text would, shaping only the bytes around
// the change (the rest as context) and taking the other items from old_items. False (t.shaped
// empty) where that is not known to give the same items: right to left, another script, or
// shaping rules, missing glyphs or characters that reach across every cut near the change.
bool reshape_edited(Text_Data& t, std::string_view old, std::vector<Shaped_Item>& old_items);
// The item's horizontal advance in logical pixels at a text size.
float hinted_advance(const Text_Data& t, Shaped_Item& item, float size);
// The same at a UI scale the caller asked current_ui_scale() for once for a whole loop.
float hinted_advance(const Text_Data& t, Shaped_Item& item, float size, float scale);
// Text size / units per em of the item's font (1 when unknown), cached in the item.
float item_scale(Shaped_Item& item, float size);
// Ascent and descent of items first..last (exclusive); returns the line height.
float text_line_metrics(const Text_Data& t, const Text_Context& ctx, size_t first, size_t last, float& ascent,
                        float& descent);
// A font's ascent and descent (both positive downwards from the baseline) at a size.
void font_vertical_metrics(const Font& font, float size, float& ascent, float& descent);
// The set text of this context draws with (its own when not empty, else the default set).
const Font_Set* effective_font_set(const Font_Set* set);

// The hinted-advance map, shared by every text (cleared with the glyph cache).
void clear_hinted_advances();
void forget_hinted_advances(const Font* font);
void destroy_hinted_advances();
size_t hinted_advance_count();

}  // namespace qv
