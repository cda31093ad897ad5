/*
 * Turns key actions into text edits, clipboard transfers, caret motions and mode changes.
 * editor_handle_action picks the operation from the action, the mode and Shift. Insertions and
 * deletions work out a byte range and a new caret, then go through replace, which applies and
 * finishes one recorded edit; undo and redo go straight to the edit history. Operations that can
 * fail return false, and the dispatcher uses that to decide whether to leave Visual mode.
 */
#include "core/editor_actions.h"

#include <algorithm>
#include <vector>

#include "core/edit_history.h"
#include "core/editor.h"
#include "core/key_codes.h"
#include "core/text_position.h"

namespace qv {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_end(std::string_view s) {
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// A result as long as s means that s is blank or empty; the code below tests for blank text this
// way.
std::string_view leading_blanks(std::string_view s) {
    size_t n = 0;
    while (n < s.size() && is_blank(s[n])) n++;
    return s.substr(0, n);
}

int64_t sel_start(const Editor& e) { return std::min(e.cursor, e.anchor); }
int64_t sel_end(const Editor& e) { return std::max(e.cursor, e.anchor); }
bool has_selection(const Editor& e) { return e.cursor != e.anchor; }

// One recorded edit with the caret (and anchor) placed at `caret`.
void replace(Editor& e, int64_t start, int64_t end, std::string_view text, int64_t caret) {
    // The two true arguments record an undo step and empty the redo list, so a new edit ends the
    // chance to redo older ones.
    Buffer_Edit edit = editor_apply_edit(e, start, end, text, true, true);
    editor_finish_edit(e, edit, text, caret, caret);
}

void delete_range(Editor& e, int64_t start, int64_t end) { replace(e, start, end, {}, start); }

// The caret's line, and where it starts.
std::string line_of_caret(const Editor& e, int64_t& line, int64_t& line_start) {
    line = buffer_line_of_offset(e.buffer, e.cursor);
    line_start = buffer_line_start(e.buffer, line);
    return buffer_text_range(*e.buffer, line_start, buffer_line_end(e.buffer, line));
}

// Leaves one line of overlap: 20 visible lines move by 19. Below 3 it moves by one line, so a page
// key still moves.
int64_t page_lines(const Editor& e) { return e.visible_lines < 3 ? 1 : e.visible_lines - 1; }

}  // namespace

Editor_Clipboard& editor_clipboard() {
    static Editor_Clipboard clipboard;
    return clipboard;
}

bool editor_copy_selection(Editor& e) {
    if (!e.buffer || !has_selection(e)) return false;
    Editor_Clipboard& c = editor_clipboard();
    if (!c.set) return false;
    std::string text = buffer_text_range(*e.buffer, sel_start(e), sel_end(e));
    c.set(text);
    return true;
}

bool editor_cut_selection(Editor& e) {
    if (!e.buffer || !has_selection(e)) return false;
    // The text is removed only after the copy succeeded. Without a clipboard set function, the cut
    // stops here and the selection stays.
    if (!editor_copy_selection(e)) return false;
    delete_range(e, sel_start(e), sel_end(e));
    return true;
}

bool editor_delete_selection(Editor& e) {
    if (!e.buffer || !has_selection(e)) return false;
    delete_range(e, sel_start(e), sel_end(e));
    return true;
}

bool editor_paste(Editor& e) {
    if (!e.buffer) return false;
    Editor_Clipboard& c = editor_clipboard();
    std::string text;
    // An empty clipboard ends here, so pasting it cannot delete the selection.
    if (!c.get || !c.get(text) || text.empty()) return false;
    int64_t start = sel_start(e);
    // Pasting "abc" over the range 5 to 9 puts the caret at 8.
    replace(e, start, sel_end(e), text, start + int64_t(text.size()));
    return true;
}

void editor_backspace(Editor& e) {
    if (!e.buffer) return;
    if (has_selection(e)) {
        delete_range(e, sel_start(e), sel_end(e));
        return;
    }
    if (e.cursor <= 0) return;
    int64_t line, line_start;
    std::string text = line_of_caret(e, line, line_start);
    int64_t col = std::min<int64_t>(e.cursor - line_start, int64_t(text.size()));
    std::string_view before = std::string_view(text).substr(0, size_t(col));
    // With nothing but blanks before the caret, backspace removes a tab, or goes back to the
    // previous multiple of 4 columns.
    if (col > 0 && leading_blanks(before).size() == before.size()) {
        if (before.back() == '\t') {
            delete_range(e, e.cursor - 1, e.cursor);
            return;
        }
        int64_t width = 0;
        // A tab moves the width to the next multiple of 4. Six spaces give width 6 and n = (5 % 4)
        // + 1 = 2, leaving 4; eight give n = 4. The count of spaces next to the caret bounds n, so
        // it cannot reach into a tab.
        for (char c : before) width = c == '\t' ? (width / 4 + 1) * 4 : width + 1;
        int64_t spaces = 0;
        while (spaces < col && before[size_t(col - 1 - spaces)] == ' ') spaces++;
        int64_t n = std::min(((width - 1) % 4) + 1, spaces);
        delete_range(e, e.cursor - n, e.cursor);
        return;
    }
    delete_range(e, buffer_prev_grapheme_offset(&e, e.cursor), e.cursor);
}

void editor_delete_forward(Editor& e) {
    if (!e.buffer) return;
    if (has_selection(e)) {
        delete_range(e, sel_start(e), sel_end(e));
        return;
    }
    if (e.cursor >= buffer_length(e.buffer)) return;
    int64_t next = buffer_next_grapheme_offset(&e, e.cursor);
    replace(e, e.cursor, next, {}, e.cursor);
}

void editor_insert_tab(Editor& e) {
    if (!e.buffer) return;
    int64_t c = buffer_column_of_offset(e.buffer, e.cursor);
    // Fills up to the next multiple of 4: column 5 gets 3 spaces and column 8 gets 4, so there is
    // at least one.
    std::string spaces(size_t(4 - c % 4), ' ');
    int64_t start = sel_start(e);
    replace(e, start, sel_end(e), spaces, start + int64_t(spaces.size()));
}

bool editor_line_opens_block(std::string_view text) {
    if (text.empty()) return false;
    static constexpr std::string_view openers[] = {"(", "[", "{", ":", "=>", "then", "do",
                                                   "begin", "else", "try", "finally", "repeat"};
    // A plain suffix test, so trailing blanks must be trimmed first: "if x: " with its last space
    // would not match ":".
    for (std::string_view o : openers)
        if (text.ends_with(o)) return true;
    return false;
}

void editor_insert_newline(Editor& e) {
    if (!e.buffer) return;
    // Must come first: it moves the caret to the selection's start, and the line read below has to
    // be the text after the deletion.
    if (has_selection(e)) delete_range(e, sel_start(e), sel_end(e));
    int64_t line, line_start;
    std::string t = line_of_caret(e, line, line_start);
    size_t col = size_t(std::clamp<int64_t>(e.cursor - line_start, 0, int64_t(t.size())));
    std::string_view T = t, B = T.substr(0, col), A = T.substr(col);

    std::string indent;
    bool opener = false;
    // The line's own indentation is used unless the caret stands at column 0 of an empty or
    // unindented line.
    if ((!T.empty() && is_blank(T[0])) || !trim_end(B).empty()) {
        indent = std::string(leading_blanks(T));
        opener = editor_line_opens_block(trim_end(B));
    } else {
        std::vector<char> scratch;
        for (int64_t l = line - 1; l >= 0; l--) {
            std::string_view above = buffer_line_text(*e.buffer, l, scratch);
            // Blank lines say nothing about indentation. The search goes up to the nearest line
            // with text, and indent stays empty if there is none.
            if (leading_blanks(above).size() == above.size()) continue;
            indent = std::string(leading_blanks(above));
            opener = editor_line_opens_block(trim_end(above));
            break;
        }
    }
    // One level is a tab if the indentation has one, 4 spaces at a multiple of 4 (0 included),
    // else 2: an indent of 8 gives 4, one of 6 gives 2. It is fixed before an opener lengthens
    // indent, so the closing bracket below takes off the same amount.
    size_t unit = indent.find('\t') != std::string::npos ? 1 : (indent.size() % 4 == 0 ? 4 : 2);
    std::string unit_text = unit == 1 ? std::string("\t") : std::string(unit, ' ');
    if (opener) indent += unit_text;
    std::string_view rest = A.substr(leading_blanks(A).size());
    // A closing bracket after the caret takes one level back. In "    f {}" split between the
    // braces, indent goes from 4 to 8 and back to 4, so the closing brace lines up with the line
    // that opened it. The min keeps the subtraction from wrapping on a short indent.
    if (!rest.empty() && (rest[0] == ')' || rest[0] == ']' || rest[0] == '}'))
        indent.resize(indent.size() - std::min(unit, indent.size()));
    std::string text = "\n" + indent;
    replace(e, e.cursor, e.cursor, text, e.cursor + int64_t(text.size()));
}

// Takes one level off when only blanks stand before the caret, so it has to run before the closing
// bracket is inserted. 8 spaces lose 4, 6 lose 2, a single space loses itself, and a prefix with a
// tab loses one byte.
void editor_auto_dedent_closing(Editor& e) {
    if (!e.buffer) return;
    int64_t line, line_start;
    std::string t = line_of_caret(e, line, line_start);
    size_t col = size_t(std::clamp<int64_t>(e.cursor - line_start, 0, int64_t(t.size())));
    std::string_view prefix = std::string_view(t).substr(0, col);
    if (prefix.empty() || leading_blanks(prefix).size() != prefix.size()) return;
    size_t n = prefix.find('\t') != std::string_view::npos ? 1 : (prefix.size() % 4 != 0 ? 2 : 4);
    n = std::min(n, prefix.size());
    delete_range(e, e.cursor - int64_t(n), e.cursor);
}

bool editor_handle_action(Editor& e, Key_Action action, int32_t key, uint32_t mods) {
    if (!e.buffer) return false;
    e.follow_cursor = true;
    e.follow_cursor_x = true;
    bool visual = e.mode == Key_Mode::Visual;
    // Returns ahead of the line that clears pair_pending, so the flag set here lasts until another
    // action gets past this point.
    if (action == Key_Action::SELECT_INSIDE_PAIR) {
        if (!visual) return false;
        e.pair_pending = true;
        e.swallow_char = file_is_text_key(key, mods);
        e.swallow_frames = 0;
        return true;
    }
    e.pair_pending = false;
    bool extend = visual || (mods & mod::Shift);
    bool insert = e.mode == Key_Mode::Insert;
    using A = Key_Action;
    switch (action) {
    case A::MODE_NORMAL:
        e.mode = Key_Mode::Normal;
        e.anchor = e.cursor;
        e.swallow_char = false;
        project_file_store_editor_state(e);
        break;
    case A::MODE_INSERT:
        if (visual) editor_delete_selection(e);
        e.mode = Key_Mode::Insert;
        e.swallow_char = file_is_text_key(key, mods);
        e.swallow_frames = 0;
        project_file_store_editor_state(e);
        break;
    case A::MODE_VISUAL:
        if (visual) {
            e.anchor = e.cursor;
            e.swallow_char = false;
            e.mode = Key_Mode::Normal;
        } else {
            // The anchor is left alone, so a selection made with Shift carries over into Visual
            // mode.
            e.mode = Key_Mode::Visual;
        }
        project_file_store_editor_state(e);
        break;
    case A::MOVE_LEFT: case A::CURSOR_LEFT: editor_move_left(e, extend); break;
    case A::MOVE_RIGHT: case A::CURSOR_RIGHT: editor_move_right(e, extend); break;
    case A::MOVE_DOWN: case A::CURSOR_DOWN: editor_move_vertical(e, 1, extend); break;
    case A::MOVE_UP: case A::CURSOR_UP: editor_move_vertical(e, -1, extend); break;
    case A::MOVE_WORD_BACK: case A::CURSOR_WORD_LEFT: editor_move_word_left(e, extend); break;
    case A::MOVE_WORD_FORWARD: case A::CURSOR_WORD_RIGHT: editor_move_word_right(e, extend); break;
    case A::MOVE_LINE_START: case A::CURSOR_LINE_START: editor_move_line_start(e, extend); break;
    case A::MOVE_LINE_END: case A::CURSOR_LINE_END: editor_move_line_end(e, extend); break;
    case A::CUT_SELECTION:
        // Visual mode ends only when the cut worked; otherwise mode and selection remain as they
        // were.
        if (visual && has_selection(e) && editor_cut_selection(e)) {
            e.mode = Key_Mode::Normal;
            e.anchor = e.cursor;
        }
        break;
    case A::YANK_SELECTION:
        if (visual && has_selection(e) && editor_copy_selection(e)) {
            e.mode = Key_Mode::Normal;
            e.anchor = e.cursor;
        }
        break;
    case A::DELETE_SELECTION:
        if (visual && editor_delete_selection(e)) e.mode = Key_Mode::Normal;
        break;
    case A::PASTE: case A::PASTE_CLIPBOARD:
        if (editor_paste(e) && visual) e.mode = Key_Mode::Normal;
        break;
    case A::COPY_CLIPBOARD: editor_copy_selection(e); break;
    case A::CUT_CLIPBOARD:
        if (editor_cut_selection(e) && visual) e.mode = Key_Mode::Normal;
        break;
    case A::SELECT_ALL:
        e.anchor = 0;
        e.cursor = buffer_length(e.buffer);
        e.desired_column = 0;
        project_file_store_editor_state(e);
        break;
    case A::UNDO: editor_undo(e); break;
    case A::REDO: editor_redo(e); break;
    // Outside Insert mode these four change no text but still count as handled.
    case A::BACKSPACE: if (insert) editor_backspace(e); break;
    case A::DELETE_FORWARD: if (insert) editor_delete_forward(e); break;
    case A::INSERT_NEWLINE: if (insert) editor_insert_newline(e); break;
    case A::INSERT_TAB: if (insert) editor_insert_tab(e); break;
    case A::CURSOR_BUFFER_START:
    case A::CURSOR_BUFFER_END:
        e.cursor = action == A::CURSOR_BUFFER_START ? 0 : buffer_length(e.buffer);
        if (!extend) e.anchor = e.cursor;
        e.desired_column = 0;
        project_file_store_editor_state(e);
        break;
    case A::CURSOR_PAGE_UP: editor_move_vertical(e, -page_lines(e), extend); break;
    case A::CURSOR_PAGE_DOWN: editor_move_vertical(e, page_lines(e), extend); break;
    default: return false;
    }
    return true;
}

}  // namespace qv
