// The settings page as the shell sees it: a screen holding a draft copy of the settings, opened
// over another screen, and the save that applies the draft. Its rows, the key-binding editor and
// key capture are not built yet: the page shows the interface background and Escape closes it.
#pragma once
#include "app/settings.h"
#include "ui/window.h"

namespace qv {

struct Settings_Page {
    Settings draft;  // edited here, applied by settings_apply_and_save
};

// A new settings screen with a fresh copy of the current settings. Null when memory runs out.
Screen* settings_screen();
Settings_Page* settings_page_state(Screen* screen);

// Shows a fresh settings page in place of the current one (the start-up placeholder included);
// nothing unless the settings screen exists and is hidden.
void settings_open(Screen* return_to);
// Hides the page and shows the screen it was opened from (the home screen when none).
void settings_close();

// Applies the draft: the settings are replaced and written, the key map rebuilt and the theme
// selected; a theme or font change asks the frame loop for a rebuild. False when the file could
// not be written (the settings still apply for this run).
bool settings_apply_and_save(const Settings& draft);

}  // namespace qv
