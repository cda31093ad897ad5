#include "platform/library_preload.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <ranges>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "platform/files.h"

namespace qv {

namespace {

constexpr std::string_view record_header = "quorvel library preload 1";
constexpr std::string_view driver_prefix = "driver\t";
// A record is a few dozen paths; anything much larger is not one.
constexpr int64_t record_limit = 64 * 1024;

struct Record {
    bool valid = false;
    std::string driver;
    std::vector<std::string> libraries;
};

Record read_record(const std::string& path) {
    Record r;
    File_Bytes bytes;
    if (!file_read_at_most(path, record_limit, bytes)) return r;
    std::string_view text(bytes.data.get(), size_t(bytes.size));
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        lines.push_back(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    }
    if (lines.size() < 2 || lines[0] != record_header || !lines[1].starts_with(driver_prefix)) return r;
    r.driver = std::string(lines[1].substr(driver_prefix.size()));
    for (size_t i = 2; i < lines.size(); ++i)
        if (!lines[i].empty()) r.libraries.emplace_back(lines[i]);
    r.valid = true;
    return r;
}

// Root's, and closed to group and others.
bool only_root_writes(const struct stat& st) { return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

}  // namespace

struct Library_Preload {
    std::string record_path;
    Record record;
    std::vector<std::string> loaded_before;  // at the start, then just before the window
    std::atomic<bool> connect_next{false}, window_next{false};
    std::thread loader;
};

namespace {

// How many objects the loader has loaded in this process so far.
unsigned long long load_count() {
    unsigned long long adds = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* user) {
            *static_cast<unsigned long long*>(user) = info->dlpi_adds;
            return 1;
        },
        &adds);
    return adds;
}

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

// Every load takes the loader's lock, which the driver's compiler library holds for 20-30 ms, and
// GLFW loads its own libraries as soon as it has connected to the display. Where the display
// answers at once, that is in its first few milliseconds, and then it spends 15-20 ms on other
// set-up with the lock free: so the loads wait for GLFW's to stop (no load for a while). Where
// the display is slow to answer (a server resetting after its last client, a remote one), GLFW
// waits for it, and the loads go ahead meanwhile.
void wait_for_glfw_loads(const Library_Preload& p) {
    constexpr auto poll = microseconds(100), quiet = microseconds(1500), slow_display = microseconds(5000),
                   limit = microseconds(500'000);
    Clock::time_point began = Clock::now();
    while (!p.connect_next.load() && !p.window_next.load() && Clock::now() - began < limit)
        std::this_thread::sleep_for(poll);
    Clock::time_point connect = Clock::now(), last_load{};
    unsigned long long count = load_count();
    bool seen = false;
    while (!p.window_next.load()) {
        Clock::time_point now = Clock::now();
        if (unsigned long long c = load_count(); c != count) {
            count = c;
            seen = true;
            last_load = now;
        }
        if (seen ? now - last_load >= quiet : now - connect >= slow_display) break;
        if (now - connect >= limit) break;
        std::this_thread::sleep_for(poll);
    }
}

}  // namespace

std::vector<std::string> loaded_libraries() {
    std::vector<std::string> out;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* user) {
            const char* name = info->dlpi_name;
            // The program itself has no name and the kernel's object no folder.
            if (name && name[0] == '/') static_cast<std::vector<std::string>*>(user)->emplace_back(name);
            return 0;
        },
        &out);
    return out;
}

std::string library_safe_to_preload(const std::string& path) {
    if (path.empty() || path[0] != '/') return {};
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) return {};
    std::string real(resolved);
    std::free(resolved);
    struct stat st {};
    if (stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !only_root_writes(st)) return {};
    // Every folder above it, up to the root: a folder others may write lets them swap the file.
    for (std::string dir = path_parent(real);; dir = path_parent(dir)) {
        if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !only_root_writes(st)) return {};
        if (dir == "/" || dir.empty()) break;
    }
    return real;
}

Library_Preload* library_preload_start(const std::string& record_path) {
    auto* p = new (std::nothrow) Library_Preload;
    if (!p) return nullptr;
    p->record_path = record_path;
    p->record = read_record(record_path);
    p->loaded_before = loaded_libraries();
    if (!p->record.valid || p->record.libraries.empty()) return p;
    try {
        p->loader = std::thread([p] {
            wait_for_glfw_loads(*p);
            const std::vector<std::string>& libraries = p->record.libraries;
            // Dependencies come after what needs them in the record, so each load from the end
            // maps and relocates one library, its own already there.
            for (const std::string& lib : std::views::reverse(libraries)) {
                std::string real = library_safe_to_preload(lib);
                // As the GL stack loads its driver: every symbol bound now, so the relocating is
                // done here. Kept open: unloading a driver is not safe, and the stack holds it.
                if (!real.empty()) dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL);
            }
        });
    } catch (const std::system_error&) {
        // Without a thread the libraries load where they are first asked for, as before.
    }
    return p;
}

void library_preload_connect_next(Library_Preload* p) {
    if (p) p->connect_next = true;
}

void library_preload_window_next(Library_Preload* p) {
    if (!p) return;
    p->window_next = true;
    p->loaded_before = loaded_libraries();
}

void library_preload_finish(Library_Preload* p, std::string_view driver) {
    if (!p) return;
    p->window_next = true;
    if (p->loader.joinable()) p->loader.join();
    // The driver's name is one line of the record.
    std::string one_line(driver);
    std::replace(one_line.begin(), one_line.end(), '\n', ' ');
    if (!one_line.empty() && !p->record_path.empty()) {
        if (p->record.valid && p->record.driver != one_line) {
            // Loaded for another driver: the next start records this one's, loading nothing ahead.
            remove_file(p->record_path);
        } else if (!p->record.valid) {
            std::unordered_set<std::string> before(p->loaded_before.begin(), p->loaded_before.end());
            std::string text(record_header);
            text += '\n';
            text += driver_prefix;
            text += one_line;
            text += '\n';
            for (const std::string& lib : loaded_libraries()) {
                if (before.count(lib)) continue;
                std::string real = library_safe_to_preload(lib);
                if (real.empty()) continue;
                text += real;
                text += '\n';
            }
            file_write_atomic(p->record_path, text);
        }
    }
    delete p;
}

}  // namespace qv
