#include "ui/shaping.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <unordered_map>
#include <vector>

#include <hb-ft.h>
#include FT_ADVANCES_H

namespace qv {
namespace {

// The hinted-advance map: one table per (font, pixel size), indexed by glyph (NaN = not yet
// asked), with the last table used remembered, since consecutive items nearly always share
// their font and size. Lookups then cost no hashing.
struct Advance_Table_Key {
    const Font* font;
    int32_t px;
    bool operator==(const Advance_Table_Key&) const = default;
};
struct Advance_Table_Key_Hash {
    size_t operator()(const Advance_Table_Key& k) const {
        return size_t(uint64_t(uintptr_t(k.font)) * 0x9E3779B97F4A7C15ull ^ uint64_t(uint32_t(k.px)));
    }
};
struct Advance_Map {
    std::unordered_map<Advance_Table_Key, std::vector<float>, Advance_Table_Key_Hash> tables;
    Advance_Table_Key last{nullptr, 0};
    std::vector<float>* last_table = nullptr;
    size_t count = 0;

    std::vector<float>& table(const Font* font, int32_t px) {
        if (last_table && last.font == font && last.px == px) return *last_table;
        last = {font, px};
        last_table = &tables[last];  // node-based: the address stays valid until erased
        return *last_table;
    }
    void forget_last() {
        last = {nullptr, 0};
        last_table = nullptr;
    }
};

Advance_Map& advance_map() {
    static Advance_Map m;
    return m;
}

float round_half_away(float v) { return v < 0 ? -std::floor(-v + 0.5f) : std::floor(v + 0.5f); }

const Font* font_for_index(const Font_Set* set, uint32_t index) {
    const Font_Set* s = effective_font_set(set);
    size_t n = s ? s->size() : 0;
    if (index < n) return &(*s)[index];
    const Font_Set* fb = font_state().fallback_font_set;
    if (fb && index - n < fb->size()) return &(*fb)[index - n];
    return nullptr;
}

}  // namespace

const Font_Set* effective_font_set(const Font_Set* set) {
    if (set && !set->empty()) return set;
    return default_font_set();
}

namespace {

// last_resort: the range is missing from every font and is shaped with the first one just to
// show its missing-glyph boxes (the last fallback font, a colour emoji font, draws them blank).
void shape_range(Text_Data& t, const Font_Set* set, uint32_t start, uint32_t end, uint32_t font_index, float weight,
                 bool last_resort, uint32_t script = 0) {
    const Font* chosen = font_for_index(set, font_index);
    if (!chosen || !chosen->hb_font) return;
    const Font* font = font_at_weight(chosen, weight);
    const std::string& vis = text_visible(t);
    if (start > end || end > vis.size()) return;
    if (!t.buffer) t.buffer = hb_buffer_create();

    hb_buffer_t* buf = t.buffer;
    hb_buffer_reset(buf);
    hb_buffer_set_cluster_level(buf, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_GRAPHEMES);
    hb_buffer_add_utf8(buf, vis.data() + start, int(end - start), 0, int(end - start));
    if (script != 0) hb_buffer_set_script(buf, hb_script_t(script));
    hb_buffer_guess_segment_properties(buf);
    // Right-to-left runs come back in visual order with descending clusters, which line breaking,
    // hit testing and fallback all read as empty ranges; shaping them left to right keeps every
    // character (in logical order) with the script's own joining forms.
    if (HB_DIRECTION_IS_BACKWARD(hb_buffer_get_direction(buf))) hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
    uint32_t upem = font_units_per_em(*font);
    if (upem != 0 && !font_is_fixed_size(*font))
        font_set_units_size(*font);
    if (upem != 0) hb_font_set_scale(font->hb_font, int(upem), int(upem));
    hb_shape(font->hb_font, buf, nullptr, 0);

    unsigned n = 0;
    hb_glyph_info_t* info_p = hb_buffer_get_glyph_infos(buf, &n);
    if (n == 0) return;
    hb_glyph_position_t* pos_p = hb_buffer_get_glyph_positions(buf, nullptr);
    // Copies: the recursion below reuses the buffer.
    std::vector<hb_glyph_info_t> info(info_p, info_p + n);
    std::vector<hb_glyph_position_t> pos(pos_p, pos_p + n);

    for (unsigned i = 0; i < n;) {
        if (info[i].codepoint != 0 || last_resort) {
            Shaped_Item it;
            it.glyph_index = info[i].codepoint;
            it.cluster = info[i].cluster + start;
            it.offset.x = float(pos[i].x_offset);
            it.offset.y = float(pos[i].y_offset);
            it.advance.x = float(pos[i].x_advance);
            it.advance.y = float(pos[i].y_advance);
            it.base_advance = float(hb_font_get_glyph_h_advance(font->hb_font, info[i].codepoint));
            it.font = font;
            t.shaped.push_back(it);
            ++i;
            continue;
        }
        unsigned j = i + 1;
        while (j < n && info[j].codepoint == 0) ++j;
        uint32_t from = info[i].cluster;
        uint32_t to = j < n ? info[j].cluster : end - start;
        if (from < to) {
            if (font_for_index(set, font_index + 1)) {
                shape_range(t, set, start + from, start + to, font_index + 1, weight, false);
            } else if (font_index > 0) {
                shape_range(t, set, start + from, start + to, 0, weight, true);
            } else {
                for (unsigned k = i; k < j; ++k) {
                    Shaped_Item it;
                    it.glyph_index = 0;
                    it.cluster = info[k].cluster + start;
                    it.offset.x = float(pos[k].x_offset);
                    it.offset.y = float(pos[k].y_offset);
                    it.advance.x = float(pos[k].x_advance);
                    it.advance.y = float(pos[k].y_advance);
                    it.base_advance = float(hb_font_get_glyph_h_advance(font->hb_font, 0));
                    it.font = font;
                    t.shaped.push_back(it);
                }
            }
        }
        i = j;
    }
}

}  // namespace

void shape_text_run(Text_Data& t, const Font_Set* set, uint32_t start, uint32_t end, uint32_t font_index, float weight) {
    shape_range(t, set, start, end, font_index, weight, false);
}

void reshape_text(Text_Data& t, const Font_Set* set, float weight) {
    t.shaped.clear();
    t.font_set = set;
    t.font_generation = font_state().font_generation;
    t.weight = weight;
    const std::string& vis = text_visible(t);
    if (vis.empty()) return;
    t.shaped.reserve(vis.size());
    shape_range(t, set, 0, uint32_t(vis.size()), 0, weight, false, t.script);
}

float item_scale(Shaped_Item& item, float size) {
    if (item.scale_cache_size != size || item.scale_cache == 0) {
        uint32_t upem = item.font ? font_units_per_em(*item.font) : 0;
        item.scale_cache = upem ? size / float(upem) : 1.0f;
        item.scale_cache_size = size;
    }
    return item.scale_cache;
}

float hinted_advance(const Text_Data& t, Shaped_Item& item, float size) {
    float s = current_ui_scale();
    if (item.advance_cache_size == size && item.advance_cache_scale == s) return item.advance_cache;
    const std::string& vis = text_visible(t);
    float result;
    char ch = item.cluster < vis.size() ? vis[item.cluster] : 0;
    if (ch == '\t') {
        result = 2 * size;
    } else if (ch == '\r' || ch == '\n') {
        // Line breaks take no room wherever they stay in a line (a CR before LF, a run that is
        // measured whole); fonts without a glyph for them would otherwise measure a box.
        result = 0;
    } else {
        float k = item_scale(item, size);
        int32_t px = std::max(int32_t(round_half_away(size * s)), 1);
        const Font* font = item.font;
        Advance_Map& map = advance_map();
        std::vector<float>& table = map.table(font, px);
        float known = item.glyph_index < table.size() ? table[item.glyph_index] : NAN;
        if (!std::isnan(known)) {
            result = known / s + (item.advance.x - item.base_advance) * k;
        } else {
            FT_Fixed adv = 0;
            bool unhinted = !font || !font->ft_face || font_is_fixed_size(*font) ||
                            !font_set_pixel_size(*font, px) ||
                            FT_Get_Advance(font->ft_face, item.glyph_index, FT_LOAD_DEFAULT, &adv) != 0;
            if (unhinted) {
                result = item.advance.x * k;
            } else {
                float h = float(adv) / 65536.0f;
                if (item.glyph_index >= table.size()) table.resize(size_t(item.glyph_index) + 1, NAN);
                table[item.glyph_index] = h;
                map.count += 1;
                result = h / s + (item.advance.x - item.base_advance) * k;
            }
        }
    }
    item.advance_cache = result;
    item.advance_cache_size = size;
    item.advance_cache_scale = s;
    return result;
}

void font_vertical_metrics(const Font& font, float size, float& ascent, float& descent) {
    uint32_t upem = font_units_per_em(font);
    if (upem == 0 || !font.ft_face) {
        ascent = size;
        descent = 0;
        return;
    }
    float asc = float(font.ft_face->ascender), desc = float(font.ft_face->descender);
    if (asc == 0 && desc == 0 && font.hb_font) {
        // Bitmap-only faces carry no FreeType metrics; their font-unit metrics come from HarfBuzz.
        hb_font_extents_t ext{};
        hb_font_set_scale(font.hb_font, int(upem), int(upem));
        if (hb_font_get_h_extents(font.hb_font, &ext)) {
            asc = float(ext.ascender);
            desc = float(ext.descender);
        }
    }
    ascent = asc * size / float(upem);
    descent = -desc * size / float(upem);
}

float text_line_metrics(const Text_Data& t, const Text_Context& ctx, size_t first, size_t last, float& ascent,
                        float& descent) {
    ascent = 0;
    descent = 0;
    last = std::min(last, t.shaped.size());
    const Font* prev = nullptr;
    for (size_t i = first; i < last; ++i) {
        const Font* f = t.shaped[i].font;
        if (!f || f == prev) continue;
        prev = f;
        float a, d;
        font_vertical_metrics(*f, ctx.size, a, d);
        ascent = std::max(ascent, a);
        descent = std::max(descent, d);
    }
    if (ascent == 0 && descent == 0) {
        const Font_Set* set = effective_font_set(ctx.font);
        if (set && !set->empty()) {
            const Font* f = font_at_weight(&(*set)[0], ctx.weight);
            font_vertical_metrics(*f, ctx.size, ascent, descent);
        }
    }
    return ctx.line_height > 0 ? ctx.line_height : ascent + descent;
}

void clear_hinted_advances() {
    Advance_Map& m = advance_map();
    m.tables.clear();
    m.forget_last();
    m.count = 0;
}
void forget_hinted_advances(const Font* font) {
    Advance_Map& m = advance_map();
    for (auto it = m.tables.begin(); it != m.tables.end();) {
        if (it->first.font != font) {
            ++it;
            continue;
        }
        for (float v : it->second) m.count -= !std::isnan(v);
        it = m.tables.erase(it);
    }
    m.forget_last();
}
void destroy_hinted_advances() {
    clear_hinted_advances();
    advance_map().tables.rehash(0);
}
size_t hinted_advance_count() { return advance_map().count; }

}  // namespace qv
