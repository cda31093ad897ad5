// The screen's node tree: root, background, workspace with the top bar, the pane container and
// the status bar, the nodes of one editor pane, the update node, and the small builders.
#include <cmath>

#include "screens/file_screen/file_fuzzy.h"
#include "screens/file_screen/file_input.h"
#include "screens/file_screen/file_palette.h"
#include "screens/file_screen/file_lsp.h"
#include "screens/file_screen/file_screen.h"
#include "screens/file_screen/file_tree_util.h"
#include "ui/node.h"

namespace qv {

using namespace fpal;

Text_Style text_style_of(const Font_Set* font, float size_rem, Color color, float line_em) {
    Text_Style t;
    t.font = font;
    t.size = rem(size_rem);
    t.color = color;
    t.line_height = em(line_em);
    t.wrap = Text_Wrap::None;
    return t;
}

// Takes ownership of child in every case: it goes into parent, or is destroyed when parent is
// null. A null child is passed through as null. This lets builders nest add(parent, box(...))
// without checks, since a failed parent makes each later step under it return null instead of
// leaking. After a call that may have had a null parent, use the returned pointer and not the one
// passed in, which may already be freed.
Node* add(Node* parent, Node* child) {
    if (!child) return nullptr;
    if (!parent) {
        destroy_node(child, nullptr);
        return nullptr;
    }
    insert_child(parent, child);
    return child;
}

// The text node is created detached and then handed to add, so a null parent frees it and the
// result is null. Label fields assigned from this call are therefore either attached nodes or
// null.
Node* add_text(Node* parent, std::string_view s, const Text_Style& style) {
    Node* n = text(nullptr, s, style);
    return add(parent, n);
}

Style row_style(float gap_rem, Align align) {
    Style s;
    s.direction = Direction::Row;
    s.align = align;
    s.gap = {rem(gap_rem), rem(gap_rem)};
    return s;
}

Style column_style(float gap_rem) {
    Style s;
    s.direction = Direction::Column;
    s.gap = {rem(gap_rem), rem(gap_rem)};
    return s;
}

// The focus border has the same 1 px width as the transparent border both callers give the box at
// rest, so focus changes its color and not its width. The two alphas are opacities of the text
// color laid over whatever is behind: 0.045 on hover and 0.07 while pressed.
static void set_hover_pressed(Style& s, float hover_a, float pressed_a) {
    s.hover.background = paint_solid(alpha(text(), hover_a));
    s.pressed.background = paint_solid(alpha(text(), pressed_a));
    Border fb;
    fb.width = px(1);
    fb.color = text_bright();
    s.focused.border = fb;
}

static Border border_of(Color c) {
    Border b;
    b.width = px(1);
    b.color = c;
    return b;
}

// Returns a detached node; the caller has to insert it or destroy it.
Node* file_build_text(std::string_view label) {
    return text(nullptr, label, text_style_of(mono_font(), 0.4f, text_mix_61(), 1.2f));
}

// Takes ownership of content: when the interactable can't be made, content is destroyed here, so
// the caller has nothing to clean up. A null content still gives a valid interactable, only
// without a child. The user pointer is what click receives and has to outlive the node.
static Node* wrap_interactable(Node* content, void* user, void (*click)(void*), bool focusable, int32_t tab,
                               Cursor cursor) {
    Handlers h;
    h.user = user;
    h.on_click = click;
    Node* i = interactable(h, focusable, false, tab, cursor);
    if (!i) {
        if (content) destroy_node(content, nullptr);
        return nullptr;
    }
    add(i, content);
    return i;
}

// Takes ownership of label, and destroys it if the box can't be made. The screen is passed as the
// click's user pointer, so click must cast it back to File_Screen.
Node* file_build_bar_button(File_Screen* fs, void (*click)(void*), float max_width_rem, Node* label) {
    Style s = row_style(0, Align::Center);
    s.justify = Justify::Center;
    // Together with the hidden horizontal overflow below, this cap keeps a long name from pushing
    // the rest of the bar aside: the project button stops at 9 rem and the path button at 13 rem,
    // and the text beyond that is clipped.
    s.max_width = rem(max_width_rem);
    s.padding = {rem(0.16f), rem(0.35f), rem(0.16f), rem(0.35f)};
    s.border = border_of(transparent());
    s.overflow.x = Overflow::Hidden;
    s.transition = 0.14f;
    set_hover_pressed(s, 0.045f, 0.07f);
    Node* b = box(nullptr, s);
    if (!b) {
        if (label) destroy_node(label, nullptr);
        return nullptr;
    }
    add(b, label);
    return wrap_interactable(b, fs, click, true, 0, Cursor::Pointer);
}

Node* file_build_button(void* user, std::string_view label, void (*click)(void*), bool primary, bool danger,
                        int32_t tab_index) {
    // The defaults describe the plain button; hover and pressed have none, so each branch below
    // must set both. Primary is tested first, so a button flagged both primary and danger is drawn
    // as primary.
    Color bg = transparent(), bd = transparent(), fg = text_mix_27(), ffg = text(), hover, pressed;
    if (primary) {
        bg = accent(), bd = accent(), fg = bg_primary(), ffg = bg_primary();
        hover = accent_light(), pressed = accent_dark();
    } else if (danger) {
        bd = error(), fg = error(), ffg = error();
        hover = alpha(error(), 0.09f), pressed = alpha(error(), 0.14f);
    } else {
        hover = alpha(text(), 0.05f), pressed = alpha(text(), 0.08f);
    }
    Style s = row_style(0, Align::Center);
    s.justify = Justify::Center;
    s.min_width = rem(5.4f);
    s.padding = {rem(0.42f), rem(0.9f), rem(0.42f), rem(0.9f)};
    s.border = border_of(bd);
    s.background = paint_solid(bg);
    s.transition = 0.14f;
    s.hover.background = paint_solid(hover);
    s.pressed.background = paint_solid(pressed);
    s.focused.border = border_of(text_bright());
    Node* b = box(nullptr, s);
    if (!b) return nullptr;
    Text_Style ts = text_style_of(display_font(), 0.56f, fg, 1.0f);
    // Only the plain variant changes its text color on focus; for primary and danger the focus
    // color equals the resting one, and the border alone shows the focus.
    ts.focused_color = ffg;
    add_text(b, label, ts);
    return wrap_interactable(b, user, click, true, tab_index, Cursor::Pointer);
}

static void file_ignore_pointer(void*, const Pointer_Event*) {}

// Builds a detached, unfocusable interactable around a transparent box that fills its parent. Its
// pointer handler is set but does nothing, so user is stored without being read by it.
Node* file_build_button_box(void* user) {
    Handlers h;
    h.user = user;
    h.on_pointer = file_ignore_pointer;
    h.suppress_defaults = true;
    h.preserve_focus = true;
    Node* i = interactable(h, false, false, 0, Cursor::Pointer);
    if (!i) return nullptr;
    Style s;
    s.width = percent(100);
    s.height = percent(100);
    s.background = paint_solid(transparent());
    add(i, box(nullptr, s));
    return i;
}

static void file_home_click(void* user) {
    auto* fs = static_cast<File_Screen*>(user);
    // The go_home callback is optional; without one, a click on Home does nothing.
    if (fs && fs->options.go_home) fs->options.go_home();
}

static void file_project_button_click(void* user) {
    auto* fs = static_cast<File_Screen*>(user);
    if (fs) file_fuzzy_show(fs, Fuzzy_Mode::Switch_Project);
}
static void file_path_button_click(void* user) {
    auto* fs = static_cast<File_Screen*>(user);
    if (fs) file_open_explorer(fs, 0, file_browse_folder(fs));
}

// The user pointer here is the pane's own context and not the screen, because the handler has to
// know which pane was clicked. The other click handlers of the bars receive the File_Screen
// itself, so the two kinds can't be swapped.
static void file_pane_header_click(void* user) {
    auto* ctx = static_cast<Pane_Handler_Context*>(user);
    if (ctx && ctx->screen) file_pane_activate(ctx->screen, ctx->pane, true);
}

// The order of the add calls is the order from left to right: home, breadcrumb, spacer, branch.
// The project, path and branch labels are kept in the screen so that their text can be changed
// without rebuilding the bar.
static Node* build_top_bar(File_Screen* fs) {
    Style bar = row_style(0.8f, Align::Center);
    bar.width = percent(100);
    bar.padding = {px(0), rem(0.6f), rem(0.6f), rem(0.6f)};
    Node* top = box(nullptr, bar);
    if (!top) return nullptr;

    // Home button.
    Style hb = row_style(0.35f, Align::Center);
    hb.padding = {rem(0.2f), rem(0.35f), rem(0.2f), rem(0.35f)};
    hb.border = border_of(transparent());
    hb.transition = 0.14f;
    set_hover_pressed(hb, 0.045f, 0.07f);
    Node* home_box = box(nullptr, hb);
    // The image call gets its parent directly and not through add, so a null box has to be kept
    // away from it here. An icon id of 0 means no texture, and the button then shows only its
    // text.
    if (home_box) {
        if (fs->home_icon.id != 0) {
            Image_Style is;
            is.width = rem(0.7f);
            is.height = rem(0.7f);
            is.fit = Image_Fit::Contain;
            is.tint = text_mix_61();
            image(home_box, fs->home_icon, is);
        }
        Text_Style ts = text_style_of(display_font(), 0.5f, text_mix_61(), 1.2f);
        ts.hover_color = text();
        ts.focused_color = text();
        add_text(home_box, "Home", ts);
    }
    add(top, wrap_interactable(home_box, fs, file_home_click, true, 0, Cursor::Pointer));

    // Breadcrumb.
    Node* crumb = add(top, box(nullptr, row_style(0.25f, Align::Center)));
    Text_Style pl = text_style_of(display_font(), 0.5f, text_mix_10(), 1.2f);
    pl.hover_color = text();
    pl.focused_color = text();
    fs->project_label = text(nullptr, fs->summary.name, pl);
    add(crumb, file_build_bar_button(fs, file_project_button_click, 9, fs->project_label));
    add_text(crumb, "/", text_style_of(mono_font(), 0.5f, text_mix_61(), 1.2f));
    Text_Style pa = text_style_of(mono_font(), 0.5f, text_mix_46(), 1.2f);
    pa.hover_color = text_mix_10();
    pa.focused_color = text_mix_10();
    fs->path_label = text(nullptr, fs->summary.file_path, pa);
    add(crumb, file_build_bar_button(fs, file_path_button_click, 13, fs->path_label));
    // With no crumb, add has destroyed both buttons together with the labels inside them, so the
    // two pointers stored above would dangle.
    if (!crumb) fs->project_label = fs->path_label = nullptr;

    // An empty box that grows takes all the free width, which pushes the branch group to the right
    // edge.
    Style spacer;
    spacer.grow = 1;
    add(top, box(nullptr, spacer));

    Node* branch = add(top, box(nullptr, row_style(0.35f, Align::Center)));
    if (branch && fs->branch_icon.id != 0) {
        Image_Style is;
        is.width = rem(0.6f);
        is.height = rem(0.6f);
        is.fit = Image_Fit::Contain;
        is.tint = text_mix_61();
        image(branch, fs->branch_icon, is);
    }
    fs->branch_label = add_text(branch, fs->summary.branch, text_style_of(mono_font(), 0.4f, text_mix_61(), 1.0f));
    return top;
}

static Node* separator_line() {
    Style s;
    s.width = percent(100);
    s.height = px(1);
    s.background = paint_solid(border());
    return box(nullptr, s);
}

// Builds the bar under a separator line, with a left and a right group held apart by
// Space_Between. The label nodes are stored in the screen as they are made; the texts given here
// are only starting values.
static Node* build_status_bar(File_Screen* fs) {
    Style col;
    col.width = percent(100);
    Node* bottom = box(nullptr, col);
    if (!bottom) return nullptr;
    add(bottom, separator_line());
    Style sr = row_style(1, Align::Center);
    sr.width = percent(100);
    sr.padding = {rem(0.5f), rem(0.6f), rem(0.5f), rem(0.6f)};
    sr.justify = Justify::Space_Between;
    Node* status = add(bottom, box(nullptr, sr));

    Node* left = add(status, box(nullptr, row_style(1.1f, Align::Center)));
    Node* mode_row = add(left, box(nullptr, row_style(0.5f, Align::Center)));
    Text_Style small = text_style_of(mono_font(), 0.4f, text_mix_61(), 1.2f);
    fs->mode_label = add_text(mode_row, "NORMAL", text_style_of(mono_font(), 0.4f, text_mix_46(), 1.2f));
    fs->language_label = add_text(mode_row, fs->summary.language, small);

    Node* lsp_row = add(left, box(nullptr, row_style(0.45f, Align::Center)));
    fs->lsp_label_style = small;
    fs->lsp_label = add_text(lsp_row, "", small);
    // The style is stored in the screen and the node is built from that copy, so the two agree
    // from the start. Changing display later needs the whole style, not just that one field. The
    // notice and unsaved groups below follow the same pattern, and all three start hidden.
    fs->server_group_style = row_style(0, Align::Center);
    fs->server_group_style.display = Display::None;
    fs->server_group = add(lsp_row, box(nullptr, fs->server_group_style));
    fs->server_label = add_text(fs->server_group, "", small);

    fs->notice_group_style = row_style(0.85f, Align::Center);
    fs->notice_group_style.display = Display::None;
    fs->notice_group = add(left, box(nullptr, fs->notice_group_style));
    Style chip = row_style(0, Align::Center);
    chip.padding = {rem(0.05f), rem(0.15f), rem(0.05f), rem(0.15f)};
    chip.border = border_of(transparent());
    chip.focused.border = border_of(text_bright());
    Node* chip_box = box(nullptr, chip);
    fs->diagnostics_label = add_text(chip_box, "", small);
    // The chip sits inside the notice group, so it can't be seen or clicked while that group is
    // hidden. The label was put into chip_box first, and wrapping then hands the box and its label
    // over to the interactable.
    fs->diagnostics_chip =
        add(fs->notice_group, wrap_interactable(chip_box, fs, file_diagnostics_panel_toggle, true, 0, Cursor::Pointer));
    fs->notice_label = add_text(fs->notice_group, "", text_style_of(mono_font(), 0.4f, warning(), 1.2f));

    fs->unsaved_group_style = row_style(0, Align::Center);
    fs->unsaved_group_style.display = Display::None;
    fs->unsaved_group = add(left, box(nullptr, fs->unsaved_group_style));
    fs->unsaved_label = add_text(fs->unsaved_group, "UNSAVED", text_style_of(mono_font(), 0.4f, warning(), 1.2f));

    Node* right = add(status, box(nullptr, row_style(0.9f, Align::Center)));
    fs->cursor_label = add_text(right, "Ln 1, Col 1", text_style_of(mono_font(), 0.4f, text_mix_46(), 1.2f));
    add_text(right, "Spaces: 4", small);
    add_text(right, "UTF-8", small);
    // A surface that is already active when the bar is built has to be pointed at the new label;
    // otherwise it would keep whatever pointer it held before.
    if (fs->active_surface) fs->active_surface->cursor_label = fs->cursor_label;
    return bottom;
}

// Returns null only when the root itself fails. Any later failure just leaves out that branch,
// because add drops children of a null parent. The order of the sections matters, as the last one
// has to stay last.
Node* file_screen_build(File_Screen* fs) {
    Style rs;
    rs.width = percent(100);
    rs.height = percent(100);
    rs.background = paint_solid(bg_primary());
    rs.overflow = {Overflow::Hidden, Overflow::Hidden};
    rs.text = text_style_of(display_font(), 0.62f, text(), 1.4f);
    Node* root = box(nullptr, rs);
    if (!root) return nullptr;

    // 1. Background.
    Style layer;
    layer.position = Position::Absolute;
    layer.inset = edges_all(px(0));
    layer.overflow = {Overflow::Hidden, Overflow::Hidden};
    Node* bg = add(root, box(nullptr, layer));
    Style grad;
    grad.position = Position::Absolute;
    grad.inset = edges_all(px(0));
    // The gradient runs straight down, from (0.5, 0) at the top center to (0.5, 1) at the bottom
    // center, and ends in the root's own background color.
    grad.background = Paint{Paint_Kind::Linear, bg_secondary(), bg_primary(), {0.5f, 0}, {0.5f, 1}};
    add(bg, box(nullptr, grad));
    if (fs->grain_texture.id != 0) {
        Style gl;
        gl.position = Position::Absolute;
        gl.inset = edges_all(px(0));
        gl.z_index = 3;
        Node* g = add(bg, box(nullptr, gl));
        Image_Style is;
        is.width = percent(100);
        is.height = percent(100);
        is.fit = Image_Fit::Stretch;
        is.tint = text_faint();
        if (g) image(g, fs->grain_texture, is);
    }

    // 2. Workspace.
    Style ws;
    ws.width = percent(100);
    ws.height = percent(100);
    ws.padding = {rem(2), rem(3), rem(1.5f), rem(3)};
    ws.align = Align::Center;
    Node* workspace = add(root, box(nullptr, ws));
    // This style lives in the screen and only three of its fields are set here; the others keep
    // what the screen already holds.
    fs->main_column_style.width = percent(100);
    fs->main_column_style.height = percent(100);
    fs->main_column_style.max_width = percent(100);
    fs->main_column = add(workspace, box(nullptr, fs->main_column_style));

    Style hc;
    hc.width = percent(100);
    Node* header = add(fs->main_column, box(nullptr, hc));
    add(header, build_top_bar(fs));
    add(header, separator_line());

    Style pc;
    pc.width = percent(100);
    // A zero height with grow 1 makes the container take exactly what the header and the status
    // bar leave, whatever its panes contain. Sized by its content, a tall pane could push the
    // status bar out of the column.
    pc.height = px(0);
    pc.grow = 1;
    pc.overflow = {Overflow::Hidden, Overflow::Hidden};
    fs->pane_container = add(fs->main_column, box(nullptr, pc));
    add(fs->main_column, build_status_bar(fs));
    if (!fs->main_column) fs->pane_container = nullptr;

    // 3-12. Overlays.
    file_screen_build_overlays(fs, root);

    // 13. The update node, last so that its destroy runs after every other node's.
    Custom_Data cd;
    cd.user = fs;
    cd.update = file_screen_update;
    cd.destroy = file_destroy;
    // The node is attached by custom itself, with no add. A node put into root after this call
    // would come behind it and break the destroy order described above.
    fs->update_node = custom(root, cd);
    return root;
}

// Builds the nodes of pane k and stores them in its File_Pane, without attaching pane_root to the
// container; the pane layout does that separately. The screen must not be null and k must be a
// valid pane index, as neither is checked. Any node pointer may be null afterwards.
void file_build_pane_nodes(File_Screen* fs, int64_t k) {
    File_Pane& p = fs->panes[size_t(k)];
    Style hr = row_style(0.4f, Align::Center);
    hr.width = percent(100);
    hr.height = rem(1.15f);
    hr.padding = {rem(0.16f), rem(0.45f), rem(0.16f), rem(0.45f)};
    hr.justify = Justify::Space_Between;
    hr.background = paint_solid(transparent());
    p.header_style = hr;
    p.header_row = box(nullptr, hr);
    Text_Style tt = text_style_of(mono_font(), 0.46f, text_mix_61(), 1.0f);
    tt.ellipsis = Text_Ellipsis::End;
    p.title = add_text(p.header_row, "No file", tt);
    Style dot;
    dot.width = rem(0.18f);
    dot.height = rem(0.18f);
    dot.background = paint_solid(accent());
    dot.display = Display::None;
    p.dot_style = dot;
    p.dot = add(p.header_row, box(nullptr, dot));
    if (!p.header_row) p.title = p.dot = nullptr;

    Handlers hh;
    // The node keeps the address of a member of the pane, so the pane must stay in place for as
    // long as the node lives. The same holds for the input's handlers and for the surface below.
    hh.user = &p.handler_context;
    hh.on_click = file_pane_header_click;
    // The header can't take the focus itself; its click handler activates the pane and asks for
    // the focus to go there.
    hh.preserve_focus = true;
    p.header = interactable(hh, false, false, 0, Cursor::Pointer);
    if (p.header) add(p.header, p.header_row);
    else if (p.header_row) {
        destroy_node(p.header_row, nullptr);
        // The title and the dot are children of the row and were destroyed with it, so all three
        // pointers are cleared together.
        p.header_row = p.title = p.dot = nullptr;
    }

    Style sep;
    sep.width = percent(100);
    sep.height = px(1);
    sep.background = paint_solid(transparent());
    sep.display = Display::None;
    p.separator_style = sep;
    p.separator = box(nullptr, sep);

    // Stretch works across the row, so the input inside fills the full height of the area.
    Style ea = row_style(0, Align::Stretch);
    ea.width = percent(100);
    // The area takes what the header leaves: its surface measures the whole pane, and without a
    // zero basis the area would reach past the pane's bottom, hiding the last rows and the caret.
    ea.basis = px(0);
    ea.grow = 1;
    ea.overflow = {Overflow::Hidden, Overflow::Hidden};
    ea.text = text_style_of(mono_font(), 0.56f, text_mix_10(), 1.65f);
    p.editor_area_style = ea;
    p.editor_area = box(nullptr, ea);

    Handlers ih;
    ih.user = &p.handler_context;
    ih.suppress_defaults = true;
    ih.on_pointer = file_pane_pointer;
    ih.on_drag = file_pane_drag;
    ih.on_key = file_pane_key;
    ih.on_char = file_pane_char;
    ih.on_scroll = file_pane_scroll;
    // Each pane gets its own tab index, one more than its slot: pane 0 has 1, pane 3 has 4. The
    // buttons in the top and status bars use 0.
    p.input = interactable(ih, true, false, int32_t(k + 1), Cursor::Text);
    if (p.input) {
        Custom_Data cd;
        // The custom child draws and measures the surface, so its callbacks receive the surface,
        // while the input handlers around it receive the handler context. Mixing up the two
        // pointers would compile, since both travel as void*.
        cd.user = &p.surface;
        cd.measure = editor_surface_measure;
        cd.draw_canvas = editor_surface_draw;
        cd.update = editor_surface_update;
        cd.destroy = editor_surface_destroy;
        custom(p.input, cd);
    }
    // The input, with its custom child, belongs to the editor area. Without an area it would have
    // no owner, so it is destroyed and its pointer cleared.
    if (p.editor_area && p.input) add(p.editor_area, p.input);
    else if (p.input) {
        destroy_node(p.input, nullptr);
        p.input = nullptr;
    }

    Style es = column_style(0.7f);
    es.width = percent(100);
    es.grow = 1;
    es.align = Align::Center;
    es.justify = Justify::Center;
    es.overflow = {Overflow::Hidden, Overflow::Hidden};
    // Hidden at the start. The editor area grows as well, so with both displayed they would share
    // the pane's height.
    es.display = Display::None;
    p.empty_state_style = es;
    p.empty_state = box(nullptr, es);
    Style inner = column_style(0.45f);
    inner.align = Align::Center;
    Node* col = add(p.empty_state, box(nullptr, inner));
    Text_Style h = text_style_of(display_font(), 0.58f, text_mix_10(), 1.05f);
    h.align = Text_Align::Center;
    add_text(col, "No file open", h);
    Text_Style hint = text_style_of(mono_font(), 0.36f, text_mix_61(), 1.2f);
    hint.align = Text_Align::Center;
    add_text(col, "Open a file to start editing", hint);
    Text_Style sc = text_style_of(mono_font(), 0.38f, accent_dark(), 1.0f);
    sc.align = Text_Align::Center;
    // Added to the outer column and not to the inner one, so the shortcut stands 0.7 rem below the
    // two lines of text, which are only 0.45 rem apart.
    add_text(p.empty_state, "Ctrl+P", sc);

    Style pr;
    pr.width = percent(100);
    pr.height = percent(100);
    pr.overflow = {Overflow::Hidden, Overflow::Hidden};
    p.pane_root = box(nullptr, pr);
    if (!p.pane_root) {
        // Only the four top nodes are destroyed by hand. The header row, title, dot and input go
        // with their parents, and destroying them here too would free them twice. Every pointer is
        // then cleared, so a pane without a root holds no stale nodes.
        for (Node** n : {&p.header, &p.separator, &p.editor_area, &p.empty_state})
            if (*n) destroy_node(*n, nullptr);
        p.header = p.header_row = p.title = p.dot = p.separator = p.editor_area = p.input = p.empty_state = nullptr;
        return;
    }
    // The order of this list is the order of the children in the pane, from the header on. Nodes
    // that failed to build are null, and add skips them.
    for (Node* n : {p.header, p.separator, p.editor_area, p.empty_state}) add(p.pane_root, n);
}

}  // namespace qv
