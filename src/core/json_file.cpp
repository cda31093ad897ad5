/*
 * Turns lenient JSON text into a value in two steps: a scan blanks out trailing commas, then the
 * library parses with comments allowed and exceptions off. An unreadable file and a syntax error
 * both come back as nullopt, so a caller cannot tell them apart. The scan keeps the text's length,
 * so offsets and line numbers in the result match the input.
 */
#include "core/json_file.h"

#include "platform/files.h"

namespace qv {

std::string json_strip_trailing_commas(std::string_view t) {
    std::string out;
    out.reserve(t.size());
    size_t i = 0, n = t.size();
    while (i < n) {
        char c = t[i];
        if (c == '"') {
            size_t j = i + 1;
            while (j < n && t[j] != '"') j += t[j] == '\\' ? 2 : 1;
            // A backslash skips two characters so that an escaped quote does not end the string;
            // in an unterminated string that can carry j past the end, hence the limit.
            j = std::min(j + 1, n);
            out.append(t.substr(i, j - i));
            i = j;
        } else if (c == '/' && i + 1 < n && t[i + 1] == '/') {
            size_t j = t.find('\n', i);
            if (j == std::string_view::npos) j = n;
            out.append(t.substr(i, j - i));
            i = j;
        } else if (c == '/' && i + 1 < n && t[i + 1] == '*') {
            size_t j = t.find("*/", i + 2);
            j = j == std::string_view::npos ? n : j + 2;
            out.append(t.substr(i, j - i));
            i = j;
        } else if (c == ',') {
            // Look past whitespace and comments for a closing bracket.
            size_t j = i + 1;
            // Several comments may follow one another, so each pass skips whitespace and one
            // comment. Only j moves; the main loop still copies the skipped text.
            for (;;) {
                while (j < n && (t[j] == ' ' || t[j] == '\t' || t[j] == '\n' || t[j] == '\r')) j++;
                if (j + 1 < n && t[j] == '/' && t[j + 1] == '/') {
                    j = t.find('\n', j);
                    if (j == std::string_view::npos) j = n;
                } else if (j + 1 < n && t[j] == '/' && t[j + 1] == '*') {
                    j = t.find("*/", j + 2);
                    j = j == std::string_view::npos ? n : j + 2;
                } else {
                    break;
                }
            }
            // Only the comma next to the bracket goes: "[1,,]" becomes "[1, ]", which the parser
            // still rejects.
            if (j < n && (t[j] == '}' || t[j] == ']')) out.push_back(' ');
            else out.push_back(',');
            i++;
        } else {
            out.push_back(c);
            i++;
        }
    }
    return out;
}

std::optional<Json> json_parse_lenient(std::string_view text) {
    std::string cleaned = json_strip_trailing_commas(text);
    Json j = Json::parse(cleaned, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/true);
    // A discarded value marks failure; a document that is just null parses successfully and is
    // returned.
    if (j.is_discarded()) return std::nullopt;
    return j;
}

std::optional<Json> json_read_file(const std::string& path) {
    std::string text;
    if (!file_read_all(path, text)) return std::nullopt;
    return json_parse_lenient(text);
}

}  // namespace qv
