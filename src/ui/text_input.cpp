/*
 * A single-line text field made of nodes: a wrapper takes the input, and a clip box inside it
 * holds the selection, the text and the caret. They share one Text_Input, handed to the handlers
 * as their user pointer. Caret and anchor are byte offsets into its text; the selection is the
 * range between them, empty when they are equal. An edit changes the string and offsets first,
 * then refreshes the display node, reports the change and places the caret again, in that order.
 */
#include "ui/text_input.h"

#include <algorithm>
#include <cmath>

#include "core/buffer.h"
#include "ui/layout.h"
#include "ui/shaping.h"
#include "ui/text_layout.h"
#include "ui/window.h"
#include "ui/window_input.h"

namespace qv {

namespace {

constexpr int32_t key_space = 32, key_a = 65, key_c = 67, key_v = 86, key_x = 88, key_enter = 257,
                  key_backspace = 259, key_delete = 261, key_right = 262, key_left = 263, key_home = 268,
                  key_end = 269, key_kp_enter = 335;

int64_t text_len(const Text_Input* t) { return int64_t(t->text.size()); }

void clamp_caret(Text_Input* t) {
    t->caret = std::clamp<int64_t>(t->caret, 0, text_len(t));
    t->anchor = std::clamp<int64_t>(t->anchor, 0, text_len(t));
}

// The display node's context: its resolved one once laid out, else the one it will get.
Text_Context display_ctx(Text_Input* t) {
    Node* d = t->display_node;
    // A size above zero marks a context that layout has resolved. Before that, the fallback lets
    // text_input measure a field that is not yet attached.
    if (d && d->ctx.size > 0) return d->ctx;
    return text_context_apply_style(root_text_context(), node_text(d)->style);
}

// Shapes the display text when it has not been (layout of an unattached node).
Text_Data& shaped_display(Text_Input* t, const Text_Context& ctx) {
    Text_Data& d = *node_text(t->display_node);
    if (d.lines.empty() && !d.text.empty() && ui_state().layout_text) ui_state().layout_text(d, ctx, 0);
    return d;
}

// Adds up the advances of the items that start before byte i, so items must come in rising cluster
// order. With three one-byte letters 8 wide, i = 2 gives 16.
float x_of(Text_Input* t, int64_t i) {
    Text_Context ctx = display_ctx(t);
    Text_Data& d = shaped_display(t, ctx);
    float x = 0;
    for (Shaped_Item& item : d.shaped) {
        if (int64_t(item.cluster) >= i) break;
        x += hinted_advance(d, item, ctx.size);
    }
    return x;
}

// The byte under a horizontal position relative to the display's left edge.
int64_t index_at_x(Text_Input* t, float x) {
    // The shaped glyphs are the placeholder's in this case, and their offsets mean nothing in the
    // empty text.
    if (t->text.empty() || t->placeholder_shown) return 0;
    Text_Context ctx = display_ctx(t);
    Text_Data& d = shaped_display(t, ctx);
    float before = 0;
    for (Shaped_Item& item : d.shaped) {
        float adv = hinted_advance(d, item, ctx.size);
        // The nearer side of a glyph wins: with advances of 8, x = 11 gives byte 1 and x = 13
        // gives byte 2. Past the last midpoint the result is the end of the text.
        if (x < before + adv * 0.5f) return int64_t(item.cluster);
        before += adv;
    }
    return int64_t((d.display_active ? d.display : d.text).size());
}

float display_left(Text_Input* t) {
    Node* d = t->display_node;
    double x = d->rect.x;
    // Takes off the displayed scroll of every ancestor, the clip box included, so mouse positions
    // match the text as it is drawn.
    for (Node* a = d->_parent; a; a = a->_parent) x -= a->scroll_display.x;
    return float(x);
}

void changed(Text_Input* t) {
    if (t->on_change) t->on_change(t->user, t->text);
}

void copy_to_clipboard(Text_Input* t, bool whole_when_empty) {
    int64_t a = std::min(t->caret, t->anchor), b = std::max(t->caret, t->anchor);
    std::string_view s = t->text;
    if (a == b) {
        if (whole_when_empty) clipboard_set(s);
        return;
    }
    clipboard_set(s.substr(size_t(a), size_t(b - a)));
}


}  // namespace

Text_Input* text_input_of(Node* node) {
    Interactable_Data* d = node_interactable(node);
    // The key handler serves as the type tag: the cast below is valid because text_input pairs
    // this handler with a Text_Input. A wrapper given another on_key is no longer recognised.
    if (!d || d->handlers.on_key != text_input_on_key) return nullptr;
    return static_cast<Text_Input*>(d->handlers.user);
}

Node* text_input(const Text_Input_Options& o, std::string_view initial, Text_Input_Change on_change, void* user) {
    auto* t = new Text_Input;
    t->placeholder_color = o.placeholder_color;
    t->on_change = on_change;
    t->key_hook = o.key_hook;
    t->char_filter = o.char_filter;
    t->vertical_center = o.vertical_center;
    t->user = user;

    Handlers h;
    h.user = t;
    h.on_press = text_input_on_press;
    h.on_key = text_input_on_key;
    h.on_char = text_input_on_char;
    h.on_drag = text_input_on_drag;
    Node* wrapper = interactable(nullptr, h, true);
    if (!wrapper) {
        // No node owns the state yet, so it is freed here; once on_destroy is set below, the
        // wrapper's destruction frees it.
        delete t;
        return nullptr;
    }
    node_interactable(wrapper)->cursor = Cursor::Text;
    wrapper->on_destroy = text_input_destroy;

    Style clip = o.style;
    // Visible overflow would let long text run out of the field; an explicit scroll or auto
    // setting is kept.
    if (clip.overflow.x == Overflow::Visible) clip.overflow.x = Overflow::Hidden;
    if (clip.overflow.y == Overflow::Visible) clip.overflow.y = Overflow::Hidden;
    if (o.vertical_center) {
        clip.direction = Direction::Column;
        clip.justify = Justify::Center;
        clip.align = Align::Start;
    }
    t->clip_node = box(wrapper, clip);

    t->text_style = o.text_style;
    // Caret positions are summed from the left edge of a single line, so centring or wrapping
    // would put the caret in the wrong place. Selection is handled by this field, not by the text
    // node.
    t->text_style.align = Text_Align::Start;
    t->text_style.wrap = Text_Wrap::None;
    t->text_style.selectable = false;
    Text_Context ctx = text_context_apply_style(root_text_context(), t->text_style);
    t->text_color = ctx.color;
    // Without a set line height, 1.25 times the font size is used: 20 pixels for size 16.
    float line_h = ctx.line_height > 0 ? ctx.line_height : 1.25f * ctx.size;

    t->selection_style.position = Position::Absolute;
    // Below the text, while the caret goes above it. Both are transparent except in the focused
    // patch, so losing focus hides them with no work here.
    t->selection_style.z_index = -1;
    t->selection_style.width = px(0);
    t->selection_style.height = px(line_h);
    t->selection_style.background = paint_solid({0, 0, 0, 0});
    t->selection_style.focused.background = paint_solid(o.selection_color);
    t->caret_style.position = Position::Absolute;
    t->caret_style.z_index = 1;
    t->caret_style.width = px(1);
    t->caret_style.height = px(line_h);
    t->caret_style.background = paint_solid({0, 0, 0, 0});
    t->caret_style.focused.background = paint_solid(o.caret_color);

    t->selection_node = box(t->clip_node, t->selection_style);
    t->display_node = text(t->clip_node, initial, t->text_style);
    t->caret_node = box(t->clip_node, t->caret_style);
    // Centring depends on the height of the clip box, which is unknown until layout has run, so
    // this node's update places the caret again later.
    if (o.vertical_center) {
        Custom_Data cd;
        cd.user = t;
        cd.update = text_input_update;
        t->update_node = custom(t->clip_node, cd);
    }

    // The text must be set before the display is synced, since its emptiness decides whether the
    // placeholder shows.
    t->text.assign(initial.data(), initial.size());
    t->caret = t->anchor = text_len(t);
    t->placeholder = o.placeholder;
    text_input_sync_display(t);
    text_input_layout(t);
    return wrapper;
}

void text_input_destroy(Node* node) {
    Interactable_Data* d = node_interactable(node);
    if (!d) return;
    delete static_cast<Text_Input*>(d->handlers.user);
    // A handler that still runs after this gets a null user pointer and returns early.
    d->handlers.user = nullptr;
}

void text_input_sync_display(Text_Input* t) {
    if (!t || !t->display_node) return;
    bool show = t->text.empty() && !t->placeholder.empty();
    // The style is replaced just when the placeholder appears or goes; the text below is set every
    // time.
    if (show != t->placeholder_shown) {
        t->placeholder_shown = show;
        Text_Style st = t->text_style;
        st.color = show ? t->placeholder_color : t->text_color;
        set_text_style(t->display_node, st);
    }
    // set_text also drops a window text selection held on the display node.
    set_text(t->display_node, show ? std::string_view(t->placeholder) : std::string_view(t->text));
}

void text_input_layout(Text_Input* t) {
    if (!t || !t->display_node) return;
    clamp_caret(t);
    Text_Context ctx = display_ctx(t);
    float v = 0;
    if (t->vertical_center) {
        float ch = t->clip_node->content_rect.h;
        float line = ctx.line_height > 0 ? ctx.line_height : 1.25f * ctx.size;
        float r = (ch - line) / 2;
        // A content height of 40 and a line of 20 give an offset of 10. A box lower than the line
        // keeps 0, so the text starts at its top.
        if (ch > 0 && r > 0) v = r;
    }
    if (ctx.line_height > 0) {
        t->caret_style.height = px(ctx.line_height);
        t->selection_style.height = px(ctx.line_height);
    }
    // With the placeholder shown the text is empty: the caret sits at 0.
    float xc = t->placeholder_shown ? 0 : x_of(t, t->caret);
    float xa = t->placeholder_shown ? 0 : x_of(t, t->anchor);
    t->caret_style.inset.top = px(v);
    t->caret_style.inset.left = px(xc);
    // The node holds a copy of the style, so a change to the one in Text_Input has no effect until
    // it is written back and the node marked dirty.
    node_box(t->caret_node)->style = t->caret_style;
    mark_dirty(t->caret_node);
    // The caret may be on either side of the anchor, hence the absolute width here and the smaller
    // x as the left edge.
    t->selection_style.width = px(std::max(std::fabs(xc - xa), 0.0f));
    t->selection_style.inset.top = px(v);
    t->selection_style.inset.left = px(std::min(xc, xa));
    node_box(t->selection_node)->style = t->selection_style;
    mark_dirty(t->selection_node);

    Node* clip = t->clip_node;
    float w = clip->content_rect.w;
    // The width is zero before the first layout; scrolling then would push the text out of view.
    if (w > 0) {
        double s = clip->scroll.x;
        // Scrolls just far enough to show the caret, with 2 pixels of room at the right: at width
        // 100 and scroll 0, a caret at 150 gives scroll 52. Moving back to 30 then gives scroll
        // 30.
        if (xc > w + s - 2) s = xc - w + 2;
        else if (xc < s) s = xc;
        s = std::max(s, 0.0);
        // Both values are set because display_left reads the displayed one, and the next click
        // must agree with the new position.
        clip->scroll.x = clip->scroll_display.x = s;
    }
}

void text_input_update(void* user, float) { text_input_layout(static_cast<Text_Input*>(user)); }

void text_input_set_text(Node* node, std::string_view text) {
    Text_Input* t = text_input_of(node);
    if (!t) return;
    t->text.assign(text.data(), text.size());
    t->caret = t->anchor = text_len(t);
    text_input_sync_display(t);
    // Changes made by the program are reported too, so an on_change callback that sets the text of
    // its own field calls itself again.
    changed(t);
    text_input_layout(t);
}

void text_input_set_placeholder(Node* node, std::string_view text) {
    Text_Input* t = text_input_of(node);
    if (!t) return;
    t->placeholder.assign(text.data(), text.size());
    text_input_sync_display(t);
}

void text_input_insert(Text_Input* t, std::string_view s) {
    if (!t) return;
    clamp_caret(t);
    int64_t a = std::min(t->caret, t->anchor), b = std::max(t->caret, t->anchor);
    if (a != b) {
        t->text.erase(size_t(a), size_t(b - a));
        t->caret = t->anchor = a;
    }
    std::string clean(s);
    // Keeps the field to one line: a pasted carriage return and line feed become two spaces.
    // Swapping byte for byte keeps the length, and bytes of multi-byte UTF-8 characters are 128 or
    // more, so they pass unchanged.
    for (char& c : clean)
        if (uint8_t(c) < 32 || uint8_t(c) == 127) c = ' ';
    t->text.insert(size_t(t->caret), clean);
    t->caret = t->anchor = t->caret + int64_t(clean.size());
    text_input_sync_display(t);
    changed(t);
    text_input_layout(t);
}

void text_input_erase(Text_Input* t, int64_t start, int64_t end) {
    // Clearing an already empty field, or any other empty or out-of-range request, ends here
    // without calling on_change.
    if (!t || start < 0 || start >= end || end > text_len(t)) return;
    t->text.erase(size_t(start), size_t(end - start));
    t->caret = t->anchor = start;
    text_input_sync_display(t);
    changed(t);
    text_input_layout(t);
}

void text_input_on_press(void* user) {
    auto* t = static_cast<Text_Input*>(user);
    if (!t) return;
    Input_State* in = node_input_state(t->display_node);
    float x = in->mouse.x - display_left(t);
    int64_t i = index_at_x(t, x);
    int64_t clicks = in->pointer_tracks[0].clicks;
    int64_t old_anchor = t->anchor;
    if (clicks >= 3) {
        auto r = text_line_range_at(t->display_node, i);
        t->anchor = r.first;
        t->caret = r.second;
        t->selection_unit = Text_Selection_Unit::Line;
    } else if (clicks == 2) {
        // The range is taken from the display node, which may be showing the placeholder;
        // text_input_layout then clamps both offsets back to 0.
        auto r = text_word_range_at(t->display_node, i);
        t->anchor = r.first;
        t->caret = r.second;
        t->selection_unit = Text_Selection_Unit::Word;
    } else {
        t->anchor = t->caret = i;
        t->selection_unit = Text_Selection_Unit::Character;
    }
    // Shift keeps the earlier anchor, so the click extends the selection instead of starting a new
    // one.
    if (current_mods() & mod_shift) t->anchor = old_anchor;
    text_input_layout(t);
}

void text_input_on_drag(void* user, Vec2 position) {
    auto* t = static_cast<Text_Input*>(user);
    if (!t) return;
    int64_t i = index_at_x(t, position.x - display_left(t));
    int64_t before = t->caret;
    // The drag grows in the unit the press chose, with the anchor fixed. After a double click on
    // the first word of "one two", dragging to byte 5 finds the word 4..7 and puts the caret at 7;
    // a word before the anchor gives its start instead.
    switch (t->selection_unit) {
    case Text_Selection_Unit::Line: {
        auto r = text_line_range_at(t->display_node, i);
        t->caret = i < t->anchor ? r.first : r.second;
        break;
    }
    case Text_Selection_Unit::Word: {
        auto r = text_word_range_at(t->display_node, i);
        t->caret = r.first == r.second ? i : (i < t->anchor ? r.first : r.second);
        break;
    }
    default: t->caret = i; break;
    }
    if (t->caret != before) text_input_layout(t);
}

void text_input_on_char(void* user, int32_t cp) {
    auto* t = static_cast<Text_Input*>(user);
    if (!t) return;
    // The flag swallows one character and clears itself, before the filter can see that character.
    if (t->suppress_next_char) {
        t->suppress_next_char = false;
        return;
    }
    if (t->char_filter && t->char_filter(t, cp)) return;
    // Control characters are dropped here; text_input_insert would turn them into spaces.
    if (cp < 32 || cp == 127) return;
    std::string s;
    utf8_append(s, uint32_t(cp));
    text_input_insert(t, s);
}

// True means the key was used up, false leaves it to the caller. The hook goes first and can take
// over any key, which is how text_input_submit_key gets Enter.
bool text_input_on_key(void* user, int32_t key, int32_t mods) {
    auto* t = static_cast<Text_Input*>(user);
    if (!t) return false;
    clamp_caret(t);
    if (t->key_hook && t->key_hook(t, key, mods)) return true;
    bool ctrl = mods & mod_control, shift = mods & mod_shift;
    int64_t a = std::min(t->caret, t->anchor), b = std::max(t->caret, t->anchor);
    bool selection = a != b;
    std::string_view s = t->text;
    switch (key) {
    // Taken without an edit: a typed space is inserted by text_input_on_char.
    case key_space:
    case key_enter:
    case key_kp_enter: return true;
    case key_a:
        if (!ctrl) return false;
        t->anchor = 0;
        t->caret = text_len(t);
        text_input_layout(t);
        return true;
    case key_c:
        if (!ctrl) return false;
        // With nothing selected, copy takes the whole text; cut below does the same and then
        // empties the field.
        copy_to_clipboard(t, true);
        return true;
    case key_v: {
        if (!ctrl) return false;
        std::string clip;
        if (clipboard_get(&clip) && !clip.empty()) text_input_insert(t, clip);
        return true;
    }
    case key_x:
        if (!ctrl) return false;
        copy_to_clipboard(t, true);
        if (selection) text_input_erase(t, a, b);
        else text_input_erase(t, 0, text_len(t));
        return true;
    case key_backspace:
        if (selection) text_input_erase(t, a, b);
        else text_input_erase(t, ctrl ? word_left(s, t->caret) : prev_rune_boundary(s, t->caret), t->caret);
        return true;
    case key_delete:
        if (selection) text_input_erase(t, a, b);
        else text_input_erase(t, t->caret, ctrl ? word_right(s, t->caret) : next_rune_boundary(s, t->caret));
        return true;
    case key_right:
    case key_left:
    case key_home:
    case key_end:
        if (key == key_right) t->caret = ctrl ? word_right(s, t->caret) : next_rune_boundary(s, t->caret);
        else if (key == key_left) t->caret = ctrl ? word_left(s, t->caret) : prev_rune_boundary(s, t->caret);
        else if (key == key_home) t->caret = 0;
        else t->caret = text_len(t);
        // Without shift the selection collapses at the moved caret, not at its own edge: in "abcd"
        // with anchor 1 and caret 3, Right puts both at 4.
        if (!shift) t->anchor = t->caret;
        text_input_layout(t);
        return true;
    default: return false;
    }
}

bool text_input_submit_key(Text_Input* t, int32_t key, int32_t) {
    if (key != key_enter && key != key_kp_enter) return false;
    if (t) {
        // The cast is unchecked: a field using this hook must be created with a Text_Input_Submit
        // as its user pointer, which on_change then receives as well. It must live as long as the
        // field.
        auto* s = static_cast<Text_Input_Submit*>(t->user);
        if (s && s->callback) s->callback(s->user, text_input_submit_kind, t->text);
    }
    // Enter counts as handled even when there is no callback to run.
    return true;
}

}  // namespace qv
