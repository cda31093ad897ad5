// The settings page: a full-window screen that edits a draft of the settings (fonts, theme,
// terminal options, every key binding) and copies it back only on "Save and close" or Ctrl+S.
// The page is built anew on every opening, so the draft always starts from the live settings.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/keymap.h"
#include "app/settings.h"
#include "app/theme.h"
#include "ui/panel_anim.h"
#include "ui/window.h"

namespace qv {

struct Settings_Screen;

// One chord chip of a key-binding row; chip -1 is the "+" chip after the chords.
struct Chord_Chip {
    Settings_Screen* screen = nullptr;
    int64_t row = -1;
    int64_t chip = -1;
    Node* interactable = nullptr;
    Node* box = nullptr;
    Node* text = nullptr;
};

// One of the seven mode chips of a key-binding row.
struct Mode_Chip {
    Settings_Screen* screen = nullptr;
    int64_t row = -1;
    Key_Mode mode = Key_Mode::Normal;
    Node* box = nullptr;
    Node* text = nullptr;
};

struct Theme_Choice {
    Settings_Screen* screen = nullptr;
    std::string name;
};

// Which draft field a text input edits.
enum Settings_Field : int64_t {
    settings_field_title = 0,
    settings_field_display = 1,
    settings_field_monospace = 2,
    settings_field_emoji = 3,
    settings_field_size = 4,
    settings_field_shell = 5,
    settings_field_scrollback = 6,
    settings_field_font_scale = 7,
    settings_field_filter = 8,
};

struct Settings_Input {
    Settings_Screen* screen = nullptr;
    int64_t kind = 0;
    Node* node = nullptr;  // the input's interactable
};

// The editable binding of one action.
struct Keybind_Draft {
    Key_Action action = Key_Action::None;
    std::string_view name;                                // the table's
    const std::vector<std::string_view>* default_keys = nullptr;  // the table's
    Mode_Set default_modes = 0;
    std::vector<std::string> chords;  // empty: unbound
    Mode_Set modes = 0;
    Node* chord_box = nullptr;
    Node* modes_box = nullptr;
    Style modes_box_style;
    bool modes_built = false;
    std::vector<std::unique_ptr<Chord_Chip>> chord_chips;
    std::vector<std::unique_ptr<Mode_Chip>> mode_chips;
    Node* row = nullptr;
    Style row_style;
};

struct Settings_Screen {
    // The draft.
    std::string title, display, monospace, emoji;
    int64_t size_px = 0;
    std::string theme;
    std::string shell;
    int64_t scrollback = 0;
    float font_scale = 0;
    bool cursor_blink = false;
    std::vector<Keybind_Draft> bindings;  // in the order of the action table

    std::string filter;
    bool dirty = false;  // any edit of the draft; never cleared while the page lives

    Node* root = nullptr;
    Node* panel = nullptr;
    Node* close_button = nullptr;
    Node* save_button = nullptr;
    Node* status_label = nullptr;
    Panel_Anim anim;
    Node* anim_updater = nullptr;

    Node* discard_strip = nullptr;
    Style discard_strip_style;
    Node* keep_button = nullptr;
    Node* discard_button = nullptr;
    bool discard_open = false;

    Node* theme_button = nullptr;
    Node* theme_label = nullptr;
    Node* theme_list = nullptr;
    Style theme_list_style;
    bool theme_list_open = false;
    std::vector<std::unique_ptr<Theme_Choice>> theme_choices;
    std::vector<Node*> theme_choice_nodes;

    Node* blink_button = nullptr;
    Node* blink_switch = nullptr;  // the track; its one child is the knob
    Node* blink_label = nullptr;

    bool show_modes = false;
    Node* show_modes_button = nullptr;
    Node* show_modes_box = nullptr;
    Node* modes_hint = nullptr;
    Style modes_hint_style;
    Node* bindings_card = nullptr;
    Style bindings_card_style;
    Node* no_match = nullptr;
    Style no_match_style;
    Node* body = nullptr;

    std::vector<std::unique_ptr<Settings_Input>> inputs;

    bool capturing = false;
    int64_t capture_row = -1;
    int64_t capture_chip = -1;
};

// ---- Record, draft, opening and leaving

// A new settings screen with a fresh draft of the current settings, focused and not hidden;
// its key hook is settings_capture_key. Null when memory runs out.
Screen* settings_screen();
Settings_Screen* settings_page_state(Screen* screen);

// The draft fields from the settings. A theme name no loaded theme has becomes the current
// theme's name, so the page never shows a theme it cannot apply.
void settings_draft_from_settings(Settings_Screen* s, const Settings& settings,
                                  const std::vector<Loaded_Theme>& themes, int64_t current_theme);
// One draft per action of the table, from the user's bindings as written in the file.
void settings_keybinds_load(Settings_Screen* s, const Keybind_Map& keybinds);
// The destroy procedure of the custom node that owns the record.
void settings_destroy(void* user);
// Replaces an owned string unless it already holds the same bytes.
void settings_set_string(std::string& field, std::string_view text);

// Shows a fresh settings page in place of the current one (the start-up placeholder included);
// nothing unless the settings screen exists and is hidden.
void settings_open(Screen* return_to);
// Shows the screen the page was opened from (the home screen when none); the page stays hidden.
void settings_leave();

Node* settings_dialog_button(Settings_Screen* s, std::string_view label, bool danger, void (*on_click)(void*),
                             int32_t tab_index);

// ---- Body and inputs

Node* settings_build_body(Settings_Screen* s);
// A section column (returned through section) and its card, not yet inserted.
Node* settings_section_header(std::string_view title, std::string_view description, Node** section);
void settings_build_row(Node* card, std::string_view label, std::string_view description, Node* control,
                        bool top_aligned);
Node* settings_text_input(Settings_Screen* s, int64_t kind, std::string_view initial, std::string_view placeholder,
                          float width_rem, int32_t tab_index, bool (*filter)(std::string_view, int32_t));
Node* settings_unit_input(Settings_Screen* s, int64_t kind, std::string_view initial, std::string_view placeholder,
                          float width_rem, std::string_view unit, int32_t tab_index,
                          bool (*filter)(std::string_view, int32_t));
void settings_input_changed(void* user, std::string_view text);
// Character filters: true rejects the character.
bool settings_filter_digits(std::string_view text, int32_t code_point);
bool settings_filter_decimal(std::string_view text, int32_t code_point);
void settings_theme_toggle_list(void* user);
void settings_theme_chosen(void* user);
void settings_toggle_cursor_blink(void* user);
void settings_blink_restyle(Settings_Screen* s);
// Shows or hides the rows the action filter passes.
void settings_apply_filter(Settings_Screen* s);
// Whether a row passes a filter (ASCII case-insensitive substring of name, display name,
// chords and mode names; an empty filter passes everything).
bool settings_row_matches(const Keybind_Draft& row, std::string_view filter);

// Shows or hides a node through its kept style; nothing when the state does not change.
void settings_set_shown(Node* node, Style& kept, bool show);
inline bool settings_shown(const Style& kept) { return kept.display == Display::Visible; }

// ---- Key bindings and key capture

Node* settings_keybind_row(Settings_Screen* s, int64_t row);
void settings_keybind_build_chords(Settings_Screen* s, Keybind_Draft& row, int64_t index);
void settings_keybind_build_modes(Settings_Screen* s, Keybind_Draft& row, int64_t index);
void settings_chord_chip_refresh(Chord_Chip* chip, bool capturing);
void settings_mode_chip_refresh(Mode_Chip* chip);
void settings_chord_clicked(void* user);
void settings_capture_clear(Settings_Screen* s);
bool settings_capture_key(void* user, int32_t key, int32_t mods);
void settings_toggle_show_modes(void* user);
void settings_toggle_mode(void* user);
void settings_status_refresh(Settings_Screen* s);
// Sets the footer text in a colour (messages that stay until the next refresh).
void settings_status_message(Settings_Screen* s, std::string_view text, Color color);
// "NORMAL" ... "COMPLETION" of the modes in the set, in mode order.
std::vector<std::string> settings_mode_names(Mode_Set modes);
// The chord-name of a key code ("ctrl+shift+p" is built from it); empty for keys never captured.
std::string_view settings_key_name(int32_t key, char (&buffer)[8]);

// ---- Saving

// The settings the draft stands for: the current settings with the draft's values, normalised,
// and one binding entry per action.
Settings settings_from_draft(const Settings_Screen* s, const Settings& current);

struct Settings_Changes {
    bool theme = false;       // the theme name differs
    bool appearance = false;  // theme, a font family or the base size differs
    bool terminal = false;    // shell, scrollback, font scale or cursor blink differs
};
Settings_Changes settings_changes(const Settings& before, const Settings& after);

// A message for the next page built (what saving could not write).
void settings_post_notice(std::string_view text);

void settings_save_clicked(void* user);
// Saves the draft and leaves the page. When settings.json is not written (it could not be read
// at start-up, or the write failed) the settings still apply for this run and the page stays
// open saying so.
void settings_apply_and_save(Settings_Screen* s);
void settings_request_close(void* user);
void settings_discard_hide(void* user);

// Applies settings: replaced and written, the key map rebuilt and the theme selected; a theme or
// font change asks the frame loop for a rebuild. False when the file was not written (the
// settings still apply for this run).
bool settings_apply_and_save(const Settings& next);

}  // namespace qv
