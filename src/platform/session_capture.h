// Runs a program detached from the editor's terminal and collects what it prints. Used to ask
// the user's interactive login shell for its settings: the shell gets its own session (so it
// can never take over a controlling terminal), standard input from /dev/null and a time limit.
#pragma once
#include <string>
#include <vector>

namespace qv {

struct Session_Capture {
    bool started = false;   // the program could be started
    bool finished = false;  // it ended within the time limit (it was killed otherwise)
    int exit_code = -1;
    std::string out;        // standard output
    std::string err;        // standard error
};

// argv[0] is used as given when it contains '/', else looked up on PATH. The whole session is
// killed when timeout_ms (negative: no limit) runs out.
Session_Capture capture_in_new_session(const std::vector<std::string>& argv, int timeout_ms);

}  // namespace qv
