// The multiplexer with real shells on pseudo-terminals.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "support/test_support.h"
#include "terminal/dump.h"
#include "terminal/mux.h"

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;

// Drives the multiplexer until the condition holds or the time is up. The condition is asked once
// more at the end, so it has to be repeatable, and one that came true during the last tick still
// counts.
bool tick_until(Mux& m, const std::function<bool()>& done, int seconds = 10) {
    auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!done() && Clock::now() < deadline) {
        // Sleeps only when the tick had nothing to do, so a burst of output is taken in without
        // pauses.
        if (mux_tick(m) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

std::string screen(Mux_Pane* p) { return emulator_screen_text(p->session->emulator, true); }

// A process counts as gone when it has no stat file in /proc, or when its state is Z: it has
// exited and waits to be reaped.
bool process_gone(int pid) {
    std::string stat = test::read_file("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return true;
    // The command name stands in parentheses and may itself hold a closing one, so the search runs
    // from the end. In "42 (a) b) Z 1" the last parenthesis is the one after b, and the state
    // letter is two characters further on.
    size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
}

// Polls without ticking the multiplexer, so the process has to end without further help from
// mux_tick.
bool wait_gone(int pid) {
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!process_gone(pid) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return process_gone(pid);
}

// Waits for the shell's prompt, then types a line into the pane.
void type(Mux& m, Mux_Pane* p, std::string_view line) {
    // Anything other than blanks on the screen is taken as the prompt.
    tick_until(m, [&] { return screen(p).find_first_not_of(" \n") != std::string::npos; });
    // The line must bring its own \r, the byte that Enter sends. The ASSERT leaves only this
    // helper; the calling test goes on.
    ASSERT_TRUE(session_write_input(*p->session, line));
}

// Gives each test its own multiplexer and temporary folder, with a real /bin/sh in each pane.
struct Terminal_Mux : ::testing::Test {
    Mux m;
    test::Temp_Dir dir;
    // The 0 comes out as a scrollback of 10000 lines, which the first test checks.
    void SetUp() override { mux_init(m, "/bin/sh", 0); }
    // Runs even after a test that has called mux_destroy itself, so a second call on an emptied
    // multiplexer has to work.
    void TearDown() override { mux_destroy(m); }
    // The multiplexer owns the tab, and the pointer is good until that tab closes. EXPECT is used
    // because ASSERT cannot leave a function that returns a value, so callers check for null
    // themselves.
    Mux_Tab* open() {
        Mux_Tab* t = mux_new_tab(m, dir.path);
        EXPECT_TRUE(t);
        return t;
    }
    // Every split's children point back at it and every leaf's pane at its leaf and tab.
    void check_tree(Mux_Tab* tab, Mux_Node* node, Mux_Node* parent) {
        // Stops this branch before a missing child would be dereferenced below.
        ASSERT_TRUE(node);
        EXPECT_EQ(node->parent, parent);
        // A node is either a split with two children and no pane, or a leaf with a pane.
        if (node->split) {
            EXPECT_FALSE(node->pane);
            check_tree(tab, node->first.get(), node);
            check_tree(tab, node->second.get(), node);
        } else {
            ASSERT_TRUE(node->pane);
            EXPECT_EQ(node->pane->node, node);
            EXPECT_EQ(node->pane->tab, tab);
        }
    }
};

TEST_F(Terminal_Mux, ClosingTheOnlyPaneClosesTheTabAndStopsItsShell) {
    EXPECT_EQ(m.scrollback, 10000);
    EXPECT_EQ(m.active, -1);
    Mux_Tab* t = open();
    ASSERT_TRUE(t);
    EXPECT_EQ(m.active, 0);
    EXPECT_EQ(m.tabs.size(), 1u);
    EXPECT_EQ(t->active_pane, mux_first_pane(t->root.get()));
    EXPECT_EQ(t->active_pane->session->emulator.columns, 80);
    EXPECT_EQ(t->active_pane->session->emulator.rows, 24);
    EXPECT_EQ(t->active_pane->session->emulator.capacity, 10000);
    // Copied before the close, since the pane and its session go away with the tab.
    int pid = t->active_pane->session->child.pid;
    // Cleared first, so the check below sees a change made by the close and not one left from
    // opening the tab.
    m.changed = false;
    mux_close_pane(m);
    EXPECT_TRUE(m.tabs.empty());
    EXPECT_EQ(m.active, -1);
    EXPECT_TRUE(m.changed);
    EXPECT_TRUE(wait_gone(pid));
    mux_close_pane(m);  // nothing left: nothing happens
    EXPECT_FALSE(mux_close_tab(m, 0));
}

TEST_F(Terminal_Mux, ClosingTabsMovesTheActiveIndex) {
    Mux_Tab* t0 = open();
    Mux_Tab* t1 = open();
    Mux_Tab* t2 = open();
    ASSERT_TRUE(t0 && t1 && t2);
    EXPECT_EQ(m.active, 2);
    EXPECT_FALSE(mux_close_tab(m, 3));
    EXPECT_FALSE(mux_close_tab(m, -1));
    // Closing a tab in front of the active one shifts the index from 2 to 1, and the same tab
    // stays active.
    ASSERT_TRUE(mux_close_tab(m, 0));
    ASSERT_EQ(m.tabs.size(), 2u);
    EXPECT_EQ(m.active, 1);
    EXPECT_EQ(mux_active_tab(m), t2);
    ASSERT_TRUE(mux_close_tab(m, 1));  // the active last tab: the new last becomes active
    EXPECT_EQ(m.active, 0);
    EXPECT_EQ(mux_active_tab(m), t1);

    // The tabs are now t1, t3 and t4. Closing index 0 brings t3 into its place, and index 1 is
    // then t4.
    Mux_Tab* t3 = open();
    Mux_Tab* t4 = open();
    m.active = 0;
    ASSERT_TRUE(mux_close_tab(m, 0));  // the active first tab: the one moving into its place
    EXPECT_EQ(mux_active_tab(m), t3);
    ASSERT_TRUE(mux_close_tab(m, 1));  // after the active one: the index stays
    EXPECT_EQ(mux_active_tab(m), t3);
    // By now t4 is only the old address of a closed tab, used as a value to look up.
    EXPECT_EQ(mux_tab_index(m, t4), -1);
}

TEST_F(Terminal_Mux, SplitTreesCloseIntoTheirSibling) {
    Mux_Tab* t = open();
    ASSERT_TRUE(t);
    Mux_Pane* a = t->active_pane;
    Mux_Pane* b = terminal_spawn_pane(m, MUX_SIDE_BY_SIDE);
    ASSERT_TRUE(b);
    EXPECT_EQ(t->active_pane, a);  // the caller decides where the focus goes
    // A split divides the active pane, so b needs the focus for c to end up beside it in a nested
    // split.
    ASSERT_TRUE(mux_focus_pane(m, b));
    Mux_Pane* c = terminal_spawn_pane(m, MUX_STACKED);
    ASSERT_TRUE(c);
    // root: side by side (a, stacked (b, c))
    ASSERT_TRUE(t->root->split);
    EXPECT_EQ(t->root->axis, MUX_SIDE_BY_SIDE);
    EXPECT_EQ(t->root->first->pane.get(), a);
    ASSERT_TRUE(t->root->second->split);
    EXPECT_EQ(t->root->second->axis, MUX_STACKED);
    EXPECT_FLOAT_EQ(t->root->second->ratio, 0.5f);
    check_tree(t, t->root.get(), nullptr);
    std::vector<Mux_Pane*> panes;
    mux_collect_panes(t->root.get(), panes);
    // Panes are collected first child before second, which gives the order a, b, c.
    EXPECT_EQ(panes, (std::vector<Mux_Pane*>{a, b, c}));
    EXPECT_EQ(mux_count_panes(t->root.get()), 3);

    int a_pid = a->session->child.pid;
    ASSERT_TRUE(mux_focus_pane(m, a));
    // Kept to show that the sibling node itself moves up to be the root when a closes, so pointers
    // to it stay valid. Its parent must then be null, which check_tree confirms.
    Mux_Node* stacked = t->root->second.get();
    mux_close_pane(m);
    EXPECT_EQ(t->root.get(), stacked);
    EXPECT_EQ(t->active_pane, b);
    check_tree(t, t->root.get(), nullptr);
    EXPECT_EQ(mux_count_panes(t->root.get()), 2);
    EXPECT_TRUE(wait_gone(a_pid));

    ASSERT_TRUE(mux_focus_pane(m, c));
    mux_close_pane(m);
    ASSERT_FALSE(t->root->split);
    // Closing c leaves b as the only leaf, so the root is no longer a split.
    EXPECT_EQ(t->root->pane.get(), b);
    EXPECT_EQ(t->active_pane, b);
    check_tree(t, t->root.get(), nullptr);
    EXPECT_EQ(m.tabs.size(), 1u);
}

TEST_F(Terminal_Mux, BellsAndTitlesReachTheTabOnlyFromItsActivePane) {
    Mux_Tab* t = open();
    ASSERT_TRUE(t);
    Mux_Pane* a = t->active_pane;
    Mux_Pane* b = terminal_spawn_pane(m, MUX_SIDE_BY_SIDE);
    ASSERT_TRUE(b);
    // The first \007 ends the title sequence and the second rings the bell. The shell's echo of
    // the typed line shows backslashes and digits, not control bytes, so only the printf output
    // counts.
    type(m, b, "printf '\\033]2;make\\007\\007'\r");
    // The bell comes after the title, so once it is seen the title has arrived too.
    ASSERT_TRUE(tick_until(m, [&] { return b->attention; }));
    EXPECT_EQ(b->title, "make");
    EXPECT_EQ(t->title, "");
    EXPECT_FALSE(t->attention);
    EXPECT_TRUE(m.changed);
    // Focusing b copies its title to the tab and clears its attention mark.
    ASSERT_TRUE(mux_focus_pane(m, b));
    EXPECT_EQ(t->title, "make");
    EXPECT_FALSE(b->attention);
    EXPECT_FALSE(t->attention);

    // A bell in the active pane marks both the pane and its tab, even though the pane has the
    // focus.
    type(m, b, "printf '\\007'\r");
    ASSERT_TRUE(tick_until(m, [&] { return t->attention; }));
    EXPECT_TRUE(b->attention);
    EXPECT_FALSE(a->attention);
    ASSERT_TRUE(mux_focus_pane(m, a));
    EXPECT_FALSE(t->attention);  // the tab follows its newly active pane
    EXPECT_TRUE(b->attention);
    EXPECT_FALSE(mux_focus_pane(m, nullptr));
}

TEST_F(Terminal_Mux, FocusingAPaneOfAnotherTabMakesThatTabActive) {
    Mux_Tab* t0 = open();
    Mux_Tab* t1 = open();
    ASSERT_TRUE(t0 && t1);
    EXPECT_EQ(m.active, 1);
    ASSERT_TRUE(mux_focus_pane(m, t0->active_pane));
    EXPECT_EQ(m.active, 0);
}

TEST_F(Terminal_Mux, ClipboardRequestsWaitInTheMux) {
    Mux_Tab* t = open();
    ASSERT_TRUE(t);
    type(m, t->active_pane, "printf '\\033]52;c;aGVsbG8=\\007'\r");
    ASSERT_TRUE(tick_until(m, [&] { return m.clipboard_pending; }));
    EXPECT_EQ(m.clipboard, t->active_pane->session->emulator.clipboard);
    // Without this, two empty strings would pass the comparison above.
    EXPECT_FALSE(m.clipboard.empty());
}

TEST_F(Terminal_Mux, WorkingFolderReachesTabsAndSplits) {
    test::Temp_Dir other;
    Mux_Tab* t = open();
    ASSERT_TRUE(t);
    Mux_Pane* a = t->active_pane;
    // The pane's folder changes once the shell reports it with this sequence, so the command sends
    // the path after cd.
    type(m, a, "cd '" + other.path + "' && printf '\\033]7;file://localhost%s\\007' \"$PWD\"\r");
    ASSERT_TRUE(tick_until(m, [&] { return a->working_directory == other.path; }));
    EXPECT_EQ(t->working_directory, other.path);
    // An unusual size shows that the new pane starts with the size of the one it splits, not with
    // 80 by 24.
    session_resize(*a->session, 100, 30);
    Mux_Pane* b = terminal_spawn_pane(m, MUX_STACKED);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->session->emulator.columns, 100);
    EXPECT_EQ(b->session->emulator.rows, 30);
    type(m, b, "pwd\r");
    // The newlines ask for a line that holds the path alone, so a prompt that contains the path
    // does not match.
    EXPECT_TRUE(tick_until(m, [&] { return screen(b).find("\n" + other.path + "\n") != std::string::npos; }))
        << screen(b);
}

TEST_F(Terminal_Mux, DrainedTabsCloseOnceTheirOutputWasShown) {
    Mux_Tab* t = open();
    ASSERT_TRUE(t);
    Mux_Pane* a = t->active_pane;
    Mux_Pane* b = terminal_spawn_pane(m, MUX_SIDE_BY_SIDE);
    ASSERT_TRUE(b);
    // One pane exiting neither drains nor closes the tab; the pane is finished.
    type(m, b, "exit\r");
    ASSERT_TRUE(tick_until(m, [&] { return mux_pane_finished(*b); }));
    EXPECT_TRUE(b->exited);
    EXPECT_FALSE(t->drained);
    EXPECT_EQ(mux_close_drained_tabs(m), 0);

    // The typed command shows bye-bye inside a longer line; the search at the end needs it on a
    // line of its own, which only the output gives.
    type(m, a, "echo bye-bye; exit\r");
    std::string last_screen;
    bool active_closed = false;
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!m.tabs.empty() && Clock::now() < deadline) {
        mux_tick(m);
        // The screen is copied before the close below, because closing the tab frees the pane. The
        // loop condition keeps t and a from being used after that.
        if (t->drained) last_screen = screen(a);
        if (mux_close_drained_tabs(m, &active_closed) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(m.tabs.empty());
    EXPECT_TRUE(active_closed);
    EXPECT_EQ(m.active, -1);
    EXPECT_NE(last_screen.find("\nbye-bye\n"), std::string::npos) << last_screen;
}

TEST_F(Terminal_Mux, ADrainedTabWaitsForOutputStillQueued) {
    Mux_Tab* t = open();
    ASSERT_TRUE(t);
    Mux_Pane* a = t->active_pane;
    type(m, a, "exit\r");
    ASSERT_TRUE(tick_until(m, [&] { return t->drained; }));
    // Output that arrived after the exit was seen: the tab stays until it has been shown.
    ASSERT_TRUE(queue_write(a->session->output, "\r\nlast words\r\n"));
    // The drained flag was already set, but the newly queued bytes make this answer false again,
    // and closing has to follow it.
    EXPECT_FALSE(mux_tab_drained(*t));
    EXPECT_EQ(mux_close_drained_tabs(m), 0);
    EXPECT_EQ(m.tabs.size(), 1u);
    bool shown = false;
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!m.tabs.empty() && Clock::now() < deadline) {
        mux_tick(m);
        // Once seen, the result is kept, because the screen goes away with the tab.
        shown = shown || screen(a).find("\nlast words\n") != std::string::npos;
        if (mux_close_drained_tabs(m) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(m.tabs.empty());
    EXPECT_TRUE(shown);
}

TEST_F(Terminal_Mux, ThemeColoursReachEverySession) {
    Mux_Tab* t = open();
    ASSERT_TRUE(t);
    ASSERT_TRUE(terminal_spawn_pane(m, MUX_SIDE_BY_SIDE));
    std::array<Term_Color, 256> palette;
    // Entry i gets the value i in all three channels, from 0x000000 to 0xffffff. No two entries
    // are alike, so a shifted or swapped one fails the comparison.
    for (size_t i = 0; i < palette.size(); i++) palette[i] = term_color_rgb(uint32_t(i * 0x010101));
    Term_Color fg = term_color_rgb(0xddeeff), bg = term_color_rgb(0x101010);
    // The last two colours are given as fg and bg again; the final one ends up as the selection
    // colour.
    mux_node_set_palette(t->root.get(), palette, fg, bg, fg, bg);
    std::vector<Mux_Pane*> panes;
    mux_collect_panes(t->root.get(), panes);
    ASSERT_EQ(panes.size(), 2u);
    for (Mux_Pane* p : panes) {
        const Emulator& em = p->session->emulator;
        EXPECT_EQ(em.palette, palette);
        // The initial palette has to change along with the current one, since a full reset copies
        // the colours back from it.
        EXPECT_EQ(em.initial_palette, palette);
        EXPECT_EQ(em.default_foreground, fg);
        EXPECT_EQ(em.initial_background, bg);
        EXPECT_EQ(em.default_selection, bg);
    }
}

TEST_F(Terminal_Mux, DestroyStopsEverySession) {
    std::vector<int> pids;
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(open());
        ASSERT_TRUE(terminal_spawn_pane(m, i % 2 ? MUX_STACKED : MUX_SIDE_BY_SIDE));
        std::vector<Mux_Pane*> panes;
        mux_collect_panes(m.tabs.back()->root.get(), panes);
        // The process ids are copied while the sessions exist, because mux_destroy takes the
        // sessions away. Three tabs of two panes give six.
        for (Mux_Pane* p : panes) pids.push_back(p->session->child.pid);
        // One shell of each tab ignores the hang-up and has to be killed.
        type(m, panes[0], "trap '' HUP; echo trapped\r");
        // The word is printed after the trap is set, so seeing it at the start of a line proves
        // that the shell already ignores the signal. The echoed command has it in mid-line and
        // does not match.
        ASSERT_TRUE(tick_until(m, [&] { return screen(panes[0]).find("\ntrapped") != std::string::npos; }));
    }
    EXPECT_EQ(pids.size(), 6u);
    mux_destroy(m);
    EXPECT_TRUE(m.tabs.empty());
    EXPECT_EQ(m.active, -1);
    for (int pid : pids) EXPECT_TRUE(wait_gone(pid)) << pid;
}

TEST_F(Terminal_Mux, NoSessionNoTab) {
    m.shell = "no-such-shell-qv";
    std::string error;
    // A shell that cannot start must leave nothing behind: no tab, and an active index still at
    // -1.
    EXPECT_FALSE(mux_new_tab(m, dir.path, &error));
    EXPECT_TRUE(m.tabs.empty());
    EXPECT_EQ(m.active, -1);
    // With no tab open there is no pane to split, so this fails as well.
    EXPECT_FALSE(terminal_spawn_pane(m, MUX_STACKED));
    m.shell = "/bin/sh";
    ASSERT_TRUE(open());
    m.shell = "no-such-shell-qv";
    EXPECT_FALSE(terminal_spawn_pane(m, MUX_STACKED));
    // The failed split leaves the tree as it was, one leaf and no half-built node.
    EXPECT_EQ(mux_count_panes(m.tabs[0]->root.get()), 1);
}

}  // namespace
}  // namespace qv
