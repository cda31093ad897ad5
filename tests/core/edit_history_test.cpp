/*
 * Checks undo and redo, the per-file edit log, batches of language-server edits, saving and the
 * edit hooks against a real file in a temporary folder. A test first calls open, which writes the
 * file, builds a project on it and attaches the editor; edit then makes a recorded change in two
 * calls, first to the buffer and then to the caret. The undo and redo stacks sit in the file
 * record f and not in the editor, so the tests read them there. The larger tests give a plain
 * std::string the same replacements and compare it with the buffer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/core_hooks.h"
#include "core/edit_history.h"
#include "core/editor.h"
#include "core/project.h"
#include "core/text_position.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace qv {
namespace {

// A project with one file on disk shown in an editor.
struct File_Fixture : ::testing::Test {
    test::Temp_Dir dir;
    Project p;
    Project_File* f = nullptr;
    Editor e;
    // Has to run before text and edit, which use e.buffer. A failed ASSERT only leaves this
    // helper, so the test body would still go on after it.
    void open(const std::string& text) {
        dir.write("f.txt", text);
        p = project_make("", dir.path, dir.file("f.txt"), "", "");
        // The project keeps the record, so f is good only until project_destroy.
        f = p.files[0].get();
        ASSERT_EQ(editor_attach_file(e, &p, f, nullptr), Attach_Status::Ok);
    }
    void TearDown() override {
        // The editor shows the buffer held by the file record, so it lets go before the project
        // and its records are destroyed.
        editor_detach(e);
        project_destroy(p);
    }
    std::string text() const { return buffer_snapshot(*e.buffer); }
    // A user edit: recorded, clearing redo, caret after the new text.
    void edit(int64_t start, int64_t end, std::string_view s) {
        // The caret is worked out from be.start, where the buffer really put the text, and not
        // from the start asked for. Inserting "X" at 10 in "abc" lands at 3 and leaves the caret
        // at 4.
        Buffer_Edit be = editor_apply_edit(e, start, end, s, true, true);
        editor_finish_edit(e, be, s, be.start + int64_t(s.size()), be.start + int64_t(s.size()));
    }
};

using Edits = File_Fixture;

TEST_F(Edits, TypingThenUndoingRestoresTextAndCaret) {
    open("ab");
    e.cursor = e.anchor = 1;
    // Each letter goes in at the caret the one before it left, at 1, 2 and 3. Undo has to give
    // back the same carets in reverse.
    for (char c : std::string("xyz")) edit(e.cursor, e.cursor, std::string(1, c));
    EXPECT_EQ(text(), "axyzb");
    EXPECT_EQ(f->undo.size(), 3u);
    int64_t carets[] = {3, 2, 1};
    for (int64_t want : carets) {
        EXPECT_TRUE(editor_undo(e));
        EXPECT_EQ(e.cursor, want);
        EXPECT_EQ(e.anchor, want);
    }
    EXPECT_EQ(text(), "ab");
    // The three steps are used up, so a further undo reports false and leaves the redo stack as it
    // is.
    EXPECT_FALSE(editor_undo(e));
    EXPECT_EQ(f->redo.size(), 3u);
    // Back at the saved text, the file still counts as modified.
    EXPECT_TRUE(e.buffer->modified);
    EXPECT_TRUE(editor_redo(e));
    EXPECT_EQ(text(), "axb");
    EXPECT_EQ(e.cursor, 2);
}

// After the undo the text is "hello!" and the ">" step waits in redo. Moving the caret is no edit
// and leaves it there; replacing "h" by "H" is one and drops it.
TEST_F(Edits, NewEditEmptiesRedoAndMotionKeepsIt) {
    open("hello");
    edit(5, 5, "!");
    edit(0, 0, ">");
    editor_undo(e);
    editor_move_left(e, false);
    editor_move_word_right(e, false);
    EXPECT_EQ(f->redo.size(), 1u);
    edit(0, 1, "H");
    EXPECT_TRUE(f->redo.empty());
    EXPECT_FALSE(editor_redo(e));
    EXPECT_EQ(text(), "Hello!");
}

TEST_F(Edits, OutOfRangeEditsUndoExactly) {
    open("abc");
    // Starts past the end, ends before the start, negative starts: the buffer clamps each and
    // undo must replace what was really replaced.
    struct Case {
        int64_t start, end;
        const char* text;
        const char* after;
    } cases[] = {
        {10, 20, "X", "abcX"},
        {-5, 1, "Y", "Ybc"},
        {2, 1, "Z", "abZc"},
        {-9, 99, "", ""},
        {int64_t(1) << 50, int64_t(1) << 51, "\xED\xA0\x80", "abc\xED\xA0\x80"},
    };
    // Each pass ends with an undo, so each case starts from "abc" again. The redo in between shows
    // that the step holds the exact range for both directions.
    for (const auto& c : cases) {
        std::string before = text();
        edit(c.start, c.end, c.text);
        EXPECT_EQ(text(), c.after) << c.start;
        editor_undo(e);
        EXPECT_EQ(text(), before) << c.start;
        editor_redo(e);
        EXPECT_EQ(text(), c.after) << c.start;
        editor_undo(e);
    }
}

// Random edits, undos and redos against a model that keeps every state of the text.
TEST_F(Edits, RandomSequencesMatchModel) {
    // In the model, states[i] is the text after i steps and at is the number of steps now applied.
    // Undo and redo only move at; an edit cuts off what lies beyond it and appends. The first
    // entry of carets is a filler, so that carets[i] belongs to step i.
    open("");
    // The seed is fixed and the numbers are reduced with % only, so a failing step number comes
    // back on the next run.
    std::mt19937 rng(12345);
    const std::vector<std::string> pieces = {"a", "bc", "\n", "\r\n", "e\xCC\x81", "\xF0\x9F\x98\x80", "\xFF",
                                             "xyz\nuvw", "", "  "};
    std::vector<std::string> states = {""};
    std::vector<std::pair<int64_t, int64_t>> carets = {{0, 0}};  // caret before each step
    size_t at = 0;
    for (int step = 0; step < 3000; step++) {
        // Of the ten values, 0 to 5 edit, 6 and 7 undo, 8 and 9 redo, so the history grows on the
        // whole while redo is often in use.
        int op = int(rng() % 10);
        int64_t len = int64_t(text().size());
        if (op < 6) {
            // The start runs from -1 to len + 1 and the end from one before the start to two after
            // it, so ranges outside the text and reversed ones turn up too.
            int64_t s = int64_t(rng() % uint64_t(len + 3)) - 1;
            int64_t end = s + int64_t(rng() % 4) - 1;
            const std::string& piece = pieces[rng() % pieces.size()];
            // The caret and anchor have nothing to do with the edited range, so undo can get them
            // right only from what the step recorded.
            e.cursor = int64_t(rng() % uint64_t(len + 1));
            e.anchor = int64_t(rng() % uint64_t(len + 1));
            // The same clamping as the buffer's: the start into the text, then the end between
            // that start and the length. With length 3, the range 2 to 1 becomes the empty range
            // at 2.
            int64_t cs = std::clamp<int64_t>(s, 0, len), ce = std::clamp<int64_t>(end, cs, len);
            std::string next = states[at];
            next.replace(size_t(cs), size_t(ce - cs), piece);
            // Dropping the states past at is the model's form of a new edit emptying redo.
            states.resize(at + 1);
            carets.resize(at + 1);
            // Taken before edit runs, since edit moves the caret to the end of the new text.
            carets.push_back({e.cursor, e.anchor});
            states.push_back(next);
            at++;
            edit(s, end, piece);
        } else if (op < 8) {
            bool did = editor_undo(e);
            EXPECT_EQ(did, at > 0);
            if (at > 0) {
                EXPECT_EQ(e.cursor, carets[at].first);
                EXPECT_EQ(e.anchor, carets[at].second);
                at--;
            }
        } else {
            bool did = editor_redo(e);
            EXPECT_EQ(did, at + 1 < states.size());
            if (did) at++;
        }
        ASSERT_EQ(text(), states[at]) << "step " << step;
        // An empty piece put into an empty range changes no text but still counts as a step here.
        ASSERT_EQ(f->undo.size(), at);
        ASSERT_EQ(f->redo.size(), states.size() - 1 - at);
        ASSERT_LE(f->edit_log.size(), edit_log_capacity);
    }
}

TEST_F(Edits, EditLogKeepsTheLast64InOrder) {
    open("");
    // Each "x" goes in at the caret, so the text ends up 70 long and the log has passed its
    // capacity by six.
    for (int i = 0; i < 70; i++) edit(e.cursor, e.cursor, "x");
    editor_undo(e);
    editor_redo(e);
    ASSERT_EQ(f->edit_log.size(), 64u);
    // Each of the 72 replacements (70 edits, an undo, a redo) raised the version from 1; the log
    // holds the last 64, versions 10 to 73.
    for (size_t i = 0; i < 64; i++) EXPECT_EQ(f->edit_log[i].version, int64_t(10 + i)) << i;
    EXPECT_EQ(f->edit_log[62].old_end, 70);  // the undo removed the last x
    EXPECT_EQ(f->edit_log[62].new_end, 69);
    // The redo puts the last x back at 69, so its new text ends at 70.
    EXPECT_EQ(f->edit_log[63].new_end, 70);
}

TEST_F(Edits, TwoPanesShareOneHistory) {
    open("shared");
    Editor other;
    ASSERT_EQ(editor_attach_file(other, &p, f, nullptr), Attach_Status::Ok);
    EXPECT_EQ(other.buffer, e.buffer);
    edit(6, 6, "!");
    // The caret of this pane is set by hand; after the undo and the redo it takes the positions
    // kept in the shared step, whichever pane made the edit.
    other.cursor = other.anchor = 0;
    EXPECT_TRUE(editor_undo(other));
    EXPECT_EQ(text(), "shared");
    EXPECT_EQ(other.cursor, 0);  // the caret before the edit (that of the other pane)
    EXPECT_TRUE(editor_redo(other));
    EXPECT_EQ(other.cursor, 7);
    // TearDown detaches only e, so this second pane is detached here, while the project still
    // exists.
    editor_detach(other);
}

TEST_F(Edits, LanguageServerEditsFromTheEnd) {
    open(std::string(100, '.'));
    struct Case {
        // An edit moves the caret by its change in length when the caret lies beyond it: +1 for
        // the first and +4 for the second, so 60 becomes 65. At 50 the caret stands at the start
        // of the second edit and takes only the +1; at 10 and 5 it stays.
        int64_t cursor, want_cursor;
    } cases[] = {{60, 60 + 3 - 2 + 5 - 1}, {50, 50 + 3 - 2}, {10, 10}, {5, 5}};
    for (const auto& c : cases) {
        // The case before ended with its edits redone, so everything is undone to get back to the
        // hundred dots.
        while (editor_undo(e)) {
        }
        e.cursor = e.anchor = c.cursor;
        size_t undo_before = f->undo.size();
        LSP_Resolved_Edit edits[] = {{10, 12, "abc"}, {50, 51, "hello"}};
        ASSERT_TRUE(editor_apply_lsp_edits(e, edits));
        std::string want(100, '.');
        // The later range is replaced first, because replacing 10 to 12 first would shift the
        // offset 50 by one.
        want.replace(50, 1, "hello");
        want.replace(10, 2, "abc");
        EXPECT_EQ(text(), want);
        EXPECT_EQ(e.cursor, c.want_cursor) << c.cursor;
        EXPECT_EQ(e.anchor, c.want_cursor);
        // One step for the whole answer, from the first edit to the end of the last.
        EXPECT_EQ(f->undo.size(), undo_before + 1);
        EXPECT_EQ(f->undo.back().start, 10);
        // The caret must also reach the file record, not just the editor.
        EXPECT_EQ(f->cursor_offset, e.cursor);
        ASSERT_TRUE(editor_undo(e));
        EXPECT_EQ(text(), std::string(100, '.'));
        EXPECT_EQ(e.cursor, c.cursor);
        ASSERT_TRUE(editor_redo(e));
        EXPECT_EQ(text(), want);
    }
    // An empty answer applies nothing and reports false.
    EXPECT_FALSE(editor_apply_lsp_edits(e, {}));
}

TEST_F(Edits, LanguageServerEditsInAnyOrder) {
    std::mt19937 rng(7);
    std::string original;
    for (int i = 0; i < 400; i++) original += char('a' + i % 26);
    open(original);
    for (int round = 0; round < 50; round++) {
        // Non-overlapping ranges, some empty and several at one place.
        std::vector<LSP_Resolved_Edit> edits;
        std::vector<std::string> texts(12);
        int64_t pos = 0;
        for (size_t i = 0; i < texts.size() && pos < 400; i++) {
            pos += int64_t(rng() % 40);
            int64_t len = rng() % 3 == 0 ? 0 : int64_t(rng() % 5);
            int64_t end = std::min<int64_t>(pos + len, 400);
            // Each edit inserts its own letter, zero to three times, so text that lands in the
            // wrong place or order shows up in the comparison.
            texts[i] = std::string(rng() % 4, char('A' + i));
            edits.push_back({pos, end, texts[i]});
            if (rng() % 4 != 0) pos = end;  // sometimes the next edit starts at the same place
            else pos = end + 1;
        }
        // By hand: from the end, in list order for equal ranges.
        std::string want = original;
        std::vector<size_t> order(edits.size());
        for (size_t i = 0; i < order.size(); i++) order[i] = i;
        // At one start the empty range sorts before the longer one, and the stable sort leaves
        // equal ranges in list order.
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return edits[a].start != edits[b].start ? edits[a].start < edits[b].start : edits[a].end < edits[b].end;
        });
        // Going backwards keeps the earlier offsets valid and still gives list order at one place:
        // for "A" then "B" at 5, "B" goes in first and "A" is then put in front of it.
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            const auto& r = edits[*it];
            want.replace(size_t(r.start), size_t(r.end - r.start), r.new_text);
        }
        // Shuffle, keeping the relative order of edits on one range (their order is meaningful).
        std::vector<LSP_Resolved_Edit> shuffled;
        std::vector<size_t> idx = order;
        std::shuffle(idx.begin(), idx.end(), rng);
        std::vector<std::vector<size_t>> groups;
        // The order is sorted, so equal ranges are neighbours and comparing with the last group is
        // enough.
        for (size_t i : order) {
            if (groups.empty() || edits[groups.back()[0]].start != edits[i].start ||
                edits[groups.back()[0]].end != edits[i].end)
                groups.push_back({});
            groups.back().push_back(i);
        }
        // Whole groups change places while the edits inside a group keep their order, so the
        // expected text stays the same.
        std::shuffle(groups.begin(), groups.end(), rng);
        for (auto& g : groups)
            for (size_t i : g) shuffled.push_back(edits[i]);
        size_t undo_before = f->undo.size();
        ASSERT_TRUE(editor_apply_lsp_edits(e, shuffled));
        ASSERT_EQ(text(), want) << round;
        EXPECT_EQ(f->undo.size(), undo_before + 1);
        // A single undo takes back the whole batch, and the next round needs the original text
        // again.
        editor_undo(e);
        ASSERT_EQ(text(), original) << round;
    }
}

TEST_F(Edits, SaveWritesAndDropsTheSnapshot) {
    open("text");
    std::string snap = dir.write("snap.bin", "old unsaved");
    // Set after open, so the editor shows the disk text and the snapshot is merely a leftover that
    // the save has to remove.
    f->dirty_buffer = snap;
    f->disk_changed = true;
    edit(4, 4, "!");
    ASSERT_TRUE(editor_save(e));
    EXPECT_EQ(test::read_file(dir.file("f.txt")), "text!");
    EXPECT_FALSE(e.buffer->modified);
    EXPECT_FALSE(file_stat(snap));
    EXPECT_TRUE(f->dirty_buffer.empty());
    EXPECT_FALSE(f->disk_changed);
    EXPECT_TRUE(f->disk_stamp_valid);
    EXPECT_EQ(f->disk_size, 5);
    // The save renews the stored stamp, so the editor's own write is not taken for a change made
    // from outside.
    EXPECT_FALSE(project_file_disk_changed(f, dir.file("f.txt")).changed);
}

TEST_F(Edits, FailedSaveChangesNothing) {
    open("text");
    std::string snap = dir.write("snap.bin", "old unsaved");
    f->dirty_buffer = snap;
    int64_t mtime = f->disk_mtime;
    edit(0, 0, "x");
    // The folder does not exist, so the write fails. The modified flag, the snapshot, the stamp
    // and the old file must all come through unchanged.
    e.path = dir.file("no/such/folder/f.txt");
    std::string error;
    EXPECT_FALSE(editor_save(e, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(e.buffer->modified);
    EXPECT_EQ(f->dirty_buffer, snap);
    EXPECT_TRUE(file_stat(snap));
    EXPECT_EQ(f->disk_mtime, mtime);
    EXPECT_EQ(test::read_file(dir.file("f.txt")), "text");
    // An editor with no buffer has nothing to save and reports false, here without an error string
    // to fill.
    Editor none;
    EXPECT_FALSE(editor_save(none));
}

// The hooks are how later modules hear of edits; record what reaches them.
struct Seen {
    std::vector<std::string> calls;
};
// The hook lambdas capture nothing, so they reach the test's recorder through this pointer, which
// is set only while the test runs.
Seen* seen = nullptr;

TEST_F(Edits, EveryEditIsAnnounced) {
    // The hooks are shared by the whole process, so they are put back at the end; otherwise later
    // tests would call lambdas that use a null recorder.
    Core_Hooks saved = core_hooks();
    Seen s;
    seen = &s;
    core_hooks().lsp_did_change = [](Project&, Buffer& b, const Buffer_Edit& ed, std::string_view ins) {
        seen->calls.push_back("lsp " + std::to_string(ed.start) + " " + std::string(ins) + " v" +
                              std::to_string(ed.version) + " " + std::to_string(b.version));
    };
    open("abc");
    edit(1, 2, "XY");
    editor_undo(e);
    editor_redo(e);
    // The inserted text is what each replacement puts in: undo announces the old "b", redo "XY"
    // again. The two versions agree, so the hook runs once the buffer has its new version.
    EXPECT_EQ(s.calls, (std::vector<std::string>{"lsp 1 XY v2 2", "lsp 1 b v3 3", "lsp 1 XY v4 4"}));

    // Without a language-server client, highlighting still hears of edits.
    s.calls.clear();
    core_hooks().lsp_did_change = nullptr;
    core_hooks().syntax_on_edit = [](Syntax_State* st, Buffer&, const Buffer_Edit& ed) {
        seen->calls.push_back("syntax " + std::to_string(reinterpret_cast<uintptr_t>(st)) + " " +
                              std::to_string(ed.new_end));
    };
    edit(0, 0, "q");
    // A made-up pointer that is only printed and never followed. The edit before it, with a null
    // state, must produce no call, which is why a single entry is expected.
    p.syntax_of_lsp_file = reinterpret_cast<Syntax_State*>(uintptr_t(8));
    edit(0, 0, "q");
    // Cleared before TearDown, as project_destroy must not meet a pointer to no object.
    p.syntax_of_lsp_file = nullptr;
    EXPECT_EQ(s.calls, (std::vector<std::string>{"syntax 8 1"}));
    core_hooks() = saved;
    seen = nullptr;
}

}  // namespace
}  // namespace qv
