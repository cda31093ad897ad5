// Saving one project file to its own path from outside an editor (the unsaved-changes modal's
// Save all): never over a disk copy that changed or vanished since it was loaded.
#pragma once
#include <string>

#include "core/project.h"

namespace qv {

// Writes the file's text (its buffer, else its unsaved snapshot) to its resolved path through the
// atomic writer, clears the modified flag, takes the disk stamp again and deletes the snapshot.
// False, with nothing written and the text kept, for an untitled file, a snapshot that cannot be
// read, a disk copy changed or deleted since loading, or a write error (reason in *error).
bool app_save_project_file(Project& project, Project_File& file, std::string* error = nullptr);

}  // namespace qv
