// The ten project slots: opening a path or a folder into them, switching, replacing, cloning and
// closing slots, the home screen's list of open projects, and the drop hook of the screens.
// Every slot number from a caller is checked against 0..9. Main thread only.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"

namespace qv {

struct Screen;

// A file or a folder: a folder already open switches to its slot, another folder is requested
// as a project; a file opens in the project that holds it, else the active one, else in a new
// project of its own folder. False when nothing was opened.
bool app_open_path(const std::string& path);
// A folder to open while a project may be active: with unsaved files in the active project the
// unsaved-changes modal decides; otherwise the active slot is replaced.
bool app_request_open_folder(const std::string& path);
// Opens a folder in the active slot (replacing another project there) or the first empty one.
bool app_open_folder_now(const std::string& path);
bool app_replace_project_slot(int64_t slot, const std::string& path);
// Switches to a slot; an empty slot first gets a copy of the active project with its active file
// (unsaved text included).
void app_clone_project_slot(int64_t slot);
// Closes a slot, giving up its unsaved snapshots; the next used slot below it becomes active.
bool app_close_project(int64_t slot);
// A location from a language server: file URI, line and UTF-16 character.
void app_open_location(std::string_view uri, int64_t line, int64_t character);

// The used slots, the active one first, then the following ones with wrap-around.
std::vector<Home_Project> app_home_projects();

// What was dropped on a screen: the first folder, or else every file. True when something opened.
bool app_on_drop(Screen* screen, std::span<const std::string_view> paths);
// The same as the screens' drop hook.
void app_on_drop(void* user, std::span<const std::string_view> paths);

// True when the path lies inside the project's root (its relative form is not "." and does not
// begin with a ".." element).
bool project_contains_path(const Project& p, const std::string& absolute_path);
// The path of a file URI ("file:///a%20b" -> "/a b"); empty for anything else.
std::string file_uri_to_path(std::string_view uri);

}  // namespace qv
