// The list of files under a project's root, walked on a worker thread and published under a lock
// with a generation number, so readers copy it only when it changed.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qv {

struct Project;

inline constexpr size_t project_index_max_paths = 200000;

struct Project_Index {
    std::string root;
    std::mutex lock;
    // Full paths of regular files, sorted; never changed once published, so readers share it
    // instead of copying 200,000 strings on the UI thread.
    std::shared_ptr<const std::vector<std::string>> paths;
    bool ready = false;
    bool running = false;
    bool stopping = false;
    int64_t generation = 0;
    // Unique in the process: generations count from 0 in every index, so a reader keys its copy
    // to the index it came from by this as well.
    uint64_t id = 0;
    std::thread thread;
};

// A reader's private copy of the list and the generation it was copied at.
struct Project_Index_Snapshot {
    std::vector<std::string> paths;
    int64_t generation = 0;
};

// The owner keeps the index in a slot (the project's `index` field). Start does nothing when
// the slot is already filled; refresh starts the index when there is none.
void project_index_start(std::unique_ptr<Project_Index>& slot, const std::string& root);
void project_index_refresh(std::unique_ptr<Project_Index>& slot, const std::string& root);
void project_index_stop(std::unique_ptr<Project_Index>& slot);

// The same on a Project's `index` field, walking its root.
void project_index_start(Project& project);
void project_index_refresh(Project& project);
void project_index_stop(Project& project);
// Lets project_destroy stop a project's index (the editing core cannot call this module).
void project_index_install_hook();

void project_index_worker(Project_Index* index);
void project_index_walk(Project_Index& index, const std::string& folder, std::vector<std::string>& list);
bool project_index_skip_dir(std::string_view name);

// The published list (empty until the first walk ends) with its generation, under the lock.
std::shared_ptr<const std::vector<std::string>> project_index_paths_shared(Project_Index& index,
                                                                          int64_t* generation = nullptr);

// Brings a reader's snapshot up to date: copies only when a newer list was published.
// Returns true when the snapshot changed.
bool project_index_paths_copy(Project_Index& index, Project_Index_Snapshot& snapshot);
void project_index_snapshot_destroy(Project_Index_Snapshot& snapshot);

}  // namespace qv
