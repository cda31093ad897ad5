// The places column: home, root, the active project and the mounted volumes in ten fixed row
// slots.
#include <algorithm>

#include "app/app_state.h"
#include "platform/volumes.h"
#include "screens/explorer/explorer_internal.h"

namespace qv {

using namespace xpl;

namespace {

// The slot number is looked up in locations at click time, so a row follows the latest refresh
// without new handlers. The bounds test is needed because there can be more slots than locations.
void location_clicked(void* user) {
    auto* ref = static_cast<Explorer_Row_Ref*>(user);
    Explorer* ex = ref ? ref->explorer : nullptr;
    if (!ex || ref->index < 0 || ref->index >= int64_t(ex->locations.size())) return;
    const Explorer_Location& l = ex->locations[size_t(ref->index)];
    if (l.is_header || l.path.empty()) return;
    std::string path = l.path;  // set_dir may rebuild nothing here, but keep the copy independent
    explorer_set_dir(ex, path);
}

// Slots start hidden; explorer_refresh_locations shows those it fills.
Style place_box_style() {
    Style s;
    s.width = percent(100);
    s.direction = Direction::Row;
    s.align = Align::Center;
    s.border = border_of(transparent());
    s.display = Display::None;
    s.transition = 0.12f;
    s.hover.background = paint_solid(text_wash());
    s.focused.background = paint_solid(alpha(accent(), 0.035f));
    s.focused.border = border_of(text_bright());
    return s;
}

}  // namespace

namespace xpl {

// The slots are built once and later only restyled and relabelled. Each handler holds the address
// of its row's ref inside ex->place_rows, so those rows must stay where they are while the nodes
// live.
void build_place_rows(Explorer* ex, Node* column) {
    for (int i = 0; i < explorer_place_slots; ++i) {
        Explorer_Place_Row& r = ex->place_rows[size_t(i)];
        r.ref = {ex, i};
        Handlers h;
        h.user = &r.ref;
        h.on_click = location_clicked;
        r.interactable = add(column, interactable(h, true, false, 0, Cursor::Pointer));
        r.box_style = place_box_style();
        r.box = add(r.interactable, box(nullptr, r.box_style));
        Text_Style t = text_style_of(mono_font(), 0.46f, text_mix_27(), 1.1f);
        t.ellipsis = Text_Ellipsis::End;
        t.max_lines = 1;
        r.label = add(r.box, text(nullptr, "", t));
    }
}

}  // namespace xpl

// Duplicates are found by exact path text, and the first label wins: a project rooted at the home
// folder stays listed as "Home". "/mnt/a" and "/mnt/a/" count as two places.
void explorer_add_location(Explorer* ex, std::string_view label, std::string_view path) {
    if (!ex || path.empty()) return;
    for (const Explorer_Location& l : ex->locations)
        if (!l.is_header && l.path == path) return;
    ex->locations.push_back({std::string(label), std::string(path), false});
}

// Rebuilds the list, then repaints the slots from it. The order of the additions is both the order
// on screen and the numbering used by the digit keys, so inserting a place shifts the digits of
// those after it.
void explorer_refresh_locations(Explorer* ex) {
    if (!ex) return;
    App_State& app = app_state();
    ex->locations.clear();
    explorer_add_location(ex, "Home", app.profile_folder);
    explorer_add_location(ex, "Root", "/");
    int64_t a = app.active_slot;
    // The slot is range-checked before it is used as an index; a negative slot means no project is
    // listed.
    if (a >= 0 && a < project_slot_count && app.project_used[size_t(a)]) {
        const Project& p = app.projects[size_t(a)];
        explorer_add_location(ex, p.name.empty() ? p.root : p.name, p.root);
    }
    // Drives: the root and the mounted volumes, under a header; one already listed as a place is
    // not listed again (so "/" shows only as "Root").
    std::vector<std::string> drives;
    for (std::string& v : mounted_volumes()) {
        bool listed = std::any_of(ex->locations.begin(), ex->locations.end(),
                                  [&](const Explorer_Location& l) { return !l.is_header && l.path == v; });
        if (!listed) drives.push_back(std::move(v));
    }
    // The drives are gathered before the header is pushed, so the header never stands alone. Its
    // empty path keeps it from being opened, by click or by digit.
    if (!drives.empty()) {
        ex->locations.push_back({"DRIVES", "", true});
        for (const std::string& d : drives) explorer_add_location(ex, d, d);
    }

    // Slot j shows location j. Slots past the end are hidden, and locations past the last slot get
    // no row.
    for (int j = 0; j < explorer_place_slots; ++j) {
        Explorer_Place_Row& r = ex->place_rows[size_t(j)];
        r.ref.index = j;
        if (j >= int(ex->locations.size())) {
            set_shown(r.box, r.box_style, false);
            continue;
        }
        const Explorer_Location& l = ex->locations[size_t(j)];
        set_text(r.label, l.label);
        // A slot can be a header after one refresh and a place after the next, so height, padding
        // and text style are all set again each time. The stored style and the node's style are
        // written together, because set_shown compares both.
        Style s = r.box_style;
        s.display = Display::Visible;
        s.height = rem(l.is_header ? 1.15f : 1.5f);
        float pv = l.is_header ? 0.3f : 0.18f, ph = l.is_header ? 0.4f : 0.45f;
        s.padding = {rem(pv), rem(ph), rem(pv), rem(ph)};
        r.box_style = s;
        if (Box_Data* b = node_box(r.box)) {
            b->style = s;
            mark_dirty(r.box);
        }
        Text_Style t = text_style_of(mono_font(), l.is_header ? 0.36f : 0.46f,
                                     l.is_header ? text_mix_61() : text_mix_27(), 1.1f);
        t.ellipsis = Text_Ellipsis::End;
        t.max_lines = 1;
        set_text_style(r.label, t);
    }
}

}  // namespace qv
