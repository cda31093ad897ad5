/*
 * Starts the built executable with different arguments and compares its exit status, standard
 * output and standard error word for word. The cases end before a window opens, either with the
 * version or help text and status 0, or with one error message and status 1. Each run has a
 * temporary folder as its working directory, so relative paths name files in there.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/test_support.h"

namespace qv {
namespace {

std::string exe() { return test::binary_dir() + "/quorvel"; }

const char* help_text =
    "Quorvel 0.1.0-beta2\n"
    "Usage: quorvel [path] [--version] [--help]\n"
    "Open a file or folder, restoring the previous session when available.\n"
    "Run without arguments to start the editor.\n";

// Runs the real executable; these cases never reach the window.
TEST(CommandLine, TableOfCases) {
    test::Temp_Dir dir;
    std::string file = dir.write("f.txt", "x");
    std::string fifo = dir.file("pipe");
    // A pipe exists but is neither a regular file nor a directory, which sets its message apart
    // from that of a path that does not exist.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Errors win over --help and --version, wherever they stand among the arguments. Without an
    // error --version wins over --help in either order.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    } cases[] = {
        {{"--version"}, 0, "quorvel 0.1.0-beta2\n", ""},
        {{"-v"}, 0, "quorvel 0.1.0-beta2\n", ""},
        {{"--help"}, 0, help_text, ""},
        {{"-h"}, 0, help_text, ""},
        {{"--help", "--version"}, 0, "quorvel 0.1.0-beta2\n", ""},
        {{"--version", "--help"}, 0, "quorvel 0.1.0-beta2\n", ""},
        {{"-"}, 1, "", "quorvel: unknown option -\nTry 'quorvel --help' for usage.\n"},
        {{"--Help"}, 1, "", "quorvel: unknown option --Help\nTry 'quorvel --help' for usage.\n"},
        {{"--help", "-x"}, 1, "", "quorvel: unknown option -x\nTry 'quorvel --help' for usage.\n"},
        {{"--help", "a", "b"}, 1, "", "quorvel: only one path can be opened\n"},
        {{"--", "--help"}, 1, "", "quorvel: --help does not exist or cannot be accessed\n"},
        {{"missing.txt"}, 1, "", "quorvel: missing.txt does not exist or cannot be accessed\n"},
        {{""}, 1, "", "quorvel:  is not a valid path\n"},
        {{"pipe"}, 1, "", "quorvel: pipe is not a regular file or directory\n"},
        {{"--version", "x", "y"}, 1, "", "quorvel: only one path can be opened\n"},
    };
    for (const auto& c : cases) {
        // The first element is the program itself, the arguments of the case follow.
        std::vector<std::string> argv{exe()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = test::run(argv, dir.path);
        std::string label = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.status, c.status) << label;
        EXPECT_EQ(r.out, c.out) << label;
        EXPECT_EQ(r.err, c.err) << label;
    }
}

// After "--" even a known option such as -v is taken as a path, so it fails as one that does not
// exist.
TEST(CommandLine, OptionsAfterDoubleDashArePaths) {
    test::Temp_Dir dir;
    auto r = test::run({exe(), "--", "-v"}, dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quorvel: -v does not exist or cannot be accessed\n");
}

}  // namespace
}  // namespace qv
