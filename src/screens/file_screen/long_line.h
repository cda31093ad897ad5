// Lines too long to shape whole: the line is measured once in pieces of a few KiB, cut where
// shaping cannot join the two sides, and only the pieces around what is visible are shaped into
// a run. An edit re-measures the pieces it touched, so the x of a byte deep in the line, the byte
// at an x and the line's width cost a binary search and at most one piece, not the line.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "ui/node.h"

namespace qv {

struct Buffer;
struct Buffer_Edit;
struct Editor_Surface;
struct Text_Run;

// Lines longer than this many bytes take the pieced path; shorter ones are shaped whole.
extern int64_t long_line_threshold;

struct Long_Line_Piece {
    int64_t length = 0;
    double width = 0;
    int64_t units = 0;  // UTF-16 code units, for the language server's columns
};

// One shaped item reduced to what x and hit tests need.
struct Item_Advance {
    uint32_t cluster = 0;  // byte in the shaped text
    float advance = 0;
};
using Item_Advances = std::vector<Item_Advance>;

struct Long_Line {
    int64_t line = -1;
    uint64_t version = 0;
    int64_t start = 0;   // buffer offset of the line's first byte
    int64_t length = 0;  // bytes, without the line break
    // The script the shaper would guess for the whole line, and the byte it is decided by (-1:
    // none in the line). Every piece is shaped with it, as it would be inside the whole line.
    uint32_t script = 0;
    int64_t script_at = -1;
    std::vector<Long_Line_Piece> pieces;
    std::vector<int64_t> piece_start;  // pieces + 1 entries: byte where each piece starts
    std::vector<double> piece_x;       // pieces + 1 entries: x where each piece starts
    // The shaped window: bytes [win_start, win_end) of the line, starting at x win_x.
    Text_Run* window = nullptr;  // owned
    int64_t win_start = 0, win_end = 0;
    double win_x = 0;
    Item_Advances win_items;
    uint64_t changes = 0;  // raised by every edit or new measure
    uint64_t used = 0;  // frame stamp for eviction

    Long_Line() = default;
    ~Long_Line();
    Long_Line(const Long_Line&) = delete;
    Long_Line& operator=(const Long_Line&) = delete;
};

struct Long_Line_Cache {
    std::vector<std::unique_ptr<Long_Line>> lines;
    const Buffer* buffer = nullptr;
    uint64_t version = 0;  // buffer version the lines were brought to
    uint64_t stamp = 0;
    // What they were measured with; any change measures again.
    const void* font = nullptr;
    float size = 0, weight = 0, scale = 0;
    uint32_t generation = 0;
    // Printable ASCII all takes ascii_advance and shapes one glyph per byte in this font (a
    // monospace font): such pieces are measured by counting, not shaping.
    bool ascii_fast = false;
    float ascii_advance = 0;
    Text_Data scratch;  // shaping of one piece
    std::vector<char> bytes;
    // The items of the piece last asked about outside the window.
    Item_Advances items;
    const Long_Line* items_of = nullptr;
    uint64_t items_changes = 0;
    int64_t items_start = -1;

    Long_Line_Cache() = default;
    ~Long_Line_Cache();
    Long_Line_Cache(const Long_Line_Cache&) = delete;
    Long_Line_Cache& operator=(const Long_Line_Cache&) = delete;
};

// The model of a long line at the buffer's version (null for a short line or without a text
// context): brought up to date through the file's edit log when it can be, else measured anew.
Long_Line* long_line_of(Editor_Surface* s, int64_t line);
void long_line_cache_clear(Long_Line_Cache& c);

// x of a byte of the line (from its start), as the sum of the advances before it.
double long_line_x_of(Editor_Surface* s, Long_Line& m, int64_t byte);
inline double long_line_width(const Long_Line& m) { return m.piece_x.empty() ? 0 : m.piece_x.back(); }

// The byte a click at x lands on: the first glyph whose middle is past x, else the line's end.
int64_t long_line_hit(Editor_Surface* s, Long_Line& m, double x);
// The byte of the glyph under x (with a width), or -1.
int64_t long_line_glyph_under(Editor_Surface* s, Long_Line& m, double x);

// UTF-16 code units before a piece start of the line (the window's start, say).
int64_t long_line_units_before(const Long_Line& m, int64_t piece_start);

// Makes the window cover x0..x1 (line-relative) with a margin, reshaping only when it does not.
Text_Run* long_line_window(Editor_Surface* s, Long_Line& m, double x0, double x1);

}  // namespace qv
