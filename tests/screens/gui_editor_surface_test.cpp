// The editor surface's per-frame work and hit testing in a real window: points at half-glyph
// boundaries with tabs and wide characters, highlight results replayed over edits made before the
// worker answers, and the version rules for the language server's diagnostics and tokens.
#include <cstring>
#include <functional>

#include "core/edit_history.h"
#include "core/token_names.h"
#include "file_screen_fixture.h"
#include "lsp/lsp_client.h"
#include "lsp/lsp_records.h"
#include "screens/file_screen/editor_surface.h"
#include "syntax/grammar_fixture.h"
#include "syntax/syntax.h"
#include "ui/frame_damage.h"
#include "ui/shaping.h"
#include "ui/window.h"

namespace qv::test {
namespace {

using GuiEditorSurface = File_Screen_Test;

// Every row that has runs shows its own line's text and number.
void expect_rows_show_their_lines(Editor& e, Editor_Surface& s) {
    std::vector<char> bytes;
    for (const Line_Run_Entry& r : s.line_runs) {
        if (!r.text_run) continue;
        EXPECT_EQ(r.text_run->data.text, buffer_line_text(*e.buffer, r.line, bytes)) << r.line;
        EXPECT_EQ(r.number_run->data.text, std::to_string(r.line + 1));
    }
}

TEST_F(GuiEditorSurface, HitTestingSplitsEachGlyphAtItsMiddle) {
    start();
    const std::vector<std::string> lines = {
        "plain ascii", "a\tb\t\tc", "wide 中文字 x", "e\xCC\x81 combining", "emoji \xF0\x9F\x99\x82 end", "",
    };
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    open_project("hit.txt", text);
    frames(3);
    File_Screen* f = fs();
    Editor_Surface& s = *f->active_surface;
    Editor& e = *f->active_editor;
    ASSERT_GT(s.line_height, 0);
    for (int64_t line = 0; line < int64_t(lines.size()); ++line) {
        SCOPED_TRACE(lines[size_t(line)]);
        int64_t ls = buffer_line_start(e.buffer, line);
        float y = s.rect.y + s.line_height * (float(line) + 0.5f);
        Text_Run* run = editor_surface_cached_run(&s, line);
        ASSERT_NE(run, nullptr);
        float left = s.rect.x + s.text_x;
        const auto& glyphs = run->data.shaped;
        for (size_t g = 0; g < glyphs.size(); ++g) {
            Shaped_Item item = glyphs[g];
            float adv = hinted_advance(run->data, item, run->ctx.size);
            int64_t here = ls + int64_t(item.cluster);
            int64_t next = g + 1 < glyphs.size() ? ls + int64_t(glyphs[g + 1].cluster) : buffer_line_end(e.buffer, line);
            if (adv > 1) {
                EXPECT_EQ(editor_surface_hit_test(&s, {left + 0.5f * adv - 0.25f, y}), here) << "glyph " << g;
                EXPECT_EQ(editor_surface_hit_test(&s, {left + 0.5f * adv + 0.25f, y}), next) << "glyph " << g;
            }
            left += adv;
        }
        // The gutter hits column 0 and past the text hits the line's end.
        EXPECT_EQ(editor_surface_hit_test(&s, {s.rect.x + 2, y}), ls);
        EXPECT_EQ(editor_surface_hit_test(&s, {left + 400, y}), buffer_line_end(e.buffer, line));
    }
    // Below the last line: the last line; above the first: the first.
    int64_t last = buffer_line_count(e.buffer) - 1;
    EXPECT_EQ(editor_surface_hit_test(&s, {s.rect.x + s.text_x - 1, s.rect.y + s.rect.h + 500}),
              buffer_line_start(e.buffer, last));
    EXPECT_EQ(editor_surface_hit_test(&s, {s.rect.x + 2, s.rect.y - 500}), 0);
}

// Rows keep shaping that is still right: a scroll hands each line's run to the row that now
// shows it, an edit reshapes only the edited line, and every row shows its own line's text.
TEST_F(GuiEditorSurface, RowCacheFollowsScrollsAndEdits) {
    start();
    std::string text;
    for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + " of the file\n";
    open_project("rows.txt", text);
    frames(3);
    File_Screen* f = fs();
    Editor& e = *f->active_editor;
    Editor_Surface& s = *f->active_surface;
    auto check_rows = [&] { expect_rows_show_their_lines(e, s); };
    auto run_of = [&](int64_t line) { return editor_surface_cached_run(&s, line); };
    Text_Run* line5 = run_of(5);
    ASSERT_NE(line5, nullptr);
    e.follow_cursor = false;
    e.scroll = e.scroll_visual = 1;
    frames(1);
    EXPECT_EQ(run_of(5), line5) << "scrolling by a row reshaped a line it already had";
    check_rows();
    e.follow_cursor = true;
    e.cursor = e.anchor = buffer_line_start(e.buffer, 6) + 2;
    Text_Run* line7 = run_of(7);
    Buffer_Edit be = editor_apply_edit(e, e.cursor, e.cursor, "ZZ", true, true);
    editor_finish_edit(e, be, "ZZ", be.new_end, be.new_end);
    frames(1);
    EXPECT_EQ(run_of(7), line7) << "an edit on line 6 reshaped line 7";
    check_rows();
    // A new line moves every later line: each row still shows its own line.
    be = editor_apply_edit(e, e.cursor, e.cursor, "\n", true, true);
    editor_finish_edit(e, be, "\n", be.new_end, be.new_end);
    frames(1);
    check_rows();
}

// A new line or a joined one moves every later line to another row: each keeps its text run and
// each row its number run, only the edited lines are shaped again, also when the view scrolls
// with the cursor and when the caret asks for its line before the draw.
TEST_F(GuiEditorSurface, LinesMovedToOtherRowsKeepTheirRuns) {
    start();
    std::string text;
    for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + " -> (x == y) of the file\n";
    open_project("moved.txt", text);
    frames(3);
    File_Screen* f = fs();
    Editor& e = *f->active_editor;
    Editor_Surface& s = *f->active_surface;
    auto check_rows = [&] { expect_rows_show_their_lines(e, s); };
    auto entry_of = [&](int64_t line) -> Line_Run_Entry* {
        for (Line_Run_Entry& r : s.line_runs)
            if (r.line == line && r.text_run) return &r;
        return nullptr;
    };
    // Runs by line and by number, as drawn now.
    auto snapshot = [&](std::vector<Text_Run*>& texts, std::vector<Text_Run*>& numbers) {
        texts.assign(40, nullptr);
        numbers.assign(40, nullptr);
        for (int64_t l = 0; l < 40; ++l)
            if (Line_Run_Entry* r = entry_of(l)) texts[size_t(l)] = r->text_run, numbers[size_t(l)] = r->number_run;
    };
    auto edit = [&](int64_t from, int64_t to, std::string_view t) {
        Buffer_Edit be = editor_apply_edit(e, from, to, t, true, true);
        editor_finish_edit(e, be, t, be.new_end, be.new_end);
    };
    std::vector<Text_Run*> texts, numbers, after_texts, after_numbers;
    snapshot(texts, numbers);
    int64_t rows_drawn = 0;
    for (Text_Run* r : texts) rows_drawn += r != nullptr;
    ASSERT_GT(rows_drawn, 12);

    // Enter in the middle of line 6: old line l > 6 is line l + 1 now.
    e.cursor = e.anchor = buffer_line_start(e.buffer, 6) + 7;
    edit(e.cursor, e.cursor, "\n");
    editor_surface_x_of(&s, 7, 0);  // the caret's line, asked for before the draw
    frames(1);
    check_rows();
    snapshot(after_texts, after_numbers);
    int64_t kept = 0;
    for (int64_t l = 7; l + 1 < 40; ++l) {
        if (!texts[size_t(l)] || !after_texts[size_t(l + 1)]) continue;
        EXPECT_EQ(after_texts[size_t(l + 1)], texts[size_t(l)]) << "old line " << l << " was shaped again";
        EXPECT_EQ(after_numbers[size_t(l + 1)], numbers[size_t(l + 1)]) << "number " << l + 2 << " was shaped again";
        ++kept;
    }
    EXPECT_GT(kept, 8);
    for (int64_t l = 0; l < 6; ++l) EXPECT_EQ(after_texts[size_t(l)], texts[size_t(l)]);

    // The lines joined again: every later line moves back up.
    texts = after_texts, numbers = after_numbers;
    edit(buffer_line_end(e.buffer, 6), buffer_line_start(e.buffer, 7), "");
    frames(1);
    check_rows();
    snapshot(after_texts, after_numbers);
    kept = 0;
    for (int64_t l = 8; l < 40; ++l) {
        if (!texts[size_t(l)] || !after_texts[size_t(l - 1)]) continue;
        EXPECT_EQ(after_texts[size_t(l - 1)], texts[size_t(l)]) << "line " << l << " was shaped again";
        ++kept;
    }
    EXPECT_GT(kept, 8);

    // Enter on the last row shown: the view scrolls with the cursor as the lines move.
    int64_t last = int64_t(e.scroll_visual) + e.visible_lines - 1;
    e.cursor = e.anchor = buffer_line_start(e.buffer, last);
    frames(1);
    Text_Run* below = entry_of(last + 1) ? entry_of(last + 1)->text_run : nullptr;
    ASSERT_NE(below, nullptr);
    edit(e.cursor, e.cursor, "\n");
    frames(2);
    check_rows();
    ASSERT_NE(entry_of(last + 2), nullptr);
    EXPECT_EQ(entry_of(last + 2)->text_run, below) << "a line moved down and scrolled was shaped again";
}

// Between an edit and the draw, the caret, the hover and clicks ask for a line's run: the row's
// entry is brought up to date in place (an unchanged line keeps its run, the edited one is shaped
// once, its number kept), the draw then uses it as it is, and a line on no row gets a run of its own.
TEST_F(GuiEditorSurface, RunsAskedForBeforeTheDrawAreTheRowsOwn) {
    start();
    std::string text;
    for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + " of the file\n";
    open_project("asked.txt", text);
    frames(3);
    File_Screen* f = fs();
    Editor& e = *f->active_editor;
    Editor_Surface& s = *f->active_surface;
    auto entry_of = [&](int64_t line) -> Line_Run_Entry* {
        for (Line_Run_Entry& r : s.line_runs)
            if (r.line == line && r.text_run) return &r;
        return nullptr;
    };
    ASSERT_NE(entry_of(6), nullptr);
    ASSERT_NE(entry_of(7), nullptr);
    Text_Run* line7 = entry_of(7)->text_run;
    Text_Run* number6 = entry_of(6)->number_run;
    e.cursor = e.anchor = buffer_line_start(e.buffer, 6) + 4;
    Buffer_Edit be = editor_apply_edit(e, e.cursor, e.cursor, "WIDE", true, true);
    editor_finish_edit(e, be, "WIDE", be.new_end, be.new_end);

    bool own = true;
    Text_Run* edited = editor_surface_line_run(&s, 6, &own);
    ASSERT_NE(edited, nullptr);
    EXPECT_FALSE(own);
    EXPECT_EQ(edited->data.text, "lineWIDE 6 of the file");
    EXPECT_EQ(editor_surface_cached_run(&s, 6), edited);
    Text_Run* fresh = line_run_create(&s, 6);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(editor_surface_x_of(&s, 6, 8), double(run_x_of(fresh, 8)));
    text_run_destroy(fresh);
    EXPECT_EQ(editor_surface_line_run(&s, 7, &own), line7) << "an unchanged line was shaped again";
    EXPECT_FALSE(own);

    Text_Run* far = editor_surface_line_run(&s, 150, &own);
    ASSERT_NE(far, nullptr);
    EXPECT_TRUE(own) << "a line on no row";
    EXPECT_EQ(far->data.text, "line 150 of the file");
    text_run_destroy(far);

    frames(1);
    ASSERT_NE(entry_of(6), nullptr);
    EXPECT_EQ(entry_of(6)->text_run, edited) << "the draw shaped the edited line again";
    EXPECT_EQ(entry_of(6)->number_run, number6);
    EXPECT_EQ(entry_of(7)->text_run, line7);
}

// Rows that did not change copy the glyph quads they drew last time: after every kind of change
// the frame's vertices are byte for byte those of the same frame painted with nothing kept, and
// rows left alone really are copied.
TEST_F(GuiEditorSurface, KeptGlyphQuadsGiveTheVerticesOfAFreshPaint) {
    start();
    std::string text;
    for (int i = 0; i < 300; ++i) text += "row " + std::to_string(i) + " holds some words, (x) -> y;\n";
    open_project("kept.txt", text);
    frames(3);
    File_Screen* f = fs();
    Editor& e = *f->active_editor;
    Editor_Surface& s = *f->active_surface;
    auto tokens = [&](int64_t shift) {
        auto set = std::make_unique<LSP_Semantic_Set>();
        for (int64_t line = 0; line < 300; line += 3)
            set->tokens.push_back({line, 4 + shift, 5, int32_t(line % 7)});
        editor_surface_install_semantic(&s, std::move(set));
    };
    tokens(0);
    auto frame_vertices = [&] {
        render_forget_drawn(window());
        // The caret starts its blink over, so a slow frame cannot show it in one paint and not
        // in the other.
        s.blink_valid = false;
        frames(1);
        const std::vector<Quad_Vertex>& v = window()->_render.drawn.vertices;
        return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(v.data()),
                                    reinterpret_cast<const uint8_t*>(v.data() + v.size()));
    };
    auto forget_kept = [&] {
        for (Line_Run_Entry& r : s.line_runs) {
            r.text_quads = Kept_Glyph_Quads();
            r.number_quads = Kept_Glyph_Quads();
        }
    };
    auto edit = [&](int64_t at, const std::string& insert) {
        Buffer_Edit be = editor_apply_edit(e, at, at, insert, true, true);
        editor_finish_edit(e, be, insert, be.new_end, be.new_end);
    };
    struct Change {
        const char* name;
        std::function<void()> apply;
    } changes[] = {
        {"nothing", [] {}},
        {"a character typed", [&] { edit(buffer_line_start(e.buffer, 4) + 3, "Q"); }},
        {"a new line", [&] { edit(buffer_line_start(e.buffer, 5), "\n"); }},
        {"the caret to another line", [&] { e.cursor = e.anchor = buffer_line_start(e.buffer, 9) + 2; }},
        {"a selection over three lines", [&] { e.anchor = buffer_line_start(e.buffer, 7) + 5; }},
        {"a scroll by a row",
         [&] {
             e.follow_cursor = false;
             e.scroll = e.scroll_visual = 1;
         }},
        {"colours moved", [&] { tokens(2); }},
        {"a scroll by half a row", [&] { e.scroll = e.scroll_visual = 1.5; }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        c.apply();
        std::vector<uint8_t> kept = frame_vertices();
        int64_t copied = 0, rows = 0;
        for (const Line_Run_Entry& r : s.line_runs)
            if (r.text_run && !r.text_run->data.text.empty()) {
                ++rows;
                copied += r.text_quads.valid;
            }
        EXPECT_GT(rows, 10);
        EXPECT_EQ(copied, rows) << "every row's quads are kept for the next frame";
        forget_kept();
        // Every other kept run (labels, tabs, the status line) painted afresh as well.
        render_state().reuse_kept_quads = false;
        std::vector<uint8_t> fresh = frame_vertices();
        render_state().reuse_kept_quads = true;
        ASSERT_FALSE(fresh.empty());
        EXPECT_TRUE(kept == fresh) << kept.size() << " vs " << fresh.size() << " bytes";
    }
    int64_t with_spans = 0;
    for (const Line_Run_Entry& r : s.line_runs) with_spans += !r.text_quads.spans.empty();
    EXPECT_GT(with_spans, 3) << "the colour spans took part";
}

// The runs a frame says it repeats from the frame before are that frame's quads, byte for byte,
// in batches of the same texture and clip, inside their bounds: the damage diff takes them on
// trust.
TEST_F(GuiEditorSurface, RepeatedRunsAreTheQuadsOfTheFrameBefore) {
    start();
    std::string text;
    for (int i = 0; i < 300; ++i) text += "row " + std::to_string(i) + " holds some words, (x) -> y;\n";
    open_project("repeat.txt", text);
    frames(3);
    File_Screen* f = fs();
    Editor& e = *f->active_editor;
    auto edit = [&](int64_t at, const std::string& insert) {
        Buffer_Edit be = editor_apply_edit(e, at, at, insert, true, true);
        editor_finish_edit(e, be, insert, be.new_end, be.new_end);
    };
    struct Change {
        const char* name;
        std::function<void()> apply;
        bool most;  // most rows repeat
    } changes[] = {
        {"a character typed", [&] { edit(buffer_line_start(e.buffer, 4) + 3, "Q"); }, true},
        {"another", [&] { edit(buffer_line_start(e.buffer, 4) + 4, "R"); }, true},
        {"a new line", [&] { edit(buffer_line_start(e.buffer, 5), "\n"); }, false},
        {"the caret to another line", [&] { e.cursor = e.anchor = buffer_line_start(e.buffer, 9) + 2; }, true},
        {"a scroll by a row",
         [&] {
             e.follow_cursor = false;
             e.scroll = e.scroll_visual = 1;
         },
         false},  // every row moved: nothing repeats
    };
    const Drawn_Frame& d = window()->_render.drawn;
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        const std::vector<Quad_Vertex> before = d.vertices;
        const std::vector<Draw_Batch> before_batches = d.batches;
        const uint64_t number = d.frame_number;
        ASSERT_NE(number, 0u);
        c.apply();
        frames(1);
        const Render_State& rs = render_state();
        ASSERT_EQ(d.frame_number, rs.frame_number);
        auto batch_of = [](const std::vector<Draw_Batch>& bs, uint32_t quad) {
            for (const Draw_Batch& b : bs)
                if (int64_t(quad) * 6 >= b.first && int64_t(quad) * 6 < b.first + b.count) return &b;
            return static_cast<const Draw_Batch*>(nullptr);
        };
        int64_t repeated = 0;
        for (const Repeated_Quads& r : rs.repeated) {
            if (r.from_frame != number) continue;
            ASSERT_LE(size_t(r.from_quad + r.count) * 4, before.size());
            ASSERT_LE(size_t(r.quad + r.count) * 4, d.vertices.size());
            EXPECT_EQ(std::memcmp(&before[size_t(r.from_quad) * 4], &d.vertices[size_t(r.quad) * 4],
                                  size_t(r.count) * 4 * sizeof(Quad_Vertex)),
                      0);
            for (uint32_t k = 0; k < r.count; ++k) {
                const Draw_Batch *x = batch_of(before_batches, r.from_quad + k), *y = batch_of(d.batches, r.quad + k);
                ASSERT_TRUE(x && y);
                EXPECT_EQ(x->texture, y->texture);
                EXPECT_TRUE(same_clip_region(x->clip, y->clip));
            }
            ASSERT_TRUE(r.bounded);
            for (uint32_t k = r.quad * 4; k < (r.quad + r.count) * 4; ++k) {
                EXPECT_TRUE(d.vertices[k].pos[0] >= r.bounds[0] && d.vertices[k].pos[0] <= r.bounds[2]);
                EXPECT_TRUE(d.vertices[k].pos[1] >= r.bounds[1] && d.vertices[k].pos[1] <= r.bounds[3]);
            }
            repeated += r.count;
        }
        if (c.most) EXPECT_GT(repeated, 200) << "most rows repeat their glyphs";
    }
}

std::vector<std::tuple<uint32_t, uint32_t, int32_t>> spans_of(const Syntax_Result& r) {
    std::vector<std::tuple<uint32_t, uint32_t, int32_t>> out;
    for (const Syntax_Span& s : r.spans) out.emplace_back(s.start, s.end, s.token);
    return out;
}

TEST_F(GuiEditorSurface, HighlightsFollowEditsMadeBeforeTheWorkerAnswers) {
    const Language_Def* c = c_language();
    ASSERT_NE(c, nullptr);
    start();
    const std::string text = "int main(void) {\n    return 42; /* x */\n}\n";
    Project& p = open_project("r.c", text);
    File_Screen* f = fs();
    Editor& e = *f->active_editor;
    Editor_Surface& s = *f->active_surface;
    Project_File& file = *e.file;
    if (!file.syntax) {
        file.syntax = syntax_start(&p, file.path, c, file.buffer.get());
        p.syntax_of_lsp_file = file.syntax;
    }
    s.range_start = s.range_end = -1;
    ASSERT_TRUE(frames_until([&] { return s.syntax && s.syntax->version == e.buffer->version; }));

    struct Edit {
        int64_t start, end;
        std::string text;
    };
    struct Case {
        const char* name;
        std::vector<Edit> edits;
        bool kept;  // the replayed result survives
    };
    const Case cases[] = {
        {"spaces before a line", {{17, 17, "  "}}, true},
        {"typing in a comment, two edits", {{31, 31, "ab"}, {33, 33, "c"}}, true},
        {"deleting a whole token", {{28, 30, ""}}, true},
        {"more edits than the log keeps", std::vector<Edit>(70, Edit{0, 0, " "}), false},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        ASSERT_TRUE(frames_until([&] { return s.syntax && s.syntax->version == e.buffer->version; }));
        Syntax_Result before = *s.syntax;
        for (const Edit& ed : cs.edits) {
            Buffer_Edit be = editor_apply_edit(e, ed.start, ed.end, ed.text, true, true);
            editor_finish_edit(e, be, ed.text, be.new_end, be.new_end);
        }
        // The worker's answer is held back: the surface only has the edit log to go on.
        Syntax_State* worker = file.syntax;
        file.syntax = nullptr;
        editor_surface_update(&s, 0.016f);
        file.syntax = worker;
        if (!cs.kept) {
            EXPECT_EQ(s.syntax, nullptr);
            continue;
        }
        ASSERT_NE(s.syntax, nullptr);
        EXPECT_EQ(s.syntax->version, e.buffer->version);
        Syntax_Result expect = before;
        for (const Buffer_Edit& be : file.edit_log)
            if (uint64_t(be.version) > expect.version) syntax_result_apply_edit(expect, be);
        EXPECT_EQ(spans_of(*s.syntax), spans_of(expect));
        if (std::string(cs.name) == "deleting a whole token") {
            // "42" is gone and so is its colour; the comment after it moved back by two.
            for (const Syntax_Span& sp : s.syntax->spans) EXPECT_FALSE(sp.start == 28 && sp.end == 30);
        }
        if (std::string(cs.name) == "spaces before a line") {
            // Text that only moved gets the same colours from the worker's own answer.
            const Syntax_Result* replayed = s.syntax.get();
            auto replayed_spans = spans_of(*s.syntax);
            ASSERT_TRUE(frames_until([&] { return s.syntax && s.syntax.get() != replayed; }));
            EXPECT_EQ(s.syntax->version, e.buffer->version);
            // Compared over the bytes both cover: each keeps the range it was computed for.
            auto fresh = spans_of(*s.syntax);
            uint32_t covered = s.syntax->range_end;
            std::erase_if(replayed_spans, [&](const auto& t) { return std::get<0>(t) >= covered; });
            std::erase_if(fresh, [&](const auto& t) { return std::get<0>(t) >= covered; });
            EXPECT_EQ(fresh, replayed_spans);
        }
    }
}

TEST_F(GuiEditorSurface, LanguageServerDataFollowsItsVersionRules) {
    start();
    Project& p = open_project("d.c", "int a;\nint b;\n");
    no_language_server();
    frames(2);
    File_Screen* f = fs();
    Editor& e = *f->active_editor;
    Editor_Surface& s = *f->active_surface;
    // A client record with no server behind it: the surface reads only its locked lists.
    auto client = std::make_unique<LSP_Client>();
    client->uri = "file:///d.c";
    p.lsp_client = client.get();
    for (int i = 0; i < 3; ++i) {
        Buffer_Edit be = editor_apply_edit(e, 0, 0, " ", true, true);
        editor_finish_edit(e, be, " ", 1, 1);
    }
    int64_t v = int64_t(e.buffer->version);
    struct Case {
        const char* name;
        int64_t version;
        bool taken;
    };
    const Case cases[] = {
        {"no version", 0, true}, {"current version", v, true}, {"older version", v - 1, false}, {"newer version", v + 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.diagnostics.reset();
        s.semantic.reset();
        auto d = std::make_unique<LSP_Diagnostic_Set>();
        d->uri = client->uri;
        d->version = c.version;
        auto t = std::make_unique<LSP_Semantic_Set>();
        t->version = c.version;
        t->tokens.push_back({0, 0, 1, 0});
        {
            std::lock_guard g(client->diagnostics_lock);
            auto other = std::make_unique<LSP_Diagnostic_Set>();
            other->uri = "file:///elsewhere.c";
            client->diagnostics.push_back(std::move(other));
            client->diagnostics.push_back(std::move(d));
        }
        {
            std::lock_guard g(client->legend_lock);
            client->semantic = std::move(t);
        }
        editor_surface_update(&s, 0.016f);
        EXPECT_EQ(s.diagnostics != nullptr, c.taken);
        EXPECT_EQ(s.semantic != nullptr, c.taken);
        std::lock_guard g(client->diagnostics_lock);
        ASSERT_EQ(client->diagnostics.size(), 1u) << "only the document's own set is taken";
        EXPECT_EQ(client->diagnostics[0]->uri, "file:///elsewhere.c");
        client->diagnostics.clear();
    }
    // A pane that is not primary takes nothing.
    s.primary = false;
    {
        std::lock_guard g(client->legend_lock);
        client->semantic = std::make_unique<LSP_Semantic_Set>();
    }
    s.semantic.reset();
    editor_surface_update(&s, 0.016f);
    EXPECT_EQ(s.semantic, nullptr);
    s.primary = true;
    p.lsp_client = nullptr;
}

// Tokens found through the line index give what scanning every token gives, in the same order,
// so a token still wins over a syntax span on the same bytes.
TEST_F(GuiEditorSurface, SemanticTokensByLineMatchAFullScan) {
    start();
    open_project("s.c", "alpha beta gamma\n\xF0\x9F\x99\x82 delta\nzeta\n");
    frames(2);
    File_Screen* f = fs();
    Editor& e = *f->active_editor;
    Editor_Surface& s = *f->active_surface;
    auto set = std::make_unique<LSP_Semantic_Set>();
    int32_t kw = token_name_id("keyword"), ty = token_name_id("type"), fn = token_name_id("function");
    // Deliberately out of line order, two tokens on one line in reverse column order.
    set->tokens = {{2, 0, 4, fn}, {0, 6, 4, ty}, {1, 3, 5, kw}, {0, 0, 5, kw}, {1, 0, 2, fn}, {0, 11, 40, ty}};
    std::vector<LSP_Semantic_Token> all = set->tokens;
    editor_surface_install_semantic(&s, std::move(set));
    Loaded_Theme* theme = app_current_theme();
    for (int64_t line = 0; line < 3; ++line) {
        SCOPED_TRACE(line);
        int64_t ls = buffer_line_start(e.buffer, line), le = buffer_line_end(e.buffer, line);
        std::string_view bytes = buffer_line_text(*e.buffer, line, s.line_bytes);
        std::vector<Surface_Span> scan;
        for (const LSP_Semantic_Token& t : all) {
            if (t.line != line) continue;
            int64_t a = utf16_to_line_bytes(bytes, t.start), b = utf16_to_line_bytes(bytes, t.start + t.length);
            if (a < b) scan.push_back({a, b, theme_color_for_token(theme, uint32_t(t.token_id))});
        }
        editor_surface_spans_for_line(&s, line, ls, le);
        ASSERT_GE(s.spans.size(), scan.size());
        for (size_t i = 0; i < scan.size(); ++i) {
            EXPECT_EQ(s.spans[i].start, scan[i].start);
            EXPECT_EQ(s.spans[i].end, scan[i].end);
            EXPECT_EQ(s.spans[i].color, scan[i].color);
        }
    }
    // The emoji counts two UTF-16 units: "delta" at unit 3 is byte 5 of line 1.
    EXPECT_EQ(utf16_to_line_bytes("\xF0\x9F\x99\x82 delta", 3), 5);
    EXPECT_EQ(utf16_to_line_bytes("ab", 10), 2);
    EXPECT_EQ(utf16_to_line_bytes("a\xFF" "b", 3), 1);
}

}  // namespace
}  // namespace qv::test
