// The settings page's record, its draft, the outer node tree, opening and leaving.
#include "screens/settings_page.h"

#include <algorithm>

#include "app/app_state.h"
#include "screens/settings_page_style.h"
#include "ui/focus.h"

namespace qv {

using namespace settings_style;

void settings_set_string(std::string& field, std::string_view text) {
    if (field == text) return;
    field.assign(text.data(), text.size());
}

// Besides copying values this resets the page's state flags, so it belongs at the start of a
// page's life, not in the middle of editing. Replacing an unknown theme name does not count as an
// edit: dirty ends up false either way.
void settings_draft_from_settings(Settings_Screen* s, const Settings& settings,
                                  const std::vector<Loaded_Theme>& themes, int64_t current_theme) {
    if (!s) return;
    // 1. A theme the list does not have would be saved as a name nothing can apply.
    if (themes.empty()) {
        // With no list to check against, the stored name is kept, so a later save does not lose
        // it.
        s->theme = settings.theme;
    } else {
        bool found = false;
        for (const Loaded_Theme& t : themes)
            if (t.name == settings.theme) {
                found = true;
                break;
            }
        // The fallback is the current theme, then the first one. With themes "a" and "b" and an
        // unknown stored name, current_theme 1 gives "b", while -1 or 2 is out of range and gives
        // "a".
        if (found) s->theme = settings.theme;
        else if (current_theme >= 0 && current_theme < int64_t(themes.size()))
            s->theme = themes[size_t(current_theme)].name;
        else s->theme = themes[0].name;
    }
    // 2. As they are, no clamping: saving normalises.
    s->title = settings.fonts.title;
    s->display = settings.fonts.display;
    s->monospace = settings.fonts.monospace;
    s->emoji = settings.fonts.emoji;
    s->size_px = settings.fonts.size_px;
    s->shell = settings.terminal.shell;
    s->scrollback = settings.terminal.scrollback;
    s->font_scale = settings.terminal.font_scale;
    s->cursor_blink = settings.terminal.cursor_blink;
    // 3.
    s->dirty = s->capturing = s->show_modes = s->discard_open = s->theme_list_open = false;
    s->capture_row = s->capture_chip = -1;
}

// Fills bindings in table order and must run before any row is built: chips refer to rows by
// index, and clearing the list drops their records. Entries are looked up by action name, so one
// whose name is not in the table gets no draft.
void settings_keybinds_load(Settings_Screen* s, const Keybind_Map& keybinds) {
    if (!s) return;
    s->bindings.clear();
    s->bindings.reserve(keybind_defaults().size());
    for (const Keybind_Default& def : keybind_defaults()) {
        Keybind_Draft d;
        d.action = def.action;
        d.name = def.name;
        // Points into the table instead of copying, so the table has to outlive the page.
        d.default_keys = &def.chords;
        d.default_modes = def.modes;
        d.modes = def.modes;
        // Room for the default chords and the "+" chip, with at least one chord counted: no
        // defaults reserve 2, two defaults reserve 3. This only saves reallocations; a row may
        // grow past it.
        d.chord_chips.reserve(std::max<size_t>(1, def.chords.size()) + 1);
        d.mode_chips.reserve(key_mode_count);
        auto defaults = [&] {
            d.chords.clear();
            for (std::string_view c : def.chords) d.chords.emplace_back(c);
        };
        // No entry means the defaults. Otherwise unreadable modes void the whole entry, its keys
        // included. A readable one uses keys, else key, else the default chords if it only names
        // modes. So an entry with just modes keeps the default chords under the new modes.
        const Keybind_Config* e = keybind_entry_for(keybinds, def.name);
        if (!e) {
            defaults();
        } else {
            bool ignored = false;
            if (!e->modes.empty()) {
                auto m = keymap_parse_modes(e->modes);
                if (!m) ignored = true;
                else d.modes = *m;
            }
            if (ignored) {
                d.modes = def.modes;
                defaults();
            } else if (!e->keys.empty()) {
                // Taken over as written, without parsing, so the page shows the user's own
                // spelling. The list wins over the single key when both are present.
                d.chords = e->keys;
            } else if (!e->key.empty()) {
                d.chords = {e->key};
            } else if (!e->modes.empty()) {
                defaults();
            }
            // An entry with none of the three leaves the action unbound.
        }
        s->bindings.push_back(std::move(d));
    }
}

// Runs when the custom node under the root is destroyed. The chip, input and theme records are
// owned by this object and go with it, so no handler may run afterwards.
void settings_destroy(void* user) { delete static_cast<Settings_Screen*>(user); }

// The button is returned without a parent, or null on failure, and the caller inserts it. on_click
// receives s, so the button must not outlive the record.
Node* settings_dialog_button(Settings_Screen* s, std::string_view label, bool danger, void (*on_click)(void*),
                             int32_t tab_index) {
    Style b;
    b.padding = pad(0.3f, 0.7f);
    b.border = border_px(1, danger ? alpha(pal().error, 0.45f) : pal().border);
    b.background = paint_solid(danger ? alpha(pal().error, 0.12f) : pal().clear);
    b.hover.background = paint_solid(danger ? alpha(pal().error, 0.22f) : pal().tint_faint);
    b.focused.border = border_px(1, danger ? pal().error : pal().accent);
    Node* content = box(nullptr, b);
    if (!content) return nullptr;
    text(content, label, text_style(display_font(), 0.56f, danger ? pal().error : pal().text_muted));
    return clickable(nullptr, content, s, on_click, tab_index);
}

// A footer button; the filled one is the default action.
static Node* footer_button(Settings_Screen* s, std::string_view label, bool filled, void (*on_click)(void*),
                           int32_t tab_index) {
    Style b;
    b.padding = pad(0.42f, 0.9f);
    b.border = border_px(1, filled ? pal().accent : pal().border);
    b.background = paint_solid(filled ? pal().accent : pal().clear);
    b.hover.background = paint_solid(filled ? pal().accent_bright : pal().tint_faint);
    b.focused.border = border_px(1, filled ? pal().text : pal().accent);
    Node* content = box(nullptr, b);
    if (!content) return nullptr;
    text(content, label, text_style(display_font(), 0.6f, filled ? pal().bg : pal().text_soft));
    return clickable(nullptr, content, s, on_click, tab_index);
}

// The strip is built along with the page but hidden, so asking about unsaved changes later only
// has to show it. If a box fails, the function stops and the button pointers stay null.
static void build_discard_strip(Settings_Screen* s, Node* panel) {
    Style st;
    st.width = percent(100);
    st.padding = pad(0.5f, 0.75f);
    st.background = paint_solid(alpha(pal().warning, 0.06f));
    st.border = border_px(1, alpha(pal().warning, 0.25f));
    st.display = Display::None;
    // Kept for settings_set_shown, which compares against this copy and writes it back whole;
    // later style changes belong in it too.
    s->discard_strip_style = st;
    s->discard_strip = box(panel, st);
    if (!s->discard_strip) return;
    Style row;
    row.width = percent(100);
    row.direction = Direction::Row;
    row.align = Align::Center;
    row.justify = Justify::Space_Between;
    Node* r = box(s->discard_strip, row);
    if (!r) return;
    text(r, "Discard unsaved changes?", text_style(display_font(), 0.58f, pal().warning));
    Style buttons;
    buttons.direction = Direction::Row;
    buttons.gap.x = rem(0.5f);
    Node* b = box(r, buttons);
    if (!b) return;
    s->keep_button = settings_dialog_button(s, "Keep editing", false, settings_discard_hide, 30);
    // Discarding needs no undo: the live settings were never touched, so leaving the page is
    // enough, and the next opening builds a new draft.
    s->discard_button = settings_dialog_button(s, "Discard", true, [](void*) { settings_leave(); }, 31);
    for (Node* n : {s->keep_button, s->discard_button})
        if (n) insert_child(b, n);
}

static void build_footer(Settings_Screen* s, Node* panel) {
    Style f;
    f.width = percent(100);
    f.direction = Direction::Row;
    f.align = Align::Center;
    f.gap.x = rem(0.6f);
    Node* footer = box(panel, f);
    if (!footer) return;
    Style grow;
    grow.grow = 1;
    grow.shrink = 1;
    grow.min_width = px(0);
    grow.direction = Direction::Row;
    grow.justify = Justify::End;
    // This box takes all the spare width, which pushes the two buttons to the right edge and sets
    // the status text right beside them.
    if (Node* g = box(footer, grow)) {
        Text_Style t = text_style(mono_font(), 0.38f, pal().warning);
        t.align = Text_Align::End;
        // A settings file left as it is says why from the start.
        s->status_label = text(g, app_state().settings.file_problem, t);
    }
    // Close goes through settings_request_close, unlike the strip's Discard button, which leaves
    // at once.
    s->close_button = footer_button(s, "Close", false, settings_request_close, 0);
    s->save_button = footer_button(s, "Save and close", true, settings_save_clicked, 1);
    for (Node* n : {s->close_button, s->save_button})
        if (n) insert_child(footer, n);
}

// What saving could not write, shown by the next page built (a theme rebuild replaces the page
// that would have shown it).
static std::string& pending_notice() {
    static std::string notice;
    return notice;
}

// Holds a single notice: a second one posted before the next page is built replaces the first. The
// text is copied, so the caller's buffer may go away.
void settings_post_notice(std::string_view text) { pending_notice().assign(text.data(), text.size()); }

// Ownership changes hands midway. Until the custom node is attached, the record must be deleted by
// hand on failure; from then on destroying the root frees it, and deleting it as well would free
// it twice. Failures inside the panel only leave parts out.
Screen* settings_screen() {
    App_State& app = app_state();
    auto* s = new (std::nothrow) Settings_Screen;
    if (!s) return nullptr;
    // The draft and bindings are filled before any node is made, because the builders read their
    // initial values from the record.
    settings_draft_from_settings(s, app.settings, app.themes, app.current_theme);
    settings_keybinds_load(s, app.settings.keybinds);

    // 1. Root and the box that centres the panel.
    Style rs;
    rs.width = percent(100);
    rs.height = percent(100);
    rs.background = paint_solid(pal().bg);
    Node* root = box(nullptr, rs);
    if (!root) {
        delete s;
        return nullptr;
    }
    s->root = root;
    // The record goes with the tree, whatever else could not be built.
    Custom_Data owner;
    owner.user = s;
    owner.destroy = settings_destroy;
    if (!custom(root, owner)) {
        // The custom node did not take the record, so the tree and the record are released
        // separately here.
        destroy_node(root, nullptr);
        delete s;
        return nullptr;
    }

    Style cs;
    cs.width = percent(100);
    cs.height = percent(100);
    cs.padding = edges_all(rem(1.5f));
    cs.justify = Justify::Center;
    cs.align = Align::Center;
    if (Node* centre = box(root, cs)) {
        // 2. The panel.
        Style ps;
        ps.width = percent(100);
        ps.height = percent(100);
        ps.max_width = rem(54);
        ps.padding = edges_all(rem(1.2f));
        ps.gap.y = rem(1);
        ps.background = Paint{Paint_Kind::Linear, pal().bg_raised, pal().bg_panel, {0.5f, 0}, {0.5f, 1}};
        ps.border = border_px(1, pal().border);
        ps.shadow.color = alpha(pal().scrim, pal().scrim.a * 0.45f);
        ps.shadow.offset = {0, 18};
        ps.shadow.blur = px(48);
        // Children are added in the order they appear: header, discard strip, body, footer.
        s->panel = box(centre, ps);
        if (Node* panel = s->panel) {
            Style hs;
            hs.gap.y = rem(0.3f);
            if (Node* header = box(panel, hs)) {
                text(header, "Settings", text_style(title_font(), 1.15f, pal().text));
                text(header, "Customize Quorvel's appearance, terminal, and key bindings.",
                     text_style(display_font(), 0.62f, pal().text_subtle));
            }
            build_discard_strip(s, panel);
            if (Node* body = settings_build_body(s)) insert_child(panel, body);
            build_footer(s, panel);

            // 3. Slide and fade in.
            s->anim.node = panel;
            // The same style the panel was built with, so a change to ps after the box is created
            // would leave the two out of step.
            s->anim.base = ps;
            s->anim.duration = 0.22f;
            s->anim.from_below = true;
            panel_anim_start(&s->anim);
            // The ticker sits under the root and points into the record, which the root also owns,
            // so the animation state goes away together with its user.
            s->anim_updater = panel_anim_ticker(root, &s->anim);
        }
    }

    // A save that could not write the file says so on the page that follows it.
    if (!pending_notice().empty()) {
        // Has to follow build_footer, which creates the label, and it replaces the file problem
        // text shown there. Clearing the notice afterwards makes it appear on one page only.
        settings_status_message(s, pending_notice(), pal().warning);
        pending_notice().clear();
    }

    Screen* screen = make_screen(root, nullptr, 0, true, false, s, settings_capture_key, nullptr, false);
    if (!screen) destroy_node(root, nullptr);  // frees the record
    return screen;
}

// The key hook serves as the type tag: user is an untyped pointer, and only a screen whose hook is
// settings_capture_key is known to hold a Settings_Screen there. Other screens, such as a
// placeholder, give null.
Settings_Screen* settings_page_state(Screen* screen) {
    if (!screen || !screen->root || screen->key_hook != settings_capture_key) return nullptr;
    return static_cast<Settings_Screen*>(screen->user);
}

// The new page is built before the old one is touched, so a failure leaves the old page and the
// return target as they were. Pointers to the old screen or its record are dead once this
// succeeds.
void settings_open(Screen* return_to) {
    App_State& app = app_state();
    Screen* old = app.settings_screen;
    // 1. A second opening while the page shows is ignored.
    if (!old || !old->hidden) return;
    // 2.
    Screen* ret = return_to && return_to != old ? return_to : app.home_screen;
    // The page itself is not accepted as return target, since it is about to be replaced; the home
    // screen stands in for it. With no target at all the page does not open, as there would be no
    // way back.
    if (!ret) return;
    // 3.
    Screen* fresh = settings_screen();
    if (!fresh) return;
    // 4.
    app.settings_return = ret;
    // 5.
    if (old->_window) window_replace_screen(old, fresh);
    else delete_screen(old);
    app.settings_screen = fresh;
    // 6.
    if (fresh->_window && window_is_live(fresh->_window)) screen_show_alone(fresh);
}

// Does not save, ask or destroy anything; callers settle unsaved changes first. The return screen
// is used unless it is missing or is the settings page itself, and then the home screen. When the
// target is not in a live window, nothing happens and the page stays up.
void settings_leave() {
    App_State& app = app_state();
    Screen* target = app.settings_return && app.settings_return != app.settings_screen ? app.settings_return
                                                                                       : app.home_screen;
    if (!target || !target->_window || !window_is_live(target->_window)) return;
    screen_show_alone(target);
}

// The kept style is the record of what is shown, and it is updated even when node is null. For a
// box the whole kept style is written back, so a change made only on the node is lost at the next
// switch. Other nodes get just the display value.
void settings_set_shown(Node* node, Style& kept, bool show) {
    Display want = show ? Display::Visible : Display::None;
    if (kept.display == want) return;
    kept.display = want;
    if (!node) return;
    if (Box_Data* b = node_box(node)) b->style = kept;
    else set_display(node, want);
    mark_dirty(node);
}

}  // namespace qv
