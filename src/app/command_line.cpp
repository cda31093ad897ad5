/*
 * Reads all the arguments before acting on version or help, then resolves the path and checks it
 * on disk. An unknown option or a second path therefore wins over --version wherever it stands,
 * version wins over help, and neither request looks at the disk. exit_now tells the caller to
 * stop, and exit_status separates an error (1) from an answered request (0).
 */
#include "app/command_line.h"

#include "platform/files.h"

namespace qv {

Command_Line command_line_parse(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Command_Line cl;
    bool options = true;
    bool want_version = false;
    bool want_help = false;
    bool have_path = false;
    auto fail = [&](const std::string& line) {
        err << line << '\n';
        err.flush();
        cl.exit_now = true;
        cl.exit_status = 1;
        return cl;
    };

    for (const std::string& a : args) {
        if (options && a == "--") {
            options = false;
            continue;
        }
        // A lone "-" is refused as an unknown option; after "--" an argument starting with a dash
        // is taken as the path.
        if (options && !a.empty() && a[0] == '-') {
            if (a == "--version" || a == "-v") want_version = true;
            else if (a == "--help" || a == "-h") want_help = true;
            else if (a == "--terminal") {
            } else {
                err << "quorvel: unknown option " << a << '\n';
                return fail("Try 'quorvel --help' for usage.");
            }
            continue;
        }
        // An empty argument counts as a path too, so a flag is tested here and not cl.path.
        if (have_path) return fail("quorvel: only one path can be opened");
        have_path = true;
        cl.path = a;
    }

    if (want_version) {
        out << "quorvel " << app_version << '\n';
        out.flush();
        cl.exit_now = true;
        return cl;
    }
    if (want_help) {
        out << "Quorvel " << app_version << '\n'
            << "Usage: quorvel [path] [--version] [--help]\n"
            << "Open a file or folder, restoring the previous session when available.\n"
            << "Run without arguments to start the editor.\n";
        out.flush();
        cl.exit_now = true;
        return cl;
    }
    if (!have_path) return cl;

    auto absolute = path_absolute(cl.path);
    if (!absolute) return fail("quorvel: " + cl.path + " is not a valid path");
    auto info = file_stat(*absolute, true);
    if (!info) return fail("quorvel: " + cl.path + " does not exist or cannot be accessed");
    if (info->kind != File_Kind::File && info->kind != File_Kind::Directory)
        return fail("quorvel: " + cl.path + " is not a regular file or directory");
    // Set last: it stays empty when a check fails, though path already holds what was typed.
    cl.absolute_path = *absolute;
    return cl;
}

}  // namespace qv
