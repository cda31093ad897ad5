// The screen model: construction, interning with bounded pools, scrollback ring, lookups and the
// block operations (scrolling, erasing) that the sequence families share.
#include <algorithm>
#include <cstring>

#include "terminal/emulator.h"
#include "terminal/utf8.h"

namespace qv {

namespace {

// These are floors: after a compaction the limit is the largest of the floor, twice the surviving
// entries and a share of the cell count.
constexpr size_t STYLE_POOL_BASE = 16384;
constexpr size_t GRAPHEME_POOL_BASE = 4096;
constexpr size_t HYPERLINK_POOL_BASE = 1024;

template <typename F>
void for_each_line(Emulator& em, F&& fn) {
    // Every line that can hold pool indexes has to be visited here, since compaction both marks
    // and rewrites cells through this function. Ring lines are walked oldest first; with a
    // capacity of 0 the count is 0 too, so the modulo is not reached.
    for (auto& l : em.primary) fn(l);
    for (auto& l : em.alternate) fn(l);
    for (int64_t i = 0; i < em.count; i++) fn(em.ring[size_t((em.head + i) % em.capacity)]);
    if (em.snapshot.active)
        for (auto& l : em.snapshot.lines) fn(l);
}

// Cells the pools can be referenced from: the limits grow with them, so compaction stays rare
// (amortised over many new entries) while memory stays proportional to the grid.
size_t pool_cells(const Emulator& em) { return size_t((em.rows * 2 + em.capacity) * em.columns); }

// Indexes are 1-based, leaving 0 to mean "no entry", which is also the result once the pool is
// full. An existing key returns its old index. The pool's limit is not enforced here; only
// emulator_compact_pools looks at it.
uint32_t pool_intern(String_Pool& pool, std::string_view key) {
    auto it = pool.map.find(key);
    if (it != pool.map.end()) return it->second;
    if (pool.items.size() >= 0x7FFFFFFF) return 0;
    pool.items.emplace_back(key);
    uint32_t index = uint32_t(pool.items.size());
    pool.map.emplace(pool.items.back(), index);
    return index;
}

void pool_reset(String_Pool& pool, size_t reserve, size_t base) {
    pool.items.clear();
    // clear() keeps the old allocation and reserve() never shrinks, so a pool that grew large
    // gives its memory back here first. rehash(0) does the same for the buckets of the map.
    pool.items.shrink_to_fit();
    pool.items.reserve(reserve);
    pool.map.clear();
    pool.map.rehash(0);
    pool.limit = base;
}

// Keeps the entries that used[] marks (1-based indexes), returning the old -> new index map.
std::vector<uint32_t> pool_compact(String_Pool& pool, const std::vector<uint8_t>& used, size_t base) {
    // Element 0 stays 0, so "no entry" maps to itself, as does any dropped entry. With three
    // entries of which 1 and 3 are used, the result is {0, 1, 0, 2}.
    std::vector<uint32_t> remap(pool.items.size() + 1, 0);
    std::vector<std::string> kept;
    for (size_t i = 0; i < pool.items.size(); i++) {
        if (!used[i + 1]) continue;
        kept.push_back(std::move(pool.items[i]));
        remap[i + 1] = uint32_t(kept.size());
    }
    pool.items = std::move(kept);
    // Positions have changed, so the lookup map is rebuilt from the kept strings, again with
    // 1-based indexes.
    pool.map.clear();
    for (size_t i = 0; i < pool.items.size(); i++) pool.map.emplace(pool.items[i], uint32_t(i + 1));
    // Allowing at least twice the survivors means that many new entries must arrive before the
    // limit is passed again.
    pool.limit = std::max(base, pool.items.size() * 2);
    return remap;
}

}  // namespace

Screen_Line make_line(int64_t columns, uint32_t style_id) {
    Screen_Line line;
    // A negative width is treated as 0 and gives a line without cells.
    line.cells.assign(size_t(std::max<int64_t>(columns, 0)), blank_cell(style_id));
    return line;
}

// Frees the cell storage but leaves the line object usable, so ring slots can be emptied in place.
void destroy_line(Screen_Line& line) {
    line.cells.clear();
    line.cells.shrink_to_fit();
    line.wrapped = 0;
    line.wide_pad = 0;
}

std::array<Term_Color, 256> term_default_palette() {
    static const uint32_t base[16] = {0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD,
                                      0x00CDCD, 0xE5E5E5, 0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00,
                                      0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    std::array<Term_Color, 256> p{};
    for (int i = 0; i < 16; i++) p[size_t(i)] = term_color_rgb(base[i]);
    static const uint32_t steps[6] = {0, 95, 135, 175, 215, 255};
    // Entries 16 to 231 form a 6x6x6 colour cube with red changing slowest. For i = 123 the digits
    // are 3, 2 and 3, so entry 139 is (175, 135, 175).
    for (int i = 0; i < 216; i++) {
        uint32_t r = steps[i / 36], g = steps[(i / 6) % 6], b = steps[i % 6];
        p[size_t(16 + i)] = term_color_rgb(r << 16 | g << 8 | b);
    }
    // Entries 232 to 255 are greys from 8 to 238 in steps of 10, without pure black or white.
    for (int i = 0; i < 24; i++) {
        uint32_t v = uint32_t(8 + 10 * i);
        p[size_t(232 + i)] = term_color_rgb(v << 16 | v << 8 | v);
    }
    return p;
}

Emulator_Config emulator_default_config(int64_t columns, int64_t rows, int64_t scrollback) {
    Emulator_Config c;
    c.columns = columns;
    c.rows = rows;
    c.scrollback = scrollback;
    c.palette = term_default_palette();
    // The default colours are kept as palette indexes rather than as fixed RGB values.
    c.foreground = term_color_index(7);
    c.background = term_color_index(0);
    c.cursor = term_color_index(7);
    c.selection = term_color_index(8);
    return c;
}

// Assigning a fresh Emulator first discards all earlier state, so this also works on one already
// in use. Sizes are clamped to at least one row and column, which the margins, the cursor and
// emulator_check_invariants depend on.
void emulator_init(Emulator& em, const Emulator_Config& config) {
    em = Emulator{};
    em.columns = std::max<int64_t>(config.columns, 1);
    em.rows = std::max<int64_t>(config.rows, 1);
    em.primary.reserve(size_t(em.rows));
    em.alternate.reserve(size_t(em.rows));
    for (int64_t r = 0; r < em.rows; r++) {
        em.primary.push_back(make_line(em.columns));
        em.alternate.push_back(make_line(em.columns));
    }
    em.alternate_active = false;
    em.top = 0;
    em.bottom = em.rows - 1;
    em.left = 0;
    em.right = em.columns - 1;
    em.tab_stops.assign(size_t(em.columns), 0);
    // Default tab stops stand at columns 0, 8, 16 and so on.
    for (int64_t c = 0; c < em.columns; c += 8) em.tab_stops[size_t(c)] = 1;
    em.modes = Terminal_Modes{};
    em.cursor = Cursor_State{};
    em.saved = Saved_Cursor{};
    em.capacity = std::max<int64_t>(config.scrollback, 0);
    // All ring slots exist from the start and count tells how many are live. A capacity of 0 turns
    // scrollback off.
    em.ring.resize(size_t(em.capacity));
    em.head = em.count = em.view_offset = 0;
    em.styles.clear();
    em.style_slots.clear();
    em.style_limit = STYLE_POOL_BASE;
    // The default style must be the first one interned, so that it gets id 0. The shortcut in
    // style_intern, the pen_id set below and the erase attribute all take 0 for the default.
    style_intern(em, Cell_Style{});
    em.pen = Cell_Style{};
    em.pen_id = 0;
    em.string_buffer.reserve(256);
    em.replies.reserve(256);
    em.title.reserve(64);
    em.title_stack.reserve(8);
    em.working_directory.reserve(128);
    em.clipboard.reserve(256);
    pool_reset(em.hyperlinks, 16, HYPERLINK_POOL_BASE);
    pool_reset(em.graphemes, 32, GRAPHEME_POOL_BASE);
    em.saved_modes.assign(2048, 0);
    em.g0 = em.g1 = em.shift = 0;
    em.last_rune = 32;
    // Each colour is stored twice: the working value and the initial one from the configuration.
    em.palette = em.initial_palette = config.palette;
    em.default_foreground = em.initial_foreground = config.foreground;
    em.default_background = em.initial_background = config.background;
    em.default_cursor = em.initial_cursor = config.cursor;
    em.default_selection = em.initial_selection = config.selection;
}

void emulator_destroy(Emulator& em) { em = Emulator{}; }

namespace {

// Rebuilds the open-addressing table of style ids for at least `want` entries.
void style_table_rebuild(Emulator& em, size_t want) {
    // The size is a power of two so that a mask can replace the modulo, and at least twice the
    // wanted count so that probing always meets an empty slot. For 100 entries it goes 64, 128,
    // 256.
    size_t n = 64;
    while (n < want * 2) n *= 2;
    em.style_slots.assign(n, 0);
    size_t mask = n - 1;
    for (size_t id = 0; id < em.styles.size(); id++) {
        size_t i = Cell_Style_Hash{}(em.styles[id]) & mask;
        while (em.style_slots[i]) i = (i + 1) & mask;
        // Slots hold id + 1, because 0 marks an empty slot.
        em.style_slots[i] = uint32_t(id + 1);
    }
}

}  // namespace

uint32_t style_intern(Emulator& em, const Cell_Style& style) {
    // The default style needs no lookup once it is in the pool. While the pool is empty it must go
    // through the insertion below to take id 0.
    if (style == Cell_Style{} && !em.styles.empty()) return 0;
    if (em.style_slots.empty()) style_table_rebuild(em, 64);
    size_t mask = em.style_slots.size() - 1;
    size_t i = Cell_Style_Hash{}(style) & mask;
    // Linear probing: the loop ends at a match or at the first empty slot, and i then points to
    // where the new style is inserted.
    while (uint32_t slot = em.style_slots[i]) {
        if (em.styles[slot - 1] == style) return slot - 1;
        i = (i + 1) & mask;
    }
    // Ids are 28 bits; past that (never reached while compaction runs) everything falls back to 0.
    if (em.styles.size() > CELL_STYLE_MASK) return 0;
    uint32_t id = uint32_t(em.styles.size());
    em.styles.push_back(style);
    em.style_slots[i] = id + 1;
    // The table is kept at most half full. The 33rd style in a table of 64 slots gives 66 > 64,
    // and the rebuild grows it to 128.
    if (em.styles.size() * 2 > em.style_slots.size()) style_table_rebuild(em, em.styles.size());
    return id;
}

uint32_t grapheme_intern(Emulator& em, std::string_view cluster) {
    // An overlong cluster gets index 0, and cell_text then shows only the cell's rune.
    if (cluster.size() > GRAPHEME_MAX_BYTES) return 0;
    return pool_intern(em.graphemes, cluster);
}

uint32_t hyperlink_intern(Emulator& em, std::string_view key) {
    if (key.empty()) return 0;
    return pool_intern(em.hyperlinks, key);
}

const Cell_Style& emulator_style(const Emulator& em, uint32_t id) {
    // An id outside the pool yields the default style instead of reading past the end.
    if (id < em.styles.size()) return em.styles[id];
    static const Cell_Style zero{};
    return zero;
}

// Cells are not visited, so the caller must see to it that none still holds a grapheme or
// hyperlink index from before: new entries are numbered from 1 again. The current hyperlink is an
// index as well and is cleared here.
void emulator_clear_string_pools(Emulator& em) {
    std::fill(em.join_cache.begin(), em.join_cache.end(), Emulator::Join_Entry{});
    pool_reset(em.hyperlinks, 16, HYPERLINK_POOL_BASE);
    pool_reset(em.graphemes, 32, GRAPHEME_POOL_BASE);
    em.hyperlink = 0;
}

// Works in three passes: mark the entries cells refer to, compact the chosen pools while building
// old-to-new maps, then rewrite the cells through these maps. Without force, only pools above
// their limit take part. Style ids and pool indexes a caller obtained earlier may be stale
// afterwards.
void emulator_compact_pools(Emulator& em, bool force) {
    bool styles = force || em.styles.size() > em.style_limit;
    bool graphemes = force || em.graphemes.items.size() > em.graphemes.limit;
    bool links = force || em.hyperlinks.items.size() > em.hyperlinks.limit;
    if (!styles && !graphemes && !links) return;
    // Pools that are not compacted get empty mark arrays and are skipped in both passes over the
    // cells.
    std::vector<uint8_t> used_style(styles ? em.styles.size() : 0, 0);
    std::vector<uint8_t> used_grapheme(graphemes ? em.graphemes.items.size() + 1 : 0, 0);
    std::vector<uint8_t> used_link(links ? em.hyperlinks.items.size() + 1 : 0, 0);
    for_each_line(em, [&](Screen_Line& line) {
        for (const auto& c : line.cells) {
            if (styles && cell_style_id(c) < used_style.size()) used_style[cell_style_id(c)] = 1;
            if (graphemes && c.grapheme < used_grapheme.size()) used_grapheme[c.grapheme] = 1;
            if (links && c.hyperlink < used_link.size()) used_link[c.hyperlink] = 1;
        }
    });
    std::vector<uint32_t> style_map, grapheme_map, link_map;
    if (styles) {
        // Style 0 is kept even when no cell uses it. The loop below preserves order, so it stays
        // at id 0.
        used_style[0] = 1;
        if (em.pen_id < used_style.size()) used_style[em.pen_id] = 1;
        style_map.assign(em.styles.size(), 0);
        std::vector<Cell_Style> kept;
        for (size_t i = 0; i < em.styles.size(); i++) {
            if (!used_style[i]) continue;
            style_map[i] = uint32_t(kept.size());
            kept.push_back(em.styles[i]);
        }
        em.styles = std::move(kept);
        style_table_rebuild(em, em.styles.size());
        // The share of the cell count matters on large grids: 50 rows, 200 columns and 10000
        // scrollback lines make 2,020,000 cells, so styles may reach 252,500 before the next
        // compaction.
        em.style_limit = std::max({STYLE_POOL_BASE, em.styles.size() * 2, pool_cells(em) / 8});
        // The pen's old id was marked above, so its style survived and this lookup returns its new
        // number.
        em.pen_id = style_intern(em, em.pen);
        // The cached erase id was neither marked nor remapped, so emulator_erase_attr has to
        // intern it again.
        em.erase_valid = false;
    }
    // Grapheme indexes are about to be renumbered, so no joining result from before is carried
    // over.
    if (graphemes) std::fill(em.join_cache.begin(), em.join_cache.end(), Emulator::Join_Entry{});
    if (graphemes) grapheme_map = pool_compact(em.graphemes, used_grapheme, std::max(GRAPHEME_POOL_BASE, pool_cells(em) / 16));
    if (links) {
        // The hyperlink in force may not have been written to any cell yet, so it is marked
        // separately to survive.
        if (em.hyperlink < used_link.size()) used_link[em.hyperlink] = 1;
        link_map = pool_compact(em.hyperlinks, used_link, std::max(HYPERLINK_POOL_BASE, pool_cells(em) / 16));
        em.hyperlink = em.hyperlink < link_map.size() ? link_map[em.hyperlink] : 0;
    }
    for_each_line(em, [&](Screen_Line& line) {
        for (auto& c : line.cells) {
            if (styles) {
                uint32_t id = cell_style_id(c);
                // Only the style bits are replaced; the flags in the rest of attr stay. An id
                // outside the map becomes the default style.
                c.attr = (c.attr & ~CELL_STYLE_MASK) | (id < style_map.size() ? style_map[id] : 0);
            }
            if (graphemes) c.grapheme = c.grapheme < grapheme_map.size() ? grapheme_map[c.grapheme] : 0;
            if (links) c.hyperlink = c.hyperlink < link_map.size() ? link_map[c.hyperlink] : 0;
        }
    });
}

// The view points either into the grapheme pool or into scratch, so it is valid only while both
// stay unchanged.
std::string_view cell_text(const Emulator& em, const Screen_Cell& cell, std::span<char> scratch) {
    if (cell.grapheme >= 1 && cell.grapheme <= em.graphemes.items.size()) {
        const std::string& s = em.graphemes.items[cell.grapheme - 1];
        if (!s.empty()) return s;
    }
    char tmp[4];
    size_t n = utf8_encode(cell.rune, tmp);
    // A scratch buffer that is too small gives empty text rather than a cut character. Four bytes
    // are enough for any rune.
    if (scratch.size() < n) return {};
    std::memcpy(scratch.data(), tmp, n);
    return std::string_view(scratch.data(), n);
}

Cell_Colors cell_colors(const Emulator& em, const Screen_Cell& cell, const float default_foreground[4],
                        const float default_background[4]) {
    const Cell_Style& s = emulator_style(em, cell_style_id(cell));
    auto resolve = [&](const Term_Color& c, const float* fallback, float* out) {
        uint32_t rgb = 0;
        bool have = false;
        // Kind 2 carries its own RGB value and kind 1 is looked up in the palette. Everything else
        // takes the caller's fallback.
        if (c.kind == 2) {
            rgb = c.rgb;
            have = true;
        } else if (c.kind == 1 && em.palette[c.index].kind != 0) {
            const Term_Color& p = em.palette[c.index];
            // A palette entry counts only if it is direct RGB. An entry that is itself an index is
            // not followed further and ends in the fallback.
            rgb = p.kind == 2 ? p.rgb : 0;
            have = p.kind == 2;
        }
        if (!have) {
            std::memcpy(out, fallback, sizeof(float) * 4);
            return;
        }
        out[0] = float((rgb >> 16) & 0xFF) / 255.0f;
        out[1] = float((rgb >> 8) & 0xFF) / 255.0f;
        out[2] = float(rgb & 0xFF) / 255.0f;
        out[3] = 1.0f;
    };
    Cell_Colors out{};
    resolve(s.foreground, default_foreground, out.foreground);
    resolve(s.background, default_background, out.background);
    // The swap comes after resolving, so default colours are exchanged as well. An inverse cell on
    // a reversed screen is swapped twice and looks normal.
    bool swap = (s.attributes & ATTR_INVERSE) != 0;
    if (em.modes.reverse_video) swap = !swap;
    if (swap) std::swap(out.foreground, out.background);
    return out;
}

const Screen_Line* emulator_view_line(const Emulator& em, int64_t r) {
    // The snapshot stands in for the live screen only while the view is not scrolled back. Rows it
    // does not cover fall through to the live grid.
    if (em.snapshot.active && em.view_offset == 0 && r >= 0 && r < em.snapshot.rows &&
        r < int64_t(em.snapshot.lines.size()))
        return &em.snapshot.lines[size_t(r)];
    if (r < 0 || r >= em.rows) return nullptr;
    // History and screen are numbered as one sequence, with entries below count lying in the ring.
    // With count 100 and view_offset 3, row 0 is entry 97 in the ring, and row 3 is entry 100, the
    // first row of the active screen.
    int64_t e = em.count + r - em.view_offset;
    if (e < 0) return nullptr;
    if (e >= em.count) {
        int64_t a = r - em.view_offset;
        if (a < 0 || a >= em.rows) return nullptr;
        return &emulator_active(em)[size_t(a)];
    }
    // Here 0 <= e < count, so the ring holds at least one line and capacity cannot be 0.
    return &em.ring[size_t((e + em.head) % em.capacity)];
}

const Screen_Line& emulator_scrollback_line(const Emulator& em, int64_t i) {
    return em.ring[size_t((em.head + i) % em.capacity)];
}

void emulator_clear_scrollback(Emulator& em) {
    // The lines give up their cells but the slots remain, so the ring keeps its capacity.
    for (int64_t i = 0; i < em.count; i++) destroy_line(em.ring[size_t((em.head + i) % em.capacity)]);
    em.head = em.count = em.view_offset = 0;
}

// Adds a line without touching the screen or view_offset, unlike scrollback_push. With no capacity
// the line is dropped and not counted in lines_scrolled.
void emulator_scrollback_append(Emulator& em, Screen_Line&& line) {
    if (em.capacity < 1) return;
    em.lines_scrolled++;
    if (em.count < em.capacity) {
        em.ring[size_t((em.head + em.count) % em.capacity)] = std::move(line);
        em.count++;
    } else {
        // In a full ring the head slot holds the oldest line. It is overwritten, and the next
        // oldest becomes the head.
        em.ring[size_t(em.head)] = std::move(line);
        em.head = (em.head + 1) % em.capacity;
    }
}

// Replies are only queued here, in the order they are produced.
void emulator_write(Emulator& em, std::string_view bytes) { em.replies.append(bytes); }

// Erased cells take over just the pen's background, not its foreground or attributes. The last
// result is cached, since erasing tends to repeat with the same background; compaction clears
// erase_valid because ids change.
uint32_t emulator_erase_attr(Emulator& em) {
    if (em.pen.background.kind == 0) return 0;
    if (em.erase_valid && em.erase_background == em.pen.background) return em.erase_id;
    Cell_Style s{};
    s.background = em.pen.background;
    em.erase_id = style_intern(em, s);
    em.erase_background = em.pen.background;
    em.erase_valid = true;
    return em.erase_id;
}

// The row is not checked, so it must lie within 0 to rows - 1.
Screen_Line& emulator_line(Emulator& em, int64_t row) { return emulator_active(em)[size_t(row)]; }

// The last column the cursor may reach: the right margin, or the screen edge if the cursor is
// already past the margin. With 80 columns and right at 39, column 10 gives 39 and column 50 gives
// 79.
int64_t emulator_limit(const Emulator& em) { return em.cursor.column > em.right ? em.columns - 1 : em.right; }

void line_repair_wide(Screen_Line& line, int64_t from, int64_t to) {
    // Pairs inside the changed range moved or were written together; only its edges can have
    // lost a partner.
    int64_t n = int64_t(line.cells.size());
    // Each edge is checked together with its outer neighbour. For the range 4 to 6 these are cells
    // 3, 4, 6 and 7: cell 3 may have lost its right half at 4, and cell 7 its left half at 6.
    int64_t edges[4] = {from - 1, from, to, to + 1};
    for (int64_t c : edges) {
        if (c < 0 || c >= n) continue;
        Screen_Cell& cell = line.cells[size_t(c)];
        if (cell_is_continuation(cell)) {
            // An orphaned half becomes a blank that keeps its own style id, so the background does
            // not change.
            if (c == 0 || !cell_is_wide(line.cells[size_t(c - 1)])) cell = blank_cell(cell_style_id(cell));
        } else if (cell_is_wide(cell)) {
            if (c + 1 >= n || !cell_is_continuation(line.cells[size_t(c + 1)])) cell = blank_cell(cell_style_id(cell));
        }
    }
}

void line_repair_wide_span(Screen_Line& line, int64_t from, int64_t to) {
    // One pass left to right: blanking a half never leaves a new orphan behind it.
    int64_t n = int64_t(line.cells.size());
    // The scan reaches one cell past each end of the range, because a pair can straddle either
    // boundary.
    int64_t last = std::min(to + 1, n - 1);
    for (int64_t c = std::max<int64_t>(from - 1, 0); c <= last; c++) {
        Screen_Cell& cell = line.cells[size_t(c)];
        if (cell_is_continuation(cell)) {
            if (c == 0 || !cell_is_wide(line.cells[size_t(c - 1)])) cell = blank_cell(cell_style_id(cell));
        } else if (cell_is_wide(cell)) {
            if (c + 1 >= n || !cell_is_continuation(line.cells[size_t(c + 1)])) cell = blank_cell(cell_style_id(cell));
        }
    }
}

// Both ends are inclusive and are clamped to the line. A range that is empty after clamping, as on
// a line without cells, changes nothing. Selective erasing leaves protected cells alone.
void line_erase(Emulator& em, Screen_Line& line, int64_t from, int64_t to, uint32_t attr, bool selective) {
    int64_t n = int64_t(line.cells.size());
    from = std::max<int64_t>(from, 0);
    to = std::min<int64_t>(to, n - 1);
    if (from > to) return;
    Screen_Cell b = blank_cell(attr);
    Screen_Cell* cells = line.cells.data();
    if (!selective) {
        std::fill(cells + from, cells + to + 1, b);
    } else {
        for (int64_t c = from; c <= to; c++)
            if (!(cells[c].attr & CELL_PROTECTED)) cells[c] = b;
    }
    // Erasing may have removed one half of a wide character at either end; the half left outside
    // is blanked here.
    line_repair_wide(line, from, to);
}

namespace {

// Moves the top line of a full-screen scroll into the ring; returns the line that comes in.
Screen_Line scrollback_push(Emulator& em, Screen_Line&& line, uint32_t attr) {
    Screen_Line incoming;
    // Until the ring is full each push allocates a new line. After that the oldest line is taken
    // out and its storage reused as the incoming one. The capacity must be at least 1, which
    // emulator_scroll_up checks.
    if (em.count < em.capacity) {
        em.ring[size_t((em.head + em.count) % em.capacity)] = std::move(line);
        em.count++;
        incoming = make_line(em.columns, attr);
    } else {
        incoming = std::move(em.ring[size_t(em.head)]);
        em.ring[size_t(em.head)] = std::move(line);
        em.head = (em.head + 1) % em.capacity;
        // A recycled line can have another width than the current grid, so it is resized before
        // being blanked.
        incoming.cells.resize(size_t(em.columns));
        std::fill(incoming.cells.begin(), incoming.cells.end(), blank_cell(attr));
    }
    incoming.wrapped = 0;
    incoming.wide_pad = 0;
    // A view that is scrolled back moves along, so the same text stays visible: count 100 with
    // offset 5 becomes 101 with 6, still entry 95. At the oldest line the offset can go no
    // further.
    if (em.view_offset > 0) em.view_offset = std::min(em.view_offset + 1, em.count);
    em.lines_scrolled++;
    return incoming;
}

void blank_line(Emulator& em, Screen_Line& line, uint32_t attr) {
    // Lines on the screen must have exactly one cell per column, so the length is set again along
    // with the contents.
    line.cells.resize(size_t(em.columns));
    std::fill(line.cells.begin(), line.cells.end(), blank_cell(attr));
    line.wrapped = 0;
    line.wide_pad = 0;
}

bool full_width(const Emulator& em) { return em.left == 0 && em.right == em.columns - 1; }

// Within the left and right margins only: row r takes the cells of row r + k (up) or r - k (down).
void scroll_rect(Emulator& em, int64_t top, int64_t bottom, int64_t k, bool up) {
    auto& lines = emulator_active(em);
    uint32_t attr = emulator_erase_attr(em);
    int64_t l = em.left, r = em.right;
    int64_t height = bottom - top + 1;
    // Moving by the full height or more blanks the whole rectangle, so a larger k is cut down to
    // it.
    k = std::min(k, height);
    auto copy_row = [&](int64_t dst, int64_t src) {
        auto& d = lines[size_t(dst)].cells;
        auto& s = lines[size_t(src)].cells;
        std::copy(s.begin() + l, s.begin() + r + 1, d.begin() + l);
    };
    if (up) {
        // Rows are taken in the direction of the move so that each source is read before it is
        // overwritten. Scrolling rows 2 to 5 up by 1 copies 3, 4 and 5 to 2, 3 and 4, then blanks
        // 5. Scrolling down needs the reverse order.
        for (int64_t row = top; row <= bottom; row++) {
            if (row + k <= bottom) copy_row(row, row + k);
            else std::fill(lines[size_t(row)].cells.begin() + l, lines[size_t(row)].cells.begin() + r + 1, blank_cell(attr));
        }
    } else {
        for (int64_t row = bottom; row >= top; row--) {
            if (row - k >= top) copy_row(row, row - k);
            else std::fill(lines[size_t(row)].cells.begin() + l, lines[size_t(row)].cells.begin() + r + 1, blank_cell(attr));
        }
    }
    // The margins can cut through wide characters in any of the rows, so each row is repaired at
    // both.
    for (int64_t row = top; row <= bottom; row++) line_repair_wide(lines[size_t(row)], l, r);
}

}  // namespace

// Rows top to bottom are inclusive and zero-based; an invalid region or a count below 1 is
// ignored. With narrowed side margins only the cells between them move and nothing reaches the
// scrollback.
void emulator_scroll_up(Emulator& em, int64_t top, int64_t bottom, int64_t k, bool into_scrollback) {
    if (k < 1 || top < 0 || bottom >= em.rows || bottom < top) return;
    if (!full_width(em)) return scroll_rect(em, top, bottom, k, true);
    auto& lines = emulator_active(em);
    uint32_t attr = emulator_erase_attr(em);
    // Lines are saved only when the whole primary screen scrolls and there is a ring to take them.
    // In all other cases they are lost.
    if (into_scrollback && top == 0 && bottom == em.rows - 1 && !em.alternate_active && em.capacity >= 1) {
        int64_t n = std::min(k, em.rows);
        if (k >= em.rows) {
            // Scrolling the whole screen away costs no more than clearing it: the rows up to the
            // last one holding text go to the scrollback, the blank lines that would scroll in
            // after them are not pushed one by one.
            int64_t used = em.rows;
            while (used > 0 && std::all_of(lines[size_t(used - 1)].cells.begin(), lines[size_t(used - 1)].cells.end(),
                                           [](const Screen_Cell& c) { return cell_is_default_blank(c); }))
                used--;
            for (int64_t i = 0; i < used; i++) lines[size_t(i)] = scrollback_push(em, std::move(lines[size_t(i)]), attr);
            for (int64_t i = used; i < em.rows; i++) blank_line(em, lines[size_t(i)], attr);
            return;
        }
        for (int64_t i = 0; i < n; i++) lines[size_t(i)] = scrollback_push(em, std::move(lines[size_t(i)]), attr);
        // The fresh lines now sit at the top, in place of those pushed out. The rotation takes
        // them to the bottom: with 24 rows and n = 2 they move from rows 0 and 1 to 22 and 23.
        std::rotate(lines.begin(), lines.begin() + n, lines.end());
        return;
    }
    int64_t n = std::min(k, bottom - top + 1);
    // Rotating moves whole lines instead of copying cells. For rows 2 to 6 and n = 2, rows 4 to 6
    // move to 2 to 4, and the old rows 2 and 3 land at 5 and 6, where they are blanked.
    std::rotate(lines.begin() + top, lines.begin() + top + n, lines.begin() + bottom + 1);
    for (int64_t row = bottom - n + 1; row <= bottom; row++) blank_line(em, lines[size_t(row)], attr);
}

void emulator_scroll_down(Emulator& em, int64_t top, int64_t bottom, int64_t k) {
    if (k < 1 || top < 0 || bottom >= em.rows || bottom < top) return;
    if (!full_width(em)) return scroll_rect(em, top, bottom, k, false);
    auto& lines = emulator_active(em);
    uint32_t attr = emulator_erase_attr(em);
    int64_t n = std::min(k, bottom - top + 1);
    // The mirror image of scrolling up: the last n lines of the region come round to the top and
    // are blanked, and their old text is not saved anywhere.
    std::rotate(lines.begin() + top, lines.begin() + bottom + 1 - n, lines.begin() + bottom + 1);
    for (int64_t row = top; row < top + n; row++) blank_line(em, lines[size_t(row)], attr);
}

// Stops at the first broken rule and describes it in why, which may be null. Nothing is modified.
bool emulator_check_invariants(const Emulator& em, std::string* why) {
    auto fail = [&](std::string s) {
        if (why) *why = std::move(s);
        return false;
    };
    if (em.columns < 1 || em.rows < 1) return fail("geometry");
    if (em.cursor.row < 0 || em.cursor.row >= em.rows) return fail("cursor row " + std::to_string(em.cursor.row));
    if (em.cursor.column < 0 || em.cursor.column >= em.columns)
        return fail("cursor column " + std::to_string(em.cursor.column));
    if (!(0 <= em.top && em.top <= em.bottom && em.bottom < em.rows)) return fail("top/bottom margins");
    if (!(0 <= em.left && em.left <= em.right && em.right < em.columns)) return fail("left/right margins");
    if (int64_t(em.tab_stops.size()) != em.columns) return fail("tab stops");
    if (int64_t(em.primary.size()) != em.rows || int64_t(em.alternate.size()) != em.rows) return fail("row count");
    if (em.count < 0 || em.count > em.capacity || em.view_offset < 0 || em.view_offset > em.count)
        return fail("scrollback counters");
    // pen_id must always name the style the pen currently holds, so code that changes the pen has
    // to intern it again.
    if (em.pen_id >= em.styles.size() || !(em.styles[em.pen_id] == em.pen)) return fail("pen id");
    auto check_line = [&](const Screen_Line& line, bool exact, const char* where) -> bool {
        // Scrollback lines may keep another width, so only the lines of the two screens must match
        // the column count.
        if (exact && int64_t(line.cells.size()) != em.columns) return fail(std::string(where) + ": line length");
        size_t n = line.cells.size();
        for (size_t c = 0; c < n; c++) {
            const Screen_Cell& cell = line.cells[c];
            if (cell_style_id(cell) >= em.styles.size()) return fail(std::string(where) + ": style id");
            // Grapheme and hyperlink indexes are 1-based, so an index equal to the pool size is
            // still valid. Style ids start at 0, hence the stricter comparison above.
            if (cell.grapheme > em.graphemes.items.size()) return fail(std::string(where) + ": grapheme index");
            if (cell.hyperlink > em.hyperlinks.items.size()) return fail(std::string(where) + ": hyperlink index");
            // Wide characters take two cells: one of width 2 followed by a continuation of width
            // 0. Neither may occur without the other, which is what the line_repair functions
            // restore after an edit.
            if (cell_is_continuation(cell)) {
                if (c == 0 || !cell_is_wide(line.cells[c - 1]))
                    return fail(std::string(where) + ": orphaned continuation at column " + std::to_string(c));
                if (cell_width(cell) != 0) return fail(std::string(where) + ": continuation width");
            } else {
                uint32_t w = cell_width(cell);
                if (w != 1 && w != 2) return fail(std::string(where) + ": cell width");
                if (w == 2 && (c + 1 >= n || !cell_is_continuation(line.cells[c + 1])))
                    return fail(std::string(where) + ": wide cell without continuation at column " + std::to_string(c));
            }
        }
        return true;
    };
    for (const auto& l : em.primary)
        if (!check_line(l, true, "primary")) return false;
    for (const auto& l : em.alternate)
        if (!check_line(l, true, "alternate")) return false;
    for (int64_t i = 0; i < em.count; i++)
        if (!check_line(emulator_scrollback_line(em, i), false, "scrollback")) return false;
    return true;
}

}  // namespace qv
