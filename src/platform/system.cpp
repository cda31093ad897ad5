/*
 * Wraps the process environment, the /proc link to the running program and the password database
 * in plain strings. app_folders builds each folder through xdg, which reads its variable with
 * env_get and falls back to a path under home_folder. Nothing is cached, so a later env_set or
 * env_unset can change the next answer.
 */
#include "platform/system.h"

#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace qv {

std::optional<std::string> env_get(const std::string& name) {
    const char* v = getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

bool env_set(const std::string& name, const std::string& value) {
    return setenv(name.c_str(), value.c_str(), 1) == 0;
}

bool env_unset(const std::string& name) { return unsetenv(name.c_str()) == 0; }

std::string executable_path() {
    char buf[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0) return {};
    // readlink adds no terminating zero, so the returned length sets the end of the string.
    return std::string(buf, size_t(n));
}

std::string home_folder() {
    if (auto h = env_get("HOME"); h && !h->empty()) return *h;
    if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

namespace {
std::string xdg(const char* var, const char* fallback) {
    // The XDG rules ignore relative values.
    if (auto v = env_get(var); v && !v->empty() && (*v)[0] == '/') return *v + "/quorvel";
    // With HOME=/home/u, an unset or relative XDG_CACHE_HOME gives /home/u/.cache/quorvel.
    return home_folder() + "/" + fallback + "/quorvel";
}
}  // namespace

App_Folders app_folders() {
    App_Folders f;
    f.config = xdg("XDG_CONFIG_HOME", ".config");
    f.data = xdg("XDG_DATA_HOME", ".local/share");
    f.state = xdg("XDG_STATE_HOME", ".local/state");
    f.cache = xdg("XDG_CACHE_HOME", ".cache");
    return f;
}

std::string platform_name() {
#if defined(__x86_64__)
    const char* arch = "amd64";
#elif defined(__aarch64__)
    const char* arch = "arm64";
#else
    const char* arch = "unknown";
#endif
    return std::string("Linux-") + arch;
}

int process_id() { return int(getpid()); }

}  // namespace qv
