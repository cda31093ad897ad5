// The explorer's record, its node tree, opening, changing folder and closing.
#include <new>

#include "app/app_state.h"
#include "platform/files.h"
#include "screens/explorer/explorer_internal.h"
#include "screens/file_screen.h"
#include "ui/focus.h"
#include "ui/text_input.h"
#include "ui/virtual_list.h"

namespace qv {

using namespace xpl;

namespace xpl {

// Returns early only when the base style and the node agree with the wanted state. Checking both
// matters because a node's style can be written apart from its base.
void set_shown(Node* node, Style& base, bool shown) {
    Display d = shown ? Display::Visible : Display::None;
    if (base.display == d && (!node || !content_box(node) || content_box(node)->style.display == d)) return;
    base.display = d;
    if (Box_Data* b = content_box(node)) {
        b->style.display = d;
        mark_dirty(interactable_content(node));
    }
}

// The displayed position is reset along with the target, so a new folder does not glide in from
// the old offset. The maximum is worked out again by explorer_scroll_selection_into_view.
void reset_list_scroll(Explorer* ex) {
    if (!ex || !ex->list) return;
    ex->list->scroll = {0, 0};
    ex->list->scroll_display = {0, 0};
    ex->list->scroll_max = {0, 0};
}

// ex is handed on as the callback's user pointer, so change must expect an Explorer.
Node* standard_input(Explorer* ex, std::string_view placeholder, void (*change)(void*, std::string_view)) {
    Text_Input_Options o;
    Style& s = o.style;
    s.width = percent(100);
    s.height = rem(1.9f);
    s.padding = {rem(0.32f), rem(0.62f), rem(0.32f), rem(0.62f)};
    s.border = border_of(border());
    s.background = paint_solid(bg_secondary());
    s.transition = 0.12f;
    s.hover.border = border_of(text_tint());
    s.focused.background = paint_solid(bg_highlight());
    s.focused.border = border_of(text_bright());
    s.focused.shadow = Shadow{accent_wash(), {0, 0}, px(8), px(0)};
    o.text_style = text_style_of(mono_font(), 0.5f, text(), 1.25f);
    o.selection_color = alpha(accent(), 0.22f);
    o.caret_color = accent();
    o.placeholder = std::string(placeholder);
    o.placeholder_color = text_mix_61();
    o.vertical_center = true;
    return text_input(o, "", change, ex);
}

}  // namespace xpl

namespace {

// Keeps new_name in step with the input on each change; the text is copied because the view
// belongs to the caller.
void new_changed(void* user, std::string_view text) {
    if (auto* ex = static_cast<Explorer*>(user)) ex->new_name = std::string(text);
}

Style full_width() {
    Style s;
    s.width = percent(100);
    return s;
}

void build_header(Explorer* ex, Node* panel) {
    Style h;
    h.direction = Direction::Row;
    h.width = percent(100);
    h.justify = Justify::Space_Between;
    h.align = Align::Center;
    h.gap = {rem(1), rem(1)};
    Node* header = add(panel, box(nullptr, h));
    Node* title = add(header, box(nullptr, Style{}));
    add(title, text(nullptr, "Explorer", text_style_of(title_font(), 1.15f, text(), 1.05f)));
    Style right;
    right.width = percent(55);
    right.align = Align::End;
    right.gap = {rem(0.1f), rem(0.1f)};
    // The right side has a fixed share of the width and clips, so a long path is cut there instead
    // of pushing the title aside.
    right.overflow.x = Overflow::Hidden;
    Node* group = add(header, box(nullptr, right));
    Text_Style dl = text_style_of(mono_font(), 0.46f, text_mix_10(), 1.2f);
    dl.align = Text_Align::End;
    dl.ellipsis = Text_Ellipsis::End;
    dl.max_lines = 1;
    Style holder = full_width();
    holder.align = Align::End;
    // add returns the child, so the nested calls store the label and not its holder. The same
    // pattern is used for the labels below the list.
    ex->dir_label = add(add(group, box(nullptr, holder)), text(nullptr, "", dl));
    Text_Style cl = text_style_of(mono_font(), 0.4f, text_mix_61(), 1.2f);
    cl.align = Text_Align::End;
    ex->count_label = add(group, text(nullptr, "0 items", cl));
}

void build_main_column(Explorer* ex, Node* body) {
    Style mc;
    mc.height = percent(100);
    mc.grow = 1;
    mc.shrink = 1;
    mc.min_width = px(0);
    mc.gap = {rem(0.35f), rem(0.35f)};
    mc.overflow = {Overflow::Hidden, Overflow::Hidden};
    Node* main = add(body, box(nullptr, mc));

    ex->new_box_style = full_width();
    ex->new_box_style.max_width = rem(26);
    // The new entry box starts hidden. Its style is kept in the record as the base that set_shown
    // needs alongside the node.
    ex->new_box_style.display = Display::None;
    ex->new_box = add(main, box(nullptr, ex->new_box_style));
    ex->new_input = add(ex->new_box, standard_input(ex, "New file name", new_changed));

    Node* filter_box = add(main, box(nullptr, full_width()));
    ex->filter_input = add(filter_box, standard_input(ex, "Filter", explorer_filter_changed));

    Style area = full_width();
    area.min_height = rem(8);
    area.grow = 1;
    area.shrink = 1;
    // A zero basis with grow gives the list the height left over by its neighbours, whatever the
    // number of its rows.
    area.basis = px(0);
    area.overflow = {Overflow::Hidden, Overflow::Hidden};
    Node* list_area = add(main, box(nullptr, area));

    Style ls;
    ls.width = percent(100);
    ls.height = percent(100);
    // Must stay equal to row_gap_px, from which explorer_scroll_selection_into_view works out
    // where a row lies.
    ls.gap = {rem(0.041666668f), rem(0.041666668f)};
    ls.overflow = {Overflow::Hidden, Overflow::Scroll};
    ls.drag_scroll = true;
    ls.scrollbar.width = rem(0.3f);
    ls.scrollbar.min_thumb = base_font_size();
    ls.scrollbar.track = alpha(border(), 0.18f);
    ls.scrollbar.thumb = alpha(accent(), 0.35f);
    Virtual_List_Options vo;
    // The estimate equals the real height because entry rows and spacers are equally tall. A row
    // of another height would break the scroll arithmetic.
    vo.row_height = vo.estimate = row_height_px();
    vo.overscan = 3;
    vo.user = ex;
    vo.build = explorer_build_row;
    ex->list = add(list_area, virtual_list(ls, vo));
    // Taken from the finished node and not from ls, so that it includes whatever virtual_list set
    // itself.
    if (Box_Data* b = node_box(ex->list)) ex->list_style = b->style;

    Style eb;
    eb.width = percent(100);
    eb.height = percent(100);
    eb.align = Align::Center;
    eb.justify = Justify::Center;
    eb.gap = {rem(0.3f), rem(0.3f)};
    // Shares the list's area and starts hidden.
    eb.display = Display::None;
    ex->empty_box_style = eb;
    ex->empty_box = add(list_area, box(nullptr, eb));
    Text_Style et = text_style_of(display_font(), 0.5f, text_mix_10(), 1.2f);
    et.align = Text_Align::Center;
    ex->empty_title = add(ex->empty_box, text(nullptr, "", et));
    Text_Style eh = text_style_of(mono_font(), 0.38f, text_mix_61(), 1.2f);
    eh.align = Text_Align::Center;
    ex->empty_hint = add(ex->empty_box, text(nullptr, "", eh));

    Text_Style ml = text_style_of(mono_font(), 0.38f, error(), 1.2f);
    ml.ellipsis = Text_Ellipsis::End;
    ml.max_lines = 1;
    ex->message_label = add(add(main, box(nullptr, full_width())), text(nullptr, "", ml));
    Text_Style hl = text_style_of(mono_font(), 0.38f, text_mix_46(), 1.2f);
    hl.ellipsis = Text_Ellipsis::End;
    hl.max_lines = 1;
    ex->hint_label = add(add(main, box(nullptr, full_width())), text(nullptr, "", hl));
}

// The chips are labels only. The keys are handled in explorer_key_hook and list_key, so a changed
// key has to be changed here as well.
void build_hint_bar(Node* panel) {
    Style bar;
    bar.direction = Direction::Row;
    bar.width = percent(100);
    bar.align = Align::Center;
    bar.gap = {rem(0.9f), rem(0.9f)};
    bar.overflow.x = Overflow::Hidden;
    Node* b = add(panel, box(nullptr, bar));
    static constexpr std::string_view chips[][2] = {
        {"J/K", "move"}, {"Enter", "open"},   {"Space", "fold"},  {"N", "file"},         {"Shift N", "folder"},
        {"R", "rename"}, {"D", "delete"},     {"Esc", "back"},    {"?", "controls"},
    };
    for (const auto& c : chips) add(b, hint_chip(c[0], c[1]));
}

// Builds the nodes and stores those needed later in ex. Only a missing root stops the build, since
// add ignores a null parent or child. Nothing is listed yet: the caller fills in places and
// entries afterwards.
Node* build_tree(Explorer* ex) {
    Style rs;
    rs.width = percent(100);
    rs.height = percent(100);
    rs.background = paint_solid(bg_primary());
    Node* root = box(nullptr, rs);
    if (!root) return nullptr;

    Style cs;
    cs.width = percent(100);
    cs.height = percent(100);
    cs.padding = edges_all(rem(1.5f));
    cs.align = Align::Center;
    cs.justify = Justify::Center;
    Node* centre = add(root, box(nullptr, cs));

    Style ps;
    ps.width = percent(100);
    ps.height = percent(100);
    ps.max_width = rem(64);
    ps.padding = edges_all(rem(1.2f));
    ps.gap = {rem(0.65f), rem(0.65f)};
    ps.background = paint_solid(bg_tertiary());
    ps.shadow = Shadow{Color{0, 0, 0, 0.45f}, {0, 18}, px(48), px(0)};
    Node* panel = add(centre, box(nullptr, ps));

    build_header(ex, panel);

    Style bs;
    bs.direction = Direction::Row;
    bs.width = percent(100);
    bs.grow = 1;
    bs.shrink = 1;
    bs.basis = px(0);
    bs.gap = {rem(1), rem(1)};
    bs.overflow = {Overflow::Hidden, Overflow::Hidden};
    Node* body = add(panel, box(nullptr, bs));

    Style places;
    places.width = rem(10.5f);
    places.height = percent(100);
    places.gap = {rem(0.12f), rem(0.12f)};
    places.overflow = {Overflow::Hidden, Overflow::Hidden};
    Node* column = add(body, box(nullptr, places));
    add(column, text(nullptr, "PLACES", text_style_of(mono_font(), 0.36f, text_mix_61(), 1.0f)));
    build_place_rows(ex, column);

    build_main_column(ex, body);
    build_hint_bar(panel);

    // The controls and the dialog hang from the root and not from the panel, so they are outside
    // the node given to ex->anim.
    add(root, cheat_build(&ex->controls));
    build_modal(ex, root);

    ex->anim.node = panel;
    // The base is a copy of the panel's style, so later changes to that style do not reach the
    // animation by themselves. The ticker keeps the address of ex->anim, which must stay valid as
    // long as it runs.
    if (Box_Data* b = node_box(panel)) ex->anim.base = b->style;
    ex->anim.duration = 0.18f;
    ex->anim.from_below = false;
    ex->anim_updater = panel_anim_ticker(root, &ex->anim);

    // Hooks explorer_sync_list into the tree; without this node, list_dirty would be set and the
    // rows never rebuilt by it.
    Custom_Data sync;
    sync.user = ex;
    sync.update = explorer_sync_list;
    custom(root, sync);
    return root;
}

void start_anim(Explorer* ex) {
    if (ex->anim.node) panel_anim_start(&ex->anim);
}

// Every screen of the window hidden but this one, which gets the focus; no keyboard focus.
void show_alone(Screen* s) {
    screen_show_alone(s);
    // Cleared after the switch, so that an input on the screen just hidden does not go on
    // receiving keys.
    set_focus(nullptr);
}

}  // namespace

// Record, tree and screen are made in that order, and a failed step frees what the earlier ones
// made. Places and folder come last because filling them writes to the finished nodes.
Screen* explorer_screen() {
    auto* ex = new (std::nothrow) Explorer;
    if (!ex) return nullptr;
    Node* root = build_tree(ex);
    if (!root) {
        delete ex;
        return nullptr;
    }
    Screen* s = make_screen(root, nullptr, 0, true, false, ex, explorer_key_hook, nullptr, false);
    if (!s) {
        // The tree goes before the record, since its handlers and callbacks hold pointers into ex.
        destroy_node(root, nullptr);
        delete ex;
        return nullptr;
    }
    explorer_refresh_locations(ex);
    explorer_set_dir(ex, app_state().profile_folder);
    start_anim(ex);
    set_focus(nullptr);
    return s;
}

// The cast is unchecked: a screen passed here must be the explorer's own, or null.
Explorer* explorer_state(Screen* screen) { return screen ? static_cast<Explorer*>(screen->user) : nullptr; }

void explorer_destroy(Explorer* ex) {
    if (!ex) return;
    // Rows whose nodes outlive the record must not reach back into it.
    for (Explorer_Row& r : ex->rows)
        if (r.ref) r.ref->explorer = nullptr;
    for (Explorer_Entry& e : ex->entries) explorer_entry_destroy(e);
    delete ex;
}

// The one way to change folder, used for opening, navigating and refreshing alike. It drops the
// filter, the expanded folders and the selection. Any earlier message is replaced too, so a caller
// with its own message must set it afterwards.
void explorer_set_dir(Explorer* ex, std::string_view folder) {
    if (!ex) return;
    // The path is copied before anything is freed, because folder may be a view into an entry
    // destroyed below.
    std::string path = folder.empty() ? app_state().profile_folder : std::string(folder);
    // When no absolute form is found, the path is used as given.
    if (auto abs = path_absolute(path)) path = *abs;
    ex->folder = path;
    ex->filter.clear();
    if (ex->filter_input) text_input_set_text(ex->filter_input, "");
    for (Explorer_Entry& e : ex->entries) explorer_entry_destroy(e);
    ex->entries.clear();
    // Visible rows point at entries, so they are emptied together with them and filled again by
    // explorer_rebuild_visible.
    ex->visible.clear();
    // A folder that cannot be read still becomes the current one, with an error message, so going
    // to the parent works from there.
    bool ok = explorer_read_entries(path, ex->entries);
    explorer_message(ex, ok ? "" : "Cannot read directory");
    explorer_rebuild_visible(ex);
    ex->selection = 0;
    reset_list_scroll(ex);
    set_text(ex->dir_label, path);
    explorer_status_text(ex);
}

// Reuses the one explorer screen, so the folder, places and return screen are all set anew at each
// opening. Returns null when that screen does not exist.
Screen* explorer_open(uint32_t mode, std::string_view folder, Screen* return_screen) {
    Screen* s = app_state().explorer_screen;
    if (!s) return nullptr;
    Explorer* ex = explorer_state(s);
    if (!ex) return s;
    ex->mode = mode;
    ex->return_screen = return_screen;
    std::string path = folder.empty() ? app_state().profile_folder : std::string(folder);
    explorer_refresh_locations(ex);
    explorer_set_dir(ex, path);
    show_alone(s);
    // Comes after show_alone, which clears the focus and would take it away from a name input
    // focused earlier.
    if (mode == explorer_mode_new_file) explorer_start_new(ex, Explorer_New_Kind::File, false);
    start_anim(ex);
    return s;
}

// Without a screen to return to, closing does nothing and the explorer stays up.
void explorer_close(Explorer* ex) {
    if (!ex || !ex->return_screen) return;
    // Hidden now because explorer_open does not do it, and the controls would still cover the
    // explorer the next time.
    if (ex->controls.visible) cheat_hide(&ex->controls);
    Screen* back = ex->return_screen;
    show_alone(back);
    // Follows show_alone, which has just cleared the focus; the editor then takes keys again at
    // once.
    if (back == app_state().file_screen) file_screen_focus_editor(back);
}

}  // namespace qv
