// Files and folders: whole-file reads that fail loudly, atomic writes, stat, listing, moves.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

enum class File_Kind { None, File, Directory, Other };

// What stat reports. The stamp (modification time in nanoseconds, size, inode) tells whether a
// file changed on disk since it was last seen.
struct File_Info {
    File_Kind kind = File_Kind::None;
    int64_t size = 0;
    int64_t mtime_ns = 0;
    uint64_t inode = 0;
    uint64_t device = 0;
    uint32_t mode = 0;       // permission bits
    bool is_symlink = false; // the path itself is a link (only known when not following)
};

// Stat following links (or not). Nothing when the path cannot be examined.
std::optional<File_Info> file_stat(const std::string& path, bool follow_links = true);

// Storage for a whole file with room to spare after it (a gap buffer's initial gap).
struct File_Bytes {
    std::unique_ptr<char[]> data;
    int64_t size = 0;      // bytes read
    int64_t capacity = 0;  // size + extra at least
};

// Reads a regular file whole. Fails for folders and other non-regular files, and when any read
// fails part way (the caller must never mistake a partial read for the file).
bool file_read_bytes(const std::string& path, int64_t extra, File_Bytes& out, std::string* error = nullptr);
bool file_read_all(const std::string& path, std::string& out, std::string* error = nullptr);
// Reads a regular file of at most max_bytes whole into out, reusing its storage (one open, one
// fstat, reads; nothing is cleared first). False for anything else: not regular, larger, or a
// read that fails part way; out.size is then 0.
bool file_read_at_most(const std::string& path, int64_t max_bytes, File_Bytes& out);

// Replaces the file's contents atomically: a unique temporary file in the target's folder gets the
// data, the target's permission bits and an fsync, then is renamed over the target. A symbolic
// link is written through (its target is replaced, the link stays). On any failure the temporary
// file is removed and the target is untouched.
bool file_write_atomic(const std::string& path, std::string_view data, std::string* error = nullptr);
// The same for data in several pieces, written one after the other.
bool file_write_atomic_parts(const std::string& path, std::span<const std::string_view> parts,
                             std::string* error = nullptr);

struct Dir_Entry {
    std::string name;
    File_Kind kind = File_Kind::None;  // of the entry itself; links are not followed
    bool is_symlink = false;
};
// The entries of a folder without "." and "..", in no particular order.
std::optional<std::vector<Dir_Entry>> list_dir(const std::string& path, std::string* error = nullptr);

bool make_dirs(const std::string& path, std::string* error = nullptr);
bool move_path(const std::string& from, const std::string& to, std::string* error = nullptr);
// Puts a regular file at `to`, replacing what is there by a rename, never by writing into it
// (another process may have the old file mapped). Across file systems the bytes are copied to
// a temporary file beside `to`, which is then renamed; the source is removed on success.
bool file_move_replace(const std::string& from, const std::string& to, std::string* error = nullptr);
bool remove_file(const std::string& path, std::string* error = nullptr);
// Removes a folder with everything in it; links are removed, never followed.
bool remove_tree(const std::string& path, std::string* error = nullptr);

// Absolute, lexically normal form of path against the current folder. Nothing when the current
// folder cannot be found or the path is empty.
std::optional<std::string> path_absolute(const std::string& path);
std::string current_dir();
std::string path_parent(const std::string& path);
std::string path_file_name(const std::string& path);
std::string path_join(const std::string& a, const std::string& b);

}  // namespace qv
