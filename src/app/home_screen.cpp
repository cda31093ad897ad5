/*
 * Builds the start screen as a tree of nodes and turns its clicks and keys into actions.
 * home_screen allocates one Home_State, loads the textures into it, and home_build then creates
 * the tree and stores in the state the nodes that later updates need. Clicks pass through emit to
 * the on_action callback held in the options, while keys are looked up in the keymap and call the
 * explorer, terminal or focus code directly. A custom node, attached to the root after everything
 * else, advances the tagline and frees the state together with the tree. Until that node exists,
 * the state belongs to whoever called home_build.
 */
#include "app/home_screen.h"

#include <charconv>
#include <cstdio>

#include "app/project_slots.h"
#include "app/resources.h"
#include "app/session.h"
#include "screens/explorer.h"
#include "screens/settings_page.h"
#include "screens/terminal_screen.h"
#include "ui/focus.h"
#include "ui/render_gl.h"
#include "ui/text_input.h"
#include "platform/frame_schedule.h"

namespace qv {

namespace {

// The palette is read at the moment of the call, so a style holds the colour that was current
// while its node was being built.
Color pal(int n) { return ui_palette_entry(app_state().ui_palette, n); }
// The given alpha replaces the one in the palette entry and is not multiplied with it: pal(24,
// 0.12f) has alpha 0.12 whatever the entry holds.
Color pal(int n, float alpha) {
    Color c = pal(n);
    c.a = alpha;
    return c;
}
bool all_zero(Color c) { return c.r == 0 && c.g == 0 && c.b == 0 && c.a == 0; }
// Only an entry with all four channels at zero turns into opaque white. Black with alpha 1 is not
// all zero and passes through unchanged.
Color or_white(Color c) { return all_zero(c) ? Color{1, 1, 1, 1} : c; }

// These return pointers into the application state, not copies, so the font sets must stay where
// they are for as long as a text style refers to them.
const Font_Set* title_font() { return &app_state().fonts.title_fonts; }
const Font_Set* display_font() { return &app_state().fonts.display_fonts; }
const Font_Set* mono_font() { return &app_state().fonts.monospace_fonts; }

// The size is in rem and the line height in em of the text. A line height of 0 leaves the default
// of Text_Style in place.
Text_Style text_style(const Font_Set* font, float size_rem, Color color, float line_height_em = 0) {
    Text_Style t;
    t.font = font;
    t.size = rem(size_rem);
    t.color = color;
    if (line_height_em > 0) t.line_height = em(line_height_em);
    return t;
}

Paint linear(Color a, Vec2 start, Color b, Vec2 end) { return Paint{Paint_Kind::Linear, a, b, start, end}; }

Border border_px(float w, Color c) {
    Border b;
    b.width = px(w);
    b.color = c;
    return b;
}

// Zero insets on all four sides stretch the box over its parent, and absolute positioning keeps it
// from taking up room among its siblings.
Style absolute_fill() {
    Style s;
    s.position = Position::Absolute;
    s.inset = edges_all(px(0));
    return s;
}

// An image node when the texture exists; nothing otherwise.
Node* image_if(Node* parent, Texture tex, Length w, Length h, Image_Fit fit, Color tint) {
    // A texture id of 0 stands for a picture that could not be loaded, so a missing icon leaves
    // out its node and the rest of the layout is still built.
    if (tex.id == 0) return nullptr;
    Image_Style st;
    st.width = w;
    st.height = h;
    st.fit = fit;
    st.tint = tint;
    return image(parent, tex, st);
}

// An interactable wrapping `content`, or the content alone when the wrapper cannot be made.
Node* wrap_interactable(Node* parent, Node* content, void* user, void (*on_click)(void*), int32_t tab_index) {
    // Takes over content in both outcomes. Callers pass a content node that has no parent yet, and
    // it either ends up inside the wrapper or is destroyed here.
    Handlers h;
    h.user = user;
    h.on_click = on_click;
    Node* w = interactable(parent, h, true);
    if (!w) {
        // Nothing else owns the content at this point, so it would leak if it were left alone.
        // After a null result the caller must not touch the content pointer again.
        destroy_node(content, nullptr);
        return nullptr;
    }
    node_interactable(w)->tab_index = tab_index;
    insert_child(w, content);
    return w;
}

// The text may point into a local buffer of the caller, as the slot digits do, so a handler that
// needs it later has to copy it before returning. Without an on_action callback the click is
// dropped.
void emit(Home_State* st, int64_t action, std::string_view text) {
    if (!st || !st->options.on_action) return;
    st->options.on_action(st->options.user, action, text);
}

// Layers are added from back to front: the picture, the orbit, four fades, then the grain. The
// fades use palette entry 0, the same colour as the root's background, so the picture melts into
// the page towards its edges.
void build_backdrop(Home_State* st, Node* root) {
    Style s = absolute_fill();
    // The orbit box below is 42rem wide and sits 8rem beyond the top and right edges. Clipping
    // here cuts off that part, leaving 34rem visible in each direction if the window is large
    // enough.
    s.overflow = {Overflow::Hidden, Overflow::Hidden};
    Node* back = box(root, s);
    if (!back) return;
    image_if(back, st->background_texture, percent(100), percent(100), Image_Fit::Cover, pal(24, 0.12f));
    if (st->orbit.id) {
        Style o;
        o.width = rem(42);
        o.height = rem(42);
        o.position = Position::Absolute;
        o.inset.top = rem(-8);
        o.inset.right = rem(-8);
        if (Node* ob = box(back, o)) image_if(ob, st->orbit, rem(42), rem(42), Image_Fit::Contain, pal(6, 0.18f));
    }
    // One gradient of the page colour: a0 is the alpha at start and a1 the alpha at end, with both
    // points given as fractions of the box.
    struct Fade {
        Vec2 start;
        float a0;
        Vec2 end;
        float a1;
    };
    // In order these darken the left, right, top and bottom. The first runs from alpha 0.96 at the
    // left edge to 0 at 64 percent of the width, so halfway along, at 32 percent, it is 0.48. This
    // keeps the strongest cover under the text column on the left.
    const Fade fades[4] = {{{0, 0.5f}, 0.96f, {0.64f, 0.5f}, 0},
                           {{0.45f, 0.5f}, 0, {1, 0.5f}, 0.45f},
                           {{0.5f, 0}, 0.55f, {0.5f, 0.32f}, 0},
                           {{0.5f, 0.55f}, 0, {0.5f, 1}, 0.82f}};
    for (const Fade& f : fades) {
        Style g = absolute_fill();
        g.background = linear(pal(0, f.a0), f.start, pal(0, f.a1), f.end);
        box(back, g);
    }
    if (st->grain_texture.id) {
        Style g = absolute_fill();
        // The raised z index keeps the grain above the fades, which share the same parent and fill
        // the same area.
        g.z_index = 3;
        if (Node* gb = box(back, g))
            image_if(gb, st->grain_texture, percent(100), percent(100), Image_Fit::Stretch, or_white(pal(25)));
    }
}

// The field is a stack of siblings in one box: the input itself, and on top of it the icon, the
// hint and the shortcut chip, each placed absolutely. Their offsets depend on the input's padding,
// so change them together.
void build_search(Home_State* st, Node* column) {
    Style s;
    s.width = percent(100);
    s.height = rem(2.6f);
    s.max_width = rem(32);
    s.margin.top = rem(1.2f);
    Node* search = box(column, s);
    if (!search) return;

    Text_Input_Options o;
    o.style.width = percent(100);
    o.style.height = percent(100);
    // The order is top, right, bottom, left. The 2.4rem on the left clears the icon, which ends at
    // 1.05 + 0.8 = 1.85rem, and the 4.3rem on the right leaves room for the chip.
    o.style.padding = {rem(0.82f), rem(4.3f), rem(0.82f), rem(2.4f)};
    o.style.border = border_px(1, pal(17));
    o.style.background = paint_solid(pal(2));
    o.style.transition = 0.14f;
    o.style.hover.border = border_px(1, pal(18));
    o.style.focused.border = border_px(1, pal(15));
    o.text_style = text_style(display_font(), 0.68f, pal(6), 1.4f);
    o.caret_color = pal(20);
    o.selection_color = pal(19);
    // The input is created without a parent and inserted by hand. It is remembered in the state
    // because the HOME_SEARCH key gives it the focus.
    if (Node* input = text_input(o, "", home_search_changed, st)) {
        insert_child(search, input);
        st->search_input = input;
    }

    if (st->icon_search.id) {
        Style i;
        i.position = Position::Absolute;
        i.inset.top = rem(0.9f);
        i.inset.left = rem(1.05f);
        i.z_index = 2;
        if (Node* ib = box(search, i)) image_if(ib, st->icon_search, rem(0.8f), rem(0.8f), Image_Fit::Contain, pal(10));
    }

    Style p;
    p.position = Position::Absolute;
    // The same top and left distances as the input's padding, so the hint stands where the typed
    // text will begin.
    p.inset.top = rem(0.82f);
    p.inset.left = rem(2.4f);
    p.z_index = 1;
    // Kept so that home_search_changed can bring back the hint's full style after hiding it.
    st->placeholder_style = p;
    if (Node* ph = box(search, p)) {
        st->placeholder = ph;
        text(ph, "Search projects, files, commands\xE2\x80\xA6", text_style(display_font(), 0.68f, pal(10)));
    }

    Style c;
    c.position = Position::Absolute;
    c.inset.top = rem(0.6f);
    c.inset.right = rem(0.8f);
    c.z_index = 2;
    c.padding = {rem(0.18f), rem(0.28f), rem(0.18f), rem(0.28f)};
    c.border = border_px(1, pal(17));
    c.background = paint_solid(pal(0));
    // The chip is a fixed label. Which key really focuses the field is decided by the keymap in
    // home_on_key.
    if (Node* chip = box(search, c)) text(chip, "Ctrl K", text_style(mono_font(), 0.36f, pal(10)));
}

void build_left(Home_State* st, Node* row) {
    Style s;
    s.width = percent(52);
    s.gap.y = rem(0.9f);
    Node* left = box(row, s);
    if (!left) return;

    Style b;
    b.direction = Direction::Row;
    b.align = Align::Center;
    b.gap.x = rem(0.15f);
    if (Node* brand = box(left, b)) {
        if (st->orbit_mark.id) {
            Style m;
            m.margin.top = rem(0.45f);
            if (Node* mb = box(brand, m))
                image_if(mb, st->orbit_mark, rem(3.5f), rem(3.5f), Image_Fit::Contain, or_white(pal(12)));
        }
        text(brand, "Quorvel", text_style(title_font(), 3.6f, pal(6), 0.95f));
    }

    // The node is kept because home_tagline_update replaces its text in place instead of
    // rebuilding the column.
    st->tagline = text(left, home_taglines[0], text_style(title_font(), 1.05f, pal(8), 1.35f));

    build_search(st, left);

    Style r;
    r.direction = Direction::Row;
    r.align = Align::Center;
    r.margin.top = rem(0.1f);
    r.gap.x = rem(1.6f);
    Node* buttons = box(left, r);
    if (!buttons) return;
    int64_t p = int64_t(st->options.projects.size());
    // The buttons follow the right column in tab order even though they are built first. The
    // session card has index 1 and the project rows have 2 up to p, so with 4 projects the buttons
    // get 5, 6 and 7. With none or one there are no rows and they get 2, 3 and 4. The cap keeps
    // the value well inside int32_t.
    int32_t base = int32_t(p < 2 ? 1 : std::min<int64_t>(p, 1 << 20));
    st->button_open_folder =
        home_action_button(st, st->icon_folder, "Open folder\xE2\x80\xA6", home_emit_open_folder, base + 1);
    st->button_new_file = home_action_button(st, st->icon_file_plus, "New file\xE2\x80\xA6", home_emit_new_file, base + 2);
    st->button_settings = home_action_button(st, st->icon_settings, "Settings", home_emit_settings, base + 3);
    // home_action_button returns nodes without a parent, and null when one could not be made, so
    // each is attached here only if it exists.
    for (Node* n : {st->button_open_folder, st->button_new_file, st->button_settings})
        if (n) insert_child(buttons, n);
}

// One text line that never wraps and ends in an ellipsis when it does not fit, so a name of
// any length stays on its row.
Text_Style one_line(Text_Style t) {
    t.wrap = Text_Wrap::None;
    t.max_lines = 1;
    t.ellipsis = Text_Ellipsis::End;
    return t;
}

// A box that lets its text shrink below the text's own width (a long path ends in "…").
Node* clip_box(Node* parent, float grow = 1) {
    Style s;
    s.width = percent(100);
    s.min_width = px(0);
    s.grow = grow;
    s.shrink = 1;
    s.overflow.x = Overflow::Hidden;
    return box(parent, s);
}

// Shows one of three states: the first project, an offer to resume the last session, or nothing
// open. home_emit_item makes the same choice in the same order when the card is clicked, so a
// change to one must be made in the other, or the card would promise something its click does not
// do.
void build_session_card(Home_State* st, Node* right) {
    const std::vector<Home_Project>& projects = st->options.projects;
    Style s;
    s.width = percent(100);
    s.max_width = rem(26);
    s.border = border_px(1, pal(17));
    s.background = linear(pal(3), {0, 0}, pal(2), {1, 1});
    s.overflow = {Overflow::Hidden, Overflow::Hidden};
    s.transition = 0.18f;
    s.hover.background = linear(pal(4), {0, 0}, pal(3), {1, 1});
    Border hb = s.border;
    hb.color = pal(18);
    s.hover.border = hb;
    s.focused.border = border_px(1, pal(15));
    Node* card = box(nullptr, s);
    if (!card) return;

    Style in;
    in.width = percent(100);
    in.padding = edges_all(rem(1.5f));
    in.gap.y = rem(0.55f);
    Node* inner = box(card, in);

    // If the inner box cannot be made, the card stays empty but is still wrapped below and keeps
    // its click.
    if (inner) {
        Style top;
        top.width = percent(100);
        top.direction = Direction::Row;
        top.justify = Justify::Space_Between;
        top.align = Align::Center;
        Node* top_row = box(inner, top);
        if (top_row) {
            // The marker is shown only when there is neither a project nor a session to resume.
            // With a resumable session, or a project whose opened text is empty, the top row stays
            // without text.
            if (projects.empty() && !st->options.can_resume) {
                Style m;
                m.direction = Direction::Row;
                m.align = Align::Center;
                m.gap.x = rem(0.28f);
                if (Node* mark = box(top_row, m)) {
                    text(mark, "\xE2\x80\xA2", text_style(mono_font(), 0.38f, pal(10)));
                    text(mark, "NO SESSION", text_style(mono_font(), 0.45f, pal(10)));
                }
            } else if (!projects.empty() && !projects.front().opened.empty()) {
                text(top_row, projects.front().opened, text_style(mono_font(), 0.38f, pal(10)));
            }
        }

        // The views refer to string literals or to the projects held in the state, so the strings
        // themselves are not copied here.
        std::string_view title, subtitle;
        if (!projects.empty()) {
            title = projects.front().name;
            subtitle = projects.front().root;
        } else if (st->options.can_resume) {
            title = "Resume last session.";
            subtitle = "Restore your projects and active file.";
        } else {
            title = "Nothing open yet.";
            subtitle = "Open a folder to get started.";
        }
        if (Node* c = clip_box(inner, 0)) text(c, title, one_line(text_style(display_font(), 1.15f, pal(6), 1.2f)));
        if (Node* c = clip_box(inner, 0)) text(c, subtitle, one_line(text_style(mono_font(), 0.46f, pal(10), 1.3f)));

        Style d;
        d.width = percent(100);
        d.height = px(1);
        d.margin.top = d.margin.bottom = rem(0.35f);
        d.background = paint_solid(pal(17));
        box(inner, d);

        Style dr;
        dr.width = percent(100);
        dr.direction = Direction::Row;
        dr.justify = Justify::Space_Between;
        dr.align = Align::Center;
        dr.gap.x = rem(1);
        if (Node* detail = box(inner, dr)) {
            Style cs;
            cs.direction = Direction::Row;
            cs.align = Align::Center;
            cs.gap.x = rem(1);
            // Shrinking, a zero minimum width and clipping together let long file or branch names
            // give way, so they do not push the arrow out of the card.
            cs.shrink = 1;
            cs.min_width = px(0);
            cs.overflow.x = Overflow::Hidden;
            if (Node* cards = box(detail, cs)) {
                // home_build_card hands back a node without a parent, or null, which is skipped.
                auto add = [&](Node* n) {
                    if (n) insert_child(cards, n);
                };
                if (!projects.empty()) {
                    add(home_build_card(st->icon_file, projects.front().file, pal(8)));
                    add(home_build_card(st->icon_branch, projects.front().branch, pal(10)));
                } else if (st->options.can_resume) {
                    add(home_build_card(st->icon_folder, "Last session", pal(8)));
                } else {
                    add(home_build_card(st->icon_folder, "Open folder\xE2\x80\xA6", pal(8)));
                }
            }
            image_if(detail, st->icon_arrow_right, rem(0.8f), rem(0.8f), Image_Fit::Contain, pal(12));
        }
    }
    // The card is wrapped only once its contents are complete, and with tab index 1 it is the
    // first stop on the screen.
    st->session_card = wrap_interactable(right, card, st, home_emit_item, 1);
}

void build_project_list(Home_State* st, Node* right) {
    const std::vector<Home_Project>& projects = st->options.projects;
    Style s;
    s.width = percent(100);
    s.max_width = rem(26);
    s.gap.y = rem(0.15f);
    Node* list = box(right, s);
    if (!list) return;
    Style h;
    h.width = percent(100);
    h.padding = {rem(0.1f), rem(0.55f), rem(0.1f), rem(0.55f)};
    if (Node* header = box(list, h)) text(header, "RECENT PROJECTS", text_style(mono_font(), 0.38f, pal(10)));

    // Starts at 1 because project 0 is already shown in the session card.
    for (size_t k = 1; k < projects.size(); ++k) {
        const Home_Project& p = projects[k];
        // Each row's data lives in its own allocation because the click handler keeps a raw
        // pointer to it. When st->rows grows, only the unique_ptrs move and the Home_Row stays at
        // its address.
        auto row = std::make_unique<Home_Row>();
        row->state = st;
        row->slot = p.slot;
        row->name = p.name;
        row->root = p.root;

        Style r;
        r.width = percent(100);
        r.direction = Direction::Row;
        r.justify = Justify::Space_Between;
        r.align = Align::Center;
        r.gap.x = rem(0.8f);
        r.padding = {rem(0.35f), rem(0.55f), rem(0.35f), rem(0.55f)};
        r.border = border_px(1, pal(27));
        r.transition = 0.14f;
        r.hover.background = paint_solid(pal(6, 0.035f));
        // The hover border keeps the one-pixel width and changes only its colour, so the row's
        // contents do not shift under the pointer.
        Border hb = r.border;
        hb.color = pal(17);
        r.hover.border = hb;
        r.focused.border = border_px(1, pal(15));
        Node* content = box(nullptr, r);
        if (!content) continue;

        Style c;
        // The name and path get 74 percent of the row, which leaves the rest for the opened text
        // beside them.
        c.width = percent(74);
        c.min_width = px(0);
        c.shrink = 1;
        c.gap.y = rem(0.12f);
        c.overflow.x = Overflow::Hidden;
        if (Node* col = box(content, c)) {
            Text_Style name = one_line(text_style(display_font(), 0.56f, pal(7), 1.2f));
            name.hover_color = pal(6);
            name.focused_color = pal(6);
            if (Node* cb = clip_box(col, 0)) text(cb, p.name, name);
            if (Node* cb = clip_box(col, 0)) text(cb, p.root, one_line(text_style(mono_font(), 0.4f, pal(10), 1.2f)));
        }
        text(content, p.opened, text_style(mono_font(), 0.36f, pal(10)));

        // The first row listed has k = 1 and gets index 2, right after the session card.
        // build_left relies on this numbering, and on the same cap, to place the buttons after the
        // last row.
        int32_t tab = int32_t(std::min<size_t>(k + 1, size_t(1) << 20));
        // The row is stored only when its node exists, so row_nodes and rows keep matching
        // indices. On failure the row is freed at the end of the iteration, and no handler is left
        // pointing at it. A skipped project means that an index here need not be k - 1.
        if (Node* w = wrap_interactable(list, content, row.get(), home_emit_recent, tab)) {
            st->row_nodes.push_back(w);
            st->rows.push_back(std::move(row));
        }
    }
}

void build_right(Home_State* st, Node* row) {
    Style s;
    s.width = percent(41);
    s.height = percent(100);
    s.justify = Justify::Center;
    s.align = Align::Center;
    s.gap.y = rem(0.9f);
    Node* right = box(row, s);
    if (!right) return;
    build_session_card(st, right);
    // A single project is already covered by the card, so the list needs at least two.
    if (st->options.projects.size() >= 2) build_project_list(st, right);
}

}  // namespace

// Returns a clickable node without a parent, which the caller must insert into a tree or destroy.
// The state is passed as the click's user pointer, so on_click has to expect a Home_State. Null
// means nothing was left behind.
Node* home_action_button(Home_State* st, Texture icon, std::string_view label, void (*on_click)(void*),
                         int32_t tab_index) {
    Style s;
    s.direction = Direction::Row;
    s.align = Align::Center;
    s.transition = 0.14f;
    s.padding = {rem(0.28f), rem(0.45f), rem(0.28f), rem(0.45f)};
    s.border = border_px(1, pal(27));
    s.gap.x = rem(0.42f);
    s.hover.background = paint_solid(pal(6, 0.045f));
    s.pressed.background = paint_solid(pal(6, 0.07f));
    s.focused.border = border_px(1, pal(15));
    Node* row = box(nullptr, s);
    if (!row) return nullptr;
    image_if(row, icon, rem(0.78f), rem(0.78f), Image_Fit::Contain, pal(10));
    Text_Style t = text_style(display_font(), 0.58f, pal(8), 1.2f);
    t.hover_color = pal(6);
    t.focused_color = pal(6);
    text(row, label, t);
    return wrap_interactable(nullptr, row, st, on_click, tab_index);
}

// Builds an icon and a label in one colour, with no click handler of its own. The node has no
// parent, so the caller must insert it. The label is held to one line and the box may shrink, so a
// long name ends in an ellipsis.
Node* home_build_card(Texture icon, std::string_view label, Color color) {
    Style s;
    s.direction = Direction::Row;
    s.align = Align::Center;
    s.gap.x = rem(0.35f);
    s.min_width = px(0);
    s.shrink = 1;
    s.overflow.x = Overflow::Hidden;
    Node* row = box(nullptr, s);
    if (!row) return nullptr;
    image_if(row, icon, rem(0.65f), rem(0.65f), Image_Fit::Contain, color);
    text(row, label, one_line(text_style(mono_font(), 0.46f, color, 1.2f)));
    return row;
}

// With a null state only the bare root with its background and text style is returned. Otherwise a
// returned root owns the state through its custom node, while a null result leaves the state with
// the caller, who must free it.
Node* home_build(Home_State* st) {
    Style rs;
    rs.width = percent(100);
    rs.height = percent(100);
    rs.background = paint_solid(pal(0));
    rs.text = text_style(display_font(), 0.62f, pal(6), 1.4f);
    Node* root = box(nullptr, rs);
    if (!root || !st) return root;

    build_backdrop(st, root);

    Style cs;
    cs.width = percent(100);
    cs.height = percent(100);
    cs.padding = {rem(2.5f), rem(3), rem(1.5f), rem(3)};
    if (Node* content = box(root, cs)) {
        Style mr;
        mr.width = percent(100);
        mr.direction = Direction::Row;
        mr.align = Align::Center;
        mr.gap.x = rem(3);
        // The row takes the spare height, which holds the version text at the bottom of the page.
        mr.grow = 1;
        if (Node* main_row = box(content, mr)) {
            build_left(st, main_row);
            build_right(st, main_row);
        }
        char version[32];
        // The output is limited to the buffer, so a version string too long for it is cut to 31
        // characters in total, including the v.
        std::snprintf(version, sizeof version, "v%s", home_version);
        text(content, version, text_style(mono_font(), 0.38f, pal(10)));
    }

    // Attached last, so an earlier failure cannot free the state while the builders still write to
    // it.
    Custom_Data cd;
    cd.user = st;
    cd.update = home_tagline_update;
    cd.destroy = home_destroy;
    if (!custom(root, cd)) {
        // Without the custom node nothing would free the state with the tree.
        destroy_node(root, nullptr);
        return nullptr;
    }
    return root;
}

// Returns null when the state, the tree or the screen cannot be made, and frees what was built up
// to then. The options are copied into the state, but the objects their pointers refer to, such as
// user, must outlive the screen.
Screen* home_screen(const Home_Options& options) {
    auto* st = new (std::nothrow) Home_State;
    if (!st) return nullptr;
    st->options = options;
    std::vector<Image_Request> images = home_image_requests(options.background);
    // Position i here receives the texture for request i of home_image_requests, from the
    // background at 0 to the settings icon at 10. The loop runs over the requests, so adding one
    // without a matching entry here would write through a pointer read past the end of the array.
    Texture* slots[] = {&st->background_texture, &st->grain_texture, &st->orbit, &st->orbit_mark,
                        &st->icon_search, &st->icon_folder, &st->icon_file, &st->icon_file_plus,
                        &st->icon_branch, &st->icon_arrow_right, &st->icon_settings};
    for (size_t i = 0; i < images.size(); ++i) *slots[i] = image_cache_texture(images[i]);
    Node* root = home_build(st);
    if (!root) {
        // The tree was not completed, so no custom node owns the state and it has to be freed by
        // hand. In the failure case further down the tree does own it, and a second call to
        // home_destroy there would free it twice.
        home_destroy(st);
        return nullptr;
    }
    Screen* s = make_screen(root, nullptr, 0, true, false, st, home_on_key, nullptr, false);
    if (!s) destroy_node(root, nullptr);  // frees the state through the custom node
    return s;
}

std::vector<Image_Request> home_image_requests(std::string_view background) {
    // In the order of home_screen's texture fields.
    auto svg = [](const char* name, int32_t size) { return Image_Request{Image_Request::Svg, name, size, size}; };
    return {Image_Request{Image_Request::Picture, std::string(background)},
            Image_Request{Image_Request::Grain},
            svg("demo/orbit.svg", 1024),
            svg("brand/orbit-mark.svg", 128),
            svg("icons/search.svg", 40),
            svg("icons/folder.svg", 40),
            svg("icons/file.svg", 40),
            svg("icons/file-plus.svg", 40),
            svg("icons/branch.svg", 40),
            svg("icons/arrow-right.svg", 40),
            svg("icons/settings.svg", 40)};
}

// The cast is unchecked: it holds only for a screen made by home_screen, which passes its
// Home_State as the user pointer.
Home_State* home_state(Screen* screen) { return screen ? static_cast<Home_State*>(screen->user) : nullptr; }

// Called when the search text changes, and uses the text only to decide whether the hint is
// visible.
void home_search_changed(void* user, std::string_view text) {
    auto* st = static_cast<Home_State*>(user);
    if (!st || !st->placeholder) return;
    Box_Data* b = node_box(st->placeholder);
    if (!b) return;
    Display want = text.empty() ? st->placeholder_style.display : Display::None;
    // Most keystrokes change nothing here: going from "a" to "ab" leaves the hint hidden, so the
    // node is not marked dirty again.
    if (b->style.display == want) return;
    // The whole saved style is put back before display is set, so any other change made to the
    // placeholder's style in the meantime is lost.
    b->style = st->placeholder_style;
    b->style.display = want;
    mark_dirty(st->placeholder);
}

void home_emit_open_folder(void* user) { emit(static_cast<Home_State*>(user), home_action_open_folder, {}); }
void home_emit_new_file(void* user) { emit(static_cast<Home_State*>(user), home_action_new_file, {}); }
void home_emit_settings(void* user) { emit(static_cast<Home_State*>(user), home_action_settings, {}); }

// Actions carry their argument as text, so the slot is written as decimal digits and read back by
// home_action_slot. Slot 3 becomes the one-character view "3", with no terminating zero.
void home_emit_recent(void* user) {
    auto* row = static_cast<Home_Row*>(user);
    if (!row) return;
    // A 64-bit integer needs at most 20 characters with its sign, so the conversion fits and its
    // error code is not checked.
    char digits[24];
    auto r = std::to_chars(digits, digits + sizeof digits, row->slot);
    emit(row->state, home_action_switch_slot, std::string_view(digits, size_t(r.ptr - digits)));
}

// Follows the same order as build_session_card: the first project, then the session to resume,
// then opening a folder.
void home_emit_item(void* user) {
    auto* st = static_cast<Home_State*>(user);
    if (!st) return;
    if (!st->options.projects.empty()) {
        char digits[24];
        auto r = std::to_chars(digits, digits + sizeof digits, st->options.projects.front().slot);
        emit(st, home_action_switch_slot, std::string_view(digits, size_t(r.ptr - digits)));
    } else if (st->options.can_resume) {
        emit(st, home_action_restore_session, {});
    } else {
        emit(st, home_action_open_folder, {});
    }
}

void home_tagline_update(void* user, float dt) {
    auto* st = static_cast<Home_State*>(user);
    // Written as a negation so that a NaN step is rejected along with zero and negative ones. A
    // NaN added to the elapsed time would stay there.
    if (!st || !(dt > 0)) return;
    st->tagline_elapsed += dt;
    if (st->tagline_elapsed < home_tagline_seconds) {
        // Asks for a frame at the moment the next change is due, so the tagline does not depend on
        // other activity to redraw. If the interval were 5 seconds with 2 gone, the wake would be
        // set 3 seconds ahead.
        frame_wake_after(double(home_tagline_seconds - st->tagline_elapsed));
        return;
    }
    // Time beyond the interval is dropped and not carried over, so a very long frame moves on by
    // one tagline and does not skip several.
    st->tagline_elapsed = 0;
    // Wraps from 3 back to 0. The 4 must match the number of entries in home_taglines.
    st->tagline_index = (st->tagline_index + 1) % 4;
    if (!node_text(st->tagline)) return;
    set_text(st->tagline, home_taglines[st->tagline_index]);
    // A selection in the tagline was made against the old text, so it is cleared once the text has
    // been replaced. Selections in other nodes are left alone.
    if (Input_State* in = node_input_state(st->tagline); in && in->text_selected_node == st->tagline) {
        in->text_selected_node = nullptr;
        in->text_select_moved = false;
    }
}

// Reached through the custom node when the tree is destroyed, or directly from home_screen when
// the build failed. Deleting the state also frees the Home_Row objects that click handlers point
// to, so no row may be clicked after this.
void home_destroy(void* user) {
    auto* st = static_cast<Home_State*>(user);
    if (!st) return;
    delete st;
}

// Takes a snapshot: the project list is copied, so later changes to app.home_projects do not reach
// a screen already built from these options.
Home_Options app_home_options() {
    App_State& app = app_state();
    Home_Options o;
    o.projects = app.home_projects;
    // Resuming is offered only while a stored session exists that has not been restored yet.
    o.can_resume = app.session_existed && !app.session_restored;
    o.background = "demo/aurora.png";
    o.main_window = &app.main_window;
    // home_handle_action casts this pointer back to App_State, so user and on_action have to be
    // changed together.
    o.user = &app;
    o.on_action = home_handle_action;
    return o;
}

// Falls back to the active slot unless the whole text is one number. "12" gives 12, while "",
// "12x" and a number too large for 64 bits all give app.active_slot.
int64_t home_action_slot(const App_State& app, std::string_view text) {
    int64_t parsed = 0;
    if (text.empty()) return app.active_slot;
    auto r = std::from_chars(text.data(), text.data() + text.size(), parsed, 10);
    // The second test catches trailing characters: from_chars accepts the 12 in "12x" without an
    // error and stops at the x.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return app.active_slot;
    return parsed;
}

// Receives what emit sends when the options come from app_home_options. Only the slot switch reads
// the text, and an unknown action is ignored.
void home_handle_action(void* user, int64_t action, std::string_view text) {
    auto* app = static_cast<App_State*>(user);
    if (!app) return;
    switch (action) {
    case home_action_switch_slot: app_clone_project_slot(home_action_slot(*app, text)); break;
    case home_action_restore_session: restore_session(); break;
    case home_action_open_folder: explorer_open(explorer_mode_open_folder, app->profile_folder, app->home_screen); break;
    case home_action_new_file: explorer_open(explorer_mode_new_file, app->profile_folder, app->home_screen); break;
    case home_action_settings: settings_open(app->home_screen); break;
    default: break;
    }
}

// Returns true only when the key led to one of the actions below. A key without a binding, or
// bound to an action not listed here, returns false. These actions work on the application state
// directly and do not go through options.on_action.
bool home_on_key(void* user, int32_t key, int32_t mods) {
    auto* st = static_cast<Home_State*>(user);
    if (!st) return false;
    App_State& app = app_state();
    std::optional<Key_Action> action = keymap_lookup(app.keymap, Key_Mode::Home, key, uint32_t(mods));
    if (!action) return false;
    switch (*action) {
    case Key_Action::NEW_FILE: explorer_open(explorer_mode_new_file, app.profile_folder, app.home_screen); return true;
    case Key_Action::OPEN_FOLDER:
        explorer_open(explorer_mode_open_folder, app.profile_folder, app.home_screen);
        return true;
    case Key_Action::BROWSE_FILES: explorer_open(explorer_mode_browse, app.profile_folder, app.home_screen); return true;
    case Key_Action::OPEN_TERMINAL: terminal_screen_open(app.profile_folder, app.home_screen); return true;
    case Key_Action::HOME_SEARCH: set_focus(st->search_input); return true;
    default: return false;
    }
}

void go_home_screen() {
    App_State& app = app_state();
    Screen* home = app.home_screen;
    // Does nothing if there is no home screen or it has no window. The window is also checked for
    // being live, since a non-null pointer alone does not show that it is still open.
    if (!home || !home->_window || !window_is_live(home->_window)) return;
    screen_show_alone(home);
}

}  // namespace qv
