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

// Storage for texts. From 8 MiB on it is a mapping of its own aligned for huge pages and
// advised to use them (a large file then costs a few dozen page faults, not thousands); smaller
// sizes come from the heap. Fails as new does (std::bad_alloc).
struct Text_Bytes_Free {
    void operator()(char* data) const noexcept;
};
using Text_Bytes = std::unique_ptr<char[], Text_Bytes_Free>;
Text_Bytes text_bytes_alloc(int64_t size);

// The reason in an error message of these procedures, which read "what: reason" ("Permission
// denied" of "open /x: Permission denied"); the whole message when it has no such part.
std::string error_reason(std::string_view error);

// Storage for a whole file with room to spare after it (a gap buffer's initial gap).
struct File_Bytes {
    Text_Bytes data;
    int64_t size = 0;      // bytes read
    int64_t capacity = 0;  // size + extra at least
};

// Reads a regular file whole. Fails for folders and other non-regular files, and when any read
// fails part way (the caller must never mistake a partial read for the file).
// Each piece read is handed to on_piece, in order, while it is still in the processor's cache
// (a caller can count lines without a second pass over the whole file). The storage is one
// allocation sized from the file's size, with huge pages asked for where the kernel offers them.
// A file that would not fit in memory is refused from its size before anything is allocated
// ("huge.log is too large to open (30 GiB)"), and a failed allocation is an error, never a crash.
using File_Piece_Fn = void (*)(void* user, const char* data, int64_t size);
bool file_read_bytes(const std::string& path, int64_t extra, File_Bytes& out, std::string* error = nullptr,
                     File_Piece_Fn on_piece = nullptr, void* user = nullptr);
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
// The same for data in several pieces, written one after the other. A `mode` other than 0 gives
// the file exactly those permission bits (private state files are 0600 whatever they were).
// While the temporary file is written it is locked, so that remove_stale_temporaries can tell it
// from one left by a writer that died.
bool file_write_atomic_parts(const std::string& path, std::span<const std::string_view> parts,
                             std::string* error = nullptr, uint32_t mode = 0);

// Removes the temporary files that an atomic write of `path` left beside it when its process
// died part way (".<name>.XXXXXX", a regular file of ours that no live writer holds). Returns the
// number removed.
int remove_stale_temporaries(const std::string& path);

// The largest file a whole-file read takes: the machine's memory.
int64_t file_read_limit();
// "30 GiB", "512 KiB", "12 bytes".
std::string format_byte_size(int64_t bytes);

struct Dir_Entry {
    std::string name;
    File_Kind kind = File_Kind::None;  // of the entry itself; links are not followed
    bool is_symlink = false;
};
// The entries of a folder without "." and "..", in no particular order.
std::optional<std::vector<Dir_Entry>> list_dir(const std::string& path, std::string* error = nullptr);

bool make_dirs(const std::string& path, std::string* error = nullptr);
// make_dirs, then the last folder gets exactly `mode` (a private state folder is 0700).
bool make_private_dirs(const std::string& path, std::string* error = nullptr, uint32_t mode = 0700);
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
