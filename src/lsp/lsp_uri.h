// Document URIs: paths to file URIs and back. Both work on bytes; nothing is decoded as text.
#pragma once
#include <string>
#include <string_view>

namespace qv {

// "file://" + the path with every byte outside [A-Za-z0-9-./:_~] percent-encoded and
// backslashes turned into slashes; a drive path gets a slash in front.
std::string file_path_to_uri(std::string_view path);
// Drops "file://" and "localhost", percent-decodes, and drops the slash before a drive letter.
std::string uri_to_file_path(std::string_view uri);
// Percent-decoding; a "%" not followed by two hexadecimal digits stays as written.
std::string lsp_uri_decode(std::string_view text);

}  // namespace qv
