/*
 * Builds small node trees by hand and checks how editing them keeps parent links, child order,
 * dirty flags and window references consistent. A tree without a window is freed with destroy_node
 * on its root, while one handed to a window through make_screen and window_add_screen goes when
 * destroy_window_now runs. Where a test asks whether an edit marks nodes dirty, layout_root runs
 * first to clear the flags, so the edit alone can have set them again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/layout.h"
#include "ui/node.h"
#include "ui/window.h"

namespace qv {
namespace {

// Returns a copy, so a comparison works on a snapshot of the child list and cannot alter the node.
std::vector<Node*> kids(Node* n) { return n->_children; }

TEST(Node, InsertUnderOwnDescendantIsRefused) {
    Node* a = box(nullptr, Style{});
    Node* b = box(a, Style{});
    Node* c = box(b, Style{});
    // The tree is a > b > c. Putting a under c, b under itself or b under c would each close a
    // loop that no walk from the root could leave, so the calls must change nothing on either
    // side.
    insert_child(c, a);
    insert_child(b, b);
    insert_child(c, b);
    EXPECT_EQ(a->_parent, nullptr);
    EXPECT_EQ(kids(a), std::vector<Node*>{b});
    EXPECT_EQ(kids(b), std::vector<Node*>{c});
    EXPECT_TRUE(kids(c).empty());
    // A null parent or a null child is accepted and does nothing; a stays a root and is still
    // freed below.
    insert_child(nullptr, a);
    insert_child(a, nullptr);
    destroy_node(a);
}

TEST(Node, ReinsertingMovesToTheEndKeepingTheOthersInOrder) {
    Node* p = box(nullptr, Style{});
    Node* x = box(p, Style{});
    Node* y = box(p, Style{});
    Node* z = box(p, Style{});
    // Without an index the child goes to the end. x already sits under p, so it is taken out first
    // and the list becomes y, z, x rather than holding x twice.
    insert_child(p, x);
    EXPECT_EQ(kids(p), (std::vector<Node*>{y, z, x}));
    insert_child(p, z, 0);
    EXPECT_EQ(kids(p), (std::vector<Node*>{z, y, x}));
    // An index past the end is treated as the end: z, y, x becomes z, x, y.
    insert_child(p, y, 99);
    EXPECT_EQ(kids(p), (std::vector<Node*>{z, x, y}));
    destroy_node(p);
}

TEST(Node, MovingMarksBothParentsDirty) {
    Node* root = box(nullptr, Style{});
    Node* a = box(root, Style{});
    Node* b = box(root, Style{});
    Node* leaf = box(a, Style{});
    layout_root(root, {100, 100});
    // If layout left the flag set, the expectations after the move would hold without insert_child
    // doing anything, so the test stops here.
    ASSERT_FALSE(a->_dirty);
    insert_child(b, leaf);
    EXPECT_TRUE(a->_dirty);
    EXPECT_TRUE(b->_dirty);
    EXPECT_TRUE(root->_dirty);
    // Clears the flags again, so that the detach below is what marks b and root.
    layout_root(root, {100, 100});
    detach_from_parent(leaf);
    EXPECT_TRUE(b->_dirty && root->_dirty);
    EXPECT_EQ(leaf->_parent, nullptr);
    // After the detach leaf belongs to no tree, so destroying root would not reach it and it needs
    // its own call.
    destroy_node(leaf);
    destroy_node(root);
}

// Holds the order of destroy calls in a function-local static, which lets the callbacks below
// append to it without capturing anything.
struct Destroy_Log {
    static std::vector<std::string>& log() {
        static std::vector<std::string> l;
        return l;
    }
};

TEST(Node, DestroyOrderParentFirstCustomDestroyAfterChildren) {
    // The log outlives a single run of the test, so entries left by a repeated run have to go
    // first.
    Destroy_Log::log().clear();
    Node* root = box(nullptr, Style{});
    root->on_destroy = [](Node*) { Destroy_Log::log().push_back("root"); };
    // Custom_Data carries only a pointer to this string, which must still be valid when destroy
    // runs; being static, it is.
    static std::string custom_name = "custom.destroy";
    Custom_Data d;
    d.user = &custom_name;
    d.destroy = [](void* u) { Destroy_Log::log().push_back(*static_cast<std::string*>(u)); };
    Node* c = custom(root, d);
    c->on_destroy = [](Node*) { Destroy_Log::log().push_back("custom"); };
    Node* child = box(c, Style{});
    child->on_destroy = [](Node*) { Destroy_Log::log().push_back("child"); };
    // on_destroy runs from the parent down: root, custom, child. The custom node's own destroy
    // comes last, so its user data is still there while its children are being torn down.
    destroy_node(root);
    EXPECT_EQ(Destroy_Log::log(), (std::vector<std::string>{"root", "custom", "child", "custom.destroy"}));
}

TEST(Node, DestroyForgetsEveryInputReference) {
    Window* w = window_create_headless(200, 100);
    Node* root = box(nullptr, Style{});
    Screen* s = make_screen(root, nullptr, 0, true, false, nullptr, nullptr, nullptr, false);
    window_add_screen(w, s);
    Node* i = interactable(root, Handlers{}, true);
    // The text sits two levels below i. Destroying i must therefore also clear references to nodes
    // deeper in its subtree, not just those to i itself.
    Node* t = text(box(i, Style{}), "hello", Text_Style{});
    Input_State& in = w->_input;
    in.hovered = in.pressed = in.focused = i;
    in.pointer_tracks[1].press_node = i;
    // The first child of root is i, so both scroll references point at the node about to be
    // destroyed.
    in.scroll_drag = in.pan_scroll = root->_children[0];
    in.text_selected_node = t;
    node_text(t)->selection_active = true;
    destroy_node(i);
    EXPECT_EQ(in.hovered, nullptr);
    EXPECT_EQ(in.pressed, nullptr);
    EXPECT_EQ(in.focused, nullptr);
    EXPECT_EQ(in.pointer_tracks[1].press_node, nullptr);
    EXPECT_EQ(in.scroll_drag, nullptr);
    EXPECT_EQ(in.pan_scroll, nullptr);
    EXPECT_EQ(in.text_selected_node, nullptr);
    destroy_window_now(w);
}

TEST(Node, MovingAFocusedSubtreeToAnotherWindowClearsTheFirst) {
    Window* w1 = window_create_headless(100, 100);
    Window* w2 = window_create_headless(100, 100);
    Node* r1 = box(nullptr, Style{});
    Node* r2 = box(nullptr, Style{});
    window_add_screen(w1, make_screen(r1, nullptr, 0, true, false, nullptr, nullptr, nullptr, false));
    window_add_screen(w2, make_screen(r2, nullptr, 0, true, false, nullptr, nullptr, nullptr, false));
    Node* group = box(r1, Style{});
    Node* button = interactable(group, Handlers{}, true);
    EXPECT_EQ(button->_window, w1);
    w1->_input.focused = button;
    w1->_input.hovered = button;
    // Only group is named in the call, but focus and hover are on button below it. The move has to
    // go through the whole subtree, dropping the first window's references and setting _window to
    // w2 on the descendants too.
    insert_child(r2, group);
    EXPECT_EQ(w1->_input.focused, nullptr);
    EXPECT_EQ(w1->_input.hovered, nullptr);
    EXPECT_EQ(button->_window, w2);
    destroy_window_now(w1);
    destroy_window_now(w2);
}

TEST(Node, SetTextOnlyForTextNodesAndClearsTheSelection) {
    Window* w = window_create_headless(100, 100);
    Node* root = box(nullptr, Style{});
    window_add_screen(w, make_screen(root, nullptr, 0, true, false, nullptr, nullptr, nullptr, false));
    Node* t = text(root, "one", Text_Style{});
    set_text(root, "ignored");  // a box: nothing
    EXPECT_EQ(node_text(t)->text, "one");
    w->_input.text_selected_node = t;
    w->_input.text_select_moved = true;
    // Clears the dirty flag set while the tree was built, so the check on root below shows the
    // effect of set_text.
    layout_root(root, {100, 100});
    set_text(t, "two\nlines");
    EXPECT_EQ(node_text(t)->text, "two\nlines");
    EXPECT_TRUE(node_text(t)->has_newline);
    // A layout_width of -1 is what set_text leaves behind, so no width measured for the old text
    // is kept.
    EXPECT_FLOAT_EQ(node_text(t)->layout_width, -1);
    EXPECT_EQ(w->_input.text_selected_node, nullptr);
    EXPECT_FALSE(w->_input.text_select_moved);
    EXPECT_TRUE(root->_dirty);
    destroy_window_now(w);
}

TEST(Node, SetTextStyleMarksDirtyAndCopiesColours) {
    Node* root = box(nullptr, Style{});
    Node* t = text(root, "x", Text_Style{});
    layout_root(root, {100, 100});
    Text_Style st;
    st.color = Color{0.5f, 0.5f, 0.5f, 1};
    st.wrap = Text_Wrap::None;
    set_text_style(t, st);
    EXPECT_TRUE(t->_dirty);
    EXPECT_TRUE(root->_dirty);
    // The colour is held in ctx as well as in the style, and set_text_style has to update both.
    EXPECT_EQ(t->ctx.color, (Color{0.5f, 0.5f, 0.5f, 1}));
    destroy_node(root);
}

TEST(Node, SetDisplayLooksThroughInteractables) {
    Node* root = box(nullptr, Style{});
    Node* i = interactable(root, Handlers{}, false);
    Node* content = box(i, Style{});
    layout_root(root, {100, 100});
    // The interactable has no display of its own here: the value lands in the style of the box
    // inside it.
    set_display(i, Display::None);
    EXPECT_EQ(node_box(content)->style.display, Display::None);
    EXPECT_TRUE(root->_dirty);
    layout_root(root, {100, 100});
    // Setting the value it already has must not mark anything dirty, which saves a needless
    // layout.
    set_display(i, Display::None);
    EXPECT_FALSE(root->_dirty);
    destroy_node(root);
}

TEST(Node, BuildersFillTheirVariant) {
    Node* img = image(nullptr, Texture{7, 4, 4}, Image_Style{});
    EXPECT_EQ(node_kind(img), Node_Kind::Image);
    EXPECT_EQ(node_image(img)->style.tint, (Color{1, 1, 1, 1}));
    Image_Style tinted;
    tinted.tint = {1, 0, 0, 0.5f};
    Node* img2 = image(nullptr, Texture{}, tinted);
    EXPECT_EQ(node_image(img2)->style.tint, tinted.tint);
    Node* i = interactable(Handlers{}, true, true, 3, Cursor::Text);
    EXPECT_EQ(node_interactable(i)->tab_index, 3);
    EXPECT_TRUE(node_interactable(i)->disabled);
    // This overload adopts nodes that were built without a parent, so destroying b frees both
    // images and the interactable.
    Node* b = box(Style{}, {img, img2, i});
    EXPECT_EQ(b->_children.size(), 3u);
    EXPECT_EQ(img->_parent, b);
    destroy_node(b);
}

TEST(Node, DeepTreesDestroyWithoutRecursion) {
    Node* root = box(nullptr, Style{});
    Node* n = root;
    // Builds a chain 5000 levels deep. There is nothing to compare: the test passes when marking
    // and destroying both return without exhausting the stack.
    for (int i = 0; i < 5000; ++i) n = box(n, Style{});
    mark_subtree_dirty(root);
    destroy_node(root);
}

}  // namespace
}  // namespace qv
