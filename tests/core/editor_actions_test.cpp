/*
 * Drives key actions through editor_handle_action and checks the text, selection, mode and
 * clipboard they leave. Most tests are tables: run_cases installs a clipboard made of plain
 * functions, builds a fresh Fixture from marked text for each row, runs the row's steps and
 * compares the result written back as marked text. The marks carry both caret and anchor, so one
 * string comparison covers the selection as well. Block openers, bracket dedent, dispatch flags
 * and text keys are tested by direct calls, because the tables cannot show a return value or a
 * flag.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/edit_history.h"
#include "core/editor.h"
#include "core/editor_actions.h"
#include "core/key_codes.h"
#include "core/project.h"

namespace qv {
namespace {

// The clipboard these tests install in place of the window system's.
std::optional<std::string> clip;
// Copies the text, since the view may not outlive the call.
void clip_set(std::string_view t) { clip = std::string(t); }
// No text at all gives false and leaves out as it was, while an empty string counts as text and
// gives true. The paste cases use both.
bool clip_get(std::string& out) {
    if (!clip) return false;
    out = *clip;
    return true;
}

// A real project with one untitled file whose buffer holds the text, shown in an editor.
// Texts mark the caret with "|" and the other end of the selection with "^" (when it differs).
struct Fixture {
    Project project = project_make("t", "/tmp", "", "", "");
    Project_File* file = nullptr;
    Editor e;

    // A mark's offset is the length of the text gathered before it: "a^bc|d" gives "abcd" with
    // anchor 1 and caret 3. The marks themselves never reach the buffer, so a test text cannot
    // contain either character.
    explicit Fixture(std::string_view marked, Key_Mode mode = Key_Mode::Normal, int64_t visible = 10) {
        std::string text;
        int64_t cursor = -1, anchor = -1;
        for (char c : marked) {
            if (c == '|') cursor = int64_t(text.size());
            else if (c == '^') anchor = int64_t(text.size());
            else text.push_back(c);
        }
        // Without a "|" the caret is at 0, and without a "^" the anchor joins the caret, which
        // means no selection.
        if (cursor < 0) cursor = 0;
        if (anchor < 0) anchor = cursor;
        file = project_add_untitled(project);
        // The buffer is put into the record before attaching, so the editor shows this text
        // without a file on disk.
        file->buffer = buffer_from_text(text);
        editor_attach_file(e, &project, file, nullptr);
        // Set after attaching, because attaching places the caret from the file record and would
        // overwrite it.
        e.cursor = cursor;
        e.anchor = anchor;
        e.mode = mode;
        e.visible_lines = visible;
        // A value of -1 means no remembered column, so the first vertical move uses the caret's
        // own.
        e.desired_column = -1;
        // Brings the record in line with the caret set by hand. Otherwise a case whose action does
        // nothing would fail the check of cursor_offset in run_cases.
        project_file_store_editor_state(e);
    }
    ~Fixture() {
        // The editor uses the record's buffer, so it lets go before the project is destroyed.
        editor_detach(e);
        project_destroy(project);
    }
    std::string marked() const {
        std::string t = buffer_snapshot(*e.buffer), out;
        // Runs one past the last byte so that a mark at the end of the text is written too.
        for (int64_t i = 0; i <= int64_t(t.size()); i++) {
            if (i == e.anchor && e.anchor != e.cursor) out += '^';
            if (i == e.cursor) out += '|';
            if (i < int64_t(t.size())) out += t[size_t(i)];
        }
        return out;
    }
    std::string text() const { return buffer_snapshot(*e.buffer); }
};

using A = Key_Action;
using M = Key_Mode;

// The defaults suit actions that look at neither the key nor the modifiers, so such a row can name
// the action alone.
struct Step {
    A action;
    uint32_t mods = 0;
    int32_t key = 0;
};

// Leaving clip_after out does not skip the check: the clipboard must then still hold clip_before.
struct Case {
    const char* what;
    const char* before;
    M mode;
    std::vector<Step> steps;
    const char* after;
    M mode_after;
    std::optional<std::string> clip_before = std::nullopt;
    std::optional<std::string> clip_after = std::nullopt;
};

void run_cases(const std::vector<Case>& cases) {
    // The clipboard functions are global to the editor, so they are installed for the whole table
    // and taken out again after the last row.
    editor_clipboard() = {clip_set, clip_get};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clip = c.clip_before;
        // Each row gets its own project and history, so an undo cannot reach into the row before.
        Fixture f(c.before, c.mode, 4);
        // An action counts as handled even where it changes nothing, such as moving up on the
        // first line.
        for (const Step& s : c.steps) EXPECT_TRUE(editor_handle_action(f.e, s.action, s.key, s.mods));
        EXPECT_EQ(f.marked(), c.after);
        EXPECT_EQ(f.e.mode, c.mode_after);
        if (c.clip_after) EXPECT_EQ(clip, c.clip_after);
        else EXPECT_EQ(clip, c.clip_before);
        // The caret is kept in the file record after every action.
        EXPECT_EQ(f.file->cursor_offset, f.e.cursor);
    }
    editor_clipboard() = {};
}

// A motion extends the selection when Shift is held or the mode is Visual. Otherwise it collapses
// it, and moving left from "a^bc|d" lands on the selection's start without going one further.
TEST(EditorActions, ModesAndMotions) {
    constexpr uint32_t S = mod::Shift;
    // In "down keeps the column" the move right makes the column 4; the line "x" is too short for
    // it, but the column is remembered and used again in "abcdef". In "words" the dot is a stop of
    // its own, so three moves are needed to pass "foo.bar".
    run_cases({
        {"escape collapses", "a^bc|d", M::Visual, {{A::MODE_NORMAL}}, "abc|d", M::Normal},
        {"insert from normal", "ab|c", M::Normal, {{A::MODE_INSERT}}, "ab|c", M::Insert},
        {"insert from visual deletes the selection", "a^bc|d", M::Visual, {{A::MODE_INSERT}}, "a|d", M::Insert},
        {"visual toggles off", "a^bc|d", M::Visual, {{A::MODE_VISUAL}}, "abc|d", M::Normal},
        {"visual keeps the anchor", "a^bc|d", M::Normal, {{A::MODE_VISUAL}}, "a^bc|d", M::Visual},
        {"left and right", "ab|c", M::Normal, {{A::MOVE_LEFT}, {A::MOVE_LEFT}, {A::CURSOR_RIGHT}}, "a|bc", M::Normal},
        {"shift extends", "ab|c", M::Insert, {{A::CURSOR_LEFT, S}, {A::CURSOR_LEFT, S}}, "|ab^c", M::Insert},
        {"visual extends", "ab|c", M::Visual, {{A::MOVE_RIGHT}}, "ab^c|", M::Visual},
        {"left collapses a selection", "a^bc|d", M::Normal, {{A::CURSOR_LEFT}}, "a|bcd", M::Normal},
        {"down keeps the column", "abc|d\nx\nabcdef", M::Normal, {{A::MOVE_RIGHT}, {A::MOVE_DOWN}, {A::MOVE_DOWN}},
         "abcd\nx\nabcd|ef", M::Normal},
        {"up at the top", "ab|c\nd", M::Normal, {{A::CURSOR_UP}}, "ab|c\nd", M::Normal},
        {"words", "|foo.bar baz", M::Normal, {{A::MOVE_WORD_FORWARD}, {A::MOVE_WORD_FORWARD}, {A::CURSOR_WORD_RIGHT}},
         "foo.bar| baz", M::Normal},
        {"word back", "foo bar|", M::Normal, {{A::MOVE_WORD_BACK}}, "foo |bar", M::Normal},
        {"line start and end", "x\n  ab|cd\ny", M::Normal, {{A::MOVE_LINE_START}}, "x\n|  abcd\ny", M::Normal},
        {"line end", "x\n  ab|cd\ny", M::Normal, {{A::CURSOR_LINE_END}}, "x\n  abcd|\ny", M::Normal},
        {"buffer start", "ab\nc|d", M::Normal, {{A::CURSOR_BUFFER_START}}, "|ab\ncd", M::Normal},
        {"buffer end extends with shift", "a|b\ncd", M::Insert, {{A::CURSOR_BUFFER_END, S}}, "a^b\ncd|", M::Insert},
        // Four visible lines give pages of three.
        {"page down", "|0\n1\n2\n3\n4\n5\n6", M::Normal, {{A::CURSOR_PAGE_DOWN}}, "0\n1\n2\n|3\n4\n5\n6", M::Normal},
        {"page up", "0\n1\n2\n3\n4\n|5\n6", M::Normal, {{A::CURSOR_PAGE_UP}, {A::CURSOR_PAGE_UP}},
         "|0\n1\n2\n3\n4\n5\n6", M::Normal},
        {"select all keeps the mode", "ab|c\nd", M::Normal, {{A::SELECT_ALL}}, "^abc\nd|", M::Normal},
    });
}

// Yank, cut selection and delete selection act in Visual mode only and end in Normal. Copy and cut
// clipboard work in other modes as well; copy leaves both mode and selection alone.
TEST(EditorActions, ClipboardAndSelections) {
    // Pasted text goes in as it is, so "\n  x" gets no extra indentation. With an empty clipboard,
    // paste must not delete the selection either, and the mode stays Visual.
    run_cases({
        {"yank", "a^bc|d", M::Visual, {{A::YANK_SELECTION}}, "abc|d", M::Normal, std::nullopt, "bc"},
        {"yank outside visual does nothing", "a^bc|d", M::Normal, {{A::YANK_SELECTION}}, "a^bc|d", M::Normal},
        {"cut", "a|bc^d", M::Visual, {{A::CUT_SELECTION}}, "a|d", M::Normal, std::nullopt, "bc"},
        {"cut with nothing selected", "ab|c", M::Visual, {{A::CUT_SELECTION}}, "ab|c", M::Visual},
        {"delete selection", "a^bc|d", M::Visual, {{A::DELETE_SELECTION}}, "a|d", M::Normal},
        {"delete selection outside visual", "a^bc|d", M::Insert, {{A::DELETE_SELECTION}}, "a^bc|d", M::Insert},
        {"paste at the caret", "ab|c", M::Normal, {{A::PASTE}}, "abXY|c", M::Normal, "XY"},
        {"paste over a selection", "a^bc|d", M::Visual, {{A::PASTE_CLIPBOARD}}, "a\n  x|d", M::Normal, "\n  x"},
        {"paste with an empty clipboard", "a^b|c", M::Visual, {{A::PASTE}}, "a^b|c", M::Visual, ""},
        {"paste with no clipboard text", "ab|c", M::Normal, {{A::PASTE}}, "ab|c", M::Normal},
        {"copy keeps the mode", "a^bc|d", M::Visual, {{A::COPY_CLIPBOARD}}, "a^bc|d", M::Visual, std::nullopt, "bc"},
        {"copy in insert", "^ab|", M::Insert, {{A::COPY_CLIPBOARD}}, "^ab|", M::Insert, "old", "ab"},
        {"cut in normal", "^ab|c", M::Normal, {{A::CUT_CLIPBOARD}}, "|c", M::Normal, std::nullopt, "ab"},
        {"cut in visual leaves visual", "^ab|c", M::Visual, {{A::CUT_CLIPBOARD}}, "|c", M::Normal, std::nullopt, "ab"},
        {"cut then paste back", "^ab|c", M::Visual, {{A::CUT_CLIPBOARD}, {A::PASTE}}, "ab|c", M::Normal,
         std::nullopt, "ab"},
    });
}

// Undo brings back the text and the selection but not the mode: after a delete from Visual, the
// selection returns while the editor remains in Normal.
TEST(EditorActions, UndoAndRedo) {
    // In "a new edit drops redo" the undone backspace waits in redo, then the tab at column 2 adds
    // two spaces and empties it, so the redo at the end changes nothing.
    run_cases({
        {"undo restores text and caret", "a^bc|d", M::Visual, {{A::DELETE_SELECTION}, {A::UNDO}}, "a^bc|d", M::Normal},
        {"redo", "a^bc|d", M::Visual, {{A::DELETE_SELECTION}, {A::UNDO}, {A::REDO}}, "a|d", M::Normal},
        {"each edit one step", "|", M::Insert,
         {{A::INSERT_TAB}, {A::INSERT_NEWLINE}, {A::INSERT_TAB}, {A::UNDO}, {A::UNDO}}, "    |", M::Insert},
        {"a new edit drops redo", "ab|", M::Insert, {{A::BACKSPACE}, {A::UNDO}, {A::INSERT_TAB}, {A::REDO}},
         "ab  |", M::Insert},
        {"nothing to undo", "ab|", M::Normal, {{A::UNDO}, {A::REDO}}, "ab|", M::Normal},
    });
}

// Backspace removes blanks back to the last multiple of four when only indentation stands before
// the caret, so six spaces become four. It takes spaces only as far as their run goes and does not
// eat into a tab before them. After other text it removes a single character, counted as a
// grapheme.
TEST(EditorActions, InsertModeEditing) {
    // A tab fills up to the next multiple of four: two spaces at column 6, four at column 8. When
    // it replaces a selection, the column is the caret's before the deletion, so "^abc|" at column
    // 3 yields one space.
    run_cases({
        {"backspace a character", "ab|c", M::Insert, {{A::BACKSPACE}}, "a|c", M::Insert},
        {"backspace a grapheme", "a\xc3\xa9|", M::Insert, {{A::BACKSPACE}}, "a|", M::Insert},
        {"backspace joins lines (crlf)", "a\r\n|b", M::Insert, {{A::BACKSPACE}}, "a|b", M::Insert},
        {"backspace at the start", "|ab", M::Insert, {{A::BACKSPACE}}, "|ab", M::Insert},
        {"backspace a selection", "a^bc|d", M::Insert, {{A::BACKSPACE}}, "a|d", M::Insert},
        {"backspace eight spaces", "        |x", M::Insert, {{A::BACKSPACE}}, "    |x", M::Insert},
        {"backspace six spaces", "      |", M::Insert, {{A::BACKSPACE}}, "    |", M::Insert},
        {"backspace a tab", "\t|", M::Insert, {{A::BACKSPACE}}, "|", M::Insert},
        {"backspace a space after a tab", "\t |", M::Insert, {{A::BACKSPACE}}, "\t|", M::Insert},
        {"backspace soft tab stops at the run", "\t  |", M::Insert, {{A::BACKSPACE}}, "\t|", M::Insert},
        {"backspace after text is one character", "  x  |", M::Insert, {{A::BACKSPACE}}, "  x |", M::Insert},
        {"backspace in normal does nothing", "ab|", M::Normal, {{A::BACKSPACE}}, "ab|", M::Normal},
        {"delete forward", "a|bc", M::Insert, {{A::DELETE_FORWARD}}, "a|c", M::Insert},
        {"delete forward joins crlf", "a|\r\nb", M::Insert, {{A::DELETE_FORWARD}}, "a|b", M::Insert},
        {"delete forward at the end", "ab|", M::Insert, {{A::DELETE_FORWARD}}, "ab|", M::Insert},
        {"delete forward in visual", "a^b|", M::Visual, {{A::DELETE_FORWARD}}, "a^b|", M::Visual},
        {"tab at column 6", "abcdef|", M::Insert, {{A::INSERT_TAB}}, "abcdef  |", M::Insert},
        {"tab at column 8", "abcdefgh|", M::Insert, {{A::INSERT_TAB}}, "abcdefgh    |", M::Insert},
        {"tab counts graphemes", "\xc3\xa9|", M::Insert, {{A::INSERT_TAB}}, "\xc3\xa9   |", M::Insert},
        {"tab replaces a selection", "^abc|", M::Insert, {{A::INSERT_TAB}}, " |", M::Insert},
        {"tab in normal does nothing", "a|", M::Normal, {{A::INSERT_TAB}}, "a|", M::Normal},
    });
}

// The new line takes the indentation of the nearest line with text at or above the caret. It gets
// one unit more after a block opener and one less when a closing bracket follows the caret, so
// between brackets the two cancel out.
TEST(EditorActions, NewlineIndentation) {
    // The unit follows the existing indentation: a tab under tabs, two spaces under an indent of 2
    // or 6, four under an indent of 4 or none. Replacing a selection records two steps, the
    // deletion and the newline, so one undo gives "ab" and not "abcd".
    run_cases({
        {"plain", "abc|", M::Insert, {{A::INSERT_NEWLINE}}, "abc\n|", M::Insert},
        {"keeps indentation", "    abc|", M::Insert, {{A::INSERT_NEWLINE}}, "    abc\n    |", M::Insert},
        {"after then", "    if x then|", M::Insert, {{A::INSERT_NEWLINE}}, "    if x then\n        |", M::Insert},
        {"after brace, trailing blanks", "f() { \t|", M::Insert, {{A::INSERT_NEWLINE}}, "f() { \t\n    |", M::Insert},
        {"between brackets", "    f(|)", M::Insert, {{A::INSERT_NEWLINE}}, "    f(\n    |)", M::Insert},
        {"tab unit", "\tif (x) {|", M::Insert, {{A::INSERT_NEWLINE}}, "\tif (x) {\n\t\t|", M::Insert},
        {"tab unit dedent", "\t{|}", M::Insert, {{A::INSERT_NEWLINE}}, "\t{\n\t|}", M::Insert},
        {"two-space unit", "  x = [|", M::Insert, {{A::INSERT_NEWLINE}}, "  x = [\n    |", M::Insert},
        {"empty line below an opener", "      foo {\n|", M::Insert, {{A::INSERT_NEWLINE}},
         "      foo {\n\n        |", M::Insert},
        {"skips blank lines upwards", "  a:\n   \n|", M::Insert, {{A::INSERT_NEWLINE}}, "  a:\n   \n\n    |",
         M::Insert},
        {"no line above", "|abc", M::Insert, {{A::INSERT_NEWLINE}}, "\n|abc", M::Insert},
        {"caret inside indentation", "  |  x", M::Insert, {{A::INSERT_NEWLINE}}, "  \n    |  x", M::Insert},
        {"suffix test counts undo", "undo|", M::Insert, {{A::INSERT_NEWLINE}}, "undo\n    |", M::Insert},
        {"arrow opener", "x =>|", M::Insert, {{A::INSERT_NEWLINE}}, "x =>\n    |", M::Insert},
        {"closer with nothing to remove", "f(|)", M::Insert, {{A::INSERT_NEWLINE}}, "f(\n|)", M::Insert},
        {"crlf file still gets \\n", "a {|\r\n}", M::Insert, {{A::INSERT_NEWLINE}}, "a {\n    |\r\n}", M::Insert},
        {"replaces a selection", "ab^cd|", M::Insert, {{A::INSERT_NEWLINE}}, "ab\n|", M::Insert},
        {"selection undone in two steps", "ab^cd|", M::Insert, {{A::INSERT_NEWLINE}, {A::UNDO}}, "ab|", M::Insert},
    });
}

// The test looks at the end of the line only, so "undo" opens a block because it ends in "do".
TEST(EditorActions, BlockOpeners) {
    struct Case {
        const char* text;
        bool opens;
    } cases[] = {
        {"", false},     {"f(", true},       {"[", true},      {"{", true},      {"case 1:", true},
        {"=>", true},    {"if x then", true}, {"do", true},     {"begin", true},  {"else", true},
        {"try", true},   {"finally", true},  {"repeat", true}, {"undo", true},   {"x = 1", false},
        {"f()", false},  {"{ ", false},      {"=", false},
    };
    // Blanks at the end are not skipped here: "{ " is no opener, although a newline after "f() {
    // \t" does indent. A caller has to trim them first.
    for (const Case& c : cases) EXPECT_EQ(editor_line_opens_block(c.text), c.opens) << c.text;
}

// Removes one level before the caret, and only if nothing but blanks stand there. Six spaces go
// back to four, a tab goes as a whole, and a single space is simply dropped. Blanks after the
// caret stay.
TEST(EditorActions, ClosingBracketDedent) {
    struct Case {
        const char* before;
        const char* after;
    } cases[] = {
        {"    |", "|"},
        {"        |", "    |"},
        {"      |", "    |"},
        {"\t\t|", "\t|"},
        {"  \t|", "  |"},
        {" |", "|"},
        {"|", "|"},
        {"  x|", "  x|"},
        {"a\n    |  ", "a\n|  "},
    };
    for (const Case& c : cases) {
        Fixture f(c.before, M::Insert);
        editor_auto_dedent_closing(f.e);
        EXPECT_EQ(f.marked(), c.after) << c.before;
    }
    // What the character handler then does with the "}".
    Fixture f("{\n    |", M::Insert);
    editor_auto_dedent_closing(f.e);
    // The dedent left the caret at 2, right after the line break, so the bracket goes in there and
    // the caret ends at 3.
    Buffer_Edit edit = editor_apply_edit(f.e, f.e.cursor, f.e.cursor, "}", true, true);
    editor_finish_edit(f.e, edit, "}", f.e.cursor + 1, f.e.cursor + 1);
    EXPECT_EQ(f.marked(), "{\n}|");
    // The dedent and the bracket are separate steps, so the first undo takes back only the
    // bracket.
    EXPECT_EQ(f.file->undo.size(), 2u);
}

TEST(EditorActions, DispatchFlagsAndUnhandledActions) {
    Fixture f("ab|c", M::Normal);
    // Set to the opposite of what is expected, so the checks below prove that the dispatch changed
    // them.
    f.e.follow_cursor = f.e.follow_cursor_x = false;
    f.e.pair_pending = true;
    // Saving is left to the caller, hence false, yet the view is told to follow the caret and a
    // pending pair is cancelled all the same.
    EXPECT_FALSE(editor_handle_action(f.e, A::SAVE, 'S', mod::Control));
    EXPECT_TRUE(f.e.follow_cursor);
    EXPECT_TRUE(f.e.follow_cursor_x);
    EXPECT_FALSE(f.e.pair_pending);
    // None of these act on the text, so each must be reported as not handled for the caller to
    // deal with.
    for (A a : {A::SAVE_AS, A::NEW_FILE, A::OPEN_FOLDER, A::OPEN_TERMINAL, A::FIND_IN_FILE, A::CYCLE_THEME,
                A::HOME_SEARCH, A::None})
        EXPECT_FALSE(editor_handle_action(f.e, a, 0, 0));

    // Select inside a pair only arms in Visual mode; the s that armed it is swallowed.
    EXPECT_FALSE(editor_handle_action(f.e, A::SELECT_INSIDE_PAIR, 'S', 0));
    EXPECT_FALSE(f.e.pair_pending);
    f.e.mode = M::Visual;
    // A count left from an earlier swallow; arming a new one must start again from 0.
    f.e.swallow_frames = 3;
    EXPECT_TRUE(editor_handle_action(f.e, A::SELECT_INSIDE_PAIR, 'S', 0));
    EXPECT_TRUE(f.e.pair_pending);
    EXPECT_TRUE(f.e.swallow_char);
    EXPECT_EQ(f.e.swallow_frames, 0);
    // The flag is still set from the step before, so this also checks that arming with a key that
    // yields no character clears it.
    EXPECT_TRUE(editor_handle_action(f.e, A::SELECT_INSIDE_PAIR, key::F1, 0));
    EXPECT_FALSE(f.e.swallow_char);  // no character comes from F1

    // Entering Insert with a text key swallows its character; with a named key it does not.
    f.e.mode = M::Normal;
    EXPECT_TRUE(editor_handle_action(f.e, A::MODE_INSERT, 'I', 0));
    EXPECT_TRUE(f.e.swallow_char);
    EXPECT_FALSE(f.e.pair_pending);
    // Escape yields no character, and the flag left by the "I" must go, or the next typed
    // character would be lost.
    EXPECT_TRUE(editor_handle_action(f.e, A::MODE_NORMAL, key::Escape, 0));
    EXPECT_FALSE(f.e.swallow_char);
    // With Control held, the key sends no character, so there is nothing to swallow.
    EXPECT_TRUE(editor_handle_action(f.e, A::MODE_INSERT, 'I', mod::Control));
    EXPECT_FALSE(f.e.swallow_char);

    // An editor with no buffer refuses actions and pastes instead of touching a null pointer.
    Editor empty;
    EXPECT_FALSE(editor_handle_action(empty, A::MOVE_LEFT, 0, 0));
    EXPECT_FALSE(editor_paste(empty));
}

TEST(EditorActions, WithoutAClipboardNothingIsLost) {
    editor_clipboard() = {};
    Fixture f("a^bc|d", M::Visual);
    // The cut counts as handled but changes nothing: deleting text that could not be copied first
    // would lose it.
    EXPECT_TRUE(editor_handle_action(f.e, A::CUT_SELECTION, 'C', 0));
    EXPECT_EQ(f.marked(), "a^bc|d");
    EXPECT_EQ(f.e.mode, M::Visual);
    EXPECT_FALSE(editor_copy_selection(f.e));
    EXPECT_FALSE(editor_paste(f.e));
}

// Decides whether a character will follow a key press, which the swallowing of characters relies
// on.
TEST(EditorActions, TextKeys) {
    struct Case {
        int32_t key;
        uint32_t mods;
        bool text;
    } cases[] = {
        {'A', 0, true},           {'A', mod::Shift, true},   {'A', mod::Control, false}, {'A', mod::Alt, false},
        {'A', mod::Super, false}, {' ', 0, true},            {key::Escape, 0, false},    {key::End, 0, false},
        {key::F1, 0, false},      {key::F25, 0, false},      {key::Kp_Enter, 0, false},  {320, 0, true},
        {'A', 0x10, true},
    };
    // Shift leaves a key a text key, while Control, Alt and Super do not; the bit 0x10 makes no
    // difference. Key 320 counts as text although key::Kp_Enter does not.
    for (const Case& c : cases) EXPECT_EQ(file_is_text_key(c.key, c.mods), c.text) << c.key << " " << c.mods;
}

}  // namespace
}  // namespace qv
