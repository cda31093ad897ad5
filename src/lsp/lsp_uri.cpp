/*
 * Converts between file paths and file URIs byte by byte, so multi-byte characters become several
 * escapes and come back unchanged. uri_to_file_path strips the prefix first and decodes
 * afterwards, so an escaped character is never mistaken for part of the prefix.
 */
#include "lsp/lsp_uri.h"

namespace qv {

namespace {

// Slash and colon count as unreserved here, so separators and drive colons stay readable.
bool unreserved(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
           c == '.' || c == '/' || c == ':' || c == '_' || c == '~';
}

int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string file_path_to_uri(std::string_view path) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "file://";
    out.reserve(out.size() + path.size() + 1);
    if (path.size() >= 2 && path[1] == ':') out += '/';
    for (unsigned char c : path) {
        if (unreserved(c)) {
            out += char(c);
        } else if (c == '\\') {
            out += '/';
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::string lsp_uri_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        // Both digits must lie inside the text: a final "%4" is copied as it is.
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hex_value(static_cast<unsigned char>(text[i + 1]));
            int lo = hex_value(static_cast<unsigned char>(text[i + 2]));
            if (hi >= 0 && lo >= 0) {
                out += char(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string uri_to_file_path(std::string_view uri) {
    if (uri.starts_with("file://")) {
        uri.remove_prefix(7);
        if (uri.starts_with("localhost")) uri.remove_prefix(9);
    }
    std::string path = lsp_uri_decode(uri);
    // Turns "/C:/a" into "C:/a"; the colon in third place marks the drive.
    if (path.size() >= 3 && path[0] == '/' && path[2] == ':') path.erase(0, 1);
    return path;
}

}  // namespace qv
