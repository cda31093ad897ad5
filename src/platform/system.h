// Environment, the executable's path, application folders and the platform name.
#pragma once
#include <optional>
#include <string>

namespace qv {

std::optional<std::string> env_get(const std::string& name);
bool env_set(const std::string& name, const std::string& value);
bool env_unset(const std::string& name);

// Absolute path of the running executable, empty when unknown.
std::string executable_path();

// The user's home folder ($HOME, else the password database).
std::string home_folder();

// The four application folders: XDG base folders joined with "quorvel". The variables
// XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_STATE_HOME and XDG_CACHE_HOME override the defaults.
struct App_Folders {
    std::string config;  // settings.json
    std::string data;    // resources override
    std::string state;   // session.json, buffers/
    std::string cache;   // parsers/
};
App_Folders app_folders();

// "Linux-amd64" style: operating system and architecture joined by a hyphen.
std::string platform_name();

// Current process id.
int process_id();

}  // namespace qv
