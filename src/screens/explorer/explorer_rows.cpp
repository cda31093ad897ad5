// The entry rows the virtual list builds, their selected look, the per-frame list sync and the
// selection commands.
#include <algorithm>
#include <cmath>

#include "screens/explorer/explorer_internal.h"
#include "ui/virtual_list.h"

namespace qv {

using namespace xpl;

namespace {

Color box_background(bool selected) { return selected ? alpha(accent(), 0.06f) : transparent(); }
Color marker_color(bool selected) { return selected ? accent() : transparent(); }
// Hidden is tested first, so a hidden entry keeps its dim colour even when selected; the
// background and marker then show the selection.
Color name_color(bool hidden, bool selected) {
    return hidden ? text_mix_76() : selected ? text() : text_mix_27();
}

// The node owns its ref, which is freed here. The row's record is removed as well, or
// explorer_restyle_rows would write to a destroyed node. When explorer_destroy has already cleared
// ref->explorer, only the ref is freed.
void row_destroyed(Node* node) {
    Interactable_Data* d = node_interactable(node);
    auto* ref = d ? static_cast<Explorer_Row_Ref*>(d->handlers.user) : nullptr;
    if (!ref) return;
    if (Explorer* ex = ref->explorer) {
        // Matched by node and not by index, since a rebuilt row may carry the same index as the
        // one going away.
        auto it = std::find_if(ex->rows.begin(), ex->rows.end(),
                               [&](const Explorer_Row& r) { return r.interactable == node; });
        if (it != ex->rows.end()) ex->rows.erase(it);
    }
    d->handlers.user = nullptr;
    delete ref;
}

void toggle_destroyed(Node* node) {
    Interactable_Data* d = node_interactable(node);
    if (!d) return;
    delete static_cast<Explorer_Toggle*>(d->handlers.user);
    d->handlers.user = nullptr;
}

// The toggle keeps a path instead of an entry pointer, because entries are freed when a folder is
// read again. A path that is no longer found does nothing.
void toggle_clicked(void* user) {
    auto* t = static_cast<Explorer_Toggle*>(user);
    if (!t || !t->explorer || t->path.empty()) return;
    Explorer* ex = t->explorer;
    std::string path = t->path;  // the toggle goes with the rows it rebuilds
    if (Explorer_Entry* e = explorer_find_entry(ex->entries, path)) explorer_toggle_dir(ex, e);
}

// One click both selects and opens. Opening comes last because it may replace the list and free
// ref, which is not touched after that call.
void row_selected(void* user) {
    auto* ref = static_cast<Explorer_Row_Ref*>(user);
    Explorer* ex = ref ? ref->explorer : nullptr;
    if (!ex) return;
    ex->selection = ref->index;
    explorer_restyle_rows(ex);
    explorer_scroll_selection_into_view(ex);
    explorer_open_selected(ex);
}

// As tall as an entry row, so the fixed row pitch also holds for blank rows.
Node* spacer() {
    Style s;
    s.width = percent(100);
    s.height = px(row_height_px());
    return box(nullptr, s);
}

}  // namespace

// Called by the virtual list for one index at a time. An index without an entry becomes a blank
// spacer; explorer_sync_list asks for two rows more than there are entries. The styles are stored
// in the row record so that explorer_restyle_rows can recolour it later without a rebuild.
Node* explorer_build_row(void* user, int64_t index) {
    auto* ex = static_cast<Explorer*>(user);
    const Explorer_Visible* v = ex ? explorer_shown_row(ex, index) : nullptr;
    if (!v) return spacer();
    const Explorer_Entry& e = *v->entry;
    bool selected = index == ex->selection;

    auto* ref = new (std::nothrow) Explorer_Row_Ref{ex, index};
    if (!ref) return spacer();
    Handlers h;
    h.user = ref;
    h.on_click = row_selected;
    Node* inter = interactable(h, true, false, 0, Cursor::Pointer);
    if (!inter) {
        delete ref;
        return nullptr;
    }
    // From here the node frees the ref. Until this line a failure has to delete it by hand, as
    // above.
    inter->on_destroy = row_destroyed;

    Explorer_Row row;
    row.interactable = inter;
    row.index = index;
    row.ref = ref;
    row.hidden_entry = e.hidden;

    Style bs;
    bs.width = percent(100);
    bs.height = px(row_height_px());
    bs.direction = Direction::Row;
    bs.align = Align::Center;
    bs.gap = {rem(0.35f), rem(0.35f)};
    // The last value indents by depth: depth 0 gives 0.5rem, depth 2 gives 0.5 + 2.1 = 2.6rem.
    bs.padding = {rem(0.2f), rem(0.5f), rem(0.2f), rem(0.5f + 1.05f * float(v->depth))};
    bs.border = border_of(transparent());
    bs.background = paint_solid(box_background(selected));
    bs.hover.background = paint_solid(text_wash());
    bs.pressed.background = paint_solid(alpha(accent(), 0.12f));
    bs.focused.background = paint_solid(alpha(accent(), 0.035f));
    bs.focused.border = border_of(text_bright());
    bs.transition = 0.12f;
    bs.overflow.x = Overflow::Hidden;
    row.box_style = bs;
    row.box = add(inter, box(nullptr, bs));

    Style ms;
    ms.width = rem(0.12f);
    ms.height = rem(0.9f);
    ms.background = paint_solid(marker_color(selected));
    row.marker_style = ms;
    row.marker = add(row.box, box(nullptr, ms));

    Color cc = !e.is_dir ? text_mix_61() : e.expanded ? accent() : accent_dark();
    row.chevron_text_style = text_style_of(mono_font(), 0.5f, cc, 1.0f);
    Style cb;
    cb.width = rem(0.95f);
    cb.height = rem(0.95f);
    cb.align = Align::Center;
    cb.justify = Justify::Center;
    Node* chevron_box = box(nullptr, cb);
    row.chevron = add(chevron_box, text(nullptr, !e.is_dir ? "\xC2\xB7" : e.expanded ? "\xE2\x96\xBE" : "\xE2\x96\xB8",
                                        row.chevron_text_style));
    // A folder's chevron gets its own interactable inside the row, so that clicking it folds the
    // folder instead of opening it. The tab index of -1 keeps it out of the Tab order, where the
    // row itself already is.
    if (e.is_dir) {
        auto* toggle = new (std::nothrow) Explorer_Toggle{ex, e.path};
        Handlers th;
        th.user = toggle;
        th.on_click = toggle_clicked;
        Node* ti = toggle ? interactable(th, false, false, -1, Cursor::Pointer) : nullptr;
        if (ti) {
            ti->on_destroy = toggle_destroyed;
            add(ti, chevron_box);
            add(row.box, ti);
        } else {
            // No node has taken the toggle over, so it is deleted here (harmless when null) and
            // the chevron is added as a plain mark.
            delete toggle;
            add(row.box, chevron_box);
        }
    } else {
        add(row.box, chevron_box);
    }

    Text_Style nt = text_style_of(mono_font(), 0.5f, name_color(e.hidden, selected), 1.2f);
    nt.ellipsis = Text_Ellipsis::End;
    nt.max_lines = 1;
    row.name_text_style = nt;
    Style holder;
    holder.grow = 1;
    holder.shrink = 1;
    // Without a zero minimum the holder would not shrink below its text, and a long name would not
    // be cut with an ellipsis.
    holder.min_width = px(0);
    holder.overflow.x = Overflow::Hidden;
    row.name = add(add(row.box, box(nullptr, holder)), text(nullptr, explorer_base_name(e.path), nt));

    ex->rows.push_back(row);
    return inter;
}

// Recolours the rows that are already built, which lets the selection move without rebuilding the
// list. Stored styles and nodes are updated together.
void explorer_restyle_rows(Explorer* ex) {
    if (!ex) return;
    int64_t count = explorer_shown_count(ex);
    for (Explorer_Row& r : ex->rows) {
        // After the list shrinks, old rows and spare indices can lie outside the shown entries;
        // they are left as they are.
        if (r.index < 0 || r.index >= count) continue;
        bool selected = r.index == ex->selection;
        r.box_style.background = paint_solid(box_background(selected));
        if (Box_Data* b = node_box(r.box)) {
            b->style.background = r.box_style.background;
            mark_dirty(r.box);
        }
        r.marker_style.background = paint_solid(marker_color(selected));
        if (Box_Data* b = node_box(r.marker)) {
            b->style.background = r.marker_style.background;
            mark_dirty(r.marker);
        }
        r.name_text_style.color = name_color(r.hidden_entry, selected);
        set_text_style(r.name, r.name_text_style);
    }
}

// Works from the fixed row pitch, not from laid out rows, so it can also reach rows that are not
// built. With a base font of 24, a row is about 34 and the gap 1. For 22 rows in a view of 350 the
// maximum is 22 * 35 - 1 - 350 = 419. Row 12 has its top at 420, so from scroll 0 the view moves
// to 454 - 350 + 34 = 138.
void explorer_scroll_selection_into_view(Explorer* ex) {
    if (!ex || !ex->list || ex->selection < 0 || ex->list_count < 1) return;
    double h = ex->list->content_rect.h;
    // Written this way round so that NaN is turned away along with the zero height of a list not
    // yet laid out.
    if (!(h > 0)) return;
    double row = row_height_px(), gap = row_gap_px(), pitch = row + gap;
    double maximum = std::max(0.0, double(ex->list_count) * pitch - gap - h);
    ex->list->scroll_max.y = maximum;
    // One row of context is kept at either edge, but at most half the view, so the two margins
    // cannot overlap in a very low window.
    double margin = std::isnan(row) ? h / 2 : std::min(row, h / 2);
    double top = double(ex->selection) * pitch;
    double y = ex->list->scroll.y;
    if (y + margin > top) y = top - margin;
    else if (top + row > y + h - margin) y = top + row - h + margin;
    ex->list->scroll.y = std::min(maximum, std::max(0.0, y));
}

// Called as the update of the custom node made in build_tree. Changes only set list_dirty, so
// several of them before an update cost one rebuild.
void explorer_sync_list(void* user, float) {
    auto* ex = static_cast<Explorer*>(user);
    if (!ex || !ex->list_dirty || !ex->list) return;
    ex->list_dirty = false;
    int64_t count = explorer_shown_count(ex);
    // The two extra rows leave blank space after the last entry; five entries ask for seven rows.
    // An empty list stays at zero.
    int64_t wanted = count > 0 ? count + 2 : 0;
    if (wanted != ex->list_count) {
        // Both scroll values are put back after the count changes, so that folding or filtering
        // does not make the list jump.
        DVec2 scroll = ex->list->scroll, shown = ex->list->scroll_display;
        virtual_set_count(ex->list, wanted);
        ex->list->scroll = scroll;
        ex->list->scroll_display = shown;
        ex->list_count = wanted;
    }
    // Needed even when the count is unchanged, since the same number of rows can now stand for
    // other entries.
    virtual_invalidate(ex->list);
    explorer_scroll_selection_into_view(ex);
}

void explorer_move_selection(Explorer* ex, int64_t delta) {
    if (!ex) return;
    int64_t count = explorer_shown_count(ex);
    if (count == 0) return;
    // Clamped to the shown entries: with five, moving down from 4 stays at 4, and moving up from 0
    // stays at 0. The empty list has returned above, as its upper bound would be -1.
    ex->selection = std::min(count - 1, std::max<int64_t>(0, ex->selection + delta));
    explorer_restyle_rows(ex);
    explorer_scroll_selection_into_view(ex);
}

}  // namespace qv
