/*
 * Gives tests a throwaway folder, a private set of XDG directories and a way to run a program and
 * collect its output. Temp_Dir and Xdg do their work in constructor and destructor, so the folder
 * and the changed environment last as long as the object. The environment belongs to the whole
 * process, so an Xdg has to exist before the code under test looks its directories up.
 */
#include "support/test_support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"

namespace qv::test {

Temp_Dir::Temp_Dir() {
    std::string base = env_get("TMPDIR").value_or("/tmp");
    std::string tmpl = base + "/qvtest-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) std::abort();
    path = buf.data();
}

Temp_Dir::~Temp_Dir() {
    // Tests may leave read-only folders behind; make them writable so they can go.
    std::string out;
    int code = 0;
    process_run_capture({.argv = {"chmod", "-R", "u+rwx", path}}, out, code);
    remove_tree(path);
}

std::string Temp_Dir::write(const std::string& name, const std::string& contents) const {
    std::string p = file(name);
    make_dirs(path_parent(p));
    std::ofstream f(p, std::ios::binary);
    f << contents;
    return p;
}

Xdg::Xdg() {
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
        // The optional is kept as it is, so a variable that was unset is unset again later instead
        // of becoming empty.
        saved.emplace_back(v, env_get(v));
        env_set(v, dir.file(std::string(v)));
    }
}

Xdg::~Xdg() {
    for (auto& [k, v] : saved) {
        if (v) env_set(k, *v);
        else env_unset(k);
    }
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string source_dir() { return env_get("QV_SOURCE_DIR").value_or(QV_TEST_SOURCE_DIR); }
std::string binary_dir() { return env_get("QV_BINARY_DIR").value_or(QV_TEST_BINARY_DIR); }
// The fallback builds on source_dir(), so overriding QV_SOURCE_DIR moves this folder too.
std::string deps_dir() { return env_get("QV_DEPS_DIR").value_or(source_dir() + "/build/_deps"); }

Run_Result run(const std::vector<std::string>& argv, const std::string& cwd,
               const std::vector<std::string>* env) {
    Run_Result r;
    Process_Options o;
    o.argv = argv;
    o.cwd = cwd;
    if (env) o.env = *env;
    o.pipe_stdout = true;
    o.pipe_stderr = true;
    auto p = process_spawn(o);
    // A failed spawn returns the result with nothing captured.
    if (!p) return r;
    auto drain = [](int fd, std::string& into) {
        char buf[4096];
        for (;;) {
            int64_t n = fd_read(fd, buf, sizeof buf);
            if (n <= 0) break;
            into.append(buf, size_t(n));
        }
    };
    // Both pipes are drained at once. Reading them in turn could hang: a child blocked on a full
    // stderr pipe never closes stdout.
    std::thread t([&] { drain(p->stderr_fd, r.err); });
    drain(p->stdout_fd, r.out);
    // The thread writes r.err and reads the descriptor, so it must end before the pipes are closed
    // and the result is returned.
    t.join();
    process_close_pipes(*p);
    process_wait(*p, -1);
    r.status = p->exit_code;
    return r;
}

}  // namespace qv::test
