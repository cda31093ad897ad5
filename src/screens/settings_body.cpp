// The settings page's body: the appearance, terminal and key-binding sections, the theme
// chooser, the text inputs and the cursor-blink switch.
#include <charconv>
#include <cstdio>

#include "app/chord_display.h"
#include "screens/settings_page.h"
#include "screens/settings_page_style.h"
#include "ui/focus.h"
#include "ui/text_input.h"

namespace qv {

using namespace settings_style;

// True means the character is refused: '7' gives false, 'a' and '-' give true.
bool settings_filter_digits(std::string_view, int32_t cp) { return cp < '0' || cp > '9'; }

// Digits pass, and a dot passes only while the text has none. With "0" typed a '.' is accepted;
// with "0.5" a second one is refused.
bool settings_filter_decimal(std::string_view text, int32_t cp) {
    if (cp >= '0' && cp <= '9') return false;
    if (cp == '.') return text.find('.') != std::string_view::npos;
    return true;
}

// The toolkit hands its filter the input; the page's filters look at the text only.
static bool input_filter_digits(Text_Input* t, int32_t cp) { return settings_filter_digits(t ? t->text : "", cp); }
// A null input counts as empty text, so a first dot would still pass.
static bool input_filter_decimal(Text_Input* t, int32_t cp) { return settings_filter_decimal(t ? t->text : "", cp); }

// The whole text must be one number that fits: "120" gives 120, while "", "12a" and an overflowing
// run of digits all give 0.
static int64_t parse_int(std::string_view t) {
    int64_t v = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v, 10);
    return r.ec == std::errc() && r.ptr == t.data() + t.size() && !t.empty() ? v : 0;
}

// Same rule as parse_int, for decimals: "0.56" is read in full, while a lone "." or trailing
// letters give 0. std::from_chars ignores the locale, so the decimal point is a dot everywhere.
static float parse_float(std::string_view t) {
    float v = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    return r.ec == std::errc() && r.ptr == t.data() + t.size() && !t.empty() ? v : 0.0f;
}

// Change callback shared by all the page's inputs. The user pointer is the input's own
// Settings_Input record, whose kind picks the draft value to overwrite; the text is stored on each
// change, so an emptied number field holds 0 until digits are typed again.
void settings_input_changed(void* user, std::string_view text) {
    auto* in = static_cast<Settings_Input*>(user);
    if (!in || !in->screen) return;
    Settings_Screen* s = in->screen;
    switch (in->kind) {
    case settings_field_title: settings_set_string(s->title, text); break;
    case settings_field_display: settings_set_string(s->display, text); break;
    case settings_field_monospace: settings_set_string(s->monospace, text); break;
    case settings_field_emoji: settings_set_string(s->emoji, text); break;
    case settings_field_size: s->size_px = parse_int(text); break;
    case settings_field_shell: settings_set_string(s->shell, text); break;
    case settings_field_scrollback: s->scrollback = parse_int(text); break;
    case settings_field_font_scale: s->font_scale = parse_float(text); break;
    // The filter is page state rather than a setting, so it narrows the rows and returns before
    // the dirty mark and the status refresh.
    case settings_field_filter:
        settings_set_string(s->filter, text);
        settings_apply_filter(s);
        return;
    default: return;
    }
    s->dirty = true;
    settings_status_refresh(s);
}

// Builds one styled input and returns it without a parent, for the caller to insert. The record
// that links it to its screen and kind ends up in s->inputs; when the input cannot be made, the
// record is freed here and nothing is added.
Node* settings_text_input(Settings_Screen* s, int64_t kind, std::string_view initial, std::string_view placeholder,
                          float width_rem, int32_t tab_index, bool (*filter)(std::string_view, int32_t)) {
    auto rec = std::make_unique<Settings_Input>();
    rec->screen = s;
    rec->kind = kind;
    Text_Input_Options o;
    o.style.width = rem(width_rem);
    o.style.height = rem(1.9f);
    o.style.padding = pad(0, 0.55f);
    o.style.border = border_px(1, pal().border);
    o.style.background = paint_solid(pal().bg);
    o.style.hover.border = border_px(1, pal().tint_strong);
    o.style.focused.border = border_px(1, pal().accent);
    o.text_style = text_style(mono_font(), 0.5f, pal().text);
    o.caret_color = pal().caret;
    o.selection_color = pal().selection;
    o.placeholder = std::string(placeholder);
    o.placeholder_color = pal().text_ghost;
    o.vertical_center = true;
    // The toolkit's filter type takes the Text_Input, so the two page filters are swapped for
    // their adapters by comparing pointers. Any other filter passed in matches neither branch and
    // has no effect; a new one needs an adapter and a branch here.
    if (filter == settings_filter_digits) o.char_filter = input_filter_digits;
    else if (filter == settings_filter_decimal) o.char_filter = input_filter_decimal;
    // The callback gets the record's raw address. Moving the unique_ptr into s->inputs below
    // leaves the record where it is on the heap, so the address holds as long as that entry does.
    Node* n = text_input(o, initial, settings_input_changed, rec.get());
    if (!n) return nullptr;
    node_interactable(n)->tab_index = tab_index;
    rec->node = n;
    s->inputs.push_back(std::move(rec));
    return n;
}

// Puts an input and its unit side by side, such as "16" and "px". If the input fails, the row
// still comes back with the unit alone.
Node* settings_unit_input(Settings_Screen* s, int64_t kind, std::string_view initial, std::string_view placeholder,
                          float width_rem, std::string_view unit, int32_t tab_index,
                          bool (*filter)(std::string_view, int32_t)) {
    Style r;
    r.direction = Direction::Row;
    r.align = Align::Center;
    r.gap.x = rem(0.35f);
    Node* row = box(nullptr, r);
    if (!row) return nullptr;
    if (Node* in = settings_text_input(s, kind, initial, placeholder, width_rem, tab_index, filter))
        insert_child(row, in);
    text(row, unit, text_style(mono_font(), 0.38f, pal().text_faint));
    return row;
}

// Makes two separate nodes: the section with its heading, handed out through the section pointer,
// and an empty card as the return value. Neither has a parent yet, so the caller inserts the
// section in the column and the card in the section. Keeping them apart lets the key bindings
// place a toolbar between heading and card.
Node* settings_section_header(std::string_view title, std::string_view description, Node** section) {
    Style ss;
    ss.width = percent(100);
    ss.gap.y = rem(0.75f);
    Node* sec = box(nullptr, ss);
    // Written before the null test, so after a failure the caller sees null here too.
    if (section) *section = sec;
    if (!sec) return nullptr;
    Style hs;
    hs.gap.y = rem(0.2f);
    if (Node* h = box(sec, hs)) {
        text(h, title, text_style(mono_font(), 0.46f, pal().text_faint));
        text(h, description, text_style(display_font(), 0.56f, pal().text_subtle));
    }
    Style card;
    card.width = percent(100);
    card.background = paint_solid(pal().tint_faint);
    card.border = border_px(1, pal().tint_hairline);
    return box(nullptr, card);
}

// Takes over the control in every case: it is either inserted in the new row or destroyed. Callers
// can therefore pass a freshly built node straight in, even one that came back null, and must not
// use it afterwards if the row could not be made.
void settings_build_row(Node* card, std::string_view label, std::string_view description, Node* control,
                        bool top_aligned) {
    if (!card || !control) {
        if (control) destroy_node(control, nullptr);
        return;
    }
    Style rs;
    rs.width = percent(100);
    rs.direction = Direction::Row;
    rs.align = top_aligned ? Align::Start : Align::Center;
    rs.justify = Justify::Space_Between;
    rs.gap.x = rem(1);
    rs.padding = pad(0.55f, 0.75f);
    Node* row = box(card, rs);
    if (!row) {
        destroy_node(control, nullptr);
        return;
    }
    Style ls;
    ls.grow = 1;
    ls.shrink = 1;
    // A zero minimum lets the label column become narrower than its text, so a long description
    // wraps instead of pushing the control out of the row.
    ls.min_width = px(0);
    ls.gap.y = rem(0.15f);
    if (Node* l = box(row, ls)) {
        text(l, label, text_style(display_font(), 0.58f, pal().text_soft));
        if (!description.empty()) {
            Text_Style d = text_style(display_font(), 0.5f, pal().text_subtle);
            d.wrap = Text_Wrap::Word;
            text(l, description, d);
        }
    }
    // Inserted after the label column, so Space_Between sets it at the far end of the row.
    insert_child(row, control);
}

// ---- Theme chooser

static void close_theme_list(Settings_Screen* s, bool focus_button) {
    // Closing a closed list does nothing, and in particular does not move the focus.
    if (!s->theme_list_open) return;
    s->theme_list_open = false;
    settings_set_shown(s->theme_list, s->theme_list_style, false);
    if (focus_button && s->theme_button) set_focus(s->theme_button);
}

// The button's click handler. Closing puts the focus back on the button; opening leaves it there,
// and the choices follow in tab order.
void settings_theme_toggle_list(void* user) {
    auto* s = static_cast<Settings_Screen*>(user);
    if (!s) return;
    if (s->theme_list_open) {
        close_theme_list(s, true);
        return;
    }
    s->theme_list_open = true;
    settings_set_shown(s->theme_list, s->theme_list_style, true);
}

void settings_theme_chosen(void* user) {
    auto* c = static_cast<Theme_Choice*>(user);
    if (!c || !c->screen) return;
    Settings_Screen* s = c->screen;
    // Choosing the theme already in use just closes the list, without marking the page dirty.
    if (c->name != s->theme) {
        // Only the draft and the button's label change here; the label is set from s->theme, so
        // this assignment has to come first.
        settings_set_string(s->theme, c->name);
        if (node_text(s->theme_label)) set_text(s->theme_label, s->theme);
        s->dirty = true;
        settings_status_refresh(s);
    }
    close_theme_list(s, true);
}

// A column with the button on top and the list under it. Both belong to the same column, so
// opening the list makes the control, and the settings row around it, taller.
static Node* theme_control(Settings_Screen* s) {
    Style col;
    col.width = rem(18);
    col.gap.y = rem(0.25f);
    Node* control = box(nullptr, col);
    if (!control) return nullptr;

    Style bs;
    bs.width = percent(100);
    bs.height = rem(1.9f);
    bs.direction = Direction::Row;
    bs.align = Align::Center;
    bs.justify = Justify::Space_Between;
    bs.padding = pad(0, 0.55f);
    bs.border = border_px(1, pal().border);
    bs.background = paint_solid(pal().bg);
    bs.hover.border = border_px(1, pal().tint_strong);
    bs.focused.border = border_px(1, pal().accent);
    if (Node* b = box(nullptr, bs)) {
        s->theme_label = text(b, s->theme, text_style(mono_font(), 0.5f, pal().text));
        text(b, "\xE2\x96\xBE", text_style(mono_font(), 0.5f, pal().text_faint));
        s->theme_button = clickable(control, b, s, settings_theme_toggle_list, 2);
    }

    Style ls;
    ls.width = percent(100);
    ls.background = paint_solid(pal().bg_raised);
    ls.border = border_px(1, pal().border);
    ls.padding = pad(0.2f, 0);
    ls.display = Display::None;
    // Kept with the screen because settings_set_shown is given this copy along with the node
    // whenever the list opens or closes.
    s->theme_list_style = ls;
    s->theme_list = box(control, ls);
    if (s->theme_list) {
        const std::vector<Loaded_Theme>& themes = app_state().themes;
        for (size_t i = 0; i < themes.size(); ++i) {
            auto choice = std::make_unique<Theme_Choice>();
            choice->screen = s;
            choice->name = themes[i].name;
            Style cs;
            cs.width = percent(100);
            cs.padding = pad(0.3f, 0.55f);
            cs.hover.background = paint_solid(pal().bg_highlight);
            cs.focused.background = paint_solid(pal().accent_tint);
            Node* c = box(nullptr, cs);
            if (!c) continue;
            text(c, choice->name, text_style(mono_font(), 0.5f, pal().text_soft));
            // The handler gets the choice's raw address, so the choice must outlive the node; it
            // moves into s->theme_choices for that. If no clickable is made, it is freed at the
            // end of the pass. Tab order goes on from the button's 2: the first theme gets 3, the
            // second 4.
            if (Node* w = clickable(s->theme_list, c, choice.get(), settings_theme_chosen, int32_t(3 + i))) {
                s->theme_choice_nodes.push_back(w);
                s->theme_choices.push_back(std::move(choice));
            }
        }
    }
    return control;
}

// ---- Cursor blink

void settings_blink_restyle(Settings_Screen* s) {
    // Brings the switch and its label in line with s->cursor_blink. It serves both the first build
    // and later toggles, and each part is skipped if its node is missing.
    if (!s) return;
    bool on = s->cursor_blink;
    if (Box_Data* track = node_box(s->blink_switch)) {
        // The knob is moved by the track's alignment alone: at the end when on, at the start when
        // off.
        track->style.justify = on ? Justify::End : Justify::Start;
        track->style.background = paint_solid(on ? alpha(pal().accent, 0.22f) : pal().bg_surface);
        // The style was edited in place rather than through a setter, so the node has to be marked
        // by hand.
        mark_dirty(s->blink_switch);
        if (!s->blink_switch->_children.empty())
            if (Box_Data* knob = node_box(s->blink_switch->_children[0]))
                knob->style.background = paint_solid(on ? pal().accent : pal().text_faint);
    }
    if (node_text(s->blink_label)) {
        set_text(s->blink_label, on ? "On" : "Off");
        set_text_style(s->blink_label, text_style(mono_font(), 0.42f, on ? pal().text_muted : pal().text_faint));
    }
}

void settings_toggle_cursor_blink(void* user) {
    auto* s = static_cast<Settings_Screen*>(user);
    if (!s) return;
    s->cursor_blink = !s->cursor_blink;
    settings_blink_restyle(s);
    s->dirty = true;
    settings_status_refresh(s);
}

// Builds track, knob and label, then wraps the whole row in one clickable, so a click on the label
// toggles too. The wrapper has no parent yet and is what settings_build_row inserts.
static Node* blink_control(Settings_Screen* s) {
    Style rs;
    rs.direction = Direction::Row;
    rs.align = Align::Center;
    rs.gap.x = rem(0.5f);
    rs.padding = pad(0.15f, 0.2f);
    rs.border = border_px(1, pal().clear);
    rs.focused.border = border_px(1, pal().accent);
    Node* row = box(nullptr, rs);
    if (!row) return nullptr;
    Style ts;
    ts.width = rem(1.75f);
    ts.height = rem(0.95f);
    // The padding leaves 0.95 - 2 x 0.17 = 0.61 rem inside the track, just enough for the 0.6 rem
    // knob. Radii are half the heights, 0.475 and 0.3, which rounds the ends fully; change these
    // sizes together.
    ts.padding = edges_all(rem(0.17f));
    ts.direction = Direction::Row;
    ts.align = Align::Center;
    ts.radius = corners_all(rem(0.475f));
    s->blink_switch = box(row, ts);
    if (s->blink_switch) {
        Style k;
        k.width = rem(0.6f);
        k.height = rem(0.6f);
        k.radius = corners_all(rem(0.3f));
        // Must stay the track's first child, since settings_blink_restyle finds the knob at index
        // 0.
        box(s->blink_switch, k);
    }
    s->blink_label = text(row, "", text_style(mono_font(), 0.42f, pal().text_faint));
    s->blink_button = clickable(nullptr, row, s, settings_toggle_cursor_blink, 18);
    // Runs last because it needs the switch and label already stored; it gives the empty label its
    // first text and the knob its first colour.
    settings_blink_restyle(s);
    return s->blink_button;
}

// ---- Action filter

static bool contains_folded(std::string_view hay, std::string_view needle) {
    // Folds ASCII letters only; other bytes, UTF-8 sequences included, must match exactly.
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (needle.empty()) return true;
    if (needle.size() > hay.size()) return false;
    // Tries each start where the needle still fits. For "file" in "Save File" the last start is 9
    // - 4 = 5, and there all four letters match.
    for (size_t i = 0; i + needle.size() <= hay.size(); ++i) {
        size_t j = 0;
        while (j < needle.size() && fold(hay[i + j]) == fold(needle[j])) ++j;
        if (j == needle.size()) return true;
    }
    return false;
}

// A row passes if the filter occurs, ignoring ASCII case, in its raw name, its display name, one
// of its chords or the name of a mode it is bound to. The filter is one piece of text, spaces
// included, not a list of words.
bool settings_row_matches(const Keybind_Draft& row, std::string_view filter) {
    if (filter.empty()) return true;
    if (contains_folded(row.name, filter)) return true;
    char buf[64];
    if (contains_folded(action_display_name(row.name, buf), filter)) return true;
    for (const std::string& c : row.chords)
        if (contains_folded(c, filter)) return true;
    // Bit m of modes stands for mode m, so a value of 5 holds modes 0 and 2 and only their names
    // are compared.
    for (int m = 0; m < key_mode_count; ++m)
        if ((row.modes & (1u << m)) && contains_folded(key_mode_setting_name(m), filter)) return true;
    return false;
}

// Shows or hides each row, then exactly one of the card and the "no match" text. With no bindings
// at all, any stays false and the text is shown.
void settings_apply_filter(Settings_Screen* s) {
    if (!s) return;
    bool any = false;
    for (Keybind_Draft& row : s->bindings) {
        bool pass = settings_row_matches(row, s->filter);
        any |= pass;
        settings_set_shown(row.row, row.row_style, pass);
    }
    settings_set_shown(s->bindings_card, s->bindings_card_style, any);
    settings_set_shown(s->no_match, s->no_match_style, !any);
}

// ---- Show modes

static Node* show_modes_control(Settings_Screen* s) {
    Style rs;
    rs.direction = Direction::Row;
    rs.align = Align::Center;
    rs.gap.x = rem(0.4f);
    rs.padding = pad(0.15f, 0.2f);
    rs.border = border_px(1, pal().clear);
    rs.focused.border = border_px(1, pal().accent);
    Node* row = box(nullptr, rs);
    if (!row) return nullptr;
    Style cb;
    cb.width = rem(0.9f);
    cb.height = rem(0.9f);
    cb.border = border_px(1, pal().tint_strong);
    cb.background = paint_solid(pal().bg_surface);
    s->show_modes_box = box(row, cb);
    text(row, "Show modes", text_style(display_font(), 0.5f, pal().text_muted));
    s->show_modes_button = clickable(nullptr, row, s, settings_toggle_show_modes, 21);
    return s->show_modes_button;
}

// ---- The body

static std::string int_text(int64_t v) {
    // An int64_t needs at most 20 characters, sign included, so the conversion cannot run out of
    // room and its error code is not read.
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// std::to_chars without a precision writes the shortest text that reads back as the same float, so
// 0.56f appears as "0.56" rather than with a tail of digits.
static std::string float_text(float v) {
    char buf[48];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Builds the three sections from the draft values in s and stores in s the nodes that later
// handlers restyle, show or hide. The draft, bindings included, must be filled before the call. A
// section that fails is left out and the others are still built.
Node* settings_build_body(Settings_Screen* s) {
    Style bs;
    bs.width = percent(100);
    bs.grow = 1;
    bs.shrink = 1;
    // Zero basis and zero minimum height make the body take the height its parent has left over
    // instead of its content's, so the long column overflows and scrolls.
    bs.basis = px(0);
    bs.min_height = px(0);
    bs.overflow = {Overflow::Hidden, Overflow::Scroll};
    bs.scrollbar.width = rem(0.3f);
    bs.scrollbar.min_thumb = 16;
    bs.scrollbar.track = alpha(pal().border, 0.18f);
    bs.scrollbar.thumb = alpha(pal().accent, 0.35f);
    Node* body = box(nullptr, bs);
    if (!body) return nullptr;
    s->body = body;
    Style cs;
    cs.width = percent(100);
    cs.gap.y = rem(1.75f);
    cs.padding.right = rem(0.6f);  // room for the scroll bar
    Node* column = box(body, cs);
    if (!column) return body;

    // 1. Appearance.
    Node* section = nullptr;
    Node* card = settings_section_header(
        "APPEARANCE", "Fonts, base size, and the active color theme. Separate family names with commas.", &section);
    if (section) insert_child(column, section);
    // The section is already in the column here; without a card its heading stands alone and no
    // rows are built.
    if (card && section) {
        insert_child(section, card);
        // Aligned to the top, because the control grows when its list opens and a centred label
        // would slide down with it.
        settings_build_row(card, "Theme", "Editor, syntax, and terminal colors.", theme_control(s), true);
        struct Font_Row {
            const char* label;
            const char* description;
            int64_t kind;
            const std::string* value;
            int32_t tab;
        };
        // Each value points at the screen's own string, read once below as the input's initial
        // text. The tab numbers continue through the page: 14 is the font size, 15 to 17 the
        // terminal inputs, 18 the blink switch.
        const Font_Row fonts[] = {
            {"Title font", "Family used for the home wordmark and headings.", settings_field_title, &s->title, 10},
            {"Display font", "Family used for labels and interface text.", settings_field_display, &s->display, 11},
            {"Monospace font", "Family used for code, terminal, and status text.", settings_field_monospace,
             &s->monospace, 12},
            {"Emoji font", "Fallback family for emoji glyphs.", settings_field_emoji, &s->emoji, 13},
        };
        for (const Font_Row& f : fonts)
            settings_build_row(card, f.label, f.description,
                               settings_text_input(s, f.kind, *f.value, "Bundled default", 18, f.tab, nullptr), false);
        // The digit filter limits typing, and parse_int turns the text back into a number on each
        // change.
        settings_build_row(card, "Base font size", "Root size for rem-based text and spacing.",
                           settings_unit_input(s, settings_field_size, int_text(s->size_px), "16", 6, "px", 14,
                                               settings_filter_digits),
                           false);
    }

    // 2. Terminal.
    section = nullptr;
    card = settings_section_header("TERMINAL", "Shell and rendering options.", &section);
    if (section) insert_child(column, section);
    if (card && section) {
        insert_child(section, card);
        settings_build_row(card, "Shell", "Command to run in new tabs. Leave empty to use the system shell.",
                           settings_text_input(s, settings_field_shell, s->shell, "Default shell", 18, 15, nullptr),
                           false);
        settings_build_row(card, "Scrollback", "Lines of history kept by new terminal tabs.",
                           settings_unit_input(s, settings_field_scrollback, int_text(s->scrollback), "10000", 7,
                                               "lines", 16, settings_filter_digits),
                           false);
        settings_build_row(card, "Font scale", "Terminal text size in rem units.",
                           settings_unit_input(s, settings_field_font_scale, float_text(s->font_scale), "0.56", 6,
                                               "rem", 17, settings_filter_decimal),
                           false);
        settings_build_row(card, "Cursor blink", "Blink the terminal cursor.", blink_control(s), false);
    }

    // 3. Key bindings.
    section = nullptr;
    Node* bcard = settings_section_header("KEY BINDINGS", "Click a chord to replace it, or + to add another.", &section);
    if (section) insert_child(column, section);
    // Tests the section only, unlike the two above, so the filter and the "no match" text are
    // built even when the card is missing.
    if (section) {
        Style tb;
        tb.width = percent(100);
        tb.direction = Direction::Row;
        tb.align = Align::Center;
        tb.gap.x = rem(1);
        if (Node* toolbar = box(section, tb)) {
            if (Node* f = settings_text_input(s, settings_field_filter, s->filter, "Filter actions\xE2\x80\xA6", 18, 20,
                                              nullptr))
                insert_child(toolbar, f);
            if (Node* m = show_modes_control(s)) insert_child(toolbar, m);
        }
        Style hint;
        hint.display = Display::None;
        // The hidden style is stored beside the node so the hint can be shown later from the same
        // style.
        s->modes_hint_style = hint;
        s->modes_hint = box(section, hint);
        if (s->modes_hint)
            text(s->modes_hint, "Mode chips scope each binding to the modes where it is active.",
                 text_style(display_font(), 0.5f, pal().text_subtle));
        if (bcard) {
            // The card was styled inside settings_section_header, so its style is copied back from
            // the node; settings_apply_filter needs it to hide and show the card.
            if (Box_Data* b = node_box(bcard)) s->bindings_card_style = b->style;
            s->bindings_card = bcard;
            insert_child(section, bcard);
            // Rows are made by index into s->bindings and inserted in that order, so the list
            // appears as the draft holds it. A row that cannot be made is passed over.
            for (int64_t i = 0; i < int64_t(s->bindings.size()); ++i)
                if (Node* r = settings_keybind_row(s, i)) insert_child(bcard, r);
        }
        Style nm;
        // Hidden at first; settings_apply_filter shows it once no row passes. The build itself
        // does not apply the filter.
        nm.display = Display::None;
        nm.padding = pad(0.6f, 0.75f);
        s->no_match_style = nm;
        s->no_match = box(section, nm);
        if (s->no_match)
            text(s->no_match, "No actions match that filter.", text_style(display_font(), 0.58f, pal().text_subtle));
    }
    return body;
}

}  // namespace qv
