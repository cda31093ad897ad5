// The command line: quorvel [path] [--version] [--help].
#pragma once
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace qv {

inline constexpr const char* app_version = "0.1.0-beta2";

struct Command_Line {
    bool exit_now = false;    // version, help or an error was handled
    int exit_status = 0;
    std::string path;         // the path as typed (empty: none)
    std::string absolute_path;
};

// Judges the arguments (without the program name) left to right and checks the path. Messages go
// to out and err, one whole line each.
Command_Line command_line_parse(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace qv
