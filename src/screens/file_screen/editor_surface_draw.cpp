// Painting one editor pane: gutter with line numbers, current-line band, selection, text coloured
// by semantic tokens and syntax spans, diagnostic underlines, the caret and the scrollbar. Rows
// are shaped once per line and buffer version and kept in a cache with one entry per row.
#include <algorithm>
#include <cmath>

#include "app/app_state.h"
#include "app/theme.h"
#include "core/editor.h"
#include "core/project.h"
#include "lsp/lsp_client.h"
#include "lsp/lsp_records.h"
#include "screens/file_screen/editor_surface.h"
#include "syntax/syntax.h"
#include "ui/render.h"
#include "ui/shaping.h"
#include "ui/text_layout.h"

namespace qv {

Editor_Surface::Editor_Surface() = default;
Editor_Surface::~Editor_Surface() {
    for (Line_Run_Entry& e : line_runs) {
        text_run_destroy(e.text_run);
        text_run_destroy(e.number_run);
    }
}

Surface_Colors surface_colors() {
    if (Loaded_Theme* t = app_current_theme())
        return {t->text_primary, t->gutter, t->gutter_active, t->current_line, t->selection, t->caret, t->scrollbar};
    return {{0.8902f, 0.8627f, 0.8118f, 1},  {0.3686f, 0.3529f, 0.3255f, 1}, {0.7882f, 0.7608f, 0.7098f, 1},
            {0.949f, 0.9294f, 0.8902f, 0.03f}, {0.7765f, 0.6627f, 0.4471f, 0.18f}, {0.7765f, 0.6627f, 0.4471f, 1},
            {0.949f, 0.9294f, 0.8902f, 0.12f}};
}

Vec2 editor_surface_measure(void*, Vec2 available) {
    return {std::max(available.x, 0.0f), std::max(available.y, 0.0f)};
}

static void clear_entry(Line_Run_Entry& e) {
    text_run_destroy(e.text_run);
    text_run_destroy(e.number_run);
    e = Line_Run_Entry{};
}

void editor_surface_reset(Editor_Surface* s) {
    if (!s) return;
    for (Line_Run_Entry& e : s->line_runs) clear_entry(e);
    s->line_runs.clear();
    long_line_cache_clear(s->long_lines);
    s->spans.clear();
    s->syntax.reset();
    s->diagnostics.reset();
    s->semantic.reset();
    s->semantic_order.clear();
    s->text_ctx = Text_Context{};
    s->view_w = s->view_h = s->content_width = s->line_height = s->gap = s->gutter_width = s->text_x = 0;
    s->range_start = s->range_end = -1;
    s->blink_time = 0;
    s->caret_on = true;
    s->blink_valid = false;
    s->blink_cursor = 0;
    s->blink_version = 0;
    s->blink_mode = 0;
    s->scroll_drag = s->thumb_drag = false;
    s->thumb_grab = 0;
    s->has_file = true;
    s->active = false;
    s->primary = true;
}

void editor_surface_destroy(void* user) {
    auto* s = static_cast<Editor_Surface*>(user);
    if (!s) return;
    editor_surface_reset(s);
    s->line_runs.shrink_to_fit();
    std::vector<char>().swap(s->line_bytes);
    std::vector<Surface_Span>().swap(s->spans);
}

void editor_surface_install_semantic(Editor_Surface* s, std::unique_ptr<LSP_Semantic_Set> set) {
    s->semantic = std::move(set);
    s->semantic_order.clear();
    if (!s->semantic) return;
    const auto& tokens = s->semantic->tokens;
    s->semantic_order.resize(tokens.size());
    for (size_t i = 0; i < tokens.size(); ++i) s->semantic_order[i] = uint32_t(i);
    std::stable_sort(s->semantic_order.begin(), s->semantic_order.end(),
                     [&](uint32_t a, uint32_t b) { return tokens[a].line < tokens[b].line; });
}

static bool entry_valid(const Line_Run_Entry& e, int64_t line, uint64_t version) {
    return e.text_run && e.line == line && e.version == version;
}

Text_Run* editor_surface_cached_run(Editor_Surface* s, int64_t line) {
    if (!s || !s->editor || !s->editor->buffer) return nullptr;
    uint64_t v = s->editor->buffer->version;
    for (Line_Run_Entry& e : s->line_runs)
        if (entry_valid(e, line, v)) return e.text_run;
    return nullptr;
}

// The size, weight and line height the surface's runs are made with.
struct Run_Metrics {
    float size, weight, line_height;
};

static Run_Metrics run_metrics(const Editor_Surface* s) {
    float fs = std::max(s->text_ctx.size, 1.0f);
    return {fs, s->text_ctx.weight > 0 ? s->text_ctx.weight : 400, s->line_height > 0 ? s->line_height : 1.5f * fs};
}

Text_Run* editor_surface_make_run(Editor_Surface* s, std::string_view text, uint32_t script) {
    const Run_Metrics m = run_metrics(s);
    return text_run_create(text, s->text_ctx.font, m.size, m.weight, m.line_height, script);
}

static Text_Run* make_run(Editor_Surface* s, std::string_view text) { return editor_surface_make_run(s, text); }

// A row's text run given its line's new bytes. A run made as make_run makes one now keeps its
// shaping where the line did not change (an edit reshapes the bytes around it); any other is
// replaced. The row's kept quads are forgotten either way. False when no run could be made.
static bool set_row_text(Editor_Surface* s, Line_Run_Entry& e, std::string_view now) {
    e.text_quads = Kept_Glyph_Quads();
    Text_Run* run = e.text_run;
    const Run_Metrics m = run_metrics(s);
    if (run && run->ctx.font == s->text_ctx.font && run->ctx.size == m.size && run->ctx.weight == m.weight &&
        run->ctx.line_height == m.line_height && run->data.script == 0 && run->layout_width == 0) {
        text_replace(run->data, run->ctx, run->layout_width, now);
        return true;
    }
    Text_Run* fresh = make_run(s, now);
    if (!fresh) return false;
    text_run_destroy(e.text_run);
    e.text_run = fresh;
    return true;
}

Text_Run* line_run_create(Editor_Surface* s, int64_t line) {
    if (!s || !s->editor || !s->editor->buffer || !(s->text_ctx.size > 0)) return nullptr;
    std::string_view bytes = buffer_line_text(*s->editor->buffer, line, s->line_bytes);
    return make_run(s, bytes);
}

static void rows_follow_lines(Editor_Surface* s, Buffer& buf, int64_t first, uint64_t version);

// Between an edit and the next draw every row's entry is of an older version, and the caret,
// the hover and clicks ask about a line before the draw does: they bring the row's entry up to
// date instead of shaping a line the draw would shape again (or find unchanged).
Text_Run* editor_surface_line_run(Editor_Surface* s, int64_t line, bool* own) {
    *own = false;
    if (Text_Run* run = editor_surface_cached_run(s, line)) return run;
    if (!s || !s->editor || !s->editor->buffer || !(s->text_ctx.size > 0)) return nullptr;
    Buffer& buf = *s->editor->buffer;
    for (Line_Run_Entry& e : s->line_runs) {
        if (!e.text_run || e.line != line) continue;
        std::string_view now = buffer_line_text(buf, line, s->line_bytes);
        if (e.text_run->data.text == now) {
            e.version = buf.version;
            return e.text_run;
        }
        // Lines may have moved to other rows (a new line above this one): the rows as drawn last
        // take their runs first, before this one is shaped again.
        rows_follow_lines(s, buf, e.line - (&e - s->line_runs.data()), buf.version);
        if (Text_Run* run = editor_surface_cached_run(s, line)) return run;
        for (Line_Run_Entry& r : s->line_runs) {
            if (!r.text_run || r.line != line) continue;
            if (!set_row_text(s, r, buffer_line_text(buf, line, s->line_bytes))) return nullptr;
            r.version = buf.version;
            return r.text_run;
        }
        break;
    }
    Text_Run* run = line_run_create(s, line);
    *own = run != nullptr;
    return run;
}

double editor_surface_x_of(Editor_Surface* s, int64_t line, int64_t byte) {
    if (Long_Line* ll = long_line_of(s, line)) return long_line_x_of(s, *ll, byte);
    bool own = false;
    Text_Run* run = editor_surface_line_run(s, line, &own);
    double x = run ? double(run_x_of(run, byte)) : 0;
    if (own) text_run_destroy(run);
    return x;
}

float run_x_of(Text_Run* run, int64_t byte) { return text_run_x_of(run, byte); }

int64_t utf16_to_line_bytes(std::string_view bytes, int64_t units) {
    int64_t at = 0, count = 0, n = int64_t(bytes.size());
    while (count < units && at < n) {
        uint32_t cp = 0;
        int len = utf8_decode(bytes.data() + at, n - at, cp);
        if (len <= 0) break;
        count += cp >= 0x10000 ? 2 : 1;
        at += len;
    }
    return at;
}

// The highlighter's colours over the text bytes [start, end), as spans counted from start.
static void push_syntax_spans(Editor_Surface* s, Loaded_Theme* theme, int64_t start, int64_t end) {
    if (!s->syntax) return;
    const auto& sp = s->syntax->spans;
    auto it = std::upper_bound(sp.begin(), sp.end(), start,
                               [](int64_t v, const Syntax_Span& x) { return v < int64_t(x.end); });
    for (; it != sp.end() && int64_t(it->start) < end; ++it) {
        int64_t a = std::max<int64_t>(it->start, start), b = std::min<int64_t>(it->end, end);
        if (a < b) s->spans.push_back({a - start, b - start, theme_color_for_token(theme, uint32_t(it->token))});
    }
}

void editor_surface_spans_for_line(Editor_Surface* s, int64_t line, int64_t ls, int64_t le) {
    s->spans.clear();
    if (le <= ls) return;
    Loaded_Theme* theme = app_current_theme();
    if (s->semantic && !s->semantic_order.empty()) {
        std::string_view bytes(s->line_bytes.data(), s->line_bytes.size());
        const auto& tokens = s->semantic->tokens;
        auto it = std::lower_bound(s->semantic_order.begin(), s->semantic_order.end(), line,
                                   [&](uint32_t i, int64_t l) { return tokens[i].line < l; });
        for (; it != s->semantic_order.end() && tokens[*it].line == line; ++it) {
            const LSP_Semantic_Token& t = tokens[*it];
            int64_t a = utf16_to_line_bytes(bytes, t.start);
            int64_t b = utf16_to_line_bytes(bytes, t.start + t.length);
            if (a < b) s->spans.push_back({a, b, theme_color_for_token(theme, uint32_t(t.token_id))});
        }
    }
    push_syntax_spans(s, theme, ls, le);
}

static void fill(Canvas* c, Rect r, Color col, float radius = 0) {
    if (c && c->active) fill_rounded_rect(r, col, radius, radius <= 0);
}

static Color severity_color(int64_t severity) {
    const UI_Palette& p = app_state().ui_palette;
    switch (severity) {
        case 1: return p.error;
        case 2: return p.warning;
        case 3: return p.info;
        default: return p.text_faint;
    }
}

static int64_t digits_of(int64_t n) {
    int64_t d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

// Shaping is what a frame costs, so a row takes over shaping that is still right before making
// its own: a scroll moves each line to another row (the entry of a later row holds it), and an
// edit leaves every other line's text as it was (an entry of an older version whose text is
// unchanged is shaped exactly as a new one would be).
static void reuse_entry(Editor_Surface* s, Buffer& buf, int64_t row, int64_t line, uint64_t version) {
    auto same_text = [&](Line_Run_Entry& e) {
        if (e.version == version) return true;
        std::string_view now = buffer_line_text(buf, line, s->line_bytes);
        return e.text_run->data.text == now;
    };
    for (size_t j = size_t(row); j < s->line_runs.size(); ++j) {
        Line_Run_Entry& e = s->line_runs[j];
        if (!e.text_run || e.line != line || !same_text(e)) continue;
        e.version = version;
        if (j != size_t(row)) std::swap(s->line_runs[size_t(row)], e);
        return;
    }
}

// After an edit that adds or removes lines, or a scroll, lines are on other rows than their
// runs: each row whose entry is not its line's takes, from the other such entries, the text run
// holding its line's bytes and the number run holding its number (swapped, so nothing another
// row may still take is lost). Only lines whose text changed are shaped again. An entry's line
// stays the one its number run shows; a row that got both runs is up to date.
static void rows_follow_lines(Editor_Surface* s, Buffer& buf, int64_t first, uint64_t version) {
    int64_t count = buffer_line_count(&buf), rows = int64_t(s->line_runs.size());
    // Rows whose entry holds another line's runs or an older text (UI thread only: kept storage).
    static std::vector<int64_t> moved;
    static std::vector<uint8_t> has_text;
    moved.clear();
    for (int64_t i = 0; i < rows; ++i) {
        int64_t line = first + i;
        Line_Run_Entry& e = s->line_runs[size_t(i)];
        if (line < 0 || line >= count || !e.text_run) continue;
        if (e.line == line) {
            if (e.version == version) continue;
            if (e.text_run->data.text == buffer_line_text(buf, line, s->line_bytes)) {
                e.version = version;
                continue;
            }
        }
        moved.push_back(i);
    }
    if (moved.size() < 2) return;
    // Lines too long for a row's run keep to the long-line model.
    std::erase_if(moved, [&](int64_t i) {
        int64_t line = first + i;
        return buffer_line_end(&buf, line) - buffer_line_start(&buf, line) > long_line_threshold;
    });
    has_text.assign(moved.size(), 0);
    for (size_t a = 0; a < moved.size(); ++a)
        has_text[a] = s->line_runs[size_t(moved[a])].text_run->data.text ==
                      buffer_line_text(buf, first + moved[a], s->line_bytes);
    for (size_t a = 0; a < moved.size(); ++a) {
        if (has_text[a]) continue;
        Line_Run_Entry& e = s->line_runs[size_t(moved[a])];
        std::string_view now = buffer_line_text(buf, first + moved[a], s->line_bytes);
        for (size_t b = 0; b < moved.size(); ++b) {
            Line_Run_Entry& o = s->line_runs[size_t(moved[b])];
            if (has_text[b] || o.text_run->data.text != now) continue;
            std::swap(e.text_run, o.text_run);
            std::swap(e.text_quads, o.text_quads);
            has_text[a] = 1;
            break;
        }
    }
    for (size_t a = 0; a < moved.size(); ++a) {
        int64_t line = first + moved[a];
        Line_Run_Entry& e = s->line_runs[size_t(moved[a])];
        for (size_t b = 0; b < moved.size() && e.line != line; ++b) {
            Line_Run_Entry& o = s->line_runs[size_t(moved[b])];
            if (o.line != line) continue;
            std::swap(e.number_run, o.number_run);
            std::swap(e.number_quads, o.number_quads);
            std::swap(e.line, o.line);
        }
        if (!has_text[a]) continue;
        if (e.line != line) {
            // The text was found but no number: a new number run.
            text_run_destroy(e.number_run);
            e.number_run = make_run(s, std::to_string(line + 1));
            e.number_quads = Kept_Glyph_Quads();
            e.line = line;
        }
        e.version = version;
    }
}

// What one row is drawn with besides its line.
struct Row_Paint {
    Canvas* canvas;
    Surface_Colors col;
    Loaded_Theme* theme;
    Rect clip;
    bool has_sel;
    int64_t sel_min, sel_max;
    bool current;
    float y;
};

// The byte of the window of a long line at a UTF-16 column of the line, clamped to the window.
static int64_t window_byte_of_units(const Long_Line& ll, int64_t window_units, int64_t units) {
    if (units <= window_units) return 0;
    return utf16_to_line_bytes(ll.window->data.text, units - window_units);
}

// A long line's row: only its window is shaped and drawn, placed at the window's x; every span
// is moved to the window's bytes. x is kept in double until it is on screen, where it is small.
static void draw_long_row(Editor_Surface* s, Long_Line& ll, int64_t line, int64_t ls, const Row_Paint& r) {
    Editor& e = *s->editor;
    double base = double(s->rect.x + s->text_x) - double(e.scroll_x_visual);
    double view_x = double(e.scroll_x_visual);
    Text_Run* run = long_line_window(s, ll, view_x, view_x + double(r.clip.w));
    if (!run) return;
    int64_t le = ls + ll.length;
    if (r.has_sel && r.sel_max > ls && r.sel_min < le) {
        // Only what the window shows (it covers the view): ends outside it are clamped to it,
        // so a selection from far away measures nothing outside the window.
        int64_t s0 = std::clamp(std::max(r.sel_min, ls) - ls, ll.win_start, ll.win_end);
        int64_t s1 = std::clamp(std::min(r.sel_max, le) - ls, ll.win_start, ll.win_end);
        double x0 = long_line_x_of(s, ll, s0), x1 = long_line_x_of(s, ll, s1);
        if (x0 < x1) fill(r.canvas, {float(base + x0), r.y, float(x1 - x0), s->line_height}, r.col.selection);
    }
    // Colour spans in the window's bytes.
    int64_t ws = ls + ll.win_start, we = ls + ll.win_end;
    s->spans.clear();
    Loaded_Theme* theme = r.theme;
    bool server = (s->semantic && !s->semantic_order.empty()) || s->diagnostics;
    int64_t window_units = server ? long_line_units_before(ll, ll.win_start) : 0;
    if (s->semantic && !s->semantic_order.empty()) {
        const auto& tokens = s->semantic->tokens;
        int64_t units_end = window_units + utf16_length(run->data.text);
        auto it = std::lower_bound(s->semantic_order.begin(), s->semantic_order.end(), line,
                                   [&](uint32_t i, int64_t l) { return tokens[i].line < l; });
        for (; it != s->semantic_order.end() && tokens[*it].line == line; ++it) {
            const LSP_Semantic_Token& t = tokens[*it];
            if (t.start + t.length <= window_units || t.start >= units_end) continue;
            int64_t a = window_byte_of_units(ll, window_units, t.start);
            int64_t b = window_byte_of_units(ll, window_units, t.start + t.length);
            if (a < b) s->spans.push_back({a, b, theme_color_for_token(theme, uint32_t(t.token_id))});
        }
    }
    push_syntax_spans(s, theme, ws, we);
    canvas_draw_text_run(r.canvas, run, {float(base + ll.win_x), r.y}, r.col.text, s->spans);
    if (theme && s->diagnostics) {
        for (const LSP_Diagnostic& d : s->diagnostics->diagnostics) {
            if (d.range.start.line > line || d.range.end.line < line) continue;
            int64_t a = d.range.start.line == line ? window_byte_of_units(ll, window_units, d.range.start.character) : 0;
            int64_t b = d.range.end.line == line ? window_byte_of_units(ll, window_units, d.range.end.character)
                                                 : int64_t(run->data.text.size());
            if (b <= a) continue;
            double xa = long_line_x_of(s, ll, ll.win_start + a), xb = long_line_x_of(s, ll, ll.win_start + b);
            fill(r.canvas, {float(base + xa), r.y + s->line_height - 2, std::max(float(xb - xa), 2.0f), 1.5f},
                 severity_color(d.severity), 1);
        }
    }
    if (r.current && s->caret_on && s->has_file)
        fill(r.canvas, {float(base + long_line_x_of(s, ll, e.cursor - ls)), r.y, 1.5f, s->line_height}, r.col.caret);
}

void editor_surface_draw(void* user, Node* node, Canvas* canvas) {
    auto* s = static_cast<Editor_Surface*>(user);
    if (!s || !s->editor || !s->editor->buffer || !node) return;
    Editor& e = *s->editor;
    Buffer& buf = *e.buffer;
    // 1.
    if (!(node->ctx == s->text_ctx)) {
        // A new text context invalidates every shaped row; the view state with it.
        bool has_file = s->has_file, active = s->active, primary = s->primary;
        editor_surface_reset(s);
        s->has_file = has_file, s->active = active, s->primary = primary;
        s->text_ctx = node->ctx;
    }
    // 2.
    int64_t line_count = buffer_line_count(&buf);
    if (!e.file || line_count < 1) return;
    Surface_Colors col = surface_colors();
    Loaded_Theme* theme = app_current_theme();
    // 3.
    float fs = std::max(s->text_ctx.size, 1.0f);
    s->line_height = s->text_ctx.line_height > 0 ? s->text_ctx.line_height : 1.65f * fs;
    s->gap = 1.07f * fs;
    float g1 = 3.9f * fs, g2 = 1.2f * fs + 0.62f * fs * float(digits_of(line_count));
    s->gutter_width = std::isnan(g1) ? g2 : std::max(g1, g2);
    s->text_x = s->gutter_width + s->gap + 2.14f * fs;
    s->rect = node->rect;
    s->view_w = s->rect.w;
    s->view_h = s->rect.h;
    float origin_x = s->rect.x + s->text_x - e.scroll_x_visual;
    double scroll = std::isfinite(e.scroll_visual) ? e.scroll_visual : 0.0;
    int64_t first = std::clamp<int64_t>(int64_t(std::floor(scroll)), 0, line_count - 1);
    int64_t rows = int64_t(std::ceil(s->rect.h / s->line_height)) + 2;
    if (rows < 2) rows = 2;
    // 4.
    if (int64_t(s->line_runs.size()) > rows) {
        for (size_t i = size_t(rows); i < s->line_runs.size(); ++i) clear_entry(s->line_runs[i]);
        s->line_runs.resize(size_t(rows));
    } else {
        s->line_runs.resize(size_t(rows));
    }
    // 5.
    bool has_sel = e.cursor != e.anchor;
    int64_t sel_min = std::min(e.cursor, e.anchor), sel_max = std::max(e.cursor, e.anchor);
    int64_t cursor_line = buffer_line_of_offset(&buf, e.cursor);
    // 6.
    float y = s->rect.y - float(scroll - double(first)) * s->line_height;
    Rect clip{s->rect.x + s->text_x, s->rect.y, std::max(s->rect.w - s->text_x - s->gap, 0.0f), s->rect.h};
    float widest = 0;
    uint64_t version = buf.version;
    rows_follow_lines(s, buf, first, version);
    for (int64_t i = 0; i < rows; ++i) {
        int64_t line = first + i;
        Line_Run_Entry& entry = s->line_runs[size_t(i)];
        if (line >= line_count) {
            clear_entry(entry);
            continue;
        }
        if (Long_Line* ll = long_line_of(s, line)) {
            // The row keeps only its number; the model holds the line's shaping.
            if (entry.text_run || entry.line != line || !entry.number_run) {
                clear_entry(entry);
                entry.number_run = make_run(s, std::to_string(line + 1));
                entry.line = line;
            }
            entry.version = version;
            bool current = line == cursor_line;
            if (current) fill(canvas, {s->rect.x, y, s->rect.w, s->line_height}, col.current_line);
            if (Text_Run* num = entry.number_run) {
                text_run_layout(num);
                float nx = s->rect.x + s->gap + s->gutter_width - num->data.intrinsic.x;
                canvas_draw_text_run(canvas, num, {nx, y}, current ? col.gutter_active : col.gutter, {});
            }
            canvas_push_clip(canvas, clip);
            draw_long_row(s, *ll, line, buffer_line_start(&buf, line),
                          {canvas, col, theme, clip, has_sel, sel_min, sel_max, current, y});
            canvas_pop_clip(canvas);
            widest = std::max(widest, float(long_line_width(*ll)));
            y += s->line_height;
            continue;
        }
        if (!entry_valid(entry, line, version)) reuse_entry(s, buf, i, line, version);
        // The row's own line, edited: reshaped around the edit, its number kept.
        if (!entry_valid(entry, line, version) && entry.text_run && entry.line == line &&
            set_row_text(s, entry, buffer_line_text(buf, line, s->line_bytes)))
            entry.version = version;
        if (!entry_valid(entry, line, version)) {
            clear_entry(entry);
            std::string_view bytes = buffer_line_text(buf, line, s->line_bytes);
            entry.text_run = make_run(s, bytes);
            entry.number_run = make_run(s, std::to_string(line + 1));
            entry.line = line;
            entry.version = version;
            if (!entry.text_run) {
                y += s->line_height;
                continue;
            }
        }
        Text_Run* run = entry.text_run;
        text_run_layout(run);
        bool current = line == cursor_line;
        if (current) fill(canvas, {s->rect.x, y, s->rect.w, s->line_height}, col.current_line);
        if (Text_Run* num = entry.number_run) {
            text_run_layout(num);
            float nx = s->rect.x + s->gap + s->gutter_width - num->data.intrinsic.x;
            canvas_draw_text_run_kept(canvas, num, {nx, y}, current ? col.gutter_active : col.gutter, {},
                                      entry.number_quads);
        }
        canvas_push_clip(canvas, clip);
        int64_t ls = buffer_line_start(&buf, line), le = buffer_line_end(&buf, line);
        if (has_sel && sel_max > ls && sel_min < le) {
            int64_t s0 = std::max(sel_min, ls) - ls, s1 = std::min(sel_max, le) - ls;
            if (s0 < s1) {
                float x0 = run_x_of(run, s0), x1 = run_x_of(run, s1);
                fill(canvas, {origin_x + x0, y, x1 - x0, s->line_height}, col.selection);
            }
        }
        // The spans and the underlines read the line's bytes from line_bytes.
        if (le > ls && (s->semantic || s->diagnostics)) buffer_line_text(buf, line, s->line_bytes);
        editor_surface_spans_for_line(s, line, ls, le);
        canvas_draw_text_run_kept(canvas, run, {origin_x, y}, col.text, s->spans, entry.text_quads);
        if (theme && s->diagnostics) {
            std::string_view bytes(s->line_bytes.data(), le > ls ? s->line_bytes.size() : 0);
            int64_t len = le - ls;
            for (const LSP_Diagnostic& d : s->diagnostics->diagnostics) {
                if (d.range.start.line > line || d.range.end.line < line) continue;
                int64_t a = d.range.start.line == line && len > 0 ? utf16_to_line_bytes(bytes, d.range.start.character) : 0;
                int64_t b = d.range.end.line == line ? (len > 0 ? utf16_to_line_bytes(bytes, d.range.end.character) : 0)
                                                     : len;
                if (b <= a) continue;
                float xa = run_x_of(run, a), xb = run_x_of(run, b);
                fill(canvas, {origin_x + xa, y + s->line_height - 2, std::max(xb - xa, 2.0f), 1.5f},
                     severity_color(d.severity), 1);
            }
        }
        if (current && s->caret_on && s->has_file)
            fill(canvas, {origin_x + run_x_of(run, e.cursor - ls), y, 1.5f, s->line_height}, col.caret);
        canvas_pop_clip(canvas);
        widest = std::max(widest, run->data.intrinsic.x);
        y += s->line_height;
    }
    // 7.
    s->content_width = widest;
    // 8.
    float h = s->rect.h;
    if (!(h > 0) || !(s->line_height > 0)) return;
    int64_t visible = std::max<int64_t>(int64_t(h / s->line_height), 1);
    int64_t max_scroll = std::max<int64_t>(line_count - visible, 0);
    if (max_scroll == 0) return;
    float content = s->line_height * float(line_count);
    if (h >= content) return;
    float thumb = std::min(h, std::max(24.0f, h * h / content));
    float t = float(std::clamp(scroll / double(max_scroll), 0.0, 1.0));
    float x = s->rect.x + s->rect.w - 6;
    fill(canvas, {x, s->rect.y, 3, h}, {col.scrollbar.r, col.scrollbar.g, col.scrollbar.b, 0.05f}, 1);
    Color th = col.scrollbar;
    if (s->thumb_drag) th.a = 0.32f;
    fill(canvas, {x, s->rect.y + (h - thumb) * t, 3, thumb}, th, 1);
}

Caret_Rect caret_rect(Editor_Surface* s) {
    Caret_Rect out;
    if (!s || !s->editor || !s->editor->buffer || !(s->line_height > 0) || !(s->rect.w > 0) || !(s->rect.h > 0))
        return out;
    Editor& e = *s->editor;
    int64_t line = buffer_line_of_offset(e.buffer, e.cursor);
    float y = s->rect.y + s->line_height * float(double(line) - e.scroll_visual);
    if (s->rect.y > y + s->line_height || y > s->rect.y + s->rect.h) return out;
    double cx = editor_surface_x_of(s, line, e.cursor - buffer_line_start(e.buffer, line));
    // Deep in a long line x is far past float's exact range: subtract the scroll in double.
    float x = long_line_of(s, line) ? float(double(s->rect.x + s->text_x) - double(e.scroll_x_visual) + cx)
                                    : s->rect.x + s->text_x - e.scroll_x_visual + float(cx);
    out.rect = {x, y, 1.5f, s->line_height};
    out.ok = true;
    return out;
}

}  // namespace qv
