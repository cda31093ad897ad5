// Helpers shared by the test programs.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv::test {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
struct Temp_Dir {
    Temp_Dir();
    ~Temp_Dir();
    Temp_Dir(const Temp_Dir&) = delete;
    Temp_Dir& operator=(const Temp_Dir&) = delete;
    std::string path;
    std::string file(const std::string& name) const { return path + "/" + name; }
    // Writes a file below the folder (creating folders on the way); returns its path.
    std::string write(const std::string& name, const std::string& contents) const;
};

// Points the four XDG folders at a fresh temporary folder for the fixture's life, then puts the
// old values back, so a test never touches the user's own settings or session.
struct Xdg {
    Xdg();
    ~Xdg();
    Xdg(const Xdg&) = delete;
    Xdg& operator=(const Xdg&) = delete;
    Temp_Dir dir;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    std::string config() const { return dir.file("XDG_CONFIG_HOME") + "/quorvel"; }
    std::string state() const { return dir.file("XDG_STATE_HOME") + "/quorvel"; }
};

std::string read_file(const std::string& path);

// The source and build folders (set by CTest; fall back to guesses when run by hand).
std::string source_dir();
std::string binary_dir();
std::string deps_dir();

struct Run_Result {
    int status = -1;
    std::string out;
    std::string err;
};
// Runs a program with the given arguments, collecting standard output and error apart.
Run_Result run(const std::vector<std::string>& argv, const std::string& cwd = {},
               const std::vector<std::string>* env = nullptr);

}  // namespace qv::test
