#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/process.h"

namespace qv {

namespace {

void set_error(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + strerror(errno);
}

File_Kind kind_of(mode_t m) {
    if (S_ISREG(m)) return File_Kind::File;
    if (S_ISDIR(m)) return File_Kind::Directory;
    return File_Kind::Other;
}

mode_t process_umask() {
    // umask() can only be read by setting it, which races with other threads; the kernel
    // reports it in /proc instead.
    static mode_t cached = [] {
        mode_t m = 022;
        std::string status;
        if (file_read_all("/proc/self/status", status)) {
            auto pos = status.find("Umask:");
            if (pos != std::string::npos) m = mode_t(strtol(status.c_str() + pos + 6, nullptr, 8));
        }
        return m;
    }();
    return cached;
}

// Follows a chain of symbolic links to the path that finally holds the file (which may not exist
// yet for a dangling link). Loops are cut after 40 steps.
std::string resolve_links(const std::string& path) {
    std::string p = path;
    for (int i = 0; i < 40; i++) {
        struct stat st{};
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        char buf[PATH_MAX + 1];
        ssize_t n = readlink(p.c_str(), buf, PATH_MAX);
        if (n <= 0) return p;
        std::string target(buf, size_t(n));
        if (target[0] != '/') target = path_join(path_parent(p), target);
        p = target;
    }
    return p;
}

}  // namespace

std::optional<File_Info> file_stat(const std::string& path, bool follow_links) {
    struct stat st{};
    int rc = follow_links ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
    if (rc != 0) return std::nullopt;
    File_Info info;
    info.kind = kind_of(st.st_mode);
    info.is_symlink = S_ISLNK(st.st_mode);
    info.size = st.st_size;
    info.mtime_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    info.inode = st.st_ino;
    info.device = st.st_dev;
    info.mode = st.st_mode & 07777;
    return info;
}

bool file_read_bytes(const std::string& path, int64_t extra, File_Bytes& out, std::string* error) {
    // Non-blocking open: a FIFO would otherwise wait here for a writer before the check below
    // could refuse it. Regular files ignore the flag.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        set_error(error, "open " + path);
        return false;
    }
    struct stat st{};
    if (fstat(fd, &st) != 0) {
        set_error(error, "stat " + path);
        close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        if (error) *error = path + ": not a regular file";
        close(fd);
        return false;
    }
    if (extra < 0) extra = 0;
    int64_t capacity = int64_t(st.st_size) + extra;
    std::unique_ptr<char[]> data(new char[size_t(capacity)]);
    int64_t size = 0;
    for (;;) {
        if (size == capacity) {
            // Full: either the end has come or the file grew while being read.
            char probe[65536];
            int64_t n = fd_read(fd, probe, sizeof probe);
            if (n < 0) {
                set_error(error, "read " + path);
                close(fd);
                return false;
            }
            if (n == 0) break;
            int64_t grown = capacity * 2 + n + extra;
            std::unique_ptr<char[]> bigger(new char[size_t(grown)]);
            memcpy(bigger.get(), data.get(), size_t(size));
            memcpy(bigger.get() + size, probe, size_t(n));
            data = std::move(bigger);
            capacity = grown;
            size += n;
            continue;
        }
        int64_t want = capacity - size;
        if (want > (int64_t(1) << 30)) want = int64_t(1) << 30;
        int64_t n = fd_read(fd, data.get() + size, size_t(want));
        if (n < 0) {
            set_error(error, "read " + path);
            close(fd);
            return false;
        }
        if (n == 0) break;
        size += n;
    }
    close(fd);
    out.data = std::move(data);
    out.size = size;
    out.capacity = capacity;
    return true;
}

bool file_read_at_most(const std::string& path, int64_t max_bytes, File_Bytes& out) {
    out.size = 0;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || int64_t(st.st_size) > max_bytes) {
        close(fd);
        return false;
    }
    // One byte more than expected shows a file that grew since fstat.
    int64_t want = int64_t(st.st_size) + 1;
    int64_t size = 0;
    for (;;) {
        if (out.capacity < want) {
            std::unique_ptr<char[]> bigger(new char[size_t(want)]);
            if (size > 0) memcpy(bigger.get(), out.data.get(), size_t(size));
            out.data = std::move(bigger);
            out.capacity = want;
        }
        int64_t n = fd_read(fd, out.data.get() + size, size_t(want - size));
        if (n < 0) {
            close(fd);
            return false;
        }
        if (n == 0) break;
        size += n;
        if (size > max_bytes) {
            close(fd);
            return false;
        }
        if (size == want) want = std::min<int64_t>(want * 2, max_bytes + 1);
    }
    close(fd);
    out.size = size;
    return true;
}

bool file_read_all(const std::string& path, std::string& out, std::string* error) {
    File_Bytes b;
    if (!file_read_bytes(path, 0, b, error)) return false;
    out.assign(b.data.get(), size_t(b.size));
    return true;
}

bool file_write_atomic(const std::string& path, std::string_view data, std::string* error) {
    std::string_view parts[1] = {data};
    return file_write_atomic_parts(path, parts, error);
}

bool file_write_atomic_parts(const std::string& path, std::span<const std::string_view> parts,
                             std::string* error) {
    if (path.empty()) {
        if (error) *error = "empty path";
        return false;
    }
    std::string target = resolve_links(path);
    std::string dir = path_parent(target);
    if (dir.empty()) dir = ".";
    std::string tmpl = path_join(dir, "." + path_file_name(target) + ".XXXXXX");
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        set_error(error, "create temporary file in " + dir);
        return false;
    }
    std::string tmp(name.data());
    auto fail = [&](const std::string& what) {
        set_error(error, what);
        if (fd >= 0) close(fd);
        unlink(tmp.c_str());
        return false;
    };

    struct stat st{};
    bool existed = stat(target.c_str(), &st) == 0;
    if (existed && !S_ISREG(st.st_mode)) {
        errno = EISDIR;
        return fail(target);
    }
    mode_t mode = existed ? (st.st_mode & 07777) : (0666 & ~process_umask());
    for (std::string_view part : parts)
        if (!fd_write_all(fd, part.data(), part.size())) return fail("write " + tmp);
    if (fchmod(fd, mode) != 0) return fail("chmod " + tmp);
    if (existed && (st.st_uid != geteuid() || st.st_gid != getegid())) {
        // Keep the owner when we may (root editing another user's file); harmless when not.
        if (fchown(fd, st.st_uid, st.st_gid) != 0) { /* best effort */ }
    }
    if (fsync(fd) != 0) return fail("fsync " + tmp);
    int c = close(fd);
    fd = -1;
    if (c != 0) return fail("close " + tmp);
    if (rename(tmp.c_str(), target.c_str()) != 0) return fail("rename " + tmp);
    // Make the rename itself durable.
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}

std::optional<std::vector<Dir_Entry>> list_dir(const std::string& path, std::string* error) {
    DIR* d = opendir(path.c_str());
    if (!d) {
        set_error(error, "open folder " + path);
        return std::nullopt;
    }
    std::vector<Dir_Entry> entries;
    int dfd = dirfd(d);
    while (dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        Dir_Entry entry;
        entry.name = e->d_name;
        switch (e->d_type) {
            case DT_REG: entry.kind = File_Kind::File; break;
            case DT_DIR: entry.kind = File_Kind::Directory; break;
            case DT_LNK: entry.kind = File_Kind::Other; entry.is_symlink = true; break;
            case DT_UNKNOWN: {
                struct stat st{};
                if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                    entry.is_symlink = S_ISLNK(st.st_mode);
                    entry.kind = entry.is_symlink ? File_Kind::Other : kind_of(st.st_mode);
                }
                break;
            }
            default: entry.kind = File_Kind::Other; break;
        }
        entries.push_back(std::move(entry));
    }
    closedir(d);
    return entries;
}

bool make_dirs(const std::string& path, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) {
        if (error) *error = path + ": " + ec.message();
        return false;
    }
    return true;
}

bool move_path(const std::string& from, const std::string& to, std::string* error) {
    if (rename(from.c_str(), to.c_str()) != 0) {
        set_error(error, "move " + from);
        return false;
    }
    return true;
}

bool file_move_replace(const std::string& from, const std::string& to, std::string* error) {
    if (rename(from.c_str(), to.c_str()) == 0) return true;
    if (errno != EXDEV) {
        set_error(error, "move " + from);
        return false;
    }
    std::string dir = path_parent(to);
    if (dir.empty()) dir = ".";
    std::string tmpl = path_join(dir, "." + path_file_name(to) + ".XXXXXX");
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int out = mkostemp(name.data(), O_CLOEXEC);
    if (out < 0) {
        set_error(error, "create temporary file in " + dir);
        return false;
    }
    std::string tmp(name.data());
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    auto fail = [&](const std::string& what) {
        set_error(error, what);
        if (in >= 0) close(in);
        if (out >= 0) close(out);
        unlink(tmp.c_str());
        return false;
    };
    if (in < 0) return fail("open " + from);
    struct stat st{};
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return fail("not a regular file: " + from);
    }
    char buf[1 << 16];
    for (;;) {
        int64_t n = fd_read(in, buf, sizeof buf);
        if (n < 0) return fail("read " + from);
        if (n == 0) break;
        if (!fd_write_all(out, buf, size_t(n))) return fail("write " + tmp);
    }
    if (fchmod(out, st.st_mode & 0777) != 0 || fsync(out) != 0) return fail("sync " + tmp);
    close(in);
    in = -1;
    int c = close(out);
    out = -1;
    if (c != 0) return fail("close " + tmp);
    if (rename(tmp.c_str(), to.c_str()) != 0) return fail("rename " + tmp);
    unlink(from.c_str());
    return true;
}

bool remove_file(const std::string& path, std::string* error) {
    if (unlink(path.c_str()) != 0) {
        set_error(error, "remove " + path);
        return false;
    }
    return true;
}

bool remove_tree(const std::string& path, std::string* error) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);  // does not follow links
    if (ec) {
        if (error) *error = path + ": " + ec.message();
        return false;
    }
    return true;
}

std::string current_dir() {
    char buf[PATH_MAX + 1];
    if (!getcwd(buf, sizeof buf)) return {};
    return buf;
}

std::optional<std::string> path_absolute(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    std::filesystem::path p(path);
    if (p.is_relative()) {
        std::string cwd = current_dir();
        if (cwd.empty()) return std::nullopt;
        p = std::filesystem::path(cwd) / p;
    }
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

std::string path_parent(const std::string& path) {
    auto pos = path.find_last_of('/');
    if (pos == std::string::npos) return {};
    if (pos == 0) return "/";
    return path.substr(0, pos);
}

std::string path_file_name(const std::string& path) {
    auto pos = path.find_last_of('/');
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string path_join(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    if (b[0] == '/') return b;
    if (a.back() == '/') return a + b;
    return a + "/" + b;
}

}  // namespace qv
