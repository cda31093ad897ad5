// Every frame for every visible pane: caret blink, highlight results taken from the file's worker
// and kept in step with later edits, the language server's diagnostics and semantic tokens, scroll
// easing with the cursor kept in view, the cursor label and the view range the worker colours.
// Also maps a point to a buffer offset.
#include <algorithm>
#include <cmath>

#include "core/editor.h"
#include "core/project.h"
#include "core/text_position.h"
#include "lsp/lsp_client.h"
#include "lsp/lsp_records.h"
#include "screens/file_screen/editor_surface.h"
#include "syntax/syntax.h"
#include "ui/shaping.h"
#include "platform/frame_schedule.h"

namespace qv {

namespace {

// The first byte of the piece at x, or the end of it (a coarse byte at x: no shaping).
int64_t piece_byte_at(const Long_Line& m, double x, bool end) {
    if (m.pieces.empty()) return 0;
    // The last entry of piece_x is left out of the search, and stepping back one from the first
    // piece that starts beyond x gives the piece holding x. With piece_x 0, 500, 1000 and x 600
    // the search stops at index 2, so i is 1. An x left of the text gives piece 0.
    auto it = std::upper_bound(m.piece_x.begin(), m.piece_x.end() - 1, x);
    size_t i = size_t(std::max<ptrdiff_t>(it - m.piece_x.begin() - 1, 0));
    i = std::min(i, m.pieces.size() - 1);
    return end ? m.piece_start[i + 1] : m.piece_start[i];
}

// For a windowed highlighter, the parts of lines [first, last) to colour: short lines whole, long
// lines only their shown bytes with a view's width on either side. Parts stays empty without a
// long line. Returns false when the last request's parts no longer cover what is shown.
bool view_syntax_parts(Editor_Surface* s, const Buffer& buf, int64_t first, int64_t last,
                       std::vector<std::pair<int64_t, int64_t>>& parts) {
    Project_File* f = s->editor ? s->editor->file : nullptr;
    if (!f || !f->syntax || !f->syntax->windowed || !(s->text_ctx.size > 0)) return true;
    // Lines are visited in ascending order, so a range that touches or overlaps the last one is
    // merged into it, and neighbouring short lines end up as one part.
    auto add = [&](int64_t a, int64_t b) {
        if (!parts.empty() && a <= parts.back().second) parts.back().second = std::max(parts.back().second, b);
        else parts.emplace_back(a, b);
    };
    double sx = double(s->editor->scroll_x_visual);
    double avail = std::max(double(s->view_w - s->text_x - s->gap), 1.0);
    bool any_long = false, covered = true;
    for (int64_t l = first; l < last; l++) {
        int64_t ls = buffer_line_start(&buf, l);
        int64_t next = l + 1 < buffer_line_count(&buf) ? buffer_line_start(&buf, l + 1) : buffer_length(&buf);
        Long_Line* ll = next - ls > long_line_threshold ? long_line_of(s, l) : nullptr;
        if (!ll) {
            add(ls, next);
            continue;
        }
        any_long = true;
        // a and b bound the bytes on screen now, rounded outwards to whole pieces. They must lie
        // inside a single part of the last request, or the view counts as uncovered.
        int64_t a = ls + piece_byte_at(*ll, sx, false), b = ls + piece_byte_at(*ll, sx + avail, true);
        bool inside = std::any_of(s->range_parts.begin(), s->range_parts.end(),
                                  [&](const auto& p) { return p.first <= a && b <= p.second; });
        covered = covered && inside;
        // The request is wider than the check: with a scroll of 2000 and a width of 800 it asks
        // for 1200 to 3600 while 2000 to 2800 is shown. Sideways scrolling can go on for about a
        // view's width before another request is needed.
        add(ls + piece_byte_at(*ll, sx - avail, false), std::min(ls + piece_byte_at(*ll, sx + 2 * avail, true), next));
    }
    if (!any_long) parts.clear();
    // Changing from whole lines to parts, or back, also counts as not covered, so a new request
    // goes out even when the line range is the same.
    return covered && parts.empty() == s->range_parts.empty();
}

}  // namespace

// Covers a share of the remaining way that depends on elapsed time, so the speed does not hang on
// the frame rate: at dt 1/60 the share is about 31 percent. Within 0.01 it lands exactly on the
// target, which lets the callers stop asking for frames.
static double ease(double value, double target, float dt) {
    if (std::fabs(target - value) < 0.01) return target;
    return value + (1.0 - std::exp(-22.0 * double(dt))) * (target - value);
}

static void take_language_server_data(Editor_Surface* s, Editor& e) {
    LSP_Client* c = e.project ? e.project->lsp_client : nullptr;
    if (!c) return;
    int64_t version = int64_t(e.buffer->version);
    std::unique_ptr<LSP_Diagnostic_Set> d = lsp_take_diagnostics(c, c->uri);
    // A surface built anew (the screen rebuilt for a theme) starts empty: it shows again what the
    // server last said rather than nothing until its next publish.
    if (!d && !s->diagnostics) d = lsp_copy_taken_diagnostics(c, c->uri);
    if (d) {
        // Version 0 is accepted whatever the buffer's version. Otherwise a set older than the
        // buffer is dropped, since it describes earlier text, and the set already shown stays.
        if (d->version == 0 || d->version >= version) s->diagnostics = std::move(d);
        else lsp_diagnostic_set_destroy(d);
    }
    if (auto t = lsp_take_semantic(c)) {
        if (t->version != 0 && t->version < version) lsp_semantic_set_destroy(t);
        else editor_surface_install_semantic(s, std::move(t));
    }
}

// Highlight results are taken and caught up first, then the scroll position is settled, and only
// then is the visible range worked out and requested, so a request made here is picked up by a
// later call.
void editor_surface_update(void* user, float dt) {
    auto* s = static_cast<Editor_Surface*>(user);
    if (!s || !s->editor || !s->editor->buffer) return;
    Editor& e = *s->editor;
    Buffer& buf = *e.buffer;
    // 1.
    if (e.scroll_axis_timer > 0) e.scroll_axis_timer = std::max(e.scroll_axis_timer - dt, 0.0f);
    if (!(e.scroll_axis_timer > 0)) e.scroll_axis = 0;
    else frame_wake_after(e.scroll_axis_timer);
    // 2.
    if (!e.file) {
        s->caret_on = false;
        return;
    }
    Project_File& f = *e.file;
    // 3.
    if (!s->active) {
        // An inactive pane shows a steady caret. Dropping the blink state makes it start with a
        // full on phase once the pane is active again.
        s->caret_on = true;
        s->blink_valid = false;
    } else if (s->blink_valid && s->blink_cursor == e.cursor && s->blink_version == buf.version &&
               s->blink_mode == int64_t(e.mode)) {
        s->blink_time += dt;
        // One cycle lasts 1.06 seconds, the first 0.53 of them on. A blink_time of 1.5 gives phase
        // 0.44, so the caret is on and the next frame is due in 0.09, just when it turns off.
        float phase = s->blink_time - std::trunc(s->blink_time / 1.06f) * 1.06f;
        s->caret_on = phase < 0.53f;
        frame_wake_after(double(s->caret_on ? 0.53f - phase : 1.06f - phase));
    } else {
        s->blink_valid = true;
        s->blink_cursor = e.cursor;
        s->blink_version = buf.version;
        s->blink_mode = int64_t(e.mode);
        s->blink_time = 0;
        s->caret_on = true;
        frame_wake_after(0.53);
    }
    // 4.
    if (f.syntax && s->range_start >= 0 && s->range_end > s->range_start) {
        // The range passed is the one step 10 stored with its last request. When nothing comes
        // back the old colours stay, and step 5 carries them over the edits made since.
        if (auto r = syntax_take_result(f.syntax, s->range_id, buf.version, s->range_start, s->range_end))
            s->syntax = std::move(r);
    }
    // 5.
    if (s->syntax && s->syntax->version < buf.version) syntax_result_catch_up(s->syntax, buf.version, f.edit_log);
    // 6.
    if (s->primary) take_language_server_data(s, e);
    int64_t line_count = buffer_line_count(&buf);
    int64_t visible = std::max<int64_t>(e.visible_lines, 1);
    // 7.
    if (s->line_height > 0 && s->view_h > 0) {
        visible = std::max<int64_t>(int64_t(s->view_h / s->line_height), 1);
        e.visible_lines = visible;
        double max_scroll = double(std::max<int64_t>(line_count - visible, 0));
        // While the cursor is followed, any easing under way is cancelled; from here only the
        // cursor's line decides whether the view moves.
        if (e.follow_cursor) e.scroll = e.scroll_visual;
        double target = std::isfinite(e.scroll) ? e.scroll : 0.0;
        double now = std::isfinite(e.scroll_visual) ? e.scroll_visual : 0.0;
        double next = std::clamp(ease(now, target, dt), 0.0, max_scroll);
        if (next != now) frame_request();  // easing towards the target
        if (e.follow_cursor) {
            int64_t cl = buffer_line_of_offset(&buf, e.cursor);
            int64_t margin = std::min((visible - 1) / 2, int64_t(double(visible) * 0.15));
            if (double(cl) < next + double(margin)) e.scroll = e.scroll_visual = double(cl - margin);
            else if (double(cl) > next + double(visible - 1 - margin))
                e.scroll = e.scroll_visual = double(cl - visible + margin + 1);
            else e.scroll_visual = next;
            e.scroll = std::clamp(e.scroll, 0.0, max_scroll);
            e.scroll_visual = std::clamp(e.scroll_visual, 0.0, max_scroll);
        } else {
            e.scroll_visual = next;
            editor_clamp_cursor_to_view(e);
            // The target read before the call is written back, so the place scrolled to stands
            // whatever the clamping of the cursor did to e.scroll.
            e.scroll = std::clamp(target, 0.0, max_scroll);
            e.scroll_visual = std::clamp(e.scroll_visual, 0.0, max_scroll);
        }
    }
    // 8.
    if (s->view_w > 0 && s->text_ctx.size > 0) {
        int64_t cl = buffer_line_of_offset(&buf, e.cursor);
        {
            float x = float(editor_surface_x_of(s, cl, e.cursor - buffer_line_start(&buf, cl)));
            float avail = std::max(s->view_w - s->text_x - s->gap, 1.0f);
            // The text may be scrolled half a view past its widest line: content 1000 wide in 400
            // of room allows 800.
            float max_x = std::max(s->content_width - 0.5f * avail, 0.0f);
            if (e.follow_cursor_x) {
                // Both values are set together, so a cursor leaving the side of the view is
                // brought back at once without easing. On the right it keeps 24 units of room.
                if (e.scroll_x > x) e.scroll_x = e.scroll_x_visual = x;
                else if (x > e.scroll_x + avail) e.scroll_x = e.scroll_x_visual = x - avail + 24;
            }
            e.scroll_x = std::clamp(e.scroll_x, 0.0f, max_x);
            float before = e.scroll_x_visual;
            e.scroll_x_visual = std::clamp(float(ease(e.scroll_x_visual, e.scroll_x, dt)), 0.0f, max_x);
            if (e.scroll_x_visual != before) frame_request();
        }
    }
    // 9.
    if (node_kind(s->cursor_label) == Node_Kind::Text) {
        int64_t line = buffer_line_of_offset(&buf, e.cursor);
        int64_t col = buffer_column_of_offset(&buf, e.cursor);
        if (line != s->label_line || col != s->label_column) {
            set_text(s->cursor_label, "Ln " + std::to_string(line + 1) + ", Col " + std::to_string(col + 1));
            s->label_line = line;
            s->label_column = col;
        }
    }
    // 10.
    double sv = std::isfinite(e.scroll_visual) ? e.scroll_visual : 0.0;
    int64_t first = std::clamp<int64_t>(int64_t(std::trunc(sv)) - 2, 0, std::max<int64_t>(line_count - 1, 0));
    int64_t end_line = first + visible + 4;
    int64_t start = buffer_line_start(&buf, first);
    int64_t end = end_line < line_count ? buffer_line_start(&buf, end_line) : buffer_length(&buf);
    std::vector<std::pair<int64_t, int64_t>> parts;
    bool parts_cover = view_syntax_parts(s, buf, first, std::min(end_line, line_count), parts);
    // The range is in bytes, so an edit that shifts or resizes the shown lines triggers a request
    // as scrolling does; an unchanged view sends none.
    if (f.syntax && (start != s->range_start || end != s->range_end || !parts_cover)) {
        syntax_request_view(f.syntax, &buf, s->range_id, start, end, parts);
        s->range_start = start;
        s->range_end = end;
        s->range_parts = std::move(parts);
    }
    // 11.
    if (s->primary) project_file_store_editor_state(e);
}

int64_t editor_surface_hit_test(Editor_Surface* s, Vec2 point) {
    if (!s || !s->editor || !s->editor->buffer || !(s->line_height > 0)) return 0;
    Editor& e = *s->editor;
    Buffer& buf = *e.buffer;
    int64_t count = buffer_line_count(&buf);
    double row = std::floor(double(point.y - s->rect.y) / double(s->line_height) + e.scroll_visual);
    if (!std::isfinite(row)) row = 0;
    int64_t line = int64_t(std::clamp(row, 0.0, double(std::max<int64_t>(count - 1, 0))));
    int64_t ls = buffer_line_start(&buf, line);
    if (Long_Line* ll = long_line_of(s, line))
        return ls + long_line_hit(s, *ll, double(point.x) - double(s->rect.x + s->text_x) + double(e.scroll_x_visual));
    // own reports whether the run belongs to this call; if so it is destroyed below, after its
    // items have been read.
    bool own = false;
    Text_Run* run = editor_surface_line_run(s, line, &own);
    if (!run) return ls;
    text_run_layout(run);
    float tx = point.x - (s->rect.x + s->text_x) + e.scroll_x_visual;
    // The line's end is the answer when the point lies beyond the middle of the last item.
    int64_t column = buffer_line_end(&buf, line) - ls;
    float left = 0;
    const float scale = current_ui_scale();
    for (Shaped_Item& it : run->data.shaped) {
        float adv = hinted_advance(run->data, it, run->ctx.size, scale);
        // An item is split at its middle: for one from 30 to 40, a point at 34 lands before it and
        // one at 36 moves on to the next. The cluster is used as a byte offset from the line
        // start.
        if (left + 0.5f * adv > tx) {
            column = it.cluster;
            break;
        }
        left += adv;
    }
    if (own) text_run_destroy(run);
    return ls + column;
}

}  // namespace qv
