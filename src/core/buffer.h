// The text of one open file: a gap buffer with a block line index, a version and a modified flag.
// Bytes are kept as read: UTF-8 is expected but never validated, line breaks stay as they are.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <span>
#include <vector>

#include "core/gap_buffer.h"
#include "core/line_index.h"

namespace qv {

// The grapheme starts of the line the caret was last on. Motions and column queries ask for the
// same line again and again; every replace raises the version, which invalidates it.
struct Grapheme_Line_Cache {
    int64_t line = -1;
    uint64_t version = 0;
    std::vector<char> bytes;
    std::vector<int64_t> starts;
    // The last column asked for on a line too long to segment whole.
    uint64_t column_version = 0;
    int64_t column_offset = -1;
    int64_t column = 0;
};

// A point of a long line where a walk over it can resume: the UTF-16 units and the grapheme
// clusters before it, counted from the line's start, and the segmenter's state there.
struct Line_Checkpoint {
    int64_t offset = 0;  // from the line's start; a code point starts here
    int64_t utf16 = 0;
    int64_t column = 0;
    uint32_t prev = 0;   // the code point before it
    int32_t state = 0;   // utf8proc's segmentation state
    bool first = true;   // only at the line's start
};

// Checkpoints of one long line, a few KiB apart from its start as far as anything has asked.
// Edits keep them: those before the edit stay, those after it are shifted once a walk over the
// new text reaches one of them in the same state (see long_line.h).
struct Line_Checkpoints {
    int64_t line = -1;
    int64_t start = 0;
    uint64_t used = 0;
    std::vector<Line_Checkpoint> marks;  // marks[0] is the line's start
};

struct Buffer {
    Gap_Buffer gap;
    Line_Index lines;
    uint64_t version = 1;
    bool modified = false;
    std::vector<char> scratch_bytes;
    std::vector<uint32_t> scratch_lengths;
    std::vector<int64_t> scratch_starts;
    Grapheme_Line_Cache graphemes;
    // A few recently asked long lines; read queries fill them, so they are mutable.
    mutable std::vector<Line_Checkpoints> long_lines;
    mutable uint64_t long_line_tick = 0;
};

// One applied replacement, in bytes and in line/column terms (byte and UTF-16 columns).
struct Buffer_Edit {
    int64_t start = 0;
    int64_t old_end = 0;
    int64_t new_end = 0;
    int64_t version = 0;
    int64_t start_line = 0;
    int64_t start_column = 0;
    int64_t start_utf16 = 0;
    int64_t old_end_line = 0;
    int64_t old_end_column = 0;
    int64_t old_end_utf16 = 0;
    int64_t new_end_line = 0;
    int64_t new_end_column = 0;
    int64_t new_end_utf16 = 0;
    bool operator==(const Buffer_Edit&) const = default;
};

std::unique_ptr<Buffer> buffer_empty();
// The whole file read into a new buffer; null when it cannot be opened, is not a regular file,
// or a read fails part way (a partial text must never stand in for the file).
std::unique_ptr<Buffer> buffer_load(const std::string& path, std::string* error = nullptr);
// A buffer holding the given text (version 1, not modified).
std::unique_ptr<Buffer> buffer_from_text(std::string_view text);
void buffer_destroy(std::unique_ptr<Buffer>& buffer);

Buffer_Edit buffer_replace(Buffer& b, int64_t start, int64_t end, std::string_view text);

inline int64_t buffer_length(const Buffer* b) { return b ? b->gap.length : 0; }
inline int64_t buffer_line_count(const Buffer* b) { return b ? b->lines.line_count : 0; }
inline char buffer_byte_at(const Buffer& b, int64_t offset) { return gap_buffer_at(b.gap, offset); }

// Copies bytes from offset (clamped) into dest; the count copied is the smallest of count, the
// text left and dest's size. Returns it.
int64_t buffer_copy_range(const Buffer& b, int64_t offset, int64_t count, std::span<char> dest);
std::string buffer_snapshot(const Buffer& b);
// Bytes [start, end) (clamped) as a string.
std::string buffer_text_range(const Buffer& b, int64_t start, int64_t end);
// The line's text without its line break; the view lives until dest changes.
std::string_view buffer_line_text(const Buffer& b, int64_t line, std::vector<char>& dest);
int64_t buffer_line_start(const Buffer* b, int64_t line);
int64_t buffer_line_end(const Buffer* b, int64_t line);
int64_t buffer_line_of_offset(const Buffer* b, int64_t offset);
int64_t buffer_utf16_length(const Buffer* b, int64_t offset, int64_t count);
// Byte column of an offset on its line, clamped to the line's end (before its break).
int64_t buffer_byte_column(const Buffer* b, int64_t offset);

// Writes the whole text to path atomically (see file_write_atomic). False when nothing was
// written; the old file is then intact.
bool buffer_write_raw(const Buffer* b, const std::string& path, std::string* error = nullptr);

// Decodes one UTF-8 code point from at most len bytes. Returns the number of bytes it takes
// (0 when the bytes do not start a valid code point) and stores the code point.
int utf8_decode(const char* s, int64_t len, uint32_t& cp);
// Appends a code point as UTF-8; surrogates and values past U+10FFFF become U+FFFD.
void utf8_append(std::string& out, uint32_t cp);
// UTF-16 code units of a UTF-8 text (invalid bytes count one unit each).
int64_t utf16_length(std::string_view text);

}  // namespace qv
