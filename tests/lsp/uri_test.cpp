/*
 * Converts file paths to file URIs and back, checked with one table for each direction and then a
 * round trip. Going out, backslashes become slashes, a drive path gets an extra leading slash, and
 * bytes with a special meaning or outside ASCII become upper-case percent codes. Coming back,
 * well-formed codes of either case are decoded and the drive's extra slash is removed.
 */
#include <gtest/gtest.h>

#include "lsp/lsp_uri.h"

namespace qv {
namespace {

TEST(Lsp_Uri, PathToUri) {
    struct Case {
        std::string path, uri;
    } cases[] = {
        {"C:\\Work\\a b\\main.c", "file:///C:/Work/a%20b/main.c"},
        {"/data/x/\xC3\xA9.txt", "file:///data/x/%C3%A9.txt"},
        {"", "file://"},
        {"a", "file://a"},
        {"/a~b:c_d-e.f", "file:///a~b:c_d-e.f"},
        {"/x+y#z?w", "file:///x%2By%23z%3Fw"},
        {"rel/path", "file://rel/path"},
        {std::string("/nul\0x", 6), "file:///nul%00x"},
    };
    for (const auto& c : cases) EXPECT_EQ(file_path_to_uri(c.path), c.uri) << c.path;
}

// Malformed codes such as "%4g" stay as written, and a plus is not a space. A localhost host is
// dropped. The scheme match is case-sensitive, and other schemes keep their prefix but are still
// decoded.
TEST(Lsp_Uri, UriToPath) {
    struct Case {
        std::string uri, path;
    } cases[] = {
        {"file:///C:/Work/a%20b/main.c", "C:/Work/a b/main.c"},
        {"file:///data/x/%C3%A9.txt", "/data/x/\xC3\xA9.txt"},
        {"file:///data/x/%c3%a9.txt", "/data/x/\xC3\xA9.txt"},
        {"file://localhost/C:/x", "C:/x"},
        {"file:///etc/hosts", "/etc/hosts"},
        {"file:///a%4", "/a%4"},
        {"file:///a%", "/a%"},
        {"file:///a%zz", "/a%zz"},
        {"file:///a%4g", "/a%4g"},
        {"file:///a+b", "/a+b"},
        {"untitled:foo%20bar", "untitled:foo bar"},
        {"FILE:///x", "FILE:///x"},
        {"file:///nul%00x", std::string("/nul\0x", 6)},
    };
    for (const auto& c : cases) EXPECT_EQ(uri_to_file_path(c.uri), c.path) << c.uri;
}

TEST(Lsp_Uri, RoundTripOfEveryByte) {
    std::string path = "/";
    // The backslash is left out because it turns into a slash and can't come back.
    for (int c = 1; c < 256; c++)
        if (c != '\\') path += char(c);
    EXPECT_EQ(uri_to_file_path(file_path_to_uri(path)), path);
}

}  // namespace
}  // namespace qv
