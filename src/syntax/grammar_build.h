// Compiled grammars: where they are cached (per language, revision and platform) and how a
// missing one is built from its git repository with the user's git and C/C++ compiler.
#pragma once
#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace qv {

struct Language_Def;

// Where grammars live and how long external steps may take. Set before any worker starts; the
// defaults come from the application folders and the running executable.
struct Grammar_Build_Settings {
    std::string cache_folder;  // holds parsers/ and the temporary build folders
    std::string exe_folder;    // ready-made libraries may ship beside the program
    int step_timeout_ms = 120000;
    int probe_timeout_ms = 10000;
    std::vector<std::string> c_compilers{"gcc", "cc", "clang"};
    std::vector<std::string> cxx_compilers{"g++", "c++", "clang++"};
};
Grammar_Build_Settings grammar_build_settings();
void grammar_build_settings_set(const Grammar_Build_Settings& settings);
void grammar_build_settings_reset();

// A value from a language file made safe as one folder name: only letters, digits, ".", "_",
// "-" and "+" remain (others become "_"), and "." or ".." cannot result.
std::string grammar_path_component(const std::string& value);

// The first existing compiled grammar for the language, else where a build will put it.
std::string parser_cache_path(const Language_Def& language);

// Clones, compiles and links the grammar into cache_path. Empty on success, else the reason. A
// set cancel flag ends the build before its next step (the step running is left to finish).
std::string parser_build(const Language_Def& language, const std::string& cache_path,
                         const std::atomic<bool>* cancel = nullptr);
inline constexpr const char* parser_build_cancelled = "grammar build cancelled";

// Kills the process group of every build step still running (for shut-down); their builds
// then fail and clean up.
void grammar_build_end_children();

struct Run_Outcome {
    bool started = false;
    bool succeeded = false;
    bool timed_out = false;
    std::string output;  // the end of its standard output and error, merged
};
// Runs a program with no standard input in its own process group; its output is copied to our
// standard error and its end kept in the outcome. The whole group is killed when it outlives the
// timeout (negative: the settings' step timeout).
Run_Outcome run_process_timeout(const std::vector<std::string>& argv, const std::string& cwd, int timeout_ms = -1);

// The first candidate that starts with "--version" (not waited for longer than the probe
// timeout); nothing when none starts.
std::optional<std::string> find_c_compiler(const std::vector<std::string>& candidates);

}  // namespace qv
