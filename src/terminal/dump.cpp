// Plain-text views of an emulator's grid.
#include "terminal/dump.h"

namespace qv {

std::string emulator_line_text(const Emulator& em, const Screen_Line& line, bool trim) {
    std::string out;
    char scratch[8];
    // Length of out after the last cell that isn't a plain space. Cutting there keeps inner
    // blanks, and a line of blanks trims to nothing. Style plays no part, so coloured blanks go
    // too.
    size_t keep = 0;
    for (const auto& cell : line.cells) {
        if (cell_is_continuation(cell)) continue;
        out += cell_text(em, cell, scratch);
        if (!(cell.rune == 32 && cell.grapheme == 0)) keep = out.size();
    }
    if (trim) out.resize(keep);
    return out;
}

std::string emulator_screen_text(const Emulator& em, bool trim) {
    std::string out;
    for (const auto& line : emulator_active(em)) {
        out += emulator_line_text(em, line, trim);
        out += '\n';
    }
    return out;
}

std::string escape_bytes(std::string_view bytes) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    // Unsigned, so bytes from 0x80 up don't compare as below 0x20; they pass through unchanged and
    // UTF-8 text stays readable.
    for (unsigned char c : bytes) {
        if (c == 0x1B) out += "\\e";
        else if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\\') out += "\\\\";
        else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else out += char(c);
    }
    return out;
}

std::string unescape_bytes(std::string_view t) {
    auto hexv = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < t.size(); i++) {
        // A lone backslash at the very end has nothing to escape and is kept as it is.
        if (t[i] != '\\' || i + 1 >= t.size()) {
            out += t[i];
            continue;
        }
        char n = t[++i];
        switch (n) {
        case 'e': out += '\x1b'; break;
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        // \a and \s are accepted for input only: escape_bytes writes a bell as \x07 and leaves a
        // space alone.
        case 'a': out += '\a'; break;
        case 's': out += ' '; break;
        case '\\': out += '\\'; break;
        case 'x':
            // i stands on the x, so both digits must lie at i + 1 and i + 2. Otherwise \x is kept
            // literally and what follows is read as ordinary text.
            if (i + 2 < t.size() + 0 && hexv(t[i + 1]) >= 0 && hexv(t[i + 2]) >= 0) {
                out += char(hexv(t[i + 1]) << 4 | hexv(t[i + 2]));
                i += 2;
            } else {
                out += "\\x";
            }
            break;
        // An unknown escape keeps its backslash, so no input is lost.
        default:
            out += '\\';
            out += n;
            break;
        }
    }
    return out;
}

}  // namespace qv
