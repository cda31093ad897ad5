/*
 * Runs the program from its arguments to its exit status: a command line that asks to exit returns
 * before startup, otherwise startup, opening the given path, the frame loop and teardown follow in
 * that order.
 */
#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/startup.h"
#include "platform/process.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    qv::Command_Line cl = qv::command_line_parse(args, std::cout, std::cerr);
    if (cl.exit_now) return cl.exit_status;
    qv::process_ignore_sigpipe();
    if (qv::init(std::cout, !cl.path.empty()) != qv::Init_Result::Ok) qv::app_fatal("Failed to create the Quorvel window.");
    if (!cl.path.empty()) qv::app_open_command_line_path(cl.absolute_path, std::cerr);
    qv::app_run_frame_loop();
    qv::deinit();
    return 0;
}
