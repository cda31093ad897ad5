// The text input widget and mouse text selection, with real fonts and a window record.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <string>
#include <vector>

#include "text_fixture.h"
#include "ui/input_dispatch.h"
#include "ui/layout.h"
#include "ui/text_input.h"
#include "ui/window.h"
#include "ui/window_input.h"

namespace qv {
namespace {

// The clipboard hooks set in SetUp write and read this string, so a test can inspect a copy or
// prepare a paste without the system clipboard.
std::string g_clip;
int32_t g_mods = 0;
std::vector<std::string> g_changes;

// Runs a Text_Input in a headless 600 by 200 window. make() must come before key(), type() or
// x_at(), because they go through ti, which is null until then; key() and type() lay the tree out
// again, so positions read afterwards are current.
class Text_Input_Test : public ::testing::Test {
protected:
    Window* w = nullptr;
    Node* root = nullptr;
    Node* field = nullptr;
    Text_Input* ti = nullptr;
    double now = 100;

    void SetUp() override {
        test::Text_Fonts::get();
        g_clip.clear();
        g_mods = 0;
        g_changes.clear();
        input_sources().mods = [](Window*) { return g_mods; };
        input_sources().clipboard_set = [](Window*, std::string_view t) { g_clip = std::string(t); };
        input_sources().clipboard_get = [](Window*, std::string* out) {
            *out = g_clip;
            return true;
        };
        w = window_create_headless(600, 200);
        root = box(nullptr, Style{});
        window_add_screen(w, make_screen(root, nullptr, 0, true, false, nullptr, nullptr, nullptr, false));
    }
    // The input sources are process-wide, so they go back to their defaults or later tests would
    // use these hooks. After KeyTable this runs once more with no window left, so it must work
    // with none open.
    void TearDown() override {
        destroy_all_windows();
        input_sources() = Input_Sources{};
    }

    // Builds the field, puts it under the root and lays it out. The caret starts at the end of the
    // initial text: with "abc" the first Left goes to 2.
    void make(std::string_view initial, float width = 300, std::string placeholder = "") {
        Text_Input_Options o;
        o.style.width = px(width);
        o.style.height = px(24);
        o.text_style.font = &test::Text_Fonts::get().mono;
        o.text_style.size = px(16);
        o.text_style.color = Color{1, 1, 1, 1};
        o.caret_color = {1, 1, 1, 1};
        o.selection_color = {0, 0, 1, 0.5f};
        o.placeholder = std::move(placeholder);
        o.placeholder_color = {0.5f, 0.5f, 0.5f, 1};
        field = text_input(o, initial, [](void*, std::string_view t) { g_changes.emplace_back(t); }, nullptr);
        insert_child(root, field);
        ti = text_input_of(field);
        relayout();
    }
    void relayout() { layout_root(root, {600, 200}); }
    bool key(int k, int mods = 0) {
        bool handled = text_input_on_key(ti, k, mods);
        relayout();
        return handled;
    }
    // Sends one code point per byte, so s has to be ASCII; a UTF-8 sequence would arrive as
    // separate, wrong code points.
    void type(std::string_view s) {
        for (char c : s) text_input_on_char(ti, c);
        relayout();
    }
    // Divides the laid-out width by the number of shaped items, which is right only because the
    // font is monospace. Empty text gives 0 instead of dividing by zero.
    float advance() {  // one monospace cell
        Text_Data& d = *node_text(ti->display_node);
        return d.shaped.empty() ? 0 : float(ti->display_node->rect.w) / float(d.shaped.size());
    }
    // Window x of the left edge of character i, with the horizontal scroll taken off. The index
    // counts cells, so it equals the byte offset for ASCII text only.
    float x_at(int64_t i) { return ti->display_node->rect.x - float(ti->clip_node->scroll_display.x) + advance() * float(i); }
};

TEST_F(Text_Input_Test, KeyTable) {
    // The state expected after the key. Caret and anchor are byte offsets: in "a\xC3\xA9z" Left
    // goes from 4 to 3, and Backspace then removes both bytes of the accented letter and lands on
    // 1.
    struct Step {
        int key;
        int mods;
        std::string text;
        int64_t caret, anchor;
        bool handled = true;
    };
    // Steps of a case build on each other. In "foo bar baz" Ctrl+Left twice takes the caret from
    // 11 to 8 to 4, then Ctrl+Shift+Right moves it to 7, the end of "bar", while the anchor stays
    // at 4. Enter and Space report handled although the text stays as it was.
    struct Case {
        const char* name;
        const char* initial;
        std::vector<Step> steps;
    } cases[] = {
        {"left_right_home_end", "abc",
         {{GLFW_KEY_LEFT, 0, "abc", 2, 2}, {GLFW_KEY_HOME, 0, "abc", 0, 0}, {GLFW_KEY_RIGHT, 0, "abc", 1, 1},
          {GLFW_KEY_END, mod_shift, "abc", 3, 1}}},
        {"backspace_delete", "abcd",
         {{GLFW_KEY_BACKSPACE, 0, "abc", 3, 3}, {GLFW_KEY_HOME, 0, "abc", 0, 0}, {GLFW_KEY_DELETE, 0, "bc", 0, 0},
          {GLFW_KEY_BACKSPACE, 0, "bc", 0, 0}}},
        {"ctrl_word_moves", "foo bar baz",
         {{GLFW_KEY_LEFT, mod_control, "foo bar baz", 8, 8}, {GLFW_KEY_LEFT, mod_control, "foo bar baz", 4, 4},
          {GLFW_KEY_RIGHT, mod_control | mod_shift, "foo bar baz", 7, 4}}},
        {"ctrl_backspace_eats_spaces_and_word", "foo bar  ",
         {{GLFW_KEY_BACKSPACE, mod_control, "foo ", 4, 4}}},
        {"ctrl_delete", "foo bar",
         {{GLFW_KEY_HOME, 0, "foo bar", 0, 0}, {GLFW_KEY_DELETE, mod_control, " bar", 0, 0}}},
        {"select_all_then_type_replaces", "hello",
         {{GLFW_KEY_A, mod_control, "hello", 5, 0}, {GLFW_KEY_BACKSPACE, 0, "", 0, 0}}},
        {"letters_without_ctrl_and_unknown_keys_pass", "x",
         {{GLFW_KEY_A, 0, "x", 1, 1, false}, {GLFW_KEY_F5, 0, "x", 1, 1, false}, {-1, 0, "x", 1, 1, false},
          {GLFW_KEY_ENTER, 0, "x", 1, 1, true}, {GLFW_KEY_SPACE, 0, "x", 1, 1, true}}},
        {"multibyte_boundaries", "a\xC3\xA9z",
         {{GLFW_KEY_LEFT, 0, "a\xC3\xA9z", 3, 3}, {GLFW_KEY_BACKSPACE, 0, "az", 1, 1}}},
    };
    for (const Case& c : cases) {
        SetUp();
        make(c.initial);
        for (const Step& s : c.steps) {
            EXPECT_EQ(key(s.key, s.mods), s.handled) << c.name << " key " << s.key;
            EXPECT_EQ(ti->text, s.text) << c.name << " key " << s.key;
            EXPECT_EQ(ti->caret, s.caret) << c.name << " key " << s.key;
            EXPECT_EQ(ti->anchor, s.anchor) << c.name << " key " << s.key;
        }
        TearDown();
    }
}

TEST_F(Text_Input_Test, ClipboardKeys) {
    make("hello world");
    key(GLFW_KEY_C, mod_control);
    EXPECT_EQ(g_clip, "hello world");  // nothing selected: the whole text
    key(GLFW_KEY_LEFT, mod_control);
    key(GLFW_KEY_END, mod_shift);
    key(GLFW_KEY_C, mod_control);
    EXPECT_EQ(g_clip, "world");
    key(GLFW_KEY_X, mod_control);
    EXPECT_EQ(ti->text, "hello ");
    key(GLFW_KEY_X, mod_control);  // nothing selected: cuts it all
    EXPECT_EQ(g_clip, "hello ");
    EXPECT_EQ(ti->text, "");
    g_clip = "a\tb\nc\x7f";
    // Tab, newline and DEL each turn into a space on paste, so six bytes stay six and the caret
    // ends at 6.
    key(GLFW_KEY_V, mod_control);
    EXPECT_EQ(ti->text, "a b c ");
    EXPECT_EQ(ti->caret, 6);
    EXPECT_EQ(g_changes.back(), "a b c ");
}

TEST_F(Text_Input_Test, CharactersFiltersAndSuppression) {
    make("");
    type("ab");
    text_input_on_char(ti, 9);     // control characters never enter
    text_input_on_char(ti, 0xD800);  // a lone surrogate becomes U+FFFD
    EXPECT_EQ(ti->text, "ab\xEF\xBF\xBD");
    // The flag swallows a single character and is then spent: x is lost, y gets in.
    ti->suppress_next_char = true;
    type("xy");
    EXPECT_EQ(ti->text, "ab\xEF\xBF\xBDy");
    ti->char_filter = [](Text_Input*, int32_t cp) { return cp == 'q'; };
    type("qz");
    EXPECT_EQ(ti->text, "ab\xEF\xBF\xBDyz");
}

TEST_F(Text_Input_Test, PlaceholderColourSwitches) {
    make("", 300, "Search");
    // Holding this reference across edits relies on the display node keeping the same Text_Data
    // while it switches between placeholder and real text.
    Text_Data& d = *node_text(ti->display_node);
    EXPECT_TRUE(ti->placeholder_shown);
    EXPECT_EQ(d.text, "Search");
    EXPECT_EQ(ti->display_node->ctx.color, (Color{0.5f, 0.5f, 0.5f, 1}));
    type("a");
    EXPECT_EQ(d.text, "a");
    EXPECT_EQ(ti->display_node->ctx.color, (Color{1, 1, 1, 1}));
    key(GLFW_KEY_BACKSPACE);
    EXPECT_EQ(d.text, "Search");
    EXPECT_EQ(ti->caret, 0);
}

TEST_F(Text_Input_Test, CaretStaysInsideOnHorizontalScroll) {
    make(std::string(60, 'm'), 100);
    text_input_layout(ti);
    relayout();
    float w = ti->clip_node->content_rect.w;
    // The caret's left inset is measured from the start of the text; subtracting the scroll gives
    // its place in the visible width, which has to stay within 0 and w.
    auto caret_x = [&] {
        return node_box(ti->caret_node)->style.inset.left.value - float(ti->clip_node->scroll.x);
    };
    EXPECT_GT(ti->clip_node->scroll.x, 0);
    EXPECT_LE(caret_x(), w);
    EXPECT_GE(caret_x(), 0);
    key(GLFW_KEY_HOME);
    EXPECT_DOUBLE_EQ(ti->clip_node->scroll.x, 0);
    for (int i = 0; i < 30; ++i) key(GLFW_KEY_RIGHT);
    EXPECT_LE(caret_x(), w);
    EXPECT_GE(caret_x(), 0);
}

TEST_F(Text_Input_Test, SubmitHookReportsKindFive) {
    static std::vector<std::pair<int32_t, std::string>> seen;
    seen.clear();
    // Static because the pointer in ti->user is still held when TearDown destroys the window,
    // after the locals of the test body are gone.
    static Text_Input_Submit submit{[](void*, int32_t kind, std::string_view t) { seen.emplace_back(kind, t); }, nullptr};
    make("query");
    ti->user = &submit;
    ti->key_hook = text_input_submit_key;
    EXPECT_TRUE(key(GLFW_KEY_ENTER));
    EXPECT_TRUE(key(GLFW_KEY_KP_ENTER));
    EXPECT_FALSE(text_input_submit_key(ti, GLFW_KEY_A, 0));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, 5);
    EXPECT_EQ(seen[0].second, "query");
    EXPECT_EQ(ti->text, "query");
}

TEST_F(Text_Input_Test, SetTextAndSetPlaceholder) {
    make("abc", 300, "ph");
    text_input_set_text(field, "");
    EXPECT_TRUE(ti->placeholder_shown);
    text_input_set_placeholder(field, "other");
    EXPECT_EQ(node_text(ti->display_node)->text, "other");
    text_input_set_text(root, "ignored");  // not a text input: nothing
    text_input_set_text(field, "xyz");
    EXPECT_EQ(ti->caret, 3);
    // Setting the text from code also runs the change handler.
    EXPECT_EQ(g_changes.back(), "xyz");
}

// ---- mouse selection through the dispatch

class Text_Mouse : public Text_Input_Test {
protected:
    // Moves the cursor, then processes press and release separately. The default 0.05 s between
    // clicks lets them add up to double and triple clicks; passing 1.0 starts a new count.
    void click(float x, float y, double dt = 0.05) {
        now += dt;
        window_on_cursor_pos(w, x, y);
        window_on_mouse_button(w, 0, GLFW_PRESS, g_mods, now);
        process_input(w);
        window_on_mouse_button(w, 0, GLFW_RELEASE, g_mods, now);
        process_input(w);
    }
};

TEST_F(Text_Mouse, WordAndLineSelectionByDragging) {
    make("one two three four");
    float y = ti->display_node->rect.y + 8;
    // Double-click on "two" selects it.
    click(x_at(5), y, 1.0);
    now += 0.05;
    window_on_cursor_pos(w, x_at(5), y);
    // No release yet: the button stays down so that the moves below are drags that extend by whole
    // words.
    window_on_mouse_button(w, 0, GLFW_PRESS, 0, now);
    process_input(w);
    EXPECT_EQ(ti->anchor, 4);
    EXPECT_EQ(ti->caret, 7);
    EXPECT_EQ(ti->selection_unit, Text_Selection_Unit::Word);
    // Drag right into "four": the caret goes to word ends.
    window_on_cursor_pos(w, x_at(16), y);
    // x_at(16) falls inside "four", bytes 14 to 18, so the caret goes to 18 and not to 16.
    process_input(w);
    EXPECT_EQ(ti->caret, 18);
    // Drag left into "one": to word starts.
    window_on_cursor_pos(w, x_at(1), y);
    process_input(w);
    EXPECT_EQ(ti->caret, 0);
    window_on_mouse_button(w, 0, GLFW_RELEASE, 0, now);
    process_input(w);

    // Triple click selects the whole line.
    click(x_at(10), y, 1.0);
    click(x_at(10), y);
    click(x_at(10), y);
    EXPECT_EQ(ti->anchor, 0);
    EXPECT_EQ(ti->caret, 18);

    // Shift+click extends from the old anchor.
    click(x_at(2), y, 1.0);
    g_mods = mod_shift;
    // The pause of 1.0 s matters: a quick second click would count as a double click and select by
    // word.
    click(x_at(9), y, 1.0);
    EXPECT_EQ(ti->anchor, 2);
    EXPECT_EQ(ti->caret, 9);
    EXPECT_EQ(w->_input.focused, field);
}

TEST_F(Text_Mouse, CtrlCCopiesASelectedText) {
    Text_Style st;
    st.font = &test::Text_Fonts::get().mono;
    st.size = px(16);
    st.selectable = true;
    Node* t = text(root, "alpha beta gamma", st);
    layout_root(root, {600, 200});
    // The string has 16 characters, so this is one cell; 7.5 cells in is the middle of the e in
    // "beta".
    float cell = t->rect.w / 16;
    float y = t->rect.y + 8;
    click(t->rect.x + cell * 7.5f, y, 1.0);
    click(t->rect.x + cell * 7.5f, y);
    EXPECT_EQ(w->_input.text_selected_node, t);
    EXPECT_EQ(w->_input.cursor_shape, Cursor::Text);
    window_on_key(w, GLFW_KEY_C, 0, GLFW_PRESS, mod_control);
    process_input(w);
    EXPECT_EQ(g_clip, "beta");
    // set_text drops the selection.
    set_text(t, "other");
    // The old selection covered bytes 6 to 10, beyond the end of "other", which has 5.
    EXPECT_EQ(w->_input.text_selected_node, nullptr);
}

}  // namespace
}  // namespace qv
