// Painting the active tab's panes: each pane's emulator is sized to its rectangle, then
// backgrounds in runs of equal colour, the block cursor, glyphs from a per-text run cache,
// box-drawing characters as rectangles, decorations and the other cursor shapes. Cell edges lie
// on whole device pixels so neighbouring cells and strokes join without seams.
#include <algorithm>
#include <cmath>

#include "app/app_state.h"
#include "screens/terminal_glyphs.h"
#include "screens/terminal_screen.h"
#include "terminal/protocol.h"
#include "ui/render.h"

namespace qv {

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. Painting and hit testing both place
// pane origins with it, so they agree on where a cell starts.
static int32_t near_int(double v) { return int32_t(std::lround(v)); }

Vec2 terminal_surface_measure(void*, Vec2 available) { return available; }

void terminal_surface_draw_canvas(void* user, Node* node, Canvas* canvas) {
    if (user) terminal_surface_draw(static_cast<Terminal_Screen*>(user), node, canvas);
}

// Frees the cached runs, which the two maps hold as raw pointers, before the maps are cleared. The
// text context is wiped too, so a caller that wants a new one must store it after this call, as
// terminal_surface_draw does.
void terminal_surface_reset_fonts(Terminal_Surface& s) {
    for (auto* map : {&s.runs, &s.bold_runs}) {
        for (auto& [text, run] : *map) text_run_destroy(run);
        map->clear();
    }
    s.metrics_valid = false;
    s.text_ctx = Text_Context{};
}

// Appends leaves depth first, first child before second, so the order of out is stable for a given
// tree. A null node or a leaf without a pane adds nothing.
void terminal_surface_collect_layout(Mux_Node* node, Rect r, std::vector<Terminal_Pane_Rect>& out) {
    if (!node) return;
    if (!node->split) {
        if (node->pane) out.push_back({node->pane.get(), r});
        return;
    }
    float ratio = std::clamp(node->ratio, 0.1f, 0.9f);
    // A NaN ratio passes through std::clamp unchanged because its comparisons fail. The negated
    // test catches it and makes it 0.1.
    if (!(ratio > 0.1f)) ratio = 0.1f;
    if (!(ratio < 0.9f)) ratio = 0.9f;
    float along = node->axis == MUX_SIDE_BY_SIDE ? r.w : r.h;
    // One unit along the split is kept free between the two sides. With a width of 101 and a ratio
    // of 0.5, a is 100, the first side gets 50, and the second starts at x + 51 with 50. Each side
    // gets at least 1 unit, however small the parent is.
    float a = along - 1;
    float f = ratio * a > 1 ? ratio * a : 1;
    float rest = a - f > 1 ? a - f : 1;
    if (node->axis == MUX_SIDE_BY_SIDE) {
        terminal_surface_collect_layout(node->first.get(), {r.x, r.y, f, r.h}, out);
        terminal_surface_collect_layout(node->second.get(), {r.x + f + 1, r.y, rest, r.h}, out);
    } else {
        terminal_surface_collect_layout(node->first.get(), {r.x, r.y, r.w, f}, out);
        terminal_surface_collect_layout(node->second.get(), {r.x, r.y + f + 1, r.w, rest}, out);
    }
}

// Uses the node stored by the last draw, so a pane's rectangle is known between draws. The entries
// hold raw pane pointers into the mux tree, which is why callers that act on the current tree
// rebuild first. Without a node, active tab or root the layout stays empty.
void terminal_surface_rebuild_layout(Terminal_Screen* ts) {
    Terminal_Surface& s = ts->surface;
    s.layout.clear();
    Mux_Tab* tab = mux_active_tab(ts->mux);
    if (!s.node || !tab || !tab->root) return;
    terminal_surface_collect_layout(tab->root.get(), s.node->rect, s.layout);
}

static float divisor_of(const Terminal_Surface& s) { return s.scale > 0 ? s.scale : 1.0f; }

// Maps a point to the nearest cell of the given pane, so a drag that leaves the pane still yields
// an edge cell. With cells 8 wide and a pane 100 wide, max_col is 12 - 1 = 11, and a point 99 from
// the left falls in column 12 and is clamped to 11. A pane that is not in the layout gives row 0,
// column 0.
int64_t terminal_pane_cell_at(Terminal_Screen* ts, Mux_Pane* pane, Vec2 p, int64_t* row) {
    Terminal_Surface& s = ts->surface;
    if (row) *row = 0;
    if (s.layout.empty()) terminal_surface_rebuild_layout(ts);
    for (const Terminal_Pane_Rect& e : s.layout) {
        if (e.pane != pane) continue;
        // The cell size is only known once measure_cells has run; this keeps the divisions below
        // from dividing by zero.
        if (!(s.cell_w > 0) || !(s.cell_h > 0)) return 0;
        float d = divisor_of(s);
        // The origin is snapped exactly as draw_pane snaps it, or clicks near a cell edge would
        // land on the neighbour of the cell seen there. At d = 2, x = 10.3 becomes pixel 21, which
        // is 10.5.
        float ox = float(near_int(e.rect.x * d)) / d, oy = float(near_int(e.rect.y * d)) / d;
        int64_t max_row = std::max<int64_t>(int64_t(e.rect.h / s.cell_h) - 1, 0);
        int64_t max_col = std::max<int64_t>(int64_t(e.rect.w / s.cell_w) - 1, 0);
        int64_t r = std::clamp<int64_t>(int64_t((p.y - oy) / s.cell_h), 0, max_row);
        int64_t c = std::clamp<int64_t>(int64_t((p.x - ox) / s.cell_w), 0, max_col);
        if (p.y < oy) r = 0;
        if (p.x < ox) c = 0;
        if (row) *row = r;
        return c;
    }
    return 0;
}

// The layout is rebuilt here, so terminal_pane_cell_at works on the same fresh rectangles. A null
// result means that no pane was hit, and column and row are then 0.
Mux_Pane* terminal_pane_at(Terminal_Screen* ts, Vec2 p, int64_t* column, int64_t* row) {
    if (column) *column = 0;
    if (row) *row = 0;
    terminal_surface_rebuild_layout(ts);
    for (const Terminal_Pane_Rect& e : ts->surface.layout) {
        const Rect& r = e.rect;
        // Right and bottom edges are exclusive, so the one-unit gap between two split sides
        // belongs to neither and a point in it finds no pane.
        if (e.pane && r.x <= p.x && p.x < r.x + r.w && r.y <= p.y && p.y < r.y + r.h) {
            int64_t c = terminal_pane_cell_at(ts, e.pane, p, row);
            if (column) *column = c;
            return e.pane;
        }
    }
    return nullptr;
}

void terminal_surface_focus_direction(Terminal_Screen* ts, Terminal_Focus_Direction dir) {
    terminal_surface_rebuild_layout(ts);
    Mux_Pane* active = mux_active_pane(ts->mux);
    const Terminal_Pane_Rect* from = nullptr;
    for (const Terminal_Pane_Rect& e : ts->surface.layout)
        if (e.pane == active) from = &e;
    if (!active || !from) return;
    // Panes are compared by their centres. The distance along the requested direction decides
    // first, and the sideways distance only breaks ties. Moving right from (50, 50) with
    // candidates at (150, 20) and (150, 90), both are 100 away, and the first wins with 30 against
    // 40.
    float cx = from->rect.x + from->rect.w / 2, cy = from->rect.y + from->rect.h / 2;
    Mux_Pane* best = nullptr;
    float best_primary = 0, best_secondary = 0;
    for (const Terminal_Pane_Rect& e : ts->surface.layout) {
        if (e.pane == active || !e.pane) continue;
        float dx = e.rect.x + e.rect.w / 2 - cx, dy = e.rect.y + e.rect.h / 2 - cy;
        bool ok = false;
        float primary = 0, secondary = 0;
        // A centre must lie more than one unit off in the wanted direction, so panes that are
        // level with the active one are not candidates.
        switch (dir) {
        case Terminal_Focus_Direction::Left: ok = dx < -1, primary = std::fabs(dx), secondary = std::fabs(dy); break;
        case Terminal_Focus_Direction::Right: ok = dx > 1, primary = std::fabs(dx), secondary = std::fabs(dy); break;
        case Terminal_Focus_Direction::Up: ok = dy < -1, primary = std::fabs(dy), secondary = std::fabs(dx); break;
        case Terminal_Focus_Direction::Down: ok = dy > 1, primary = std::fabs(dy), secondary = std::fabs(dx); break;
        }
        if (!ok) continue;
        if (!best || primary < best_primary || (primary == best_primary && secondary < best_secondary)) {
            best = e.pane;
            best_primary = primary;
            best_secondary = secondary;
        }
    }
    if (best) terminal_screen_focus_pane(ts, best);
}

// Both ends are inclusive, and the anchor may come after the head. An anchor at row 5, column 10
// with the head at row 3, column 4 selects row 3 from column 4, all of row 4, and row 5 up to
// column 10. Rows are emulator line numbers, not rows of the view, so draw_pane converts before
// asking.
bool terminal_selection_contains(const Terminal_Surface& s, int64_t r, int64_t c) {
    Terminal_Cell_Ref a = s.anchor, h = s.head;
    bool forward = h.row > a.row || (h.row == a.row && h.column >= a.column);
    Terminal_Cell_Ref start = forward ? a : h, end = forward ? h : a;
    if (r < start.row || r > end.row) return false;
    if (start.row == end.row) return c >= start.column && c <= end.column;
    if (r == start.row) return c >= start.column;
    if (r == end.row) return c <= end.column;
    return true;
}

// A colour the emulator holds, when it is direct or a set palette entry.
static bool resolve_color(const Emulator& em, const Term_Color& t, Color& out) {
    // On false, out is left untouched. Callers rely on that by loading it with a fallback colour
    // first and ignoring the result.
    uint32_t rgb = 0;
    if (t.kind == 2) rgb = t.rgb;
    else if (t.kind == 1 && em.palette[t.index].kind == 2) rgb = em.palette[t.index].rgb;
    else return false;
    // Channels are unpacked from 0xRRGGBB and alpha is fixed at 1: 0x336699 becomes 0.2, 0.4, 0.6.
    out = Color{float((rgb >> 16) & 0xFF) / 255.0f, float((rgb >> 8) & 0xFF) / 255.0f, float(rgb & 0xFF) / 255.0f, 1};
    return true;
}

// Takes edges in device pixels and divides by d to get layout units. Empty or inverted spans and
// transparent colours are dropped here, so callers may pass a stroke that was clipped to nothing.
static void fill_device(Canvas* canvas, int32_t l, int32_t t, int32_t r, int32_t b, float d, Color c) {
    if (!canvas || !canvas->active || r <= l || b <= t || !(c.a > 0)) return;
    fill_rounded_rect(Rect{float(l) / d, float(t) / d, float(r - l) / d, float(b - t) / d}, c, 0, true);
}

// Rounds the cell to whole device pixels, at least 1 each way, and derives the layout size from
// that. A width of 8.4 at scale 1.5 is 12.6, so cell_px_w is 13 and cell_w is about 8.67. Rounding
// each cell's position instead would make columns uneven.
static void measure_cells(Terminal_Surface& s, float scale) {
    const Text_Context& ctx = s.text_ctx;
    float size = std::max(ctx.size, 1.0f);
    // A NaN line height means none was set, and 1.2 times the font size is used.
    float lh = std::isnan(ctx.line_height) ? size * 1.2f : std::max(size * 1.2f, ctx.line_height);
    if (!(lh > 0)) lh = 1.5f * size;
    // These estimates stand in for the measured size of "M" when the run cannot be created.
    float w = size * 0.6f, h = lh;
    if (Text_Run* m = text_run_create("M", ctx.font, size, 400, lh)) {
        text_run_layout(m);
        w = m->data.intrinsic.x;
        h = m->data.intrinsic.y;
        text_run_destroy(m);
    }
    float line = std::isnan(ctx.line_height) ? 0 : ctx.line_height;
    s.cell_px_w = std::max(1, near_int(std::max(w, 1.0f) * scale));
    s.cell_px_h = std::max(1, near_int(std::max({h, line, 1.0f}) * scale));
    s.cell_w = float(s.cell_px_w) / scale;
    s.cell_h = float(s.cell_px_h) / scale;
    s.metrics_valid = true;
}

// The key is the text alone, with one map per weight. Font, size and line height are not part of
// it, so the maps must be emptied whenever those change. Colour is given at draw time and needs no
// entry of its own. A run that could not be created is not stored, so it is tried again next time.
static Text_Run* glyph_run(Terminal_Surface& s, std::string_view text, bool bold) {
    auto& map = bold ? s.bold_runs : s.runs;
    auto it = map.find(text);
    if (it != map.end()) return it->second;
    float size = std::max(s.text_ctx.size, 1.0f);
    float lh = s.cell_h > 0 ? s.cell_h : 1.5f * size;
    Text_Run* run = text_run_create(text, s.text_ctx.font, size, bold ? 700 : 400, lh);
    if (!run) return nullptr;
    text_run_layout(run);
    map.emplace(std::string(text), run);
    return run;
}

// Needs measured cells and a pane with a session; terminal_surface_draw sees to both. Painting
// goes from back to front, so the order of the numbered steps matters.
static void draw_pane(Terminal_Screen* ts, Canvas* canvas, const Terminal_Pane_Rect& e, bool active_pane, float d,
                      int32_t t) {
    Terminal_Surface& s = ts->surface;
    Emulator& em = e.pane->session->emulator;
    const UI_Palette& ui = app_state().ui_palette;
    // 1-2. Size and pixel geometry.
    int64_t cols = std::max<int64_t>(1, int64_t(e.rect.w / s.cell_w));
    int64_t rows = std::max<int64_t>(1, int64_t(e.rect.h / s.cell_h));
    // Drawing is what fits the emulator to its pane. It is resized only when the grid changes, not
    // on each frame.
    if (cols != em.columns || rows != em.rows) emulator_resize(em, cols, rows);
    em.text_width_px = int64_t(e.rect.w * d);
    em.text_height_px = int64_t(e.rect.h * d);
    em.cell_width_px = s.cell_px_w;
    em.cell_height_px = s.cell_px_h;
    // 3. Default colours.
    Color bg = ui.bg, fg = ui.text, cursor_color = ui.caret;
    // Each call keeps the theme colour loaded above unless the emulator holds a default of its
    // own.
    resolve_color(em, em.default_background, bg);
    resolve_color(em, em.default_foreground, fg);
    resolve_color(em, em.default_cursor, cursor_color);
    float dfg[4] = {fg.r, fg.g, fg.b, fg.a}, dbg[4] = {bg.r, bg.g, bg.b, bg.a};
    // 4.
    bool drawing = canvas && canvas->active;
    if (drawing) canvas_push_clip(canvas, e.rect);
    if (drawing) fill_rounded_rect(e.rect, bg, 0, true);
    // 5.
    int64_t vis_cols = cols, vis_rows = rows;
    int32_t ox = near_int(e.rect.x * d), oy = near_int(e.rect.y * d);
    auto cell_x = [&](int64_t c) { return ox + int32_t(c) * s.cell_px_w; };
    auto cell_y = [&](int64_t r) { return oy + int32_t(r) * s.cell_px_h; };
    // 6. Cursor.
    const Cursor_State& cur = em.snapshot.active ? em.snapshot.cursor : em.cursor;
    bool cursor_shown = active_pane && em.view_offset == 0 && cur.visible && em.modes.cursor_visible;
    // Each whole unit of blink_phase has a shown half and a hidden half: 0.3 doubles to 0 and
    // shows, 0.7 doubles to 1 and hides. Blinking text uses the same flag, so it goes dark
    // together with the cursor.
    bool odd_half = (int(s.blink_phase * 2) & 1) != 0;
    if (cursor_shown && s.cursor_blink && odd_half && em.modes.cursor_blink) cursor_shown = false;
    bool block_cursor = cursor_shown && cur.shape == 0;
    bool selection = active_pane && s.selection_shown;
    // Leaves only after the emulator has been sized, so a pass without an active canvas still
    // updates the grid. No clip was pushed in that case, so none has to be popped.
    if (!drawing) return;
    // 7. Backgrounds in runs.
    for (int64_t r = 0; r < vis_rows; ++r) {
        const Screen_Line* line = emulator_view_line(em, r);
        if (!line) continue;
        int64_t line_number = emulator_view_to_line(em, r);
        int64_t n = std::min<int64_t>(vis_cols, int64_t(line->cells.size()));
        int32_t y0 = cell_y(r), y1 = y0 + s.cell_px_h;
        int64_t run_start = 0;
        Color run_color;
        int32_t run_x0 = 0, run_x1 = 0;
        auto flush = [&]() {
            // The whole pane is already filled with bg, so runs of that colour are skipped.
            if (run_x1 > run_x0 && run_color.a > 0 && !(run_color == bg)) {
                fill_device(canvas, run_x0, y0, run_x1, y1, d, run_color);
            }
        };
        for (int64_t c = 0; c < n; ++c) {
            const Screen_Cell& cell = line->cells[size_t(c)];
            Cell_Colors cc = cell_colors(em, cell, dfg, dbg);
            Color b{cc.background[0], cc.background[1], cc.background[2], cc.background[3]};
            if (selection && terminal_selection_contains(s, line_number, c)) b = ui.selection;
            int span = cell_width(cell) >= 2 ? 2 : 1;
            int32_t x0 = cell_x(c), x1 = x0 + span * s.cell_px_w;
            // With 8-pixel cells coloured A, A, B, the first two grow one run from 0 to 16. The
            // third flushes it and starts a run at 16, which the flush after the loop paints.
            if (c == run_start || !(b == run_color)) {
                if (c != run_start) flush();
                run_start = c;
                run_color = b;
                run_x0 = x0;
            }
            // The maximum keeps the reach of a double-width cell when its continuation cell
            // follows. A new run must then reset it to its own edge, or it would inherit the reach
            // of the run before.
            run_x1 = std::max(run_x1, x1);
            if (c == run_start) run_x1 = x1;
        }
        if (n > 0) flush();
    }
    // 8. Block cursor.
    auto cursor_line = [&]() -> const Screen_Line* { return emulator_view_line(em, cur.row); };
    // Painted after the backgrounds, which would cover it, and before the text, which is drawn
    // over it in the background colour.
    if (block_cursor) {
        const Screen_Line* line = cursor_line();
        if (line && cur.column >= 0 && cur.column < std::min<int64_t>(int64_t(line->cells.size()), vis_cols)) {
            const Screen_Cell& cell = line->cells[size_t(cur.column)];
            int span = cell_width(cell) >= 2 ? 2 : 1;
            int32_t x0 = cell_x(cur.column), y0 = cell_y(cur.row);
            fill_device(canvas, x0, y0, x0 + span * s.cell_px_w, y0 + s.cell_px_h, d, cursor_color);
        }
    }
    // 9. Text, decorations and the other cursor shapes.
    char scratch[128];
    for (int64_t r = 0; r < vis_rows; ++r) {
        const Screen_Line* line = emulator_view_line(em, r);
        if (!line) continue;
        int64_t n = std::min<int64_t>(vis_cols, int64_t(line->cells.size()));
        int32_t y0 = cell_y(r), y1 = y0 + s.cell_px_h;
        for (int64_t c = 0; c < n; ++c) {
            const Screen_Cell& cell = line->cells[size_t(c)];
            bool is_cursor = cursor_shown && r == cur.row && c == cur.column;
            int span = cell_width(cell) >= 2 ? 2 : 1;
            int32_t x0 = cell_x(c), x1 = x0 + span * s.cell_px_w;
            // A continuation cell has no text or decorations of its own, as the wide cell before
            // it spans both columns. The cursor strokes below sit outside this test and still
            // apply.
            if (!cell_is_continuation(cell)) {
                uint32_t sid = cell_style_id(cell);
                // A style id beyond the table falls back to style 0.
                const Cell_Style& style = emulator_style(em, sid < em.styles.size() ? sid : 0);
                Cell_Colors cc = cell_colors(em, cell, dfg, dbg);
                Color f{cc.foreground[0], cc.foreground[1], cc.foreground[2], cc.foreground[3]};
                if (is_cursor && cur.shape == 0) f = bg;
                if (style.attributes & ATTR_FAINT) f.r *= 0.5f, f.g *= 0.5f, f.b *= 0.5f;
                bool blink_hidden = (style.attributes & ATTR_BLINK) && odd_half;
                if (!blink_hidden) {
                    // A plain space skips only the glyph, so underlines and strikethrough still
                    // run on through the gaps between words.
                    bool blank = cell.rune == 32 && cell.grapheme == 0;
                    if (!blank && !(style.attributes & ATTR_INVISIBLE)) {
                        if (cell.grapheme == 0 && terminal_glyph_is_drawn(cell.rune)) {
                            terminal_draw_glyph(cell.rune, x0, y0, x1, y1, t, d, f, is_cursor && cur.shape == 0);
                        } else {
                            std::string_view text = cell_text(em, cell, scratch);
                            if (!text.empty()) {
                                if (Text_Run* run = glyph_run(s, text, (style.attributes & ATTR_BOLD) != 0))
                                    canvas_draw_text_run(canvas, run, {float(x0) / d, float(y0) / d}, f, {});
                            }
                        }
                    }
                    // Decorations.
                    if (style.attributes & ATTR_UNDERLINE) {
                        Color u = f;
                        resolve_color(em, style.underline_color, u);
                        // Strokes are t pixels thick and measured up from the cell's bottom. Style
                        // 2 with t = 1 and y1 = 20 fills 19 to 20 and 17 to 18. Style 5 with t = 2
                        // in a cell 18 wide fills 0 to 4, 8 to 12 and 16 to 18, the last piece cut
                        // at the cell edge. Other values get one plain line.
                        switch (style.underline_style) {
                        case 2:
                            fill_device(canvas, x0, y1 - t, x1, y1, d, u);
                            fill_device(canvas, x0, y1 - 3 * t, x1, y1 - 2 * t, d, u);
                            break;
                        case 4:
                        case 5: {
                            int32_t len = style.underline_style == 4 ? t : 2 * t;
                            int32_t step = std::max(style.underline_style == 4 ? 2 * t : 4 * t, 1);
                            for (int32_t x = x0; x < x1; x += step)
                                fill_device(canvas, x, y1 - t, std::min(x + len, x1), y1, d, u);
                            break;
                        }
                        default: fill_device(canvas, x0, y1 - t, x1, y1, d, u); break;
                        }
                    }
                    if (style.attributes & ATTR_STRIKETHROUGH) {
                        int32_t y = (y0 + y1) / 2 - t / 2;
                        fill_device(canvas, x0, y, x1, y + t, d, f);
                    }
                    if (style.more_attributes & ATTR2_OVERLINE) fill_device(canvas, x0, y0, x1, y0 + t, d, f);
                    // A link is marked only when the text has no underline already, so the
                    // program's own underline keeps its style and colour.
                    if (cell.hyperlink != 0 && !(style.attributes & ATTR_UNDERLINE))
                        fill_device(canvas, x0, y1 - t, x1, y1, d, ui.accent_dim);
                }
            }
            // Shape 1 is a bar along the bottom and shape 2 one at the left edge. They come after
            // the cell's glyph and decorations so that they stay on top.
            if (is_cursor && cur.shape == 1) fill_device(canvas, x0, y1 - 2 * t, x1, y1, d, cursor_color);
            if (is_cursor && cur.shape == 2) fill_device(canvas, x0, y0, std::min(x0 + 2 * t, x1), y1, d, cursor_color);
        }
    }
    canvas_pop_clip(canvas);
}

void terminal_surface_draw(Terminal_Screen* ts, Node* node, Canvas* canvas) {
    if (!ts || !node) return;
    Terminal_Surface& s = ts->surface;
    Mux_Tab* tab = mux_active_tab(ts->mux);
    if (!tab) {
        if (canvas && canvas->active) fill_rounded_rect(node->rect, app_state().ui_palette.bg, 0, true);
        return;
    }
    float scale = ui_scale();
    if (!(scale > 0)) scale = 1;
    // Cached runs and cell sizes belong to one text context and one scale. If either changes, both
    // are dropped, and the reset has to come before the new values are stored because it clears
    // text_ctx.
    if (!(node->ctx == s.text_ctx) || !s.metrics_valid || scale != s.scale) {
        terminal_surface_reset_fonts(s);
        s.text_ctx = node->ctx;
        s.scale = scale;
    }
    if (!s.metrics_valid) measure_cells(s, scale);
    float d = divisor_of(s);
    // Stroke thickness in device pixels: scale 1.25 gives 1, 1.5 gives 2, and it is never below 1.
    int32_t t = std::max(1, near_int(d));
    // Must be set before the layout is rebuilt, which reads its rectangle from here.
    s.node = node;
    terminal_surface_rebuild_layout(ts);
    Mux_Pane* active = tab->active_pane;
    for (const Terminal_Pane_Rect& e : s.layout) {
        if (!e.pane || !e.pane->session) continue;
        draw_pane(ts, canvas, e, e.pane == active, d, t);
    }
}

}  // namespace qv
