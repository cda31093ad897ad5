// Start-up, the frame loop and shut-down of the editor, and the application key hook.
#pragma once
#include <cstdint>
#include <ostream>
#include <source_location>
#include <string>
#include <string_view>

namespace qv {

enum class Init_Result {
    Ok,
    No_Window,  // "Failed to create the Quorvel window."
};

// Builds everything App_State holds, in order: folders, settings, key map, languages, themes,
// font engine, font sets, window, screens, key hook; then greets on `out`. A FreeType or SVG-hook
// failure stops the program inside the font engine. With `path_follows` (a path from the command
// line is opened next, so the home screen starts hidden), the home screen is built the first
// time it is shown, before it takes input or is drawn.
Init_Result init(std::ostream& out, bool path_follows = false);

// Ends the process after a failed start-up: one line "<file>:<line>: panic: <message>" on
// standard error and exit status 1. Nothing is saved.
[[noreturn]] void app_fatal(std::string_view message, std::source_location where = std::source_location::current());

// After init with a path on the command line: restores a session that exists and was not yet
// restored, then opens the path; a failure is reported on `err` and the editor keeps running.
void app_open_command_line_path(const std::string& absolute_path, std::ostream& err);

// One frame; false when the loop should end (no live main window, or a close request).
bool app_frame();
// Whether the window may close now: the unsaved text is stored (or the user chose to leave it).
// When storing fails, the file screen says why and offers to try again or quit without it.
bool app_quit_ready();
// Frames until app_frame says stop, then the frame bracket is closed once more.
void app_run_frame_loop();
// Everything init built is released, in order; App_State is empty afterwards.
void deinit();

// Runs before every screen's key hook; true consumes the key. F3 toggles the developer overlay,
// Ctrl+"," opens the settings page.
bool app_key_hook(int32_t key, int32_t mods);

// Frame steps, run only from app_frame.
void app_rebuild_theme();
void app_rebuild_home();

// The options of the file screen for the active slot (empty when none).
struct File_Screen_Options;
File_Screen_Options app_file_screen_options();

// The screen the developer overlay sits on: settings, terminal, explorer, file, the first that
// exists and is visible; else the home screen.
struct Screen;
Screen* app_top_visible_screen();

}  // namespace qv
