// The key-binding rows of the settings page, key capture, mode chips, the page's key hook and
// its footer status.
#include <cstdio>

#include "app/app_state.h"
#include "app/chord_display.h"
#include "core/key_codes.h"
#include "screens/settings_page.h"
#include "screens/settings_page_style.h"
#include "ui/focus.h"

namespace qv {

using namespace settings_style;

// Bit m of the set stands for mode number m, so a set of 0b101 gives the names of modes 0 and 2,
// in that order. An empty set gives an empty list.
std::vector<std::string> settings_mode_names(Mode_Set modes) {
    std::vector<std::string> out;
    for (int m = 0; m < key_mode_count; ++m)
        if (modes & (1u << m)) out.emplace_back(key_mode_setting_name(m));
    return out;
}

// The colour is part of the text style, so the style is set anew with each message. A message has
// no timeout and stays until the next call, so a caller that also refreshes the status must
// refresh first and post its message after.
void settings_status_message(Settings_Screen* s, std::string_view text, Color color) {
    if (!s || !node_text(s->status_label)) return;
    Text_Style t = text_style(mono_font(), 0.38f, color);
    t.align = Text_Align::End;
    set_text_style(s->status_label, t);
    set_text(s->status_label, text);
}

// Picks one message by priority: a running capture hides the unsaved note, and the unsaved note
// hides a problem with the settings file. Call it after changing capturing or dirty, since setting
// those fields does not update the label.
void settings_status_refresh(Settings_Screen* s) {
    if (!s) return;
    if (s->capturing) settings_status_message(s, "Waiting for input\xE2\x80\xA6", pal().accent);
    else if (s->dirty) settings_status_message(s, "Unsaved changes", pal().warning);
    // A settings file that could not be read or parsed is said at once, not only when saving.
    else settings_status_message(s, app_state().settings.file_problem, pal().warning);
}

// ---- Chord chips

void settings_chord_chip_refresh(Chord_Chip* chip, bool capturing) {
    // Redraws a chip from the draft, which it finds through the chip's row and chip numbers. The
    // capturing look wins over the others; otherwise a number inside the row's chords shows that
    // chord, and any other number, such as -1, shows "+".
    if (!chip || !chip->box || !chip->text) return;
    Box_Data* b = node_box(chip->box);
    if (!b) return;
    Settings_Screen* s = chip->screen;
    const Keybind_Draft* row =
        s && chip->row >= 0 && chip->row < int64_t(s->bindings.size()) ? &s->bindings[size_t(chip->row)] : nullptr;
    bool is_chord = row && chip->chip >= 0 && chip->chip < int64_t(row->chords.size());
    Style& st = b->style;
    if (capturing) {
        st.border = border_px(1, pal().accent);
        st.background = paint_solid(alpha(pal().accent, 0.16f));
        st.hover.background = paint_solid(alpha(pal().accent, 0.22f));
        set_text_style(chip->text, text_style(mono_font(), 0.38f, pal().accent));
        set_text(chip->text, "Press keys");
    } else if (is_chord) {
        st.border = border_px(1, pal().border);
        st.background = paint_solid(pal().bg);
        st.hover.background = paint_solid(pal().bg_highlight);
        set_text_style(chip->text, text_style(mono_font(), 0.38f, pal().text_faint));
        set_text(chip->text, row->chords[size_t(chip->chip)]);
    } else {
        st.border = border_px(1, pal().border);
        st.background = paint_solid(pal().clear);
        st.hover.background = paint_solid(pal().bg_highlight);
        set_text_style(chip->text, text_style(mono_font(), 0.42f, pal().text_faint));
        set_text(chip->text, "+");
    }
    // The style was changed in place through the pointer, so the box has to be marked for the
    // change to be picked up.
    mark_dirty(chip->box);
}

// The record lives on the heap and its address is the click handler's user data, so it stays valid
// when chord_chips grows and moves its pointers. It is stored only once both the box and the
// clickable exist; on failure the row simply lacks that chip.
static Chord_Chip* make_chip(Settings_Screen* s, Keybind_Draft& row, int64_t index, int64_t chip) {
    auto rec = std::make_unique<Chord_Chip>();
    rec->screen = s;
    rec->row = index;
    rec->chip = chip;
    Style cs;
    cs.height = rem(1.1f);
    // Only the "+" chip has a fixed width: 1.1 by 1.1 rem without side padding makes it square. A
    // chord chip takes its width from its text.
    if (chip < 0) cs.width = rem(1.1f);
    cs.padding = pad(0, chip < 0 ? 0 : 0.42f);
    cs.justify = Justify::Center;
    cs.align = Align::Center;
    cs.focused.border = border_px(1, pal().accent);
    rec->box = box(nullptr, cs);
    if (!rec->box) return nullptr;
    rec->text = text(rec->box, "", text_style(mono_font(), 0.38f, pal().text_faint));
    rec->interactable = clickable(row.chord_box, rec->box, rec.get(), settings_chord_clicked, 100);
    if (!rec->interactable) return nullptr;
    Chord_Chip* out = rec.get();
    row.chord_chips.push_back(std::move(rec));
    // The text node was created empty and is filled here. The refresh reads the chord from
    // s->bindings, so the row must already be stored there at index.
    settings_chord_chip_refresh(out, false);
    return out;
}

// Rebuilds the chips from row.chords, so change the chords first and call this after. index must
// be the position of row in s->bindings, because each chip keeps it to find its draft again. Two
// chords give chips 0, 1 and -1; no chords give the "Unbound" label and the "+" chip. Chord_Chip
// pointers taken before the call are dead after it.
void settings_keybind_build_chords(Settings_Screen* s, Keybind_Draft& row, int64_t index) {
    if (!row.chord_box) return;
    // 1-2. Old chips go first: their records are the handlers' user data.
    while (!row.chord_box->_children.empty()) {
        Node* c = row.chord_box->_children.back();
        // The loop ends only because detaching takes the node out of _children, so this cannot be
        // left to a later step.
        detach_from_parent(c);
        destroy_node(c, nullptr);
    }
    mark_dirty(row.chord_box);
    row.chord_chips.clear();
    // 3.
    if (row.chords.empty()) text(row.chord_box, "Unbound", text_style(mono_font(), 0.42f, pal().text_faint));
    // 4-5.
    for (int64_t i = 0; i < int64_t(row.chords.size()); ++i) make_chip(s, row, index, i);
    make_chip(s, row, index, -1);
}

// Looks the chip up by number each time, because a rebuild replaces the records and a kept pointer
// would dangle. The result is null when no capture runs, the row is out of range or the chip could
// not be built, so callers have to allow for that.
static Chord_Chip* capturing_chip(Settings_Screen* s) {
    if (!s || !s->capturing || s->capture_row < 0 || s->capture_row >= int64_t(s->bindings.size())) return nullptr;
    for (auto& c : s->bindings[size_t(s->capture_row)].chord_chips)
        if (c->chip == s->capture_chip) return c.get();
    return nullptr;
}

void settings_capture_clear(Settings_Screen* s) {
    if (!s || !s->capturing) return;
    // Looked up before the fields are reset, since the lookup reads them. Afterwards it would find
    // nothing and the chip would keep its "Press keys" look.
    Chord_Chip* chip = capturing_chip(s);
    s->capturing = false;
    s->capture_row = s->capture_chip = -1;
    settings_chord_chip_refresh(chip, false);
    settings_status_refresh(s);
}

// Keeps at most one chip capturing: clicking another chip first restores the one that was waiting,
// then starts over on the new one. Neither step changes the chords or sets dirty.
void settings_chord_clicked(void* user) {
    auto* chip = static_cast<Chord_Chip*>(user);
    if (!chip || !chip->screen) return;
    Settings_Screen* s = chip->screen;
    // 1. A second click on the capturing chip turns capture off.
    if (s->capturing && s->capture_row == chip->row && s->capture_chip == chip->chip) {
        settings_capture_clear(s);
        return;
    }
    // 2.
    if (s->capturing) settings_capture_clear(s);
    // 3.
    if (chip->row < 0 || chip->row >= int64_t(s->bindings.size())) return;
    // 4.
    s->capturing = true;
    s->capture_row = chip->row;
    s->capture_chip = chip->chip;
    settings_chord_chip_refresh(chip, true);
    // Capture depends on this focus: settings_capture_key gives a key to the chip only while its
    // interactable is the focused node. Without it the next key would end the capture instead.
    set_focus(chip->interactable);
    // 5.
    settings_status_refresh(s);
}

// Letters, digits and function keys are written into buf and the result points there, so buf must
// outlive the returned view; the other names are literals. The longest text written is three
// characters plus the terminator, as in "f25". One-character results have no terminator, so go by
// the view's length.
std::string_view settings_key_name(int32_t k, char (&buf)[8]) {
    if (k >= key::A && k <= key::Z) {
        // The offset from key::A picks the letter: key::A + 15 gives 'p'. Names are lower case
        // whether or not Shift is held.
        buf[0] = char('a' + (k - key::A));
        return {buf, 1};
    }
    if (k >= key::Num0 && k <= key::Num0 + 9) {
        // Relies on the digit key codes having the same values as the characters '0' to '9'.
        buf[0] = char(k);
        return {buf, 1};
    }
    if (k >= key::F1 && k <= key::F25) {
        // The first function key has offset 0, hence the + 1: key::F1 + 11 gives "f12".
        int n = std::snprintf(buf, sizeof buf, "f%d", int(k - key::F1 + 1));
        return {buf, size_t(n)};
    }
    switch (k) {
    case key::Space: return "space";
    case key::Apostrophe: return "'";
    case key::Comma: return ",";
    case key::Minus: return "-";
    case key::Period: return ".";
    case key::Slash: return "/";
    case key::Semicolon: return ";";
    case key::Equal: return "=";
    case key::Left_Bracket: return "[";
    case key::Backslash: return "\\";
    case key::Right_Bracket: return "]";
    case key::Grave: return "`";
    case key::Enter: return "enter";
    case key::Tab: return "tab";
    case key::Insert: return "insert";
    case key::Right: return "right";
    case key::Left: return "left";
    case key::Down: return "down";
    case key::Up: return "up";
    case key::Page_Up: return "pageup";
    case key::Page_Down: return "pagedown";
    case key::Home: return "home";
    case key::End: return "end";
    case key::Kp_Enter: return "kp_enter";
    // An empty name makes capture_key swallow the key and go on waiting. A key that should become
    // bindable needs a case above, spelled the way keymap_parse_key accepts it.
    default: return {};
    }
}

static bool is_modifier_key(int32_t k) { return k >= 340 && k <= 347; }

// Capture ends with the row rebuilt; the chips that showed it are gone, so the focus goes too.
static void end_capture_rebuilt(Settings_Screen* s, int64_t row_index) {
    s->capturing = false;
    s->capture_row = s->capture_chip = -1;
    settings_keybind_build_chords(s, s->bindings[size_t(row_index)], row_index);
    set_focus(nullptr);
}

// Returns true on every path, so no key reaches the page's shortcuts while a chip captures.
// Escape, Backspace and Delete control the capture itself and are tested before mods is looked at,
// so they cannot be bound here even with modifiers held.
static bool capture_key(Settings_Screen* s, Chord_Chip* chip, int32_t k, int32_t mods) {
    Keybind_Draft& row = s->bindings[size_t(s->capture_row)];
    int64_t row_index = s->capture_row;
    // False for the "+" chip: a new chord is then appended instead of replacing one, and there is
    // nothing to delete.
    bool on_chord = chip->chip >= 0 && chip->chip < int64_t(row.chords.size());
    if (k == key::Escape) {
        settings_capture_clear(s);
        return true;
    }
    if (k == key::Backspace || k == key::Delete) {
        if (on_chord) {
            // Later chords move down by one, so the chip numbers are out of step until the rebuild
            // below. On the "+" chip nothing is erased and dirty is left alone, but the capture
            // still ends.
            row.chords.erase(row.chords.begin() + chip->chip);
            s->dirty = true;
        }
        end_capture_rebuilt(s, row_index);
        settings_status_refresh(s);
        return true;
    }
    // A modifier pressed alone is swallowed with the capture still running, so that the key it is
    // held for can complete the chord.
    if (is_modifier_key(k)) return true;
    char buf[8];
    std::string_view name = settings_key_name(k, buf);
    if (name.empty()) return true;
    std::string chord;
    uint32_t m = uint32_t(mods);
    // The prefixes come in a fixed order, whatever order the keys were pressed in: Control and
    // Shift with key::A + 15 give "ctrl+shift+p". The comparison with "ctrl+," below depends on
    // this single spelling.
    if (m & mod::Control) chord += "ctrl+";
    if (m & mod::Shift) chord += "shift+";
    if (m & mod::Alt) chord += "alt+";
    if (m & mod::Super) chord += "super+";
    chord += name;
    // A chord the key map cannot parse stays out of the draft, and the capture goes on waiting for
    // another key.
    if (!keymap_parse_key(chord)) return true;
    if (chord == "ctrl+,") {
        // Clearing comes first because it refreshes the status, which would overwrite the warning.
        // The row's chords and dirty stay as they were.
        settings_capture_clear(s);
        settings_status_message(s, "Ctrl+, is reserved", pal().warning);
        return true;
    }
    if (on_chord) row.chords[size_t(chip->chip)] = std::move(chord);
    else row.chords.push_back(std::move(chord));
    s->dirty = true;
    // The rebuild reads row.chords, so it follows the edit, and it destroys chip, which must not
    // be used from here on. The status refresh comes last, when capturing is already false.
    end_capture_rebuilt(s, row_index);
    settings_status_refresh(s);
    return true;
}

static void close_theme_list_focus(Settings_Screen* s) {
    s->theme_list_open = false;
    settings_set_shown(s->theme_list, s->theme_list_style, false);
    if (s->theme_button) set_focus(s->theme_button);
}

// The page's key hook; true means the key was used. A running capture is asked first, then Ctrl+S,
// then Escape, which deals with one thing per press: the discard strip before the theme list. With
// neither open, Escape is passed on.
bool settings_capture_key(void* user, int32_t k, int32_t mods) {
    auto* s = static_cast<Settings_Screen*>(user);
    if (!s) return false;
    // 1.
    if (s->capturing) {
        Chord_Chip* chip = capturing_chip(s);
        if (chip && chip->interactable && focused_node() == chip->interactable) return capture_key(s, chip, k, mods);
        // 2. The focus went elsewhere: capture ends and the key goes on as usual.
        settings_capture_clear(s);
    }
    // 3.
    uint32_t m = uint32_t(mods) & mod::All;
    // The mask drops bits outside mod::All, so they cannot spoil the exact comparison. Any further
    // modifier held with Ctrl does spoil it, and the key is passed on.
    if (k == 'S' && m == mod::Control) {
        settings_apply_and_save(s);
        return true;
    }
    if (k == key::Escape && s->discard_open) {
        settings_discard_hide(s);
        return true;
    }
    if (k == key::Escape && s->theme_list_open) {
        close_theme_list_focus(s);
        return true;
    }
    return false;
}

// ---- Mode chips

void settings_mode_chip_refresh(Mode_Chip* chip) {
    // The chip holds no on or off state of its own but reads it from the row's draft, so change
    // modes before calling this.
    if (!chip || !chip->screen || !chip->box) return;
    Settings_Screen* s = chip->screen;
    if (chip->row < 0 || chip->row >= int64_t(s->bindings.size())) return;
    bool on = s->bindings[size_t(chip->row)].modes & mode_bit(chip->mode);
    if (Box_Data* b = node_box(chip->box)) {
        b->style.background = paint_solid(on ? alpha(pal().accent, 0.12f) : pal().bg_surface);
        b->style.hover.background = paint_solid(on ? alpha(pal().accent, 0.18f) : alpha(pal().text, 0.04f));
        mark_dirty(chip->box);
    }
    if (node_text(chip->text))
        set_text_style(chip->text, text_style(mono_font(), 0.36f, on ? pal().accent : pal().text_faint));
}

// Runs once per row, on the first showing of the modes. modes_built is set even when a chip could
// not be made, so a later call neither retries nor adds duplicates.
void settings_keybind_build_modes(Settings_Screen* s, Keybind_Draft& row, int64_t index) {
    if (row.modes_built || !row.modes_box) return;
    for (int m = 0; m < key_mode_count; ++m) {
        auto rec = std::make_unique<Mode_Chip>();
        rec->screen = s;
        rec->row = index;
        rec->mode = Key_Mode(m);
        Style cs;
        cs.height = rem(1.1f);
        cs.min_width = rem(1.2f);
        cs.padding = pad(0, 0.35f);
        cs.justify = Justify::Center;
        cs.align = Align::Center;
        rec->box = box(nullptr, cs);
        if (!rec->box) continue;
        rec->text = text(rec->box, key_mode_setting_name(m), text_style(mono_font(), 0.36f, pal().text_faint));
        if (!clickable(row.modes_box, rec->box, rec.get(), settings_toggle_mode, -1, false)) continue;
        Mode_Chip* chip = rec.get();
        row.mode_chips.push_back(std::move(rec));
        settings_mode_chip_refresh(chip);
    }
    row.modes_built = true;
}

// Turning the modes off only hides them; the chips stay built for the next time. A row's chips are
// built just before its box is first shown.
void settings_toggle_show_modes(void* user) {
    auto* s = static_cast<Settings_Screen*>(user);
    if (!s) return;
    s->show_modes = !s->show_modes;
    if (Box_Data* b = node_box(s->show_modes_box)) {
        b->style.border = border_px(1, s->show_modes ? pal().accent : pal().tint_strong);
        b->style.background = paint_solid(s->show_modes ? pal().accent : pal().bg_surface);
        mark_dirty(s->show_modes_box);
    }
    settings_set_shown(s->modes_hint, s->modes_hint_style, s->show_modes);
    for (int64_t i = 0; i < int64_t(s->bindings.size()); ++i) {
        Keybind_Draft& row = s->bindings[size_t(i)];
        if (s->show_modes && !row.modes_built) settings_keybind_build_modes(s, row, i);
        settings_set_shown(row.modes_box, row.modes_box_style, s->show_modes);
    }
}

void settings_toggle_mode(void* user) {
    auto* chip = static_cast<Mode_Chip*>(user);
    if (!chip || !chip->screen) return;
    Settings_Screen* s = chip->screen;
    if (chip->row < 0 || chip->row >= int64_t(s->bindings.size())) return;
    Keybind_Draft& row = s->bindings[size_t(chip->row)];
    // Modes can be edited only on a bound action. The warning stays in the footer until the next
    // status refresh.
    if (row.chords.empty()) {
        settings_status_message(s, "Add a key before editing modes", pal().warning);
        return;
    }
    Mode_Set bit = mode_bit(chip->mode);
    // A set is never emptied here: with 0b101, a click on mode 0 leaves 0b100, and a click on mode
    // 2 then changes nothing and does not set dirty.
    if (!(row.modes & bit)) row.modes |= bit;
    else if (row.modes & ~bit) row.modes &= Mode_Set(~bit);
    else return;  // the last mode stays
    settings_mode_chip_refresh(chip);
    s->dirty = true;
    settings_status_refresh(s);
}

// ---- Rows

Node* settings_keybind_row(Settings_Screen* s, int64_t index) {
    // The row is returned without a parent, and the caller inserts it. Only a failed outer box
    // gives null; a missing inner node just leaves its part out. The nodes are recorded in the
    // draft, where the chip builders and the show and hide code find them.
    if (!s || index < 0 || index >= int64_t(s->bindings.size())) return nullptr;
    Keybind_Draft& d = s->bindings[size_t(index)];
    Style rs;
    rs.width = percent(100);
    rs.padding = pad(0.45f, 0.75f);
    rs.gap.y = rem(0.35f);
    rs.border.width = px(0);
    rs.border.bottom.width = px(1);
    rs.border.bottom.color = pal().tint_hairline;
    d.row_style = rs;
    d.row = box(nullptr, rs);
    if (!d.row) return nullptr;

    Style ls;
    ls.width = percent(100);
    ls.direction = Direction::Row;
    ls.align = Align::Center;
    ls.justify = Justify::Space_Between;
    ls.gap.x = rem(1);
    if (Node* line = box(d.row, ls)) {
        Style lc;
        lc.grow = 1;
        lc.shrink = 1;
        // With no minimum width the label column can shrink below its text, which leaves room for
        // the chords on the right.
        lc.min_width = px(0);
        lc.gap.y = rem(0.1f);
        if (Node* labels = box(line, lc)) {
            char buf[64];
            text(labels, action_display_name(d.name, buf), text_style(display_font(), 0.58f, pal().text_soft));
            text(labels, d.name, text_style(mono_font(), 0.42f, pal().text_faint));
        }
        Style cb;
        cb.min_width = rem(9);
        cb.direction = Direction::Row;
        cb.align = Align::Center;
        cb.justify = Justify::End;
        cb.gap.x = rem(0.3f);
        // Must be set before the call below, which builds into row.chord_box and does nothing when
        // it is null.
        d.chord_box = box(line, cb);
        settings_keybind_build_chords(s, d, index);
    }
    Style ms;
    ms.direction = Direction::Row;
    ms.align = Align::Center;
    ms.gap.x = rem(0.35f);
    ms.display = Display::None;
    // The kept copy has to match the box's real style, since settings_set_shown writes the whole
    // copy back. It starts hidden, in step with show_modes being false on a fresh page.
    d.modes_box_style = ms;
    d.modes_box = box(d.row, ms);
    if (d.modes_box) text(d.modes_box, "MODES", text_style(mono_font(), 0.36f, pal().text_faint));
    return d.row;
}

}  // namespace qv
