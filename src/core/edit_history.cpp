/*
 * Applies edits to an editor's buffer and keeps its file's undo and redo stacks. An edit takes two
 * steps: editor_apply_edit changes the text and may record an entry, then editor_finish_edit
 * places the cursor, logs the edit and announces it. Undo and redo run the same pair with
 * recording off and move the entry to the other stack. Language-server edits are first composed
 * into a single replacement, so they pass through as one ordinary edit.
 */
#include "core/edit_history.h"

#include <algorithm>
#include <vector>

#include "core/core_hooks.h"
#include "core/editor.h"
#include "core/project.h"
#include "core/text_position.h"
#include "platform/files.h"

namespace qv {

namespace {

void announce(Project& p, Buffer& b, const Buffer_Edit& edit, std::string_view inserted) {
    Core_Hooks& hooks = core_hooks();
    if (hooks.lsp_did_change) hooks.lsp_did_change(p, b, edit, inserted);
    else if (hooks.syntax_on_edit && p.syntax_of_lsp_file) hooks.syntax_on_edit(p.syntax_of_lsp_file, b, edit);
}

}  // namespace

// Without a file the text still changes, but nothing is recorded. The caller must follow up with
// editor_finish_edit, or the cursor, the edit log and the listeners stay behind the text.
Buffer_Edit editor_apply_edit(Editor& e, int64_t start, int64_t end, std::string_view text, bool record,
                              bool clear_redo) {
    if (!e.buffer) return {};
    bool keep = record && e.file;
    std::string old_text;
    // Has to be read before buffer_replace removes it.
    if (keep && end > start) old_text = buffer_text_range(*e.buffer, start, end);
    Buffer_Edit edit = buffer_replace(*e.buffer, start, end, text);
    if (keep) {
        if (clear_redo) editor_history_clear_redo(*e.file);
        History_Entry h;
        // The buffer clamps the range; undo must replace what was really replaced.
        h.start = edit.start;
        h.old_text = std::move(old_text);
        h.new_text = std::string(text);
        h.cursor_before = e.cursor;
        h.anchor_before = e.anchor;
        // By default the cursor lands behind the inserted text; editor_apply_lsp_edits overwrites
        // this with its own positions.
        h.cursor_after = h.anchor_after = edit.start + int64_t(text.size());
        e.file->undo.push_back(std::move(h));
    }
    return edit;
}

void editor_finish_edit(Editor& e, const Buffer_Edit& edit, std::string_view inserted, int64_t cursor,
                        int64_t anchor) {
    if (!e.buffer) return;
    int64_t length = buffer_length(e.buffer);
    // Clamped to the length after the edit, so the text must already be changed.
    e.cursor = std::clamp<int64_t>(cursor, 0, length);
    e.anchor = std::clamp<int64_t>(anchor, 0, length);
    e.follow_cursor = true;
    e.desired_column = buffer_column_of_offset(e.buffer, e.cursor);
    project_file_store_editor_state(e);
    if (e.file) {
        auto& log = e.file->edit_log;
        log.push_back(edit);
        // Drops the oldest entries and keeps the newest edit_log_capacity.
        if (log.size() > edit_log_capacity) log.erase(log.begin(), log.end() - edit_log_capacity);
    }
    if (e.project) announce(*e.project, *e.buffer, edit, inserted);
}

void editor_history_clear_redo(Project_File& f) { f.redo.clear(); }

void editor_history_destroy(Project_File& f) {
    // Swapping with an empty vector releases the storage, which clear() would keep.
    std::vector<History_Entry>().swap(f.undo);
    std::vector<History_Entry>().swap(f.redo);
}

bool editor_undo(Editor& e) {
    if (!e.buffer || !e.file || e.file->undo.empty()) return false;
    History_Entry h = std::move(e.file->undo.back());
    e.file->undo.pop_back();
    // The entry's new text is what now stands at its start. If "cat" at 10 became "horse", undo
    // replaces [10, 15) with "cat" and redo replaces [10, 13) with "horse". Clearing redo here
    // would lose the steps still to be redone.
    Buffer_Edit edit = editor_apply_edit(e, h.start, h.start + int64_t(h.new_text.size()), h.old_text, false, false);
    editor_finish_edit(e, edit, h.old_text, h.cursor_before, h.anchor_before);
    // Moved last, since the calls above still read its text.
    e.file->redo.push_back(std::move(h));
    return true;
}

bool editor_redo(Editor& e) {
    if (!e.buffer || !e.file || e.file->redo.empty()) return false;
    History_Entry h = std::move(e.file->redo.back());
    e.file->redo.pop_back();
    Buffer_Edit edit = editor_apply_edit(e, h.start, h.start + int64_t(h.old_text.size()), h.new_text, false, false);
    editor_finish_edit(e, edit, h.new_text, h.cursor_after, h.anchor_after);
    e.file->undo.push_back(std::move(h));
    return true;
}

std::optional<Composed_Edit> lsp_edits_compose(const Buffer& b, std::span<const LSP_Resolved_Edit> edits) {
    if (edits.empty()) return std::nullopt;
    int64_t length = buffer_length(&b);
    // Sort a copy (stably, so inserts at one place keep their order) rather than trust the
    // caller; ranges are clamped to the text.
    std::vector<LSP_Resolved_Edit> sorted(edits.begin(), edits.end());
    for (auto& r : sorted) {
        if (r.end < r.start) std::swap(r.start, r.end);
        r.start = std::clamp<int64_t>(r.start, 0, length);
        r.end = std::clamp<int64_t>(r.end, 0, length);
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const LSP_Resolved_Edit& a, const LSP_Resolved_Edit& c) {
        // On equal starts the shorter range goes first, so an insert comes before a replacement at
        // the same place and neither is skipped as an overlap.
        return a.start != c.start ? a.start < c.start : a.end < c.end;
    });
    Composed_Edit out;
    out.start = sorted.front().start;
    out.end = out.start;
    // Sorting orders the starts, not the ends, so the furthest end has to be searched for.
    for (const auto& r : sorted) out.end = std::max(out.end, r.end);
    std::string old_span = buffer_text_range(b, out.start, out.end);
    out.text.reserve(old_span.size());
    int64_t pos = out.start;
    for (const auto& r : sorted) {
        if (r.start < pos) continue;  // overlaps one already taken: it has no meaning
        // Copies the untouched text between two edits. For "abcdef" with [1, 2) to "X" and [4, 5)
        // removed, the span is "bcde", the result "Xcd", and the shifts are 0 at 1 and -1 at 4.
        out.text.append(old_span, size_t(pos - out.start), size_t(r.start - pos));
        out.text.append(r.new_text);
        out.shifts.push_back({r.start, int64_t(r.new_text.size()) - (r.end - r.start)});
        pos = r.end;
    }
    out.text.append(old_span, size_t(pos - out.start), std::string::npos);
    // Edits that change nothing yield no result, so they leave no undo step.
    if (out.text == old_span) return std::nullopt;
    return out;
}

// Adds the size changes of the edits that start before the offset. An offset exactly at an insert
// stays in front of it. One inside a replaced range gets the full change, so the result can be
// negative and callers clamp it.
int64_t composed_edit_map(const Composed_Edit& c, int64_t offset) {
    int64_t shift = 0;
    for (const auto& [at, change] : c.shifts)
        if (at < offset) shift += change;
    return offset + shift;
}

bool editor_apply_lsp_edits(Editor& e, std::span<const LSP_Resolved_Edit> edits) {
    if (!e.buffer || edits.empty()) return false;
    // The answer becomes one replacement of the span from its first edit to its last: one undo
    // step for one user action (a rename, a formatting), and one notification to highlighting
    // and the server instead of one per edit (a formatting can hold thousands).
    std::optional<Composed_Edit> c = lsp_edits_compose(*e.buffer, edits);
    if (!c) return false;
    int64_t length = buffer_length(e.buffer) + int64_t(c->text.size()) - (c->end - c->start);
    // Deleting [0, 10) with the cursor at 3 maps it to -7, which becomes 0.
    int64_t cursor = std::clamp<int64_t>(composed_edit_map(*c, e.cursor), 0, length);
    int64_t anchor = std::clamp<int64_t>(composed_edit_map(*c, e.anchor), 0, length);
    Buffer_Edit edit = editor_apply_edit(e, c->start, c->end, c->text, true, true);
    if (e.file && !e.file->undo.empty()) {
        // The entry just recorded gets the mapped positions, so that redo restores them rather
        // than the end of the composed text.
        e.file->undo.back().cursor_after = cursor;
        e.file->undo.back().anchor_after = anchor;
    }
    editor_finish_edit(e, edit, c->text, cursor, anchor);
    return true;
}

bool editor_save(Editor& e, std::string* error) {
    if (!e.buffer || e.path.empty()) {
        if (error) *error = "nothing to save";
        return false;
    }
    // A failed write returns before anything is cleared: the buffer stays modified and the
    // snapshot file is kept.
    if (!buffer_write_raw(e.buffer, e.path, error)) return false;
    e.buffer->modified = false;
    Project_File* f = e.file;
    // An editor without its own file falls back to the project's active one for the bookkeeping
    // below.
    if (!f && e.project) f = project_active_file(*e.project);
    if (!f) return true;
    // A snapshot that could not be read still holds text nobody has seen: keep it.
    if (!f->dirty_buffer.empty() && !f->dirty_buffer_unread) {
        remove_file(f->dirty_buffer);
        f->dirty_buffer.clear();
    }
    project_file_stamp(f, e.path);
    f->disk_changed = false;
    return true;
}

}  // namespace qv
