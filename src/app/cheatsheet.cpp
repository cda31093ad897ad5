/*
 * Shows the keyboard controls as an overlay with three columns of titled sections. The data half
 * joins the user's current bindings with fixed rows for keys listed here as plain text, and yields
 * sections of owned strings; the node half turns those into key chips and labels. cheat_build must
 * run first: it makes the hidden frame and stores its nodes in the Cheatsheet, and showing or
 * hiding does nothing without that root. Each cheat_show saves the focus, rebuilds the rows and
 * starts the panel animation, and cheat_hide gives the focus back if its node still exists.
 * Colours, fonts and bindings come from app_state().
 */
#include "app/cheatsheet.h"

#include <array>

#include "app/app_state.h"
#include "app/chord_display.h"
#include "ui/focus.h"
#include "ui/window.h"

namespace qv {

namespace {

using A = Key_Action;

// Builds a table from action value to section number at compile time. Each entry starts as 11, so
// an action named in none of the lists below still appears, in the last section. If an action were
// listed twice, the later put would win.
constexpr std::array<int8_t, key_action_count + 1> make_sections() {
    std::array<int8_t, key_action_count + 1> s{};
    for (auto& v : s) v = 11;
    auto put = [&](int section, std::initializer_list<A> actions) {
        for (A a : actions) s[size_t(a)] = int8_t(section);
    };
    put(0, {A::MODE_NORMAL, A::MODE_INSERT, A::MODE_VISUAL});
    put(1, {A::MOVE_LEFT, A::MOVE_RIGHT, A::MOVE_DOWN, A::MOVE_UP, A::MOVE_WORD_BACK, A::MOVE_WORD_FORWARD,
            A::MOVE_LINE_START, A::MOVE_LINE_END, A::CUT_SELECTION, A::YANK_SELECTION, A::DELETE_SELECTION, A::PASTE,
            A::SELECT_INSIDE_PAIR});
    put(2, {A::COPY_CLIPBOARD, A::CUT_CLIPBOARD, A::PASTE_CLIPBOARD, A::SELECT_ALL, A::UNDO, A::REDO, A::BACKSPACE,
            A::DELETE_FORWARD, A::INSERT_NEWLINE, A::INSERT_TAB});
    put(3, {A::CURSOR_LEFT, A::CURSOR_RIGHT, A::CURSOR_UP, A::CURSOR_DOWN, A::CURSOR_WORD_LEFT, A::CURSOR_WORD_RIGHT,
            A::CURSOR_LINE_START, A::CURSOR_LINE_END, A::CURSOR_BUFFER_START, A::CURSOR_BUFFER_END,
            A::CURSOR_PAGE_UP, A::CURSOR_PAGE_DOWN});
    put(4, {A::SAVE, A::SAVE_AS, A::NEW_FILE, A::OPEN_FOLDER, A::OPEN_TERMINAL, A::CYCLE_THEME, A::BACK_TO_HOME,
            A::SHOW_PROJECTS, A::SHOW_OPEN_FILES, A::CLOSE_PROJECT, A::SWITCH_PROJECT_1, A::SWITCH_PROJECT_2,
            A::SWITCH_PROJECT_3, A::SWITCH_PROJECT_4, A::SWITCH_PROJECT_5, A::SWITCH_PROJECT_6, A::SWITCH_PROJECT_7,
            A::SWITCH_PROJECT_8, A::SWITCH_PROJECT_9, A::SWITCH_PROJECT_10});
    put(5, {A::FIND_IN_FILE, A::REPLACE_IN_FILE, A::FIND_FILE, A::PROJECT_GREP, A::BROWSE_FILES, A::SEARCH_CLOSE,
            A::SEARCH_NEXT, A::SEARCH_PREV, A::SEARCH_REPLACE_ONE, A::SEARCH_REPLACE_ALL, A::FUZZY_CLOSE, A::FUZZY_UP,
            A::FUZZY_DOWN, A::FUZZY_ACCEPT});
    put(6, {A::SPLIT_VERTICAL, A::SPLIT_HORIZONTAL, A::CLOSE_FILE, A::CLOSE_PANE, A::PANE_LEFT, A::PANE_RIGHT,
            A::PANE_UP, A::PANE_DOWN});
    put(7, {A::GO_TO_DEFINITION, A::GO_TO_REFERENCES, A::RENAME_SYMBOL, A::FORMAT_DOCUMENT, A::CODE_ACTIONS,
            A::SIGNATURE_HELP, A::DOCUMENT_SYMBOLS, A::COMPLETION, A::HOVER, A::DIAGNOSTICS});
    put(8, {A::HOME_SEARCH});
    return s;
}
constexpr auto action_sections = make_sections();

// These rows are display text only, so they have to be edited by hand when the explorer's key
// handling changes. The "1…9" literal is split in two because a hex escape takes in every hex
// digit after it, and the 9 would become part of \xA6.
const Cheat_Row explorer_rows[] = {
    {{"J", "K"}, "Move selection"},
    {{"Enter"}, "Open file or folder"},
    {{"Space"}, "Expand or collapse"},
    {{"\xE2\x86\x92", "\xE2\x86\x90"}, "Expand or collapse"},
    {{"U", "Backspace"}, "Go to parent folder"},
    {{"H"}, "Go to home"},
    {{"G"}, "Go to root"},
    {{"1\xE2\x80\xA6" "9"}, "Go to place"},
    {{"I"}, "Focus filter"},
    {{"N"}, "New file"},
    {{"Shift N"}, "New folder"},
    {{"R", "F2"}, "Rename"},
    {{"D", "Delete"}, "Delete"},
    {{"O"}, "Open project"},
    {{"Ctrl B"}, "Close explorer"},
    {{"Ctrl R"}, "Refresh"},
    {{"Esc"}, "Close or cancel"},
    {{"Esc"}, "Close modal"},
    {{"Tab", "J", "K"}, "Move in modal"},
    {{"Enter"}, "Confirm modal / filter"},
};

const Cheat_Row terminal_rows[] = {
    {{"Ctrl R"}, "Leave terminal"},
    {{"Ctrl Shift T"}, "New tab"},
    {{"Ctrl Shift Q"}, "Close tab"},
    {{"Ctrl Shift W"}, "Close pane"},
    {{"Ctrl Tab", "Ctrl Shift Tab"}, "Next / previous tab"},
    {{"Ctrl Shift D"}, "Split right"},
    {{"Ctrl Shift E"}, "Split down"},
    {{"Ctrl Shift Arrows"}, "Focus pane"},
    {{"Ctrl Shift C"}, "Copy selection"},
    {{"Ctrl Shift V"}, "Paste"},
    {{"Shift Page Up", "Shift Page Down"}, "Scrollback"},
};

const Cheat_Row global_rows[] = {
    {{"F1", "?"}, "Toggle controls"},
    {{"Ctrl ,"}, "Open settings"},
    {{"Ctrl S"}, "Save settings"},
    {{"Tab", "Shift Tab"}, "Move focus"},
    {{"Enter", "Space"}, "Activate focused control"},
    {{"Esc"}, "Close overlay or cancel"},
};

// Reads the palette at the moment of the call. The colour is passed on by value, so nodes already
// built keep theirs until they are built again.
Color pal(int n) { return ui_palette_entry(app_state().ui_palette, n); }
Color pal(int n, float alpha) {
    Color c = pal(n);
    c.a = alpha;
    return c;
}

// The size is in rem and the line height in em of that size: with a base of 16, 0.5 rem and 1.2 em
// give 8 px text on 9.6 px lines.
Text_Style text_style(const Font_Set* font, float size_rem, Color color, float line_height_em) {
    Text_Style t;
    t.font = font;
    t.size = rem(size_rem);
    t.color = color;
    t.line_height = em(line_height_em);
    return t;
}

// Copies the static text into owned strings, so fixed rows and rows from bindings go through the
// same node code.
Cheat_Row_Model fixed_model(const Cheat_Row& r) {
    Cheat_Row_Model m;
    for (std::string_view k : r.keys) m.keys.emplace_back(k);
    m.label = r.label;
    return m;
}

// Relies on the ten SWITCH_PROJECT values being consecutive and in order, as does the arithmetic
// in add_switch_project_rows.
bool is_switch_project(Key_Action a) {
    return int64_t(a) >= int64_t(A::SWITCH_PROJECT_1) && int64_t(a) <= int64_t(A::SWITCH_PROJECT_10);
}

// The ten slot switches as one row ("Ctrl 1…0") when they follow one pattern, else one row each.
void add_switch_project_rows(std::vector<Cheat_Row_Model>& rows, const Keybind_Map& keybinds) {
    std::vector<std::string_view> keys;
    std::string first;
    bool one_row = true;
    for (int i = 0; i < 10 && one_row; ++i) {
        // Slots 1 to 9 expect their own digit and slot 10 expects 0, so i = 9 gives '0'.
        char digit = char(i == 9 ? '0' : '1' + i);
        const Keybind_Default* row = keybind_default_for(Key_Action(int64_t(A::SWITCH_PROJECT_1) + i));
        if (!row) {
            one_row = false;
            break;
        }
        action_effective_keys(*row, keybinds, keys);
        // The short form needs exactly one chord per slot, ending in the slot's digit with
        // something before it. A second chord, an unbound slot or a bare "1" sends all ten to
        // separate rows.
        if (keys.size() != 1 || keys[0].size() < 2 || keys[0].back() != digit) {
            one_row = false;
            break;
        }
        // Copied because keys is used again for the next slot, while this first chord must last
        // through the loop and into the display text.
        if (i == 0) first = std::string(keys[0]);
        // What remains without the digit must be the same for every slot. Slot 1 is compared with
        // itself and passes; if slot 4 used another modifier, its prefix would differ and end the
        // short form.
        std::string_view prefix = std::string_view(first).substr(0, first.size() - 1);
        if (keys[0].substr(0, keys[0].size() - 1) != prefix) one_row = false;
    }
    if (one_row) {
        char buf[64];
        std::string_view shown = chord_display_text(first, buf);
        if (!shown.empty()) {
            Cheat_Row_Model m;
            // Drops the digit from the displayed chord and puts the range in its place: "Ctrl 1"
            // becomes "Ctrl " and then "Ctrl 1…0". The literals here and in the label are split so
            // that the digits stay out of the hex escapes.
            m.keys.push_back(std::string(shown.substr(0, shown.size() - 1)) + "1\xE2\x80\xA6" "0");
            m.label = "Switch project 1\xE2\x80\x93" "10";
            rows.push_back(std::move(m));
        }
        return;
    }
    // No common pattern, so each slot is listed by itself; slots without a chord to show are left
    // out.
    for (int i = 0; i < 10; ++i)
        if (const Keybind_Default* row = keybind_default_for(Key_Action(int64_t(A::SWITCH_PROJECT_1) + i))) {
            Cheat_Row_Model m = cheat_action_row_model(*row, keybinds);
            if (!m.keys.empty()) rows.push_back(std::move(m));
        }
}

Style chips_row_style() {
    Style s;
    s.direction = Direction::Row;
    s.align = Align::Center;
    s.gap.x = rem(0.3f);
    return s;
}

Node* row_node(const Cheat_Row_Model& m, bool wide) { return cheat_chip_row(m.keys, m.label, wide); }

// Walks the tree with its own stack and only compares addresses. The node looked for is never
// dereferenced, so it may already have been freed.
bool contains(Node* tree, Node* node) {
    std::vector<Node*> stack{tree};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        if (n == node) return true;
        for (Node* c : n->_children) stack.push_back(c);
    }
    return false;
}

// Whether the saved focus still hangs in a tree of a live window: it may have been destroyed
// while the sheet was open, and focusing a freed node would corrupt the input state.
bool saved_focus_alive(const Cheatsheet& sheet) {
    if (!sheet.saved_focus) return false;
    // Nothing was destroyed since: the pointer is as good as when it was saved.
    if (ui_state().destroy_generation == sheet.saved_focus_generation) return true;
    // Something was destroyed since the focus was saved, so every screen of every live window is
    // searched, both its main tree and its overlay tree.
    for (Window* w : ui_state().windows) {
        if (!window_is_live(w)) continue;
        for (Screen* s : w->_screens)
            if ((s->root && contains(s->root, sheet.saved_focus)) ||
                (s->overlay && contains(s->overlay, sheet.saved_focus)))
                return true;
    }
    return false;
}

// Prefers the current window and otherwise takes the first live one. Null when no window is live,
// which the callers check.
Window* sheet_window() {
    Window* cur = ui_state().current_window;
    if (cur && window_is_live(cur)) return cur;
    for (Window* w : ui_state().windows)
        if (window_is_live(w)) return w;
    return nullptr;
}

}  // namespace

int cheat_action_section(Key_Action action) {
    int64_t v = int64_t(action);
    // The table has key_action_count + 1 entries, so the highest action value is a valid index.
    // Values outside 1 to key_action_count go to section 11 without touching the table.
    if (v < 1 || v > key_action_count) return 11;
    return action_sections[size_t(v)];
}

std::span<const Cheat_Row> cheat_explorer_rows() { return explorer_rows; }
std::span<const Cheat_Row> cheat_terminal_rows() { return terminal_rows; }
std::span<const Cheat_Row> cheat_global_rows() { return global_rows; }

// A result without keys means there is nothing to show for this action; its label is then left
// empty, and callers test keys to drop the row.
Cheat_Row_Model cheat_action_row_model(const Keybind_Default& row, const Keybind_Map& keybinds) {
    Cheat_Row_Model m;
    std::vector<std::string_view> keys;
    action_effective_keys(row, keybinds, keys);
    for (std::string_view k : keys) {
        char buf[64];
        std::string_view shown = chord_display_text(k, buf);
        // Stored as an owned string, because buf ends with each pass of the loop.
        if (!shown.empty()) m.keys.emplace_back(shown);
    }
    if (m.keys.empty()) return m;
    char name[64];
    m.label = std::string(action_display_name(row.name, name));
    return m;
}

// Scans all default bindings once per section, so the rows of a section keep the order of
// keybind_defaults(). A section without rows stays in the result and still gets its title.
std::vector<Cheat_Section_Model> cheat_model(const Keybind_Map& keybinds) {
    std::vector<Cheat_Section_Model> sections(cheat_section_count);
    for (int s = 0; s < cheat_section_count; ++s) {
        Cheat_Section_Model& sec = sections[size_t(s)];
        sec.title = cheat_section_names[s];
        sec.column = cheat_section_columns[s];
        for (const Keybind_Default& row : keybind_defaults()) {
            // The slot switches belong to section 4 but are held back here, so that
            // add_switch_project_rows can put them after its other rows, as one row if possible.
            if (cheat_action_section(row.action) != s || is_switch_project(row.action)) continue;
            Cheat_Row_Model m = cheat_action_row_model(row, keybinds);
            if (!m.keys.empty()) sec.rows.push_back(std::move(m));
        }
        std::span<const Cheat_Row> fixed;
        if (s == 4) add_switch_project_rows(sec.rows, keybinds);
        else if (s == 9) fixed = cheat_explorer_rows();
        else if (s == 10) fixed = cheat_terminal_rows();
        else if (s == 11) fixed = cheat_global_rows();
        // Fixed rows follow the bound ones. In section 11 they come after the actions that no
        // other section claimed.
        for (const Cheat_Row& r : fixed) sec.rows.push_back(fixed_model(r));
    }
    return sections;
}

Node* cheat_key_chip(std::string_view key) {
    Style s;
    s.direction = Direction::Row;
    s.justify = Justify::Center;
    s.align = Align::Center;
    s.padding = {rem(0.2f), rem(0.5f), rem(0.2f), rem(0.5f)};
    s.border.width = px(1);
    s.border.color = pal(17);
    s.background = paint_solid(pal(0));
    Node* chip = box(nullptr, s);
    if (chip) text(chip, key, text_style(&app_state().fonts.monospace_fonts, 0.44f, pal(7), 1.0f));
    return chip;
}

// Takes ownership of chips: they become a child of the row, or are destroyed when the row cannot
// be made, so the caller must not use them after a null result. Null chips give a row with only
// the label.
Node* cheat_labeled_row(Node* chips, std::string_view label, bool wide) {
    Style s;
    s.direction = Direction::Row;
    s.align = Align::Center;
    s.overflow.x = Overflow::Hidden;
    s.gap.x = rem(0.55f);
    if (wide) s.width = percent(100);
    Node* row = box(nullptr, s);
    if (!row) {
        destroy_node(chips, nullptr);
        return nullptr;
    }
    if (chips) insert_child(row, chips);
    Text_Style t = text_style(&app_state().fonts.display_fonts, 0.5f, pal(8), 1.2f);
    if (wide) {
        // A long label ends in "…" inside its box instead of pushing the row wider.
        t.wrap = Text_Wrap::None;
        t.max_lines = 1;
        t.ellipsis = Text_Ellipsis::End;
        Style l;
        // The label's box takes the width left beside the chips and may shrink to nothing, which
        // is what gives the ellipsis an edge to cut at.
        l.grow = 1;
        l.shrink = 1;
        l.min_width = px(0);
        l.overflow.x = Overflow::Hidden;
        if (Node* lb = box(row, l)) text(lb, label, t);
    } else {
        text(row, label, t);
    }
    return row;
}

Node* cheat_chip_row(std::span<const std::string> keys, std::string_view label, bool wide) {
    Node* chips = box(nullptr, chips_row_style());
    if (chips)
        for (const std::string& k : keys)
            if (Node* c = cheat_key_chip(k)) insert_child(chips, c);
    return cheat_labeled_row(chips, label, wide);
}

// Null means the action has no chord to show, or that the row could not be made.
Node* cheat_action_row(const Keybind_Default& row, const Keybind_Map& keybinds) {
    Cheat_Row_Model m = cheat_action_row_model(row, keybinds);
    if (m.keys.empty()) return nullptr;
    return row_node(m, true);
}

// Replaces everything in the body, so node pointers into the old rows must not be kept across a
// call.
void cheat_build_rows(Cheatsheet* sheet) {
    if (!sheet || !sheet->body) return;
    clear_children(sheet->body);
    mark_dirty(sheet->body);

    // The columns are filled while detached and join the body at the end. A zero basis with equal
    // grow shares the width evenly, whatever the length of the rows.
    Node* columns[3] = {};
    for (Node*& c : columns) {
        Style s;
        s.gap.y = rem(1.1f);
        s.grow = 1;
        s.shrink = 1;
        s.basis = px(0);
        s.min_width = px(0);
        c = box(nullptr, s);
    }
    const Font_Set* mono = &app_state().fonts.monospace_fonts;
    for (const Cheat_Section_Model& sec : cheat_model(app_state().settings.keybinds)) {
        // The model's column number is used as an index unchecked, so cheat_section_columns may
        // hold only 0, 1 and 2.
        Node* column = columns[sec.column];
        if (!column) continue;
        Style ss;
        ss.width = percent(100);
        ss.gap.y = rem(0.35f);
        Node* section = box(column, ss);
        if (!section) continue;
        text(section, sec.title, text_style(mono, 0.46f, pal(10), 1.0f));
        Style rs;
        rs.width = percent(100);
        rs.gap.y = rem(0.22f);
        Node* rows = box(section, rs);
        if (!rows) continue;
        for (const Cheat_Row_Model& r : sec.rows)
            if (Node* n = row_node(r, true)) insert_child(rows, n);
    }
    Style rs;
    rs.width = percent(100);
    rs.direction = Direction::Row;
    rs.gap.x = rem(1.25f);
    Node* row = box(sheet->body, rs);
    for (Node* c : columns) {
        if (!c) continue;
        if (row) insert_child(row, c);
        else destroy_node(c, nullptr);
    }
    // Each opening starts at the top, wherever the last one was scrolled to.
    sheet->body->scroll = {0, 0};
    sheet->body->scroll_display = {0, 0};
}

Node* cheat_build(Cheatsheet* sheet) {
    Style o;
    o.position = Position::Absolute;
    o.inset = edges_all(px(0));
    o.z_index = 80;
    o.background = paint_solid(pal(0, 0.74f));
    o.display = Display::None;
    o.tab_exclusive = true;
    o.overflow = {Overflow::Hidden, Overflow::Hidden};
    // Without a sheet the caller still gets an empty box to put in its tree.
    if (!sheet) return box(nullptr, Style{});
    // Kept because cheat_show and cheat_hide change only display in this copy and then write the
    // whole style to the root. A change made directly to the root's style would be lost at the
    // next of those calls.
    sheet->overlay_style = o;
    sheet->visible = false;
    Node* root = box(nullptr, o);
    sheet->root = root;
    if (!root) return nullptr;

    // Clicks on the dimmed area go nowhere and keep the focus where it is.
    Handlers h;
    // The handlers and the animation ticker below hold pointers into the sheet, so it must stay at
    // the same address for as long as this tree exists.
    h.user = sheet;
    h.preserve_focus = true;
    h.suppress_defaults = true;
    if (Node* catcher = interactable(root, h, false)) {
        Style c;
        c.width = percent(100);
        c.height = percent(100);
        c.background = paint_solid(pal(27));
        if (Node* b = box(catcher, c); !b) destroy_node(catcher);
    }

    Style cs;
    cs.position = Position::Absolute;
    cs.inset = edges_all(px(0));
    cs.padding = {rem(1), rem(3), rem(1), rem(3)};
    cs.justify = Justify::Center;
    cs.align = Align::Center;
    Node* container = box(root, cs);

    // The panel fills the padded container but stops at 64 rem, so on a wide window it stays
    // centred with the dimmed area around it.
    Style ps;
    ps.width = percent(100);
    ps.height = percent(100);
    ps.max_width = rem(64);
    ps.padding = edges_all(rem(1.2f));
    ps.background = Paint{Paint_Kind::Linear, pal(3), pal(2), {0, 0}, {0, 1}};
    ps.shadow.color = pal(26, 0.45f);
    ps.shadow.offset = {0, 18};
    ps.shadow.blur = px(48);
    ps.gap.y = rem(0.8f);
    ps.overflow = {Overflow::Hidden, Overflow::Hidden};
    sheet->panel = container ? box(container, ps) : nullptr;

    if (Node* panel = sheet->panel) {
        Style hs;
        hs.width = percent(100);
        hs.gap.y = rem(0.16f);
        if (Node* header = box(panel, hs))
            text(header, "Controls", text_style(&app_state().fonts.title_fonts, 1.15f, pal(6), 1.05f));

        Style bs;
        bs.width = percent(100);
        // Header and footer keep their height and the body takes the rest. The zero basis and zero
        // minimum let it become smaller than its rows, which then scroll inside it.
        bs.grow = 1;
        bs.shrink = 1;
        bs.basis = px(0);
        bs.min_height = px(0);
        bs.overflow = {Overflow::Hidden, Overflow::Scroll};
        bs.drag_scroll = true;
        bs.scrollbar.width = rem(0.3f);
        bs.scrollbar.min_thumb = 16;
        bs.scrollbar.track = pal(17, 0.18f);
        bs.scrollbar.thumb = pal(12, 0.35f);
        bs.scrollbar.radius = px(0);
        bs.scrollbar.overlay = false;
        sheet->body = box(panel, bs);

        Style fs;
        fs.width = percent(100);
        fs.direction = Direction::Row;
        fs.align = Align::Center;
        fs.padding.top = rem(0.6f);
        fs.border.top = Border_Side{px(1), pal(17)};
        fs.gap.x = rem(0.9f);
        if (Node* footer = box(panel, fs)) {
            const std::string toggle[] = {"F1", "?"};
            const std::string close[] = {"Esc"};
            if (Node* n = cheat_chip_row(toggle, "toggle", false)) insert_child(footer, n);
            if (Node* n = cheat_chip_row(close, "close", false)) insert_child(footer, n);
        }
        sheet->anim = Panel_Anim{};
        sheet->anim.node = panel;
        // The animation's base is a copy of the panel's style as it is now, so the style has to be
        // complete before this point.
        sheet->anim.base = node_box(panel)->style;
        sheet->anim.duration = 0.18f;
        sheet->anim.from_below = false;
        sheet->anim_node = panel_anim_ticker(root, &sheet->anim);
    }
    // The rows are made when the sheet opens (every opening rebuilds them from the bindings):
    // a hidden sheet costs only its frame, which start-up builds for two screens.
    return root;
}

void cheat_show(Cheatsheet* sheet) {
    if (!sheet || !sheet->root) return;
    sheet->visible = true;
    Window* w = sheet_window();
    // Saved before the focus is cleared at the end of this function, together with the generation
    // that tells cheat_hide whether any node has been destroyed in between. If the rebuild below
    // destroys old rows, cheat_hide simply falls back to searching the trees.
    sheet->saved_focus = w ? w->_input.focused : nullptr;
    sheet->saved_focus_generation = ui_state().destroy_generation;
    cheat_build_rows(sheet);
    sheet->overlay_style.display = Display::Visible;
    if (Box_Data* b = node_box(sheet->root)) b->style = sheet->overlay_style;
    mark_dirty(sheet->root);
    panel_anim_start(&sheet->anim);
    if (w) w->_input.focused = nullptr;
}

void cheat_hide(Cheatsheet* sheet) {
    if (!sheet || !sheet->root) return;
    sheet->visible = false;
    sheet->overlay_style.display = Display::None;
    if (Box_Data* b = node_box(sheet->root)) b->style = sheet->overlay_style;
    mark_dirty(sheet->root);
    // With nothing saved, or a saved node that is gone, the window is left without focus instead.
    // The rows stay in the hidden tree until the next opening replaces them.
    if (saved_focus_alive(*sheet)) {
        set_focus(sheet->saved_focus);
    } else if (Window* w = sheet_window()) {
        w->_input.focused = nullptr;
    }
    sheet->saved_focus = nullptr;
}

}  // namespace qv
