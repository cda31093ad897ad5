// Saving the settings page's draft, closing it, and the unsaved-changes strip.
#include <algorithm>

#include "app/app_state.h"
#include "platform/files.h"
#include "screens/settings_page.h"
#include "screens/settings_page_style.h"
#include "screens/terminal_screen.h"
#include "ui/focus.h"

namespace qv {

Settings settings_from_draft(const Settings_Screen* s, const Settings& current) {
    Settings out = current;
    if (!s) return out;
    out.fonts.title = s->title;
    out.fonts.display = s->display;
    out.fonts.monospace = s->monospace;
    out.fonts.emoji = s->emoji;
    // Above the limit nothing of the interface fits in a window any more, the settings page
    // included, so the size could not be mended from inside the program.
    out.fonts.size_px = s->size_px > 0 ? std::min(s->size_px, settings_max_size_px) : 0;
    out.theme = s->theme;
    out.terminal.shell = s->shell;
    out.terminal.scrollback = s->scrollback > 0 ? s->scrollback : 10000;
    out.terminal.font_scale = s->font_scale > 0 ? s->font_scale : 0.56f;
    out.terminal.cursor_blink = s->cursor_blink;
    // Every action is written, changed or not, so the file says exactly what the page showed.
    out.keybinds = Keybind_Map{};
    for (const Keybind_Draft& d : s->bindings) {
        Keybind_Config c;
        if (d.chords.size() == 1) c.key = d.chords[0];
        else if (d.chords.size() > 1) c.keys = d.chords;
        if (!d.chords.empty()) {
            c.modes = settings_mode_names(d.modes);
            if (c.modes.empty()) c.modes = settings_mode_names(d.default_modes);
        }
        out.keybinds.entries.emplace_back(std::string(d.name), std::move(c));
    }
    return out;
}

Settings_Changes settings_changes(const Settings& a, const Settings& b) {
    Settings_Changes c;
    c.theme = a.theme != b.theme;
    c.appearance = c.theme || a.fonts.title != b.fonts.title || a.fonts.display != b.fonts.display ||
                   a.fonts.monospace != b.fonts.monospace || a.fonts.emoji != b.fonts.emoji ||
                   a.fonts.size_px != b.fonts.size_px;
    c.terminal = a.terminal.shell != b.terminal.shell || a.terminal.scrollback != b.terminal.scrollback ||
                 a.terminal.font_scale != b.terminal.font_scale ||
                 a.terminal.cursor_blink != b.terminal.cursor_blink;
    return c;
}

// Replaces the live settings and applies them; false when settings.json was not written.
static bool apply_settings(const Settings& next, bool* not_readable, std::string* write_error = nullptr) {
    App_State& app = app_state();
    Settings_Changes changes = settings_changes(app.settings, next);
    bool kept = app.settings.file_kept;
    std::string problem = app.settings.file_problem;
    app.settings = next;
    // A file that could not be read or parsed at start-up stays as the user left it.
    app.settings.file_kept = kept;
    app.settings.file_problem = problem;
    if (not_readable) *not_readable = kept;
    bool saved = save_settings(app.settings, app.config_folder, write_error);
    keymap_init(app.keymap, app.settings.keybinds);
    if (changes.appearance) {
        if (changes.theme) theme_select(app.themes, app.current_theme, app.settings.theme, app.ui_palette);
        app.rebuild_theme = true;
    }
    // New sessions take the shell and scrollback; open panes take the font scale and blink.
    if (changes.terminal && app.terminal_screen)
        terminal_screen_apply_settings(terminal_screen_state(app.terminal_screen), app.settings.terminal);
    return saved;
}

bool settings_apply_and_save(const Settings& next) { return apply_settings(next, nullptr); }

void settings_apply_and_save(Settings_Screen* s) {
    if (!s) return;
    App_State& app = app_state();
    // 1-2.
    settings_capture_clear(s);
    if (s->theme_list_open) {
        s->theme_list_open = false;
        settings_set_shown(s->theme_list, s->theme_list_style, false);
    }
    // 3-9.
    bool not_readable = false;
    std::string write_error;
    bool saved = apply_settings(settings_from_draft(s, app.settings), &not_readable, &write_error);
    if (!saved) {
        // The settings apply for this run; the page stays so the user learns the file kept its
        // old text. A rebuild replaces this page, so the next one carries the message.
        std::string msg = not_readable ? "Not saved: " + app.settings.file_problem + "; the file is left as it is"
                                       : "Not saved: settings.json could not be written";
        if (!not_readable && !write_error.empty()) msg += " (" + error_reason(write_error) + ")";
        msg += " \xE2\x80\x94 the changes apply until you quit";
        settings_status_message(s, msg, settings_style::pal().warning);
        if (app.rebuild_theme) settings_post_notice(msg);
        return;
    }
    // 12.
    settings_leave();
}

void settings_save_clicked(void* user) { settings_apply_and_save(static_cast<Settings_Screen*>(user)); }

void settings_request_close(void* user) {
    auto* s = static_cast<Settings_Screen*>(user);
    if (!s) return;
    settings_capture_clear(s);
    if (s->theme_list_open) {
        s->theme_list_open = false;
        settings_set_shown(s->theme_list, s->theme_list_style, false);
    }
    if (s->dirty && s->discard_strip) {
        settings_set_shown(s->discard_strip, s->discard_strip_style, true);
        s->discard_open = true;
        if (s->keep_button) set_focus(s->keep_button);
        return;
    }
    settings_leave();
}

void settings_discard_hide(void* user) {
    auto* s = static_cast<Settings_Screen*>(user);
    if (!s || !s->discard_strip) return;
    settings_set_shown(s->discard_strip, s->discard_strip_style, false);
    s->discard_open = false;
    if (s->close_button) set_focus(s->close_button);
}

}  // namespace qv
