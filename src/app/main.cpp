#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "platform/process.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    qv::Command_Line cl = qv::command_line_parse(args, std::cout, std::cerr);
    if (cl.exit_now) return cl.exit_status;
    qv::process_ignore_sigpipe();
    // The editor itself starts here once start-up and the frame loop exist.
    return 0;
}
