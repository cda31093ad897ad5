/*
 * Turns a language's tree-sitter grammar repository into a shared library by running git, a C or
 * C++ compiler and the linker as child processes. parser_cache_path says where a library is or
 * belongs, and parser_build fetches, compiles and links in a scratch folder before moving the
 * result to the path it is given. Its steps run through run_process_timeout, which keeps the end
 * of their output, enforces a deadline and lists the child so that grammar_build_end_children can
 * kill it at shut-down. The settings and the list of children are shared between threads, each
 * behind its own mutex.
 */
#include "syntax/grammar_build.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>

#include <signal.h>

#include <fmt/format.h>

#include "core/languages.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"

namespace qv {

namespace {

std::mutex settings_lock;
// Empty until first read or set; settings_lock must be held for either.
std::optional<Grammar_Build_Settings> settings_value;

// Process groups of the build steps running now; shut-down may end them. Never freed: a worker
// still ending at exit may touch it after static destructors.
std::mutex children_lock;
// Hands out a reference to the shared set, so the caller must hold children_lock for as long as it
// uses it.
std::set<int>& children() {
    static auto* set = new std::set<int>;
    return *set;
}

Grammar_Build_Settings default_settings() {
    Grammar_Build_Settings s;
    s.cache_folder = app_folders().cache;
    std::string exe = executable_path();
    if (!exe.empty()) s.exe_folder = path_parent(exe);
    return s;
}

bool exists(const std::string& path) { return file_stat(path).has_value(); }

// An empty revision becomes "default", so key "c++" gives c++/default/ followed by the platform
// and library names. With the revision in the path, a changed pin looks for a new library and does
// not pick up the one built before.
std::string relative_cache_path(const Language_Def& d) {
    std::string revision = d.tree_sitter.revision.empty() ? "default" : d.tree_sitter.revision;
    return fmt::format("{}/{}/{}/{}", grammar_path_component(d.key), grammar_path_component(revision),
                       platform_name(), dynlib_file_name());
}

// ASCII letters, digits and underscores, not starting with a digit. The symbol is pasted into the
// linker's version script, where a brace or semicolon would change the script's meaning.
bool is_identifier(const std::string& s) {
    if (s.empty()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        if (!alpha && !(i > 0 && c >= '0' && c <= '9')) return false;
    }
    return true;
}

// A relative path that cannot climb out of the folder it is joined to.
bool stays_inside(const std::string& sub) {
    if (sub.empty()) return true;
    if (sub[0] == '/' || sub[0] == '\\') return false;
    size_t i = 0;
    // Compares whole components, with both slashes as separators: "a/../b" is refused and "a..b"
    // is accepted. The bound includes size() so that the last component is handled like the
    // others.
    while (i <= sub.size()) {
        size_t j = sub.find_first_of("/\\", i);
        if (j == std::string::npos) j = sub.size();
        if (sub.compare(i, j - i, "..") == 0 && j - i == 2) return false;
        i = j + 1;
    }
    return true;
}

std::string list_names(const std::vector<std::string>& names) {
    std::string out = "[";
    for (size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + names[i];
    return out + "]";
}

const char* const git_missing = "could not start git; install Git and put it on PATH";

// Bytes of a step's output kept for its failure message: git and compilers end with the reason.
constexpr size_t run_output_keep_bytes = 16384;

// The reason a clone or fetch failed, from what git printed: no network, an unknown host and a
// missing repository all mean the repository could not be reached.
std::string git_failure(const Run_Outcome& r, const char* otherwise) {
    // The timeout is tested first because output cut short says little about the cause. The
    // phrases are matched as case-sensitive substrings, and output with none of them gets the
    // caller's wording.
    if (r.timed_out) return "git timed out reaching the repository";
    static const char* const unreachable[] = {
        "Could not resolve host", "unable to access",  "Could not read from remote repository",
        "does not appear to be a git repository", "Connection refused", "Connection timed out",
        "Network is unreachable", "unable to connect", "Failed to connect", "not found", "does not exist",
    };
    for (const char* s : unreachable)
        if (r.output.find(s) != std::string::npos) return "git could not reach the repository";
    return otherwise;
}

}  // namespace

// Returns a copy, so callers use it without holding the lock. Defaults are worked out on the first
// read and again on the first read after a reset.
Grammar_Build_Settings grammar_build_settings() {
    std::lock_guard guard(settings_lock);
    if (!settings_value) settings_value = default_settings();
    return *settings_value;
}

void grammar_build_settings_set(const Grammar_Build_Settings& settings) {
    std::lock_guard guard(settings_lock);
    settings_value = settings;
}

void grammar_build_settings_reset() {
    std::lock_guard guard(settings_lock);
    settings_value.reset();
}

std::string grammar_path_component(const std::string& value) {
    std::string out;
    for (char c : value) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '_' || c == '-' || c == '+';
        out += ok ? c : '_';
    }
    // An empty name or a dot name would drop or change a folder level once joined into a path, so
    // it gets a leading underscore: ".." becomes "_..".
    if (out.empty() || out == "." || out == "..") out = "_" + out;
    return out;
}

// The user's cache wins over libraries shipped near the executable. When none exists, the cache
// path is still returned, which tells the caller where a build should go.
std::string parser_cache_path(const Language_Def& language) {
    Grammar_Build_Settings s = grammar_build_settings();
    std::string rel = relative_cache_path(language);
    std::string primary = fmt::format("{}/parsers/{}", s.cache_folder, rel);
    if (exists(primary)) return primary;
    if (!s.exe_folder.empty()) {
        for (const char* prefix : {"parsers", "../parsers", "../share/quorvel/parsers"}) {
            std::string candidate = fmt::format("{}/{}/{}", s.exe_folder, prefix, rel);
            if (exists(candidate)) return candidate;
        }
    }
    return primary;
}

// Blocks until the child ends or the deadline passes. An empty command or a failed spawn returns
// an outcome that callers read as not started. A negative timeout selects the configured step
// timeout.
Run_Outcome run_process_timeout(const std::vector<std::string>& argv, const std::string& cwd, int timeout_ms) {
    if (argv.empty()) return {};
    if (timeout_ms < 0) timeout_ms = grammar_build_settings().step_timeout_ms;
    Process_Options o;
    o.argv = argv;
    o.cwd = cwd;
    o.null_stdin = true;
    o.pipe_stdout = true;
    // Errors share the one pipe with normal output, so git_failure can search them in the kept
    // text.
    o.stderr_to_stdout = true;
    // The group takes its id from the child's pid, which lets grammar_build_end_children reach the
    // processes that git or a compiler starts in turn.
    o.new_process_group = true;
    // A clone must never stop to ask for credentials: there is no one to answer.
    o.env_add = {"GIT_TERMINAL_PROMPT=0"};
    auto p = process_spawn(o);
    if (!p) return {};
    {
        std::lock_guard guard(children_lock);
        children().insert(p->pid);
    }
    // Listed while unreaped, so that shut-down can end the group of a build still running.
    struct Unlist {
        int pid;
        ~Unlist() {
            std::lock_guard guard(children_lock);
            children().erase(pid);
        }
    } unlist{p->pid};
    Run_Outcome out;
    out.started = true;
    auto keep = [&](const char* data, int64_t n) {
        std::fwrite(data, 1, size_t(n), stderr);  // the log still gets every line
        out.output.append(data, size_t(n));
        // Drops the oldest bytes: 16000 kept plus 4096 new makes 20096, so 3712 go from the front.
        if (out.output.size() > run_output_keep_bytes) out.output.erase(0, out.output.size() - run_output_keep_bytes);
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    char buf[4096];
    bool ended = false;
    while (!ended) {
        // Waits at most 100 ms for output, so a quiet child still has its end and the deadline
        // checked regularly.
        if (fd_wait_readable(p->stdout_fd, 100)) {
            int64_t n = fd_read(p->stdout_fd, buf, sizeof buf);
            if (n > 0) {
                keep(buf, n);
                continue;
            }
            break;  // end of output: the wait below reaps the child
        }
        // A grandchild may hold the pipe open after the child ended: the child's end decides.
        if (process_wait(*p, 0)) {
            ended = true;
            // Output written just before the end may still be in the pipe. Reading it must not
            // block, since a grandchild holding the write end would keep the end of output from
            // arriving.
            fd_set_nonblocking(p->stdout_fd, true);
            for (int64_t n; (n = fd_read(p->stdout_fd, buf, sizeof buf)) > 0;) keep(buf, n);
        } else if (std::chrono::steady_clock::now() >= deadline) {
            process_terminate(*p, 1000);
            process_close_pipes(*p);
            out.timed_out = true;
            return out;
        }
    }
    process_close_pipes(*p);
    // Reached when the output ended first, which does not prove that the child has. It gets
    // whatever is left of the same deadline, with a negative remainder raised to 0.
    if (!ended) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!process_wait(*p, int(std::max<int64_t>(left.count(), 0)))) {
            process_terminate(*p, 1000);
            out.timed_out = true;
            return out;
        }
    }
    out.succeeded = p->exit_code == 0;
    return out;
}

void grammar_build_end_children() {
    std::lock_guard guard(children_lock);
    // Still unreaped while listed (the waiting worker reaps it), so the group id is ours.
    for (int pid : children()) kill(-pid, SIGKILL);
}

// Returns the first name that can be started. The exit code is not looked at, and a probe that
// overruns its time is ended but still counts as found.
std::optional<std::string> find_c_compiler(const std::vector<std::string>& candidates) {
    int probe = grammar_build_settings().probe_timeout_ms;
    for (const auto& name : candidates) {
        Process_Options o;
        o.argv = {name, "--version"};
        o.null_stdin = true;
        o.null_output = true;
        o.new_process_group = true;
        auto p = process_spawn(o);
        if (!p) continue;
        if (!process_wait(*p, probe)) process_terminate(*p, 1000);
        return name;
    }
    return std::nullopt;
}

// Returns an empty string on success and otherwise a message to show. It blocks through all steps,
// so it belongs on a worker thread; cancel may be null.
std::string parser_build(const Language_Def& d, const std::string& cache_path, const std::atomic<bool>* cancel) {
    auto cancelled = [&] { return cancel && cancel->load(); };
    const Language_TS_Config& ts = d.tree_sitter;
    Grammar_Build_Settings settings = grammar_build_settings();
    // Values from language files reach git and the compiler as data only.
    if (!ts.repo.empty() && ts.repo[0] == '-') return "grammar repository must not begin with \"-\"";
    // Git would read a leading dash as an option. This matters most for the checkout further down,
    // where the revision has to stand before the "--".
    if (!ts.revision.empty() && ts.revision[0] == '-') return "grammar revision must not begin with \"-\"";
    if (!stays_inside(ts.subdir)) return "grammar sub-folder must stay inside the repository";
    if (!is_identifier(ts.symbol)) return "parser symbol is not a valid name";

    std::string cache_root = path_absolute(settings.cache_folder).value_or(settings.cache_folder);
    // The process id keeps two running programs apart. Within one process, builds of the same
    // language share this folder and must not overlap.
    std::string build = fmt::format("{}/parser-build-{}-{}", cache_root, grammar_path_component(d.key), process_id());
    // A folder left by an earlier process with the same id would make git refuse to clone into it.
    if (exists(build)) remove_tree(build);
    if (!make_dirs(build)) return "could not create parser build directory";

    // Every return from here on goes through this, so the scratch folder is removed on success and
    // failure alike. A failure after cancelling is reported as cancelled, while a build that
    // finished anyway stays a success.
    auto finish = [&](std::string message) {
        remove_tree(build);
        return message.empty() || !cancelled() ? message : std::string(parser_build_cancelled);
    };
    // Every step checks the flag first; a stopped build fails at its next step.
    auto run = [&](const std::vector<std::string>& argv) {
        // A cancelled step counts as started but not succeeded, so the caller takes its failure
        // branch without claiming that git or the compiler is missing.
        return cancelled() ? Run_Outcome{.started = true} : run_process_timeout(argv, "");
    };

    if (ts.revision.empty()) {
        // Git's ext transport lets a repository address name a command to run, so it is turned off
        // in each command that contacts the repository.
        Run_Outcome r = run({"git", "-c", "protocol.ext.allow=never", "clone", "--depth", "1",
                                             "--", ts.repo, build});
        if (!r.started) return finish(git_missing);
        if (!r.succeeded) return finish(git_failure(r, "could not clone grammar repository"));
    } else {
        // A depth-1 clone only holds the branch tip, so fetch the wanted revision itself; servers
        // that refuse to serve it alone get a full clone instead.
        Run_Outcome r = run({"git", "init", "-q", "--", build});
        if (!r.started) return finish(git_missing);
        // A failed init or fetch is not fatal; both lead to the full clone below.
        bool fetched = r.succeeded;
        if (fetched) {
            r = run({"git", "-C", build, "-c", "protocol.ext.allow=never", "fetch", "-q", "--depth", "1",
                                     "--", ts.repo, ts.revision});
            fetched = r.succeeded;
        }
        if (fetched) {
            r = run({"git", "-C", build, "-c", "advice.detachedHead=false", "checkout", "-q",
                                     "FETCH_HEAD"});
            if (!r.succeeded) return finish("could not check out pinned grammar revision");
        } else {
            // Clone needs an empty target, and init has already put a .git folder here.
            remove_tree(build);
            if (!make_dirs(build)) return finish("could not create parser build directory");
            r = run({"git", "-c", "protocol.ext.allow=never", "clone", "-q", "--", ts.repo, build});
            if (!r.started) return finish(git_missing);
            if (!r.succeeded) return finish(git_failure(r, "could not clone grammar repository"));
            // The trailing "--" makes git take the name as a revision and not as a file path.
            r = run({"git", "-C", build, "-c", "advice.detachedHead=false", "checkout", "-q",
                                     ts.revision, "--"});
            if (!r.started) return finish(git_missing);
            if (!r.succeeded) return finish("could not check out pinned grammar revision");
        }
    }

    std::string grammar = ts.subdir.empty() ? build : path_join(build, ts.subdir);
    std::string src = path_join(grammar, "src");
    auto listing = list_dir(src);
    if (!listing) return finish("could not read grammar source directory");
    // Directory listings come in no fixed order, so sorting makes repeated builds compile and link
    // in the same sequence.
    std::sort(listing->begin(), listing->end(), [](const Dir_Entry& a, const Dir_Entry& b) { return a.name < b.name; });
    // parser.c first: the order of the objects is the order of the link line.
    std::stable_partition(listing->begin(), listing->end(), [](const Dir_Entry& e) { return e.name == "parser.c"; });

    std::vector<std::string> objects;
    std::optional<std::string> cc, cxx;
    bool any_cxx = false;
    for (const auto& e : *listing) {
        if (e.kind != File_Kind::File) continue;
        if (e.name != "parser.c" && e.name != "scanner.c" && e.name != "scanner.cc" && e.name != "scanner.cpp")
            continue;
        // The source extension stays in the name, so scanner.c and scanner.cc give scanner.c.o and
        // scanner.cc.o and do not overwrite each other.
        std::string object = fmt::format("{}/{}.o", build, e.name);
        objects.push_back(object);
        bool is_cxx = e.name != "parser.c" && e.name != "scanner.c";
        std::string compiler, standard;
        if (is_cxx) {
            // Compilers are looked up when first needed and kept for the rest of the build, so a
            // grammar written purely in C builds on a machine without a C++ compiler.
            if (!cxx) cxx = find_c_compiler(settings.cxx_compilers);
            if (!cxx) return finish(fmt::format("no C++ compiler found on PATH (tried {})", list_names(settings.cxx_compilers)));
            compiler = *cxx;
            standard = "-std=c++17";
            any_cxx = true;
        } else {
            if (!cc) cc = find_c_compiler(settings.c_compilers);
            if (!cc) return finish(fmt::format("no C compiler found on PATH (tried {})", list_names(settings.c_compilers)));
            compiler = *cc;
            standard = "-std=c11";
        }
        Run_Outcome r = run(
            {compiler, standard, "-O2", "-fPIC", "-c", path_join(src, e.name), "-o", object, "-I", src, "-I", grammar});
        if (!r.started) return finish(fmt::format("could not start compiler \"{}\"", compiler));
        if (!r.succeeded) return finish(fmt::format("grammar source compilation failed while compiling {}", e.name));
    }
    if (objects.empty()) return finish("grammar has no compilable source files");
    // One C++ object is enough to link with the C++ driver, which adds the C++ runtime library.
    // Since objects is not empty, the compiler chosen here has been found.
    std::string driver = any_cxx ? *cxx : *cc;

    // Only the grammar's entry point is exported; everything else stays inside the library.
    std::string exports = fmt::format("{}/parser.map", build);
    // For symbol tree_sitter_c the script reads "global: tree_sitter_c; local: *;". Hiding the
    // rest keeps helper names that grammars have in common from clashing when several are loaded.
    if (!file_write_atomic(exports, fmt::format("{{\n  global: {};\n  local: *;\n}};\n", ts.symbol)))
        return finish("could not write parser export definitions");

    std::string library = fmt::format("{}/{}", build, dynlib_file_name());
    std::vector<std::string> link = {driver, "-shared", "-fPIC", "-o", library};
    link.insert(link.end(), objects.begin(), objects.end());
    link.push_back("-Wl,--version-script=" + exports);
    Run_Outcome r = run(link);
    if (!r.started) return finish(fmt::format("could not start linker driver \"{}\"", driver));
    if (!r.succeeded) return finish("grammar shared library link failed");

    // The library reaches cache_path only after a successful link, so a failed or cancelled build
    // leaves no half-made file there. The cancel flag no longer stops the build from this point
    // on.
    if (!make_dirs(path_parent(cache_path))) return finish("could not create parser cache directory");
    if (!file_move_replace(library, cache_path)) return finish("could not move parser into cache");
    return finish("");
}

}  // namespace qv
