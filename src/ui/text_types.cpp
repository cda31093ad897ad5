/*
 * Manages the lifetime and reset of one text's shaping state, whose HarfBuzz buffer has a single
 * owner and passes along on a move.
 */
#include "ui/text_types.h"

#include <utility>

namespace qv {

Text_Shaping::Text_Shaping() : buffer(hb_buffer_create()) {}
Text_Shaping::~Text_Shaping() {
    if (buffer) hb_buffer_destroy(buffer);
}
// The buffer starts out null because the assignment destroys whatever buffer the target holds.
Text_Shaping::Text_Shaping(Text_Shaping&& o) noexcept : buffer(nullptr) { *this = std::move(o); }
Text_Shaping& Text_Shaping::operator=(Text_Shaping&& o) noexcept {
    if (this == &o) return *this;
    if (buffer) hb_buffer_destroy(buffer);
    text = std::move(o.text);
    display = std::move(o.display);
    display_active = o.display_active;
    has_newline = o.has_newline;
    shaped = std::move(o.shaped);
    lines = std::move(o.lines);
    layout_cache = std::move(o.layout_cache);
    layout_cache_next = o.layout_cache_next;
    layout_ctx = o.layout_ctx;
    layout_ctx_valid = o.layout_ctx_valid;
    layout_scale = o.layout_scale;
    buffer = o.buffer;
    // Without this both destructors would destroy the same buffer. The source is left with none.
    o.buffer = nullptr;
    font_set = o.font_set;
    font_generation = o.font_generation;
    weight = o.weight;
    intrinsic[0] = o.intrinsic[0];
    intrinsic[1] = o.intrinsic[1];
    layout_width = o.layout_width;
    return *this;
}

// Drops everything derived from the old string, cached layouts included, but keeps the buffer. A
// lone CR also sets has_newline.
void text_shaping_set(Text_Shaping& t, std::string_view s) {
    t.text.assign(s.data(), s.size());
    t.display_active = false;
    t.display.clear();
    t.has_newline = s.find_first_of("\r\n") != std::string_view::npos;
    t.shaped.clear();
    t.lines.clear();
    t.layout_ctx_valid = false;
    for (Text_Layout_Cache& c : t.layout_cache) c.valid = false;
    t.font_set = nullptr;
    t.weight = 0;
    t.layout_width = -1;
}

}  // namespace qv
