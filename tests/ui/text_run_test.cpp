/*
 * Checks text runs, which are created and queried directly, and text nodes, which get their size
 * from flex layout. A run answers for the x position of a byte offset and is laid out again when
 * the font generation moves on. Node queries use the lines left by the latest layout_root. Runs
 * are freed by text_run_destroy, nodes with their root.
 */
#include <gtest/gtest.h>

#include "text_fixture.h"
#include "ui/canvas.h"
#include "ui/layout.h"
#include "ui/text_layout.h"

namespace qv {
namespace {

using test::Text_Fonts;

TEST(TextRun, CreatesWithDefaultsAndMeasuresPrefixes) {
    auto& f = Text_Fonts::get();
    // Zeros ask for the defaults checked below, such as size 1 and weight 400.
    Text_Run* run = text_run_create("a\tbc", &f.mono, 0, 0, 0);
    EXPECT_EQ(run->ctx.size, 1);
    EXPECT_EQ(run->ctx.weight, 400);
    EXPECT_EQ(run->ctx.line_height, 1.5f);
    EXPECT_EQ(run->ctx.color, (Color{1, 1, 1, 1}));
    text_run_destroy(run);

    run = text_run_create("a\tbc", &f.mono, 10, 400, 0);
    ASSERT_EQ(run->data.lines.size(), 1u);
    float a = hinted_advance(run->data, run->data.shaped[0], 10);
    EXPECT_EQ(text_run_x_of(run, 0), 0);
    EXPECT_FLOAT_EQ(text_run_x_of(run, 1), a);
    EXPECT_FLOAT_EQ(text_run_x_of(run, 2), a + 20) << "a tab is twice the size";
    // An offset past the end gives the full width: three letters and a 20 px tab at size 10.
    EXPECT_FLOAT_EQ(text_run_x_of(run, 99), 3 * a + 20);
    EXPECT_EQ(text_run_x_of(nullptr, 3), 0);
    text_run_destroy(nullptr);

    // Laid out again only when the fonts change.
    const Shaped_Item* items = run->data.shaped.data();
    text_run_layout(run);
    EXPECT_EQ(run->data.shaped.data(), items);
    invalidate_fonts();
    text_run_layout(run);
    EXPECT_EQ(run->data.font_generation, font_state().font_generation);
    text_run_destroy(run);
}

TEST(TextRun, TextNodesAreMeasuredByFlexLayout) {
    auto& f = Text_Fonts::get();
    fonts_init();
    Node* root = box(nullptr, Style{});
    Text_Style ts;
    ts.font = &f.mono;
    ts.size = px(10);
    ts.wrap = Text_Wrap::Word;
    Node* t = text(root, "one two three four", ts);
    layout_root(root, {400, 300});
    Text_Data* d = node_text(t);
    ASSERT_EQ(d->lines.size(), 1u);
    EXPECT_FLOAT_EQ(t->measured.x, d->intrinsic.x);
    EXPECT_GT(t->measured.y, 10);
    // A narrow parent wraps it (a size change marks the trees, as a window resize does).
    mark_subtree_dirty(root);
    layout_root(root, {60, 300});
    EXPECT_GT(node_text(t)->lines.size(), 1u);
    EXPECT_EQ(text_index_at_point(t, {0, 0}), 0);
    EXPECT_EQ(text_index_at_point(root, {0, 0}), 0);
    // Byte 5 is the w of "two", which spans 4 to 7; the wrapping above does not change byte
    // offsets.
    EXPECT_EQ(text_word_range_at(t, 5), (std::pair<int64_t, int64_t>{4, 7}));
    destroy_node(root);
}

}  // namespace
}  // namespace qv
