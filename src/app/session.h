// The session file: session.json in the state folder records every open project slot, its files
// with their carets, its pane layout, and the snapshot files (in buffers/ beside it) that hold the
// text of every unsaved buffer. Everything here runs on the main thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

inline constexpr const char* session_file_name = "session.json";
inline constexpr int64_t session_version_written = 4;

struct Session_File {
    uint64_t uid = 0;
    bool untitled = false;
    std::string untitled_name;
    std::string path;
    std::string language;
    int64_t cursor_line = 0;
    int64_t cursor_column = 0;
    int64_t cursor_offset = 0;
    bool cursor_offset_valid = false;
    int64_t anchor = 0;
    int64_t desired_column = 0;
    double scroll = 0;
    float scroll_x = 0;
    std::string dirty_buffer;
};

struct Session_Pane {
    uint64_t file_uid = 0;
    std::string path;  // read only: older files name the pane's file by path
    int64_t cursor = 0;
    int64_t anchor = 0;
    int64_t desired_column = 0;
    double scroll = 0;
    float scroll_x = 0;
};

struct Session_Pane_Node {
    int64_t kind = 0;
    int64_t pane = 0;
    int64_t axis = 0;
    int64_t first = 0;
    int64_t second = 0;
};

struct Session_Project {
    int64_t slot = 0;
    std::string name;
    std::string root;
    std::string branch;
    std::string opened;
    int64_t active_file = 0;
    uint64_t next_file_uid = 0;
    int64_t untitled_next = 0;
    std::vector<Session_File> files;
    std::vector<Session_Pane> panes;
    std::vector<Session_Pane_Node> pane_nodes;
    int64_t pane_root = 0;
    int64_t active_pane = 0;
    // The one-file form of version 1, still written from the active file.
    std::string file;
    int64_t cursor_line = 0;
    int64_t cursor_column = 0;
    double scroll = 0;
    std::string dirty_buffer;
    bool has_files = false;  // "files" was present (version 1 files have none)
};

struct Stored_Session {
    int64_t version = 0;
    int64_t active_project = -1;
    std::vector<Session_Project> projects;
};

// The session file's path in the state folder (empty without a state folder).
std::string session_file_path();
// The folder of the snapshot files.
std::string session_buffers_folder();
// True when a snapshot path lies directly inside the buffers folder: the only paths read from a
// session that are ever opened or deleted.
bool session_snapshot_path_ok(std::string_view path);

// Reads the text of a session file leniently: wrong types read as absent, unknown keys are
// ignored. Nothing when the text is not a JSON object.
std::optional<Stored_Session> session_parse(std::string_view text);
// Compact JSON, keys in the order of the records, empty optional keys left out.
std::string session_to_json(const Stored_Session& s);
void session_free_stored(Stored_Session& s);

// Writes the session of all used slots with snapshots of their unsaved buffers. Snapshots go
// through a temporary file and a rename; session.json too; snapshots that the new session no
// longer names are deleted only once the new session.json is in place. A session that was never
// restored keeps its projects (merged into free slots) and its snapshots. A snapshot that
// already holds a buffer's current text is not written again. Waits for a background store
// first. False (with the reason) when a snapshot or session.json could not be written.
bool store_session(std::string* error = nullptr);

// How long after the last edit the session is stored while the editor runs, and the longest
// it waits while edits keep coming.
inline constexpr int64_t session_autosave_delay_ns = 2'000'000'000;
inline constexpr int64_t session_autosave_max_delay_ns = 10'000'000'000;

// Per frame (steady clock, nanoseconds): notices edits, sets App_State::next_autosave_time and,
// once it has passed, stores the session: the texts are copied here and written on a worker
// thread, so a large buffer never holds up a frame. A finished store is taken in here too.
void session_autosave_update(int64_t now_ns);
// Waits for a background store and takes in its result.
void session_autosave_wait();
// Why the last store (in the background or at quit) failed; empty when it worked.
const std::string& session_autosave_error();
// Counts the runs of failed stores: it grows when a store fails after one that worked, so that a
// failure is told once per run, not at every try.
uint64_t session_autosave_failure_streak();
// What the window says when the unsaved text could not be stored: the prefix, then the reason.
inline constexpr std::string_view session_store_failure_prefix = "Could not store unsaved changes: ";
std::string session_store_failure_text(std::string_view reason);

// Restores the previous session into the (empty) project slots once per run. True when at least
// one project was restored.
bool restore_session();

}  // namespace qv
