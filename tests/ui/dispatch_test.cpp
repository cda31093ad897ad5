// Input dispatch driven by synthetic event sequences on a window record without GLFW.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/focus.h"
#include "ui/input_dispatch.h"
#include "ui/layout.h"
#include "ui/update.h"
#include "ui/virtual_list.h"
#include "ui/window.h"
#include "ui/window_input.h"

namespace qv {
namespace {

// The handler lambdas capture nothing, so they report through this log. SetUp empties it, and
// tests that compare it exactly clear it again where earlier events would interfere.
std::vector<std::string> g_log;
int32_t g_mods = 0;
std::string g_clipboard;

struct Probe {
    std::string name;
    bool consume_keys = false;
};

// Entries read name.event. A pointer entry adds the click count, and an exclamation mark when the
// pointer is outside the node, so b.up1! is a single click's button let go elsewhere. Drag and
// scroll amounts are not logged.
Handlers probe_handlers(Probe* p) {
    Handlers h;
    h.user = p;
    h.on_click = [](void* u) { g_log.push_back(static_cast<Probe*>(u)->name + ".click"); };
    h.on_press = [](void* u) { g_log.push_back(static_cast<Probe*>(u)->name + ".press"); };
    h.on_release = [](void* u) { g_log.push_back(static_cast<Probe*>(u)->name + ".release"); };
    h.on_pointer = [](void* u, const Pointer_Event* e) {
        g_log.push_back(static_cast<Probe*>(u)->name + (e->action == Pointer_Action::Press ? ".down" : ".up") +
                        std::to_string(e->clicks) + (e->inside ? "" : "!"));
    };
    h.on_hover = [](void* u, bool in) { g_log.push_back(static_cast<Probe*>(u)->name + (in ? ".enter" : ".leave")); };
    h.on_key = [](void* u, int32_t key, int32_t) {
        auto* p = static_cast<Probe*>(u);
        g_log.push_back(p->name + ".key" + std::to_string(key));
        return p->consume_keys;
    };
    h.on_char = [](void* u, int32_t cp) { g_log.push_back(static_cast<Probe*>(u)->name + ".char" + std::to_string(cp)); };
    h.on_drag = [](void* u, Vec2) { g_log.push_back(static_cast<Probe*>(u)->name + ".drag"); };
    h.on_scroll = [](void* u, float, float) { g_log.push_back(static_cast<Probe*>(u)->name + ".scroll"); };
    return h;
}

// Absolute placement keeps siblings from shifting one another, so a test can aim at fixed
// coordinates. The offsets count from the parent, which for the root's children means window
// coordinates.
Style sized(float x, float y, float w, float h) {
    Style s;
    s.position = Position::Absolute;
    s.inset.left = px(x);
    s.inset.top = px(y);
    s.width = px(w);
    s.height = px(h);
    return s;
}

// Gives each test a headless 400 by 300 window with one screen whose root fills it. The helpers
// call the window callbacks, which queue input; handlers run when frame() processes it, so a test
// calls frame() before it looks at the log.
class Dispatch : public ::testing::Test {
protected:
    Window* w = nullptr;
    Screen* screen = nullptr;
    Node* root = nullptr;
    // The clock handed to the button callbacks. It moves only when a test adds to it, which makes
    // the intervals between clicks exact.
    double now = 10;

    void SetUp() override {
        g_log.clear();
        g_mods = 0;
        g_clipboard.clear();
        // The modifier and clipboard sources are shared by the whole process, so they are replaced
        // here and put back to their defaults in TearDown.
        input_sources().mods = [](Window*) { return g_mods; };
        input_sources().clipboard_set = [](Window*, std::string_view t) { g_clipboard = std::string(t); };
        w = window_create_headless(400, 300);
        Style rs;
        rs.width = percent(100);
        rs.height = percent(100);
        root = box(nullptr, rs);
        screen = make_screen(root, nullptr, 0, true, false, nullptr, nullptr, nullptr, false);
        window_add_screen(w, screen);
    }
    // Tests with a case loop also call SetUp and TearDown by hand, so this may run again with no
    // window left. The first such SetUp adds a second window beside the framework's, and
    // destroying all windows covers both. The global key hook is cleared because it would
    // otherwise reach the next test.
    void TearDown() override {
        destroy_all_windows();
        input_sources() = Input_Sources{};
        ui_state().global_key_hook = nullptr;
    }

    // The interactable carries the handlers and its child box carries the style. The returned node
    // is the interactable, which is what focus and hit tests are compared with; the box is its
    // first child.
    Node* button(Node* parent, Probe* p, Style st, bool focusable = true) {
        Node* i = interactable(parent, probe_handlers(p), focusable);
        box(i, st);
        return i;
    }

    void move(float x, float y) { window_on_cursor_pos(w, x, y); }
    // The button callback takes no position, so the pointer has to be moved there first.
    void press(float x, float y, int b = 0) {
        move(x, y);
        window_on_mouse_button(w, b, GLFW_PRESS, g_mods, now);
    }
    void release(float x, float y, int b = 0) {
        move(x, y);
        window_on_mouse_button(w, b, GLFW_RELEASE, g_mods, now);
    }
    void key(int k, int mods = 0, int action = GLFW_PRESS) { window_on_key(w, k, 0, action, mods); }
    void frame() { process_input(w); }
};

// Time and distance are both measured between successive presses: 4 px still counts and 5 px does
// not, 0.3 s counts and 0.45 s does not. A fourth quick press stays at three. The clock is not
// reset between cases; the new window is what starts the count afresh.
TEST_F(Dispatch, ClickCountingByTimeAndDistance) {
    struct Step {
        double dt;
        float x;
        int64_t want;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"triple_then_stays_three", {{0, 50, 1}, {0.1, 50, 2}, {0.1, 51, 3}, {0.1, 50, 3}}},
        {"five_px_away_resets", {{0, 50, 1}, {0.1, 55, 1}}},
        {"four_px_counts", {{0, 50, 1}, {0.1, 54, 2}}},
        {"too_slow_resets", {{0, 50, 1}, {0.45, 50, 1}, {0.3, 50, 2}}},
    };
    for (const Case& c : cases) {
        SetUp();
        Probe p{"b"};
        button(root, &p, sized(0, 0, 200, 100));
        for (const Step& s : c.steps) {
            now += s.dt;
            press(s.x, 50);
            frame();
            release(s.x, 50);
            frame();
            ASSERT_GE(g_log.size(), 1u);
            std::string want_down = "b.down" + std::to_string(s.want);
            // The entry is searched for, since the first press also logs hover and press entries.
            // Clearing the log after each step keeps an older count from matching.
            EXPECT_NE(std::find(g_log.begin(), g_log.end(), want_down), g_log.end()) << c.name;
            g_log.clear();
        }
        TearDown();
    }
}

// The whole log is compared, so order matters too. A move of 3 px still clicks, while 5 px turns
// the press into a drag with no click. Released over another button, the pressed one still gets
// its up and release, and the other only sees the hover.
TEST_F(Dispatch, ClickDragAndReleaseElsewhere) {
    struct Case {
        const char* name;
        Vec2 release_at;
        std::vector<std::string> want;
    } cases[] = {
        {"still_click_after_3px", {53, 50}, {"b.down1", "b.enter", "b.press", "b.up1", "b.click", "b.release"}},
        {"drag_after_5px", {55, 50}, {"b.down1", "b.enter", "b.press", "b.drag", "b.up1", "b.release"}},
        {"release_over_other", {300, 250}, {"b.down1", "b.enter", "b.press", "b.leave", "o.enter", "b.drag", "b.up1!", "b.release"}},
    };
    for (const Case& c : cases) {
        SetUp();
        Probe b{"b"}, o{"o"};
        button(root, &b, sized(0, 0, 200, 100));
        button(root, &o, sized(250, 200, 100, 100));
        press(50, 50);
        frame();
        move(c.release_at.x, c.release_at.y);
        frame();
        release(c.release_at.x, c.release_at.y);
        frame();
        EXPECT_EQ(g_log, c.want) << c.name;
        TearDown();
    }
}

// A press on a node that can't take focus clears it, unless the node asks to preserve it. The
// preserving node is pressed first because the plain one leaves no focus to keep.
TEST_F(Dispatch, PressFocusesFocusableAndPreserveFocusKeepsIt) {
    Probe a{"a"}, plain{"p"}, keep{"k"};
    Node* fa = button(root, &a, sized(0, 0, 50, 50));
    button(root, &plain, sized(100, 0, 50, 50), false);
    Node* k = button(root, &keep, sized(200, 0, 50, 50), false);
    node_interactable(k)->handlers.preserve_focus = true;
    press(10, 10), frame(), release(10, 10), frame();
    EXPECT_EQ(w->_input.focused, fa);
    press(210, 10), frame(), release(210, 10), frame();
    EXPECT_EQ(w->_input.focused, fa);
    press(110, 10), frame(), release(110, 10), frame();
    EXPECT_EQ(w->_input.focused, nullptr);
}

// The content box makes the scroll range, which is known only after layout: 400 px of content in a
// 100 px box gives a maximum of 300. A content height of 0 leaves the range to children added by
// the test.
Node* scroller(Node* parent, Style st, float content_h) {
    st.overflow.y = Overflow::Scroll;
    Node* s = box(parent, st);
    Style c;
    c.height = px(content_h);
    c.width = px(10);
    box(s, c);
    return s;
}

// One wheel unit is 48 px and a negative step scrolls down, so -2 gives 96. The cases share one
// tree: the second starts from the 48 left by the first, and 48 - 144 is held at 0. The third
// point lies outside the 100 px inner box but within the outer one.
TEST_F(Dispatch, WheelScrollsTheInnermostScroller) {
    Node* outer = scroller(root, sized(0, 0, 200, 200), 0);
    Style inner_style;
    inner_style.height = px(100);
    inner_style.width = px(100);
    Node* inner = scroller(outer, inner_style, 500);
    Style filler;
    filler.height = px(600);
    box(outer, filler);
    // The scroll limits come from layout, and the wheel could move nothing without them.
    layout_root(root, {400, 300});
    ASSERT_GT(outer->scroll_max.y, 0);
    struct Case {
        Vec2 at;
        float dy;
        Node* moved;
        double want;
    } cases[] = {
        {{50, 50}, -1, inner, 48},
        {{50, 50}, 3, inner, 0},  // wheel up at the top stays at 0
        {{150, 150}, -2, outer, 96},
    };
    for (const Case& c : cases) {
        move(c.at.x, c.at.y);
        window_on_scroll(w, 0, c.dy);
        frame();
        EXPECT_DOUBLE_EQ(c.moved->scroll.y, c.want);
    }
    EXPECT_DOUBLE_EQ(inner->scroll.y, 0);
}

// The thumb covers 0 to 25 at the start, so the press at y 10 grabs it instead of jumping. Moving
// to 47.5 covers 37.5 of the 100 - 25 = 75 px of travel, and 37.5 / 75 * 300 = 150.
TEST_F(Dispatch, ScrollbarDragAndTrackJump) {
    Style st = sized(0, 0, 100, 100);
    st.scrollbar.width = px(10);
    st.scrollbar.min_thumb = 10;
    Node* s = scroller(root, st, 400);
    layout_root(root, {400, 300});
    ASSERT_DOUBLE_EQ(s->scroll_max.y, 300);
    // Track at x 90..100, length 100; thumb 100 * 100 / 400 = 25 long.
    move(95, 10);
    frame();
    EXPECT_EQ(w->_input.cursor_shape, Cursor::Resize_Vertical);
    press(95, 10);
    frame();
    EXPECT_EQ(w->_input.scroll_drag, s);
    move(95, 47.5f);  // 37.5 px of 75 px travel: half way
    frame();
    EXPECT_DOUBLE_EQ(s->scroll.y, 150);
    // No update runs here, so the drag itself has to move the displayed offset along with the
    // target; the thumb follows the pointer without easing.
    EXPECT_DOUBLE_EQ(s->scroll_display.y, 150);
    release(95, 47.5f);
    frame();
    EXPECT_EQ(w->_input.scroll_drag, nullptr);

    // A press on the track below the thumb jumps so the thumb centres on the pointer.
    press(95, 95);
    frame();
    release(95, 95);
    frame();
    // Half the thumb is 12.5, so the raw result is 82.5 / 75 * 300 = 330. The clamp brings it to
    // 300: this close to the end the thumb stops at the edge before it can centre.
    EXPECT_DOUBLE_EQ(s->scroll.y, std::clamp((95.0 - 12.5) / 75.0 * 300.0, 0.0, 300.0));
}

TEST_F(Dispatch, HoverCursorPriority) {
    Style st = sized(0, 0, 100, 100);
    st.scrollbar.width = px(10);
    Node* s = scroller(root, st, 400);
    Probe b{"b"};
    Node* inside = interactable(nullptr, probe_handlers(&b), true);
    // Index 0 puts the button above the tall content box that scroller made, at the top of the
    // view, where the point (20, 20) finds it.
    insert_child(s, inside, 0);
    node_interactable(inside)->cursor = Cursor::Crosshair;
    Style full;
    full.width = px(100);
    // The button is as wide as the scroller, so it reaches under the bar at x 90 to 100. At (95,
    // 10) the bar's cursor must win.
    full.height = px(50);
    box(inside, full);
    struct Case {
        Vec2 at;
        Cursor want;
    } cases[] = {{{95, 10}, Cursor::Resize_Vertical}, {{20, 20}, Cursor::Crosshair}, {{300, 200}, Cursor::Default}};
    for (const Case& c : cases) {
        move(c.at.x, c.at.y);
        frame();
        EXPECT_EQ(w->_input.cursor_shape, c.want);
    }
}

// A key passes the global hook, then the screens' hooks from the higher layer down, then the
// focused node. The first hook to return true ends the journey, as the shortened logs for 66 and
// 290 show.
TEST_F(Dispatch, KeyRoutingOrder) {
    struct Hook_User {
        std::string name;
        bool consume;
    };
    // Static storage keeps these alive until TearDown destroys the screens that hold their
    // addresses.
    static Hook_User low{"low", false}, high{"high", false};
    auto hook = [](void* u, int32_t key, int32_t) {
        auto* h = static_cast<Hook_User*>(u);
        g_log.push_back(h->name + std::to_string(key));
        return h->consume;
    };
    Screen* top = make_screen(box(nullptr, Style{}), nullptr, 5, true, false, &high, hook, nullptr, false);
    window_add_screen(w, top);
    screen->key_hook = hook;
    screen->user = &low;
    Probe f{"f"};
    Node* focus = button(root, &f, sized(0, 0, 10, 10));
    w->_input.focused = focus;
    // Keeps the pointer off the button at the origin, whose hover entry would spoil the exact log.
    move(390, 290);
    ui_state().global_key_hook = [](int32_t key, int32_t) {
        g_log.push_back("global" + std::to_string(key));
        return key == 290;
    };
    struct Case {
        int key;
        bool high_consumes;
        std::vector<std::string> want;
    } cases[] = {
        {65, false, {"global65", "high65", "low65", "f.key65"}},
        {66, true, {"global66", "high66"}},
        {290, false, {"global290"}},
    };
    for (const Case& c : cases) {
        g_log.clear();
        high.consume = c.high_consumes;
        key(c.key);
        frame();
        EXPECT_EQ(g_log, c.want) << c.key;
    }
}

// The focused node's key handler runs before the default action, so Enter and Space each log a key
// and then a click. suppress_defaults stops the click but not the handler, and Escape still clears
// the focus of such a node.
TEST_F(Dispatch, TabEnterSpaceEscapeOnTheFocusedNode) {
    Probe a{"a"}, b{"b"}, c{"c"};
    Node* na = button(root, &a, sized(0, 0, 10, 10));
    Node* nb = button(root, &b, sized(20, 0, 10, 10));
    Node* nc = button(root, &c, sized(40, 0, 10, 10));
    node_interactable(nc)->handlers.suppress_defaults = true;
    w->_input.focused = na;
    key(GLFW_KEY_TAB);
    frame();
    EXPECT_EQ(w->_input.focused, nb);  // once, not twice
    key(GLFW_KEY_TAB, mod_shift);
    frame();
    EXPECT_EQ(w->_input.focused, na);
    g_log.clear();
    key(GLFW_KEY_ENTER);
    key(GLFW_KEY_SPACE);
    frame();
    EXPECT_EQ(g_log, (std::vector<std::string>{"a.key257", "a.click", "a.key32", "a.click"}));
    w->_input.focused = nc;
    g_log.clear();
    key(GLFW_KEY_ENTER);
    frame();
    EXPECT_EQ(g_log, (std::vector<std::string>{"c.key257"}));
    key(GLFW_KEY_ESCAPE);
    frame();
    EXPECT_EQ(w->_input.focused, nullptr);
    key(GLFW_KEY_TAB);  // no focus: Tab focuses the first
    frame();
    EXPECT_EQ(w->_input.focused, na);
    key(-1);  // a key GLFW does not know goes through harmlessly
    frame();
}

TEST_F(Dispatch, HandlersThatDestroyTheirTreeAreNotTouchedAfterwards) {
    struct Rebuild {
        Node* root;
        Probe probe{"r"};
    };
    static Rebuild rb;
    rb.root = root;
    Handlers h;
    h.user = &rb;
    // Press rebuilds the whole screen tree: the pressed node is gone before the release.
    h.on_press = [](void* u) {
        auto* r = static_cast<Rebuild*>(u);
        clear_children(r->root);
        // The replacement covers the same spot, so the later release lands on a node that never
        // saw the press. Only a press and release on one and the same node may click.
        Node* fresh = interactable(r->root, probe_handlers(&r->probe), true);
        box(fresh, sized(0, 0, 200, 200));
    };
    h.on_click = [](void*) { g_log.push_back("old.click"); };
    Node* i = interactable(root, h, true);
    box(i, sized(0, 0, 200, 200));
    press(50, 50);
    // The wheel step is queued in the same frame as the press, so that frame has to route it too
    // although the handler replaces the tree.
    window_on_scroll(w, 0, 1);
    frame();
    release(50, 50);
    frame();
    // The old node never clicks; the new one was not pressed, so it does not click either.
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "old.click"), 0);
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "r.click"), 0);
}

// A click is normally followed by a release on the same node. Here the click handler destroys that
// node, so the dispatcher must notice before it makes the second call.
TEST_F(Dispatch, ClickHandlerDestroyingThePressedNodeSkipsItsRelease) {
    // The lambda captures nothing, so it can reach the node only through a static.
    static Node* self = nullptr;
    Handlers h;
    h.on_click = [](void*) {
        g_log.push_back("click");
        destroy_node(self);
    };
    h.on_release = [](void*) { g_log.push_back("release"); };
    self = interactable(root, h, true);
    box(self, sized(0, 0, 50, 50));
    press(10, 10), frame(), release(10, 10), frame();
    EXPECT_EQ(g_log, (std::vector<std::string>{"click"}));
}

// The hidden screen has a hook of its own that would leave a mark in the list, so the exact count
// also shows it was passed over. Paths beyond drop_max_paths are dropped.
TEST_F(Dispatch, DropsGoToAVisibleScreenOnly) {
    static std::vector<std::string> got;
    got.clear();
    screen->hidden = true;
    Screen* shown = make_screen(box(nullptr, Style{}), nullptr, 1, false, false, nullptr, nullptr,
                                [](void*, std::span<const std::string_view> paths) {
                                    // The views are copied into strings because the checks read
                                    // them after the hook has returned.
                                    for (auto p : paths) got.emplace_back(p);
                                },
                                false);
    screen->drop_hook = [](void*, std::span<const std::string_view>) { got.push_back("hidden!"); };
    window_add_screen(w, shown);
    std::vector<std::string> paths;
    for (int i = 0; i < 5000; ++i) paths.push_back("/tmp/file" + std::to_string(i));
    paths.insert(paths.begin() + 1, std::string(5000, 'x'));  // too long for an entry: skipped
    // These pointers refer to the strings in paths, which must not change until the drop callback
    // has returned.
    std::vector<const char*> ptrs;
    for (auto& p : paths) ptrs.push_back(p.c_str());
    window_on_drop(w, ptrs);
    frame();
    ASSERT_EQ(got.size(), size_t(drop_max_paths));
    EXPECT_EQ(got[0], "/tmp/file0");
    // The overlong path stood between these two; it was left out without using up a slot.
    EXPECT_EQ(got[1], "/tmp/file1");
    EXPECT_EQ(w->_input.drop_count, 0);
}

// Pointer events stop at a fixed queue size, while each of the 1000 rounds adds one key and one
// character to the typed queue, which keeps all 2000. Losing a pointer event is tolerated here;
// losing typed text is not.
TEST_F(Dispatch, PointerFloodsStayBoundedAndTypedBurstsArriveWhole) {
    Probe f{"f"};
    w->_input.focused = button(root, &f, sized(0, 0, 10, 10));
    move(390, 290);
    std::vector<std::string> want;
    for (int i = 0; i < 1000; ++i) {
        // Right and middle buttons: a left press on nothing would take the focus away.
        window_on_mouse_button(w, 1 + i % 2, i % 4 < 2 ? GLFW_PRESS : GLFW_RELEASE, 0, now);
        int k = GLFW_KEY_A + i % 26;
        window_on_key(w, k, 0, GLFW_PRESS, 0);
        window_on_key(w, 65, 0, GLFW_RELEASE, mod_shift);  // releases are not queued
        window_on_char(w, uint32_t('a' + i % 26));
        want.push_back("f.key" + std::to_string(k));
        want.push_back("f.char" + std::to_string('a' + i % 26));
    }
    window_on_mouse_button(w, 7, GLFW_PRESS, 0, now);  // unknown button: only mods
    EXPECT_EQ(w->_input.pointer_event_count, pointer_queue_size);
    EXPECT_EQ(w->_input.typed_events.size(), 2000u);
    // The last key release in the loop left mod_shift set, so 0 shows that the unknown button
    // still updated the modifiers.
    EXPECT_EQ(w->_input.mods, 0);
    g_log.clear();
    frame();
    EXPECT_EQ(w->_input.pointer_event_count, 0);
    EXPECT_TRUE(w->_input.typed_events.empty());
    std::vector<std::string> typed;
    for (const std::string& e : g_log)
        if (e.starts_with("f.key") || e.starts_with("f.char")) typed.push_back(e);
    EXPECT_EQ(typed, want);
}

// A key handler that moves the focus sends the characters after it to the new node, and those
// before it to the old one: each character goes where the focus is at its turn.
TEST_F(Dispatch, KeysAndCharactersInterleaveInTypedOrder) {
    Probe a{"a"}, b{"b"};
    Node* na = button(root, &a, sized(0, 0, 10, 10));
    button(root, &b, sized(20, 0, 10, 10));
    w->_input.focused = na;
    move(390, 290);
    window_on_char(w, 'x');
    // The node that has the focus gets the Tab key itself before the focus moves, hence a.key258
    // and then b.char121.
    key(GLFW_KEY_TAB);  // focus moves to b
    window_on_char(w, 'y');
    key(GLFW_KEY_A, 0, GLFW_REPEAT);
    window_on_char(w, 'z');
    g_log.clear();
    frame();
    EXPECT_EQ(g_log, (std::vector<std::string>{"a.char120", "a.key258", "b.char121", "b.key65", "b.char122"}));
    // Events pushed by a handler wait for the next frame.
    static Window* win;
    win = w;
    ui_state().global_key_hook = [](int32_t key, int32_t) {
        // This adds to the typed queue while the frame is working through it. The q must stay out
        // of the current frame's log and turn up in the next.
        if (key == GLFW_KEY_F1) window_on_char(win, 'q');
        return false;
    };
    key(GLFW_KEY_F1);
    g_log.clear();
    frame();
    EXPECT_EQ(g_log, (std::vector<std::string>{"b.key290"}));
    g_log.clear();
    frame();
    EXPECT_EQ(g_log, (std::vector<std::string>{"b.char113"}));
}

// No frame runs in this test: whatever it sees was stored by the callbacks themselves. Button
// state and modifiers change at once, and a key release updates the modifiers without being
// queued.
TEST_F(Dispatch, CallbacksRecordWithoutActing) {
    window_on_mouse_button(w, 1, GLFW_PRESS, mod_alt, now);
    EXPECT_EQ(w->_input.pointer_event_count, 1);
    EXPECT_TRUE(w->_input.mouse_down[1]);
    EXPECT_FALSE(w->_input.mouse_pressed);
    EXPECT_EQ(w->_input.mods, mod_alt);
    window_on_key(w, GLFW_KEY_A, 0, GLFW_RELEASE, mod_shift | mod_control);
    EXPECT_TRUE(w->_input.typed_events.empty());
    EXPECT_EQ(w->_input.mods, mod_shift | mod_control);
    window_on_key(w, GLFW_KEY_A, 0, GLFW_REPEAT, 0);
    ASSERT_EQ(w->_input.typed_events.size(), 1u);
    EXPECT_EQ(w->_input.typed_events[0].key.action, GLFW_REPEAT);
    // One NaN axis discards the whole step, including the valid 1 on the other axis. Were it
    // added, the sum would stay NaN.
    window_on_scroll(w, 1, std::nan(""));
    EXPECT_EQ(w->_input.scroll, (Vec2{0, 0}));
    w->_zoom = 2;
    // Window coordinates are divided by the zoom, so 100, 50 at zoom 2 is stored as 50, 25.
    window_on_cursor_pos(w, 100, 50);
    EXPECT_EQ(w->_input.mouse, (Vec2{50, 25}));
    w->_zoom = 1;
}

// The window may not see the button released once it has lost focus, so press, hover and button
// state end inside the callback, with no frame needed. The focused node stays for when the window
// is active again.
TEST_F(Dispatch, FocusLossEndsDragsAndHoverButKeepsFocus) {
    Probe b{"b"};
    Node* n = button(root, &b, sized(0, 0, 100, 100));
    press(10, 10);
    frame();
    ASSERT_EQ(w->_input.pressed, n);
    window_on_focus(w, false, {});
    EXPECT_EQ(w->_input.hovered, nullptr);
    EXPECT_EQ(w->_input.pressed, nullptr);
    EXPECT_FALSE(w->_input.mouse_down[0]);
    EXPECT_EQ(w->_input.focused, n);
}

// The quarter turn about the centre makes the 100 by 20 box cover x 140 to 160 and y 60 to 160. So
// (150, 140) now hits, and (110, 110), inside the box before the turn, misses.
TEST_F(Dispatch, RotatedButtonIsHitWhereItIsDrawn) {
    Probe b{"b"};
    Style st = sized(100, 100, 100, 20);
    st.transform.rotate = 3.14159265f / 2;  // a vertical bar centred on (150, 110)
    button(root, &b, st);
    layout_root(root, {400, 300});
    EXPECT_EQ(ui_hit_test_layers(w, {150, 140}).interactable, root->_children[0]);
    EXPECT_EQ(ui_hit_test_layers(w, {110, 110}).interactable, nullptr);
}

TEST_F(Dispatch, TransformedAndAnimatedButtonsAreHitWhereDrawn) {
    Style holder = sized(0, 0, 50, 50);
    Node* h = box(root, holder);
    Probe b{"b"}, p{"p"};
    Style moved;
    moved.width = px(20);
    moved.height = px(20);
    moved.transform.translate = {200, 100};  // drawn far outside its parent
    Node* far = button(h, &b, moved);
    layout_root(root, {400, 300});
    // The drawn square spans 200 to 220 by 100 to 120 while its parent ends at 50. The search must
    // not give up on a subtree because the point is outside the parent.
    EXPECT_EQ(ui_hit_test_layers(w, {210, 110}).interactable, far);

    // A panel given a transform after layout (its slide-in) is hit where it is drawn too.
    Style plain;
    plain.width = px(20);
    plain.height = px(20);
    Node* h2 = box(root, sized(0, 100, 50, 50));
    Node* anim_button = button(h2, &p, plain);
    layout_root(root, {400, 300});
    Node* panel = anim_button->_children[0];
    // The style is written directly and no layout follows, so hit testing has to go by the new
    // transform: the panel's x range of 0 to 20 becomes 100 to 120.
    node_box(panel)->style.transform.translate = {100, 0};
    node_bounds_unbounded(panel);
    EXPECT_EQ(ui_hit_test_layers(w, {110, 110}).interactable, anim_button);
}

TEST_F(Dispatch, ScrolledVirtualListRowsAreHit) {
    struct Rows {
        Probe probe{"row"};
    };
    static Rows rows;
    Virtual_List_Options o;
    o.count = 1000;
    o.row_height = 20;
    o.user = &rows;
    // Rows are returned without a parent and the list adopts them, which is why the hit row's
    // parent is the list.
    o.build = [](void* u, int64_t) {
        Node* i = interactable(nullptr, probe_handlers(&static_cast<Rows*>(u)->probe), true);
        Style s;
        s.width = percent(100);
        s.height = px(20);
        box(i, s);
        return i;
    };
    Node* list = virtual_list(sized(0, 0, 200, 200), o);
    insert_child(root, list);
    layout_root(root, {400, 300});
    list->scroll.y = 5000;
    update_node(root, 1);  // eases most of the way
    // Setting the displayed offset by hand removes what is left of the easing, so the second
    // update places the rows for exactly 5000. Pointer y 150 is then content y 5150, inside item
    // 257.
    list->scroll_display.y = 5000;
    update_node(root, 0.016f);
    Hit_Result h = ui_hit_test_layers(w, {50, 150});
    ASSERT_NE(h.interactable, nullptr);
    EXPECT_EQ(h.interactable->_parent, list);
    EXPECT_EQ(h.scroll_target, list);
    EXPECT_NEAR(h.interactable->rect.y, 140, 0.01);  // item 257 sits at 257 * 20 - 5000 = 140
}

// The 50 px button overflows a clip of no height. An empty clip has to hide everything, not count
// as no clip at all.
TEST_F(Dispatch, ZeroHeightClipHidesTheSubtree) {
    Style clip = sized(0, 0, 100, 0);
    clip.overflow.y = Overflow::Hidden;
    Node* c = box(root, clip);
    Probe b{"b"};
    Node* i = interactable(c, probe_handlers(&b), true);
    Style big;
    big.width = px(50);
    big.height = px(50);
    box(i, big);
    layout_root(root, {400, 300});
    EXPECT_EQ(ui_hit_test_layers(w, {10, 10}).interactable, nullptr);
}

// ---- focus traversal

class Focus : public Dispatch {};

// Lower indexes come first and equal ones keep tree order: 0 is n[1], the two 1s are n[2] and
// n[3], 2 is n[0], and then it wraps. Index -1, disabled nodes and nodes that can't take focus are
// passed over.
TEST_F(Focus, TabOrderByIndexThenTreeOrder) {
    Probe p[5] = {{"a"}, {"b"}, {"c"}, {"d"}, {"e"}};
    int32_t idx[5] = {2, 0, 1, 1, -1};
    Node* n[5];
    for (int i = 0; i < 5; ++i) {
        n[i] = button(root, &p[i], sized(float(i) * 20, 0, 10, 10));
        node_interactable(n[i])->tab_index = idx[i];
    }
    Probe dis{"dis"}, nf{"nf"};
    node_interactable(button(root, &dis, sized(0, 50, 10, 10)))->disabled = true;
    button(root, &nf, sized(20, 50, 10, 10), false);
    std::vector<Node*> order;
    w->_input.focused = nullptr;
    for (int i = 0; i < 5; ++i) {
        focus_next(w, false);
        order.push_back(w->_input.focused);
    }
    EXPECT_EQ(order, (std::vector<Node*>{n[1], n[2], n[3], n[0], n[1]}));
    w->_input.focused = nullptr;
    focus_next(w, true);
    EXPECT_EQ(w->_input.focused, n[0]);  // Shift+Tab with no focus: the last
}

// An exclusive box takes the Tab order for itself: from outside, the focus enters it and then
// circles between its two buttons.
TEST_F(Focus, TabExclusiveBoxCapturesAndOverlayComesFirst) {
    Probe out{"out"}, in1{"in1"}, in2{"in2"}, ov{"ov"};
    Node* outside = button(root, &out, sized(0, 0, 10, 10));
    Style popup_style = sized(100, 100, 100, 100);
    popup_style.tab_exclusive = true;
    Node* popup = box(root, popup_style);
    Node* a = button(popup, &in1, Style{});
    Node* b = button(popup, &in2, Style{});
    w->_input.focused = outside;
    focus_next(w, false);
    EXPECT_EQ(w->_input.focused, a);
    focus_next(w, false);
    EXPECT_EQ(w->_input.focused, b);
    focus_next(w, false);
    EXPECT_EQ(w->_input.focused, a);

    // Without exclusive boxes the overlay's focusables come before the root's.
    set_display(popup, Display::None);
    screen->overlay = box(nullptr, Style{});
    // The overlay is assigned to a screen already in the window, so its nodes have to be given the
    // window by hand.
    set_subtree_window(screen->overlay, w);
    Node* o = button(screen->overlay, &ov, Style{});
    w->_input.focused = nullptr;
    focus_next(w, false);
    EXPECT_EQ(w->_input.focused, o);
    focus_next(w, false);
    EXPECT_EQ(w->_input.focused, outside);
    // A focused node inside a hidden subtree: the next Tab starts from the first.
    w->_input.focused = a;
    // The focused node is not in the current order, so there is no position to step from.
    focus_next(w, false);
    EXPECT_EQ(w->_input.focused, o);
}

// Neither call names a window, and null clears the focus.
TEST_F(Focus, SetFocusAndFocusedNode) {
    Probe p{"p"};
    Node* n = button(root, &p, sized(0, 0, 10, 10));
    set_focus(n);
    EXPECT_EQ(focused_node(), n);
    set_focus(nullptr);
    EXPECT_EQ(focused_node(), nullptr);
}

// ---- updates

TEST(Update, ScrollEasingAndSnap) {
    struct Case {
        DVec2 from, to;
        DVec2 want;
    } cases[] = {
        {{0, 0}, {0, 100}, {0, 100 * (1 - std::exp(-22 * 0.016))}},
        {{0, 0}, {0.04, 0.04}, {0.04, 0.04}},
        {{0, 0}, {10, 0.04}, {10 * (1 - std::exp(-22 * 0.016)), 0.04 * (1 - std::exp(-22 * 0.016))}},
    };
    for (const Case& c : cases) {
        Node* n = box(nullptr, Style{});
        n->scroll_display = c.from;
        n->scroll = c.to;
        update_node(n, 0.016f);
        EXPECT_NEAR(n->scroll_display.x, c.want.x, 1e-5);
        EXPECT_NEAR(n->scroll_display.y, c.want.y, 1e-5);
        destroy_node(n);
    }
}

TEST(Update, CustomUpdateGetsTheFrameTime) {
    static std::vector<float> seen;
    seen.clear();
    Node* r = box(nullptr, Style{});
    Custom_Data d;
    d.update = [](void*, float dt) { seen.push_back(dt); };
    custom(box(r, Style{}), d);
    update_node(r, 0.02f);
    EXPECT_EQ(seen, std::vector<float>{0.02f});
    destroy_node(r);
}

// Each tick records its tag; tag 'A' also builds a child tick 'C' under itself once, and tag 'N'
// walks a detached tree of its own from inside the walk.
struct Tick_Log {
    std::string order;
    // Cleared once C has been built under it, so later walks add no more.
    Node* host = nullptr;
    Node* nested_tree = nullptr;
};
Tick_Log* g_ticks = nullptr;

Node* tick_node(Node* parent, char tag);

void tick_update(void* user, float) {
    // The user pointer holds the tag itself, not an address, so it must never be followed.
    char tag = char(reinterpret_cast<intptr_t>(user));
    g_ticks->order += tag;
    if (tag == 'A' && g_ticks->host) {
        // This grows the child list of the very node being walked; the walk must still visit the
        // new child in the same pass.
        tick_node(g_ticks->host, 'C');
        g_ticks->host = nullptr;
    }
    // Starts a second walk inside the first, which must then carry on from where it was.
    if (tag == 'N' && g_ticks->nested_tree) update_node(g_ticks->nested_tree, 0.01f);
}

Node* tick_node(Node* parent, char tag) {
    Custom_Data d;
    d.user = reinterpret_cast<void*>(intptr_t(tag));
    d.update = tick_update;
    return custom(parent, d);
}

// Expected is A, its new child C, then N with the detached x and y inside its tick, then Z. M and
// G must be missing, since one was detached and the other destroyed before the walk.
TEST(Update, WalkReachesEveryTickInPreOrderAndChildrenAddedByTheirParentsTick) {
    Tick_Log log;
    g_ticks = &log;
    // r ── b1 ── b2 ── b3 ── A (adds C under itself)
    //   │            └─ N (walks the detached tree: x ── y)
    //   ├─ moved (detached before the walk)   ├─ gone (destroyed before the walk)
    //   └─ b4 ── Z, gliding scroll deep in b4
    Node* r = box(nullptr, Style{});
    Node* b1 = box(r, Style{});
    Node* b2 = box(b1, Style{});
    Node* b3 = box(b2, Style{});
    log.host = tick_node(b3, 'A');
    tick_node(b2, 'N');
    Node* moved = tick_node(r, 'M');
    destroy_node(tick_node(r, 'G'));
    Node* b4 = box(r, Style{});
    // Two plain boxes down, with no tick on either: easing has to reach a scrolled node even where
    // nothing asks for updates.
    Node* glide = box(box(b4, Style{}), Style{});
    glide->scroll = {0, 100};
    tick_node(b4, 'Z');
    log.nested_tree = tick_node(nullptr, 'x');
    tick_node(log.nested_tree, 'y');
    detach_from_parent(moved);

    update_node(r, 0.016f);
    EXPECT_EQ(log.order, "ACNxyZ");
    EXPECT_GT(glide->scroll_display.y, 1.0);
    EXPECT_LT(glide->scroll_display.y, 100.0);

    log.order.clear();
    update_node(r, 0.016f);
    EXPECT_EQ(log.order, "ACNxyZ");  // C stays, A adds no more

    // The moved node and the nested tree are not under r, so destroying r would leave them behind.
    destroy_node(moved);
    destroy_node(log.nested_tree);
    destroy_node(r);
    // The log is a local of this test, so the global pointer must not outlive it.
    g_ticks = nullptr;
}

// The flag depends on an update function being present, not on the node being a custom one.
TEST(Update, OnlyNodesWithAnUpdateTick) {
    Custom_Data drawn;  // a custom node without an update
    Node* r = box(nullptr, Style{});
    EXPECT_FALSE(r->_ticks);
    EXPECT_FALSE(custom(r, drawn)->_ticks);
    EXPECT_TRUE(tick_node(r, 'T')->_ticks);
    destroy_node(r);
}

}  // namespace
}  // namespace qv
