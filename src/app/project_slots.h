// Opening paths into the ten project slots and the drop hook of the screens. Only the entry
// points the shell calls are here so far: routing a path into a slot is not built yet, so
// app_open_path reports that it could not open the path and no slot is ever used.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"

namespace qv {

// Opens a file or a folder (absolute path) as the active project or file. False when it could
// not be opened.
bool app_open_path(const std::string& absolute_path);

// The used slots in slot order, as the home screen lists them.
std::vector<Home_Project> app_home_projects();

// The drop hook of the home, file and explorer screens: each dropped path is opened.
void app_on_drop(void* user, std::span<const std::string_view> paths);

}  // namespace qv
