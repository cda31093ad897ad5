/*
 * Reads, writes, lists and moves files, with helpers that take paths apart and join them. Reads go
 * into Text_Bytes, whose hidden header tells the deleter whether to unmap or free. Writes go to a
 * locked temporary file beside the target that is renamed over it, so readers see either the old
 * or the new contents; remove_stale_temporaries recognises leftovers by their name and by the
 * missing lock. Failures come back as false or an empty optional, with the reason in the optional
 * error string.
 */
#include "platform/files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/process.h"

namespace qv {

namespace {

// Reads errno, so call it before close, unlink or anything else that may overwrite it.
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
        // Used when /proc gives no answer. The result is cached at first use, so a later umask
        // change is not noticed.
        mode_t m = 022;
        std::string status;
        if (file_read_all("/proc/self/status", status)) {
            auto pos = status.find("Umask:");
            // Skips the six characters of "Umask:"; strtol passes over the blank after it and
            // reads octal, so 0022 gives 022.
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
        // Stops at the first name that is not a link or does not exist.
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        char buf[PATH_MAX + 1];
        ssize_t n = readlink(p.c_str(), buf, PATH_MAX);
        if (n <= 0) return p;
        // readlink does not terminate the string, so its length has to be passed along.
        std::string target(buf, size_t(n));
        // A relative target counts from the link's own folder: /a/l pointing to ../b becomes
        // /a/../b.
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
    // Can only be true when follow_links is false, since stat reports what the link leads to.
    info.is_symlink = S_ISLNK(st.st_mode);
    info.size = st.st_size;
    info.mtime_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    info.inode = st.st_ino;
    info.device = st.st_dev;
    // Keeps the permission, set-id and sticky bits and drops the file type, which kind already
    // holds.
    info.mode = st.st_mode & 07777;
    return info;
}

namespace {

// Sits just before the bytes handed out, so that freeing knows where they came from.
struct alignas(16) Text_Bytes_Header {
    // The start of the whole allocation, which lies before the header for mapped blocks.
    void* base = nullptr;
    size_t mapped = 0;  // 0: from the heap
};

// 2 MiB; the next constant, 8 MiB, is the size from which memory is mapped instead of taken from
// the heap.
constexpr size_t huge_page = size_t(2) << 20;
constexpr int64_t text_bytes_map_from = int64_t(8) << 20;

}  // namespace

// Returns an owning pointer to at least size bytes, with a negative size taken as 0, and throws
// std::bad_alloc when there is no memory. The contents are not to be relied on: heap bytes are
// uninitialised.
Text_Bytes text_bytes_alloc(int64_t size) {
    size_t n = size_t(std::max<int64_t>(size, 0));
    const size_t header = sizeof(Text_Bytes_Header);
    if (int64_t(n) >= text_bytes_map_from) {
        // One huge page of slack: the bytes start on a huge-page boundary, the header before.
        size_t mapped = n + huge_page + header;
        void* base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) throw std::bad_alloc();
        // Rounds up to the next 2 MiB boundary that leaves room for the header. With a 16-byte
        // header, base 0x7f0000001000 gives 0x7f0000200000. The shift is less than header plus one
        // huge page, so n bytes still fit behind it.
        uintptr_t at = (reinterpret_cast<uintptr_t>(base) + header + huge_page - 1) & ~uintptr_t(huge_page - 1);
        char* data = reinterpret_cast<char*>(at);
#ifdef MADV_HUGEPAGE
        // Only advice: if the kernel declines, the memory works with normal pages.
        madvise(data, size_t(static_cast<char*>(base) + mapped - data), MADV_HUGEPAGE);
#endif
        // Placed directly before the data, not at base, because the deleter steps back a fixed
        // distance.
        new (data - header) Text_Bytes_Header{base, mapped};
        return Text_Bytes(data);
    }
    void* base = std::malloc(n + header);
    if (!base) throw std::bad_alloc();
    char* data = static_cast<char*>(base) + header;
    new (base) Text_Bytes_Header{base, 0};
    return Text_Bytes(data);
}

// Accepts only pointers from text_bytes_alloc. The original base and length come from the header,
// as data itself is not the address that munmap or free expects.
void Text_Bytes_Free::operator()(char* data) const noexcept {
    if (!data) return;
    auto* h = reinterpret_cast<Text_Bytes_Header*>(data - sizeof(Text_Bytes_Header));
    if (h->mapped) munmap(h->base, h->mapped);
    else std::free(h->base);
}

// Reads a regular file with at least extra spare bytes behind the contents as sized at the start.
// out is changed only on success, but on_piece receives bytes in order as they arrive and may have
// seen some of them before a failure.
bool file_read_bytes(const std::string& path, int64_t extra, File_Bytes& out, std::string* error,
                     File_Piece_Fn on_piece, void* user) {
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
    // Decided from the size, before any allocation: asking for more than the machine has would
    // throw, or worse, succeed and be killed later.
    int64_t limit = file_read_limit();
    // Subtracting extra from the limit avoids the overflow that adding it to the size could cause.
    if (int64_t(st.st_size) > limit - extra) {
        if (error) *error = path_file_name(path) + " is too large to open (" + format_byte_size(st.st_size) + ")";
        close(fd);
        return false;
    }
    auto out_of_memory = [&](int64_t bytes) {
        if (error)
            *error = "not enough memory to open " + path_file_name(path) + " (" + format_byte_size(bytes) + ")";
        close(fd);
        return false;
    };
    int64_t capacity = int64_t(st.st_size) + extra;
    Text_Bytes data;
    try {
        data = text_bytes_alloc(capacity);
    } catch (const std::bad_alloc&) {
        return out_of_memory(capacity);
    }
    int64_t size = 0;
    // What the caller builds from a piece may not fit either.
    auto feed = [&](int64_t n) {
        // Hands over the n bytes just stored at size, so it has to run before size moves past
        // them. When it returns false, out_of_memory has already closed the file.
        if (!on_piece) return true;
        try {
            on_piece(user, data.get() + size, n);
            return true;
        } catch (const std::bad_alloc&) {
            return out_of_memory(capacity);
        }
    };
    // Pieces small enough to stay in the cache for on_piece.
    const int64_t piece = on_piece ? int64_t(1) << 20 : int64_t(1) << 30;
    for (;;) {
        // The first size bytes are valid and size never exceeds capacity. A file that reports size
        // 0 but has contents, as those in /proc do, starts out here.
        if (size == capacity) {
            // Full: either the end has come or the file grew while being read.
            char probe[65536];
            // Reading into the stack first means that an unchanged file ends here without a larger
            // allocation.
            int64_t n = fd_read(fd, probe, sizeof probe);
            if (n < 0) {
                set_error(error, "read " + path);
                close(fd);
                return false;
            }
            if (n == 0) break;
            // Doubling keeps repeated growth from copying too often, and n makes room for the
            // probe. From capacity 0, a probe of 1300 bytes with no extra gives 1300; the next
            // probe then finds the end.
            int64_t grown = capacity * 2 + n + extra;
            if (grown > limit) {
                if (error) *error = path_file_name(path) + " is too large to open (it grew while being read)";
                close(fd);
                return false;
            }
            Text_Bytes bigger;
            try {
                bigger = text_bytes_alloc(grown);
            } catch (const std::bad_alloc&) {
                return out_of_memory(grown);
            }
            memcpy(bigger.get(), data.get(), size_t(size));
            memcpy(bigger.get() + size, probe, size_t(n));
            data = std::move(bigger);
            capacity = grown;
            // Comes after the swap, because feed reads from data.
            if (!feed(n)) return false;
            size += n;
            continue;
        }
        int64_t want = std::min(capacity - size, piece);
        int64_t n = fd_read(fd, data.get() + size, size_t(want));
        if (n < 0) {
            set_error(error, "read " + path);
            close(fd);
            return false;
        }
        // The end before the buffer is full is normal when extra is above 0, and also covers a
        // file that shrank.
        if (n == 0) break;
        if (!feed(n)) return false;
        size += n;
    }
    close(fd);
    out.data = std::move(data);
    out.size = size;
    out.capacity = capacity;
    return true;
}

// Keeps the buffer in out from call to call and only ever enlarges it, so one File_Bytes can serve
// many files. After false, size is 0 and the buffer contents mean nothing.
bool file_read_at_most(const std::string& path, int64_t max_bytes, File_Bytes& out) {
    out.size = 0;
    // A search reads every file of a tree: it need not mark them all accessed (an inode write
    // each). Only a file's owner may ask that; once refused, it is not asked again.
    static std::atomic<bool> no_atime{true};
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    int fd = -1;
    // Relaxed order is enough: a thread that sees an old value merely makes one more refused
    // attempt.
    if (no_atime.load(std::memory_order_relaxed)) {
        fd = open(path.c_str(), flags | O_NOATIME);
        // Only EPERM points to the flag; for any other error, such as a missing file, a second
        // attempt is pointless.
        if (fd < 0 && errno != EPERM) return false;
        if (fd < 0) no_atime.store(false, std::memory_order_relaxed);
    }
    if (fd < 0) fd = open(path.c_str(), flags);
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
            Text_Bytes bigger = text_bytes_alloc(want);
            // Only bytes from this file need saving; what an earlier call left is dropped.
            if (size > 0) memcpy(bigger.get(), out.data.get(), size_t(size));
            out.data = std::move(bigger);
            out.capacity = want;
        }
        int64_t asked = want - size;
        int64_t n = fd_read(fd, out.data.get() + size, size_t(asked));
        if (n < 0) {
            close(fd);
            return false;
        }
        if (n == 0) break;
        size += n;
        // want can reach max_bytes + 1, so one byte over the limit is enough to be noticed.
        if (size > max_bytes) {
            close(fd);
            return false;
        }
        // A read that stopped short at the size fstat gave met the file's end: no second read
        // is needed to be told so. Any other short read goes on until a read returns nothing.
        if (n < asked && size == int64_t(st.st_size)) break;
        // A file of 100 bytes starts with want 101; if all 101 arrive, it has grown and want
        // becomes 202, or max_bytes + 1 if that is less. As size is at most max_bytes here, the
        // next read always asks for at least one byte.
        if (size == want) want = std::min<int64_t>(want * 2, max_bytes + 1);
    }
    close(fd);
    out.size = size;
    return true;
}

// Reads into a File_Bytes and then copies, so both copies exist for a moment. A failed read leaves
// out as it was.
bool file_read_all(const std::string& path, std::string& out, std::string* error) {
    File_Bytes b;
    if (!file_read_bytes(path, 0, b, error)) return false;
    try {
        out.assign(b.data.get(), size_t(b.size));
    } catch (const std::bad_alloc&) {
        if (error) *error = "not enough memory to read " + path_file_name(path) + " (" + format_byte_size(b.size) + ")";
        return false;
    }
    return true;
}

// Takes what follows the last ": ", so "open /a: Permission denied" gives "Permission denied";
// text without it comes back whole.
std::string error_reason(std::string_view error) {
    size_t at = error.rfind(": ");
    return std::string(at == std::string_view::npos ? error : error.substr(at + 2));
}

// The machine's physical memory in bytes, worked out once, or 1 TiB when the system does not tell.
int64_t file_read_limit() {
    static const int64_t limit = [] {
        long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
        if (pages <= 0 || page <= 0) return int64_t(1) << 40;
        return int64_t(pages) * int64_t(page);
    }();
    return limit;
}

// Values below 10 keep one decimal unless it is zero: 1536 gives "1.5 KiB", 2048 gives "2 KiB" and
// 15872 gives "16 KiB". Division stops at PiB, the last unit.
std::string format_byte_size(int64_t bytes) {
    static const char* units[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
    if (bytes < 1024) return std::to_string(bytes) + " bytes";
    double v = double(bytes);
    int u = -1;
    while (v >= 1024 && u < 4) {
        v /= 1024;
        u++;
    }
    char buf[32];
    snprintf(buf, sizeof buf, v >= 10 ? "%.0f" : "%.1f", v);
    std::string n = buf;
    if (n.ends_with(".0")) n.resize(n.size() - 2);
    return n + " " + units[u];
}

bool file_write_atomic(const std::string& path, std::string_view data, std::string* error) {
    std::string_view parts[1] = {data};
    return file_write_atomic_parts(path, parts, error);
}

// Writes the parts one after another to a temporary file, sets mode and owner, syncs, and renames.
// A failure in any step up to the rename removes the temporary file and leaves the target as it
// was. A nonzero forced_mode overrides the mode of an existing file.
bool file_write_atomic_parts(const std::string& path, std::span<const std::string_view> parts,
                             std::string* error, uint32_t forced_mode) {
    if (path.empty()) {
        if (error) *error = "empty path";
        return false;
    }
    // Renaming over the link itself would replace the link; this way the file it leads to is
    // replaced.
    std::string target = resolve_links(path);
    std::string dir = path_parent(target);
    if (dir.empty()) dir = ".";
    // In the target's folder, because rename cannot cross file systems. remove_stale_temporaries
    // depends on this pattern.
    std::string tmpl = path_join(dir, "." + path_file_name(target) + ".XXXXXX");
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    // mkostemp writes the chosen letters into its argument, hence the writable, terminated copy.
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        set_error(error, "create temporary file in " + dir);
        return false;
    }
    std::string tmp(name.data());
    // Held until the rename: a cleaner never takes a temporary file that a live writer holds.
    flock(fd, LOCK_EX);
    auto fail = [&](const std::string& what) {
        // Comes first, as close and unlink could change errno.
        set_error(error, what);
        if (fd >= 0) close(fd);
        unlink(tmp.c_str());
        return false;
    };

    struct stat st{};
    bool existed = stat(target.c_str(), &st) == 0;
    if (existed && !S_ISREG(st.st_mode)) {
        close(fd);
        unlink(tmp.c_str());
        if (error) *error = target + ": not a regular file";
        return false;
    }
    // For a new file, a umask of 022 gives 0644.
    mode_t mode = forced_mode ? mode_t(forced_mode & 07777)
                  : existed   ? (st.st_mode & 07777)
                              : (0666 & ~process_umask());
    for (std::string_view part : parts)
        if (!fd_write_all(fd, part.data(), part.size())) return fail("write " + tmp);
    // mkostemp creates the file readable by its owner only, so the mode has to be set explicitly.
    if (fchmod(fd, mode) != 0) return fail("chmod " + tmp);
    if (existed && (st.st_uid != geteuid() || st.st_gid != getegid())) {
        // Keep the owner when we may (root editing another user's file); harmless when not.
        if (fchown(fd, st.st_uid, st.st_gid) != 0) { /* best effort */ }
    }
    // Before the rename, so that after a crash the target's name cannot stand for data that never
    // reached the disk.
    if (fsync(fd) != 0) return fail("fsync " + tmp);
    // Renamed while still locked, then closed: the name never stands unlocked beside the target.
    if (rename(tmp.c_str(), target.c_str()) != 0) return fail("rename " + tmp);
    int c = close(fd);
    fd = -1;
    (void)c;  // the data is on disk already (fsync above)
    // Make the rename itself durable.
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // By now the new contents are in place, so a folder that cannot be opened or synced does not
    // turn success into failure.
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}

namespace {

// ".<name>." followed by the six characters mkostemp puts in place of XXXXXX.
bool is_temporary_name_of(std::string_view entry, std::string_view name) {
    // Eight more characters: two dots and the six letters. For "a.txt", ".a.txt.Ab3x9Z" has 5 + 8
    // = 13. The length is checked first, so the indexing stays in range.
    if (entry.size() != name.size() + 8 || entry[0] != '.' || entry.substr(1, name.size()) != name ||
        entry[name.size() + 1] != '.')
        return false;
    for (char c : entry.substr(name.size() + 2))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

}  // namespace

// Resolves links and picks the folder just as file_write_atomic_parts does, so it looks where the
// temporaries are made. Returns how many were removed; an entry that cannot be opened or checked
// is passed over.
int remove_stale_temporaries(const std::string& path) {
    if (path.empty()) return 0;
    std::string target = resolve_links(path);
    std::string dir = path_parent(target);
    if (dir.empty()) dir = ".";
    std::string name = path_file_name(target);
    if (name.empty()) return 0;
    auto entries = list_dir(dir);
    if (!entries) return 0;
    int removed = 0;
    struct timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    for (const Dir_Entry& e : *entries) {
        if (e.is_symlink || e.kind != File_Kind::File || !is_temporary_name_of(e.name, name)) continue;
        std::string tmp = path_join(dir, e.name);
        int fd = open(tmp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st{};
        // Ours, a regular file, not touched in the last seconds (a writer takes its lock just
        // after creating the file), and no live writer holds it.
        bool stale = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                     now.tv_sec - st.st_mtim.tv_sec >= 2 && flock(fd, LOCK_EX | LOCK_NB) == 0;
        struct stat again{};
        // Between the listing and the lock the name may have been renamed away or reused. It is
        // removed only if it still denotes the very file that is locked.
        if (stale && lstat(tmp.c_str(), &again) == 0 && again.st_ino == st.st_ino && again.st_dev == st.st_dev &&
            unlink(tmp.c_str()) == 0)
            removed++;
        // Also gives up the lock, if one was taken.
        close(fd);
    }
    return removed;
}

// Entries come in the order the system returns them, unsorted. An empty folder gives an empty
// vector, a folder that cannot be opened gives nullopt.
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
            // Some file systems do not report a type, so it is asked for here without following
            // links, to agree with the DT_LNK case.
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

// A folder that already exists is not an error.
bool make_dirs(const std::string& path, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) {
        if (error) *error = path + ": " + ec.message();
        return false;
    }
    return true;
}

// Only the last folder gets the mode, even if it existed before; parents created on the way keep
// their default.
bool make_private_dirs(const std::string& path, std::string* error, uint32_t mode) {
    if (!make_dirs(path, error)) return false;
    if (chmod(path.c_str(), mode_t(mode)) != 0) {
        set_error(error, "chmod " + path);
        return false;
    }
    return true;
}

// A plain rename: it replaces an existing file and fails across file systems, where
// file_move_replace copies instead.
bool move_path(const std::string& from, const std::string& to, std::string* error) {
    if (rename(from.c_str(), to.c_str()) != 0) {
        set_error(error, "move " + from);
        return false;
    }
    return true;
}

// Across file systems it copies into a temporary file beside the destination, syncs, renames it
// into place and only then removes the source. A failure on the way leaves the source where it
// was.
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
    // Marks the file as in use for remove_stale_temporaries, which skips locked ones.
    flock(out, LOCK_EX);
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
        // fstat may have succeeded, in which case errno would hold no reason.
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
    // The input is already closed and set to -1, so fail does not close it twice.
    if (rename(tmp.c_str(), to.c_str()) != 0) return fail("rename " + tmp);
    close(out);
    out = -1;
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
    // A path that does not exist counts as success.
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

// Works on the text alone: "/a/l/../b" becomes "/a/b" even if l is a link, and the path need not
// exist. An embedded NUL is refused because C calls would cut the path there.
std::optional<std::string> path_absolute(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    std::filesystem::path p(path);
    if (p.is_relative()) {
        std::string cwd = current_dir();
        if (cwd.empty()) return std::nullopt;
        p = std::filesystem::path(cwd) / p;
    }
    // Normalising keeps a final slash, so it is removed here, except for the root.
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// "/a/b" gives "/a", "/a" gives "/", and "a" gives an empty string, which callers that need a
// folder replace with ".".
std::string path_parent(const std::string& path) {
    auto pos = path.find_last_of('/');
    if (pos == std::string::npos) return {};
    if (pos == 0) return "/";
    return path.substr(0, pos);
}

// A path that ends in a slash has an empty file name.
std::string path_file_name(const std::string& path) {
    auto pos = path.find_last_of('/');
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

// An absolute b wins over a, which lets resolved links and plain names share this function.
std::string path_join(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    if (b[0] == '/') return b;
    if (a.back() == '/') return a + b;
    return a + "/" + b;
}

}  // namespace qv
