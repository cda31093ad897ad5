/*
 * Turns shaped items into lines for a width, and maps points and byte positions to editing
 * positions. layout_text is the hub: it drops what a changed font, scale or context has made
 * stale, then reuses a cached layout of the same width or else shapes, wraps, shortens with an
 * ellipsis and stores the result. Lines are half-open ranges of indices into t.shaped, while hit
 * tests and ranges speak in bytes; an item's cluster links the two. For that reason t.shaped,
 * t.lines and the visible string have to change together.
 */
#include "ui/text_layout.h"

#include <algorithm>
#include <cmath>

#include "ui/shaping.h"

namespace qv {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// Leaves out line breaks, so that trimming blanks at a wrap or beside an ellipsis can't swallow an
// explicit newline.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The code point at a byte offset (U+FFFD for a malformed sequence).
uint32_t code_point_at(std::string_view s, size_t i) {
    if (i >= s.size()) return 0;
    unsigned char c = uint8_t(s[i]);
    if (c < 0x80) return c;
    // The lead byte gives the sequence length. A stray continuation byte, or a sequence cut off by
    // the end of the string, counts as malformed.
    int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (len == 1 || i + size_t(len) > s.size()) return 0xFFFD;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    // E4 B8 80 gives 4, then 0x138, then 0x4E00.
    uint32_t cp = c & (0x3F >> (len - 1));
    for (int k = 1; k < len; ++k) {
        unsigned char d = uint8_t(s[i + size_t(k)]);
        if ((d & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (d & 0x3F);
    }
    return cp;
}

// A position past the end reads as NUL, which matches none of the newline and blank tests, so
// callers need no range check.
char byte_at(const std::string& s, uint32_t i) { return i < s.size() ? s[i] : '\0'; }

// Slots keep their contents and lose only the valid flag. A caller that goes on with a context it
// has already recorded must set layout_ctx_valid again.
void invalidate_layout(Text_Data& t) {
    for (Text_Layout_Cache& c : t.layout_cache) c.valid = false;
    t.layout_ctx_valid = false;
}

// Size isn't compared: items are measured by hinted_advance at the size asked for, so a new size
// needs new lines but no new shaping.
bool needs_reshape(const Text_Data& t, const Text_Context& ctx) {
    if (t.font_generation != font_state().font_generation || t.font_set != ctx.font || t.weight != ctx.weight)
        return true;
    // A text never shaped (its set and weight happen to match the zeroed record) must still shape.
    return t.shaped.empty() && !text_visible(t).empty();
}

// Lines hold indices into the old items, so they are dropped as soon as the items are replaced.
void do_reshape(Text_Data& t, const Text_Context& ctx) {
    reshape_text(t, ctx.font, ctx.weight);
    t.lines.clear();
}

// Takes the widest line and the sum of the heights, so it has to run again whenever lines are
// dropped.
void recompute_intrinsic(Text_Data& t) {
    float w = 0, h = 0;
    for (const Text_Line& l : t.lines) {
        w = std::max(w, l.width);
        h += l.height;
    }
    t.intrinsic = {w, h};
}

float item_advance(Text_Data& t, int64_t i, float size, float scale) {
    return hinted_advance(t, t.shaped[size_t(i)], size, scale);
}

// Besides blanks and the hyphen, these are East Asian ranges, where a line may break at a
// character with no space around it.
bool is_break_char(uint32_t cp) {
    return cp == ' ' || cp == '\t' || cp == '-' || (cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7AF);
}

}  // namespace

// The pointer is cleared, so a second call does nothing.
void text_data_release(Text_Data& t) {
    if (t.buffer) hb_buffer_destroy(t.buffer);
    t.buffer = nullptr;
}

// An empty line, such as the one after a final newline, has no item of its own, so its start is
// its end.
int64_t text_line_start_byte(const Text_Data& t, const Text_Line& line) {
    if (line.first < line.last && size_t(line.first) < t.shaped.size()) return t.shaped[size_t(line.first)].cluster;
    return text_line_end_byte(t, line);
}

// For a line closed by a newline, line.last is the newline's own item, so the end lies before it:
// the first line of "ab\ncd" ends at byte 2.
int64_t text_line_end_byte(const Text_Data& t, const Text_Line& line) {
    if (line.last >= 0 && size_t(line.last) < t.shaped.size()) return t.shaped[size_t(line.last)].cluster;
    return int64_t(text_visible(t).size());
}

void add_text_line(Text_Data& t, const Text_Context& ctx, int64_t first, int64_t last) {
    Text_Line line;
    line.first = first;
    line.last = last;
    const std::string& vis = text_visible(t);
    const float scale = current_ui_scale();
    for (int64_t i = first; i < last; ++i) {
        // Carriage returns stay inside the line but take no room.
        if (byte_at(vis, t.shaped[size_t(i)].cluster) == '\r') continue;
        line.width += item_advance(t, i, ctx.size, scale);
    }
    line.height = text_line_metrics(t, ctx, size_t(first), size_t(last), line.ascent, line.descent);
    t.lines.push_back(line);
}

// Greedy wrapping: items are added up from c until a newline, an overflow or the end. A width of
// zero or less is unbounded, leaving only explicit newlines to break. t.shaped must already match
// the visible text. Empty text gets no line at all, only an intrinsic height; other text gets at
// least one line.
void text_wrap_lines(Text_Data& t, const Text_Context& ctx, float width) {
    t.lines.clear();
    const std::string& vis = text_visible(t);
    if (vis.empty()) {
        float h = ctx.line_height;
        // Without a positive line height in the context, the first font of the set supplies the
        // height, so empty text can still take up a line's room.
        if (!(h > 0)) {
            float a = 0, d = 0;
            const Font_Set* set = effective_font_set(ctx.font);
            if (set && !set->empty()) font_vertical_metrics(*font_at_weight(&(*set)[0], ctx.weight), ctx.size, a, d);
            h = a + d;
        }
        t.intrinsic = {0, h};
        return;
    }
    const int64_t n = int64_t(t.shaped.size());
    const bool bounded = width > 0;
    const float scale = current_ui_scale();
    int64_t c = 0;
    while (c < n) {
        float sum = 0;
        int64_t overflow = -1;
        bool line_feed = false;
        for (int64_t j = c; j < n; ++j) {
            char ch = byte_at(vis, t.shaped[size_t(j)].cluster);
            if (ch == '\n') {
                // The newline item belongs to neither line. If it is the last item, c becomes n
                // and the call after the loop adds an empty line, so "a\n" makes two lines.
                add_text_line(t, ctx, c, j);
                c = j + 1;
                line_feed = true;
                break;
            }
            if (ch == '\r') continue;
            sum += item_advance(t, j, ctx.size, scale);
            // j > c keeps the first measured item on its line however narrow the width is; without
            // it a line could end up empty and c would not advance.
            if (ctx.wrap != Text_Wrap::None && bounded && sum > width && j > c) {
                overflow = j;
                break;
            }
        }
        if (line_feed) continue;
        if (overflow < 0) break;

        const int64_t j = overflow;
        int64_t f = -1;
        if (ctx.wrap == Text_Wrap::Word) {
            // Looks back for the nearest break. With items 10 wide and width 35, "ab cd" overflows
            // at j = 3 and finds the space at 2: the line is [0, 2) and the next starts at 3 once
            // the blank is skipped. With preserve_spaces the line is [0, 3) and keeps the space.
            for (int64_t i = j - 1; i > c; --i) {
                uint32_t cp = code_point_at(vis, t.shaped[size_t(i)].cluster);
                if (!is_break_char(cp)) continue;
                int64_t g = i + 1;
                if (cp == '-') f = g;
                else if (cp == ' ' || cp == '\t') f = ctx.preserve_spaces ? g : g - 1;
                else f = g - 1;
                // A character that starts the next line starts it with its whole cluster.
                while (f > c + 1 && t.shaped[size_t(f - 1)].cluster == t.shaped[size_t(f)].cluster) --f;
                break;
            }
            // A break right at the overflowing item is left to the fallback below, which also
            // checks that it doesn't split a cluster.
            if (f == j) f = -1;
        }
        // No usable break: the line is cut before the cluster that overflowed, since items sharing
        // a cluster must stay together.
        if (f < 0) {
            uint32_t cl = t.shaped[size_t(j)].cluster;
            f = j;
            while (f > c && t.shaped[size_t(f - 1)].cluster == cl) --f;
            // That cluster fills the line from its start, so it is taken whole although it is too
            // wide. This keeps c moving forward.
            if (f == c) {
                f = j;
                while (f < n && t.shaped[size_t(f)].cluster == cl) ++f;
            }
        }
        add_text_line(t, ctx, c, f);
        c = f;
        if (!ctx.preserve_spaces)
            while (c < n && is_blank(byte_at(vis, t.shaped[size_t(c)].cluster))) ++c;
    }
    // Whatever remains after the last break, possibly nothing, is the final line.
    add_text_line(t, ctx, c, n);
    recompute_intrinsic(t);
}

float measure_text_ellipsis(const Text_Context& ctx) {
    // Lists of ellipsised labels ask for the same width over and over: remember the last one.
    struct Memo {
        const Font_Set* set;
        float weight, size, scale;
        uint32_t generation;
        float width;
        bool valid;
    };
    static Memo memo{};
    float scale = current_ui_scale();
    uint32_t gen = font_state().font_generation;
    const Font_Set* set = effective_font_set(ctx.font);
    // Scale and font generation are part of the key because both can change the advances. The set
    // compared is the resolved one, not ctx.font.
    if (memo.valid && memo.set == set && memo.weight == ctx.weight && memo.size == ctx.size && memo.scale == scale &&
        memo.generation == gen)
        return memo.width;
    Text_Data tmp;
    set_text_data(tmp, ellipsis_text);
    reshape_text(tmp, ctx.font, ctx.weight);
    float w = 0;
    for (Shaped_Item& it : tmp.shaped) w += hinted_advance(tmp, it, ctx.size);
    text_data_release(tmp);
    memo = {set, ctx.weight, ctx.size, scale, gen, w, true};
    return w;
}

// t.text stays whole, so the full string can be laid out again later. t.shaped still describes the
// previous string afterwards, and the caller has to reshape before measuring.
void text_set_display(Text_Data& t, std::string_view head, std::string_view tail) {
    t.display.assign(head.data(), head.size());
    t.display.append(ellipsis_text);
    t.display.append(tail.data(), tail.size());
    t.display_active = true;
}

// Returns the byte where the part that fits ends, counting whole clusters only. With clusters 10
// wide and avail 25, two fit and the start of the third is returned. If all fit, that is the end
// of the line.
int64_t text_fit_head(Text_Data& t, const Text_Line& line, float size, float avail) {
    const float scale = current_ui_scale();
    float sum = 0;
    int64_t i = line.first;
    while (i < line.last) {
        uint32_t cl = t.shaped[size_t(i)].cluster;
        int64_t k = i;
        float w = 0;
        while (k < line.last && t.shaped[size_t(k)].cluster == cl) w += item_advance(t, k++, size, scale);
        if (sum + w > avail) return cl;
        sum += w;
        i = k;
    }
    return text_line_end_byte(t, line);
}

// Mirror of text_fit_head: walks back from the end of the line and returns the byte where the
// fitting tail starts, or the end of the line when not even the last cluster fits.
int64_t text_fit_tail(Text_Data& t, const Text_Line& line, float size, float avail) {
    const float scale = current_ui_scale();
    float sum = 0;
    int64_t kept = text_line_end_byte(t, line);
    int64_t i = line.last;
    while (i > line.first) {
        uint32_t cl = t.shaped[size_t(i - 1)].cluster;
        int64_t k = i;
        float w = 0;
        while (k > line.first && t.shaped[size_t(k - 1)].cluster == cl) w += item_advance(t, --k, size, scale);
        if (sum + w > avail) break;
        sum += w;
        kept = cl;
        i = k;
    }
    return kept;
}

// Expects t.shaped and the first line to come from the full t.text, since their clusters are used
// as offsets into it. Blanks next to the ellipsis are dropped, so a tail of " two" shows as
// "…two".
void text_ellipsize_start(Text_Data& t, const Text_Context& ctx, float width) {
    if (t.lines.empty()) return;
    Text_Line line = t.lines[0];
    const std::string& vis = t.text;
    int64_t end = text_line_end_byte(t, line);
    float avail = std::max(width - measure_text_ellipsis(ctx) - 0.5f, 0.0f);
    int64_t start = text_fit_tail(t, line, ctx.size, avail);
    while (start < end && is_blank(vis[size_t(start)])) ++start;
    std::string tail = vis.substr(size_t(start), size_t(end - start));
    text_set_display(t, {}, tail);
}

// Each side gets half of the room left by the ellipsis. With characters 10 wide and avail 40,
// "abcdefgh" becomes "ab…gh". Like text_ellipsize_start, it needs the unshortened shaping.
void text_ellipsize_middle(Text_Data& t, const Text_Context& ctx, float width) {
    if (t.lines.empty()) return;
    Text_Line line = t.lines[0];
    const std::string& vis = t.text;
    int64_t b = text_line_start_byte(t, line), e = text_line_end_byte(t, line);
    float avail = std::max(width - measure_text_ellipsis(ctx) - 0.5f, 0.0f);
    int64_t head_end = text_fit_head(t, line, ctx.size, avail / 2);
    while (head_end > b && is_blank(vis[size_t(head_end - 1)])) --head_end;
    int64_t tail_start = text_fit_tail(t, line, ctx.size, avail - avail / 2);
    while (tail_start < e && is_blank(vis[size_t(tail_start)])) ++tail_start;
    // Keeps the two parts from overlapping, which would show some bytes twice.
    tail_start = std::max(tail_start, head_end);
    std::string head = vis.substr(size_t(b), size_t(head_end - b));
    std::string tail = vis.substr(size_t(tail_start), size_t(e - tail_start));
    text_set_display(t, head, tail);
}

void layout_text(Text_Data& t, const Text_Context& ctx, float width) {
    t.layout_width = width;
    // Must come before the slot search: slots measured with the old fonts would otherwise still
    // match by width.
    if (t.font_generation != font_state().font_generation) {
        invalidate_layout(t);
        t.shaped.clear();
        t.font_set = nullptr;
    }
    float s = current_ui_scale();
    // Advances are hinted for the scale, so a new scale makes the stored lines wrong even when the
    // context is unchanged.
    if (s != t.layout_scale) {
        t.layout_scale = s;
        invalidate_layout(t);
    } else if (!t.layout_ctx_valid || !(t.layout_ctx == ctx)) {
        invalidate_layout(t);
    }
    if (!t.layout_ctx_valid) {
        t.layout_ctx = ctx;
        t.layout_ctx_valid = true;
    }

    for (Text_Layout_Cache& slot : t.layout_cache) {
        if (!slot.valid || slot.width != width) continue;
        // Restore.
        if (slot.display_active) {
            // A shortened layout brings its own string and items, because its lines index the
            // shaping of that string and not of t.text.
            t.display_active = true;
            t.font_set = ctx.font;
            t.weight = ctx.weight;
            t.display = slot.display;
            t.shaped = slot.shaped;
        } else if (t.display_active) {
            // The slot holds a layout of the full text while the items now belong to a shortened
            // string, so the full text is shaped again to match the slot's lines.
            t.display_active = false;
            do_reshape(t, ctx);
        } else if (needs_reshape(t, ctx)) {
            do_reshape(t, ctx);
            // The other slots were made from the old shaping.
            Text_Layout_Cache keep = std::move(slot);
            // The slot being restored sits in keep meanwhile, as this call clears its valid flag
            // along with the others. The context was recorded above and still holds.
            invalidate_layout(t);
            t.layout_ctx_valid = true;
            slot = std::move(keep);
        }
        t.lines = slot.lines;
        t.intrinsic = slot.intrinsic;
        return;
    }

    // Shaping.
    if (t.display_active) {
        // Goes back to the full text first. Wrapping the shortened string at a larger width could
        // never bring back the part that was cut.
        t.display_active = false;
        do_reshape(t, ctx);
    } else if (needs_reshape(t, ctx)) {
        do_reshape(t, ctx);
        invalidate_layout(t);
        t.layout_ctx_valid = true;
    }

    // Lines.
    const bool single = (ctx.ellipsis == Text_Ellipsis::Start || ctx.ellipsis == Text_Ellipsis::Middle) && !t.has_newline;
    // Start and middle ellipses work on one unwrapped line. Text with a line break in it is
    // wrapped as usual instead, without an ellipsis.
    Text_Context work = ctx;
    if (single) work.wrap = Text_Wrap::None;
    text_wrap_lines(t, work, width);
    // Zero stands for no line limit.
    int64_t limit = single ? 1 : (ctx.max_lines >= 1 ? ctx.max_lines : 0);

    if (single) {
        if (width > 0 && !t.lines.empty() && t.lines[0].width > width) {
            if (ctx.ellipsis == Text_Ellipsis::Start) text_ellipsize_start(t, ctx, width);
            else text_ellipsize_middle(t, ctx, width);
            // The items still belong to the full text; the composed string is shaped and wrapped
            // anew so that lines, items and string agree.
            do_reshape(t, ctx);
            text_wrap_lines(t, work, width);
        }
        if (t.lines.size() > 1) t.lines.resize(1);
    } else if (ctx.ellipsis == Text_Ellipsis::End && !t.lines.empty()) {
        // The end ellipsis applies when lines are left over, or when the last line is too wide, as
        // can happen without wrapping. The 0.01 absorbs rounding in the summed widths.
        bool cut_lines = limit > 0 && int64_t(t.lines.size()) > limit;
        bool too_wide = width > 0 && t.lines.back().width > width + 0.01f;
        if (cut_lines || too_wide) {
            // Picks the last line that may stay. With a limit of 2 and five lines that is k = 1:
            // the text is kept from byte 0 up to a cut inside the second line, then the ellipsis
            // follows and everything is wrapped again.
            size_t k = cut_lines ? size_t(limit - 1) : t.lines.size() - 1;
            Text_Line line = t.lines[k];
            int64_t cut = text_line_end_byte(t, line);
            if (width > 0)
                cut = text_fit_head(t, line, ctx.size, std::max(width - measure_text_ellipsis(ctx) - 0.5f, 0.0f));
            while (cut > 0 && is_blank(t.text[size_t(cut - 1)])) --cut;
            std::string head = t.text.substr(0, size_t(cut));
            text_set_display(t, head, {});
            do_reshape(t, ctx);
            text_wrap_lines(t, work, width);
        }
    }
    // Also catches the shortened text if wrapping it again gives more lines than allowed.
    if (limit > 0 && int64_t(t.lines.size()) > limit) {
        t.lines.resize(size_t(limit));
        recompute_intrinsic(t);
    }
    if (single) recompute_intrinsic(t);

    // Store.
    t.layout_ctx = ctx;
    t.layout_ctx_valid = true;
    Text_Layout_Cache* slot = nullptr;
    for (Text_Layout_Cache& c : t.layout_cache)
        if (c.valid && c.width == width) slot = &c;
    if (!slot)
        for (Text_Layout_Cache& c : t.layout_cache)
            if (!c.valid) {
                slot = &c;
                break;
            }
    // With all four slots taken, they are overwritten in turn.
    if (!slot) {
        slot = &t.layout_cache[t.layout_cache_next];
        t.layout_cache_next = uint8_t((t.layout_cache_next + 1) % 4);
    }
    slot->valid = true;
    slot->width = width;
    slot->lines = t.lines;
    slot->intrinsic = t.intrinsic;
    slot->display_active = t.display_active;
    // Only a shortened layout stores its string and items; the full text's items can be made again
    // from t.text.
    if (t.display_active) {
        slot->display = t.display;
        slot->shaped = t.shaped;
    } else {
        slot->display.clear();
        slot->shaped.clear();
    }
}

// The incremental path needs items of the full old text, shaped with the current fonts. A
// shortened, unshaped or stale text is set and laid out from scratch.
bool text_replace(Text_Data& t, const Text_Context& ctx, float width, std::string_view text) {
    if (t.display_active || t.shaped.empty() || needs_reshape(t, ctx)) {
        set_text_data(t, text);
        layout_text(t, ctx, width);
        return false;
    }
    // The old text and items, in storage kept for the next edit (UI thread only).
    static std::string old_text;
    static std::vector<Shaped_Item> old_items;
    old_text.assign(t.text);
    old_items.swap(t.shaped);
    const Font_Set* set = t.font_set;
    float weight = t.weight;
    uint32_t generation = t.font_generation;
    set_text_data(t, text);
    // The new items continue the old shaping, so its font record is put back; otherwise
    // layout_text would find a mismatch and shape everything again.
    t.font_set = set;
    t.weight = weight;
    t.font_generation = generation;
    bool kept = reshape_edited(t, old_text, old_items);
    if (!kept) t.font_set = nullptr;  // shaped whole below
    layout_text(t, ctx, width);
    return kept;
}

int64_t text_index_at(Text_Data& t, const Text_Context& ctx, float box_width, Vec2 point) {
    if (t.lines.empty()) layout_text(t, ctx, box_width);
    if (t.lines.empty()) return 0;
    // A point below the last line counts as being on it, and one above the text as on the first
    // line.
    size_t li = t.lines.size() - 1;
    if (point.y < 0) {
        li = 0;
    } else {
        float bottom = 0;
        for (size_t i = 0; i < t.lines.size(); ++i) {
            bottom += t.lines[i].height;
            if (bottom > point.y) {
                li = i;
                break;
            }
        }
    }
    const Text_Line& line = t.lines[li];
    float offset = 0;
    if (ctx.align == Text_Align::End) offset = box_width - line.width;
    else if (ctx.align == Text_Align::Center) offset = (box_width - line.width) / 2;
    float dx = point.x - offset;
    if (dx <= 0) return text_line_start_byte(t, line);
    float sum = 0;
    const std::string& vis = text_visible(t);
    const float scale = current_ui_scale();
    for (int64_t i = line.first; i < line.last; ++i) {
        // The middle of an item decides the side. With advances of 10, dx = 14 is under 15 and
        // gives the start of the second item; dx = 16 gives the start of the third.
        float a = item_advance(t, i, ctx.size, scale);
        // Past the end of a CRLF line the caret stops before the CR, never inside the pair.
        if (dx < sum + a / 2 || byte_at(vis, t.shaped[size_t(i)].cluster) == '\r') return t.shaped[size_t(i)].cluster;
        sum += a;
    }
    return text_line_end_byte(t, line);
}

int64_t text_index_at_point(Node* node, Vec2 point) {
    Text_Data* t = node_text(node);
    if (!t) return 0;
    return text_index_at(*t, node->ctx, node->rect.w, point);
}

// Steps back over at most three continuation bytes and accepts the lead byte only if its sequence
// ends exactly at pos. In "é" (C3 A9), 2 goes to 0. Malformed bytes are stepped over one at a
// time. pos must not exceed the size.
int64_t prev_rune_boundary(std::string_view s, int64_t pos) {
    if (pos <= 0) return 0;
    if (uint8_t(s[size_t(pos - 1)]) < 0x80) return pos - 1;
    int64_t start = pos - 1;
    int back = 1;
    while (start > 0 && back < 4 && (uint8_t(s[size_t(start)]) & 0xC0) == 0x80) {
        --start;
        ++back;
    }
    unsigned char c = uint8_t(s[size_t(start)]);
    int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (start + len == pos && code_point_at(s, size_t(start)) != 0xFFFD) return start;
    return pos - 1;
}

int64_t next_rune_boundary(std::string_view s, int64_t pos) {
    int64_t n = int64_t(s.size());
    if (pos >= n) return n;
    if (pos < 0) return 0;
    unsigned char c = uint8_t(s[size_t(pos)]);
    if (c < 0x80) return pos + 1;
    int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // A malformed sequence counts as single bytes, so stepping always advances and can't jump over
    // valid text behind it.
    if (len > 1 && code_point_at(s, size_t(pos)) == 0xFFFD) len = 1;
    return std::min(pos + len, n);
}

// Skips spaces, then the word before them: in "foo bar " position 8 goes to 4.
int64_t word_left(std::string_view s, int64_t pos) {
    pos = std::clamp<int64_t>(pos, 0, int64_t(s.size()));
    while (pos > 0 && is_space(s[size_t(pos - 1)])) pos = prev_rune_boundary(s, pos);
    while (pos > 0 && !is_space(s[size_t(pos - 1)])) pos = prev_rune_boundary(s, pos);
    return pos;
}

// Stops at the end of a word, not at the start of the next: in "foo  bar" position 3 goes to 8.
int64_t word_right(std::string_view s, int64_t pos) {
    int64_t n = int64_t(s.size());
    pos = std::clamp<int64_t>(pos, 0, n);
    while (pos < n && is_space(s[size_t(pos)])) pos = next_rune_boundary(s, pos);
    while (pos < n && !is_space(s[size_t(pos)])) pos = next_rune_boundary(s, pos);
    return pos;
}

std::pair<int64_t, int64_t> text_word_range(std::string_view s, int64_t pos) {
    int64_t n = int64_t(s.size());
    int64_t p = std::clamp<int64_t>(pos, 0, n);
    // On a space or at the end, the nearest word to the left is taken: position 4 in "foo  bar"
    // gives {0, 3}. With nothing but spaces before it, the range is {0, 0}.
    if (!(p < n && !is_space(s[size_t(p)]))) {
        if (p == 0) return {0, 0};
        for (;;) {
            int64_t q = prev_rune_boundary(s, p);
            p = q;
            if (!is_space(s[size_t(q)])) break;
            if (q == 0) return {0, 0};
        }
    }
    int64_t start = p;
    while (start > 0 && !is_space(s[size_t(start - 1)])) start = prev_rune_boundary(s, start);
    int64_t end = next_rune_boundary(s, p);
    while (end < n && !is_space(s[size_t(end)])) end = next_rune_boundary(s, end);
    return {start, end};
}

// The range leaves out the line break, CR included: position 1 in "ab\r\ncd" gives {0, 2}. A
// position on the newline belongs to the line it ends.
std::pair<int64_t, int64_t> text_line_range(std::string_view s, int64_t pos) {
    int64_t n = int64_t(s.size());
    int64_t p = std::clamp<int64_t>(pos, 0, n);
    int64_t start = p, end = p;
    while (start > 0 && s[size_t(start - 1)] != '\n') --start;
    while (end < n && s[size_t(end)] != '\n') ++end;
    if (end > start && s[size_t(end - 1)] == '\r') --end;
    return {start, end};
}

std::pair<int64_t, int64_t> text_word_range_at(Node* node, int64_t pos) {
    Text_Data* t = node_text(node);
    if (!t) return {0, 0};
    // Uses the visible string, so positions from text_index_at fit even when an ellipsis is shown.
    return text_word_range(text_visible(*t), pos);
}

std::pair<int64_t, int64_t> text_line_range_at(Node* node, int64_t pos) {
    Text_Data* t = node_text(node);
    if (!t) return {0, 0};
    return text_line_range(text_visible(*t), pos);
}

}  // namespace qv
