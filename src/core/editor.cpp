/*
 * Binds a pane to a file record and moves its caret. Attaching saves the old view into the old
 * record, clears the pane, loads or shares the new record's buffer, then restores the view from
 * the pane or file record. Cursor and anchor are byte offsets, equal when nothing is selected. The
 * motions compute a clamped caret and copy it back into the file record, so a later attach resumes
 * there. Horizontal motions reset desired_column; vertical motion reads it and leaves it alone.
 */
#include "core/editor.h"

#include <algorithm>
#include <cmath>

#include "core/core_hooks.h"
#include "core/project.h"
#include "core/text_position.h"
#include "platform/files.h"

namespace qv {

namespace {

// The length itself is a valid result, so the caret can stand after the last byte.
int64_t clamp_to_text(const Editor& e, int64_t offset) {
    return std::clamp<int64_t>(offset, 0, buffer_length(e.buffer));
}

// Destroys a private buffer but merely lets go of a record's buffer, which the record owns. A view
// worth keeping must be stored before this runs.
void clear_state(Editor& e) {
    e.buffer = nullptr;
    e.own_buffer.reset();
    e.path.clear();
    e.project = nullptr;
    e.file = nullptr;
    e.owns_buffer = false;
    e.cursor = 0;
    e.anchor = 0;
    e.scroll = 0;
    e.scroll_visual = 0;
    e.scroll_x = 0;
    e.scroll_x_visual = 0;
    e.desired_column = 0;
    e.mode = Key_Mode::Normal;
    e.swallow_char = false;
    e.swallow_frames = 0;
    e.pair_pending = false;
    e.follow_cursor = true;
    e.follow_cursor_x = true;
}

// Needs e.buffer set, since clamping reads its length; the text may have become shorter since the
// view was saved.
void apply_view(Editor& e, const Project_Pane& v) {
    e.cursor = clamp_to_text(e, v.cursor);
    e.anchor = clamp_to_text(e, v.anchor);
    e.desired_column = std::max<int64_t>(v.desired_column, 0);
    e.scroll = e.scroll_visual = std::max(v.scroll, 0.0);
    e.scroll_x = e.scroll_x_visual = std::max(v.scroll_x, 0.0f);
    e.follow_cursor = true;
    e.follow_cursor_x = true;
}

void restore_from_file(Editor& e, const Project_File& f) {
    if (f.cursor_offset_valid) {
        e.cursor = clamp_to_text(e, f.cursor_offset);
        // A stored anchor of 0 means no selection (older sessions kept no anchor at all).
        e.anchor = f.anchor == 0 ? e.cursor : clamp_to_text(e, f.anchor);
        e.scroll_x = e.scroll_x_visual = std::max(f.scroll_x, 0.0f);
        e.desired_column = std::max<int64_t>(f.desired_column, 0);
    } else {
        int64_t last = std::max<int64_t>(buffer_line_count(e.buffer) - 1, 0);
        int64_t line = std::clamp<int64_t>(f.cursor_line, 0, last);
        e.cursor = e.anchor = buffer_offset_of_column(e.buffer, line, std::max<int64_t>(f.cursor_column, 0));
        e.scroll_x = e.scroll_x_visual = 0;
        e.desired_column = buffer_column_of_offset(e.buffer, e.cursor);
    }
    e.scroll = e.scroll_visual = std::max(f.scroll, 0.0);
    e.follow_cursor = true;
    e.follow_cursor_x = true;
}

// Moves the caret; the anchor follows unless the selection is being extended.
void set_caret(Editor& e, int64_t offset, bool extend) {
    e.cursor = clamp_to_text(e, offset);
    if (!extend) e.anchor = e.cursor;
}

// Collapses a non-empty selection when not extending; true when it did.
bool collapse_selection(Editor& e, bool extend, bool to_end) {
    // With cursor 3 and anchor 9, a left motion lands on 3 and a right motion on 9. Returning true
    // tells the caller that this used up the motion, so the caret does not move a step further.
    if (extend || e.cursor == e.anchor) return false;
    int64_t at = to_end ? std::max(e.cursor, e.anchor) : std::min(e.cursor, e.anchor);
    e.cursor = e.anchor = clamp_to_text(e, at);
    e.desired_column = buffer_column_of_offset(e.buffer, e.cursor);
    e.follow_cursor = true;
    e.follow_cursor_x = true;
    return true;
}

// The class of the grapheme that ends at offset, taken from its first code point so that a letter
// with combining marks counts as a letter in both directions.
Word_Class class_before(Editor& e, int64_t offset) {
    if (offset <= 0) return Word_Class::Other;
    int64_t start = buffer_prev_grapheme(e.buffer, offset);
    if (start >= offset) return Word_Class::Other;
    return rune_word_class(buffer_code_point_at(*e.buffer, start));
}

Word_Class class_at(Editor& e, int64_t offset) {
    return rune_word_class(buffer_code_point_at(*e.buffer, offset));
}

}  // namespace

void project_file_store_editor_state(Editor& e) {
    if (!e.buffer) return;
    Project_File* f = e.file;
    if (!f && e.project) f = project_active_file(*e.project);
    if (!f) return;
    f->cursor_line = buffer_line_of_offset(e.buffer, e.cursor);
    f->cursor_column = buffer_column_of_offset(e.buffer, e.cursor);
    f->cursor_offset = e.cursor;
    f->cursor_offset_valid = true;
    f->anchor = e.anchor;
    f->desired_column = e.desired_column;
    f->scroll = e.scroll;
    f->scroll_x = e.scroll_x;
}

void editor_detach(Editor& e) {
    if (e.buffer) project_file_store_editor_state(e);
    clear_state(e);
}

Attach_Status project_file_load(Project* project, Project_File* file, std::string* error) {
    if (!file) return Attach_Status::Ok;
    // A loaded buffer is kept as it is, so panes showing the same file share one text and its
    // unsaved changes.
    if (file->buffer) return Attach_Status::Ok;
    std::string path = project_resolve_path_for(project, file);
    Attach_Status status = Attach_Status::Ok;
    std::unique_ptr<Buffer> b;
    if (!file->dirty_buffer.empty() && file_stat(file->dirty_buffer)) {
        std::string why;
        b = buffer_load(file->dirty_buffer, &why);
        if (b) {
            b->modified = true;
            file->dirty_buffer_unread = false;
        } else {
            file->dirty_buffer_unread = true;
            // This status survives a successful read of the disk file below, so the caller still
            // learns that the snapshot was not used. If the disk file fails as well, its status
            // and error replace these.
            status = Attach_Status::Snapshot_Unreadable;
            if (error) *error = why;
        }
    }
    if (!b && !path.empty() && file_stat(path)) {
        std::string why;
        b = buffer_load(path, &why);
        if (!b) {
            // Leave the record without a buffer rather than give it an empty text that a save
            // would write over the real file.
            if (error) *error = why;
            return Attach_Status::File_Unreadable;
        }
    }
    // A path that does not exist yet is a new file: it starts empty and is created on save.
    if (!b) b = buffer_empty();
    // A failed load returns before this, which leaves the record without a buffer, so a later call
    // tries again.
    file->buffer = std::move(b);
    return status;
}

Attach_Status editor_attach_file(Editor& e, Project* project, Project_File* file, const Project_Pane* view,
                                 std::string* error) {
    bool view_valid = view && view->view_valid;
    // The same file is already shown. Going on would clear the pane and reset its mode, so at most
    // the given view is applied.
    if (project && project == e.project && file == e.file && e.buffer) {
        if (view_valid) apply_view(e, *view);
        return Attach_Status::Ok;
    }
    if (e.buffer) project_file_store_editor_state(e);
    clear_state(e);
    if (!project || !file) {
        e.project = project;
        e.own_buffer = buffer_empty();
        e.buffer = e.own_buffer.get();
        e.owns_buffer = true;
        e.mode = Key_Mode::Normal;
        return Attach_Status::Ok;
    }
    std::string path = project_resolve_path_for(project, file);
    // Must be read before the load, which fills file->buffer.
    bool loaded_now = !file->buffer;
    Attach_Status status = project_file_load(project, file, error);
    // The pane stays cleared with a null buffer, which the motions below check before doing
    // anything.
    if (status == Attach_Status::File_Unreadable) return status;
    e.project = project;
    e.file = file;
    // Borrowed from the record, so owns_buffer stays false. It has to be set before the view is
    // restored, because clamping reads the buffer.
    e.buffer = file->buffer.get();
    e.path = path;
    if (view_valid) apply_view(e, *view);
    else restore_from_file(e, *file);
    e.mode = Key_Mode::Normal;
    e.swallow_char = false;
    e.swallow_frames = 0;
    e.pair_pending = false;
    // The stamp says which disk text the buffer came from: a buffer already loaded (shown in
    // another pane) keeps its stamp, or a change made on disk meanwhile would pass unnoticed and a
    // save would write over it.
    if (!path.empty() && (loaded_now || !file->disk_stamp_valid)) project_file_stamp(file, path);
    if (core_hooks().parser_available) core_hooks().parser_available(*project, *file, path);
    return status;
}

void editor_move_left(Editor& e, bool extend) {
    if (!e.buffer) return;
    if (!collapse_selection(e, extend, false)) {
        set_caret(e, buffer_prev_grapheme(e.buffer, e.cursor), extend);
        e.desired_column = buffer_column_of_offset(e.buffer, e.cursor);
    }
    project_file_store_editor_state(e);
}

void editor_move_right(Editor& e, bool extend) {
    if (!e.buffer) return;
    if (!collapse_selection(e, extend, true)) {
        set_caret(e, buffer_next_grapheme(e.buffer, e.cursor), extend);
        e.desired_column = buffer_column_of_offset(e.buffer, e.cursor);
    }
    project_file_store_editor_state(e);
}

void editor_move_word_left(Editor& e, bool extend) {
    if (!e.buffer) return;
    if (!collapse_selection(e, extend, false)) {
        int64_t at = clamp_to_text(e, e.cursor);
        auto step_back = [&] {
            int64_t prev = buffer_prev_grapheme(e.buffer, at);
            bool moved = prev < at;
            at = prev;
            return moved;
        };
        // Skips blanks first, then a run of word characters or a single grapheme of another class.
        // In "foo bar " from offset 8 this goes to 7 over the space and then to 4, the start of
        // "bar".
        while (at > 0 && class_before(e, at) == Word_Class::Space)
            if (!step_back()) break;
        if (at > 0) {
            Word_Class c = class_before(e, at);
            step_back();
            if (c == Word_Class::Word)
                while (at > 0 && class_before(e, at) == Word_Class::Word)
                    if (!step_back()) break;
        }
        set_caret(e, at, extend);
        e.desired_column = buffer_column_of_offset(e.buffer, e.cursor);
    }
    project_file_store_editor_state(e);
}

void editor_move_word_right(Editor& e, bool extend) {
    if (!e.buffer) return;
    if (!collapse_selection(e, extend, true)) {
        int64_t length = buffer_length(e.buffer);
        int64_t at = clamp_to_text(e, e.cursor);
        auto step = [&] {
            int64_t next = buffer_next_grapheme(e.buffer, at);
            bool moved = next > at;
            at = next;
            return moved;
        };
        // Blanks are skipped first here too, so the caret stops at the end of a word: in "foo bar"
        // it goes from 0 to 3, then from 3 to 7.
        while (at < length && class_at(e, at) == Word_Class::Space)
            if (!step()) break;
        if (at < length) {
            if (class_at(e, at) == Word_Class::Word) {
                while (at < length && class_at(e, at) == Word_Class::Word)
                    if (!step()) break;
            } else {
                step();
            }
        }
        set_caret(e, at, extend);
        e.desired_column = buffer_column_of_offset(e.buffer, e.cursor);
    }
    project_file_store_editor_state(e);
}

void editor_move_vertical(Editor& e, int64_t count, bool extend) {
    if (!e.buffer) return;
    int64_t last = std::max<int64_t>(buffer_line_count(e.buffer) - 1, 0);
    int64_t line = buffer_line_of_offset(e.buffer, e.cursor);
    // Saturate so that a huge count cannot overflow.
    int64_t target = count > 0 ? (count > last - line ? last : line + count)
                               : (count < -line ? 0 : line + count);
    // desired_column is not written here, so passing a short line keeps the column for longer
    // lines after it. A negative value, the default in Editor, means none is set and the current
    // column serves.
    int64_t column = e.desired_column >= 0 ? e.desired_column : buffer_column_of_offset(e.buffer, e.cursor);
    set_caret(e, buffer_offset_of_column(e.buffer, target, column), extend);
    project_file_store_editor_state(e);
}

void editor_move_line_start(Editor& e, bool extend) {
    if (!e.buffer) return;
    int64_t line = buffer_line_of_offset(e.buffer, e.cursor);
    set_caret(e, buffer_line_start(e.buffer, line), extend);
    e.desired_column = 0;
    project_file_store_editor_state(e);
}

void editor_move_line_end(Editor& e, bool extend) {
    if (!e.buffer) return;
    int64_t line = buffer_line_of_offset(e.buffer, e.cursor);
    set_caret(e, buffer_line_end(e.buffer, line), extend);
    e.desired_column = buffer_line_grapheme_count(e.buffer, line);
    project_file_store_editor_state(e);
}

// Moves the caret onto the nearest line in view. At scroll_visual 2.5 with 10 visible lines, top
// is 3 and bottom is ceil(12.5) - 1 = 12: a line cut off at the top does not count, one cut off at
// the bottom does.
void editor_clamp_cursor_to_view(Editor& e) {
    if (!e.buffer) return;
    double top_d = std::ceil(e.scroll_visual);
    double bottom_d = std::ceil(e.scroll_visual + double(std::max<int64_t>(e.visible_lines, 1))) - 1;
    int64_t last = std::max<int64_t>(buffer_line_count(e.buffer) - 1, 0);
    // Out-of-range scroll values (NaN, huge) clamp like any other line.
    int64_t top = std::isfinite(top_d) ? int64_t(std::clamp(top_d, -1.0, double(last) + 1)) : 0;
    // Clamped while still a double, because casting a value outside the int64_t range is
    // undefined.
    int64_t bottom = std::isfinite(bottom_d) ? int64_t(std::clamp(bottom_d, -1.0, double(last) + 1)) : last;
    int64_t line = buffer_line_of_offset(e.buffer, e.cursor);
    // std::clamp needs a lower bound that is not above the upper one, hence the inner max. The
    // outer clamp brings -1 or last + 1 back to a real line.
    int64_t clamped = std::clamp<int64_t>(std::clamp<int64_t>(line, top, std::max(top, bottom)), 0, last);
    if (clamped == line) return;
    e.cursor = buffer_offset_of_column(e.buffer, clamped, e.desired_column);
    // In Visual mode the anchor stays, so the selection grows or shrinks as the caret is pushed
    // along.
    if (e.mode != Key_Mode::Visual) e.anchor = e.cursor;
}

}  // namespace qv
