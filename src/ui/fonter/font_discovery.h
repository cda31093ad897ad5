// Finds a font file by family name ("Inter", "Source Code Pro Light") by scoring the file names in
// the system's and the user's font folders against the words of the name. Never opens a font.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct Font_Match {
    std::string path;  // full path of the font file
    int64_t score = 0; // higher is better
};

// The font folders searched, in order: the system's, then the user's.
std::vector<std::string> get_font_dirs();

// The path of the best-matching font file, or empty when none matches.
std::string get_font_path(std::string_view family);
// The same over the given folders (the font folders in normal use).
std::string get_font_path_in(std::string_view family, const std::vector<std::string>& dirs);

// The lower-cased words of a family name (runs of white space separate them).
std::vector<std::string> font_name_words(std::string_view family);

// The score of a font file name for the wanted words, or nothing when it does not match.
std::optional<int64_t> font_file_score(std::string_view file_name, const std::vector<std::string>& words);

// Appends every matching font file below the folder, at any depth, in listing order.
void walk(const std::string& dir, const std::vector<std::string>& words, std::vector<Font_Match>& out);

// ".ttf", ".otf", ".ttc" or ".fon", in any case.
bool is_font_extension(std::string_view ext);

}  // namespace qv
