// Search and replace in the active file. Matching is exact on bytes; a match is shown by selecting
// it (anchor at its start, caret at its end), so that the next forward search starts after it and
// the next backward search before it.
#include "screens/file_screen/file_search.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/edit_history.h"
#include "core/editor.h"
#include "core/text_position.h"
#include "screens/file_screen/file_input.h"
#include "screens/file_screen/file_lsp.h"
#include "screens/file_screen/file_screen.h"
#include "ui/focus.h"
#include "ui/text_input.h"

namespace qv {

namespace {

Buffer* active_buffer(File_Screen* fs) {
    Editor* e = fs ? fs->active_editor : nullptr;
    return e ? e->buffer : nullptr;
}

// The selection as one line of query text: tabs and line breaks become spaces, ends trimmed.
std::string selection_prefill(const Editor& e) {
    if (!e.buffer || e.cursor == e.anchor) return {};
    int64_t lo = std::min(e.cursor, e.anchor), hi = std::max(e.cursor, e.anchor);
    std::string t = buffer_text_range(*e.buffer, lo, hi);
    for (char& c : t)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    size_t a = t.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    size_t b = t.find_last_not_of(' ');
    return t.substr(a, b - a + 1);
}

void select_match(File_Screen* fs, int64_t start, int64_t length) {
    Editor& e = *fs->active_editor;
    e.anchor = start;
    e.cursor = start + length;
    e.desired_column = buffer_column_of_offset(e.buffer, e.cursor);
    e.follow_cursor = true;
    e.follow_cursor_x = true;
    project_file_store_editor_state(e);
    file_refresh_cursor_label(fs);
}

}  // namespace

int64_t buffer_find_backward(const Buffer* b, int64_t before, std::string_view needle) {
    if (!b || needle.empty()) return -1;
    int64_t n = int64_t(needle.size());
    int64_t length = b->gap.length;
    before = std::clamp<int64_t>(before, 0, length);
    // Chunks are read from the end toward the start; consecutive chunks overlap by n - 1 bytes so
    // that a match across a chunk border is seen whole.
    constexpr int64_t chunk = 65536;
    std::vector<char> window(size_t(chunk + n));
    int64_t end = std::min(length, before - 1 + n);
    while (end >= n) {
        int64_t start = std::max<int64_t>(0, end - int64_t(window.size()));
        int64_t got = buffer_copy_range(*b, start, end - start, std::span<char>(window.data(), size_t(end - start)));
        std::string_view hay(window.data(), size_t(got));
        size_t hit = hay.rfind(needle);
        if (hit != std::string_view::npos) return start + int64_t(hit);
        if (start == 0) break;
        end = start + n - 1;
    }
    return -1;
}

void file_search_show(File_Screen* fs, bool replace) {
    if (!fs) return;
    if (fs->fuzzy_open && fs->fuzzy_mode == Fuzzy_Mode::Completion) file_fuzzy_close(fs, false);
    file_hover_hide(fs);
    fs->search_open = true;
    Editor* e = fs->active_editor;
    if (e) {
        e->swallow_char = false;
        e->swallow_frames = 0;
    }
    std::string prefill = e ? selection_prefill(*e) : std::string();
    fs->search_origin = !e ? 0 : e->buffer ? std::min(e->cursor, e->anchor) : e->cursor;
    if (!prefill.empty()) {
        fs->search_query = prefill;
        // Setting the text runs the change procedure, which selects the first match from the origin.
        if (fs->search_input) text_input_set_text(fs->search_input, prefill);
        file_search_find(fs, true);
    }
    if (fs->search_bar) file_set_shown(fs->search_bar, fs->search_bar_style, true);
    if (fs->replace_row) file_set_shown(fs->replace_row, fs->replace_row_style, replace);
    Node* target = replace ? fs->replace_input : fs->search_input;
    if (target) set_focus(target);
}

void file_search_close(File_Screen* fs, bool refocus) {
    if (!fs) return;
    fs->search_open = false;
    if (Editor* e = fs->active_editor) {
        e->swallow_char = false;
        e->swallow_frames = 0;
    }
    if (fs->search_bar) file_set_shown(fs->search_bar, fs->search_bar_style, false);
    if (refocus && fs->active_input) set_focus(fs->active_input);
}

void file_search_changed(File_Screen* fs, std::string_view text) {
    if (!fs) return;
    fs->search_query = text;
    Buffer* b = active_buffer(fs);
    if (!b || text.empty()) return;
    int64_t at = buffer_find_forward(b, fs->search_origin, text);
    if (at < 0 && fs->search_origin > 0) at = buffer_find_forward(b, 0, text);
    if (at < 0) return;
    select_match(fs, at, int64_t(text.size()));
}

void file_replace_changed(File_Screen* fs, std::string_view text) {
    if (fs) fs->replace_text = text;
}

void file_search_find(File_Screen* fs, bool forward) {
    Buffer* b = active_buffer(fs);
    if (!b || fs->search_query.empty()) return;
    const std::string& q = fs->search_query;
    Editor& e = *fs->active_editor;
    int64_t lo = std::min(e.cursor, e.anchor), hi = std::max(e.cursor, e.anchor);
    int64_t length = buffer_length(b);
    int64_t at = -1;
    if (forward) {
        at = buffer_find_forward(b, hi, q);
        if (at < 0 && hi > 0) at = buffer_find_forward(b, 0, q);
    } else {
        at = buffer_find_backward(b, std::clamp<int64_t>(lo, 0, length), q);
        if (at < 0 && lo < length) at = buffer_find_backward(b, length, q);
    }
    if (at < 0) return;
    select_match(fs, at, int64_t(q.size()));
}

void file_search_replace_one(File_Screen* fs) {
    Buffer* b = active_buffer(fs);
    if (!b || fs->search_query.empty()) return;
    Editor& e = *fs->active_editor;
    const std::string& q = fs->search_query;
    int64_t lo = std::min(e.cursor, e.anchor), hi = std::max(e.cursor, e.anchor);
    // Only a selection that is the query itself is replaced; an empty replacement only moves on.
    if (hi - lo == int64_t(q.size()) && !fs->replace_text.empty() && buffer_text_range(*b, lo, hi) == q) {
        std::string with = fs->replace_text;
        Buffer_Edit edit = editor_apply_edit(e, lo, hi, with, true, true);
        int64_t end = edit.start + int64_t(with.size());
        editor_finish_edit(e, edit, with, end, end);
        file_refresh_pane_title(fs, fs->active_pane);
    }
    file_search_find(fs, true);
    file_refresh_cursor_label(fs);
}

// Every match from the start of the text, each replaced once (the inserted text is not searched
// again). The replacements become one edit from the first match to the end of the last, so that
// one undo takes them all back and highlighting and the language server hear of one change.
void file_search_replace_all(File_Screen* fs) {
    Buffer* b = active_buffer(fs);
    if (!b || fs->search_query.empty()) return;
    Editor& e = *fs->active_editor;
    const std::string q = fs->search_query;
    const std::string with = fs->replace_text;
    std::string text = buffer_snapshot(*b);
    std::string out;
    int64_t first = -1, last_end = 0, count = 0;
    size_t pos = 0;
    while (count < search_replace_all_limit) {
        size_t k = text.find(q, pos);
        if (k == std::string::npos) break;
        if (first < 0) first = int64_t(k);
        else out.append(text, size_t(last_end), k - size_t(last_end));
        out += with;
        last_end = int64_t(k + q.size());
        pos = k + q.size();
        ++count;
    }
    if (count == 0) return;
    std::string().swap(text);
    Buffer_Edit edit = editor_apply_edit(e, first, last_end, out, true, true);
    int64_t end = edit.start + int64_t(out.size());
    editor_finish_edit(e, edit, out, end, end);
    file_refresh_cursor_label(fs);
    file_refresh_pane_title(fs, fs->active_pane);
    file_update_status(fs);
}

}  // namespace qv
