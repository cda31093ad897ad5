#include "screens/settings_page.h"

#include "app/app_state.h"
#include "core/key_codes.h"
#include "screens/placeholder.h"

namespace qv {

static void page_destroy(void* user) { delete static_cast<Settings_Page*>(user); }

static bool page_key_hook(void* user, int32_t key, int32_t mods) {
    if (key == key::Escape && (mods & 0xf) == 0) {
        settings_close();
        return true;
    }
    return false;
}

Screen* settings_screen() {
    auto* page = new (std::nothrow) Settings_Page;
    if (!page) return nullptr;
    page->draft = app_state().settings;
    Node* root = screen_frame_root(page, page_destroy);
    if (!root) {
        delete page;
        return nullptr;
    }
    Screen* s = make_screen(root, nullptr, 0, false, false, page, page_key_hook, nullptr, true);
    if (!s) destroy_node(root, nullptr);
    return s;
}

Settings_Page* settings_page_state(Screen* screen) {
    return screen && screen->root ? static_cast<Settings_Page*>(screen->user) : nullptr;
}

void settings_open(Screen* return_to) {
    App_State& app = app_state();
    Screen* old = app.settings_screen;
    if (!old || !old->hidden) return;
    Screen* ret = return_to && return_to != old ? return_to : app.home_screen;
    Screen* fresh = settings_screen();
    if (!fresh) return;
    if (old->_window) {
        window_replace_screen(old, fresh);
    } else {
        delete_screen(old);
    }
    app.settings_screen = fresh;
    app.settings_return = ret;
    screen_show_alone(fresh);
}

void settings_close() {
    App_State& app = app_state();
    if (!app.settings_screen || app.settings_screen->hidden) return;
    Screen* back = app.settings_return ? app.settings_return : app.home_screen;
    app.settings_return = nullptr;
    if (back) screen_show_alone(back);
    else app.settings_screen->hidden = true;
}

bool settings_apply_and_save(const Settings& draft) {
    App_State& app = app_state();
    bool fonts_or_theme = !(draft.fonts.title == app.settings.fonts.title &&
                            draft.fonts.display == app.settings.fonts.display &&
                            draft.fonts.monospace == app.settings.fonts.monospace &&
                            draft.fonts.emoji == app.settings.fonts.emoji &&
                            draft.fonts.size_px == app.settings.fonts.size_px && draft.theme == app.settings.theme);
    bool kept = app.settings.file_kept;
    app.settings = draft;
    app.settings.file_kept = kept;
    bool saved = save_settings(app.settings, app.config_folder);
    keymap_init(app.keymap, app.settings.keybinds);
    theme_select(app.themes, app.current_theme, app.settings.theme, app.ui_palette);
    if (fonts_or_theme) app.rebuild_theme = true;
    return saved;
}

}  // namespace qv
