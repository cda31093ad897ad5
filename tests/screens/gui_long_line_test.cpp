// A line too long to shape whole is shaped only around the view: the x of every byte, the byte
// under every point and the painted pixels must be those of the whole line's layout, also after
// edits that the pieces follow in place.
#include <filesystem>

#include "core/edit_history.h"
#include "core/editor.h"
#include "core/token_names.h"
#include "file_screen_fixture.h"
#include "lsp/lsp_records.h"
#include "screens/file_screen/editor_surface.h"
#include "screens/file_screen/long_line.h"
#include "syntax/grammar_fixture.h"
#include "syntax/syntax.h"
#include "ui/shaping.h"

namespace qv::test {
namespace {

// About 200 KB of code with tabs, CJK, combining marks, emoji and ligature pairs throughout, a
// run of CJK with no ASCII (no cut of the first kinds), and a dense mix around byte 150,000.
std::string long_line() {
    std::string line;
    for (int i = 0; line.size() < 200000; ++i) {
        line += "v_" + std::to_string(i) + " = f(" + std::to_string(i % 97) + ");";
        line += i % 7 == 3 ? "\t" : " ";
        if (i % 400 == 200) line += "\xE4\xB8\xAD\xE6\x96\x87 e\xCC\x81 \xF0\x9F\x99\x82 -> != ";
        if (i == 3000) {
            for (int k = 0; k < 3000; ++k) line += "\xE5\xAD\x97";  // 9 KB of one ideograph
            line += " ";
        }
        if (line.size() > 150000 && line.size() < 152000)
            line += "\xE4\xB8\xAD\te\xCC\x81\xCC\xA3 \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9 x\t\ty ";
    }
    return line;
}

// The whole line's layout: x of each cluster start, the sum of the shaped advances before it
// (in double: a float sum drifts by pixels over 200 KB).
struct Whole_Layout {
    std::vector<uint32_t> clusters;  // first item of each cluster
    std::vector<double> x;
    std::vector<float> advance;  // of all items of the cluster
    std::vector<double> item_left;  // every item: its x, advance and cluster
    std::vector<float> item_advance;
    std::vector<uint32_t> item_cluster;
    double width = 0;
    int64_t length = 0;
    // The click rule: the first item whose middle is past x, else the end.
    int64_t hit(double px) const {
        for (size_t i = 0; i < item_left.size(); ++i)
            if (item_left[i] + 0.5 * double(item_advance[i]) > px) return item_cluster[i];
        return length;
    }
    double x_of(int64_t b) const {
        auto it = std::lower_bound(clusters.begin(), clusters.end(), uint32_t(b));
        return it == clusters.end() ? width : x[size_t(it - clusters.begin())];
    }
};

Whole_Layout whole_layout(Editor_Surface& s, int64_t line) {
    Whole_Layout w;
    Text_Run* run = line_run_create(&s, line);
    text_run_layout(run);
    double sum = 0;
    for (Shaped_Item& it : run->data.shaped) {
        float adv = hinted_advance(run->data, it, run->ctx.size);
        if (w.clusters.empty() || w.clusters.back() != it.cluster) {
            w.clusters.push_back(it.cluster);
            w.x.push_back(sum);
            w.advance.push_back(0);
        }
        w.advance.back() += adv;
        w.item_left.push_back(sum);
        w.item_advance.push_back(adv);
        w.item_cluster.push_back(it.cluster);
        sum += adv;
    }
    w.width = sum;
    w.length = int64_t(run->data.text.size());
    text_run_destroy(run);
    return w;
}

class GuiLongLine : public File_Screen_Test {
protected:
    Editor& ed() { return *fs()->active_editor; }
    Editor_Surface& surface() { return *fs()->active_surface; }
    void open_long(const std::string& line) {
        start();
        open_project("long.txt", line + "\nshort line\n");
        frames(3);
    }
    void caret_at(int64_t offset) {
        ed().cursor = ed().anchor = offset;
        ed().follow_cursor = ed().follow_cursor_x = true;
        frames(3);
    }
    void edit(int64_t a, int64_t b, const std::string& text) {
        Buffer_Edit be = editor_apply_edit(ed(), a, b, text, true, true);
        editor_finish_edit(ed(), be, text, be.new_end, be.new_end);
        frames(2);
    }
    // Screen x of line x 0, in double as the long-line path places things.
    double base() { return double(surface().rect.x + surface().text_x) - double(ed().scroll_x_visual); }

    // Compares x of cluster starts (all near the caret, a sample elsewhere, a few bytes inside
    // clusters), the caret's rectangle and clicks either side of glyph middles with the whole
    // line's layout.
    void expect_same_geometry(int64_t line) {
        Editor_Surface& s = surface();
        ASSERT_NE(long_line_of(&s, line), nullptr);
        Whole_Layout w = whole_layout(s, line);
        int64_t ls = buffer_line_start(ed().buffer, line);
        int64_t caret = ed().cursor - ls;
        EXPECT_NEAR(long_line_width(*long_line_of(&s, line)), w.width, 1e-3);
        size_t tested = 0;
        for (size_t i = 0; i < w.clusters.size(); ++i) {
            int64_t b = w.clusters[i];
            bool near = b > caret - 2500 && b < caret + 2500;
            if (!near && i % 1009 != 0) continue;
            ++tested;
            ASSERT_NEAR(editor_surface_x_of(&s, line, b), w.x[i], 1e-3) << "byte " << b;
            int64_t next = i + 1 < w.clusters.size() ? int64_t(w.clusters[i + 1]) : w.length;
            if (next > b + 1) ASSERT_NEAR(editor_surface_x_of(&s, line, b + 1), w.x_of(b + 1), 1e-3) << "inside " << b;
        }
        EXPECT_GT(tested, 400u);
        // Clicks either side of each item's middle, near the caret and sampled elsewhere.
        float y = s.rect.y + s.line_height * (float(double(line) - ed().scroll_visual) + 0.5f);
        size_t clicked = 0;
        for (size_t i = 0; i < w.item_left.size(); ++i) {
            int64_t b = w.item_cluster[i];
            bool near = b > caret - 1500 && b < caret + 1500;
            if ((!near && i % 1511 != 0) || !(w.item_advance[i] > 1)) continue;
            ++clicked;
            for (double side : {-0.25, 0.25}) {
                float px = float(base() + w.item_left[i] + 0.5 * double(w.item_advance[i]) + side);
                ASSERT_EQ(editor_surface_hit_test(&s, {px, y}), ls + w.hit(double(px) - base()))
                    << "item " << i << " at byte " << b << (side < 0 ? ", left half" : ", right half");
            }
        }
        EXPECT_GT(clicked, 200u);
        EXPECT_NEAR(editor_surface_x_of(&s, line, w.length), w.width, 1e-3);
        Caret_Rect c = caret_rect(&s);
        if (c.ok) EXPECT_NEAR(c.rect.x, base() + w.x_of(caret), 0.01);
    }
};

TEST_F(GuiLongLine, CaretXAndHitsMatchTheWholeLineLayoutThroughEdits) {
    std::string line = long_line();
    open_long(line);
    Editor_Surface& s = surface();
    ASSERT_GT(s.line_height, 0);
    int64_t deep = int64_t(line.find("\xF0\x9F\x91\xA8", 150000));
    ASSERT_GT(deep, 150000);
    caret_at(deep);
    ASSERT_GT(ed().scroll_x_visual, 100000) << "the view follows the caret deep into the line";
    // The row holds no run of the whole line, and the window is a few KiB around the view.
    EXPECT_EQ(editor_surface_cached_run(&s, 0), nullptr);
    Long_Line* m = long_line_of(&s, 0);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->window, nullptr);
    EXPECT_LT(m->win_end - m->win_start, 16 * 1024);
    EXPECT_LE(m->win_start, deep - buffer_line_start(ed().buffer, 0));
    EXPECT_GT(m->win_end, deep);
    {
        SCOPED_TRACE("as loaded");
        expect_same_geometry(0);
    }
    // Edits the pieces follow in place: before the window, at the caret, a deletion across many
    // pieces after the view, an insertion exactly at a cut, one into the ideograph run.
    struct Case {
        const char* name;
        int64_t at, remove;
        std::string text;
    };
    int64_t cut = m->piece_start[m->pieces.size() / 3];
    const Case cases[] = {
        {"before the window", 100, 0, "\xCE\xB1\xCE\xB2 wide \xE4\xB8\xAD"},
        {"at the caret", -1, 0, "typed"},
        {"a deletion across pieces", 170000, 6000, ""},
        {"at a cut", cut, 0, "\xE5\xAD\x97\xCC\x81"},
        {"into the ideographs", int64_t(line.find("\xE5\xAD\x97")) + 3000, 3, "x"},
        {"a letter of another script first", 0, 0, "\xD8\xB9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t at = c.at < 0 ? ed().cursor : c.at;
        edit(at, at + c.remove, c.text);
        caret_at(c.at < 0 ? ed().cursor : deep);
        expect_same_geometry(0);
        Long_Line* after = long_line_of(&s, 0);
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(after->version, ed().buffer->version);
    }
    // A break splits the line: both halves are still long and measured right.
    edit(100000, 100000, "\n");
    caret_at(buffer_line_start(ed().buffer, 1) + 40000);
    {
        SCOPED_TRACE("second half");
        expect_same_geometry(1);
    }
    caret_at(50000);
    {
        SCOPED_TRACE("first half");
        expect_same_geometry(0);
    }
}

// What is painted deep in a long line, with a selection, highlight spans, a semantic token and a
// diagnostic there, is what the same text paints as a short line scrolled to the same place.
TEST_F(GuiLongLine, PaintsWhatTheSameTextPaintsAsAShortLine) {
    std::string line = long_line();
    open_long(line);
    Editor_Surface& s = surface();
    Editor& e = ed();
    int64_t deep = int64_t(line.find("\xF0\x9F\x91\xA8", 150000));
    caret_at(deep);
    Long_Line* m = long_line_of(&s, 0);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->window, nullptr);
    // The short line starts at the window's start (a cut) and reaches far past the view.
    int64_t cut = m->win_start;
    double cut_x = m->win_x;
    ASSERT_GT(cut, 100000);
    std::string slice = line.substr(size_t(cut), 60000);
    int64_t cut_units = utf16_length(std::string_view(line).substr(0, size_t(cut)));
    int64_t units = utf16_length(std::string_view(line).substr(0, size_t(deep)));
    int32_t kw = token_name_id("keyword"), ty = token_name_id("type");

    // Colours and marks around the caret, all moved by `shift` bytes and `shift_units` columns.
    auto decorate = [&](int64_t shift, int64_t shift_units) {
        e.cursor = deep - shift;
        e.anchor = deep - 37 - shift;
        auto r = std::make_unique<Syntax_Result>();
        r->version = e.buffer->version;
        r->range_start = 0;
        r->range_end = uint32_t(buffer_length(e.buffer));
        for (int64_t a = cut + 1; a < deep + 3000; a += 11)
            r->spans.push_back({uint32_t(a - shift), uint32_t(a + 4 - shift), a % 2 ? kw : ty, 0, 0, 0});
        s.syntax = std::move(r);
        auto tokens = std::make_unique<LSP_Semantic_Set>();
        tokens->version = int64_t(e.buffer->version);
        tokens->tokens.push_back({0, units - 20 - shift_units, 6, ty});
        editor_surface_install_semantic(&s, std::move(tokens));
        s.diagnostics = std::make_unique<LSP_Diagnostic_Set>();
        LSP_Diagnostic d;
        d.range.start = {0, units - 12 - shift_units};
        d.range.end = {0, units + 9 - shift_units};
        d.severity = 1;
        s.diagnostics->diagnostics.push_back(d);
    };
    // The text area of the first row.
    auto row_pixels = [&] {
        paint();
        std::vector<Rgba> out;
        for (float y = s.rect.y; y < s.rect.y + s.line_height; y += 1)
            for (float x = s.rect.x + s.text_x; x < s.rect.x + s.rect.w - s.gap; x += 1) out.push_back(at(x, y));
        return out;
    };
    decorate(0, 0);
    std::vector<Rgba> deep_pixels = row_pixels();
    std::filesystem::create_directories(binary_dir() + "/screenshots");
    save_png(binary_dir() + "/screenshots/long_line_deep.png");
    ASSERT_NE(long_line_of(&s, 0), nullptr) << "drawn through the pieces";

    float scroll = e.scroll_x_visual;
    Buffer_Edit be = editor_apply_edit(e, 0, buffer_line_end(e.buffer, 0), slice, true, true);
    editor_finish_edit(e, be, slice, 0, 0);
    frames(1);
    ASSERT_EQ(long_line_of(&s, 0), nullptr) << "now a short line";
    decorate(cut, cut_units);
    e.scroll_x = e.scroll_x_visual = float(double(scroll) - cut_x);
    std::vector<Rgba> short_pixels = row_pixels();
    save_png(binary_dir() + "/screenshots/long_line_as_short.png");
    ASSERT_EQ(deep_pixels.size(), short_pixels.size());
    size_t differ = 0, inked = 0;
    for (size_t i = 0; i < short_pixels.size(); ++i) {
        differ += distance(deep_pixels[i], short_pixels[i]) > 0;
        inked += distance(short_pixels[i], short_pixels[0]) > 40;
    }
    EXPECT_GT(inked, 500u) << "the row shows text";
    EXPECT_EQ(differ, 0u);
}

// A C file of one 10 MB line is coloured in windows: scrolled to a keyword near its end, the
// keyword is coloured from a window around it, not from a tree of the line.
TEST_F(GuiLongLine, KeywordDeepInATenMegabyteLineIsColouredAfterScrolling) {
    const Language_Def* c = c_language();
    ASSERT_NE(c, nullptr);
    start();
    std::string text;
    text.reserve(10100000);
    for (int i = 0; text.size() < 9500000; ++i) text += "int f_" + std::to_string(i % 997) + "(int x) { return x + 1; } ";
    const int64_t keyword = int64_t(text.size()) + 18;
    text += "int deep(int x) { switch (x) { default: break; } } ";
    for (int i = 0; text.size() < 10000000; ++i) text += "int g_" + std::to_string(i % 997) + "(int y) { return y; } ";
    text += "\n";
    ASSERT_EQ(text.substr(size_t(keyword), 6), "switch");
    Project& p = open_project("deep.c", text);
    decline_grammar_question();
    frames(2);
    File_Screen* f = fs();
    Editor& e = *f->active_editor;
    Editor_Surface& s = *f->active_surface;
    Project_File& file = *e.file;
    if (!file.syntax) {
        file.syntax = syntax_start(&p, file.path, c, file.buffer.get());
        p.syntax_of_lsp_file = file.syntax;
    }
    ASSERT_TRUE(file.syntax->windowed) << "a 10 MB line must not get one tree of the whole text";
    s.range_start = s.range_end = -1;
    e.cursor = e.anchor = keyword + 3;
    e.follow_cursor = e.follow_cursor_x = true;
    auto coloured = [&] {
        if (!s.syntax || s.syntax->version != e.buffer->version) return false;
        for (const Syntax_Span& sp : s.syntax->spans)
            if (int64_t(sp.start) == keyword && int64_t(sp.end) == keyword + 6)
                return token_name_for_id(sp.token).starts_with("keyword");
        return false;
    };
    ASSERT_TRUE(frames_until(coloured, 60000)) << "the keyword under the view never got its colour";
    // What the worker was handed is the stretch around the view.
    ASSERT_FALSE(s.syntax->spans.empty());
    EXPECT_GT(int64_t(s.syntax->spans.front().start), keyword - 300000);
    EXPECT_LT(int64_t(s.syntax->spans.back().end), keyword + 300000);
    ASSERT_FALSE(s.range_parts.empty());
    for (auto [a, b] : s.range_parts) EXPECT_LT(b - a, 64 * 1024) << "a part of the line past what is shown";
    // Typing there keeps it coloured from the new window.
    Buffer_Edit be = editor_apply_edit(e, keyword - 1, keyword - 1, " ", true, true);
    editor_finish_edit(e, be, " ", be.new_end, be.new_end);
    const int64_t moved = keyword + 1;
    ASSERT_TRUE(frames_until([&] {
        if (!s.syntax || s.syntax->version != e.buffer->version) return false;
        for (const Syntax_Span& sp : s.syntax->spans)
            if (int64_t(sp.start) == moved && int64_t(sp.end) == moved + 6) return true;
        return false;
    }, 60000));
    paint();
    std::filesystem::create_directories(binary_dir() + "/screenshots");
    save_png(binary_dir() + "/screenshots/long_line_keyword.png");
}

}  // namespace
}  // namespace qv::test
