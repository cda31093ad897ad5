// An edited text reshaped only around the edit gives exactly what shaping it whole gives: items,
// marks, x of every byte and the width, in a font whose contextual alternates join operators.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "text_fixture.h"
#include "ui/canvas.h"
#include "ui/text_layout.h"

namespace qv {
namespace {

using test::Text_Fonts;

// Shapes the text from scratch in a payload of its own, so no earlier shaping can be reused. The
// items are copied out because the payload and its HarfBuzz buffer go away on return. Their font
// pointers still point into `set`, which has to outlive the result.
std::vector<Shaped_Item> shaped_whole(const Font_Set* set, std::string_view text) {
    test::Owned_Text ot(text);
    reshape_text(ot.d, set, 400);
    return ot.d.shaped;
}

// Floats are compared exactly, without tolerance, and fonts by address, so both sides must be
// shaped with the same set object. The size check comes first because the loop indexes both
// vectors by the length of one; when it fails, only this helper returns and the caller goes on.
void expect_same_items(const std::vector<Shaped_Item>& got, const std::vector<Shaped_Item>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].glyph_index, want[i].glyph_index);
        EXPECT_EQ(got[i].cluster, want[i].cluster);
        EXPECT_EQ(got[i].offset.x, want[i].offset.x);
        EXPECT_EQ(got[i].offset.y, want[i].offset.y);
        EXPECT_EQ(got[i].advance.x, want[i].advance.x);
        EXPECT_EQ(got[i].advance.y, want[i].advance.y);
        EXPECT_EQ(got[i].base_advance, want[i].base_advance);
        EXPECT_EQ(got[i].glyph_flags, want[i].glyph_flags);
        EXPECT_EQ(got[i].font, want[i].font);
    }
}

// A run given `after` through text_replace measures as a run made of it: x of every byte and
// the width, bitwise.
void expect_same_run(Text_Run* run, std::string_view after, const Font_Set* set) {
    // The callers create their runs with the same 14, 400 and 20, so the two runs differ only in
    // how they came to hold this text.
    Text_Run* fresh = text_run_create(after, set, 14, 400, 20);
    expect_same_items(run->data.shaped, fresh->data.shaped);
    // The bound is inclusive: the last `b` asks for the x at the end of the text. Bytes in the
    // middle of a UTF-8 character are asked for too.
    for (int64_t b = 0; b <= int64_t(after.size()); ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(text_run_x_of(run, b), text_run_x_of(fresh, b));
    }
    ASSERT_EQ(run->data.lines.size(), fresh->data.lines.size());
    for (size_t i = 0; i < run->data.lines.size(); ++i) EXPECT_EQ(run->data.lines[i].width, fresh->data.lines[i].width);
    EXPECT_EQ(run->data.intrinsic.x, fresh->data.intrinsic.x);
    EXPECT_EQ(run->data.intrinsic.y, fresh->data.intrinsic.y);
    text_run_destroy(fresh);
}

// One edit, counted in bytes: `erase` bytes starting at `at` give way to `insert`. Zero `erase` is
// a pure insertion and an empty `insert` a pure deletion. Both `at` and `at + erase` must stay
// within `before`, or `substr` throws.
struct Edit_Case {
    const char* name;
    std::string before;
    size_t at, erase;
    std::string insert;
    bool incremental;  // the edit keeps the shaping around it
    bool dejavu = false;  // shaped with DejaVu Sans after JetBrains Mono, else JetBrains Mono alone
};

// For example, "a->b" with at 2, erase 0 and insert " " gives "a-" + " " + ">b", that is "a- >b".
// A tail starting exactly at the end of the text is an empty string, which is what the rows that
// edit the end rely on.
std::string apply(const Edit_Case& c) {
    return c.before.substr(0, c.at) + c.insert + c.before.substr(c.at + c.erase);
}

// Each row shapes `before`, replaces it with the edited text, and checks two separate things:
// whether `text_replace` reports the short path, and whether the result equals a fresh run. Rows
// that expect false still have to give the same shaping.
TEST(Shaping_Edit, ATableOfEditsGivesTheWholeShaping) {
    auto& f = Text_Fonts::get();
    // Offsets in the rows index into these literals. In this one, bytes 4 to 8 are "value", so the
    // row with at 4 and erase 5 turns "value_50000" into "total_50000". Changing a literal means
    // recounting its rows.
    const std::string line = "    value_50000 = compute(46);";
    const std::string ops = "if (a->b == c && d != e || f <= g) return h >= i;";
    // The last three rows expect no short path. In "123 = 456;" the typed "a" is the first
    // character with a script of its own; the other two change the text before its first letter,
    // or a text that runs right to left.
    const Edit_Case cases[] = {
        {"insert at the start", line, 0, 0, "x", true},
        {"insert in the middle", line, 10, 0, "q", true},
        {"insert at the end", line, line.size(), 0, " ", true},
        {"delete at the start", line, 0, 1, "", true},
        {"delete in the middle", line, 12, 3, "", true},
        {"delete at the end", line, line.size() - 1, 1, "", true},
        {"replace", line, 4, 5, "total", true},
        {"everything replaced", line, 0, line.size(), "int main() {}", true},
        {"'-' becomes '->'", "a - b", 3, 0, ">", true},
        {"'->' broken", "a->b", 2, 0, " ", true},
        {"'->' loses '-'", "x = a->b;", 5, 1, "", true},
        {"'=' becomes '=>'", "f = x", 3, 0, ">", true},
        {"'=' becomes '=='", "if (a = b)", 7, 0, "=", true},
        {"'==' becomes '==='", "if (a == b)", 8, 0, "=", true},
        {"'===' becomes '=='", "if (a === b)", 7, 1, "", true},
        {"'!' then '!='", "a ! b", 3, 0, "=", true},
        {"'<=' typed", "a < b", 3, 0, "=", true},
        {"'>=' typed", "a > b", 3, 0, "=", true},
        {"'&&' typed", "a & b", 3, 0, "&", true},
        {"'||' typed", "a | b", 3, 0, "|", true},
        {"'//' typed", "x; / note", 3, 0, "/", true},
        {"'/*' typed", "x; * note", 3, 0, "/", true},
        {"'www' typed", "ww.example", 0, 0, "w", true},
        {"'0xF' typed", "n = 0F;", 5, 0, "x", true},
        {"'::' typed", "std:string", 4, 0, ":", true},
        {"'...' typed", "f(a, ..)", 5, 0, ".", true},
        {"inside a ligature run", ops, 7, 0, "-", true},
        {"operators replaced", ops, 11, 2, "!=", true},
        {"after a tab", "\tint x;", 1, 0, "unsigned ", true},
        {"a tab typed", "int x;", 0, 0, "\t", true},
        {"between tabs", "\t\tint x;\t// y", 1, 0, "\t", true},
        {"spaces typed", "int x;", 3, 0, "   ", true},
        {"before UTF-8", "s = \"h\xC3\xA9llo\";", 6, 0, "x", true},
        {"after UTF-8", "s = \"h\xC3\xA9llo\";", 8, 0, "x", true},
        {"UTF-8 typed", "s = \"hllo\";", 6, 0, "\xC3\xA9", true},
        {"a combining mark typed", "s = \"hello\";", 7, 0, "\xCC\x81", true},
        {"a fallback glyph typed", "int x;", 3, 0, "\xE2\x98\x83", true, true},
        {"far from a fallback glyph", "x = \xE2\x98\x83;", 0, 0, "y", true, true},
        {"beside a fallback glyph", "x = \xE2\x98\x83;", 4, 0, "y", true, true},
        {"a glyph missing everywhere", "x = \xEE\x80\x80;", 0, 0, "y", true},
        {"an emoji typed", "x = 1;", 4, 0, "\xF0\x9F\xA7\xA1", true},
        {"invalid UTF-8 before the first letter", "\xFF = x;", 4, 0, "y", false},
        {"a script of its own typed first", "123 = 456;", 0, 0, "a", false},
        {"right to left", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", 2, 0, "\xD7\x94", false, true},
    };
    for (const Edit_Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The edited run and the fresh one must share this pointer: `mono_dejavu` loads its own
        // copy of the monospace font, so equal glyphs from the two sets would still differ in
        // their font address.
        const Font_Set* set = c.dejavu ? &f.mono_dejavu : &f.mono;
        std::string after = apply(c);
        Text_Run* run = text_run_create(c.before, set, 14, 400, 20);
        // Only the complete new text is passed, not the offset or length of the edit, so the
        // changed range has to be found from the old and new texts.
        EXPECT_EQ(text_replace(run->data, run->ctx, run->layout_width, after), c.incremental);
        EXPECT_EQ(run->data.text, after);
        expect_same_run(run, after, set);
        text_run_destroy(run);
    }
}

// Shaping with the marks asked for changes no glyph: the same as HarfBuzz without them.
TEST(Shaping_Edit, AskingForTheMarksChangesNoGlyph) {
    auto& f = Text_Fonts::get();
    // The comparison uses this one font, so it has to cover every string below; a glyph from a
    // fallback font would have no counterpart in the buffer.
    const Font& font = f.mono[0];
    hb_buffer_t* buf = hb_buffer_create();
    for (const char* s : {"if (a->b == c && d != e || f <= g) return h >= i;", "x === y ... www 0xF ::f // c",
                          "\tvalue_50000 = compute(46); /* \xC3\xA9 */"}) {
        SCOPED_TRACE(s);
        std::vector<Shaped_Item> items = shaped_whole(&f.mono, s);
        hb_buffer_reset(buf);
        // The reset above puts the buffer back to its initial state, cluster level included, so
        // this has to be set again for each string.
        hb_buffer_set_cluster_level(buf, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_GRAPHEMES);
        hb_buffer_add_utf8(buf, s, -1, 0, -1);
        // Needs the text already in the buffer, since direction and script are guessed from its
        // contents, and `hb_shape` needs a direction.
        hb_buffer_guess_segment_properties(buf);
        font_set_units_size(font);
        uint32_t upem = font_units_per_em(font);
        // With the scale equal to the units per em, HarfBuzz reports positions in font units, the
        // unit the items' advances and offsets are compared in.
        hb_font_set_scale(font.hb_font, int(upem), int(upem));
        hb_shape(font.hb_font, buf, nullptr, 0);
        unsigned n = 0;
        hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
        hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, nullptr);
        ASSERT_EQ(items.size(), n);
        bool any_ligature_part = false;
        for (unsigned i = 0; i < n; ++i) {
            EXPECT_EQ(items[i].glyph_index, info[i].codepoint);
            EXPECT_EQ(items[i].cluster, info[i].cluster);
            EXPECT_EQ(items[i].advance.x, float(pos[i].x_advance));
            EXPECT_EQ(items[i].offset.x, float(pos[i].x_offset));
            any_ligature_part = any_ligature_part || items[i].glyph_flags != 0;
        }
        // At least one item in each string must carry a flag; otherwise the marks would not be
        // shown to be on, and equal glyphs would prove nothing.
        EXPECT_TRUE(any_ligature_part);
    }
    hb_buffer_destroy(buf);
}

// A seeded walk of edits over one run: each result is compared with a run made of its text.
TEST(Shaping_Edit, ARandomWalkOfEditsGivesTheWholeShaping) {
    auto& f = Text_Fonts::get();
    // Whole operators stand beside the single characters they are made of, so an operator can
    // arrive in one step or grow over several, as "-" and then ">".
    const char* pieces[] = {"->", "=>",  "==", "===", "!=", "<=", ">=",  "&&", "||", "//", "/*", "*/",
                            "www", "0xF", "::", "...", " ",  "  ", "\t", "a",  "b",  "x",  "1",  "=",
                            "-",  ">",   "<",  "!",   "&",  "|",  "/",   "*",  ".",  ":",  "(",  ")",
                            ";",  "\"",  "w",  "\xC3\xA9", "\xC3\xBC", "e\xCC\x81", "\xE2\x98\x83"};
    for (const Font_Set* set : {&f.mono, &f.mono_dejavu}) {
        std::mt19937 rng(set == &f.mono ? 2718u : 31415u);
        std::string text = "    value_50000 = compute(46);";
        Text_Run* run = text_run_create(text, set, 14, 400, 20);
        int kept = 0, steps = 1500;
        for (int step = 0; step < steps; ++step) {
            // A position on a character boundary, now and then any byte.
            auto position = [&] {
                // The upper bound is inclusive, so an edit can also land at the very end, and an
                // empty text gives 0.
                size_t at = std::uniform_int_distribution<size_t>(0, text.size())(rng);
                // Seven times in eight, the position steps back over continuation bytes: from the
                // A9 of C3 A9 it moves to C3. Otherwise it may split a character and leave invalid
                // UTF-8.
                if (rng() % 8 != 0)
                    while (at > 0 && at < text.size() && (uint8_t(text[at]) & 0xC0) == 0x80) --at;
                return at;
            };
            std::string after = text;
            size_t at = position();
            // 0 inserts, 1 deletes, 2 replaces. Beyond 70 bytes only deletion is allowed; as a
            // piece has at most 3 bytes, the text never exceeds 73.
            int op = int(rng() % 3);
            if (text.size() > 70) op = 1;
            // Erases 1 to 3 bytes but never past the end. At the end this is 0, so a deletion
            // there leaves the text unchanged, and that step replaces the text with itself.
            size_t erase = op == 0 ? 0 : std::min<size_t>(text.size() - at, 1 + rng() % 3);
            std::string insert = op == 1 ? "" : pieces[rng() % std::size(pieces)];
            after.replace(at, erase, insert);
            SCOPED_TRACE("step " + std::to_string(step) + ": \"" + text + "\" -> \"" + after + "\"");
            kept += text_replace(run->data, run->ctx, run->layout_width, after);
            expect_same_run(run, after, set);
            text = after;
            // Later steps edit the same run, so after a first mismatch they would only repeat it.
            // The step's trace shows the texts before and after.
            if (HasFailure()) break;
        }
        // The walk must mostly take the short path, or it tests nothing.
        EXPECT_GT(kept, steps / 4);
        text_run_destroy(run);
    }
}

}  // namespace
}  // namespace qv
