/*
 * Walks a folder tree on a worker thread and hands the sorted file list to readers as a shared,
 * unchanging vector. The index lock guards the list pointer, the generation and the flags; the
 * walk fills a private list and takes the lock only to look for a stop. Refresh joins the finished
 * worker before it launches the next, and stop joins before the index is freed, because the worker
 * holds a plain pointer to it.
 */
#include "app/project_index.h"

#include <algorithm>
#include <atomic>

#include "core/core_hooks.h"
#include "core/project.h"
#include "platform/files.h"
#include "platform/frame_schedule.h"

namespace qv {

// Matches one whole entry name, case included, at any depth: "build" is skipped, "Build" and
// "build2" are not.
bool project_index_skip_dir(std::string_view name) {
    static constexpr std::string_view skipped[] = {".git", ".hg", ".svn", ".zig-cache", ".cache", "node_modules",
                                                   "target", "build", "dist", "out", "zig-out", "vendor"};
    return std::find(std::begin(skipped), std::end(skipped), name) != std::end(skipped);
}

// Depth first, with one list for the whole recursion, so the cap counts paths over all folders. A
// stop is noticed on entering a folder, and an unreadable folder adds nothing.
void project_index_walk(Project_Index& index, const std::string& folder, std::vector<std::string>& list) {
    {
        std::lock_guard<std::mutex> g(index.lock);
        if (index.stopping) return;
    }
    if (list.size() >= project_index_max_paths) return;
    auto entries = list_dir(folder);
    if (!entries) return;
    for (const Dir_Entry& e : *entries) {
        if (list.size() >= project_index_max_paths) break;
        if (project_index_skip_dir(e.name)) continue;
        // Links are never followed: a link to a parent folder would walk forever.
        if (e.is_symlink) continue;
        if (e.kind == File_Kind::File) list.push_back(path_join(folder, e.name));
        else if (e.kind == File_Kind::Directory) project_index_walk(index, path_join(folder, e.name), list);
    }
}

void project_index_worker(Project_Index* index) {
    std::vector<std::string> list;
    project_index_walk(*index, index->root, list);
    // Byte order; a path that is a prefix of another sorts first, which std::string's order gives.
    if (list.size() > 1) std::sort(list.begin(), list.end());
    auto fresh = std::make_shared<const std::vector<std::string>>(std::move(list));
    // Keeps the previous list alive past the locked block, so if this is the last reference its
    // strings are freed without holding up readers.
    std::shared_ptr<const std::vector<std::string>> old;
    {
        std::lock_guard<std::mutex> g(index->lock);
        // A walk cut short by a stop has only part of the list, so it is not published.
        if (index->stopping) {
            index->running = false;
            return;
        }
        // An unchanged list keeps its generation, so readers do not copy again and no frame is
        // requested.
        if (index->ready && index->paths && *fresh == *index->paths) {
            index->running = false;
            return;
        }
        old = std::move(index->paths);
        index->paths = std::move(fresh);
        index->generation++;
        index->ready = true;
        index->running = false;
    }
    frame_request();
}

void project_index_start(std::unique_ptr<Project_Index>& slot, const std::string& root) {
    if (slot) return;
    static std::atomic<uint64_t> next_id{1};
    auto index = std::make_unique<Project_Index>();
    index->root = root;
    index->id = next_id.fetch_add(1);
    index->running = true;
    // Moving the unique_ptr leaves the object where it is, so the worker's pointer stays valid.
    Project_Index* raw = index.get();
    slot = std::move(index);
    raw->thread = std::thread(project_index_worker, raw);
}

void project_index_refresh(std::unique_ptr<Project_Index>& slot, const std::string& root) {
    if (!slot) {
        project_index_start(slot, root);
        return;
    }
    Project_Index& index = *slot;
    std::unique_lock<std::mutex> g(index.lock);
    // A refresh during a walk is dropped, not queued.
    if (index.stopping || index.running) return;
    // Set before the lock is let go, so another refresh returns early during the join below.
    index.running = true;
    std::thread old = std::move(index.thread);
    g.unlock();
    // Destroying a std::thread that is still joinable ends the program, so even a finished worker
    // must be joined.
    if (old.joinable()) old.join();
    g.lock();
    // A stop may have come while the lock was free.
    if (index.stopping) {
        index.running = false;
        return;
    }
    index.thread = std::thread(project_index_worker, &index);
}

void project_index_stop(std::unique_ptr<Project_Index>& slot) {
    if (!slot) return;
    std::unique_ptr<Project_Index> index = std::move(slot);
    std::thread t;
    {
        std::lock_guard<std::mutex> g(index->lock);
        index->stopping = true;
        t = std::move(index->thread);
    }
    // Joined with the lock free: the worker needs the lock to see the stop and to finish, so
    // joining under it would deadlock.
    if (t.joinable()) t.join();
    std::lock_guard<std::mutex> g(index->lock);
    index->paths.reset();
}

std::shared_ptr<const std::vector<std::string>> project_index_paths_shared(Project_Index& index,
                                                                          int64_t* generation) {
    std::lock_guard<std::mutex> g(index.lock);
    if (generation) *generation = index.generation;
    return index.ready ? index.paths : nullptr;
}

bool project_index_paths_copy(Project_Index& index, Project_Index_Snapshot& snapshot) {
    {
        std::lock_guard<std::mutex> g(index.lock);
        if (index.generation == 0 || index.generation == snapshot.generation) return false;
    }
    Project_Index_Snapshot fresh;
    {
        // The generation is read again with the list, so the two match even if a new list was
        // published since the first check.
        std::lock_guard<std::mutex> g(index.lock);
        if (index.ready && index.paths) fresh.paths = *index.paths;
        fresh.generation = index.generation;
    }
    project_index_snapshot_destroy(snapshot);
    snapshot = std::move(fresh);
    return true;
}

void project_index_snapshot_destroy(Project_Index_Snapshot& snapshot) {
    snapshot.paths.clear();
    snapshot.paths.shrink_to_fit();
    snapshot.generation = 0;
}

// The Project holds its index by a plain pointer (the core knows nothing of this module); these
// forms lend it to the slot-taking procedures and take it back.
void project_index_start(Project& project) {
    if (project.index) return;
    std::unique_ptr<Project_Index> slot;
    project_index_start(slot, project.root);
    project.index = slot.release();
}

void project_index_refresh(Project& project) {
    // Borrowed only for the call: without the release below, the index would be deleted on return.
    std::unique_ptr<Project_Index> slot(project.index);
    project_index_refresh(slot, project.root);
    project.index = slot.release();
}

void project_index_stop(Project& project) {
    std::unique_ptr<Project_Index> slot(project.index);
    project.index = nullptr;
    project_index_stop(slot);
}

void project_index_install_hook() {
    core_hooks().project_index_stop = [](Project& project) { project_index_stop(project); };
}

}  // namespace qv
