// The find bar driven through the real input queue: Ctrl+F / Ctrl+H open it, characters go into
// its inputs, Enter, Shift+Enter, Ctrl+Enter, Ctrl+Alt+Enter and Escape run the search keys.
#include "core/edit_history.h"
#include "screens/file_screen/file_search.h"
#include "gui_search_disk_fixture.h"

namespace qv {
namespace {

using test::text_of;

struct GuiFileSearch : test::Shell_File_Test {
    void find_next() { press(GLFW_KEY_ENTER); }
    void find_prev() { press(GLFW_KEY_ENTER, GLFW_MOD_SHIFT); }
    void open_find() { press(GLFW_KEY_F, GLFW_MOD_CONTROL); }
    void open_replace() { press(GLFW_KEY_H, GLFW_MOD_CONTROL); }
    // Opens the bar with nothing selected and types the query into the find input.
    void search_for(std::string_view q) {
        open_find();
        ASSERT_EQ(focused_node(), fs()->search_input);
        clear_input(fs()->search_input);
        type(q);
        ASSERT_EQ(fs()->search_query, q);
    }
};

TEST_F(GuiFileSearch, OpensTypesStepsAndCloses) {
    open("notes.txt", "Word word\nword Word\nlast word");
    ASSERT_EQ(text_of(fs()->mode_label), "NORMAL");
    open_find();
    EXPECT_TRUE(fs()->search_open);
    EXPECT_TRUE(test::node_shown(fs()->search_bar));
    EXPECT_FALSE(test::node_shown(fs()->replace_row)) << "finding alone shows no replace row";
    EXPECT_EQ(focused_node(), fs()->search_input);
    // Characters go into the input and the search follows the typing; case matters.
    type("Word");
    EXPECT_EQ(test::Shell_File_Test::text_of_input(fs()->search_input), "Word");
    EXPECT_EQ(buffer_text(), "Word word\nword Word\nlast word") << "nothing typed into the file";
    EXPECT_EQ(lo(), 0);
    EXPECT_EQ(hi(), 4);
    EXPECT_EQ(editor().anchor, 0) << "anchor at the match's start, caret at its end";
    find_next();
    EXPECT_EQ(lo(), 15) << "the capitalised word on line 2, not the lower-case ones";
    EXPECT_EQ(text_of(fs()->cursor_label), "Ln 2, Col 10");
    find_next();
    EXPECT_EQ(lo(), 0) << "wraps to the first match";
    find_prev();
    EXPECT_EQ(lo(), 15) << "backward from the first match wraps to the last";
    find_prev();
    EXPECT_EQ(lo(), 0);
    // Escape closes the bar and gives the keys back to the editor.
    press(GLFW_KEY_ESCAPE);
    EXPECT_FALSE(fs()->search_open);
    EXPECT_FALSE(test::node_shown(fs()->search_bar));
    EXPECT_EQ(focused_node(), fs()->active_input);
    EXPECT_EQ(text_of(fs()->mode_label), "NORMAL");
}

TEST_F(GuiFileSearch, TypingSearchesFromWhereTheBarOpened) {
    // "ab" at 0, "abc" at 10; opened with the caret at 5.
    open("inc.txt", "ab xx ab  abc ab");
    select(5, 5);
    open_find();
    type("ab");
    EXPECT_EQ(lo(), 6) << "the first match at or after the origin";
    type("c");
    EXPECT_EQ(lo(), 10) << "the longer query selects a later match";
    press(GLFW_KEY_BACKSPACE);
    EXPECT_EQ(fs()->search_query, "ab");
    EXPECT_EQ(lo(), 6) << "back to the shorter query's first match after the origin";
    // Nothing after the origin: typing wraps to the top.
    press(GLFW_KEY_ESCAPE);
    select(14, 14);
    open_find();
    clear_input(fs()->search_input);
    type("xx");
    EXPECT_EQ(lo(), 3);
    // A query with no match leaves the selection alone.
    type("q");
    EXPECT_EQ(lo(), 3);
    EXPECT_EQ(hi(), 5);
}

TEST_F(GuiFileSearch, MatchTableOverMultiByteOverlappingAndEndOfBuffer) {
    // Offsets in bytes: "é" is 2 bytes, "日" and "本" 3 each.
    const std::string text = "é日本 aaaa 日本é x日本";
    open("mb.txt", text);
    struct Case {
        const char* query;
        int64_t lo, hi;  // selection before the step
        bool forward;
        int64_t want;  // start of the selected match, -1 for no change
    };
    const int64_t first_nihon = 2, second_nihon = int64_t(text.find("日本", 3));
    const int64_t last_nihon = int64_t(text.rfind("日本"));
    ASSERT_EQ(last_nihon + 6, int64_t(text.size())) << "the last match ends the buffer";
    const int64_t aaaa = int64_t(text.find("aaaa"));
    const Case cases[] = {
        {"日本", 0, 0, true, first_nihon},
        {"日本", first_nihon, first_nihon + 6, true, second_nihon},
        {"日本", second_nihon, second_nihon + 6, true, last_nihon},
        {"日本", last_nihon, last_nihon + 6, true, first_nihon},      // the end of the buffer wraps
        {"日本", first_nihon, first_nihon + 6, false, last_nihon},    // backward wraps to the end
        {"日本", int64_t(text.size()), int64_t(text.size()), true, first_nihon},
        {"日本", int64_t(text.size()), int64_t(text.size()), false, last_nihon},
        {"é", 0, 0, true, 0},
        {"é", 0, 2, true, int64_t(text.find("é", 2))},
        // Overlapping: forward steps never overlap the selected match; backward may.
        {"aa", aaaa, aaaa + 2, true, aaaa + 2},
        {"aa", aaaa + 2, aaaa + 4, false, aaaa + 1},
        {"aa", aaaa + 1, aaaa + 3, false, aaaa},
        {"aa", aaaa, aaaa + 2, false, aaaa + 2},  // nothing before: wraps to the last match
        {"aaaaa", 0, 0, true, -1},
        {"本é", 0, 0, true, second_nihon + 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.query << " from " << c.lo << ".." << c.hi << (c.forward ? " fwd" : " back"));
        fs()->search_query = c.query;
        fs()->search_open = true;
        select(c.lo, c.hi);
        file_search_find(fs(), c.forward);
        if (c.want < 0) {
            EXPECT_EQ(lo(), c.lo);
            EXPECT_EQ(hi(), c.hi);
        } else {
            EXPECT_EQ(editor().anchor, c.want);
            EXPECT_EQ(editor().cursor, c.want + int64_t(std::string_view(c.query).size()));
        }
    }
    file_search_close(fs(), true);
}

TEST_F(GuiFileSearch, BackwardSearchSeesMatchesAcrossItsChunks) {
    // Matches placed around the 64 KiB reading chunks, read from the end toward the start.
    std::string text(200000, '.');
    for (int64_t at : {0, 65535, 65536 * 2 - 1, 199996}) text.replace(size_t(at), 4, "NEED");
    open("big.txt", text);
    std::vector<int64_t> seen;
    int64_t before = int64_t(text.size());
    for (int i = 0; i < 5; ++i) {
        int64_t at = buffer_find_backward(editor().buffer, before, "NEED");
        if (at < 0) break;
        seen.push_back(at);
        before = at;
    }
    EXPECT_EQ(seen, (std::vector<int64_t>{199996, 65536 * 2 - 1, 65535, 0}));
    EXPECT_EQ(buffer_find_backward(editor().buffer, 3, "NEED"), 0) << "a match that starts before the limit counts";
    EXPECT_EQ(buffer_find_backward(editor().buffer, 0, "NEED"), -1);
    EXPECT_EQ(buffer_find_backward(editor().buffer, 10, ""), -1);
}

TEST_F(GuiFileSearch, EmptyQueryAndPrefillFromTheSelection) {
    open("pre.txt", "alpha beta\ngamma alpha\tbeta\n");
    // With nothing selected and an empty query, the keys do nothing.
    select(3, 3);
    open_find();
    find_next();
    find_prev();
    press(GLFW_KEY_ENTER, GLFW_MOD_CONTROL);
    press(GLFW_KEY_ENTER, GLFW_MOD_CONTROL | GLFW_MOD_ALT);
    EXPECT_EQ(editor().cursor, 3);
    EXPECT_EQ(editor().anchor, 3);
    EXPECT_EQ(buffer_text(), "alpha beta\ngamma alpha\tbeta\n");
    type("beta");
    press(GLFW_KEY_ESCAPE);
    // Reopened with nothing selected: the previous query stays and nothing moves.
    select(0, 0);
    open_find();
    EXPECT_EQ(fs()->search_query, "beta");
    EXPECT_EQ(test::Shell_File_Test::text_of_input(fs()->search_input), "beta");
    EXPECT_EQ(editor().cursor, 0);
    press(GLFW_KEY_ESCAPE);
    // A selection over a line break and a tab prefills with spaces, trimmed, and finds the next.
    select(6, 22);  // "beta\ngamma alpha"
    open_find();
    EXPECT_EQ(fs()->search_query, "beta gamma alpha");
    EXPECT_EQ(test::Shell_File_Test::text_of_input(fs()->search_input), "beta gamma alpha");
    EXPECT_EQ(lo(), 6) << "that text is not in the file: the selection stays";
    press(GLFW_KEY_ESCAPE);
    select(0, 5);  // "alpha": the next one is on line 2
    open_find();
    EXPECT_EQ(fs()->search_query, "alpha");
    EXPECT_EQ(lo(), 17);
}

TEST_F(GuiFileSearch, ReplaceOneAndReplaceAllAreOneUndoStepEach) {
    open("rep.txt", "a-é-a-é-a");
    open_replace();
    EXPECT_TRUE(test::node_shown(fs()->replace_row));
    EXPECT_EQ(focused_node(), fs()->replace_input) << "replacing starts in the With input";
    type("é");
    EXPECT_EQ(fs()->replace_text, "é");
    // Into the find input (a click would do the same) and search for "a".
    set_focus(fs()->search_input);
    type("a");
    ASSERT_EQ(lo(), 0);
    press(GLFW_KEY_ENTER, GLFW_MOD_CONTROL);
    EXPECT_EQ(buffer_text(), "é-é-a-é-a");
    EXPECT_EQ(lo(), 6) << "and moves on to the next match";
    EXPECT_TRUE(editor().buffer->modified);
    size_t undo_after_one = editor().file->undo.size();
    // A selection that is not the query is not replaced: replace only searches on.
    select(1, 2);
    press(GLFW_KEY_ENTER, GLFW_MOD_CONTROL);
    EXPECT_EQ(buffer_text(), "é-é-a-é-a");
    EXPECT_EQ(lo(), 6);
    // Everything: every match once, one undo step for all of them.
    press(GLFW_KEY_ENTER, GLFW_MOD_CONTROL | GLFW_MOD_ALT);
    EXPECT_EQ(buffer_text(), "é-é-é-é-é");
    EXPECT_EQ(editor().file->undo.size(), undo_after_one + 1);
    EXPECT_EQ(editor().cursor, int64_t(buffer_text().size())) << "caret after the last inserted text";
    press(GLFW_KEY_ESCAPE);
    press(GLFW_KEY_Z, GLFW_MOD_CONTROL);
    EXPECT_EQ(buffer_text(), "é-é-a-é-a") << "one undo takes the whole replace-all back";
    press(GLFW_KEY_Z, GLFW_MOD_CONTROL);
    EXPECT_EQ(buffer_text(), "a-é-a-é-a") << "and one more the single replacement";
}

TEST_F(GuiFileSearch, ReplaceAllTable) {
    open("table.txt", "");
    struct Case {
        const char *text, *query, *with, *want;
    };
    const Case cases[] = {
        {"aaa", "a", "aa", "aaaaaa"},          // the inserted text is not searched again
        {"aaaa", "aa", "b", "bb"},             // overlapping matches are taken left to right
        {"x日本y日本", "日本", "", "xy"},      // an empty replacement deletes every match
        {"abc", "abc", "Z", "Z"},              // the whole buffer, ending at its end
        {"Abc abc", "abc", "-", "Abc -"},      // case-sensitive
        {"none here", "zz", "y", "none here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Buffer_Edit e = editor_apply_edit(editor(), 0, buffer_length(editor().buffer), c.text, false, false);
        editor_finish_edit(editor(), e, c.text, 0, 0);
        size_t undo = editor().file->undo.size();
        fs()->search_query = c.query;
        fs()->replace_text = c.with;
        file_search_replace_all(fs());
        EXPECT_EQ(buffer_text(), c.want);
        EXPECT_EQ(editor().file->undo.size(), undo + (std::string(c.text) == c.want ? 0 : 1));
    }
}

TEST_F(GuiFileSearch, ReplaceAllStopsAfterItsLimit) {
    const int64_t n = search_replace_all_limit + 3;
    open("many.txt", std::string(size_t(n), 'x'));
    fs()->search_query = "x";
    fs()->replace_text = "yy";
    file_search_replace_all(fs());
    std::string want = std::string(size_t(search_replace_all_limit) * 2, 'y') + "xxx";
    EXPECT_TRUE(buffer_text() == want) << "the remaining matches stay";
    EXPECT_EQ(editor().cursor, search_replace_all_limit * 2);
}

}  // namespace
}  // namespace qv
