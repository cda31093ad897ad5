// A project: one open folder with its open files, their panes and split tree, and pointers to the
// per-project services (highlighting the language server follows, the language-server client, the
// file index) that later modules own.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/buffer.h"
#include "core/edit_history.h"

namespace qv {

struct Syntax_State;
struct LSP_Client;
struct Project_Index;

inline constexpr int64_t project_pane_capacity = 8;
inline constexpr int64_t project_pane_node_capacity = 15;

struct Project_File {
    uint64_t uid = 0;
    bool untitled = false;
    std::string untitled_name;
    std::string path;      // relative to the root for files inside it, else absolute
    std::string language;  // user's choice; empty follows the path
    std::unique_ptr<Buffer> buffer;
    Syntax_State* syntax = nullptr;
    std::vector<Buffer_Edit> edit_log;
    int64_t cursor_line = 0;
    int64_t cursor_column = 0;
    int64_t cursor_offset = 0;
    bool cursor_offset_valid = false;
    int64_t anchor = 0;
    int64_t desired_column = 0;
    double scroll = 0;
    float scroll_x = 0;
    int64_t disk_mtime = 0;  // nanoseconds
    int64_t disk_size = 0;
    // Which file the path named when stamped: a link or a file on another device in its place
    // later is a replacement, never silently taken for the same file.
    uint64_t disk_device = 0;
    bool disk_is_link = false;
    bool disk_stamp_valid = false;
    bool disk_changed = false;
    std::string dirty_buffer;
    std::vector<History_Entry> undo;
    std::vector<History_Entry> redo;
    // The snapshot named by dirty_buffer existed but could not be read, so the text shown came
    // from disk: the snapshot still holds the unsaved text and must not be deleted by a save.
    bool dirty_buffer_unread = false;
    // The buffer and version whose text the snapshot named by dirty_buffer holds.
    const Buffer* snapshot_buffer = nullptr;
    uint64_t snapshot_version = 0;
};

struct Project_Pane {
    bool used = false;
    uint64_t file_uid = 0;
    int64_t cursor = 0;
    int64_t anchor = 0;
    int64_t desired_column = 0;
    double scroll = 0;
    float scroll_x = 0;
    bool view_valid = false;
};

struct Project_Pane_Node {
    int64_t kind = 0;  // 0 leaf, 1 split
    int64_t pane = 0;
    int64_t axis = 0;  // 0 from SPLIT_VERTICAL, 1 from SPLIT_HORIZONTAL
    int64_t first = 0;
    int64_t second = 0;
    bool operator==(const Project_Pane_Node&) const = default;
};

using Pane_Nodes = std::array<Project_Pane_Node, size_t(project_pane_node_capacity)>;

struct Project {
    std::string name;
    std::string root;
    std::string branch;
    std::string opened;
    // Records are held by pointer so that editors may keep pointers to them while files are added.
    std::vector<std::unique_ptr<Project_File>> files;
    int64_t active_file = 0;
    uint64_t next_file_uid = 1;
    int64_t untitled_next = 1;
    std::array<Project_Pane, size_t(project_pane_capacity)> panes{};
    Pane_Nodes pane_nodes{};
    int64_t pane_node_count = 0;
    int64_t pane_root = -1;
    int64_t pane_count = 0;
    int64_t active_pane = -1;
    Syntax_State* syntax_of_lsp_file = nullptr;
    LSP_Client* lsp_client = nullptr;
    bool lsp_gave_up = false;
    Project_Index* index = nullptr;
};

struct Project_Summary {
    std::string_view name;
    std::string_view path;
    std::string_view branch;
    std::string_view language;
    Project* project = nullptr;
};

struct Disk_Check {
    bool changed = false;
    bool replaced = false;  // now a link, or on another device: another file stands at the path
    bool examined = false;
    std::string error;
};

Project project_make(std::string_view name, std::string_view root, std::string_view path,
                     std::string_view branch, std::string_view opened);
void project_destroy(Project& p);
// The record for a path (found or appended) made active; null for an empty path.
Project_File* project_add_file(Project& p, std::string_view path, std::string_view language);
Project_File* project_add_untitled(Project& p);
// Releases a record's worker, history and buffer; with the project given, also clears the project's
// pointer to the worker when it is this one.
void project_file_destroy(Project_File& f, Project* p = nullptr);
// Removes files[index] from the project (destroying it); false for an index out of range.
bool project_close_file(Project& p, int64_t index);
std::string project_canonical_path(const Project& p, std::string_view path);
std::string project_resolve_path_for(const Project* p, const Project_File* f);
void project_file_stamp(Project_File* f, const std::string& path);
Disk_Check project_file_disk_changed(const Project_File* f, const std::string& path);
bool project_file_has_unsaved(const Project_File* f);
Project_Summary project_summary(Project* p);
// The active file (index clamped), or null when there are none.
Project_File* project_active_file(Project& p);
Project_File* project_file_by_uid(Project& p, uint64_t uid);

}  // namespace qv
