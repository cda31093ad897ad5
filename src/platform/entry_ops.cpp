/*
 * Creates, renames and removes single entries, leaving the decision about existing names to the
 * kernel where it can, so that no other process can slip in between a check and the action.
 * Failures are reported through errno text.
 */
#include "platform/entry_ops.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"

namespace qv {

// Reads errno, so it has to run before another system call changes it.
static void fail(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
}

bool path_entry_exists(const std::string& path) {
    struct stat st{};
    return !path.empty() && lstat(path.c_str(), &st) == 0;
}

bool file_create_new(const std::string& path, std::string* error) {
    // O_EXCL makes the existence check and the creation one step.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        fail(error, "create " + path);
        return false;
    }
    close(fd);
    return true;
}

bool dir_create(const std::string& path, std::string* error) {
    if (mkdir(path.c_str(), 0777) != 0) {
        fail(error, "create folder " + path);
        return false;
    }
    return true;
}

bool path_rename_no_replace(const std::string& from, const std::string& to, std::string* error) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // These two codes mean that the flag is not supported; any other is a real failure.
    if (errno != EINVAL && errno != ENOSYS) {
        fail(error, "rename " + from);
        return false;
    }
    // A file system without the no-replace flag: check, then rename.
    if (path_entry_exists(to)) {
        // No call has failed here, so the reason is set by hand.
        errno = EEXIST;
        fail(error, "rename " + from);
        return false;
    }
    if (rename(from.c_str(), to.c_str()) != 0) {
        fail(error, "rename " + from);
        return false;
    }
    return true;
}

bool path_remove_entry(const std::string& path, std::string* error) {
    struct stat st{};
    // lstat makes a link to a folder count as a link, which is then unlinked.
    if (lstat(path.c_str(), &st) != 0) {
        fail(error, "remove " + path);
        return false;
    }
    if (S_ISDIR(st.st_mode)) return remove_tree(path, error);
    return remove_file(path, error);
}

}  // namespace qv
