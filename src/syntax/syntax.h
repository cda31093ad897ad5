// The highlighting worker of one file, as the UI thread sees it: a command queue (the whole text
// once, then edits and the views' wanted ranges) and a queue of published span lists. The
// thread's own loop is in syntax_worker.h.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/buffer.h"
#include "core/gap_buffer.h"

namespace qv {

struct Project;
struct Language_Def;

enum class Syntax_Command_Kind : int64_t { Set_Text = 0, Edit = 1, Range = 2, Stop = 3 };

struct Syntax_Command {
    Syntax_Command_Kind kind = Syntax_Command_Kind::Set_Text;
    // Set_Text: the whole text (none when windowed); Edit: the inserted text; Range when
    // windowed: the window's text, which starts at window_start.
    std::string text;
    bool windowed = false;      // Set_Text: colour windows around the views, keep no whole text
    int64_t window_start = 0;   // Range when windowed
    // Range when windowed, several windows for one view (parts of long lines): each window's
    // start and text, in order and apart. When empty, window_start and text are the one window.
    std::vector<std::pair<int64_t, std::string>> windows;
    Buffer_Edit edit;   // Edit only
    uint64_t version = 0;  // Set_Text, Edit: buffer version after this command; Range when windowed
    int64_t range_id = 0;
    int64_t range_start = 0;
    int64_t range_end = 0;
};

struct Syntax_Span {
    uint32_t start = 0;
    uint32_t end = 0;
    int32_t token = 0;     // id in the token name table
    int32_t priority = 0;  // of the producing pattern
    uint32_t pattern = 0;
    uint32_t sequence = 0;  // production order within one query pass
    bool operator==(const Syntax_Span&) const = default;
};

struct Syntax_Result {
    uint64_t version = 0;
    int64_t range_id = 0;
    uint32_t range_start = 0;
    uint32_t range_end = 0;
    std::vector<Syntax_Span> spans;  // sorted by start, non-overlapping
};

inline constexpr size_t syntax_max_results = 64;

struct Syntax_State {
    Project* owner = nullptr;
    std::string path;
    const Language_Def* language = nullptr;
    // The worker's own copy of the definition (language points at it): a stopped worker may
    // still be ending after the language registry is gone.
    std::shared_ptr<const Language_Def> language_copy;
    // Set at start: the file is too large for one tree of it, so each view's request carries the
    // text around that view and the worker parses only that.
    bool windowed = false;
    std::thread thread;
    std::mutex commands_lock;
    std::condition_variable commands_cond;
    std::vector<Syntax_Command> commands;
    bool stop = false;
    // Read by the parse and query loops without a lock, so that a stop cuts them short.
    std::atomic<bool> cancelled{false};
    std::mutex results_lock;
    std::vector<std::unique_ptr<Syntax_Result>> results;  // oldest first, at most 64
    // Set once by the worker when the grammar could not be built or loaded; the reason is written
    // under results_lock before the flag.
    std::atomic<bool> load_failed{false};
    std::string load_error;
    bool load_failure_taken = false;  // UI thread only
};

// Starts a worker for the file and hands it the whole text. Null (and no thread) when the
// project, the definition or the buffer is missing. The caller owns the state until it calls
// syntax_stop.
Syntax_State* syntax_start(Project* owner, const std::string& path, const Language_Def* language,
                           const Buffer* buffer);
void syntax_enqueue(Syntax_State* state, Syntax_Command command);
// Queues one applied edit; the buffer is the one after the edit.
void syntax_on_edit(Syntax_State* state, const Buffer* buffer, const Buffer_Edit& edit);
// Queues a view's wanted range.
void syntax_request_range(Syntax_State* state, int64_t range_id, int64_t start, int64_t end);
// The same for a view of the buffer; a windowed worker also gets the text around the range. With
// parts (the byte ranges of the view actually shown, in order, inside [start, end)), it gets the
// text around each part instead, so a view deep in a long line sends a few KiB, not the line.
void syntax_request_view(Syntax_State* state, const Buffer* buffer, int64_t range_id, int64_t start, int64_t end,
                         std::span<const std::pair<int64_t, int64_t>> parts = {});

// Texts of at least this many bytes are highlighted in windows around the views: one tree of the
// whole text would take many times its size.
inline constexpr int64_t syntax_window_threshold = 16 * 1048576;
// So are texts with a line longer than this: a whole tree of one such line costs many times its
// size too, and the view shows only a few KiB of it. Decided when the worker starts.
inline constexpr int64_t syntax_long_line_limit = 1048576;
// True when the text is highlighted in windows (size or longest line).
bool syntax_should_window(const Buffer* buffer);
// True when a line of the text is longer than limit bytes (line breaks included); a walk over
// the line index's blocks, looking inside only blocks that hold more than limit bytes.
bool syntax_has_line_over(const Buffer* buffer, int64_t limit);
// A window reaches this far before its view (for the context above it) and after it, and never
// grows past the cap (a view of one very long line sees only the window's colours).
inline constexpr int64_t syntax_window_before = 32768;
inline constexpr int64_t syntax_window_after = 8192;
inline constexpr int64_t syntax_window_cap = 4 * 1048576;
// A window never reaches further than this into a line longer than syntax_long_line_limit.
inline constexpr int64_t syntax_window_line_cap = 256 * 1024;
// The window [start, end) sent for a view range: from a line start before it to a line end after,
// or, inside a long line, from a character boundary syntax_window_before before it to one
// syntax_window_after after it (the parse then starts mid-line).
std::pair<int64_t, int64_t> syntax_window_of(const Buffer* buffer, int64_t start, int64_t end);
// Asks the worker to stop and returns at once: a parse or query in progress is cut short, a
// grammar build ends after its current child, and the worker frees the state itself. Every
// pointer to it must be cleared by the owner.
void syntax_stop(Syntax_State* state);
// Waits up to timeout_ms for every stopped worker to end; true when none is left.
bool syntax_wait_stopped(int timeout_ms);
// For shut-down: waits a short while for stopped workers, then kills the process groups of the
// grammar builds still running and waits a little more. Never waits longer than wait_ms + 500;
// false when a worker is still ending.
bool syntax_shutdown(int wait_ms = 1500);

// UI side: true once, the first time it is asked after the worker failed to get its grammar;
// the worker's reason goes to `message`.
bool syntax_take_load_failure(Syntax_State* state, std::string* message);

// Worker side: records why the grammar could not be had.
void syntax_report_load_failure(Syntax_State* state, const std::string& message);

// Worker side: appends a result, dropping the oldest beyond 64.
void syntax_publish(Syntax_State* state, std::unique_ptr<Syntax_Result> result);
void syntax_result_destroy(std::unique_ptr<Syntax_Result>& result);

// View side: takes the oldest queued result for this view id and buffer version whose range
// covers the wanted one; null when none qualifies.
std::unique_ptr<Syntax_Result> syntax_take_result(Syntax_State* state, int64_t range_id, uint64_t version,
                                                  int64_t want_start, int64_t want_end);
// Moves a result's spans across one edit; its version becomes the edit's.
void syntax_result_apply_edit(Syntax_Result& result, const Buffer_Edit& edit);
// Replays the logged edits that follow the held result's version until it reaches the buffer's.
// When an edit is missing from the log the result is released. Any range of Buffer_Edit works
// (the file's edit log keeps the last 64, oldest first).
template <class Edit_Log>
void syntax_result_catch_up(std::unique_ptr<Syntax_Result>& held, uint64_t buffer_version, const Edit_Log& log) {
    if (!held || held->version >= buffer_version) return;
    for (const Buffer_Edit& e : log) {
        uint64_t v = uint64_t(e.version);
        if (v <= held->version) continue;
        if (v != held->version + 1) break;
        syntax_result_apply_edit(*held, e);
        if (held->version >= buffer_version) break;
    }
    if (held->version < buffer_version) held.reset();
}

// The range a view wants coloured: from the start of line (first visible - 2, clamped) to the
// start of the line visible-lines + 4 further, or the end of the text.
std::pair<int64_t, int64_t> syntax_view_range(const Buffer* buffer, int64_t first_visible_line,
                                              int64_t visible_lines);

// The tree-sitter read callback over the worker's private text: the contiguous bytes at index.
const char* syntax_input_read(const Gap_Buffer* text, uint32_t index, uint32_t* bytes_read);

}  // namespace qv
