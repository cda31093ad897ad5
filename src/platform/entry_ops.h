// Creating, renaming and removing single folder entries without ever replacing or following what
// is already there: the explorer's file operations.
#pragma once
#include <string>

namespace qv {

// Something (a file, folder, link, even a dangling one) is at the path; links are not followed.
bool path_entry_exists(const std::string& path);
// A new empty file; fails when anything is already at the path (a link included).
bool file_create_new(const std::string& path, std::string* error = nullptr);
// A new folder whose parent exists; fails when anything is already at the path.
bool dir_create(const std::string& path, std::string* error = nullptr);
// Renames without replacing: fails when anything is already at `to`.
bool path_rename_no_replace(const std::string& from, const std::string& to, std::string* error = nullptr);
// Removes the entry at the path: a link or a file is unlinked (a link's target is never
// touched), a folder is removed with everything inside it, links inside removed, not followed.
bool path_remove_entry(const std::string& path, std::string* error = nullptr);

}  // namespace qv
