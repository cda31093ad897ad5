// What one editor pane does with the pointer, drags, the wheel and typed characters: caret
// placement and word or line selection, scrollbar drags and track paging, wheel scrolling with an
// axis lock, and typing with closing-bracket dedent and the pair chooser of "select inside".
#include <algorithm>
#include <cmath>
#include <source_location>

#include "core/buffer.h"
#include "core/edit_history.h"
#include "core/editor.h"
#include "core/editor_actions.h"
#include "core/project.h"
#include "core/text_position.h"
#include "screens/file_screen/file_input.h"
#include "screens/file_screen/file_lsp.h"
#include "screens/file_screen/file_screen.h"
#include "ui/input_state.h"
#include "ui/window.h"
#include "ui/window_input.h"

namespace qv {

namespace {

// Bundles what each handler needs from its context; pane refers into fs->panes, so a write through
// it changes the screen's own pane.
struct Pane_Ref {
    File_Screen* fs;
    int64_t index;
    File_Pane& pane;
};

[[noreturn]] void pane_bounds_fault(std::source_location at) {
    std::fprintf(stderr, "%s:%u: pane index out of range\n", at.file_name(), unsigned(at.line()));
    std::abort();
}

// Turns the opaque handler context into a pane and aborts on a null context, a null screen or an
// index outside 0..file_pane_count-1. The default argument is evaluated at the call, so the
// message names the handler that passed the bad context rather than this function.
Pane_Ref pane_of(void* user, std::source_location at = std::source_location::current()) {
    auto* c = static_cast<Pane_Handler_Context*>(user);
    if (!c || !c->screen || c->pane < 0 || c->pane >= file_pane_count) pane_bounds_fault(at);
    return {c->screen, c->pane, c->screen->panes[size_t(c->pane)]};
}

void store(Editor& e) { project_file_store_editor_state(e); }

int64_t column_of(Editor& e, int64_t offset) { return buffer_column_of_offset(e.buffer, offset); }

// Unless ok is true the thumb and top are unset, so callers must test ok before hit testing or
// dividing by the track length.
struct Scroll_Geometry {
    float h = 0, content = 0, thumb = 0, top = 0;
    double max_scroll = 0;
    bool ok = false;
};

// The scrollbar as the surface draws it.
Scroll_Geometry scroll_geometry(const Editor_Surface& s, const Editor& e) {
    Scroll_Geometry g;
    // The negated comparisons also turn away NaN sizes, which a plain <= 0 would let through into
    // the divisions below.
    if (!e.buffer || !(s.line_height > 0) || !(s.rect.h > 0)) return g;
    int64_t lines = buffer_line_count(e.buffer);
    // Rows that are cut off do not count: a height of 610 with 20 per line gives 30 visible lines,
    // so 100 lines have a max_scroll of 70.
    int64_t visible = std::max<int64_t>(int64_t(std::trunc(s.rect.h / s.line_height)), 1);
    g.max_scroll = double(std::max<int64_t>(lines - visible, 0));
    g.h = s.rect.h;
    g.content = s.line_height * float(lines);
    if (!(g.max_scroll > 0) || !(g.content > g.h)) return g;
    // The thumb takes the share of the track that the view takes of the content: 600 of 2000 gives
    // 180. With 60000 of content it would be 6, so the floor of 24 keeps it grabbable, and the
    // outer min keeps it inside a track shorter than that.
    g.thumb = std::min(g.h, std::max(24.0f, g.h * g.h / g.content));
    // Follows scroll_visual, not scroll, so hit tests use the position being shown. Halfway down,
    // a thumb of 180 in a track of 600 sits 210 below the top.
    double t = std::clamp(e.scroll_visual / g.max_scroll, 0.0, 1.0);
    g.top = s.rect.y + float(double(g.h - g.thumb) * t);
    g.ok = true;
    return g;
}

int64_t page_lines(const Editor& e) { return std::max<int64_t>(e.visible_lines, 1); }

// Selects the run of one word class around the offset, never leaving its line, with the anchor at
// the start and the cursor at the end.
void select_word(Editor& e, int64_t offset) {
    Buffer* b = e.buffer;
    int64_t line = buffer_line_of_offset(b, offset);
    int64_t ls = buffer_line_start(b, line), le = buffer_line_end(b, line);
    int64_t p = std::clamp(offset, ls, le);
    // A click past the last character lands on the line end, where there is nothing to classify,
    // so it steps back one grapheme. Only an empty line is still at its end afterwards, and gets
    // an empty selection.
    if (p == le && p > ls) p = std::max(buffer_prev_grapheme(b, p), ls);
    if (p == le) {
        e.anchor = e.cursor = p;
        return;
    }
    Word_Class cls = rune_word_class(buffer_code_point_at(*b, p));
    int64_t start = p, end = buffer_next_grapheme(b, p);
    end = std::min(end, le);
    // Characters of class Other do not join up: only the one grapheme under the offset is
    // selected.
    if (cls != Word_Class::Other) {
        while (start > ls) {
            int64_t q = std::max(buffer_prev_grapheme(b, start), ls);
            if (rune_word_class(buffer_code_point_at(*b, q)) != cls) break;
            start = q;
        }
        while (end < le && rune_word_class(buffer_code_point_at(*b, end)) == cls) {
            int64_t q = buffer_next_grapheme(b, end);
            // If the next grapheme does not advance, jumping to the line end makes sure the loop
            // finishes.
            end = q > end ? std::min(q, le) : le;
        }
    }
    e.anchor = start;
    e.cursor = end;
}

bool is_quote(int32_t c) { return c == '"' || c == '\'' || c == '`'; }

// Maps either half of a pair to its opening bracket, and anything else to 0, which file_pane_char
// uses to tell that the character names no bracket pair.
int32_t open_of(int32_t c) {
    switch (c) {
        case '(': case ')': return '(';
        case '[': case ']': return '[';
        case '{': case '}': return '{';
        case '<': case '>': return '<';
        default: return 0;
    }
}

int32_t close_of(int32_t open) {
    switch (open) {
        case '(': return ')';
        case '[': return ']';
        case '{': return '}';
        // Anything unlisted gives '>', so this may only be called with a nonzero result of
        // open_of.
        default: return '>';
    }
}

// anchor/cursor of the inside of the quote pair around the cursor, on its line.
bool inside_quotes(Editor& e, int32_t q, int64_t& from, int64_t& to) {
    Buffer* b = e.buffer;
    int64_t line = buffer_line_of_offset(b, e.cursor);
    int64_t ls = buffer_line_start(b, line);
    std::vector<char> tmp;
    std::string_view t = buffer_line_text(*b, line, tmp);
    int64_t open = -1;
    int64_t slashes = 0;
    // Quotes are paired from the line start rather than outward from the cursor, so text between
    // two strings is not mistaken for the inside of one.
    for (size_t i = 0; i < t.size(); ++i) {
        char c = t[i];
        if (c == '\\') {
            ++slashes;
            continue;
        }
        // A quote is escaped only after an odd run of backslashes: one backslash escapes it, two
        // are an escaped backslash and leave the quote live.
        bool escaped = slashes % 2 == 1;
        slashes = 0;
        if (c != char(q) || escaped) continue;
        int64_t at = ls + int64_t(i);
        if (open < 0) {
            open = at;
            continue;
        }
        // In a "bc" d the quotes are at 2 and 5: a cursor at 3, 4 or 5 selects bytes 3 to 5, while
        // a cursor at 2, on the opening quote, is outside.
        if (open < e.cursor && at >= e.cursor) {
            from = open + 1;
            to = at;
            return true;
        }
        open = -1;
    }
    return false;
}

// Scans left for the unmatched opening bracket, then right for the unmatched closing one, across
// lines. In f(a(b)c) with the cursor at 6, the left scan skips the inner pair by depth and stops
// at 1, the right scan stops at 7, and the result is 2 to 7.
bool inside_brackets(Editor& e, int32_t c, int64_t& from, int64_t& to) {
    Buffer* b = e.buffer;
    int32_t open = open_of(c), close = close_of(open);
    int64_t depth = 0, o = -1;
    for (int64_t p = e.cursor; p > 0;) {
        // Stepping back before reading leaves the character at the cursor to the right scan. A
        // cursor on a closing bracket therefore picks that pair, and one on an opening bracket
        // picks the pair enclosing it.
        p = buffer_prev_grapheme(b, p);
        uint32_t cp = buffer_code_point_at(*b, p);
        if (cp == uint32_t(close)) ++depth;
        else if (cp == uint32_t(open)) {
            if (depth == 0) {
                o = p;
                break;
            }
            --depth;
        }
    }
    if (o < 0) return false;
    int64_t len = buffer_length(b);
    depth = 0;
    for (int64_t p = e.cursor; p < len;) {
        uint32_t cp = buffer_code_point_at(*b, p);
        if (cp == uint32_t(open)) ++depth;
        else if (cp == uint32_t(close)) {
            if (depth == 0) {
                from = o + 1;
                to = p;
                return true;
            }
            --depth;
        }
        int64_t n = buffer_next_grapheme(b, p);
        // Moves at least one byte even if the grapheme step stays put, so the scan always ends.
        p = n > p ? n : p + 1;
    }
    return false;
}



}  // namespace

// A key only makes this pane the active one; the result is false for every key.
bool file_pane_key(void* user, int32_t, int32_t) {
    Pane_Ref r = pane_of(user);
    file_pane_activate(r.fs, r.index, false);
    return false;
}

void file_pane_pointer(void* user, const Pointer_Event* ev) {
    Pane_Ref r = pane_of(user);
    if (!ev || ev->button != Pointer_Button::Left) return;
    File_Screen* fs = r.fs;
    file_pane_activate(fs, r.index, true);
    Editor& e = r.pane.editor;
    Editor_Surface& s = r.pane.surface;
    // Any left button event, release included, calls off a pending pair choice.
    e.pair_pending = false;
    if (ev->action == Pointer_Action::Release) {
        // Handled before the buffer check, so a drag ends even if the pane has lost its buffer
        // meanwhile.
        s.scroll_drag = s.thumb_drag = false;
        return;
    }
    if (!e.buffer) return;
    Scroll_Geometry g = scroll_geometry(s, e);
    Vec2 pt = ev->position;
    // The bar's strip is the rightmost 14 units of the surface. When there is nothing to scroll,
    // g.ok is false and a click there goes to the text.
    if (g.ok && pt.x >= s.rect.x + s.rect.w - 14 && pt.x <= s.rect.x + s.rect.w && pt.y >= s.rect.y &&
        pt.y <= s.rect.y + s.rect.h) {
        // Set for the track as well as the thumb: file_pane_drag then knows the press began on the
        // bar and does not select text.
        s.scroll_drag = true;
        if (pt.y >= g.top && pt.y <= g.top + g.thumb) {
            s.thumb_drag = true;
            // Remembers where on the thumb it was grabbed, so the thumb does not jump to put its
            // top under the pointer when the drag starts.
            s.thumb_grab = pt.y - g.top;
        } else {
            s.thumb_drag = false;
            int64_t p = page_lines(e);
            double target = e.scroll + (pt.y < g.top ? -double(p) : double(p));
            double hi = double(std::max<int64_t>(buffer_line_count(e.buffer) - p, 0));
            e.scroll = std::clamp(target, 0.0, hi);
            e.follow_cursor = false;
            store(e);
        }
        return;
    }
    int64_t offset = editor_surface_hit_test(&s, pt);
    int64_t len = buffer_length(e.buffer);
    offset = std::clamp<int64_t>(offset, 0, len);
    if (ev->clicks >= 3) {
        int64_t line = buffer_line_of_offset(e.buffer, offset);
        e.anchor = buffer_line_start(e.buffer, line);
        e.cursor = buffer_line_end(e.buffer, line);
        e.desired_column = 0;
        e.mode = Key_Mode::Visual;
    } else if (ev->clicks == 2) {
        select_word(e, offset);
        e.desired_column = column_of(e, e.cursor);
        e.mode = Key_Mode::Visual;
    } else {
        bool shift = ev->mods & int32_t(mod::Shift);
        e.cursor = offset;
        // With Shift the old anchor stays, so the click extends the selection. Without it the
        // selection collapses, and Visual mode falls back to Normal while Insert mode is kept.
        if (!shift) e.anchor = offset;
        e.desired_column = column_of(e, e.cursor);
        e.follow_cursor = e.follow_cursor_x = true;
        if (shift) e.mode = Key_Mode::Visual;
        else if (e.mode == Key_Mode::Visual) e.mode = Key_Mode::Normal;
    }
    store(e);
    file_refresh_mode_label(fs);
    file_refresh_cursor_label(fs);
}

// Continues what file_pane_pointer began: a text press extends the selection, a thumb press
// scrolls, and a press on the bare track does nothing more.
void file_pane_drag(void* user, Vec2 pt) {
    Pane_Ref r = pane_of(user);
    Editor& e = r.pane.editor;
    Editor_Surface& s = r.pane.surface;
    if (!e.buffer) return;
    if (!s.scroll_drag) {
        int64_t offset = editor_surface_hit_test(&s, pt);
        e.cursor = std::clamp<int64_t>(offset, 0, buffer_length(e.buffer));
        e.desired_column = column_of(e, e.cursor);
        e.follow_cursor = e.follow_cursor_x = true;
        store(e);
        // A drag that has not yet left the anchor keeps the mode, so a slight movement during a
        // click does not start a selection.
        if (e.cursor != e.anchor) e.mode = Key_Mode::Visual;
        file_refresh_mode_label(r.fs);
        return;
    }
    if (!s.thumb_drag) return;
    Scroll_Geometry g = scroll_geometry(s, e);
    if (!g.ok || !(g.h - g.thumb > 0)) return;
    double t = std::clamp(double(pt.y - s.rect.y - s.thumb_grab) / double(g.h - g.thumb), 0.0, 1.0);
    // Both are set so that the thumb, which is placed from scroll_visual, stays under the pointer.
    e.scroll = e.scroll_visual = g.max_scroll * t;
    e.follow_cursor = false;
    editor_clamp_cursor_to_view(e);
    store(e);
}

namespace {

bool is_trigger_character(int32_t c) {
    switch (c) {
        case '"': case '\'': case '(': case '.': case '/': case ':': case '<': case '@': case '[': return true;
        default: return false;
    }
}

// Every code point from 128 up counts as a word character, whatever its class in Unicode.
bool is_word_character(int32_t c) {
    return c == '_' || c == '$' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           c >= 128;
}

// What a typed character does to the completion list: spaces and other punctuation close it,
// trigger characters arm a request for that character, word characters arm one when no list
// is open (an open list re-filters itself).
// Spaces and punctuation also drop a request still armed by the characters before them: it
// would ask past the word, and a fast typist would get the unfiltered list after "x;" that a
// slower one never sees.
void completion_trigger(File_Screen* fs, int32_t c) {
    // Only a completion list counts as open; typing does not close a list that is in another mode.
    bool open = fs->fuzzy_open && fs->fuzzy_mode == Fuzzy_Mode::Completion;
    if (is_trigger_character(c)) {
        fs->auto_complete_pending = true;
        fs->auto_complete_timer = 0;
        fs->auto_complete_trigger = c;
    } else if (is_word_character(c)) {
        if (open) {
            fs->auto_complete_trigger = 0;
        } else {
            fs->auto_complete_pending = true;
            fs->auto_complete_timer = 0;
            fs->auto_complete_trigger = 0;
        }
    } else if (open) {
        file_fuzzy_close(fs, true);
    } else {
        fs->auto_complete_pending = false;
        fs->auto_complete_timer = 0;
        fs->auto_complete_trigger = 0;
    }
}

}  // namespace

// The order matters: a pending pair choice takes the character first, then a swallow request, and
// only what is left is typed and passed to completion.
void file_pane_char(void* user, int32_t code_point) {
    Pane_Ref r = pane_of(user);
    File_Screen* fs = r.fs;
    file_pane_activate(fs, r.index, false);
    Editor& e = r.pane.editor;
    // 2.
    if (e.pair_pending) {
        if (e.swallow_char) {
            // The choice stays pending here, so the character after the swallowed one names the
            // pair.
            e.swallow_char = false;
            e.swallow_frames = 0;
            return;
        }
        // One character uses up the choice, matching or not; if no pair is found the selection
        // stays as it was.
        e.pair_pending = false;
        if (e.mode != Key_Mode::Visual || !e.buffer) return;
        int64_t from = 0, to = 0;
        bool found = is_quote(code_point)   ? inside_quotes(e, code_point, from, to)
                     : open_of(code_point) ? inside_brackets(e, code_point, from, to)
                                           : false;
        if (!found) return;
        e.anchor = from;
        e.cursor = to;
        e.desired_column = column_of(e, e.anchor);
        e.follow_cursor = e.follow_cursor_x = true;
        store(e);
        file_refresh_mode_label(fs);
        file_refresh_cursor_label(fs);
        return;
    }
    if (!e.buffer) return;
    // 3.
    if (e.swallow_char) {
        e.swallow_char = false;
        e.swallow_frames = 0;
        file_refresh_pane_title(fs, r.index);
        return;
    }
    // 4.
    if (e.mode == Key_Mode::Insert && code_point >= 32) {
        // Runs before the edit range is read below, since it can change the text and the cursor.
        if (code_point == ')' || code_point == ']' || code_point == '}') editor_auto_dedent_closing(e);
        std::string text;
        utf8_append(text, uint32_t(code_point));
        // The anchor can lie on either side of the cursor. Typing replaces what is between them,
        // and when they are equal it only inserts.
        int64_t a = std::min(e.cursor, e.anchor), b = std::max(e.cursor, e.anchor);
        Buffer_Edit edit = editor_apply_edit(e, a, b, text, true, true);
        // Offsets are bytes, so the caret moves by the encoded size: 2 for é, not 1.
        int64_t caret = edit.start + int64_t(text.size());
        editor_finish_edit(e, edit, text, caret, caret);
        e.follow_cursor = e.follow_cursor_x = true;
    }
    // 5.
    if (e.mode == Key_Mode::Insert) completion_trigger(fs, code_point);
    // 6.
    file_refresh_pane_title(fs, r.index);
    file_refresh_cursor_label(fs);
    file_update_status(fs);
}

void file_pane_scroll(void* user, float dx, float dy) {
    Pane_Ref r = pane_of(user);
    File_Screen* fs = r.fs;
    Editor& e = r.pane.editor;
    // 1.
    file_hover_hide(fs);
    // NaN would pass through the clamp and max below and stay in the stored scroll position.
    if (!std::isfinite(dx)) dx = 0;
    if (!std::isfinite(dy)) dy = 0;
    // 2.
    if ((current_mods() & int32_t(mod::Shift)) && dx == 0) {
        // Shift turns the wheel sideways. The sign flips because dy is subtracted from the
        // vertical position and dx added to the horizontal one: a dy of -1, which scrolls down,
        // becomes a dx of 1, which scrolls right.
        dx = -dy;
        dy = 0;
    }
    if (dx == 0 && dy == 0) return;
    if (!e.buffer) return;
    // 3.
    int64_t axis = e.scroll_axis_timer > 0 ? e.scroll_axis : 0;
    // Axis 1 is horizontal, 2 vertical. While the lock holds, an event with movement only on the
    // other axis is dropped, and as it returns before the timer is renewed it does not prolong the
    // lock.
    if (axis == 1 && dx == 0) return;
    if (axis == 2 && dy == 0) return;
    // With no lock the larger movement wins and a tie goes to vertical: dx 2 with dy -5 locks to
    // 2.
    if (axis == 0) axis = dy == 0 ? 1 : dx == 0 ? 2 : (std::fabs(dx) > std::fabs(dy) ? 1 : 2);
    e.scroll_axis = axis;
    e.scroll_axis_timer = 0.16f;
    // 4.
    if (axis == 2) {
        double hi = double(std::max<int64_t>(buffer_line_count(e.buffer) - page_lines(e), 0));
        e.scroll = std::clamp(e.scroll - 3.0 * double(dy), 0.0, hi);
        e.follow_cursor = false;
    } else {
        // Bounded on the left only; no line width is consulted here, so there is no right limit.
        e.scroll_x = std::max(e.scroll_x + 56.0f * dx, 0.0f);
        e.follow_cursor_x = false;
    }
    store(e);
}

}  // namespace qv
