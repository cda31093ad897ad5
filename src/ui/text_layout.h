// Text layout: lines for a width (explicit breaks, wrapping, a line limit, an ellipsis at the
// end, start or middle), cached in four slots per text keyed by width; the text-level hit test,
// word and line ranges, and the rune and word steps of editing widgets.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "ui/node.h"

namespace qv {

inline constexpr std::string_view ellipsis_text = "\xE2\x80\xA6";  // U+2026

void layout_text(Text_Data& t, const Text_Context& ctx, float width);
void text_wrap_lines(Text_Data& t, const Text_Context& ctx, float width);
void add_text_line(Text_Data& t, const Text_Context& ctx, int64_t first, int64_t last);
float measure_text_ellipsis(const Text_Context& ctx);
void text_set_display(Text_Data& t, std::string_view head, std::string_view tail);
int64_t text_fit_head(Text_Data& t, const Text_Line& line, float size, float avail);
int64_t text_fit_tail(Text_Data& t, const Text_Line& line, float size, float avail);
void text_ellipsize_start(Text_Data& t, const Text_Context& ctx, float width);
void text_ellipsize_middle(Text_Data& t, const Text_Context& ctx, float width);

// Gives t new text and lays it out as layout_text does, shaping again only the bytes around the
// change where that gives the same items as shaping it whole (see reshape_edited); true then.
bool text_replace(Text_Data& t, const Text_Context& ctx, float width, std::string_view text);

// The byte where a line's items start and where the line ends (the next item's cluster, or the
// end of the visible text).
int64_t text_line_start_byte(const Text_Data& t, const Text_Line& line);
int64_t text_line_end_byte(const Text_Data& t, const Text_Line& line);

// Hit test of a laid-out text: the byte index nearest to a point relative to its top-left, for a
// box of the given width (used for the alignment offset).
int64_t text_index_at(Text_Data& t, const Text_Context& ctx, float box_width, Vec2 point);
// The same for a Text node (0 for any other node), laying it out first when it has no lines.
int64_t text_index_at_point(Node* node, Vec2 point);

std::pair<int64_t, int64_t> text_word_range(std::string_view s, int64_t pos);
std::pair<int64_t, int64_t> text_line_range(std::string_view s, int64_t pos);
std::pair<int64_t, int64_t> text_word_range_at(Node* node, int64_t pos);
std::pair<int64_t, int64_t> text_line_range_at(Node* node, int64_t pos);

int64_t prev_rune_boundary(std::string_view s, int64_t pos);
int64_t next_rune_boundary(std::string_view s, int64_t pos);
int64_t word_left(std::string_view s, int64_t pos);
int64_t word_right(std::string_view s, int64_t pos);

// Frees what a text payload holds outside a node (its shaping buffer).
void text_data_release(Text_Data& t);

}  // namespace qv
