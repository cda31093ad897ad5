// The overlays over the workspace, all hidden at first: find bar, fuzzy popup, completion and
// hover popups, diagnostics panel, the disk, unsaved-changes, save and grammar modals. Features
// show, fill and hide them; this file fixes their structure, texts, sizes and stacking.
#include "screens/file_screen/completion.h"
#include "screens/file_screen/file_disk.h"
#include "screens/file_screen/file_fuzzy.h"
#include "screens/file_screen/file_palette.h"
#include "screens/file_screen/file_save_dialog.h"
#include "screens/file_screen/file_screen.h"
#include "screens/file_screen/file_search.h"
#include "screens/file_screen/file_tree_util.h"
#include "syntax/grammar_prompt.h"
#include "ui/text_input.h"
#include "ui/virtual_list.h"

namespace qv {

using namespace fpal;

namespace {

Border border_of(Color c) {
    Border b;
    b.width = px(1);
    b.color = c;
    return b;
}

// The floating panel look: gradient and a shadow (offset down, blur).
void floating(Style& s, float shadow_y, float blur, bool shadow = true) {
    // The gradient runs from (0, 0) to (0, 1), that is down the panel, from bg_tertiary to
    // bg_raised.
    s.background = Paint{Paint_Kind::Linear, bg_tertiary(), bg_raised(), {0, 0}, {0, 1}};
    if (shadow) s.shadow = Shadow{alpha(scrim(), 0.45f), {0, shadow_y}, px(blur), px(0)};
}

// Zero insets on all four sides stretch the scrim over the whole root. The z values passed in are
// 50 for the fuzzy popup, 60 for unsaved changes, 70 for the disk and save modals and 80 for the
// grammar prompt, all above the floating panels, which use 40 to 46. A new overlay has to pick its
// place in this order.
Style scrim_style(int32_t z) {
    Style s;
    s.position = Position::Absolute;
    s.inset = edges_all(px(0));
    s.background = paint_solid(alpha(bg_primary(), 0.74f));
    s.display = Display::None;
    s.tab_exclusive = true;
    s.overflow = {Overflow::Hidden, Overflow::Hidden};
    s.z_index = z;
    return s;
}

// The layer fills the scrim and centres its child; the padding keeps a card at least 1 rem from
// the top and bottom and 3 rem from the sides when the window is narrow.
Style centring_style() {
    Style s;
    s.position = Position::Absolute;
    s.inset = edges_all(px(0));
    s.padding = {rem(1), rem(3), rem(1), rem(3)};
    s.align = Align::Center;
    s.justify = Justify::Center;
    return s;
}

// Full width with a cap: the card follows a narrow window and stops growing at max_w rem.
Style card_style(float max_w, float pad, float gap) {
    Style s = column_style(gap);
    s.width = percent(100);
    s.max_width = rem(max_w);
    s.padding = edges_all(rem(pad));
    floating(s, 18, 48);
    return s;
}

// Records the card and a copy of its style as the animation's starting point, so the card must be
// fully styled before this call; later changes to it do not reach anim.base. The custom node keeps
// a pointer to anim, which therefore has to outlive the node. The callers pass members of the
// File_Screen for that reason. A missing card or content box gives a default style.
Node* anim_node(Node* parent, Panel_Anim& anim, Node* card) {
    anim.node = card;
    anim.base = card ? content_box(card) ? content_box(card)->style : Style{} : Style{};
    anim.duration = 0.18f;
    Custom_Data cd;
    cd.user = &anim;
    cd.update = panel_anim_update_proc;
    return custom(parent, cd);
}

// The change callback receives fs as its user pointer, so a callback passed here must cast that
// pointer back to File_Screen. The hover and focus looks replace the border and background, and
// focus adds a glow without an offset.
Node* standard_input(File_Screen* fs, std::string_view placeholder, Text_Input_Change change) {
    Text_Input_Options o;
    Style& s = o.style;
    s.width = percent(100);
    s.height = rem(1.9f);
    s.padding = {rem(0.32f), rem(0.62f), rem(0.32f), rem(0.62f)};
    s.border = border_of(border());
    s.background = paint_solid(bg_secondary());
    s.hover.background = paint_solid(bg_tertiary());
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
    return text_input(o, "", change, fs);
}

Style button_row_style() {
    Style s = row_style(0.35f, Align::Center);
    s.width = percent(100);
    s.margin.top = rem(0.15f);
    s.justify = Justify::End;
    return s;
}

Text_Style modal_title() {
    Text_Style t = text_style_of(title_font(), 1.15f, text(), 1.05f);
    t.wrap = Text_Wrap::Word;
    return t;
}
Text_Style modal_message() {
    Text_Style t = text_style_of(display_font(), 0.5f, text_mix_46(), 1.45f);
    t.wrap = Text_Wrap::Word;
    return t;
}
// Breaks between any two characters, because the long unbroken text shown in this style, such as a
// repository name, has no spaces to wrap at and would run out of the card.
Text_Style modal_detail(Color c) {
    Text_Style t = text_style_of(mono_font(), 0.4f, c, 1.3f);
    t.wrap = Text_Wrap::Anywhere;
    return t;
}

// A modal: scrim with the click shield, the card's animation node (when anim is given) and a
// centring layer holding the card. Returns the card.
Node* modal(File_Screen* fs, Node* root, Node*& scrim, Style& scrim_copy, int32_t z, Panel_Anim* anim,
            Node*& anim_node_out, const Style& card) {
    // The style goes into the File_Screen as well as into the node, so a feature can change its
    // display value and set the whole style again without rebuilding it.
    scrim_copy = scrim_style(z);
    scrim = add(root, box(nullptr, scrim_copy));
    add(scrim, file_build_button_box(fs));
    // The card is created unattached because the animation node needs its pointer first; it joins
    // the tree at the end, under the centring layer.
    Node* c = box(nullptr, card);
    // The output pointer is written only when an animation is given and the card exists; otherwise
    // the caller's value stays as it was.
    if (anim && c) anim_node_out = anim_node(scrim, *anim, c);
    Node* centre = add(scrim, box(nullptr, centring_style()));
    return add(centre, c);
}

// Adapters from the input's untyped user pointer to the search functions; they rely on
// standard_input having passed the File_Screen.
void search_changed(void* user, std::string_view t) { file_search_changed(static_cast<File_Screen*>(user), t); }
void replace_changed(void* user, std::string_view t) { file_replace_changed(static_cast<File_Screen*>(user), t); }
void no_change(void*, std::string_view) {}

void build_find_bar(File_Screen* fs, Node* root) {
    Style s = column_style(0.35f);
    s.width = rem(38);
    s.max_width = rem(38);
    s.padding = edges_all(rem(0.7f));
    floating(s, 18, 48);
    // Unlike the modals, the bar has no scrim: it floats in the top right corner and leaves the
    // text beside it visible and usable.
    s.position = Position::Absolute;
    s.inset.top = rem(1);
    s.inset.right = rem(3);
    s.z_index = 40;
    s.display = Display::None;
    // Copied after the last change to s, so the stored style and the node's agree. A field set
    // below this point would reach neither of them.
    fs->search_bar_style = s;
    fs->search_bar = add(root, box(nullptr, s));
    Style row = row_style(0.55f, Align::Center);
    row.width = percent(100);
    row.overflow.x = Overflow::Hidden;
    // The holder takes the width the label leaves and clips what does not fit, so a long query
    // stays inside its row.
    Style holder = row_style(0, Align::Center);
    holder.grow = 1;
    holder.overflow.x = Overflow::Hidden;
    Node* find_row = add(fs->search_bar, box(nullptr, row));
    add(find_row, file_build_text("Find"));
    fs->search_input = add(add(find_row, box(nullptr, holder)), standard_input(fs, "", search_changed));
    // The row style is copied before it is hidden, so only the replace row starts hidden within
    // the bar; the find row appears as soon as the bar does.
    fs->replace_row_style = row;
    fs->replace_row_style.display = Display::None;
    fs->replace_row = add(fs->search_bar, box(nullptr, fs->replace_row_style));
    add(fs->replace_row, file_build_text("With"));
    fs->replace_input = add(add(fs->replace_row, box(nullptr, holder)), standard_input(fs, "", replace_changed));
    Text_Style hint = text_style_of(mono_font(), 0.36f, text_mix_61(), 1.2f);
    hint.ellipsis = Text_Ellipsis::End;
    add_text(fs->search_bar, "Enter next   Shift+Enter previous   Ctrl+Enter replace   Ctrl+Alt+Enter all   Esc close",
             hint);
}

Node* no_row(void*, int64_t) { return nullptr; }

Style list_style(float height_rem, float gap_rem) {
    Style s;
    s.width = percent(100);
    s.height = rem(height_rem);
    s.display = Display::None;
    s.gap = {rem(gap_rem), rem(gap_rem)};
    // Sideways overflow is clipped and only the vertical direction scrolls. The height is fixed,
    // so the panel around the list keeps its size whatever the number of rows.
    s.overflow = {Overflow::Hidden, Overflow::Scroll};
    s.drag_scroll = true;
    s.scrollbar.width = rem(0.3f);
    s.scrollbar.min_thumb = base_font_size();
    s.scrollbar.track = alpha(border(), 0.18f);
    s.scrollbar.thumb = alpha(accent(), 0.35f);
    return s;
}

void build_fuzzy(File_Screen* fs, Node* root) {
    Style panel = column_style(0.65f);
    panel.width = percent(100);
    panel.max_width = rem(34);
    panel.padding = edges_all(rem(1.1f));
    floating(panel, 18, 48);
    // Holds the panel's own look; its visibility lies with the scrim, whose style starts with
    // Display::None.
    fs->fuzzy_panel_style = panel;
    fs->fuzzy_panel = modal(fs, root, fs->fuzzy_scrim, fs->fuzzy_scrim_style, 50, &fs->fuzzy_anim,
                            fs->fuzzy_anim_node, panel);
    Style header = row_style(1, Align::Start);
    header.width = percent(100);
    header.justify = Justify::Space_Between;
    fs->fuzzy_header_style = header;
    fs->fuzzy_header = add(fs->fuzzy_panel, box(nullptr, header));
    Node* tcol = add(fs->fuzzy_header, box(nullptr, column_style(0.16f)));
    // The popup also serves references, rename, code actions and symbols, so the title, shortcut
    // and footer nodes are kept for their texts to be changed; those given here belong to the file
    // search.
    fs->fuzzy_title = add_text(tcol, "Find file", text_style_of(title_font(), 1.15f, text(), 1.05f));
    Style chip;
    chip.padding = {rem(0.16f), rem(0.42f), rem(0.16f), rem(0.42f)};
    chip.border = border_of(border());
    chip.background = paint_solid(bg_primary());
    chip.align = Align::Center;
    chip.justify = Justify::Center;
    Node* chip_box = add(fs->fuzzy_header, box(nullptr, chip));
    fs->fuzzy_shortcut = add_text(chip_box, "Ctrl P", text_style_of(mono_font(), 0.38f, text_mix_61(), 1.0f));
    fs->fuzzy_query_input = add(fs->fuzzy_panel, standard_input(fs, "Find file", file_fuzzy_changed));
    // The list and the placeholder box below have the same height, 16.1667 rem, so showing one in
    // place of the other does not resize the panel. Change both together.
    fs->fuzzy_list_style = list_style(16.1667f, 0.0833f);
    Virtual_List_Options vo;
    // Every row has the same height, so the estimate equals it. With a base font size of 24, and a
    // rem of that size, a row is 37 and the gap about 2: ten rows and nine gaps make 370 + 18 =
    // 388, which is 16.1667 rem. A change to the row height or the gap needs a new list height, or
    // the last row is cut.
    vo.row_height = vo.estimate = base_font_size() * 37.0f / 24.0f;
    vo.overscan = 2;
    // Rows are built on demand by file_fuzzy_build_row, which gets the File_Screen through user;
    // nothing is created here for the results themselves.
    vo.user = fs;
    vo.build = file_fuzzy_build_row;
    fs->fuzzy_list = add(fs->fuzzy_panel, virtual_list(fs->fuzzy_list_style, vo));
    Style ph = column_style(0.25f);
    ph.width = percent(100);
    ph.height = rem(16.1667f);
    ph.align = Align::Center;
    ph.justify = Justify::Center;
    ph.display = Display::None;
    fs->fuzzy_placeholder_box_style = ph;
    fs->fuzzy_placeholder_box = add(fs->fuzzy_panel, box(nullptr, ph));
    Text_Style pt = text_style_of(mono_font(), 0.42f, text_mix_46(), 1.2f);
    pt.align = Text_Align::Center;
    fs->fuzzy_placeholder = add_text(fs->fuzzy_placeholder_box, "", pt);
    Style sep;
    sep.width = percent(100);
    sep.height = px(1);
    sep.margin.top = rem(0.08f);
    sep.background = paint_solid(alpha(border(), 0.45f));
    add(fs->fuzzy_panel, box(nullptr, sep));
    Text_Style ft = text_style_of(mono_font(), 0.38f, text_mix_61(), 1.2f);
    ft.ellipsis = Text_Ellipsis::End;
    fs->fuzzy_footer = add_text(fs->fuzzy_panel, "", ft);
}

// The nesting is popup, scroll handler, plain box, then a row with the list on the left and the
// side panel on the right. All nodes are made once and start empty; filling the popup means
// changing texts and styles through the pointers and style copies stored in fs.
void build_completion(File_Screen* fs, Node* root) {
    Style pop = column_style(0.14f);
    pop.max_width = rem(27);
    pop.padding = edges_all(rem(0.3f));
    pop.position = Position::Absolute;
    // Starting values only: the place beside the text is not known while the tree is being built.
    pop.inset.top = px(0);
    pop.inset.left = px(0);
    // Above the hover popup at 45, the diagnostics panel at 44 and the find bar at 40, and below
    // every modal.
    pop.z_index = 46;
    pop.display = Display::None;
    fs->completion_popup_style = pop;
    fs->completion_popup = add(root, box(nullptr, pop));
    Handlers h;
    h.user = fs;
    h.on_scroll = file_completion_popup_scroll;
    // A click in the popup must not take the focus from the editor, or typing would stop reaching
    // the text while suggestions are shown.
    h.preserve_focus = true;
    Node* wheel = add(fs->completion_popup, interactable(h, false, false, 0, Cursor::Pointer));
    Node* plain = add(wheel, box(nullptr, Style{}));
    fs->completion_row_box_style = row_style(0.26f, Align::Start);
    fs->completion_row_box = add(plain, box(nullptr, fs->completion_row_box_style));
    Style list = column_style(0.0417f);
    list.width = rem(12);
    list.padding = edges_all(rem(0.16f));
    list.border = border_of(alpha(border(), 0.55f));
    // With the shadow switched off the two zeros have no effect; the call only sets the gradient.
    floating(list, 0, 0, false);
    fs->completion_list_style = list;
    fs->completion_list = add(fs->completion_row_box, box(nullptr, list));
    // The rows are a fixed pool, one node set per element of completion_rows, and not one per
    // suggestion. A longer list has to be scrolled by putting other suggestions into the same
    // slots. completion_row_contexts is indexed alongside and needs at least as many elements.
    for (size_t i = 0; i < fs->completion_rows.size(); ++i) {
        Completion_Row_Slot& r = fs->completion_rows[i];
        fs->completion_row_contexts[i] = {fs, int64_t(i), -1};
        Handlers rh;
        // The handlers keep the address of this element, so the context array must not be moved or
        // resized while the nodes live. The index in it tells the shared click and scroll
        // functions which slot was hit.
        rh.user = &fs->completion_row_contexts[i];
        rh.on_click = file_completion_row_click;
        rh.on_scroll = file_completion_row_scroll;
        rh.preserve_focus = true;
        r.interactable = add(fs->completion_list, interactable(rh, false, false, 0, Cursor::Pointer));
        Style rb = row_style(0.3f, Align::Center);
        rb.width = percent(100);
        rb.height = rem(1.25f);
        rb.padding = {rem(0.12f), rem(0.38f), rem(0.12f), rem(0.38f)};
        // A transparent background rather than none gives the 0.1 transition a colour to start
        // from when the row is hovered or pressed.
        rb.background = paint_solid(transparent());
        rb.transition = 0.1f;
        rb.hover.background = paint_solid(text_wash());
        rb.pressed.background = paint_solid(alpha(accent(), 0.12f));
        // Each slot is hidden until it gets a suggestion, so a short list leaves no blank rows.
        rb.display = Display::None;
        r.row_style = rb;
        r.row = add(r.interactable, box(nullptr, rb));
        // The marker keeps its 0.1 rem even while transparent, so colouring it does not push the
        // label sideways.
        Style mk;
        mk.width = rem(0.1f);
        mk.height = rem(0.72f);
        mk.background = paint_solid(transparent());
        r.marker_style = mk;
        r.marker = add(r.row, box(nullptr, mk));
        Style lb = row_style(0, Align::Center);
        lb.grow = 1;
        // A long label gives way (to its ellipsis) so that the kind stays inside the row.
        lb.shrink = 1;
        // The zero minimum goes with shrink: it lets the box become narrower than its text, which
        // is what brings the ellipsis in.
        lb.min_width = px(0);
        lb.overflow.x = Overflow::Hidden;
        // Each slot keeps its own label and kind styles, so one row can be restyled without
        // touching the others.
        r.label_style = text_style_of(mono_font(), 0.46f, text_mix_27(), 1.1f);
        r.label_style.max_lines = 1;
        r.label_style.ellipsis = Text_Ellipsis::End;
        r.label = add_text(add(r.row, box(nullptr, lb)), "", r.label_style);
        r.kind_style = text_style_of(mono_font(), 0.36f, text_mix_61(), 1.0f);
        r.kind_style.max_lines = 1;
        r.kind = add_text(r.row, "", r.kind_style);
    }
    fs->completion_footer_style = text_style_of(mono_font(), 0.36f, text_mix_61(), 1.1f);
    fs->completion_footer_style.max_lines = 1;
    fs->completion_footer_style.ellipsis = Text_Ellipsis::End;
    fs->completion_footer = add_text(fs->completion_list, "", fs->completion_footer_style);

    Style holder;
    // The holder reserves 13 rem even while the side panel in it is hidden, so showing details
    // does not change the popup's width. The parts add up to 12 + 0.26 + 13 = 25.26 rem, or 25.86
    // with the popup's padding, which stays under its maximum of 27; widening either column has to
    // respect that limit.
    holder.width = rem(13);
    Node* side_holder = add(fs->completion_row_box, box(nullptr, holder));
    Style side = column_style(0.18f);
    side.width = rem(13);
    side.padding = edges_all(rem(0.32f));
    side.border = border_of(alpha(border(), 0.55f));
    floating(side, 0, 0, false);
    side.display = Display::None;
    fs->completion_side_panel_style = side;
    fs->completion_side_panel = add(side_holder, box(nullptr, side));
    // Detail, preview and docs each sit in a box that starts hidden, so a section without text can
    // be left out by itself. Their line limits of 3, 5 and 6 keep the side panel's height bounded
    // for long documentation.
    Style part;
    part.width = percent(100);
    part.display = Display::None;
    fs->completion_detail_box = add(fs->completion_side_panel, box(nullptr, part));
    fs->completion_detail_text_style = text_style_of(mono_font(), 0.4f, text_mix_27(), 1.35f);
    fs->completion_detail_text_style.wrap = Text_Wrap::Word;
    fs->completion_detail_text_style.max_lines = 3;
    fs->completion_detail_text_style.ellipsis = Text_Ellipsis::End;
    fs->completion_detail_text = add_text(fs->completion_detail_box, "", fs->completion_detail_text_style);
    Style part_gap = part;
    part_gap.gap = {rem(0.1f), rem(0.1f)};
    fs->completion_preview_box = add(fs->completion_side_panel, box(nullptr, part_gap));
    fs->completion_badge_style = text_style_of(mono_font(), 0.36f, text_mix_61(), 1.0f);
    fs->completion_badge_style.max_lines = 1;
    fs->completion_badge = add_text(fs->completion_preview_box, "INSERT", fs->completion_badge_style);
    fs->completion_preview_text_style = text_style_of(mono_font(), 0.4f, text_mix_10(), 1.35f);
    fs->completion_preview_text_style.wrap = Text_Wrap::Anywhere;
    fs->completion_preview_text_style.max_lines = 5;
    fs->completion_preview_text_style.ellipsis = Text_Ellipsis::End;
    fs->completion_preview_text = add_text(fs->completion_preview_box, "", fs->completion_preview_text_style);
    fs->completion_docs_box = add(fs->completion_side_panel, box(nullptr, part_gap));
    fs->completion_docs_heading_style = fs->completion_badge_style;
    fs->completion_docs_heading = add_text(fs->completion_docs_box, "DOCS", fs->completion_docs_heading_style);
    fs->completion_docs_text_style = text_style_of(mono_font(), 0.4f, text_mix_10(), 1.4f);
    fs->completion_docs_text_style.wrap = Text_Wrap::Word;
    fs->completion_docs_text_style.max_lines = 6;
    fs->completion_docs_text_style.ellipsis = Text_Ellipsis::End;
    fs->completion_docs_text = add_text(fs->completion_docs_box, "", fs->completion_docs_text_style);
}

// Only a maximum width is set, so a short answer gives a small popup and a long one wraps at 28
// rem. As with completion, the zero insets are replaced by a real place when the popup is put
// beside the text.
void build_hover(File_Screen* fs, Node* root) {
    Style s;
    s.max_width = rem(28);
    s.border = border_of(alpha(accent(), 0.18f));
    floating(s, 12, 32);
    s.position = Position::Absolute;
    s.inset.top = px(0);
    s.inset.left = px(0);
    s.z_index = 45;
    s.display = Display::None;
    fs->hover_popup_style = s;
    fs->hover_popup = add(root, box(nullptr, s));
    // No callbacks are set: this node exists so that a click on the popup leaves the focus in the
    // editor.
    Handlers h;
    h.preserve_focus = true;
    Node* hit = add(fs->hover_popup, interactable(h, false, false, 0, Cursor::Default));
    Style col = column_style(0.24f);
    col.padding = edges_all(rem(0.6f));
    Node* c = add(hit, box(nullptr, col));
    fs->hover_badge_row_style = row_style(0, Align::Center);
    // The badge has its own hidden row, so without a badge the body begins at the top of the
    // popup.
    fs->hover_badge_row_style.display = Display::None;
    fs->hover_badge_row = add(c, box(nullptr, fs->hover_badge_row_style));
    Text_Style badge = text_style_of(mono_font(), 0.36f, accent(), 1.1f);
    badge.max_lines = 1;
    badge.ellipsis = Text_Ellipsis::End;
    fs->hover_badge = add_text(fs->hover_badge_row, "", badge);
    Text_Style body = text_style_of(mono_font(), 0.46f, text_mix_10(), 1.45f);
    body.wrap = Text_Wrap::Word;
    // The popup has no scrolling, so longer text ends in an ellipsis after 18 lines.
    body.max_lines = 18;
    body.ellipsis = Text_Ellipsis::End;
    fs->hover_body = add_text(c, "", body);
}

void build_diagnostics_panel(File_Screen* fs, Node* root) {
    Style s = column_style(0.45f);
    s.width = rem(34);
    s.max_width = rem(34);
    // The panel grows with its text up to 26 rem; beyond that the Auto overflow set below makes it
    // scroll.
    s.max_height = rem(26);
    s.padding = edges_all(rem(0.8f));
    s.border = border_of(border());
    floating(s, 16, 44);
    s.position = Position::Absolute;
    s.inset.top = rem(1);
    s.inset.right = rem(3);
    // The panel has the same corner and insets as the find bar, and 44 against 40 puts it on top
    // when both are shown.
    s.z_index = 44;
    s.display = Display::None;
    s.overflow = {Overflow::Hidden, Overflow::Auto};
    s.scrollbar.width = rem(0.1667f);
    s.scrollbar.min_thumb = 0.8333f * base_font_size();
    s.scrollbar.track = alpha(text(), 0.04f);
    s.scrollbar.thumb = alpha(text(), 0.18f);
    s.scrollbar.overlay = true;
    fs->diag_panel_style = s;
    fs->diag_panel = add(root, box(nullptr, s));
    add_text(fs->diag_panel, "Diagnostics", text_style_of(display_font(), 0.55f, text_mix_10(), 1.1f));
    Text_Style body = text_style_of(mono_font(), 0.44f, text_mix_10(), 1.4f);
    body.wrap = Text_Wrap::Word;
    fs->diag_body = add_text(fs->diag_panel, "", body);
}

void build_disk_banner(File_Screen* fs, Node* root) {
    // At 70 this modal lies over the unsaved-changes modal at 60, so a disk conflict can be
    // answered while that one is open.
    Node* card = modal(fs, root, fs->disk_scrim, fs->disk_scrim_style, 70, &fs->disk_anim, fs->disk_anim_node,
                       card_style(32, 1.15f, 0.7f));
    fs->disk_title = add_text(card, "File changed on disk", modal_title());
    fs->disk_message = add_text(card, "", modal_message());
    fs->disk_detail = add_text(card, "", modal_detail(text_mix_61()));
    Node* row = add(card, box(nullptr, button_row_style()));
    fs->disk_cancel_button = add(row, file_build_button(fs, "Cancel", file_disk_banner_cancel_click, false, false, 30));
    fs->disk_reload_button = add(row, file_build_button(fs, "Reload disk", file_disk_banner_reload_click, false, true, 31));
    fs->disk_overwrite_button = add(row, file_build_button(fs, "Overwrite", file_disk_banner_overwrite_click, false, true, 32));
}

void build_unsaved_modal(File_Screen* fs, Node* root) {
    Node* card = modal(fs, root, fs->unsaved_scrim, fs->unsaved_scrim_style, 60, &fs->unsaved_anim,
                       fs->unsaved_anim_node, card_style(32, 1.15f, 0.7f));
    fs->unsaved_title = add_text(card, "Leave this project?", modal_title());
    fs->unsaved_message = add_text(card, "", modal_message());
    Style list;
    list.width = percent(100);
    Node* files = add(card, box(nullptr, list));
    Style sep;
    sep.width = percent(100);
    sep.height = px(1);
    sep.margin.bottom = rem(0.18f);
    sep.background = paint_solid(alpha(border(), 0.55f));
    add(files, box(nullptr, sep));
    // Four rows are built in advance, and the three unsaved_row arrays must hold at least that
    // many. The row styles are stored so that unneeded rows can be hidden, since they start
    // visible inside the hidden scrim. More files than four do not get rows; the empty text added
    // after the loop is the place to mention them.
    for (size_t i = 0; i < 4; ++i) {
        Style r = row_style(1, Align::Center);
        r.width = percent(100);
        r.padding = {rem(0.32f), rem(0.12f), rem(0.32f), rem(0.12f)};
        r.justify = Justify::Space_Between;
        fs->unsaved_row_styles[i] = r;
        fs->unsaved_rows[i] = add(files, box(nullptr, r));
        Text_Style name = text_style_of(mono_font(), 0.46f, text_mix_27(), 1.2f);
        name.ellipsis = Text_Ellipsis::End;
        fs->unsaved_row_names[i] = add_text(fs->unsaved_rows[i], "", name);
        add_text(fs->unsaved_rows[i], "UNSAVED", text_style_of(mono_font(), 0.36f, text_mix_61(), 1.2f));
    }
    fs->unsaved_more = add_text(files, "", text_style_of(mono_font(), 0.4f, text_mix_61(), 1.2f));
    Style hint_row = row_style(0.8f, Align::Center);
    hint_row.width = percent(100);
    hint_row.margin.top = rem(0.15f);
    hint_row.justify = Justify::Space_Between;
    Node* hr = add(card, box(nullptr, hint_row));
    fs->unsaved_hint =
        add_text(hr, "Esc cancels   J/K or Tab moves", text_style_of(mono_font(), 0.38f, text_mix_61(), 1.2f));
    // The buttons get a row of their own so that the outer row has just two children:
    // Space_Between then puts the hint at the left edge and the buttons together at the right. As
    // direct children they would be spread over the whole width.
    Style br = row_style(0.35f, Align::Center);
    br.justify = Justify::End;
    Node* buttons = add(hr, box(nullptr, br));
    fs->unsaved_cancel_button =
        add(buttons, file_build_button(fs, "Cancel", file_close_cancel_click, false, false, 10));
    fs->unsaved_discard_button =
        add(buttons, file_build_button(fs, "Discard", file_close_discard_click, false, true, 11));
    fs->unsaved_save_button = add(buttons, file_build_button(fs, "Save all", file_close_save_click, true, false, 12));
}

void build_save_dialog(File_Screen* fs, Node* root) {
    Node* card = modal(fs, root, fs->save_scrim, fs->save_scrim_style, 70, &fs->save_anim, fs->save_anim_node,
                       card_style(34, 1.1f, 0.65f));
    add_text(card, "SAVE FILE", text_style_of(mono_font(), 0.36f, text_mix_46(), 1.0f));
    Text_Style t = modal_title();
    // Overrides the word wrap of modal_title, so this fixed heading stays on one line.
    t.wrap = Text_Wrap::None;
    add_text(card, "Save file", t);
    fs->save_name_input = add(card, standard_input(fs, "Name or path", file_save_name_changed));
    Style tr = row_style(0.55f, Align::Center);
    tr.width = percent(100);
    tr.overflow.x = Overflow::Hidden;
    Node* target = add(card, box(nullptr, tr));
    add_text(target, "TARGET", text_style_of(mono_font(), 0.36f, text_mix_61(), 1.0f));
    // The label keeps its width while this box takes the rest and clips, so a long target path
    // ends in an ellipsis instead of widening the card.
    Style holder = row_style(0, Align::Center);
    holder.grow = 1;
    holder.overflow.x = Overflow::Hidden;
    Text_Style pv = text_style_of(mono_font(), 0.4f, text_mix_46(), 1.2f);
    pv.ellipsis = Text_Ellipsis::End;
    fs->save_preview = add_text(add(target, box(nullptr, holder)), "", pv);
    fs->save_error = add_text(card, "", text_style_of(mono_font(), 0.38f, error(), 1.2f));
    fs->save_list_style = list_style(11.9583f, 0.0417f);
    Virtual_List_Options vo;
    // The same sizing as in the fuzzy list: at a base font size of 24 a row is 35 and the gap
    // about 1, so eight rows and seven gaps make 280 + 7 = 287, which is 11.9583 rem.
    vo.row_height = vo.estimate = base_font_size() * 35.0f / 24.0f;
    vo.overscan = 2;
    vo.user = fs;
    vo.build = file_save_build_row;
    fs->save_list = add(card, virtual_list(fs->save_list_style, vo));
    add_text(card, "Enter save     Tab list     I name     U parent     Esc cancel",
             text_style_of(mono_font(), 0.36f, text_mix_61(), 1.2f));
}

// The prompt's state is not in the File_Screen, so the user pointer is ignored.
void grammar_decline(void*) { parser_prompt_decline(); }
void grammar_accept(void*) { parser_prompt_accept(); }

void build_grammar_prompt(File_Screen* fs, Node* root) {
    // This modal has no animation; the variable only satisfies the reference parameter, and modal
    // leaves it null.
    Node* none = nullptr;
    // The highest z of the overlays built here, 80, keeps the question in view whatever other
    // modal is open.
    Node* card = modal(fs, root, fs->grammar_prompt, fs->grammar_prompt_style, 80, nullptr, none,
                       card_style(32, 1.15f, 0.7f));
    fs->grammar_title = add_text(card, "Download grammar?", modal_title());
    fs->grammar_body = add_text(card, "", modal_message());
    fs->grammar_repo = add_text(card, "", modal_detail(text_mix_10()));
    Text_Style caution = text_style_of(mono_font(), 0.38f, text_mix_61(), 1.3f);
    caution.wrap = Text_Wrap::Word;
    add_text(card, "Quorvel downloads and runs third-party grammar code. Review the repository before continuing.",
             caution);
    Node* row = add(card, box(nullptr, button_row_style()));
    fs->grammar_decline_button = add(row, file_build_button(fs, "Not now", grammar_decline, false, false, 20));
    fs->grammar_accept_button =
        add(row, file_build_button(fs, "Download and compile", grammar_accept, true, false, 21));
}

}  // namespace

// Meant to run once for a screen: each builder appends nodes to root and stores their pointers in
// fs, so a second call would leave the first set in the tree with nothing pointing to it. fs must
// stay at the same address as long as the tree lives, because handlers, inputs and animations hold
// pointers to it or its members.
void file_screen_build_overlays(File_Screen* fs, Node* root) {
    build_find_bar(fs, root);
    build_fuzzy(fs, root);
    build_completion(fs, root);
    build_hover(fs, root);
    build_diagnostics_panel(fs, root);
    build_disk_banner(fs, root);
    build_unsaved_modal(fs, root);
    build_save_dialog(fs, root);
    build_grammar_prompt(fs, root);
    // cheat_build returns a finished node of its own, so it is inserted directly; it works on the
    // state in fs->cheatsheet.
    insert_child(root, cheat_build(&fs->cheatsheet));
}

}  // namespace qv
