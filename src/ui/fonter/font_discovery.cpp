/*
 * Splits a family name into lower-cased words, walks the font folders depth first and scores each
 * file name against those words. A file stays a candidate only if its name accounts for every
 * word, and the highest score gives the returned path. One set of visited folders is shared by all
 * the folders of a search, so a folder reachable from two of them adds its files once. Nothing is
 * cached: each search reads the folders again.
 */
#include "ui/fonter/font_discovery.h"

#include <algorithm>
#include <set>
#include <utility>

#include "platform/files.h"
#include "platform/system.h"

namespace qv {
namespace {

// Changes ASCII letters only, whatever the locale; other bytes, such as those of UTF-8 sequences,
// stay as they are and must match exactly.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

bool contains(std::string_view hay, std::string_view needle) {
    return hay.find(needle) != std::string_view::npos;
}

// Words that name a style rather than a family. A name without any of them asks for the
// family's regular face.
bool is_style_word(std::string_view w) {
    static const char* const words[] = {
        "thin", "hairline", "extralight", "ultralight", "light", "regular", "normal", "book",
        "medium", "semibold", "demibold", "bold", "extrabold", "ultrabold", "black", "heavy",
        "italic", "oblique", "400",
    };
    for (const char* s : words)
        if (w == s) return true;
    return false;
}

// A subfolder's matches are appended where its name sorts among its siblings, and that order later
// settles ties.
void walk_dir(const std::string& dir, const std::vector<std::string>& words, std::vector<Font_Match>& out,
              std::set<std::pair<uint64_t, uint64_t>>& seen) {
    // Folders are identified by device and inode so that links back up the tree (or two links
    // to one folder) are walked once, never in a loop.
    auto info = file_stat(dir, true);
    // A font folder that does not exist ends here and simply adds nothing.
    if (!info || info->kind != File_Kind::Directory) return;
    if (!seen.insert({info->device, info->inode}).second) return;
    auto entries = list_dir(dir);
    if (!entries) return;
    // Listing order is the file system's; sort so that ties between equal scores are decided
    // the same way on every machine.
    std::sort(entries->begin(), entries->end(),
              [](const Dir_Entry& a, const Dir_Entry& b) { return a.name < b.name; });
    for (const Dir_Entry& e : *entries) {
        std::string full = path_join(dir, e.name);
        File_Kind kind = e.kind;
        // A link is judged by what it points to, so linked fonts and folders count; one whose
        // target cannot be read is skipped.
        if (e.is_symlink) {
            auto target = file_stat(full, true);
            if (!target) continue;
            kind = target->kind;
        }
        if (kind == File_Kind::Directory) {
            walk_dir(full, words, out, seen);
            continue;
        }
        if (kind != File_Kind::File) continue;
        // Only the file's own name is scored, so words found in folder names do not help a match.
        auto score = font_file_score(e.name, words);
        if (score) out.push_back(Font_Match{full, *score});
    }
}

}  // namespace

bool is_font_extension(std::string_view ext) {
    std::string e = lower(ext);
    return e == ".ttf" || e == ".otf" || e == ".ttc" || e == ".fon";
}

std::vector<std::string> get_font_dirs() {
    std::vector<std::string> dirs = {"/usr/share/fonts", "/usr/local/share/fonts"};
    std::string home = home_folder();
    std::string data = env_get("XDG_DATA_HOME").value_or("");
    if (!data.empty())
        dirs.push_back(path_join(data, "fonts"));
    else if (!home.empty())
        dirs.push_back(path_join(home, ".local/share/fonts"));
    if (!home.empty()) dirs.push_back(path_join(home, ".fonts"));
    return dirs;
}

std::vector<std::string> font_name_words(std::string_view family) {
    std::vector<std::string> words;
    std::string cur;
    for (char c : family) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            if (!cur.empty()) words.push_back(lower(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) words.push_back(lower(cur));
    return words;
}

// For the word "inter", "Inter-Bold.ttf" scores 250 - 2*9 + 180 = 412, "Inter.ttf" 250 - 2*5 + 180
// = 420 and "Inter-Regular.ttf" 250 - 2*12 + 180 + 300 = 706, so the regular face wins.
std::optional<int64_t> font_file_score(std::string_view file_name, const std::vector<std::string>& words) {
    size_t dot = file_name.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string_view ext = file_name.substr(dot);
    if (ext.find('/') != std::string_view::npos || ext.find('\\') != std::string_view::npos) return std::nullopt;
    if (!is_font_extension(ext)) return std::nullopt;

    std::string name = lower(file_name);
    std::string lext = lower(ext);
    if (name.size() >= lext.size() && name.compare(name.size() - lext.size(), lext.size(), lext) == 0)
        name.resize(name.size() - lext.size());
    // Without separators, "Source-Code-Pro" and "SourceCodePro" give the same stem, and separators
    // do not count towards its length.
    std::string stem;
    for (char c : name)
        if (c != ' ' && c != '-' && c != '_') stem += c;

    int64_t n = int64_t(words.size());
    // The first term is equal for every file of one search; the length term ranks them, favouring
    // names with little beyond the wanted words.
    int64_t score = 250 * n - 2 * int64_t(stem.size());
    bool asks_italic = false, asks_light = false, asks_style = false;
    for (const std::string& w : words) {
        bool literal = contains(stem, w);
        if (!literal) {
            if (w == "regular" && (contains(stem, "400") || contains(stem, "normal"))) continue;
            return std::nullopt;
        }
        score += 180;
        if (w == "italic" || w == "oblique") asks_italic = true;
        if (w == "light") asks_light = true;
        if (is_style_word(w)) asks_style = true;
    }
    // A penalty rather than a rejection: an italic file is still returned when the family has
    // nothing upright.
    if ((contains(stem, "italic") || contains(stem, "oblique")) && !asks_italic) score -= 1500;
    if (contains(stem, "light") && asks_light) score += 700;
    // A family without a bare file ("JetBrainsMono-Regular.ttf" beside "-Bold" and "-Thin") must
    // still give its regular face when no style was asked for, not the shortest styled name.
    if (!asks_style && contains(stem, "regular")) score += 300;
    return score;
}

void walk(const std::string& dir, const std::vector<std::string>& words, std::vector<Font_Match>& out) {
    std::set<std::pair<uint64_t, uint64_t>> seen;
    walk_dir(dir, words, out, seen);
}

std::string get_font_path_in(std::string_view family, const std::vector<std::string>& dirs) {
    std::vector<std::string> words = font_name_words(family);
    // With no words every font file would match, so a blank name must stop here.
    if (words.empty()) return {};
    std::vector<Font_Match> found;
    std::set<std::pair<uint64_t, uint64_t>> seen;
    for (const std::string& d : dirs) walk_dir(d, words, found, seen);
    const Font_Match* best = nullptr;
    // Only a strictly higher score replaces the best, so a tie goes to the earlier folder, then to
    // the earlier file in walk order. The pointer stays valid because the list no longer grows.
    for (const Font_Match& m : found)
        if (!best || m.score > best->score) best = &m;
    return best ? best->path : std::string();
}

std::string get_font_path(std::string_view family) { return get_font_path_in(family, get_font_dirs()); }

}  // namespace qv
