/*
 * Runs the UI side of a highlighting worker: it starts the thread, feeds it commands and hands its
 * published spans to the views. Commands and results travel in separate queues, each under its own
 * lock in the state. A stopped worker is detached and frees its own state, so a global count, kept
 * outside any state, lets shut-down wait for the stragglers. For large texts the view requests
 * carry the text to parse, and held results can be shifted across edits until fresh ones arrive.
 */
#include "syntax/syntax.h"

#include <algorithm>
#include <chrono>

#include "core/languages.h"
#include "syntax/grammar_build.h"
#include "syntax/syntax_worker.h"
#include "platform/frame_schedule.h"

namespace qv {

namespace {

// Workers asked to stop that have not yet ended.
std::mutex stopping_lock;
std::condition_variable stopping_cond;
// Guarded by stopping_lock: raised in syntax_stop and lowered once the worker has freed its state.
int stopping_count = 0;

}  // namespace

void syntax_worker_finished(Syntax_State* state) {
    // A worker that saw the cancel flag may get here while syntax_stop still holds this lock.
    { std::lock_guard hand_over(state->commands_lock); }
    // The lock above had to be released first, since the mutex is a member of the state freed
    // here.
    delete state;
    std::lock_guard guard(stopping_lock);
    stopping_count--;
    stopping_cond.notify_all();
}

// A negative timeout counts as zero, which tests the count once without sleeping.
bool syntax_wait_stopped(int timeout_ms) {
    std::unique_lock lock(stopping_lock);
    return stopping_cond.wait_for(lock, std::chrono::milliseconds(std::max(timeout_ms, 0)),
                                  [] { return stopping_count <= 0; });
}

bool syntax_shutdown(int wait_ms) {
    if (syntax_wait_stopped(wait_ms)) return true;
    // Only a worker waiting on git or the compiler can still be here: end those children so the
    // worker sees its step fail and leaves.
    grammar_build_end_children();
    return syntax_wait_stopped(500);
}

Syntax_State* syntax_start(Project* owner, const std::string& path, const Language_Def* language,
                           const Buffer* buffer) {
    if (!owner || !language || !buffer) return nullptr;
    auto* state = new Syntax_State;
    state->owner = owner;
    state->path = path;
    // The copy keeps the definition alive for the worker even if the caller's one goes away.
    state->language_copy = std::make_shared<const Language_Def>(*language);
    state->language = state->language_copy.get();
    Syntax_Command set;
    set.kind = Syntax_Command_Kind::Set_Text;
    state->windowed = set.windowed = syntax_should_window(buffer);
    // A windowed worker gets only the version here; its text comes with each view's request.
    if (!set.windowed) set.text = buffer_snapshot(*buffer);
    set.version = buffer->version;
    // Queued before the thread starts, so Set_Text is always the worker's first command.
    state->commands.push_back(std::move(set));
    // Started last, because the worker may read the fields set above without taking a lock.
    state->thread = std::thread(syntax_worker, state);
    return state;
}

void syntax_enqueue(Syntax_State* state, Syntax_Command command) {
    if (!state) return;
    std::lock_guard guard(state->commands_lock);
    state->commands.push_back(std::move(command));
    state->commands_cond.notify_one();
}

void syntax_on_edit(Syntax_State* state, const Buffer* buffer, const Buffer_Edit& edit) {
    if (!state || !buffer) return;
    Syntax_Command c;
    c.kind = Syntax_Command_Kind::Edit;
    // A pure deletion sends no text. Replacing bytes 10 to 14 with "ab" gives new_end 12, so bytes
    // [10, 12) are read from the buffer, which must already contain the edit.
    if (edit.new_end > edit.start) c.text = buffer_text_range(*buffer, edit.start, edit.new_end);
    c.edit = edit;
    c.version = uint64_t(edit.version);
    syntax_enqueue(state, std::move(c));
}

void syntax_request_range(Syntax_State* state, int64_t range_id, int64_t start, int64_t end) {
    Syntax_Command c;
    c.kind = Syntax_Command_Kind::Range;
    c.range_id = range_id;
    c.range_start = start;
    c.range_end = end;
    syntax_enqueue(state, std::move(c));
}

bool syntax_has_line_over(const Buffer* buffer, int64_t limit) {
    if (!buffer || buffer_length(buffer) <= limit) return false;
    for (const auto& block : buffer->lines.blocks) {
        // No line in a block can be longer than the block's total bytes, so small blocks are
        // skipped without reading their line lengths.
        if (!block || block->bytes <= limit) continue;
        for (int64_t i = 0; i < block->count; i++)
            if (int64_t(block->lengths[i]) > limit) return true;
    }
    return false;
}

bool syntax_should_window(const Buffer* buffer) {
    return buffer_length(buffer) >= syntax_window_threshold || syntax_has_line_over(buffer, syntax_long_line_limit);
}

namespace {

// The start of the character holding byte at (a window cut inside a line cuts between characters).
int64_t character_start(const Buffer& buffer, int64_t at) {
    // UTF-8 continuation bytes have the top bits 10, and at most three follow a lead byte. For E2
    // 82 AC at offsets 5 to 7, a cut at 7 steps back to 5. Offset 0 and the end of the text are
    // returned unchanged.
    for (int i = 0; i < 3 && at > 0 && at < buffer_length(&buffer); i++) {
        if ((uint8_t(buffer_byte_at(buffer, at)) & 0xC0) != 0x80) break;
        at--;
    }
    return at;
}

}  // namespace

std::pair<int64_t, int64_t> syntax_window_of(const Buffer* buffer, int64_t start, int64_t end) {
    int64_t length = buffer_length(buffer);
    start = std::clamp<int64_t>(start, 0, length);
    end = std::clamp<int64_t>(end, start, length);
    int64_t first = buffer_line_of_offset(buffer, start);
    int64_t first_start = buffer_line_start(buffer, first);
    int64_t ws = buffer_line_start(buffer, buffer_line_of_offset(buffer, std::max<int64_t>(start - syntax_window_before, 0)));
    // For a view at 100000 the reach is 67232, and the start of the line holding that byte is used
    // if it is at most 65536 bytes back. If that line starts at 20000, the window begins at the
    // view's own line instead, say at 90000. If the view's own line is the one starting at 20000,
    // it begins at 67232, moved back to a character start.
    if (start - ws > syntax_window_before * 2) {
        // A long line above the view gives no context; a view deep in its own long line takes
        // the bytes just before it.
        ws = start - first_start > syntax_window_before * 2
                 ? character_start(*buffer, start - syntax_window_before)
                 : first_start;
    }
    int64_t end_line = buffer_line_of_offset(buffer, end);
    // Raised to end, so that the window does not stop short of the range when the line's end lies
    // before it.
    int64_t end_line_end = std::max(buffer_line_end(buffer, end_line), end);
    int64_t last = buffer_line_of_offset(buffer, std::min(end + syntax_window_after, length));
    int64_t we = std::max(buffer_line_end(buffer, last), end);
    // The same choice below the view: for an end at 200000 the reach is 208192. A line end up to
    // 216384 is accepted; beyond that the window stops at the end of the view's last line, or near
    // 208192 if that line is too long as well.
    if (we - end > syntax_window_after * 2) {
        we = end_line_end - end > syntax_window_after * 2
                 ? character_start(*buffer, std::min(end + syntax_window_after, length))
                 : end_line_end;
    }
    // Counted from the window's start, so an overlong range loses its tail and keeps its
    // beginning.
    we = std::min(we, ws + syntax_window_cap);
    // However wide the range, a long line lends the window only a bounded stretch of itself.
    int64_t we_line = buffer_line_of_offset(buffer, std::max(we - 1, ws));
    // The allowance runs from the line's start or the window's start, whichever is later. For a 3
    // MiB line starting at 1000000, a window from 500000 ends by 1262144, and one from 2000000
    // ends by 2262144.
    int64_t we_line_start = buffer_line_start(buffer, we_line);
    if (buffer_line_end(buffer, we_line) - we_line_start > syntax_long_line_limit)
        we = std::min(we, character_start(*buffer, std::max(ws, we_line_start) + syntax_window_line_cap));
    return {ws, std::max(we, ws)};
}

void syntax_request_view(Syntax_State* state, const Buffer* buffer, int64_t range_id, int64_t start, int64_t end,
                         std::span<const std::pair<int64_t, int64_t>> parts) {
    if (!state) return;
    // A worker that holds the whole text needs only the range, so the parts are ignored.
    if (!state->windowed || !buffer) return syntax_request_range(state, range_id, start, end);
    Syntax_Command c;
    c.kind = Syntax_Command_Kind::Range;
    c.range_id = range_id;
    c.range_start = start;
    c.range_end = end;
    // The window text is copied from the buffer as it stands now, so the command names that
    // version.
    c.version = buffer->version;
    if (parts.empty()) {
        auto [ws, we] = syntax_window_of(buffer, start, end);
        c.window_start = ws;
        c.text = buffer_text_range(*buffer, ws, we);
        syntax_enqueue(state, std::move(c));
        return;
    }
    // Windows around the parts; those that meet or overlap become one.
    std::vector<std::pair<int64_t, int64_t>> spans;
    for (auto [a, b] : parts) {
        a = std::clamp(a, start, end);
        b = std::clamp(b, a, end);
        auto w = syntax_window_of(buffer, a, b);
        // Comparing with the last span alone is enough because the parts come in order. Windows
        // [0, 50000) and [40000, 90000) become [0, 90000).
        if (!spans.empty() && w.first <= spans.back().second) {
            spans.back().first = std::min(spans.back().first, w.first);
            spans.back().second = std::max(spans.back().second, w.second);
        } else {
            spans.push_back(w);
        }
    }
    // Text is copied only after merging, so bytes shared by neighbouring windows are sent once.
    for (auto [ws, we] : spans) c.windows.emplace_back(ws, buffer_text_range(*buffer, ws, we));
    c.window_start = spans.empty() ? start : spans.front().first;
    syntax_enqueue(state, std::move(c));
}

void syntax_stop(Syntax_State* state) {
    if (!state) return;
    // Without a running thread nobody else would free the state, so it is deleted here and not
    // counted.
    if (!state->thread.joinable()) {
        delete state;
        return;
    }
    {
        std::lock_guard guard(stopping_lock);
        // Counted before the stop is visible; otherwise a quick worker could lower the count first
        // and a waiter could miss it.
        stopping_count++;
    }
    // Detached before the worker can see the stop: once it does, it frees the state, so nothing
    // here may touch the state after the lock below is released (the worker takes that lock
    // before freeing it).
    state->thread.detach();
    std::lock_guard guard(state->commands_lock);
    // The atomic flag reaches loops that take no lock, while the stop flag and the queued command
    // serve a worker waiting on the queue.
    state->cancelled.store(true);
    state->stop = true;
    Syntax_Command c;
    c.kind = Syntax_Command_Kind::Stop;
    state->commands.push_back(std::move(c));
    state->commands_cond.notify_one();
}

bool syntax_take_load_failure(Syntax_State* state, std::string* message) {
    // The acquire load pairs with the release store in syntax_report_load_failure, and
    // load_failure_taken limits the report to one call.
    if (!state || state->load_failure_taken || !state->load_failed.load(std::memory_order_acquire)) return false;
    state->load_failure_taken = true;
    if (message) {
        std::lock_guard guard(state->results_lock);
        *message = state->load_error;
    }
    return true;
}

void syntax_report_load_failure(Syntax_State* state, const std::string& message) {
    if (!state) return;
    {
        std::lock_guard guard(state->results_lock);
        state->load_error = message;
    }
    // Set after the reason is stored, so whoever sees the flag also finds the message.
    state->load_failed.store(true, std::memory_order_release);
}

void syntax_publish(Syntax_State* state, std::unique_ptr<Syntax_Result> result) {
    if (!state || !result) return;
    std::lock_guard guard(state->results_lock);
    state->results.push_back(std::move(result));
    // Trims from the front: with 65 results queued, the single oldest one goes.
    if (state->results.size() > syntax_max_results)
        state->results.erase(state->results.begin(),
                             state->results.begin() + ptrdiff_t(state->results.size() - syntax_max_results));
    // Asks for a frame so that the views get a chance to pick up the result.
    frame_request();
}

void syntax_result_destroy(std::unique_ptr<Syntax_Result>& result) { result.reset(); }

std::unique_ptr<Syntax_Result> syntax_take_result(Syntax_State* state, int64_t range_id, uint64_t version,
                                                  int64_t want_start, int64_t want_end) {
    if (!state) return nullptr;
    std::lock_guard guard(state->results_lock);
    for (auto it = state->results.begin(); it != state->results.end(); ++it) {
        const Syntax_Result& r = **it;
        // The id and version must match exactly, while the range may be wider: a result for [100,
        // 900) serves 200 to 800 but not 50 to 800. Results passed over stay queued.
        if (r.range_id == range_id && r.version == version && int64_t(r.range_start) <= want_start &&
            int64_t(r.range_end) >= want_end) {
            auto taken = std::move(*it);
            state->results.erase(it);
            return taken;
        }
    }
    return nullptr;
}

// Spans before the edit stay, spans after it shift by the change in length, and a span it cuts
// keeps only its untouched ends. Replacing [12, 15) by six bytes makes new_end 18 and delta 3, so
// a span [10, 20) becomes [10, 12) and [18, 23). The new bytes between them stay uncoloured.
void syntax_result_apply_edit(Syntax_Result& result, const Buffer_Edit& edit) {
    const int64_t delta = edit.new_end - edit.old_end;
    auto clamp0 = [](int64_t v) { return uint32_t(std::max<int64_t>(v, 0)); };
    std::vector<Syntax_Span> out;
    // One edit adds at most one span, by splitting a span that contains it, because spans do not
    // overlap.
    out.reserve(result.spans.size() + 1);
    for (const Syntax_Span& s : result.spans) {
        if (edit.start >= int64_t(s.end)) {
            out.push_back(s);
        } else if (edit.old_end <= int64_t(s.start)) {
            Syntax_Span m = s;
            m.start = clamp0(int64_t(s.start) + delta);
            m.end = clamp0(int64_t(s.end) + delta);
            out.push_back(m);
        } else {
            if (edit.start > int64_t(s.start)) {
                Syntax_Span l = s;
                l.end = uint32_t(edit.start);
                out.push_back(l);
            }
            if (edit.old_end < int64_t(s.end)) {
                Syntax_Span r = s;
                r.start = clamp0(edit.new_end);
                r.end = clamp0(int64_t(s.end) + delta);
                if (r.start < r.end) out.push_back(r);
            }
        }
    }
    out.shrink_to_fit();
    result.spans = std::move(out);
    // The covered range moves with the text, so that a later view check still finds it whole.
    auto move_pos = [&](int64_t p) -> uint32_t {
        // A position inside the replaced text moves to the end of the new text: with [12, 15)
        // replaced up to 18, position 14 becomes 18. One exactly at the edit's start stays.
        if (p <= edit.start) return uint32_t(p);
        if (p >= edit.old_end) return clamp0(p + delta);
        return uint32_t(edit.new_end);
    };
    result.range_start = move_pos(result.range_start);
    result.range_end = std::max(result.range_start, move_pos(result.range_end));
    // syntax_result_catch_up relies on this to accept only the edit whose version comes next.
    result.version = uint64_t(edit.version);
}

std::pair<int64_t, int64_t> syntax_view_range(const Buffer* buffer, int64_t first_visible_line,
                                              int64_t visible_lines) {
    int64_t count = buffer_line_count(buffer);
    if (count <= 0) return {0, 0};
    int64_t l = std::clamp<int64_t>(first_visible_line - 2, 0, count - 1);
    int64_t start = buffer_line_start(buffer, l);
    int64_t last = l + std::max<int64_t>(visible_lines, 0) + 4;
    int64_t end = last < count ? buffer_line_start(buffer, last) : buffer_length(buffer);
    return {start, end};
}

const char* syntax_input_read(const Gap_Buffer* text, uint32_t index, uint32_t* bytes_read) {
    *bytes_read = 0;
    // Zero bytes tell tree-sitter that the input has ended.
    if (!text || int64_t(index) >= text->length) return "";
    if (int64_t(index) < text->gap_start) {
        *bytes_read = uint32_t(text->gap_start - index);
        return text->data.get() + index;
    }
    // Past the gap, offsets shift by its width. With length 100, a gap from 40 to 60 and capacity
    // 120, index 10 yields the 30 bytes up to the gap, and index 40 maps to 60 and yields the
    // remaining 60.
    int64_t at = int64_t(index) + (text->gap_end - text->gap_start);
    *bytes_read = uint32_t(text->capacity - at);
    return text->data.get() + at;
}

}  // namespace qv
