// Diagnostics, hover and the language server's answers on the file screen in a real window:
// installed diagnostic sets drive the caret lookup, F8 jumps, the panel and the status count;
// the hover dwell follows the real pointer; and real clangd answers hover, definition and
// diagnostics through the screen's own supervision and event drain. Waits for clangd use real
// time, always bounded; frame-time rules are driven with a fixed frame time.
#include <GLFW/glfw3.h>

#include <chrono>
#include <memory>
#include <thread>

#include "core/buffer.h"
#include "core/editor.h"
#include "core/text_position.h"
#include "file_screen_fixture.h"
#include "lsp/lsp_client.h"
#include "lsp/lsp_records.h"
#include "platform/files.h"
#include "screens/file_screen/editor_surface.h"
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

bool shown(const Style& copy, Node* n) {
    const Box_Data* b = node_box(n);
    return copy.display != Display::None && b && b->style.display != Display::None;
}

LSP_Diagnostic diag(int64_t l0, int64_t c0, int64_t l1, int64_t c1, int64_t severity, std::string message,
                    std::string source = "") {
    LSP_Diagnostic d;
    d.range = {{l0, c0}, {l1, c1}};
    d.severity = severity;
    d.message = std::move(message);
    d.source = std::move(source);
    return d;
}

struct Lsp_Screen_Test : File_Screen_Test {
    void step(float dt = 0.1f) { file_screen_update(fs(), dt); }
    void steps(int n, float dt = 0.1f) {
        for (int i = 0; i < n; ++i) step(dt);
    }
    Editor& editor() { return *fs()->active_editor; }
    Editor_Surface& surface() { return *fs()->active_surface; }
    // Installs a set in the active pane as the surface would take it from the client.
    const LSP_Diagnostic_Set* install(std::vector<LSP_Diagnostic> list) {
        auto set = std::make_unique<LSP_Diagnostic_Set>();
        set->diagnostics = std::move(list);
        surface().diagnostics = std::move(set);
        return surface().diagnostics.get();
    }
    void caret(int64_t line, int64_t column) {
        int64_t at = buffer_line_start(editor().buffer, line) + column;
        editor().cursor = editor().anchor = at;
    }
    int64_t caret_line() { return buffer_line_of_offset(editor().buffer, editor().cursor); }
    int64_t caret_column() { return editor().cursor - buffer_line_start(editor().buffer, caret_line()); }
    void start_plain(const std::string& text) {
        start();
        glfwSetWindowFocusCallback(window()->_glfw, nullptr);
        open_project("notes.txt", text);
        no_language_server();
        frames(2);
    }
    // The window point of a byte column on a line (the middle of its row).
    Vec2 point_of(int64_t line, int64_t column) {
        Editor_Surface& s = surface();
        Text_Run* run = editor_surface_cached_run(&s, line);
        EXPECT_NE(run, nullptr);
        float x = s.rect.x + s.text_x - editor().scroll_x_visual + (run ? run_x_of(run, column) : 0) + 1.0f;
        float y = s.rect.y + s.line_height * (float(line - editor().scroll_visual) + 0.5f);
        return {x, y};
    }
    void move_pointer(Vec2 p) { window_on_cursor_pos(window(), p.x, p.y); }
};

using GuiDiagnostics = Lsp_Screen_Test;

TEST_F(GuiDiagnostics, CaretLookupJumpsAndPanelText) {
    start_plain("zero\none\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten\n");
    File_Screen* f = fs();
    // A spanning diagnostic counts on each of its lines, before its start column too.
    install({diag(3, 2, 5, 1, 2, "spans"), diag(8, 1, 8, 3, 1, "first at 8"), diag(8, 1, 8, 3, 4, "second at 8")});
    LSP_Diagnostic d;
    for (int64_t line : {3, 4, 5}) {
        caret(line, 0);
        ASSERT_TRUE(file_diagnostic_at_cursor(f, &d)) << line;
        EXPECT_EQ(d.message, "spans");
    }
    caret(6, 0);
    EXPECT_FALSE(file_diagnostic_at_cursor(f, &d));
    EXPECT_TRUE(d.message.empty());

    struct Jump {
        int64_t from_line, from_column, direction, to_line, to_column;
    };
    const Jump jumps[] = {
        {0, 0, 1, 3, 2},   // next from the top
        {3, 2, 1, 8, 1},   // from exactly on one: the following one
        {7, 0, 1, 8, 1},   // two at one place: the first in set order
        {9, 0, 1, 3, 2},   // after the last: wraps to the first
        {9, 0, -1, 8, 1},  // previous: scanning from the end, the second at 8 comes first
        {1, 0, -1, 8, 1},  // before the first: wraps to the last
        {3, 3, -1, 3, 2},  // same line, earlier column
    };
    for (const Jump& j : jumps) {
        caret(j.from_line, j.from_column);
        file_diagnostics_jump(f, j.direction);
        EXPECT_EQ(caret_line(), j.to_line) << j.from_line << ":" << j.from_column << " dir " << j.direction;
        EXPECT_EQ(caret_column(), j.to_column) << j.from_line << ":" << j.from_column;
        EXPECT_EQ(editor().anchor, editor().cursor);
        EXPECT_TRUE(f->diag_panel_open);
    }
    EXPECT_TRUE(shown(f->diag_panel_style, f->diag_panel));
    EXPECT_EQ(text_of(f->diag_body),
              "warning  line 4\nspans\n\nerror  line 9\nfirst at 8\n\nhint  line 9\nsecond at 8\n\n");

    install({diag(9, 4, 9, 6, 1, "bad thing", "clang"), diag(0, 0, 0, 1, 7, "odd")});
    EXPECT_EQ(file_diagnostics_format(surface().diagnostics.get()),
              "error  line 10  clang\nbad thing\n\ndiagnostic  line 1\nodd\n\n");
    // The open panel follows a newly installed set on the next frame.
    step();
    EXPECT_EQ(text_of(f->diag_body), "error  line 10  clang\nbad thing\n\ndiagnostic  line 1\nodd\n\n");
    install({});
    step();
    EXPECT_EQ(text_of(f->diag_body), "No diagnostics in this file.");
    // An empty set: the jump only shows the panel.
    file_diagnostics_panel_hide(f);
    caret(2, 1);
    file_diagnostics_jump(f, 1);
    EXPECT_TRUE(f->diag_panel_open);
    EXPECT_EQ(caret_line(), 2);
}

TEST_F(GuiDiagnostics, StatusLabelCountAndColour) {
    start_plain("a\nb\nc\n");
    File_Screen* f = fs();
    const UI_Palette& pal = app_state().ui_palette;
    struct Case {
        std::vector<int64_t> severities;
        std::string text;
        Color color;
    };
    const Case cases[] = {
        {{2, 1}, "2 diagnostics", pal.error},
        {{1, 2}, "2 diagnostics", pal.error},
        {{3, 2, 4}, "3 diagnostics", pal.warning},
        {{4, 4}, "2 diagnostics", pal.text_faint},
        // A new set with the same count is still followed.
        {{2, 2}, "2 diagnostics", pal.warning},
        {{}, "", pal.text_faint},
    };
    for (const Case& c : cases) {
        std::vector<LSP_Diagnostic> list;
        for (int64_t s : c.severities) list.push_back(diag(0, 0, 0, 1, s, "m"));
        install(list);
        step();
        EXPECT_EQ(text_of(f->diagnostics_label), c.text);
        const Text_Data* t = node_text(f->diagnostics_label);
        ASSERT_TRUE(t && t->style.color);
        EXPECT_EQ(*t->style.color, c.color) << c.text;
    }
}

TEST_F(GuiDiagnostics, KeysJumpAndToggleThePanel) {
    start_plain("one\ntwo\nthree\nfour\n");
    File_Screen* f = fs();
    install({diag(1, 1, 1, 2, 1, "x"), diag(3, 0, 3, 2, 2, "y")});
    press(GLFW_KEY_F8);
    EXPECT_EQ(caret_line(), 1);
    EXPECT_EQ(caret_column(), 1);
    press(GLFW_KEY_F8);
    EXPECT_EQ(caret_line(), 3);
    press(GLFW_KEY_F8, GLFW_MOD_SHIFT);
    EXPECT_EQ(caret_line(), 1);
    EXPECT_TRUE(f->diag_panel_open);
    // Any other action closes the panel.
    press(GLFW_KEY_J);
    EXPECT_FALSE(f->diag_panel_open);
    EXPECT_FALSE(shown(f->diag_panel_style, f->diag_panel));
    press(GLFW_KEY_M, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT);
    EXPECT_TRUE(f->diag_panel_open);
    press(GLFW_KEY_M, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT);
    EXPECT_FALSE(f->diag_panel_open);
    // HOVER on a diagnostic's line shows its message at once, with the panel left alone.
    file_diagnostics_panel_show(f);
    caret(3, 3);
    press(GLFW_KEY_I, GLFW_MOD_CONTROL);
    EXPECT_TRUE(f->diag_panel_open);
    EXPECT_EQ(f->hover.state, hover_shown);
    EXPECT_EQ(f->hover.trigger, hover_trigger_keyboard);
    EXPECT_EQ(text_of(f->hover_body), "y");
    EXPECT_TRUE(shown(f->hover_popup_style, f->hover_popup));
    // The caret moving hides a keyboard hover on the next frame.
    editor().cursor -= 1;
    step();
    EXPECT_EQ(f->hover.state, hover_none);
    EXPECT_FALSE(shown(f->hover_popup_style, f->hover_popup));
}

TEST(HoverText, FormatDropsFencesAndBackticks) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"```c\nint x;\n```\n\nHolds `x` here.", "int x;\n\nHolds x here."},
        {"  \n\n", ""},
        {"\n\n  ~~~\n\n  indented\r\nnext", "  indented\nnext"},
        {"a\n\n\nb", "a\n\n\nb"},
        {"```\n```", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(file_hover_format_text(c.in), c.out) << c.in;
}

using GuiHover = Lsp_Screen_Test;

TEST_F(GuiHover, DwellFollowsThePointerAndTheWord) {
    start_plain("alpha beta_2 ,, é\xC3\xA9x\n");
    File_Screen* f = fs();
    // No Ready server: a complete dwell stays complete, so the machine can be watched alone.
    move_pointer(point_of(0, 1));
    step(0.1f);
    ASSERT_EQ(f->hover.state, hover_dwelling);
    EXPECT_EQ(f->hover.word_start, 0);
    EXPECT_EQ(f->hover.word_end, 5);
    steps(4, 0.1f);
    float dwelt = f->hover.dwell_time;
    EXPECT_NEAR(dwelt, 0.4f, 1e-4);
    // Within the same word the dwell goes on.
    move_pointer(point_of(0, 3));
    step(0.1f);
    EXPECT_NEAR(f->hover.dwell_time, dwelt + 0.1f, 1e-4);
    steps(5, 0.1f);
    EXPECT_EQ(f->hover.state, hover_dwelling) << "no server: never requested";
    // The next word starts again.
    move_pointer(point_of(0, 7));
    step(0.1f);
    EXPECT_EQ(f->hover.state, hover_dwelling);
    EXPECT_EQ(f->hover.word_start, 6);
    EXPECT_EQ(f->hover.word_end, 12);
    EXPECT_FLOAT_EQ(f->hover.dwell_time, 0);
    // Punctuation, white space and the gutter start nothing.
    for (Vec2 p : {point_of(0, 13), point_of(0, 12),
                   Vec2{surface().rect.x + surface().text_x * 0.5f, point_of(0, 1).y}}) {
        move_pointer(p);
        step(0.1f);
        EXPECT_EQ(f->hover.state, hover_none) << p.x;
    }
    // Non-ASCII letters are a word; the character sent is the UTF-16 column of the pointed byte.
    Hover_Target t;
    ASSERT_TRUE(file_hover_offset_at_point(f, point_of(0, 18), &t));
    EXPECT_EQ(t.word_start, 16);
    EXPECT_EQ(t.word_end, 21);
    EXPECT_EQ(t.character, 17);
}

TEST_F(GuiHover, ShownPopupHidesAwayAndOpensAboveNearTheBottom) {
    std::string text;
    for (int i = 0; i < 200; ++i) text += "word" + std::to_string(i) + "\n";
    start_plain(text);
    File_Screen* f = fs();
    // A mouse hover near the bottom of the pane.
    Editor_Surface& s = surface();
    int64_t line = int64_t(s.rect.h / s.line_height) - 2;
    Vec2 p = point_of(line, 1);
    move_pointer(p);
    step(0.1f);
    ASSERT_EQ(f->hover.state, hover_dwelling);
    f->hover.state = hover_requested;
    f->hover.pointer = p;
    file_hover_show(f, "int word(void)\n\nA long enough answer to have some height.", nullptr, hover_trigger_mouse);
    ASSERT_EQ(f->hover.state, hover_shown);
    frames(2);
    const Rect& r = f->hover_popup->rect;
    ASSERT_GT(r.h, 0);
    EXPECT_LT(r.y + r.h, p.y) << "opens above the anchor";
    EXPECT_LE(r.x + r.w, s.rect.x + s.rect.w);
    // On the popup it stays; away from both it goes 0.25 s later; coming back in time keeps it.
    move_pointer({r.x + r.w / 2, r.y + r.h / 2});
    steps(5, 0.1f);
    EXPECT_EQ(f->hover.state, hover_shown);
    move_pointer({s.rect.x + s.text_x * 0.5f, p.y});
    steps(2, 0.1f);
    EXPECT_EQ(f->hover.state, hover_shown);
    move_pointer(p);
    step(0.1f);
    steps(3, 0.1f);
    EXPECT_EQ(f->hover.state, hover_shown);
    move_pointer({s.rect.x + s.text_x * 0.5f, p.y});
    steps(3, 0.1f);
    EXPECT_EQ(f->hover.state, hover_none);
    EXPECT_FALSE(shown(f->hover_popup_style, f->hover_popup));
}

// clangd through the screen: an error's count, panel and F8; hover over an identifier shows its
// type; go to definition opens the header that defines it.
struct GuiLanguageFeatures : Lsp_Screen_Test {
    template <class Pred>
    bool frames_real(Pred pred, int timeout_ms) { return frames_until(pred, timeout_ms); }
};

TEST_F(GuiLanguageFeatures, ClangdDiagnosticsHoverAndDefinition) {
    start();
    glfwSetWindowFocusCallback(window()->_glfw, nullptr);
    work.write("shapes.h", "#pragma once\nstruct shape { int sides; };\nstatic inline int twice(int v) { return v * 2; }\n");
    const std::string text =
        "#include \"shapes.h\"\n"
        "int main(void) {\n"
        "    struct shape square = {4};\n"
        "    long total = twice(square.sides);\n"
        "    return undeclared_thing + (int)total;\n"
        "}\n";
    open_project("main.c", text);
    parser_prompt_decline();
    File_Screen* f = fs();
    ASSERT_TRUE(frames_until([&] { return f->active_editor->project->lsp_client &&
                                          lsp_get_status(f->active_editor->project->lsp_client) == LSP_Status::Ready; },
                             30000))
        << "clangd never got ready";
    ASSERT_TRUE(frames_until([&] { return surface().diagnostics && !surface().diagnostics->diagnostics.empty(); }, 30000))
        << "no diagnostics";
    frames(1);
    int64_t n = int64_t(surface().diagnostics->diagnostics.size());
    EXPECT_EQ(text_of(f->diagnostics_label), std::to_string(n) + " diagnostics");
    EXPECT_EQ(*node_text(f->diagnostics_label)->style.color, app_state().ui_palette.error);
    // The status-bar chip opens the panel, which names the error.
    Node* chip = f->diagnostics_chip;
    window_on_cursor_pos(window(), chip->rect.x + chip->rect.w / 2, chip->rect.y + chip->rect.h / 2);
    app_frame();
    window_on_mouse_button(window(), GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0, 10.0);
    window_on_mouse_button(window(), GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0, 10.05);
    frames(2);
    ASSERT_TRUE(f->diag_panel_open);
    std::string panel = text_of(f->diag_body);
    EXPECT_NE(panel.find("error  line 5"), std::string::npos) << panel;
    EXPECT_NE(panel.find("undeclared_thing"), std::string::npos) << panel;
    // F8 from the top goes to the error.
    caret(0, 0);
    press(GLFW_KEY_F8);
    EXPECT_EQ(caret_line(), 4);
    EXPECT_EQ(caret_column(), int64_t(std::string("    return ").size()));

    // The pointer resting on "total" shows its type.
    press(GLFW_KEY_ESCAPE);
    file_diagnostics_panel_hide(f);
    frames(1);
    Vec2 on_total = point_of(3, 10);
    move_pointer(on_total);
    ASSERT_TRUE(frames_until([&] { return f->hover.state == hover_shown; }, 20000)) << "no hover shown";
    std::string hover = text_of(f->hover_body);
    EXPECT_NE(hover.find("total"), std::string::npos) << hover;
    EXPECT_NE(hover.find("long"), std::string::npos) << hover;
    EXPECT_EQ(hover.find('`'), std::string::npos) << hover;
    EXPECT_TRUE(shown(f->hover_popup_style, f->hover_popup));

    // A late answer for another place is dropped; one without id or version still fits.
    move_pointer({surface().rect.x + 1, on_total.y});
    frames(4);
    f->hover = Hover_Request{};
    f->hover.trigger = hover_trigger_keyboard;
    f->hover.state = hover_requested;
    f->hover.pointer = mouse_position();
    f->hover.line = 3;
    f->hover.character = 10;
    f->hover.request_id = 77;
    LSP_Event late;
    late.kind = LSP_Event_Kind::Hover;
    late.line = 2;
    late.character = 10;
    late.text = "stale";
    file_lsp_handle_event(f, late);
    EXPECT_EQ(f->hover.state, hover_requested);
    late.request_id = 78;
    late.line = 3;
    file_lsp_handle_event(f, late);
    EXPECT_EQ(f->hover.state, hover_requested) << "another request's answer";
    late.request_id = 0;
    late.text = "fits";
    file_lsp_handle_event(f, late);
    EXPECT_EQ(f->hover.state, hover_shown);
    EXPECT_EQ(text_of(f->hover_body), "fits");
    file_hover_hide(f);

    // A keyboard hover is abandoned when the pointer moves before its answer is handled...
    caret(2, 18);  // on "square"
    file_hover_keyboard(f);
    ASSERT_EQ(f->hover.state, hover_requested);
    ASSERT_NE(f->hover.request_id, 0);
    move_pointer({f->hover.pointer.x + 3, f->hover.pointer.y});
    step(0);
    EXPECT_EQ(f->hover.state, hover_none);
    // ...and once shown it stays whatever the pointer does.
    file_hover_keyboard(f);
    ASSERT_TRUE(frames_until([&] { return f->hover.state == hover_shown; }, 20000)) << "no keyboard hover";
    EXPECT_NE(text_of(f->hover_body).find("struct shape"), std::string::npos) << text_of(f->hover_body);
    move_pointer(on_total);
    frames(8);
    EXPECT_EQ(f->hover.state, hover_shown);
    EXPECT_EQ(f->hover.trigger, hover_trigger_keyboard);
    // Signature help inside the call's parentheses replaces it.
    caret(3, 23);
    press(GLFW_KEY_SPACE, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT);
    ASSERT_TRUE(frames_until([&] { return f->hover.state == hover_shown && text_of(f->hover_body).find("int v") != std::string::npos; }, 20000))
        << "no signature help: " << text_of(f->hover_body);
    file_hover_hide(f);

    // Go to definition on "twice" opens the header at the definition.
    caret(3, 18);
    press(GLFW_KEY_F12);
    ASSERT_TRUE(frames_until([&] { return path_file_name(f->active_editor->path) == "shapes.h"; }, 20000))
        << "the definition did not open; at " << f->active_editor->path;
    frames(1);
    EXPECT_EQ(caret_line(), 2);
}

}  // namespace
}  // namespace qv::test
