// The session file: session.json in the state folder, with snapshots of unsaved buffers.
#pragma once
#include <string>

namespace qv {

inline constexpr const char* session_file_name = "session.json";

// The session file's path in the state folder.
std::string session_file_path();

// Restores the previous session into the project slots. Not built yet: returns false and leaves
// the session file and session_restored alone.
bool restore_session();

// Writes the open projects to the session file. Not built yet: returns false. Only called while
// a project slot is used, which nothing in the program does yet.
bool store_session();

}  // namespace qv
