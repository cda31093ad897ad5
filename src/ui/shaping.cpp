#include "ui/shaping.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <unordered_map>
#include <vector>

#include <hb-ft.h>
#include FT_ADVANCES_H

#include "core/buffer.h"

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

// Shapes bytes start..end of `text` with the font into buf (reset by the caller), the rest of
// the text as context. The script is the one given, else guessed from those bytes; right to
// left comes out left to right (see below). Glyphs carry the unsafe-to-concat marks that tell
// where the result may be cut and joined to pieces shaped on their own.
void shape_bytes(hb_buffer_t* buf, const Font* font, std::string_view text, uint32_t start, uint32_t end,
                 uint32_t script, bool isolated) {
    hb_buffer_set_cluster_level(buf, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_GRAPHEMES);
    hb_buffer_set_flags(buf, HB_BUFFER_FLAG_PRODUCE_UNSAFE_TO_CONCAT);
    if (isolated) hb_buffer_add_utf8(buf, text.data() + start, int(end - start), 0, int(end - start));
    else hb_buffer_add_utf8(buf, text.data(), int(text.size()), start, int(end - start));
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
}

Shaped_Item shaped_item(const Font* font, const hb_glyph_info_t& info, const hb_glyph_position_t& pos,
                        uint32_t start) {
    Shaped_Item it;
    it.glyph_index = info.codepoint;
    it.cluster = info.cluster + start;
    it.offset.x = float(pos.x_offset);
    it.offset.y = float(pos.y_offset);
    it.advance.x = float(pos.x_advance);
    it.advance.y = float(pos.y_advance);
    it.base_advance = float(hb_font_get_glyph_h_advance(font->hb_font, info.codepoint));
    it.glyph_flags = hb_glyph_info_get_glyph_flags(&info);
    it.font = font;
    return it;
}

// last_resort: the range is missing from every font and is shaped with the first one just to
// show its missing-glyph boxes (the last fallback font, a colour emoji font, draws them blank).
void shape_range(Text_Data& t, const Font_Set* set, uint32_t start, uint32_t end, uint32_t font_index, float weight,
                 bool last_resort, uint32_t script = 0);

// Appends the items of glyphs just shaped by `font` (the font at font_index) for bytes
// start..end, their clusters counted from `base`; runs of missing glyphs are shaped again with
// the next fonts.
void take_items(Text_Data& t, const Font_Set* set, const Font* font, uint32_t font_index, float weight,
                bool last_resort, const hb_glyph_info_t* info_p, const hb_glyph_position_t* pos_p, unsigned n,
                uint32_t base, uint32_t end) {
    bool missing = false;
    for (unsigned i = 0; i < n && !last_resort && !missing; ++i) missing = info_p[i].codepoint == 0;
    if (!missing) {
        for (unsigned i = 0; i < n; ++i) t.shaped.push_back(shaped_item(font, info_p[i], pos_p[i], base));
        return;
    }
    // Copies: the recursion below reuses the buffer.
    std::vector<hb_glyph_info_t> info(info_p, info_p + n);
    std::vector<hb_glyph_position_t> pos(pos_p, pos_p + n);

    for (unsigned i = 0; i < n;) {
        if (info[i].codepoint != 0 || last_resort) {
            t.shaped.push_back(shaped_item(font, info[i], pos[i], base));
            ++i;
            continue;
        }
        unsigned j = i + 1;
        while (j < n && info[j].codepoint == 0) ++j;
        uint32_t from = info[i].cluster;
        uint32_t to = j < n ? info[j].cluster : end - base;
        if (from < to) {
            if (font_for_index(set, font_index + 1)) {
                shape_range(t, set, base + from, base + to, font_index + 1, weight, false);
            } else if (font_index > 0) {
                shape_range(t, set, base + from, base + to, 0, weight, true);
            } else {
                for (unsigned k = i; k < j; ++k) t.shaped.push_back(shaped_item(font, info[k], pos[k], base));
            }
        }
        i = j;
    }
}

void shape_range(Text_Data& t, const Font_Set* set, uint32_t start, uint32_t end, uint32_t font_index, float weight,
                 bool last_resort, uint32_t script) {
    const Font* chosen = font_for_index(set, font_index);
    if (!chosen || !chosen->hb_font) return;
    const Font* font = font_at_weight(chosen, weight);
    const std::string& vis = text_visible(t);
    if (start > end || end > vis.size()) return;
    if (!t.buffer) t.buffer = hb_buffer_create();

    hb_buffer_t* buf = t.buffer;
    hb_buffer_reset(buf);
    shape_bytes(buf, font, vis, start, end, script, true);
    unsigned n = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    if (n == 0) return;
    take_items(t, set, font, font_index, weight, last_resort, info, hb_buffer_get_glyph_positions(buf, nullptr), n,
               start, end);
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

namespace {

bool plain_byte(char c) { return c >= 0x20 && c <= 0x7E; }

// The script hb_buffer_guess_segment_properties gives a text: that of its first character whose
// script is its own (not Common, Inherited or Unknown). False when a byte before that character
// is not well-formed UTF-8, whose replacement this does not try to follow.
bool guessed_script(std::string_view s, hb_script_t& out) {
    hb_unicode_funcs_t* uf = hb_unicode_funcs_get_default();
    out = HB_SCRIPT_INVALID;
    for (size_t i = 0; i < s.size();) {
        uint32_t cp = 0;
        const int len = utf8_decode(s.data() + i, int64_t(s.size() - i), cp);
        if (len == 0) return false;
        hb_script_t sc = hb_unicode_script(uf, cp);
        if (sc != HB_SCRIPT_COMMON && sc != HB_SCRIPT_INHERITED && sc != HB_SCRIPT_UNKNOWN) {
            out = sc;
            return true;
        }
        i += size_t(len);
    }
    return true;
}

constexpr uint32_t unsafe_flags = HB_GLYPH_FLAG_UNSAFE_TO_BREAK | HB_GLYPH_FLAG_UNSAFE_TO_CONCAT;

}  // namespace

bool reshape_edited(Text_Data& t, std::string_view old, std::vector<Shaped_Item>& old_items) {
    const std::string& text = text_visible(t);
    const size_t count = old_items.size();
    t.shaped.clear();
    if (t.display_active || count == 0 || old.empty() || text.empty() ||
        t.font_generation != font_state().font_generation)
        return false;
    const Font* chosen = font_for_index(t.font_set, 0);
    if (!chosen || !chosen->hb_font) return false;
    const Font* font = font_at_weight(chosen, t.weight);
    // Clusters in logical order from the first byte.
    if (old_items[0].cluster != 0) return false;
    for (size_t i = 1; i < count; ++i)
        if (old_items[i].cluster < old_items[i - 1].cluster || old_items[i].cluster >= old.size()) return false;
    // The whole text's script, unchanged, and written left to right.
    hb_script_t script = hb_script_t(t.script), was = script;
    if (t.script == 0 && (!guessed_script(old, was) || !guessed_script(text, script) || was != script)) return false;
    if (hb_script_get_horizontal_direction(script) != HB_DIRECTION_LTR) return false;

    // The change: old bytes [p, old_end) became new bytes [p, old_end + delta).
    const size_t n_old = old.size(), n_new = text.size(), lim = std::min(n_old, n_new);
    size_t p = 0;
    while (p < lim && old[p] == text[p]) ++p;
    size_t q = 0;
    while (q < lim - p && old[n_old - 1 - q] == text[n_new - 1 - q]) ++q;
    const size_t old_end = n_old - q;
    const int64_t delta = int64_t(n_new) - int64_t(n_old);

    auto byte_of = [&](size_t i) { return i == count ? uint32_t(n_old) : old_items[i].cluster; };
    // An item the text's own font shaped in place (not one shaped apart for a missing glyph).
    auto own = [&](size_t i) { return old_items[i].font == font && old_items[i].glyph_index != 0; };
    // A cut before item i (the old text's end at count), on the left or the right of the change:
    // a cluster start between two of the font's own glyphs that no shaping rule reached across
    // (at the old text's ends: none reached past them), with plain characters on both sides in
    // the old and in the new text, since marks, joining and composition are not what the marks
    // describe. The new text's own start and end always are cuts.
    auto cut_at = [&](size_t i, bool left) {
        if (left ? i == 0 : i == count) return true;
        if (i > 0 && i < count && old_items[i].cluster == old_items[i - 1].cluster) return false;
        if ((i > 0 && !own(i - 1)) || (i < count && !own(i))) return false;
        if (old_items[i == count ? i - 1 : i].glyph_flags & unsafe_flags) return false;
        size_t c = byte_of(i), cn = size_t(int64_t(c) + (left ? 0 : delta));
        if ((c > 0 && !plain_byte(old[c - 1])) || (c < n_old && !plain_byte(old[c]))) return false;
        return left ? (cn >= n_new || plain_byte(text[cn])) : (cn == 0 || plain_byte(text[cn - 1]));
    };
    size_t ia = count;
    while (ia > 0 && byte_of(ia) > p) --ia;
    while (!cut_at(ia, true)) --ia;
    size_t ib = 0;
    while (ib < count && byte_of(ib) < old_end) ++ib;
    while (!cut_at(ib, false)) ++ib;

    hb_buffer_t* buf = t.buffer ? t.buffer : (t.buffer = hb_buffer_create());
    hb_script_t given = script == HB_SCRIPT_INVALID ? hb_script_t(0) : script;
    for (int attempt = 0; attempt < 4; ++attempt) {
        uint32_t a = byte_of(ia), b = uint32_t(int64_t(byte_of(ib)) + delta);
        unsigned m = 0;
        hb_glyph_info_t* info = nullptr;
        if (a < b) {
            hb_buffer_reset(buf);
            shape_bytes(buf, font, text, a, b, uint32_t(given), false);
            info = hb_buffer_get_glyph_infos(buf, &m);
            for (unsigned k = 1; k < m; ++k)
                if (info[k].cluster < info[k - 1].cluster) return false;
        }
        // The piece must not have reached past either end: the marks there say it did.
        bool open_start = a > 0 && m > 0 && (hb_glyph_info_get_glyph_flags(&info[0]) & unsafe_flags);
        bool open_end = b < n_new && m > 0 && (hb_glyph_info_get_glyph_flags(&info[m - 1]) & unsafe_flags);
        if (!open_start && !open_end) {
            t.shaped.reserve(ia + m + (count - ib) + 4);
            t.shaped.insert(t.shaped.end(), old_items.begin(), old_items.begin() + ptrdiff_t(ia));
            // As a whole shaping takes them, missing glyphs shaped again with the next fonts.
            if (m > 0) take_items(t, t.font_set, font, 0, t.weight, false, info, hb_buffer_get_glyph_positions(buf, nullptr), m, 0, b);
            for (size_t i = ib; i < count; ++i) {
                t.shaped.push_back(old_items[i]);
                t.shaped.back().cluster = uint32_t(int64_t(t.shaped.back().cluster) + delta);
            }
            return true;
        }
        if (open_start)
            do --ia;
            while (!cut_at(ia, true));
        if (open_end)
            do ++ib;
            while (!cut_at(ib, false));
    }
    return false;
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
    return hinted_advance(t, item, size, current_ui_scale());
}

float hinted_advance(const Text_Data& t, Shaped_Item& item, float size, float s) {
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
