// The hover popup: the mouse dwell machine that decides when to ask the server about the
// identifier under the pointer, the keyboard hover, showing formatted text, placing the popup
// beside its anchor inside the pane, and the rules that hide it again.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/buffer.h"
#include "core/editor.h"
#include "core/project.h"
#include "core/text_position.h"
#include "lsp/lsp_client.h"
#include "lsp/lsp_requests.h"
#include "screens/file_screen/file_lsp.h"
#include "screens/file_screen/file_palette.h"
#include "screens/file_screen/file_screen.h"
#include "screens/file_screen/file_tree_util.h"
#include "ui/canvas.h"
#include "ui/shaping.h"
#include "ui/window_input.h"
#include "platform/frame_schedule.h"

namespace qv {

namespace {

// Seconds the pointer has to stay on one word before the server is asked about it;
// file_hover_track adds up frame times against this.
constexpr float dwell_seconds = 0.55f;
// Grace period for a shown mouse popup once the pointer is on neither its word nor the popup, so
// the pointer can cross the gap between the two.
constexpr float hide_seconds = 0.25f;

LSP_Client* active_client(File_Screen* fs) {
    Editor* e = fs->active_editor;
    return e && e->project ? e->project->lsp_client : nullptr;
}

// Bytes from 0x80 up count as identifier bytes, so a UTF-8 letter such as é is not split and
// nothing has to be decoded. Non-ASCII punctuation joins a word for the same reason.
bool ident_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c >= 0x80;
}

bool popup_displayed(const File_Screen* fs) { return fs->hover_popup && fs->hover_popup_style.display != Display::None; }

// Overlays that stop file_hover_show. The cheatsheet and the diagnostics panel are left to
// overlay_open, which stops mouse tracking, so a keyboard hover can still show while one of those
// is up.
bool overlay_blocks_show(const File_Screen* fs) {
    return fs->save_dialog_open || fs->unsaved_modal_open || fs->grammar_prompt_open || fs->disk_banner_open ||
           fs->fuzzy_open || fs->search_open;
}

bool overlay_open(const File_Screen* fs) {
    return overlay_blocks_show(fs) || fs->cheatsheet.visible || fs->diag_panel_open;
}

// Clears the request and hides the popup only if it shows (the toolkit is not touched otherwise).
void clear_and_hide(File_Screen* fs) {
    // Read before the reset on the next line, which wipes the state.
    bool was_shown = fs->hover.state == hover_shown;
    fs->hover = Hover_Request{};
    if (fs->hover_popup && (was_shown || popup_displayed(fs)))
        file_set_shown(fs->hover_popup, fs->hover_popup_style, false);
}

// Starts the clock for a new word. Version and word range are the identity file_hover_track
// compares on later frames; line and character are filled in when the request is sent.
void start_dwelling(File_Screen* fs, const Hover_Target& t) {
    fs->hover = Hover_Request{};
    fs->hover.trigger = hover_trigger_mouse;
    fs->hover.state = hover_dwelling;
    fs->hover.version = t.version;
    fs->hover.word_start = t.word_start;
    fs->hover.word_end = t.word_end;
    // A resting pointer produces no input, so a wake is scheduled for the moment the dwell can
    // complete.
    frame_wake_after(double(dwell_seconds));
}

void set_popup_position(File_Screen* fs, float x, float y) {
    Style& s = fs->hover_popup_style;
    Length left = px(x), top = px(y);
    // file_hover_check_shown places the popup again while it is shown; leaving early keeps an
    // unmoved popup from being marked dirty each time.
    if (s.inset.left == left && s.inset.top == top) return;
    s.inset.left = left;
    s.inset.top = top;
    if (Box_Data* b = node_box(fs->hover_popup)) {
        b->style = s;
        mark_dirty(fs->hover_popup);
    }
}

}  // namespace

// Keeps the contents of fenced blocks but drops the fence lines, and strips backticks and carriage
// returns. "```cpp\nint x\n```\nUse `x`" becomes "int x\nUse x". Text of nothing but whitespace or
// fences gives an empty string, which file_hover_show takes as a reason to hide.
std::string file_hover_format_text(std::string_view text) {
    const std::string_view ws = " \t\r\n";
    size_t a = text.find_first_not_of(ws);
    if (a == std::string_view::npos) return {};
    size_t b = text.find_last_not_of(ws);
    text = text.substr(a, b - a + 1);
    std::vector<std::string_view> kept;
    size_t at = 0;
    while (at <= text.size()) {
        size_t nl = text.find('\n', at);
        // On the last line nl becomes the size, so at ends up one past it and the loop stops.
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view line = text.substr(at, nl - at);
        at = nl + 1;
        size_t s = line.find_first_not_of(" \t\r\n\f\v");
        // Used for the fence and blank tests; the line itself is kept with its indentation.
        std::string_view trimmed = s == std::string_view::npos ? std::string_view() : line.substr(s);
        if (trimmed.starts_with("```") || trimmed.starts_with("~~~")) continue;
        // Drops blank lines just at the top, for instance those after a removed opening fence.
        // Blank lines between paragraphs stay.
        if (kept.empty() && trimmed.empty()) continue;
        kept.push_back(line);
    }
    std::string out;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i) out += '\n';
        for (char c : kept[i])
            if (c != '\r' && c != '`') out += c;
    }
    return out;
}

// Goes from point to line, from line to the glyph under x, and from that glyph's byte outward to
// the whole word. Fails when no glyph is hit or the byte is not an identifier byte. target may be
// null when the yes or no is enough, and is left untouched on failure.
bool file_hover_offset_at_point(File_Screen* fs, Vec2 point, Hover_Target* target) {
    Editor_Surface* s = fs->active_surface;
    Editor* e = s ? s->editor : nullptr;
    if (!s || !e || !e->buffer || !(s->line_height > 0)) return false;
    Buffer* buf = e->buffer;
    int64_t count = buffer_line_count(buf);
    double row = std::floor(double(point.y - s->rect.y) / double(s->line_height) + e->scroll_visual);
    // Has to come before the integer cast, which is undefined for NaN or infinity.
    if (!std::isfinite(row) || row < 0) row = 0;
    // A point below the text is tested against the last line.
    int64_t line = int64_t(std::min(row, double(std::max<int64_t>(count - 1, 0))));
    int64_t ls = buffer_line_start(buf, line), le = buffer_line_end(buf, line);
    int64_t byte = -1;
    if (Long_Line* ll = long_line_of(s, line)) {
        byte = long_line_glyph_under(s, *ll, double(point.x) - double(s->rect.x + s->text_x) + double(e->scroll_x_visual));
    } else {
        // Set when the run belongs to this call, which then has to destroy it; the glyph loop
        // therefore leaves by break, not by return.
        bool own = false;
        Text_Run* run = editor_surface_line_run(s, line, &own);
        if (!run) return false;
        text_run_layout(run);
        float tx = point.x - (s->rect.x + s->text_x) + e->scroll_x_visual;
        float left = 0;
        const float scale = current_ui_scale();
        for (Shaped_Item& it : run->data.shaped) {
            float adv = hinted_advance(run->data, it, run->ctx.size, scale);
            // Items without width cannot be hit, so a zero-width mark leaves the hit to its
            // neighbour.
            if (!(adv > 0)) continue;
            // Half-open spans: with two advances of 8, x = 8 belongs to the second glyph. Past the
            // last glyph byte stays -1.
            if (left <= tx && tx < left + adv) {
                byte = int64_t(it.cluster);
                break;
            }
            left += adv;
        }
        if (own) text_run_destroy(run);
    }
    if (byte < 0 || ls + byte >= le) return false;
    // The word is read in place: a long line is not copied for it.
    int64_t len = le - ls;
    auto at = [&](int64_t i) { return static_cast<unsigned char>(buffer_byte_at(*buf, ls + i)); };
    if (byte >= len || !ident_byte(at(byte))) return false;
    int64_t ws = byte, we = byte + 1;
    while (ws > 0 && ident_byte(at(ws - 1))) --ws;
    while (we < len && ident_byte(at(we))) ++we;
    if (target) {
        target->version = buf->version;
        target->word_start = ls + ws;
        target->word_end = ls + we;
        target->line = line;
        // Counted in UTF-16 units, as the language server protocol does by default, and up to the
        // byte under the pointer, not the word start. An é before it is two bytes but one unit.
        target->character = buffer_utf16_length(buf, ls, byte);
    }
    return true;
}

bool file_hover_contains_point(File_Screen* fs, Vec2 p) {
    if (fs->hover.state != hover_shown || !popup_displayed(fs)) return false;
    const Rect& r = fs->hover_popup->rect;
    // A popup that has not been laid out yet has no size and contains no point.
    if (!(r.w > 0) || !(r.h > 0)) return false;
    return r.x <= p.x && p.x < r.x + r.w && r.y <= p.y && p.y < r.y + r.h;
}

void file_hover_hide(File_Screen* fs) {
    fs->hover = Hover_Request{};
    if (fs->hover_popup && fs->hover_popup_style.display != Display::None)
        file_set_shown(fs->hover_popup, fs->hover_popup_style, false);
}

void file_hover_show(File_Screen* fs, std::string_view text, const Font_Set* font, int64_t trigger) {
    if (!fs->hover_popup || node_kind(fs->hover_body) != Node_Kind::Text) return;
    if (overlay_blocks_show(fs)) return;
    // Formatted before anything is touched, so an answer with no visible text hides the popup
    // instead of showing an empty box.
    std::string formatted = text.empty() ? std::string() : file_hover_format_text(text);
    if (formatted.empty()) {
        file_hover_hide(fs);
        return;
    }
    if (Box_Data* b = node_box(fs->hover_badge_row)) {
        fs->hover_badge_row_style.display = Display::None;
        if (b->style.display != Display::None) {
            b->style = fs->hover_badge_row_style;
            mark_dirty(fs->hover_badge_row);
        }
    }
    // A given font selects the larger style, as for diagnostics from file_hover_keyboard; null
    // selects the monospace one.
    Text_Style body = font ? text_style_of(font, 0.5f, fpal::text_mix_27(), 1.5f)
                           : text_style_of(fpal::mono_font(), 0.46f, fpal::text_mix_10(), 1.45f);
    body.wrap = Text_Wrap::Word;
    body.max_lines = 18;
    body.ellipsis = Text_Ellipsis::End;
    set_text_style(fs->hover_body, body);
    if (node_text(fs->hover_body)->text != formatted) set_text(fs->hover_body, formatted);
    file_set_shown(fs->hover_popup, fs->hover_popup_style, true);
    fs->hover.trigger = trigger;
    // Set before file_hover_place below, which does nothing in another state.
    fs->hover.state = hover_shown;
    fs->hover.hide_time = 0;
    // Snapshot that file_hover_check_shown compares with to notice edits and caret moves.
    if (Editor* e = fs->active_editor; e && e->buffer) {
        fs->hover.cursor = e->cursor;
        fs->hover.version = e->buffer->version;
    }
    // A keyboard popup hangs on the caret, so pointer and word are cleared. A mouse popup keeps
    // them: the pointer is its anchor and the word keeps it open.
    if (trigger == hover_trigger_keyboard) {
        fs->hover.pointer = {0, 0};
        fs->hover.word_start = fs->hover.word_end = 0;
    }
    file_hover_place(fs);
}

void file_hover_place(File_Screen* fs) {
    if (fs->hover.state != hover_shown || !fs->hover_popup || !fs->active_surface) return;
    float r = base_font_size();
    Rect anchor;
    if (fs->hover.trigger == hover_trigger_mouse) {
        // The pointer as recorded when the request was sent, so the popup does not follow the
        // mouse.
        anchor = {fs->hover.pointer.x, fs->hover.pointer.y, 0, 0};
    } else {
        Caret_Rect c = caret_rect(fs->active_surface);
        if (!c.ok) return;
        anchor = c.rect;
    }
    Rect bounds = fs->active_surface->rect;
    if (!(bounds.w > 0) || !(bounds.h > 0)) bounds = fs->root ? fs->root->rect : Rect{};
    if (!(bounds.w > 0) || !(bounds.h > 0)) return;
    float m = 0.5f * r;
    // Sizes come from the last layout and may still be zero; the overflow tests then wait for a
    // later placement.
    float w = fs->hover_popup->rect.w, h = fs->hover_popup->rect.h;
    float x = anchor.x + 0.5833333f * r;
    float y = anchor.y + anchor.h + 0.3333333f * r;
    if (w > 0 && x + w > bounds.x + bounds.w - m) x = bounds.x + bounds.w - w - m;
    // Flips above the anchor when there is no room below. With r = 12, a mouse anchor at y = 580,
    // a popup 60 high and a pane ending at 600: 584 + 60 passes 594, so y becomes 580 - 60 - 4 =
    // 516.
    if (h > 0 && y + h > bounds.y + bounds.h - m) y = anchor.y - h - 0.3333333f * r;
    // The left and top limits come last, so a popup larger than the pane keeps its beginning in
    // view.
    x = std::max(x, bounds.x + m);
    y = std::max(y, bounds.y + m);
    set_popup_position(fs, x, y);
}

void file_hover_keyboard(File_Screen* fs) {
    file_hover_hide(fs);
    LSP_Diagnostic d;
    if (file_diagnostic_at_cursor(fs, &d)) {
        file_hover_show(fs, d.message, fpal::display_font(), hover_trigger_keyboard);
        return;
    }
    LSP_Client* c = active_client(fs);
    Editor* e = fs->active_editor;
    if (!c || !e || !e->buffer) return;
    int64_t line = 0;
    int64_t character = editor_cursor_lsp_position(e, &line);
    fs->hover.trigger = hover_trigger_keyboard;
    fs->hover.state = hover_requested;
    // Kept so that file_hover_track can drop the request once the mouse moves.
    fs->hover.pointer = mouse_position();
    fs->hover.line = line;
    fs->hover.character = character;
    fs->hover.request_id = lsp_request_hover(c, line, character);
}

// Drives the mouse states from none through dwelling and requested to shown. The step from
// requested to shown is made by file_hover_show, not here.
void file_hover_track(File_Screen* fs, float dt) {
    // A reference to the live record: hiding or restarting the dwell overwrites it in place.
    Hover_Request& h = fs->hover;
    Vec2 p = mouse_position();
    // Keyboard hovers skip the dwell logic below; once shown, they are left to
    // file_hover_check_shown.
    if (h.trigger == hover_trigger_keyboard) {
        if (h.state == hover_requested && (p.x != h.pointer.x || p.y != h.pointer.y)) clear_and_hide(fs);
        return;
    }
    Editor_Surface* s = fs->active_surface;
    Editor* e = fs->active_editor;
    if (!s || !e || !e->buffer || e->path.empty() || overlay_open(fs)) {
        if (h.trigger == hover_trigger_mouse) clear_and_hide(fs);
        return;
    }
    if (left_mouse_down()) {
        if (h.trigger == hover_trigger_mouse) file_hover_hide(fs);
        return;
    }
    bool over_popup = file_hover_contains_point(fs, p);
    const Rect& r = s->rect;
    bool in_surface = r.w > 0 && r.h > 0 && p.x >= r.x && p.x <= r.x + r.w && p.y >= r.y && p.y <= r.y + r.h;
    if (!over_popup && !in_surface) {
        if (h.trigger == hover_trigger_mouse) file_hover_hide(fs);
        return;
    }
    bool over = false, same = false, has_target = false;
    Hover_Target t;
    if (over_popup) {
        over = true;
    } else if (p.x < r.x + s->text_x || p.x > r.x + r.w - s->gap || p.y < r.y || p.y > r.y + r.h) {
        // The gutter, the strip right of the text, or outside the rows: no target.
    } else if (file_hover_offset_at_point(fs, p, &t)) {
        has_target = true;
        // The version is part of the match, so an edit makes even the same word a new target.
        same = h.trigger == hover_trigger_mouse && h.state != hover_none && t.version == h.version &&
               t.word_start == h.word_start && t.word_end == h.word_end;
        over = same;
    }
    switch (h.state) {
        case hover_none:
            if (has_target) start_dwelling(fs, t);
            break;
        case hover_dwelling:
            if (same) {
                h.dwell_time += dt;
                LSP_Client* c = active_client(fs);
                // Without a Ready server the dwell stays complete and is tried again next frame.
                if (h.dwell_time >= dwell_seconds && c && lsp_get_status(c) == LSP_Status::Ready) {
                    h.state = hover_requested;
                    // Becomes the popup's anchor when the answer is shown.
                    h.pointer = p;
                    h.line = t.line;
                    h.character = t.character;
                    h.request_id = lsp_request_hover(c, t.line, t.character);
                } else if (h.dwell_time < dwell_seconds) {
                    frame_wake_after(double(dwell_seconds - h.dwell_time));
                }
            } else {
                // Another word, or none, throws the elapsed time away and the dwell begins again
                // from zero.
                file_hover_hide(fs);
                if (has_target) start_dwelling(fs, t);
            }
            break;
        case hover_requested:
            if (!same) {
                file_hover_hide(fs);
                if (has_target) start_dwelling(fs, t);
            }
            break;
        case hover_shown:
            if (over) {
                h.hide_time = 0;
            } else {
                // Another word also counts as away, and its dwell cannot start until this popup is
                // gone. After 0.1 s away the next wake is due in 0.15 s; coming back resets the
                // count.
                h.hide_time += dt;
                if (h.hide_time >= hide_seconds) file_hover_hide(fs);
                else frame_wake_after(double(hide_seconds - h.hide_time));
            }
            break;
        default: break;
    }
}

void file_hover_check_shown(File_Screen* fs) {
    if (fs->hover.state != hover_shown) return;
    Editor* e = fs->active_editor;
    // An edit closes either kind of popup, while a caret move closes just the keyboard one.
    // Placing it again otherwise lets it follow a scrolled caret and its own new size.
    bool keep = e && e->buffer && e->buffer->version == fs->hover.version &&
                (fs->hover.trigger != hover_trigger_keyboard || e->cursor == fs->hover.cursor);
    if (keep) file_hover_place(fs);
    else clear_and_hide(fs);
}

}  // namespace qv
