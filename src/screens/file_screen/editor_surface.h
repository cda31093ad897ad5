// The view of one editor pane: a custom node that paints the pane's editor (gutter, current-line
// band, selection, coloured text, diagnostic underlines, caret, scrollbar) from a cache of shaped
// rows, takes highlight results and language-server data for it every frame, and maps points to
// buffer offsets.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "screens/file_screen/long_line.h"
#include "ui/canvas.h"
#include "ui/geometry.h"
#include "ui/node.h"

namespace qv {

struct Editor;
struct Syntax_Result;
struct LSP_Diagnostic_Set;
struct LSP_Semantic_Set;
struct LSP_Semantic_Token;

struct Line_Run_Entry {
    int64_t line = 0;
    uint64_t version = 0;
    Text_Run* text_run = nullptr;    // owned
    Text_Run* number_run = nullptr;  // owned
    // The runs' glyph quads as last drawn: a row that did not change is copied, not painted.
    Kept_Glyph_Quads text_quads, number_quads;
};

// One colour override of the row being drawn: bytes from the line start, as the text run takes.
using Surface_Span = Text_Color_Span;

struct Editor_Surface {
    Editor* editor = nullptr;
    Node* cursor_label = nullptr;  // the status bar's, while this pane is active
    Text_Context text_ctx;
    Rect rect;
    float view_w = 0, view_h = 0;
    float content_width = 0;
    float line_height = 0;
    float gap = 0;
    float gutter_width = 0;
    float text_x = 0;
    std::vector<Line_Run_Entry> line_runs;  // rows of short lines (a long line's row has no text run)
    Long_Line_Cache long_lines;
    std::vector<char> line_bytes;
    std::vector<Surface_Span> spans;
    std::unique_ptr<Syntax_Result> syntax;
    std::unique_ptr<LSP_Diagnostic_Set> diagnostics;
    std::unique_ptr<LSP_Semantic_Set> semantic;
    // The installed tokens' indices ordered by line (stable, so one line's tokens keep the set's
    // order): a row finds its tokens by binary search instead of scanning the whole set.
    std::vector<uint32_t> semantic_order;
    int64_t label_line = -1, label_column = -1;
    int64_t range_start = -1, range_end = -1;
    // For a windowed highlighter: the byte ranges of long lines last asked about (what was shown
    // plus a margin; empty when the view had no long line).
    std::vector<std::pair<int64_t, int64_t>> range_parts;
    float blink_time = 0;
    bool caret_on = true;
    bool blink_valid = false;
    int64_t blink_cursor = 0;
    uint64_t blink_version = 0;
    int64_t blink_mode = 0;
    bool scroll_drag = false;
    bool thumb_drag = false;
    float thumb_grab = 0;
    bool has_file = true;
    bool active = false;
    int64_t range_id = 0;
    bool primary = true;

    Editor_Surface();
    ~Editor_Surface();
    Editor_Surface(const Editor_Surface&) = delete;
    Editor_Surface& operator=(const Editor_Surface&) = delete;
};

// Colours the surface draws with when no theme is current.
struct Surface_Colors {
    Color text, gutter, gutter_active, current_line, selection, caret, scrollbar;
};
Surface_Colors surface_colors();

Vec2 editor_surface_measure(void* user, Vec2 available);
void editor_surface_draw(void* user, Node* node, Canvas* canvas);
void editor_surface_update(void* user, float dt);
void editor_surface_destroy(void* user);
void editor_surface_reset(Editor_Surface* s);

// Replaces the installed semantic tokens (null clears them) and rebuilds their line index.
void editor_surface_install_semantic(Editor_Surface* s, std::unique_ptr<LSP_Semantic_Set> set);

// The shaped run of a short line's row (null for a long line or a line not on a row).
Text_Run* editor_surface_cached_run(Editor_Surface* s, int64_t line);
Text_Run* line_run_create(Editor_Surface* s, int64_t line);
// The shaped run of a short line as the buffer holds it now: the row's entry (brought up to
// date) when a row holds the line, else a new run that the caller destroys (*own set).
Text_Run* editor_surface_line_run(Editor_Surface* s, int64_t line, bool* own);
// A run of text in the surface's font (script as in text_run_create).
Text_Run* editor_surface_make_run(Editor_Surface* s, std::string_view text, uint32_t script = 0);
// x of a byte of a line (from its start), by the line's run or, on a long line, its pieces.
double editor_surface_x_of(Editor_Surface* s, int64_t line, int64_t byte);
struct Caret_Rect {
    Rect rect;
    bool ok = false;
};
Caret_Rect caret_rect(Editor_Surface* s);

int64_t editor_surface_hit_test(Editor_Surface* s, Vec2 point);

// Colour spans of one line into s->spans (semantic tokens first, then syntax spans).
void editor_surface_spans_for_line(Editor_Surface* s, int64_t line, int64_t line_start, int64_t line_end);
// The byte offset within bytes of a UTF-16 column: stops at the target, the end, or a byte that
// does not decode.
int64_t utf16_to_line_bytes(std::string_view bytes, int64_t units);
// The x of a byte column in a laid-out run (sum of hinted advances before it).
float run_x_of(Text_Run* run, int64_t byte);

}  // namespace qv
