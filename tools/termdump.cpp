// termdump: feeds a file of bytes (for example a stream recorded with `script`) into a terminal
// emulator of a given size and prints the screen, the cursor and the replies it produced.
//
//   termdump [--size COLUMNSxROWS] [--scrollback N] [--history] [--chunk N] FILE
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "terminal/dump.h"
#include "terminal/emulator.h"

namespace {

// Returns the exit status 1, so main can print the help and fail in one statement.
int usage() {
    std::fprintf(stderr, "usage: termdump [--size COLUMNSxROWS] [--scrollback N] [--history] [--chunk N] FILE\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    long columns = 80, rows = 24, scrollback = 10000, chunk = 65536;
    bool history = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--size" && i + 1 < argc) {
            // Both numbers must parse and be at least 1: "80x" converts only one and ends in the
            // usage text.
            if (std::sscanf(argv[++i], "%ldx%ld", &columns, &rows) != 2 || columns < 1 || rows < 1) return usage();
        } else if (a == "--scrollback" && i + 1 < argc) {
            scrollback = std::atol(argv[++i]);
        } else if (a == "--chunk" && i + 1 < argc) {
            // atol gives 0 for text that is no number; the floor of 1 keeps the feed loop
            // advancing.
            chunk = std::max(1L, std::atol(argv[++i]));
        } else if (a == "--history") {
            history = true;
        } else if (!a.empty() && a[0] == '-') {
            // An option that needs a value but comes last also ends here, because its i + 1 < argc
            // test failed.
            return usage();
        } else {
            // With several file arguments the last one wins.
            path = argv[i];
        }
    }
    if (!path) return usage();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "termdump: cannot read %s\n", path);
        return 1;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    std::string bytes = ss.str();

    qv::Emulator em;
    qv::emulator_init(em, qv::emulator_default_config(columns, rows, scrollback));
    // The chunk size sets where the input is split between parser calls: 10 bytes with --chunk 4
    // go in as 4, 4 and 2, since substr clamps the last piece.
    for (size_t pos = 0; pos < bytes.size(); pos += size_t(chunk))
        qv::parser_feed(em, std::string_view(bytes).substr(pos, size_t(chunk)));

    std::string out;
    if (history) {
        // Scrollback lines go out before the screen text, one per output line.
        for (int64_t i = 0; i < em.count; i++) {
            out += qv::emulator_line_text(em, qv::emulator_scrollback_line(em, i), true);
            out += '\n';
        }
    }
    out += qv::emulator_screen_text(em, true);
    std::fwrite(out.data(), 1, out.size(), stdout);
    // The cursor and replies go to stderr, so redirected stdout holds just the terminal text.
    std::fprintf(stderr, "cursor %lld %lld%s\n", (long long)em.cursor.row, (long long)em.cursor.column,
                 em.cursor.pending_wrap ? " wrap" : "");
    std::fprintf(stderr, "replies %s\n", qv::escape_bytes(em.replies).c_str());
    return 0;
}
