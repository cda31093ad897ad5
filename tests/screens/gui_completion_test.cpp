// The completion list on the file screen in a real window: answers injected as the client
// delivers them (the drop rules, the popup's rows, side panel, footer and placement, accepting,
// the keys and places that close it, hostile answers), then real clangd through the screen's own
// automatic request, resolve and insertion.
#include <GLFW/glfw3.h>

#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/buffer.h"
#include "core/languages.h"
#include "core/editor.h"
#include "core/text_position.h"
#include "file_screen_fixture.h"
#include "lsp/lsp_client.h"
#include "lsp/lsp_records.h"
#include "platform/files.h"
#include "screens/file_screen/completion.h"
#include "screens/file_screen/editor_surface.h"
#include "screens/file_screen/file_disk.h"
#include "screens/file_screen/file_search.h"
#include "screens/file_screen/file_input.h"
#include "screens/file_screen/file_lsp.h"
#include "ui/node.h"
#include "ui/window_input.h"

namespace qv::test {
namespace {

std::string text_of(Node* n) {
    Text_Data* t = node_text(n);
    return t ? t->text : std::string("<not text>");
}

bool box_shown(Node* n) {
    const Box_Data* b = node_box(n);
    return b && b->style.display != Display::None;
}

LSP_Completion_Item ci(std::string label, std::string insert = "", int64_t kind = 0, int64_t format = 0,
                       std::string detail = "", std::string docs = "") {
    LSP_Completion_Item i;
    i.label = label;
    i.insert_text = insert.empty() ? label : insert;
    i.kind = kind;
    i.insert_text_format = format;
    i.detail = std::move(detail);
    i.documentation = std::move(docs);
    return i;
}

struct Completion_Test : File_Screen_Test {
    Editor& editor() { return *fs()->active_editor; }
    Editor_Surface& surface() { return *fs()->active_surface; }
    void start_plain(const std::string& text, const std::string& name = "notes.txt") {
        start();
        open_project(name, text);
        no_language_server();
        frames(2);
    }
    void caret(int64_t line, int64_t column) {
        editor().cursor = editor().anchor = buffer_line_start(editor().buffer, line) + column;
    }
    int64_t caret_column() {
        int64_t line = buffer_line_of_offset(editor().buffer, editor().cursor);
        return editor().cursor - buffer_line_start(editor().buffer, line);
    }
    std::string line_text(int64_t line) {
        Buffer* b = editor().buffer;
        return buffer_text_range(*b, buffer_line_start(b, line), buffer_line_end(b, line));
    }
    static int key_of(char c) {
        if (c >= 'a' && c <= 'z') return GLFW_KEY_A + (c - 'a');
        if (c >= '0' && c <= '9') return GLFW_KEY_0 + (c - '0');
        if (c == ' ') return GLFW_KEY_SPACE;
        if (c == '.') return GLFW_KEY_PERIOD;
        return GLFW_KEY_UNKNOWN;
    }
    void type(std::string_view s) {
        for (char c : s) press(key_of(c), 0, uint32_t(c));
    }
    void insert_mode() {
        press(GLFW_KEY_I, 0, 'i');
        ASSERT_EQ(editor().mode, Key_Mode::Insert);
    }
    // An answer for the caret as it is now, for the last request.
    LSP_Event answer(std::vector<LSP_Completion_Item> items) {
        LSP_Event ev;
        ev.kind = LSP_Event_Kind::Completion;
        ev.character = editor_cursor_lsp_position(&editor(), &ev.line);
        ev.version = int64_t(editor().buffer->version);
        ev.request_id = fs()->completion_request_id;
        ev.items = std::move(items);
        return ev;
    }
    void deliver(std::vector<LSP_Completion_Item> items) {
        LSP_Event ev = answer(std::move(items));
        file_lsp_handle_event(fs(), ev);
    }
    bool open() { return fs()->fuzzy_open && fs()->fuzzy_mode == Fuzzy_Mode::Completion; }
    std::vector<std::string> slot_labels() {
        std::vector<std::string> out;
        for (Completion_Row_Slot& r : fs()->completion_rows) out.push_back(box_shown(r.row) ? text_of(r.label) : "-");
        return out;
    }
    std::vector<LSP_Completion_Item> twelve() {
        std::vector<LSP_Completion_Item> v;
        v.push_back(ci("printf", "printf(${1:fmt})$0", 3, 2, "int", "```c\nint printf(const char *);\n```\nWrites `fmt`."));
        v.push_back(ci("pr", "", 6));                       // plain, insert text = label, nothing else
        v.push_back(ci("prefix", "prefix_of", 6));          // plain with another insert text
        for (int i = 3; i < 12; ++i) v.push_back(ci("prk" + std::string(size_t(i), 'x'), "", 21));
        return v;
    }
};

using GuiCompletion = Completion_Test;

TEST_F(GuiCompletion, PopupShowsRowsPanelAndFooter) {
    start_plain("int main(void) {\n    pr\n}\n");
    caret(1, 6);
    insert_mode();
    File_Screen* f = fs();
    deliver(twelve());
    ASSERT_TRUE(open());
    frames(2);
    EXPECT_EQ(file_key_mode(f), Key_Mode::Completion);
    EXPECT_FALSE(box_shown(f->fuzzy_scrim)) << "the large popup stays hidden";
    ASSERT_TRUE(box_shown(f->completion_popup));
    // "pr" equals one label (score 0), then prefix matches by length.
    EXPECT_EQ(slot_labels(), (std::vector<std::string>{"pr", "printf", "prefix", "prkxxx", "prkxxxx", "prkxxxxx",
                                                       "prkxxxxxx", "prkxxxxxxx"}));
    EXPECT_EQ(text_of(f->completion_rows[0].kind), "VARIABLE");
    EXPECT_EQ(text_of(f->completion_rows[3].kind), "CONSTANT");
    EXPECT_EQ(text_of(f->completion_footer), "1/12   Up/Down select   Enter insert   Esc close");
    // A plain item whose insert text is its label, with no detail or docs: no side panel.
    EXPECT_FALSE(box_shown(f->completion_side_panel));
    // The selected row has the accent marker; the others none.
    Color accent = app_state().ui_palette.accent;
    EXPECT_EQ(f->completion_rows[0].marker_style.background, paint_solid(accent));
    EXPECT_EQ(f->completion_rows[1].marker_style.background, paint_solid(app_state().ui_palette.clear));

    press(GLFW_KEY_DOWN);
    frames(1);
    EXPECT_EQ(text_of(f->completion_footer).substr(0, 5), "2/12 ");
    EXPECT_EQ(slot_labels()[0], "printf") << "the selection is the row nearest the caret";
    ASSERT_TRUE(box_shown(f->completion_side_panel));
    EXPECT_TRUE(box_shown(f->completion_detail_box));
    EXPECT_EQ(text_of(f->completion_detail_text), "int");
    EXPECT_EQ(text_of(f->completion_badge), "SNIPPET");
    EXPECT_EQ(text_of(f->completion_preview_text), "printf(fmt)") << "expanded, not the snippet syntax";
    EXPECT_TRUE(box_shown(f->completion_docs_box));
    EXPECT_EQ(text_of(f->completion_docs_text), "int printf(const char *);\nWrites fmt.");

    press(GLFW_KEY_DOWN);
    frames(1);
    EXPECT_EQ(text_of(f->completion_badge), "INSERT");
    EXPECT_EQ(text_of(f->completion_preview_text), "prefix_of");
    EXPECT_FALSE(box_shown(f->completion_detail_box));
    EXPECT_FALSE(box_shown(f->completion_docs_box));

    // The wheel over the popup moves the selection one row: up for a positive delta.
    Rect r = f->completion_footer->rect;
    window_on_cursor_pos(window(), r.x + r.w * 0.5f, r.y + r.h * 0.5f);
    frames(1);
    window_on_scroll(window(), 0, 1);
    frames(1);
    EXPECT_EQ(f->fuzzy_selected, 1);
    for (int i = 0; i < 2; ++i) {
        window_on_scroll(window(), 0, -1);
        frames(1);
    }
    EXPECT_EQ(f->fuzzy_selected, 3);

    // Typing on narrows the list and selects its first row again.
    type("k");
    frames(1);
    EXPECT_EQ(f->fuzzy_results.size(), 9u);
    EXPECT_EQ(f->fuzzy_selected, 0);
    EXPECT_EQ(text_of(f->completion_footer).substr(0, 5), "1/9  ");
    type("q");
    frames(1);
    EXPECT_TRUE(open()) << "no match keeps the list, hidden";
    EXPECT_FALSE(box_shown(f->completion_popup));
    EXPECT_EQ(f->fuzzy_empty_message, "No matching completions");
}

// A label wider than the popup gives way to its ellipsis: the kind stays inside the row.
TEST_F(GuiCompletion, ALongLabelKeepsItsKindInsideTheRow) {
    start_plain("int main(void) {\n    pr\n}\n");
    caret(1, 6);
    insert_mode();
    File_Screen* f = fs();
    deliver({ci("printf(const char *restrict format, ...) with a label far wider than the popup", "printf", 3)});
    ASSERT_TRUE(open());
    frames(2);
    Completion_Row_Slot& r = f->completion_rows[0];
    ASSERT_TRUE(box_shown(r.row));
    EXPECT_EQ(text_of(r.kind), "FUNCTION");
    EXPECT_GT(r.kind->rect.w, 0.0f);
    EXPECT_LE(r.kind->rect.x + r.kind->rect.w, r.row->rect.x + r.row->rect.w + 0.5f) << "the kind left the row";
}

TEST_F(GuiCompletion, OpensAboveNearTheBottomAndKeepsThatSide) {
    std::string text;
    for (int i = 0; i < 200; ++i) text += "pr" + std::to_string(i) + "\n";
    start_plain(text);
    int64_t line = int64_t(surface().rect.h / surface().line_height) - 2;
    caret(line, 2);
    insert_mode();
    File_Screen* f = fs();
    deliver(twelve());
    frames(3);
    ASSERT_TRUE(box_shown(f->completion_popup));
    EXPECT_TRUE(f->completion_above);
    Caret_Rect c = caret_rect(&surface());
    ASSERT_TRUE(c.ok);
    Rect r = f->completion_popup->rect;
    ASSERT_GT(r.h, 0);
    EXPECT_LE(r.y + r.h, c.rect.y + 1) << "above the caret";
    EXPECT_GE(r.y, surface().rect.y);
    // Above, the selected row is the bottom slot, nearest the caret.
    EXPECT_EQ(f->completion_rows[7].shown, 0);
    EXPECT_EQ(text_of(f->completion_rows[7].label), "pr");
    EXPECT_GT(f->completion_rows[7].row->rect.y, f->completion_rows[6].row->rect.y);
    // A shorter list would fit below now; the side stays for as long as the list is open.
    type("k");
    frames(2);
    EXPECT_TRUE(f->completion_above);
    r = f->completion_popup->rect;
    EXPECT_LE(r.y + r.h, c.rect.y + 1);

    // Near the top it opens below.
    press(GLFW_KEY_ESCAPE);
    ASSERT_FALSE(open());
    press(GLFW_KEY_I, 0, 'i');
    caret(0, 2);
    editor().scroll = editor().scroll_visual = 0;
    frames(2);
    deliver(twelve());
    frames(3);
    EXPECT_FALSE(f->completion_above);
    c = caret_rect(&surface());
    EXPECT_GE(f->completion_popup->rect.y, c.rect.y + c.rect.h);
    EXPECT_EQ(f->completion_rows[0].shown, 0);
}

TEST_F(GuiCompletion, RowSlotsFollowTheSelectionOnEitherSide) {
    start_plain("int main(void) {\n    pr\n}\n");
    caret(1, 6);
    insert_mode();
    File_Screen* f = fs();
    deliver({ci("pra"), ci("prb"), ci("prc")});
    press(GLFW_KEY_DOWN);
    frames(1);
    ASSERT_FALSE(f->completion_above);
    using V = std::vector<std::string>;
    EXPECT_EQ(slot_labels(), (V{"prb", "prc", "-", "-", "-", "-", "-", "-"}));
    EXPECT_EQ(f->completion_row_contexts[1].item, 2);
    EXPECT_EQ(f->completion_row_contexts[2].item, -1);
    // Above the caret the same rows fill the last slots, the selection nearest the caret.
    file_completion_set_above(f, true);
    frames(1);
    EXPECT_EQ(slot_labels(), (V{"-", "-", "-", "-", "-", "-", "prc", "prb"}));
    EXPECT_EQ(f->completion_row_contexts[7].item, 1);
}

TEST_F(GuiCompletion, StaleAnswersAreDropped) {
    start_plain("int main(void) {\n    pr\n}\n");
    caret(1, 6);
    insert_mode();
    File_Screen* f = fs();
    struct Case {
        std::string_view name;
        void (*spoil)(File_Screen*, LSP_Event&);
    };
    const Case cases[] = {
        {"another request was sent since", [](File_Screen*, LSP_Event& ev) { ev.request_id = 40; }},
        {"the caret moved", [](File_Screen*, LSP_Event& ev) { ev.character -= 1; }},
        {"the caret moved to another line", [](File_Screen*, LSP_Event& ev) { ev.line += 1; }},
        {"the text changed", [](File_Screen*, LSP_Event& ev) { ev.version += 3; }},
        {"the search bar is open", [](File_Screen* s, LSP_Event&) { s->search_open = true; }},
        {"another fuzzy mode is open", [](File_Screen* s, LSP_Event&) {
             s->fuzzy_open = true;
             s->fuzzy_mode = Fuzzy_Mode::Find_File;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        f->completion_request_id = 41;
        LSP_Event ev = answer(twelve());
        c.spoil(f, ev);
        file_lsp_handle_event(f, ev);
        EXPECT_TRUE(f->completion_items.empty());
        EXPECT_FALSE(open());
        f->search_open = false;
        f->fuzzy_open = false;
        f->fuzzy_mode = Fuzzy_Mode::Find_File;
    }
    // The same answer unspoilt opens the list; one without an id or a version also fits.
    f->completion_request_id = 41;
    deliver(twelve());
    EXPECT_TRUE(open());
    LSP_Event loose = answer({ci("pr_loose")});
    loose.request_id = 0;
    loose.version = 0;
    file_lsp_handle_event(f, loose);
    ASSERT_EQ(f->completion_items.size(), 1u);
    EXPECT_EQ(f->completion_items[0].title, "pr_loose");
    // An empty answer closes an open list without saying "No completions".
    deliver({});
    EXPECT_FALSE(open());
    EXPECT_TRUE(f->completion_items.empty());
    EXPECT_NE(f->fuzzy_empty_message, "No completions");
    frames(1);
    EXPECT_FALSE(box_shown(f->completion_popup));
}

TEST_F(GuiCompletion, ResolveAnswersMergeOnlyWhenTheyFit) {
    start_plain("int main(void) {\n    pr\n}\n");
    caret(1, 6);
    insert_mode();
    File_Screen* f = fs();
    deliver(twelve());
    frames(1);
    // Without a Ready server nothing is asked and nothing marked; the request is made here by hand.
    f->resolve_request_id = 9;
    f->resolve_item_index = 0;
    LSP_Event ev;
    ev.kind = LSP_Event_Kind::Completion_Resolve;
    ev.request_id = 8;
    ev.item_index = 1;
    ev.items.push_back(ci("pr", "", 6, 1, "int pr"));
    file_lsp_handle_event(f, ev);
    EXPECT_EQ(f->resolve_request_id, 9) << "another request's answer is ignored";
    EXPECT_TRUE(f->completion_items[1].detail.empty());
    ev.request_id = 9;
    ev.item_index = 50;
    file_lsp_handle_event(f, ev);
    EXPECT_EQ(f->resolve_request_id, 0) << "out of range: the pending id goes, nothing else";
    EXPECT_EQ(f->resolve_item_index, -1);
    EXPECT_TRUE(f->completion_items[1].detail.empty());
    // Another label: marked resolved, nothing merged.
    f->resolve_request_id = 10;
    ev.request_id = 10;
    ev.item_index = 1;
    ev.items[0].label = "other";
    file_lsp_handle_event(f, ev);
    EXPECT_TRUE(f->completion_items[1].resolved);
    EXPECT_TRUE(f->completion_items[1].detail.empty());
    // The same label: merged into the stored item and the shown row, whose panel shows it.
    f->completion_items[1].resolved = false;
    f->resolve_request_id = 11;
    ev.request_id = 11;
    ev.items[0].label = "pr";
    ev.items[0].documentation = "Prints.";
    file_lsp_handle_event(f, ev);
    EXPECT_EQ(f->completion_items[1].detail, "int pr");
    ASSERT_EQ(f->fuzzy_results[0].item_index, 1);
    EXPECT_EQ(f->fuzzy_results[0].detail, "int pr");
    EXPECT_TRUE(f->fuzzy_results[0].resolved);
    frames(1);
    EXPECT_TRUE(box_shown(f->completion_side_panel));
    EXPECT_EQ(text_of(f->completion_detail_text), "int pr");
    EXPECT_EQ(text_of(f->completion_docs_text), "Prints.");
    // A resolved snippet replaces the insert text.
    Fuzzy_Result r;
    r.title = "pr";
    r.target = "pr";
    LSP_Completion_Item snippet = ci("pr", "pr(${1:x})", 3, 2);
    file_completion_update_resolved(r, snippet);
    EXPECT_EQ(r.target, "pr(${1:x})");
    EXPECT_EQ(r.insert_format, 2);
}

TEST_F(GuiCompletion, AcceptingInsertsTheItem) {
    start_plain("int main(void) {\n    pr\n    prxy\n}\n");
    File_Screen* f = fs();
    caret(1, 6);
    insert_mode();
    // Enter on a snippet: expanded, the caret at its first stop.
    deliver(twelve());
    press(GLFW_KEY_DOWN);
    press(GLFW_KEY_ENTER);
    EXPECT_FALSE(open());
    EXPECT_EQ(line_text(1), "    printf(fmt)");
    EXPECT_EQ(caret_column(), 11);
    // In the middle of a word only the part before the caret is replaced.
    caret(2, 6);
    deliver({ci("print", "", 3)});
    press(GLFW_KEY_ENTER);
    EXPECT_EQ(line_text(2), "    printxy");
    EXPECT_EQ(caret_column(), 9);
    // A character that reached the text after the list was last filtered counts: "pri" no
    // longer matches "prz", which was the selected row.
    caret(2, 6);
    editor_apply_edit(editor(), editor().cursor, editor().cursor + 5, "", true, true);
    caret(2, 6);
    deliver({ci("prz"), ci("print")});
    ASSERT_EQ(f->fuzzy_results[0].title, "prz");
    editor_apply_edit(editor(), editor().cursor, editor().cursor, "i", true, true);
    caret(2, 7);
    press(GLFW_KEY_ENTER);
    EXPECT_EQ(line_text(2), "    print");
    // A click on a row accepts the item it shows.
    caret(1, 15);
    type(" pr");
    deliver({ci("pr_a"), ci("pr_b")});
    frames(2);
    Node* row = f->completion_rows[1].row;
    ASSERT_TRUE(box_shown(row));
    window_on_cursor_pos(window(), row->rect.x + row->rect.w / 2, row->rect.y + row->rect.h / 2);
    app_frame();
    window_on_mouse_button(window(), GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0, 30.0);
    window_on_mouse_button(window(), GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0, 30.05);
    frames(1);
    EXPECT_FALSE(open());
    EXPECT_EQ(line_text(1), "    printf(fmt) pr_b");
    // An answer for a buffer that is no longer the editor's inserts nothing.
    type(" pr");
    deliver({ci("pr_gone")});
    f->completion_buffer = nullptr;
    press(GLFW_KEY_ENTER);
    EXPECT_FALSE(open());
    EXPECT_EQ(line_text(1), "    printf(fmt) pr_b pr");
    EXPECT_EQ(editor().mode, Key_Mode::Insert);
}

TEST_F(GuiCompletion, KeysAndPlacesThatCloseTheList) {
    std::string path_text = "int main(void) {\n    pr\n}\n";
    start_plain(path_text);
    File_Screen* f = fs();
    insert_mode();
    struct Case {
        std::string_view name;
        int key, mods;
        uint32_t ch;
    };
    const Case cases[] = {
        {"Escape", GLFW_KEY_ESCAPE, 0, 0},
        {"a space", GLFW_KEY_SPACE, 0, ' '},
        {"Tab", GLFW_KEY_TAB, 0, 0},
        {"cursor left", GLFW_KEY_LEFT, 0, 0},
        {"cursor to the line end", GLFW_KEY_END, 0, 0},
        {"a word to the left", GLFW_KEY_LEFT, GLFW_MOD_CONTROL, 0},
        {"the find bar", GLFW_KEY_F, GLFW_MOD_CONTROL, 0},
        {"saving", GLFW_KEY_S, GLFW_MOD_CONTROL, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        caret(1, 6);
        deliver(twelve());
        ASSERT_TRUE(open());
        press(c.key, c.mods, c.ch);
        EXPECT_FALSE(open());
        EXPECT_TRUE(f->completion_items.empty());
        frames(1);
        EXPECT_FALSE(box_shown(f->completion_popup));
        if (f->search_open) file_search_close(f, true);
        if (editor().mode != Key_Mode::Insert) press(GLFW_KEY_I, 0, 'i');
        ASSERT_EQ(editor().mode, Key_Mode::Insert);
    }
    // Up and Down move the selection instead; so does a reload from disk close it.
    caret(1, 6);
    deliver(twelve());
    press(GLFW_KEY_DOWN);
    press(GLFW_KEY_UP);
    press(GLFW_KEY_DOWN);
    EXPECT_TRUE(open());
    EXPECT_EQ(f->fuzzy_selected, 1);
    file_write_atomic(editor().path, "int main(void) {\n    pr\n    return 0;\n}\n");
    ASSERT_TRUE(file_reload_from_disk(f));
    EXPECT_FALSE(open());
}

TEST_F(GuiCompletion, HostileAnswersAreBounded) {
    start_plain("int main(void) {\n    pr\n}\n");
    caret(1, 6);
    insert_mode();
    File_Screen* f = fs();
    std::vector<LSP_Completion_Item> items;
    items.reserve(100000);
    std::string mb(size_t(1) << 20, 'x');
    items.push_back(ci("pr" + mb, "pr" + mb, 3, 1, mb, mb));
    items.push_back(ci("pr\xFF\xC3(", "", 999, 7));
    items.push_back(ci("pr_fmt", "pr_fmt(${1:", -4, 2));
    for (int i = 0; i < 100000; ++i) items.push_back(ci("pr" + std::to_string(i)));
    deliver(std::move(items));
    frames(2);
    ASSERT_TRUE(open());
    EXPECT_EQ(f->fuzzy_results.size(), 100003u);
    // Shown texts are cut and made valid UTF-8.
    std::string shown = text_of(f->completion_rows[7].label);
    for (Completion_Row_Slot& r : f->completion_rows) {
        std::string t = text_of(r.label);
        EXPECT_LE(t.size(), 520u);
        for (size_t i = 0; i < t.size();) {
            uint32_t cp = 0;
            int n = utf8_decode(t.data() + i, int64_t(t.size() - i), cp);
            ASSERT_GT(n, 0) << "invalid UTF-8 shown";
            i += size_t(n);
        }
    }
    // A kind and a format out of range: no kind name, inserted as plain text.
    int64_t odd = -1;
    for (size_t i = 0; i < f->fuzzy_results.size() && odd < 0; ++i)
        if (f->fuzzy_results[i].kind == 999) odd = int64_t(i);
    ASSERT_GE(odd, 0);
    f->fuzzy_selected = odd;
    f->completion_rows_changed = true;
    frames(1);
    EXPECT_EQ(text_of(f->completion_rows[0].kind), "");
    press(GLFW_KEY_ENTER);
    EXPECT_EQ(line_text(1), "    pr\xFF\xC3(");
    // An unterminated snippet inserts its text as it stands.
    caret(1, 6);
    deliver({ci("pr_fmt", "pr_fmt(${1:", 3, 2)});
    press(GLFW_KEY_ENTER);
    EXPECT_EQ(line_text(1), "    pr_fmt(${1:\xFF\xC3(");
}

// A scripted server on the wire: an answer to an earlier request is dropped, the current one
// opens the list; a resolve answer for a request made before the list was reopened is ignored;
// an empty answer closes the list.
struct GuiCompletionScripted : Completion_Test {
    Temp_Dir dir;
    std::string log;
    Language_LSP_Config saved;
    Language_Def* c = nullptr;
    void serve(const nlohmann::json& steps) {
        log = dir.write("log.txt", "");
        std::string script = dir.write("script.json", steps.dump());
        for (auto& d : language_registry().defs)
            if (d->key == "c") c = d.get();
        ASSERT_NE(c, nullptr);
        saved = c->lsp;
        c->lsp.command = "/usr/bin/python3";
        c->lsp.args = {source_dir() + "/tests/lsp/fake_server.py", log, script};
    }
    void TearDown() override {
        if (c) c->lsp = saved;
        Completion_Test::TearDown();
    }
    size_t received(std::string_view method) {
        std::string text;
        file_read_all(log, text);
        size_t n = 0;
        for (size_t at = text.find(method); at != std::string::npos; at = text.find(method, at + 1)) ++n;
        return n;
    }
};

TEST_F(GuiCompletionScripted, OnlyTheAnswersThatFitAreTaken) {
    using J = nlohmann::json;
    J stale = J::array({{{"label", "pr_stale"}}});
    J good = J::array({{{"label", "pr_good"}, {"kind", 3}, {"data", 1}}});
    start();
    serve(J::array({
        {{"expect", "initialize"}},
        {{"reply", {{"capabilities", {{"textDocumentSync", 2}, {"completionProvider", {{"resolveProvider", true}}}}}}}},
        {{"expect", "textDocument/completion"}},  // A
        {{"expect", "textDocument/completion"}},  // B, sent after A
        {{"reply_back", {{"back", 1}, {"result", stale}}}},
        {{"expect", "textDocument/signatureHelp"}},
        {{"reply_back", {{"back", 1}, {"result", good}}}},
        {{"reply", nullptr}},
        {{"expect", "completionItem/resolve"}},   // R1
        {{"expect", "textDocument/completion"}},  // C, after the list was closed and asked again
        {{"reply", good}},
        {{"expect", "completionItem/resolve"}},   // R2
        {{"reply_back", {{"back", 2}, {"result", {{"label", "pr_good"}, {"detail", "from the old request"}}}}}},
        {{"reply", {{"label", "pr_good"}, {"detail", "int pr_good(void)"}}}},
        {{"expect", "textDocument/completion"}},  // D
        {{"reply", J::array()}},
    }));
    open_project("main.c", "int main(void) {\n    pr\n}\n");
    parser_prompt_decline();
    File_Screen* f = fs();
    ASSERT_TRUE(frames_until([&] { return f->active_editor->project->lsp_client &&
                                          lsp_get_status(f->active_editor->project->lsp_client) == LSP_Status::Ready; },
                             20000));
    caret(1, 6);
    insert_mode();
    press(GLFW_KEY_SPACE, GLFW_MOD_CONTROL);
    ASSERT_TRUE(frames_until([&] { return received("textDocument/completion") == 1; }, 10000));
    press(GLFW_KEY_SPACE, GLFW_MOD_CONTROL);
    // A's answer comes first and answers a request that is no longer the last one.
    LSP_Client* client = f->active_editor->project->lsp_client;
    auto answered = [&] {
        std::lock_guard g(client->pending_lock);
        for (auto& [id, ctx] : client->pending)
            if (id < f->completion_request_id && id > 1) return false;
        return true;
    };
    ASSERT_TRUE(frames_until(answered, 10000)) << "the first answer never came";
    frames(3);
    EXPECT_FALSE(open()) << "an earlier request's answer opened the list";
    EXPECT_TRUE(f->completion_items.empty());
    press(GLFW_KEY_SPACE, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT);
    ASSERT_TRUE(frames_until([&] { return open(); }, 10000)) << "the current answer did not open the list";
    ASSERT_EQ(f->completion_items.size(), 1u);
    EXPECT_EQ(f->completion_items[0].title, "pr_good");
    // The list asks to resolve its selected item; closed and opened again, it asks once more.
    ASSERT_TRUE(frames_until([&] { return received("completionItem/resolve") == 1; }, 10000));
    press(GLFW_KEY_ESCAPE);
    EXPECT_FALSE(open());
    ASSERT_EQ(editor().mode, Key_Mode::Insert);
    press(GLFW_KEY_SPACE, GLFW_MOD_CONTROL);
    ASSERT_TRUE(frames_until([&] { return open() && box_shown(f->completion_detail_box); }, 10000));
    EXPECT_EQ(text_of(f->completion_detail_text), "int pr_good(void)") << "the old resolve answer was taken";
    EXPECT_EQ(f->fuzzy_results[0].detail, "int pr_good(void)");
    // An empty answer closes the open list, without a message.
    press(GLFW_KEY_SPACE, GLFW_MOD_CONTROL);
    ASSERT_TRUE(frames_until([&] { return !open(); }, 10000)) << "the empty answer left the list open";
    EXPECT_TRUE(f->completion_items.empty());
    EXPECT_NE(f->fuzzy_empty_message, "No completions");
}

// Real clangd: the automatic request after typing, the popup with printf, its resolved detail,
// insertion with the snippet expanded, Escape, narrowing, and the popup above near the bottom.
struct GuiCompletionClangd : Completion_Test {};

TEST_F(GuiCompletionClangd, TypingOpensResolvesAndInserts) {
    start();
    std::string text = "#include <stdio.h>\nint main(void) {\n    \n";
    for (int i = 0; i < 120; ++i) text += "    int v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    text += "    return 0;\n}\n";
    open_project("main.c", text);
    parser_prompt_decline();
    File_Screen* f = fs();
    ASSERT_TRUE(frames_until([&] { return f->active_editor->project->lsp_client &&
                                          lsp_get_status(f->active_editor->project->lsp_client) == LSP_Status::Ready; },
                             30000))
        << "clangd never got ready";
    caret(2, 4);
    insert_mode();
    type("pri");
    ASSERT_TRUE(frames_until([&] { return open() && box_shown(f->completion_popup); }, 20000)) << "no completion list";
    EXPECT_NE(f->completion_request_id, 0);
    auto printf_row = [&] {
        for (size_t i = 0; i < f->fuzzy_results.size(); ++i)
            if (f->fuzzy_results[i].title.find("printf") != std::string::npos &&
                f->fuzzy_results[i].title.find("printf") <= 1 &&
                f->fuzzy_results[i].title.find("f", f->fuzzy_results[i].title.find("printf") + 6) == std::string::npos)
                return int64_t(i);
        return int64_t(-1);
    };
    ASSERT_GE(printf_row(), 0) << "printf not offered";
    EXPECT_LT(printf_row(), 8) << "printf among the rows shown";
    // Selecting it asks the server to resolve it; its detail shows in the side panel.
    f->fuzzy_selected = printf_row();
    f->completion_rows_changed = true;
    ASSERT_TRUE(frames_until([&] {
        return f->fuzzy_results[size_t(f->fuzzy_selected)].resolved && box_shown(f->completion_detail_box);
    }, 20000)) << "no detail";
    EXPECT_NE(text_of(f->completion_detail_text).find("int"), std::string::npos) << text_of(f->completion_detail_text);
    paint();
    make_dirs(binary_dir() + "/screenshots");
    save_png(binary_dir() + "/screenshots/completion_printf.png");
    press(GLFW_KEY_ENTER);
    EXPECT_FALSE(open());
    std::string line = line_text(2);
    EXPECT_EQ(line.substr(0, 11), "    printf(") << line;
    EXPECT_EQ(line.find('$'), std::string::npos) << "the snippet is expanded: " << line;
    EXPECT_EQ(caret_column(), 11) << "the caret inside the brackets: " << line;
    EXPECT_EQ(line.back(), ')');

    // Escape closes a list; typing on narrows it.
    editor_apply_edit(editor(), buffer_line_start(editor().buffer, 2) + 4, buffer_line_end(editor().buffer, 2), "",
                      true, true);
    caret(2, 4);
    type("p");
    ASSERT_TRUE(frames_until([&] { return open() && !f->fuzzy_results.empty(); }, 20000));
    size_t wide = f->fuzzy_results.size();
    type("ut");
    ASSERT_TRUE(frames_until([&] { return open() && f->completion_prefix == "put"; }, 20000));
    frames(2);
    EXPECT_LT(f->fuzzy_results.size(), wide);
    for (const Fuzzy_Result& r : f->fuzzy_results)
        EXPECT_TRUE(file_completion_match_score("put", r.title).matched ||
                    file_completion_match_score("put", r.target).matched)
            << r.title;
    press(GLFW_KEY_ESCAPE);
    EXPECT_FALSE(open());
    EXPECT_EQ(line_text(2), "    put");

    // Near the bottom of the window the popup opens above the caret.
    int64_t bottom = int64_t(editor().scroll) + int64_t(surface().rect.h / surface().line_height) - 2;
    press(GLFW_KEY_I, 0, 'i');
    caret(bottom, int64_t(line_text(bottom).size()));
    press(GLFW_KEY_ENTER);
    type("pri");
    ASSERT_TRUE(frames_until([&] { return open() && box_shown(f->completion_popup) && f->completion_placed; }, 20000));
    frames(2);
    Caret_Rect c = caret_rect(&surface());
    ASSERT_TRUE(c.ok);
    EXPECT_TRUE(f->completion_above);
    EXPECT_LE(f->completion_popup->rect.y + f->completion_popup->rect.h, c.rect.y + 1);
    press(GLFW_KEY_ESCAPE);

    // Typed faster than the request's delay, a word and the punctuation after it ask nothing: the
    // request the word armed would ask past it and open the unfiltered list.
    press(GLFW_KEY_I, 0, 'i');
    for (std::string_view typed : {"q;", "f()", "v1 ", "x.y,"}) {
        SCOPED_TRACE(std::string(typed));
        press(GLFW_KEY_ENTER);
        type(typed);
        EXPECT_EQ(line_text(buffer_line_of_offset(editor().buffer, editor().cursor)).substr(4), typed);
        for (int i = 0; i < 40; ++i) {
            app_frame();
            usleep(10000);
        }
        EXPECT_FALSE(open());
        EXPECT_EQ(f->completion_request_id, 0) << "a request was sent after the punctuation";
    }
}

}  // namespace
}  // namespace qv::test
