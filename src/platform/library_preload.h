// Loading ahead the shared libraries a start loads at run time before its window is up. The GL
// driver is most of them: mapping and relocating it (and the compiler it links) takes the start-up
// thread 30-40 ms inside the window's creation. Loaded on a thread while the start reads its
// settings and connects to the display, it is already there when the window asks for it.
//
// Which libraries is learnt: a start with no record writes, in a file of the cache folder, what
// making its window and context loaded, with the GL driver they got. The next starts load those,
// each library on its own from the last loaded to the first, once GLFW has loaded its own. A
// start whose window gets another driver removes the record, so the one after writes it afresh.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct Library_Preload;

// Reads the record at `record_path` and, when it holds libraries, starts a thread loading each
// one that `library_safe_to_preload` allows, in the record's order. Never null unless memory runs
// out; without a record, or without a thread, nothing is loaded and `finish` records.
Library_Preload* library_preload_start(const std::string& record_path);

// Just before GLFW is started (it connects to the display): the thread's loads keep out of the
// way of GLFW's own (see the source).
void library_preload_connect_next(Library_Preload* p);

// Just before the window and context are made: what loads from here on is theirs.
void library_preload_window_next(Library_Preload* p);

// Once the window is made (with `driver` naming its GL renderer and version), or failed (empty
// `driver`): waits for the thread, writes or removes the record as above, and frees `p`. What was
// loaded stays loaded for the process's life, as the GL stack keeps it.
void library_preload_finish(Library_Preload* p, std::string_view driver);

// The paths of the shared objects loaded in this process, in load order (those without one, the
// program itself and the kernel's, left out).
std::vector<std::string> loaded_libraries();

// A library may be loaded from the record only when it is an absolute path to a regular file
// that only root can change: root owns it and every folder above it, and neither group nor others
// may write any of them. The record sits in the user's own cache folder; this keeps it from
// naming code that the system did not install. Returns the resolved path, or empty when not.
std::string library_safe_to_preload(const std::string& path);

}  // namespace qv
