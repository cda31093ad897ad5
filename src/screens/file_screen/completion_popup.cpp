// The completion popup beside the caret: eight row slots with the selected row nearest the
// caret, a footer, and a side panel with the selected item's detail, insertion preview and
// documentation. Placed above or below the caret once per opening and kept on that side.
#include <algorithm>
#include <cmath>

#include "core/buffer.h"
#include "core/editor.h"
#include "core/project.h"
#include "lsp/lsp_client.h"
#include "lsp/lsp_requests.h"
#include "screens/file_screen/completion.h"
#include "screens/file_screen/editor_surface.h"
#include "screens/file_screen/file_fuzzy.h"
#include "screens/file_screen/file_lsp.h"
#include "screens/file_screen/file_palette.h"
#include "screens/file_screen/file_screen.h"
#include "screens/file_screen/snippet.h"
#include "ui/style.h"

namespace qv {

using namespace fpal;

namespace {

// Texts shown in the popup are cut to this many bytes: a row shows one line and the side panel a
// few, and a megabyte label must not be shaped on every selection move.
constexpr size_t label_display_limit = 512;
constexpr size_t panel_display_limit = 4096;

// Completion shares fuzzy_open and fuzzy_results with the fuzzy popup's other modes, so an open
// popup alone does not mean the results are completion items.
bool completion_open(const File_Screen* fs) { return fs->fuzzy_open && fs->fuzzy_mode == Fuzzy_Mode::Completion; }

// Valid UTF-8 of at most limit bytes: invalid bytes become U+FFFD, the cut falls between code points.
std::string display_text(std::string_view s, size_t limit) {
    std::string out;
    out.reserve(std::min(s.size(), limit));
    size_t i = 0;
    while (i < s.size() && out.size() < limit) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out.push_back(char(c));
            ++i;
            continue;
        }
        uint32_t cp = 0;
        // The decoder gets only the bytes that remain, so a sequence cut off by the end of the
        // text cannot read past it. When nothing decodes, one byte is skipped, which keeps the
        // loop moving and lets it pick up again at the next valid byte.
        int n = utf8_decode(s.data() + i, int64_t(s.size() - i), cp);
        if (n <= 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(s, i, size_t(n));
            i += size_t(n);
        }
    }
    // Input left over means the loop stopped at the limit, so an ellipsis marks the cut. A text
    // that was used up gets none.
    if (i < s.size()) out += "\xE2\x80\xA6";
    return out;
}

// Redraws run on every selection move, so the text is compared first and an unchanged label is not
// set again.
void set_label(Node* n, std::string_view text) {
    if (Text_Data* t = node_text(n))
        if (t->text != text) set_text(n, text);
}

// Callers change their own copy of the style first and pass it here. The node's whole style is
// overwritten, so a change made only on the node would be lost.
void apply_style(Node* n, const Style& s) {
    if (Box_Data* b = node_box(n)) {
        b->style = s;
        mark_dirty(n);
    }
}

// The side panel's parts have no style copies of their own: their node's style is the copy.
void show_part(Node* n, bool shown) {
    Box_Data* b = node_box(n);
    if (!b) return;
    Display d = shown ? Display::Visible : Display::None;
    if (b->style.display == d) return;
    b->style.display = d;
    mark_dirty(n);
}

// The test reads the copy, not the node, so the two must stay in step: a node changed elsewhere
// would not be corrected here.
void set_align(Node* n, Style& copy, Align a) {
    if (copy.align == a) return;
    copy.align = a;
    apply_style(n, copy);
}

// Background, marker and label are compared one by one, so moving the selection touches only the
// slots whose look changes. A label style with no colour yet counts as different and is set the
// first time.
void paint_slot(Completion_Row_Slot& r, bool selected) {
    Color bg = selected ? alpha(accent(), 0.07f) : transparent();
    Color marker = selected ? accent() : transparent();
    Color label = selected ? text() : text_mix_27();
    Paint bgp = paint_solid(bg), mkp = paint_solid(marker);
    if (!(r.row_style.background == bgp)) {
        r.row_style.background = bgp;
        apply_style(r.row, r.row_style);
    }
    if (!(r.marker_style.background == mkp)) {
        r.marker_style.background = mkp;
        apply_style(r.marker, r.marker_style);
    }
    if (!(r.label_style.color && *r.label_style.color == label)) {
        r.label_style.color = label;
        set_text_style(r.label, r.label_style);
    }
}

// The selected result is a clone of an entry in completion_items. Both are flagged, since the next
// filtering clones the stored items again and would otherwise bring back an unresolved one.
void mark_resolved(File_Screen* fs, Fuzzy_Result& sel) {
    sel.resolved = true;
    if (sel.item_index >= 0 && sel.item_index < int64_t(fs->completion_items.size()))
        fs->completion_items[size_t(sel.item_index)].resolved = true;
}

// One resolve request is in flight at a time: a nonzero resolve_request_id holds back the next.
// The selection is used as an index unchecked, so redraw must have clamped it first.
void resolve_selected(File_Screen* fs) {
    if (fs->resolve_request_id != 0 || fs->fuzzy_results.empty()) return;
    Fuzzy_Result& sel = fs->fuzzy_results[size_t(fs->fuzzy_selected)];
    if (sel.resolved) return;
    if (sel.raw_item.empty()) {
        mark_resolved(fs, sel);
        return;
    }
    Editor* e = fs->active_editor;
    LSP_Client* c = e && e->project ? e->project->lsp_client : nullptr;
    // The item stays unresolved while the server is not ready, so a later redraw tries again.
    if (!c || lsp_get_status(c) != LSP_Status::Ready) return;
    int64_t id = lsp_request_completion_resolve(c, sel.raw_item, sel.item_index);
    // An id of 0 means there is no request to wait for. Marking the item resolved stops each
    // further redraw from asking again.
    if (id == 0) {
        mark_resolved(fs, sel);
        return;
    }
    fs->resolve_request_id = id;
    fs->resolve_item_index = sel.item_index;
}

// Needs at least one result, because the clamp's upper bound is n - 1. Slots are filled from the
// selected item onwards, so the list moves past a fixed selected row.
void redraw(File_Screen* fs) {
    int64_t n = int64_t(fs->fuzzy_results.size());
    int64_t sel = std::clamp<int64_t>(fs->fuzzy_selected, 0, n - 1);
    fs->fuzzy_selected = sel;
    for (size_t k = 0; k < fs->completion_rows.size(); ++k) {
        Completion_Row_Slot& r = fs->completion_rows[k];
        // With sel 2 and n 5, below the caret slots 0, 1, 2 show items 2, 3, 4. Above it the order
        // is reversed: slot 7 at the bottom shows item 2, slot 6 item 3, slot 5 item 4, and the
        // other slots are hidden.
        int64_t index = fs->completion_above ? sel + 7 - int64_t(k) : sel + int64_t(k);
        bool in = index >= 0 && index < n;
        fs->completion_row_contexts[k].item = in ? index : -1;
        r.shown = in ? index : -1;
        Display d = in ? Display::Visible : Display::None;
        if (r.row_style.display != d) {
            r.row_style.display = d;
            apply_style(r.row, r.row_style);
        }
        if (!in) continue;
        const Fuzzy_Result& res = fs->fuzzy_results[size_t(index)];
        set_label(r.label, display_text(res.title, label_display_limit));
        set_label(r.kind, completion_kind_name(res.kind));
        paint_slot(r, index == sel);
    }
    const Fuzzy_Result& res = fs->fuzzy_results[size_t(sel)];
    bool has_detail = !res.detail.empty();
    show_part(fs->completion_detail_box, has_detail);
    if (has_detail) set_label(fs->completion_detail_text, display_text(res.detail, panel_display_limit));
    // A snippet is previewed in its expanded form. Plain text gets a preview only when it differs
    // from the title, as it would otherwise repeat the row.
    std::string preview;
    std::string_view badge = "INSERT";
    if (res.insert_format == 2) {
        preview = file_completion_expand_snippet(res).text;
        badge = "SNIPPET";
    } else if (res.target != res.title) {
        preview = res.target;
    }
    bool has_preview = !preview.empty();
    show_part(fs->completion_preview_box, has_preview);
    if (has_preview) {
        set_label(fs->completion_badge, badge);
        set_label(fs->completion_preview_text, display_text(preview, panel_display_limit));
    }
    std::string docs = file_hover_format_text(res.documentation);
    bool has_docs = !docs.empty();
    show_part(fs->completion_docs_box, has_docs);
    if (has_docs) set_label(fs->completion_docs_text, display_text(docs, panel_display_limit));
    file_set_shown(fs->completion_side_panel, fs->completion_side_panel_style, has_detail || has_preview || has_docs);
    set_label(fs->completion_footer,
              std::to_string(sel + 1) + "/" + std::to_string(n) + "   Up/Down select   Enter insert   Esc close");
    file_set_shown(fs->completion_popup, fs->completion_popup_style, true);
}

bool positive(const Rect& r) { return r.w > 0 && r.h > 0; }

}  // namespace

// The side decides which item each slot shows, so a switch marks the rows changed as well as
// aligning them towards the caret.
void file_completion_set_above(File_Screen* fs, bool above) {
    if (fs->completion_above == above) return;
    fs->completion_above = above;
    fs->completion_rows_changed = true;
    Align a = above ? Align::End : Align::Start;
    set_align(fs->completion_row_box, fs->completion_row_box_style, a);
    set_align(fs->completion_side_panel, fs->completion_side_panel_style, a);
}

// Forgets the side, the position and the pending resolve, so the next opening chooses its side
// afresh. completion_above is set directly because going through file_completion_set_above could
// mark the rows changed again.
void file_popup_reset(File_Screen* fs) {
    if (!fs) return;
    fs->completion_rows_changed = false;
    fs->completion_above = false;
    fs->completion_placed = false;
    fs->completion_bottom_anchored = false;
    fs->completion_last_x = fs->completion_last_y = 0;
    fs->resolve_request_id = 0;
    fs->resolve_item_index = -1;
    set_align(fs->completion_row_box, fs->completion_row_box_style, Align::Start);
    set_align(fs->completion_side_panel, fs->completion_side_panel_style, Align::Start);
    if (fs->completion_popup) file_set_shown(fs->completion_popup, fs->completion_popup_style, false);
}

namespace {

// measured: the popup was laid out while shown, so its size is its own and not a stale one from
// an earlier opening.
void place(File_Screen* fs, bool measured) {
    Node* pop = fs->completion_popup;
    Editor_Surface* s = fs->active_surface;
    if (!completion_open(fs) || !pop || !s || fs->fuzzy_results.empty()) return;
    if (fs->completion_popup_style.display == Display::None) return;
    // No usable caret rectangle, for example with the caret scrolled out of view: the popup stays
    // where it was.
    Caret_Rect c = caret_rect(s);
    if (!c.ok) return;
    Rect column = fs->main_column ? fs->main_column->rect : Rect{};
    // Height is limited by the pane but width by the whole main column, so the popup may reach
    // sideways past its pane. Each falls back to the other when it has no size yet.
    Rect vertical = positive(s->rect) ? s->rect : column;
    Rect horizontal = positive(column) ? column : vertical;
    if (!positive(vertical) || !positive(horizontal)) return;
    float f = base_font_size(), m = f / 3;
    float caret_top = c.rect.y, caret_bottom = c.rect.y + c.rect.h;
    float t = measured ? pop->rect.h : 0;
    bool above = fs->completion_above;
    if (!fs->completion_placed) {
        float below_room = vertical.y + vertical.h - caret_bottom - m;
        float above_room = caret_top - vertical.y - m;
        // Without a height the roomier side is guessed. With one, the guess is kept if the popup
        // fits there: at height 200 with 250 above and 240 below it stays above. A popup guessed
        // below with 120 there and 300 above moves up.
        if (t <= 0) above = above_room > below_room;
        else if (above) above = t <= above_room || (t > below_room && below_room < above_room);
        else above = t > below_room && (below_room < above_room || t <= above_room);
        // Only a measured popup fixes the side; the first frame's guess is made again.
        if (t > 0) fs->completion_placed = true;
    }
    float x = c.rect.x + 0.41666666f * f;
    float w = pop->rect.w;
    // With a column from 0 to 800, font size 15 and a popup 300 wide, a caret at 600 gives x
    // 606.25, which would end past 795, so x becomes 495. The left margin is applied last and wins
    // when the popup is wider than the column.
    if (w > 0 && x + w > horizontal.x + horizontal.w - m) x = horizontal.x + horizontal.w - w - m;
    x = std::max(horizontal.x + m, x);
    bool anchored = false;
    float y = 0;
    float parent_bottom = pop->_parent ? pop->_parent->rect.y + pop->_parent->rect.h : 0;
    if (!above) {
        y = caret_bottom + f / 4;
    } else if (parent_bottom > 0) {
        anchored = true;
        // Distance from the parent's bottom edge: parent bottom 900, caret top 600 and font size
        // 16 give 304. Anchored this way, the popup grows upwards when its height changes and
        // needs no measured height.
        y = parent_bottom - (caret_top - f / 4);
    } else {
        y = caret_top - t - f / 4;
    }
    // Must come before the early return below, or a change of side at an unchanged position would
    // be missed.
    file_completion_set_above(fs, above);
    if (x == fs->completion_last_x && y == fs->completion_last_y && anchored == fs->completion_bottom_anchored &&
        fs->completion_popup_style.inset.left == px(x))
        return;
    fs->completion_last_x = x;
    fs->completion_last_y = y;
    fs->completion_bottom_anchored = anchored;
    Style& st = fs->completion_popup_style;
    st.inset.left = px(x);
    // The opposite edge is set to auto, so an inset left from the other side does not also
    // constrain the popup.
    st.inset.top = anchored ? auto_length() : px(y);
    st.inset.bottom = anchored ? px(y) : auto_length();
    apply_style(pop, st);
}

}  // namespace

void file_completion_place_popup(File_Screen* fs) { place(fs, true); }

void file_completion_refresh(File_Screen* fs) {
    if (!fs || !completion_open(fs)) return;
    bool redrawn = false;
    // Read before redraw, which shows the popup: one shown only in this frame still has the
    // rectangle of an earlier layout.
    bool measured = fs->completion_popup_style.display != Display::None;
    if (fs->completion_rows_changed && fs->completion_popup) {
        // Cleared before placing, so that finding it set again afterwards means place switched
        // sides.
        fs->completion_rows_changed = false;
        if (fs->fuzzy_results.empty()) {
            // An empty list gives up the fixed side, so the popup chooses again when results
            // return.
            fs->completion_placed = false;
            file_set_shown(fs->completion_popup, fs->completion_popup_style, false);
        } else {
            redraw(fs);
            redrawn = true;
            resolve_selected(fs);
        }
    }
    place(fs, measured);
    // The first placement may have switched sides, which changes the order of the rows.
    if (redrawn) {
        if (fs->completion_rows_changed) {
            fs->completion_rows_changed = false;
            redraw(fs);
        }
        place(fs, measured);
    }
}

void file_completion_row_click(void* user) {
    auto* c = static_cast<Completion_Row_Context*>(user);
    File_Screen* fs = c ? c->screen : nullptr;
    if (!fs || !completion_open(fs)) return;
    // The slot's index dates from the last redraw and the results may have shrunk since, so it is
    // checked against the current list. Hidden slots hold -1.
    if (c->item < 0 || c->item >= int64_t(fs->fuzzy_results.size())) return;
    fs->fuzzy_selected = c->item;
    // Accepting works on a copy, which stays valid whatever happens to fuzzy_results meanwhile.
    Fuzzy_Result chosen = fs->fuzzy_results[size_t(c->item)];
    file_completion_accept(fs, &chosen);
}

namespace {
// Each event moves the selection by one item however large dy is, with positive dy going towards
// the first item. A NaN would pass the zero test, hence the finite check.
void wheel(File_Screen* fs, float dy) {
    if (!fs || !completion_open(fs) || dy == 0 || !std::isfinite(dy)) return;
    file_fuzzy_move_selection(fs, dy > 0 ? -1 : 1);
}
}  // namespace

void file_completion_row_scroll(void* user, float, float dy) {
    auto* c = static_cast<Completion_Row_Context*>(user);
    wheel(c ? c->screen : nullptr, dy);
}

void file_completion_popup_scroll(void* user, float, float dy) { wheel(static_cast<File_Screen*>(user), dy); }

}  // namespace qv
