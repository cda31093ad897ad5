// The find bar: a literal, case-sensitive search in the active editor's buffer, stepping forward
// and backward with wrap-around, and replacing one match or every match.
#pragma once
#include <cstdint>
#include <string_view>

namespace qv {

struct Buffer;
struct File_Screen;

// Opens the bar (with its replace row when replace is set), prefilled from the selection.
void file_search_show(File_Screen* fs, bool replace);
void file_search_close(File_Screen* fs, bool refocus);
// Change procedures of the find and replace inputs.
void file_search_changed(File_Screen* fs, std::string_view text);
void file_replace_changed(File_Screen* fs, std::string_view text);
void file_search_find(File_Screen* fs, bool forward);
void file_search_replace_one(File_Screen* fs);
void file_search_replace_all(File_Screen* fs);

// Start of the last occurrence of needle that starts before `before` (clamped to the text), or -1.
int64_t buffer_find_backward(const Buffer* b, int64_t before, std::string_view needle);

// Replacements made by one replace-all at most; the rest of the matches stay.
inline constexpr int64_t search_replace_all_limit = 100000;

}  // namespace qv
