// The terminal screen as the shell sees it: its state, the screens it returns to, the hyperlink
// openers it started, and the calls start-up, the theme rebuild and shut-down make. Sessions,
// tabs and panes are not built yet: the screen shows the interface background.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "ui/window.h"

namespace qv {

struct Terminal_Screen {
    Screen* screen = nullptr;
    Screen* return_screen = nullptr;  // shown when the terminal is left
    Screen* under_screen = nullptr;   // the screen it was opened over
    std::string working_folder;
    std::vector<Process> openers;     // started hyperlink openers, stopped at shut-down
    Node* root = nullptr;
};

// The terminal screen, hidden; its user data is the Terminal_Screen, freed by
// terminal_screen_destroy. Null when memory runs out.
Screen* terminal_screen_build();
Terminal_Screen* terminal_screen_state(Screen* screen);
// Re-applies the current palette to the screen's own nodes.
void terminal_screen_apply_style(Terminal_Screen* ts);
// Shows the terminal alone, remembering the screen to return to and the working folder.
void terminal_screen_open(std::string_view folder, Screen* return_to);
// Shut-down: stops every opener it started, waits for them, and frees the state; the screen's
// user data is cleared.
void terminal_screen_destroy(Screen* screen);

}  // namespace qv
