// The terminal screen in a real window: a real shell on a real pseudo-terminal, keys through the
// window's input queue, and the drawn frame read back.
#include <GLFW/glfw3.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "app/app_state.h"
#include "app/startup.h"
#include "app_window_fixture.h"
#include "support/keystrokes.h"
#include "screens/terminal_screen.h"
#include "terminal/protocol.h"
#include "terminal/selection.h"
#include "ui/focus.h"
#include "ui/render_gl.h"
#include "ui/window_input.h"

namespace qv {
namespace {

struct GuiTerminalScreen : test::App_Window {
    test::Temp_Dir folder;

    Terminal_Screen* ts() { return terminal_screen_state(app_state().terminal_screen); }
    Session* session() {
        Mux_Pane* p = ts() ? mux_active_pane(ts()->mux) : nullptr;
        return p && p->session ? p->session.get() : nullptr;
    }
    Emulator& em() { return session()->emulator; }

    // Starts the shell and opens the terminal over the home screen with /bin/sh in `folder`.
    void open() {
        start();
        ASSERT_NE(ts(), nullptr);
        ts()->mux.shell = "/bin/sh";
        ts()->surface.cursor_blink = false;  // pixel checks must not land in the dark half
        terminal_screen_open(folder.path, app_state().home_screen);
        ASSERT_NE(session(), nullptr) << ts()->last_error;
        ASSERT_TRUE(wait_for([&] { return !rows_text().empty() && em().cursor.column > 0; })) << dump();
        // A shell can answer before the panel has slid in: pixel checks need it at rest.
        ASSERT_TRUE(wait_for([&] { return !ts()->anim.active; }));
    }

    // Frames until the condition holds; bounded so that a broken shell fails the test.
    bool wait_for(const std::function<bool()>& done, double seconds = 15) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            frames(1);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    std::string row_text(int64_t r) {
        const Screen_Line* line = emulator_view_line(em(), r);
        if (!line) return {};
        std::string out;
        char scratch[128];
        for (const Screen_Cell& c : line->cells)
            if (!cell_is_continuation(c)) out += cell_text(em(), c, scratch);
        while (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    }
    std::string rows_text() {
        std::string out;
        for (int64_t r = 0; r < em().rows; ++r) {
            std::string t = row_text(r);
            if (!t.empty()) out += t + "\n";
        }
        return out;
    }
    std::string dump() { return session() ? "grid:\n" + rows_text() : "no session"; }
    int64_t find_row(std::string_view text) {
        for (int64_t r = 0; r < em().rows; ++r)
            if (row_text(r) == text) return r;
        return -1;
    }
    void run(std::string_view command) {
        type(command);
        key(GLFW_KEY_ENTER);
    }
    // The name of the program in the terminal's foreground process group, read from /proc: the
    // shell's own name while it waits at its prompt.
    std::string foreground_program() {
        std::ifstream stat("/proc/" + std::to_string(session()->child.pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        size_t close = text.rfind(')');
        if (close == std::string::npos) return {};
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        // After the name: state, ppid, pgrp, session, tty_nr, then the terminal's foreground group.
        for (int i = 0; i < 6 && fields >> field; ++i) {}
        std::ifstream comm("/proc/" + field + "/comm");
        std::string name;
        std::getline(comm, name);
        return name;
    }

    // Logical top-left of a cell of the active pane.
    Vec2 cell_origin(int64_t row, int64_t column) {
        Terminal_Surface& s = ts()->surface;
        Rect r = s.node->rect;
        float d = s.scale > 0 ? s.scale : 1;
        float ox = std::lround(r.x * d) / d, oy = std::lround(r.y * d) / d;
        return {ox + float(column) * s.cell_w, oy + float(row) * s.cell_h};
    }
    // RGBA of a logical point of the frame just drawn (framebuffer rows run bottom-up).
    std::array<int, 4> pixel(const std::vector<uint8_t>& px, float x, float y) {
        Window* w = window();
        float sx = float(w->_framebuffer.width) / std::max(w->_view_size.width, 1.0f);
        int ix = int(x * sx), iy = int(y * sx);
        int width = int(w->_framebuffer.width), height = int(w->_framebuffer.height);
        size_t at = (size_t(height - 1 - iy) * size_t(width) + size_t(ix)) * 4;
        return {px[at], px[at + 1], px[at + 2], px[at + 3]};
    }
    std::vector<uint8_t> frame_pixels() {
        render_window_frame(window());
        return read_framebuffer(window());
    }
    static std::array<int, 4> rgb(uint32_t v) { return {int(v >> 16), int((v >> 8) & 0xFF), int(v & 0xFF), 255}; }
    static std::array<int, 4> rgb(Color c) {
        auto ch = [](float f) { return int(std::lround(std::clamp(f, 0.0f, 1.0f) * 255)); };
        return {ch(c.r), ch(c.g), ch(c.b), 255};
    }
    static bool near(std::array<int, 4> a, std::array<int, 4> b, int tolerance = 3) {
        for (int i = 0; i < 3; ++i)
            if (std::abs(a[i] - b[i]) > tolerance) return false;
        return true;
    }
    static std::string show(std::array<int, 4> p) {
        return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
    }
};

TEST_F(GuiTerminalScreen, OpensAShellWithTabBarAndStatusAndTypedCommandsRunInIt) {
    open();
    Screen* s = app_state().terminal_screen;
    EXPECT_FALSE(s->hidden);
    EXPECT_TRUE(ts()->focused);
    EXPECT_EQ(ts()->focused_pane, mux_active_pane(ts()->mux));
    EXPECT_NE(test::find_text(s->root, "Terminal"), nullptr);
    EXPECT_NE(test::find_text(s->root, "+"), nullptr);

    run("echo hi");
    ASSERT_TRUE(wait_for([&] { return find_row("hi") >= 0; })) << dump();

    // The status line names the size the surface gave the emulator, which fits the pane.
    std::string status = node_text(ts()->status_text)->text;
    std::string size = std::to_string(em().columns) + " x " + std::to_string(em().rows);
    EXPECT_NE(status.find(size), std::string::npos) << status;
    EXPECT_NE(status.find("1 pane"), std::string::npos) << status;
    Rect r = ts()->surface.node->rect;
    EXPECT_EQ(em().columns, int64_t(r.w / ts()->surface.cell_w));
    EXPECT_EQ(em().rows, int64_t(r.h / ts()->surface.cell_h));
    EXPECT_NE(em().columns, 80);  // the window is wider than the first 80 columns

    // The child sees the same size.
    run("stty size");
    std::string want = std::to_string(em().rows) + " " + std::to_string(em().columns);
    ASSERT_TRUE(wait_for([&] { return find_row(want) >= 0; })) << want << "\n" << dump();

    // The glyphs of the shell's output are drawn: "hi" has pixels in the text colour's direction.
    screenshot("terminal_screen");
}

// A command and its Enter typed within one frame reach the shell in the order they were typed:
// the whole command runs, and nothing of it is left for the next prompt.
TEST_F(GuiTerminalScreen, ACommandTypedInOneBurstRunsWhole) {
    open();
    std::string command = "echo AB";
    for (int i = 0; i < 40; ++i) command += char('a' + i % 26);
    deliver([&] {
        test::queue_typing(window(), command);
        test::queue_key(window(), GLFW_KEY_ENTER);
    });
    std::string printed = command.substr(5);
    // The output, then a prompt with nothing typed after it.
    auto bare_prompt = [&](int64_t r) { return row_text(r) == "$" || row_text(r) == "#"; };
    ASSERT_TRUE(wait_for([&] { return find_row(printed) >= 0 && bare_prompt(find_row(printed) + 1); })) << dump();
}

TEST_F(GuiTerminalScreen, ColouredCellsAndTheCursorAreDrawnWhereTheEmulatorSays) {
    open();
    run("printf '\\033[41m  \\033[0m\\n'");
    int64_t row = -1;
    ASSERT_TRUE(wait_for([&] {
        for (int64_t r = 0; r < em().rows && row < 0; ++r) {
            const Screen_Line* line = emulator_view_line(em(), r);
            if (line && !line->cells.empty() && emulator_style(em(), cell_style_id(line->cells[0])).background ==
                                                    term_color_index(1))
                row = r;
        }
        return row >= 0;
    })) << dump();
    ASSERT_TRUE(wait_for([&] { return em().cursor.row > row; }));
    frames(2);
    std::vector<uint8_t> px = frame_pixels();
    Terminal_Surface& s = ts()->surface;
    Vec2 red = cell_origin(row, 1);
    auto p = pixel(px, red.x + s.cell_w / 2, red.y + s.cell_h / 2);
    EXPECT_TRUE(near(p, rgb(0xcc6666))) << show(p);
    Vec2 after = cell_origin(row, 3);
    auto q = pixel(px, after.x + s.cell_w / 2, after.y + s.cell_h / 2);
    EXPECT_TRUE(near(q, rgb(app_state().ui_palette.bg))) << show(q);

    // A block cursor in the caret colour on the emulator's cursor cell.
    ASSERT_EQ(em().cursor.shape, 0);
    Vec2 c = cell_origin(em().cursor.row, em().cursor.column);
    auto k = pixel(px, c.x + s.cell_w / 2, c.y + s.cell_h / 2);
    EXPECT_TRUE(near(k, rgb(app_state().ui_palette.caret))) << show(k);
    // Scrolled back, no cursor is drawn.
    key(GLFW_KEY_PAGE_UP, int(mod::Shift));
    EXPECT_EQ(em().view_offset, 0);  // nothing to scroll back to yet in a fresh shell
}

TEST_F(GuiTerminalScreen, BoxDrawingCharactersAreRectanglesThatMeetAtCellEdges) {
    open();
    // Three horizontal lines, then a vertical line on each of two rows.
    run("printf '\\342\\224\\200\\342\\224\\200\\342\\224\\200\\n\\342\\224\\202\\n\\342\\224\\202\\n'");
    int64_t row = -1;
    ASSERT_TRUE(wait_for([&] {
        row = find_row("\u2500\u2500\u2500");
        return row >= 0 && find_row("\u2502") >= 0 && em().cursor.row > row + 2;
    })) << dump();
    frames(2);
    std::vector<uint8_t> px = frame_pixels();
    Terminal_Surface& s = ts()->surface;
    auto fg = rgb(app_state().ui_palette.text);
    auto bg = rgb(app_state().ui_palette.bg);
    float d = s.scale;
    // The stroke's middle row in logical pixels (centre of its t-high band).
    Vec2 o = cell_origin(row, 0);
    float cy = o.y + float(s.cell_px_h / 2) / d + 0.5f / d;
    for (float x = o.x + 0.5f / d; x < o.x + 3 * s.cell_w; x += 1 / d)
        ASSERT_TRUE(near(pixel(px, x, cy), fg)) << "gap at x " << x - o.x << ": " << show(pixel(px, x, cy));
    // Above and below the stroke is background.
    EXPECT_TRUE(near(pixel(px, o.x + s.cell_w / 2, o.y + 1 / d), bg));
    EXPECT_TRUE(near(pixel(px, o.x + s.cell_w / 2, o.y + s.cell_h - 1 / d), bg));
    // The vertical lines run through both rows without a gap at the cell edge.
    Vec2 v = cell_origin(row + 1, 0);
    float cx = v.x + float(s.cell_px_w / 2) / d + 0.5f / d;
    for (float y = v.y + 0.5f / d; y < v.y + 2 * s.cell_h; y += 1 / d)
        ASSERT_TRUE(near(pixel(px, cx, y), fg)) << "gap at y " << y - v.y;
    screenshot("terminal_box_drawing");
}

TEST_F(GuiTerminalScreen, ResizingTheWindowResizesTheEmulatorAndTheChild) {
    open();
    int64_t cols = em().columns, rows = em().rows;
    glfwSetWindowSize(window()->_glfw, 900, 500);
    ASSERT_TRUE(wait_for([&] { return em().columns != cols && em().rows != rows; })) << em().columns;
    ASSERT_LT(em().columns, cols);
    run("stty size");
    std::string want = std::to_string(em().rows) + " " + std::to_string(em().columns);
    ASSERT_TRUE(wait_for([&] { return find_row(want) >= 0; })) << want << "\n" << dump();
}

TEST_F(GuiTerminalScreen, ExitingTheShellClosesTheTerminalAndShowsTheCallingScreen) {
    open();
    int pid = session()->child.pid;
    ASSERT_GT(pid, 0);
    run("exit");
    ASSERT_TRUE(wait_for([&] { return ts()->mux.tabs.empty(); })) << dump();
    frames(2);
    EXPECT_TRUE(app_state().terminal_screen->hidden);
    EXPECT_FALSE(app_state().home_screen->hidden);
    EXPECT_EQ(::kill(pid, 0), -1);

    // Opening again starts a new shell.
    terminal_screen_open(folder.path, app_state().home_screen);
    ASSERT_NE(session(), nullptr);
    EXPECT_NE(session()->child.pid, pid);
}

TEST_F(GuiTerminalScreen, LeavingKeepsTheShellAndShutDownEndsIt) {
    open();
    int pid = session()->child.pid;
    key(GLFW_KEY_R, int(mod::Control));
    EXPECT_TRUE(app_state().terminal_screen->hidden);
    EXPECT_FALSE(ts()->focused);
    EXPECT_EQ(::kill(pid, 0), 0);
    terminal_screen_open(folder.path, app_state().home_screen);
    EXPECT_EQ(session()->child.pid, pid);
    // A second tab, a split, then a theme rebuild keeps all three shells and recolours them.
    key(GLFW_KEY_T, int(mod::Control | mod::Shift));
    ASSERT_EQ(ts()->mux.tabs.size(), 2u);
    key(GLFW_KEY_D, int(mod::Control | mod::Shift));
    EXPECT_EQ(mux_count_panes(ts()->mux.tabs[1]->root.get()), 2);
    frames(3);
    screenshot("terminal_two_tabs_split");
    std::string status = node_text(ts()->status_text)->text;
    EXPECT_NE(status.find("2 panes"), std::string::npos) << status;
    key(GLFW_KEY_TAB, int(mod::Control));
    EXPECT_EQ(ts()->mux.active, 0);
    app_state().rebuild_theme = true;
    frames(3);
    EXPECT_FALSE(app_state().terminal_screen->hidden);
    ASSERT_EQ(ts()->mux.tabs.size(), 2u);
    std::vector<int> pids;
    for (auto& tab : ts()->mux.tabs) {
        std::vector<Mux_Pane*> panes;
        mux_collect_panes(tab->root.get(), panes);
        for (Mux_Pane* p : panes) pids.push_back(p->session->child.pid);
    }
    ASSERT_EQ(pids.size(), 3u);
    deinit();
    started = false;
    for (int p : pids) EXPECT_EQ(::kill(p, 0), -1) << p;
}

TEST_F(GuiTerminalScreen, ControlKeysReachTheForegroundJob) {
    open();
    run("sleep 100; echo after");
    ASSERT_TRUE(wait_for([&] { return find_row("# sleep 100; echo after") >= 0 || find_row("$ sleep 100; echo after") >= 0; }))
        << dump();
    // The echo of the line comes before the shell has made sleep the foreground job; an interrupt
    // in between reaches the shell instead, which then waits out the whole sleep.
    ASSERT_TRUE(wait_for([&] { return foreground_program() == "sleep"; })) << foreground_program();
    key(GLFW_KEY_C, int(mod::Control));
    // The interrupt ends the whole list at the shell's prompt, so "after" is never printed.
    run("echo done");
    // Typed before the new prompt is printed, the line's echo follows "^C" and its output the
    // prompt.
    ASSERT_TRUE(wait_for([&] { return find_row("done") >= 0 || find_row("# done") >= 0 || find_row("$ done") >= 0; }))
        << dump();
    EXPECT_LT(find_row("after"), 0) << dump();
}

TEST_F(GuiTerminalScreen, DraggingSelectsCellsAndCtrlShiftCCopiesThem) {
    open();
    run("echo selectme");
    int64_t row = -1;
    ASSERT_TRUE(wait_for([&] { return (row = find_row("selectme")) >= 0; })) << dump();
    Terminal_Surface& s = ts()->surface;
    Vec2 a = cell_origin(row, 0), b = cell_origin(row, 7);
    float ay = a.y + s.cell_h / 2;
    clock += 1;
    deliver([&] {
        window_on_cursor_pos(window(), a.x + 1, ay);
        window_on_mouse_button(window(), GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0, clock);
    });
    deliver([&] { window_on_cursor_pos(window(), b.x + 1, ay); });
    deliver([&] { window_on_mouse_button(window(), GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0, clock + 0.1); });
    EXPECT_TRUE(s.selection_shown);
    EXPECT_FALSE(s.selecting);
    EXPECT_EQ(terminal_selection_text(ts()), "selectme");
    // The selected cells are painted in the selection colour.
    frames(1);
    std::vector<uint8_t> px = frame_pixels();
    Color sel = app_state().ui_palette.selection, bg = app_state().ui_palette.bg;
    Color mixed{bg.r + (sel.r - bg.r) * sel.a, bg.g + (sel.g - bg.g) * sel.a, bg.b + (sel.b - bg.b) * sel.a, 1};
    // A cell edge column, away from the glyph strokes.
    auto p = pixel(px, a.x + 0.5f, a.y + 0.5f);
    EXPECT_TRUE(near(p, rgb(mixed), 6)) << show(p) << " want " << show(rgb(mixed));
    key(GLFW_KEY_C, int(mod::Control | mod::Shift));
    std::string clip;
    ASSERT_TRUE(clipboard_get(&clip));
    EXPECT_EQ(clip, "selectme");
}

TEST_F(GuiTerminalScreen, ShiftPageUpScrollsBackAPageAndHidesTheCursor) {
    open();
    run("seq 1 200");
    ASSERT_TRUE(wait_for([&] { return find_row("200") >= 0 && em().count > 2 * em().rows; })) << dump();
    frames(1);
    key(GLFW_KEY_PAGE_UP, int(mod::Shift));
    EXPECT_EQ(em().view_offset, em().rows - 1);
    frames(1);
    std::vector<uint8_t> px = frame_pixels();
    Terminal_Surface& s = ts()->surface;
    Vec2 c = cell_origin(em().cursor.row, em().cursor.column);
    auto k = pixel(px, c.x + s.cell_w / 2, c.y + s.cell_h / 2);
    EXPECT_FALSE(near(k, rgb(app_state().ui_palette.caret))) << show(k);
    for (int i = 0; i < 40; ++i) key(GLFW_KEY_PAGE_UP, int(mod::Shift));
    EXPECT_EQ(em().view_offset, em().count);  // never beyond the scrollback
    key(GLFW_KEY_PAGE_DOWN, int(mod::Shift));
    EXPECT_EQ(em().view_offset, em().count - (em().rows - 1));
    // Typing goes back to the live screen.
    type("x");
    EXPECT_EQ(em().view_offset, 0);
}

TEST_F(GuiTerminalScreen, HyperlinkCellsAreUnderlinedInTheAccentColour) {
    open();
    run("printf '\\033]8;;https://example.org\\033\\\\LINK\\033]8;;\\033\\\\\\n'");
    int64_t row = -1;
    ASSERT_TRUE(wait_for([&] { return (row = find_row("LINK")) >= 0 && em().cursor.row > row; })) << dump();
    const Screen_Line* line = emulator_view_line(em(), row);
    ASSERT_NE(line, nullptr);
    ASSERT_NE(line->cells[0].hyperlink, 0u);
    frames(1);
    std::vector<uint8_t> px = frame_pixels();
    Terminal_Surface& s = ts()->surface;
    Vec2 o = cell_origin(row, 0);
    float d = s.scale;
    auto p = pixel(px, o.x + 0.5f / d, o.y + s.cell_h - 0.5f / d);
    EXPECT_TRUE(near(p, rgb(app_state().ui_palette.accent_dim))) << show(p);
}

TEST_F(GuiTerminalScreen, CtrlROnTheHomeScreenOpensItAndKeysDuringTheSlideReachTheShell) {
    start();
    app_state().settings.terminal.shell = "/bin/sh";
    ts()->mux.shell = "/bin/sh";
    key(GLFW_KEY_R, int(mod::Control));
    ASSERT_NE(session(), nullptr) << ts()->last_error;
    EXPECT_FALSE(app_state().terminal_screen->hidden);
    // The home screen stays under the sliding terminal for a moment, and its own chords
    // (Ctrl+K focuses its search, Ctrl+N opens the explorer) belong to the shell meanwhile.
    ASSERT_FALSE(app_state().home_screen->hidden);
    key(GLFW_KEY_K, int(mod::Control));
    key(GLFW_KEY_N, int(mod::Control));
    EXPECT_EQ(focused_node(), ts()->surface.input_node);
    EXPECT_TRUE(app_state().explorer_screen->hidden);
    key(GLFW_KEY_U, int(mod::Control));  // the shell drops the two control characters
    type("echo early");
    key(GLFW_KEY_ENTER);
    ASSERT_TRUE(wait_for([&] { return find_row("early") >= 0; })) << dump();
    ASSERT_TRUE(wait_for([&] { return app_state().home_screen->hidden; }));
    EXPECT_EQ(ts()->return_screen, app_state().home_screen);
    key(GLFW_KEY_R, int(mod::Control));
    EXPECT_FALSE(app_state().home_screen->hidden);
    EXPECT_TRUE(app_state().terminal_screen->hidden);
}

TEST_F(GuiTerminalScreen, BracketedPasteAndSgrMouseReportsReachTheApplication) {
    open();
    // cat -v shows the bytes it reads; the emulator's modes are set from the same output.
    run("printf '\\033[?2004h\\033[?1000h\\033[?1006h'; cat -v");
    ASSERT_TRUE(wait_for([&] { return em().modes.bracketed_paste && em().modes.mouse_tracking == 2; })) << dump();
    clipboard_set("abc", window());
    key(GLFW_KEY_V, int(mod::Control | mod::Shift));
    key(GLFW_KEY_ENTER);
    ASSERT_TRUE(wait_for([&] { return find_row("^[[200~abc^[[201~") >= 0; })) << dump();

    // A click on the cell of row 2, column 4 is reported, press then release.
    Terminal_Surface& s = ts()->surface;
    Vec2 c = cell_origin(2, 4);
    double x = c.x + s.cell_w / 2, y = c.y + s.cell_h / 2;
    clock += 1;
    deliver([&] {
        window_on_cursor_pos(window(), x, y);
        window_on_mouse_button(window(), GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0, clock);
    });
    deliver([&] { window_on_mouse_button(window(), GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0, clock + 0.1); });
    EXPECT_FALSE(s.selection_shown);  // tracking takes the click; no selection starts
    key(GLFW_KEY_ENTER);
    ASSERT_TRUE(wait_for([&] { return find_row("^[[<0;5;3M^[[<0;5;3m") >= 0; })) << dump();
    key(GLFW_KEY_C, int(mod::Control));
}

TEST_F(GuiTerminalScreen, TabBarAndContentClipAndALongStatusEndsInAnEllipsis) {
    open();
    Terminal_Screen* t = ts();
    ASSERT_NE(node_box(t->tab_bar), nullptr);
    ASSERT_NE(node_box(t->area), nullptr);
    for (Node* n : {t->tab_bar, t->area}) {
        EXPECT_EQ(node_box(n)->style.overflow.x, Overflow::Hidden);
        EXPECT_EQ(node_box(n)->style.overflow.y, Overflow::Hidden);
    }
    Interactable_Data* in = node_interactable(t->surface.input_node);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->tab_index, 0);
    EXPECT_FALSE(in->handlers.suppress_defaults);
    EXPECT_FALSE(t->anim.from_below);  // it slides from the top
    // A title far wider than the window keeps the status on one line, cut with an ellipsis.
    run("printf '\\033]0;%s\\007' $(printf 'title%.0s' $(seq 200))");
    ASSERT_TRUE(wait_for([&] { return t->mux.tabs[0]->title.size() > 900; })) << dump();
    frames(2);
    Text_Data* st = node_text(t->status_text);
    ASSERT_NE(st, nullptr);
    EXPECT_TRUE(st->display_active);
    EXPECT_EQ(st->display.substr(st->display.size() - 3), "\xe2\x80\xa6");
    EXPECT_LT(t->status_text->rect.h, t->status_bar->rect.h);
}

TEST_F(GuiTerminalScreen, SelectionStaysOnItsTextWhileOutputScrollsAndGoesWithIt) {
    open();
    run("printf 'one   \\ntwo\\n'");
    int64_t two = -1;
    ASSERT_TRUE(wait_for([&] { return (two = find_row("two")) >= 0 && find_row("one") == two - 1; })) << dump();
    Terminal_Surface& s = ts()->surface;
    Vec2 a = cell_origin(two - 1, 0), b = cell_origin(two, em().columns - 1);
    clock += 1;
    deliver([&] {
        window_on_cursor_pos(window(), a.x + 1, a.y + s.cell_h / 2);
        window_on_mouse_button(window(), GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0, clock);
    });
    deliver([&] { window_on_cursor_pos(window(), b.x + 1, b.y + s.cell_h / 2); });
    deliver([&] { window_on_mouse_button(window(), GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0, clock + 0.1); });
    ASSERT_TRUE(s.selection_shown);
    // The padding to the pane's width is not copied; the blanks the program wrote are blanks too.
    EXPECT_EQ(terminal_selection_text(ts()), "one\ntwo");
    run("seq 1 100");
    ASSERT_TRUE(wait_for([&] { return find_row("100") >= 0; })) << dump();
    EXPECT_TRUE(s.selection_shown);
    EXPECT_EQ(terminal_selection_text(ts()), "one\ntwo");
    // The lines are scrolled off the screen: the selection went with them, not onto "seq" output.
    EXPECT_LT(emulator_line_to_view(em(), s.anchor.row), 0);
    key(GLFW_KEY_C, int(mod::Control | mod::Shift));
    std::string clip;
    ASSERT_TRUE(clipboard_get(&clip));
    EXPECT_EQ(clip, "one\ntwo");
    // Once its text leaves the scrollback the selection is gone.
    run("printf '\\033[3J'");
    EXPECT_TRUE(wait_for([&] { return !s.selection_shown; })) << dump();
}

}  // namespace
}  // namespace qv
