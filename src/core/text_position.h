// Positions in a buffer's text: grapheme clusters (what the caret steps over and what editor
// columns count), UTF-16 code units (what language servers count), word classes and a plain
// forward search. Everything works one line at a time; a line's text never includes its break.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/buffer.h"

namespace qv {

struct Editor;

enum class Word_Class { Space = 0, Word = 1, Other = 2 };

// Byte offsets where each extended grapheme cluster of text starts, then text's length. An empty
// text gives {0}. A byte that does not begin a valid UTF-8 sequence counts as one U+FFFD.
void grapheme_starts(std::string_view text, std::vector<int64_t>& out);

// The line's text and, through starts, its grapheme starts; both are views of b's grapheme cache
// and stay valid until the next call for another line or the next replace.
std::string_view buffer_line_grapheme_starts(Buffer* b, int64_t line, std::span<const int64_t>& starts);

// The grapheme boundary before or after an offset; crossing a line break is one step.
int64_t buffer_prev_grapheme(Buffer* b, int64_t offset);
int64_t buffer_next_grapheme(Buffer* b, int64_t offset);
// The same on an editor's buffer; 0 without one.
int64_t buffer_prev_grapheme_offset(const Editor* e, int64_t offset);
int64_t buffer_next_grapheme_offset(const Editor* e, int64_t offset);

// Grapheme column of an offset on its line (an offset inside a cluster counts as the next one).
int64_t buffer_column_of_offset(Buffer* b, int64_t offset);
// Byte offset of a grapheme column on a line; past the line's end gives the end.
int64_t buffer_offset_of_column(Buffer* b, int64_t line, int64_t column);
// Number of grapheme clusters on a line.
int64_t buffer_line_grapheme_count(Buffer* b, int64_t line);
// Byte offset of a language-server position (UTF-16 column); a column inside a surrogate pair
// gives the offset after the whole character.
int64_t buffer_offset_from_utf16(Buffer* b, int64_t line, int64_t utf16_column);
// UTF-16 column of the editor's caret, and its line through line_out.
int64_t editor_cursor_lsp_position(const Editor* e, int64_t* line_out);

Word_Class rune_word_class(uint32_t cp);
// The code point starting at offset (U+FFFD for an invalid sequence, 0 outside the text).
uint32_t buffer_code_point_at(const Buffer& b, int64_t offset);

// First occurrence of needle at or after from, or -1.
int64_t buffer_find_forward(const Buffer* b, int64_t from, std::string_view needle);

}  // namespace qv
