#include "app/session.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <span>
#include <thread>
#include <fmt/format.h>
#include <limits>
#include <map>
#include <set>

#include "app/app_state.h"
#include "app/project_slots.h"
#include "core/json_file.h"
#include "core/pane_tree.h"
#include "core/project.h"
#include "platform/files.h"
#include "platform/frame_schedule.h"
#include "platform/paths.h"
#include "screens/file_screen.h"

namespace qv {

namespace {

using Ordered_Json = nlohmann::ordered_json;

// Uids and counters at or above this are not taken from a file: adding one to them must not wrap.
constexpr uint64_t session_uid_limit = uint64_t(1) << 62;
constexpr int64_t session_counter_limit = int64_t(1) << 62;

// ---- reading: every key as its type, anything else as absent ----

const Json* member(const Json& o, const char* key) {
    auto it = o.find(key);
    return it == o.end() ? nullptr : &*it;
}

void read_i64(const Json& o, const char* key, int64_t& out) {
    const Json* v = member(o, key);
    if (!v) return;
    if (v->is_number_unsigned()) {
        uint64_t u = v->get<uint64_t>();
        if (u <= uint64_t(std::numeric_limits<int64_t>::max())) out = int64_t(u);
    } else if (v->is_number_integer()) {
        out = v->get<int64_t>();
    }
}

void read_u64(const Json& o, const char* key, uint64_t& out) {
    const Json* v = member(o, key);
    if (!v) return;
    if (v->is_number_unsigned()) out = v->get<uint64_t>();
    else if (v->is_number_integer() && v->get<int64_t>() >= 0) out = uint64_t(v->get<int64_t>());
}

void read_f64(const Json& o, const char* key, double& out) {
    const Json* v = member(o, key);
    if (!v || !v->is_number()) return;
    double d = v->get<double>();
    if (std::isfinite(d)) out = d;
}

// Positions and scroll amounts from the file are kept where arithmetic on them cannot overflow
// (a scroll of 1e19 lines turned into an integer would); a clamped value is reported.
constexpr double session_scroll_limit = 1e12;
constexpr int64_t session_offset_limit = int64_t(1) << 48;

template <class T>
void clamp_field(T& v, T lo, T hi, const char* name) {
    if (v >= lo && v <= hi) return;
    std::fprintf(stderr, "[session] %s %s is out of range; using %s\n", name, fmt::format("{}", v).c_str(),
                 fmt::format("{}", v < lo ? lo : hi).c_str());
    v = v < lo ? lo : hi;
}

void read_f32(const Json& o, const char* key, float& out) {
    double d = out;
    read_f64(o, key, d);
    if (std::fabs(d) <= double(std::numeric_limits<float>::max())) out = float(d);
}

void read_bool(const Json& o, const char* key, bool& out) {
    const Json* v = member(o, key);
    if (v && v->is_boolean()) out = v->get<bool>();
}

void read_str(const Json& o, const char* key, std::string& out) {
    const Json* v = member(o, key);
    if (v && v->is_string()) out = v->get<std::string>();
}

// Elements that are not objects read as empty records, so indices into the array stay put.
template <class T, class F>
void read_array(const Json& o, const char* key, std::vector<T>& out, F read_one, bool* present = nullptr) {
    const Json* v = member(o, key);
    if (!v || !v->is_array()) return;
    if (present) *present = true;
    out.reserve(v->size());
    for (const Json& e : *v) {
        T rec;
        if (e.is_object()) read_one(e, rec);
        out.push_back(std::move(rec));
    }
}

void read_file(const Json& o, Session_File& f) {
    read_u64(o, "uid", f.uid);
    read_bool(o, "untitled", f.untitled);
    read_str(o, "untitled_name", f.untitled_name);
    read_str(o, "path", f.path);
    read_str(o, "language", f.language);
    read_i64(o, "cursor_line", f.cursor_line);
    read_i64(o, "cursor_column", f.cursor_column);
    read_i64(o, "cursor_offset", f.cursor_offset);
    read_bool(o, "cursor_offset_valid", f.cursor_offset_valid);
    read_i64(o, "anchor", f.anchor);
    read_i64(o, "desired_column", f.desired_column);
    read_f64(o, "scroll", f.scroll);
    read_f32(o, "scroll_x", f.scroll_x);
    read_str(o, "dirty_buffer", f.dirty_buffer);
    clamp_field<int64_t>(f.cursor_line, 0, session_offset_limit, "cursor_line");
    clamp_field<int64_t>(f.cursor_column, 0, session_offset_limit, "cursor_column");
    clamp_field<int64_t>(f.cursor_offset, 0, session_offset_limit, "cursor_offset");
    clamp_field<int64_t>(f.anchor, 0, session_offset_limit, "anchor");
    clamp_field<int64_t>(f.desired_column, 0, session_offset_limit, "desired_column");
    clamp_field<double>(f.scroll, 0, session_scroll_limit, "scroll");
    clamp_field<float>(f.scroll_x, 0, float(session_scroll_limit), "scroll_x");
}

void read_pane(const Json& o, Session_Pane& p) {
    read_u64(o, "file_uid", p.file_uid);
    read_str(o, "path", p.path);
    read_i64(o, "cursor", p.cursor);
    read_i64(o, "anchor", p.anchor);
    read_i64(o, "desired_column", p.desired_column);
    read_f64(o, "scroll", p.scroll);
    read_f32(o, "scroll_x", p.scroll_x);
    clamp_field<int64_t>(p.cursor, 0, session_offset_limit, "pane cursor");
    clamp_field<int64_t>(p.anchor, 0, session_offset_limit, "pane anchor");
    clamp_field<int64_t>(p.desired_column, 0, session_offset_limit, "pane desired_column");
    clamp_field<double>(p.scroll, 0, session_scroll_limit, "pane scroll");
    clamp_field<float>(p.scroll_x, 0, float(session_scroll_limit), "pane scroll_x");
}

void read_node(const Json& o, Session_Pane_Node& n) {
    read_i64(o, "kind", n.kind);
    read_i64(o, "pane", n.pane);
    read_i64(o, "axis", n.axis);
    read_i64(o, "first", n.first);
    read_i64(o, "second", n.second);
}

void read_project(const Json& o, Session_Project& p) {
    read_i64(o, "slot", p.slot);
    read_str(o, "name", p.name);
    read_str(o, "root", p.root);
    read_str(o, "branch", p.branch);
    read_str(o, "opened", p.opened);
    read_i64(o, "active_file", p.active_file);
    read_u64(o, "next_file_uid", p.next_file_uid);
    read_i64(o, "untitled_next", p.untitled_next);
    read_array(o, "files", p.files, read_file, &p.has_files);
    read_array(o, "panes", p.panes, read_pane);
    read_array(o, "pane_nodes", p.pane_nodes, read_node);
    read_i64(o, "pane_root", p.pane_root);
    read_i64(o, "active_pane", p.active_pane);
    read_str(o, "file", p.file);
    read_i64(o, "cursor_line", p.cursor_line);
    read_i64(o, "cursor_column", p.cursor_column);
    read_f64(o, "scroll", p.scroll);
    read_str(o, "dirty_buffer", p.dirty_buffer);
    clamp_field<int64_t>(p.cursor_line, 0, session_offset_limit, "cursor_line");
    clamp_field<int64_t>(p.cursor_column, 0, session_offset_limit, "cursor_column");
    clamp_field<double>(p.scroll, 0, session_scroll_limit, "scroll");
}

// ---- writing: keys in record order, optional ones only when not empty ----

template <class T>
void put_opt(Ordered_Json& o, const char* key, const T& v) {
    if (v != T{}) o[key] = v;
}

void put_opt_str(Ordered_Json& o, const char* key, const std::string& v) {
    if (!v.empty()) o[key] = v;
}

Ordered_Json file_json(const Session_File& f) {
    Ordered_Json o = Ordered_Json::object();
    put_opt(o, "uid", f.uid);
    put_opt(o, "untitled", f.untitled);
    put_opt_str(o, "untitled_name", f.untitled_name);
    o["path"] = f.path;
    put_opt_str(o, "language", f.language);
    o["cursor_line"] = f.cursor_line;
    o["cursor_column"] = f.cursor_column;
    put_opt(o, "cursor_offset", f.cursor_offset);
    put_opt(o, "cursor_offset_valid", f.cursor_offset_valid);
    put_opt(o, "anchor", f.anchor);
    put_opt(o, "desired_column", f.desired_column);
    o["scroll"] = f.scroll;
    if (f.scroll_x != 0) o["scroll_x"] = double(f.scroll_x);
    put_opt_str(o, "dirty_buffer", f.dirty_buffer);
    return o;
}

Ordered_Json pane_json(const Session_Pane& p) {
    Ordered_Json o = Ordered_Json::object();
    put_opt(o, "file_uid", p.file_uid);
    put_opt_str(o, "path", p.path);
    put_opt(o, "cursor", p.cursor);
    put_opt(o, "anchor", p.anchor);
    put_opt(o, "desired_column", p.desired_column);
    put_opt(o, "scroll", p.scroll);
    if (p.scroll_x != 0) o["scroll_x"] = double(p.scroll_x);
    return o;
}

Ordered_Json node_json(const Session_Pane_Node& n) {
    Ordered_Json o = Ordered_Json::object();
    put_opt(o, "kind", n.kind);
    put_opt(o, "pane", n.pane);
    put_opt(o, "axis", n.axis);
    put_opt(o, "first", n.first);
    put_opt(o, "second", n.second);
    return o;
}

Ordered_Json project_json(const Session_Project& p) {
    Ordered_Json o = Ordered_Json::object();
    put_opt(o, "slot", p.slot);
    o["name"] = p.name;
    o["root"] = p.root;
    o["branch"] = p.branch;
    o["opened"] = p.opened;
    o["active_file"] = p.active_file;
    put_opt(o, "next_file_uid", p.next_file_uid);
    put_opt(o, "untitled_next", p.untitled_next);
    if (!p.files.empty()) {
        Ordered_Json a = Ordered_Json::array();
        for (const auto& f : p.files) a.push_back(file_json(f));
        o["files"] = std::move(a);
    }
    if (!p.panes.empty()) {
        Ordered_Json a = Ordered_Json::array();
        for (const auto& x : p.panes) a.push_back(pane_json(x));
        o["panes"] = std::move(a);
    }
    if (!p.pane_nodes.empty()) {
        Ordered_Json a = Ordered_Json::array();
        for (const auto& x : p.pane_nodes) a.push_back(node_json(x));
        o["pane_nodes"] = std::move(a);
    }
    put_opt(o, "pane_root", p.pane_root);
    put_opt(o, "active_pane", p.active_pane);
    put_opt_str(o, "file", p.file);
    put_opt(o, "cursor_line", p.cursor_line);
    put_opt(o, "cursor_column", p.cursor_column);
    put_opt(o, "scroll", p.scroll);
    put_opt_str(o, "dirty_buffer", p.dirty_buffer);
    return o;
}

bool in_slot_range(int64_t slot) { return slot >= 0 && slot < project_slot_count; }

bool buffer_text_unsaved(const Project_File& f) {
    return f.buffer && (f.buffer->modified || (f.untitled && buffer_length(f.buffer.get()) > 0));
}

// JSON strings hold UTF-8 only; a name in another encoding cannot be written without changing it.
bool utf8_valid(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        uint32_t cp = 0;
        int n = utf8_decode(s.data() + i, int64_t(s.size() - i), cp);
        if (n <= 0) return false;
        i += size_t(n);
    }
    return true;
}

std::string normal_path(std::string_view path) {
    if (path.empty()) return {};
    auto abs = path_absolute(std::string(path));
    return abs ? *abs : std::string();
}

}  // namespace

// ---- paths ----

std::string session_file_path() {
    const std::string& folder = app_state().state_folder;
    if (folder.empty()) return {};
    return path_join(folder, session_file_name);
}

std::string session_buffers_folder() {
    const std::string& folder = app_state().state_folder;
    if (folder.empty()) return {};
    return folder + "/buffers";
}

bool session_snapshot_path_ok(std::string_view path) {
    if (path.empty() || !path_is_absolute(std::string(path))) return false;
    std::string folder = normal_path(session_buffers_folder());
    std::string p = normal_path(path);
    if (folder.empty() || p.empty()) return false;
    // A link planted there would be read, and written through, as a snapshot.
    if (auto info = file_stat(p, false); info && info->is_symlink) return false;
    // Directly inside: the parent is the folder and the name is a plain name.
    if (p.size() <= folder.size() + 1 || p.compare(0, folder.size(), folder) != 0 || p[folder.size()] != '/')
        return false;
    std::string_view name(p.data() + folder.size() + 1, p.size() - folder.size() - 1);
    return name.find('/') == std::string_view::npos && name != "." && name != "..";
}

// ---- the record ----

std::optional<Stored_Session> session_parse(std::string_view text) {
    std::optional<Json> j = json_parse_lenient(text);
    if (!j || !j->is_object()) return std::nullopt;
    Stored_Session s;
    read_i64(*j, "version", s.version);
    read_i64(*j, "active_project", s.active_project);
    read_array(*j, "projects", s.projects, read_project);
    return s;
}

std::string session_to_json(const Stored_Session& s) {
    Ordered_Json o = Ordered_Json::object();
    o["version"] = s.version;
    o["active_project"] = s.active_project;
    Ordered_Json a = Ordered_Json::array();
    for (const auto& p : s.projects) a.push_back(project_json(p));
    o["projects"] = std::move(a);
    try {
        // Strict: a string that is not UTF-8 fails the whole text rather than change a path.
        return o.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
    } catch (...) {
        return {};
    }
}

void session_free_stored(Stored_Session& s) { s = Stored_Session{}; }

// ---- store ----

namespace {

// A never-restored session's entries in the form this program writes: version 1 projects get a
// file list from their one file, versions before 3 lose their panes (they had none). Snapshot
// paths that do not lie in buffers/ are dropped.
void upgrade_entry(Session_Project& p, int64_t version) {
    if (!p.has_files && !p.file.empty()) {
        Session_File f;
        f.path = p.file;
        f.cursor_line = p.cursor_line;
        f.cursor_column = p.cursor_column;
        f.scroll = p.scroll;
        f.dirty_buffer = p.dirty_buffer;
        p.files.push_back(std::move(f));
        p.has_files = true;
    }
    if (version < 3) {
        p.panes.clear();
        p.pane_nodes.clear();
        p.pane_root = p.active_pane = 0;
    }
    for (auto& f : p.files)
        if (!session_snapshot_path_ok(f.dirty_buffer)) f.dirty_buffer.clear();
    if (!session_snapshot_path_ok(p.dirty_buffer)) p.dirty_buffer.clear();
}

// The projects and snapshots of a session file that this run found and never restored.
struct Unrestored {
    std::string folder;  // the state folder they were read from
    std::vector<Session_Project> entries;
    std::set<std::string> snapshots;
};

Unrestored& unrestored_session() {
    static Unrestored u;
    return u;
}

// Snapshots that a store found stale but could not delete yet because its session file was not
// written; the next store that writes one deletes them.
std::vector<std::string>& pending_stale() {
    static std::vector<std::string> v;
    return v;
}

}  // namespace

namespace {

// One store of the session, in three steps: planned on the main thread (which snapshots to write,
// with copies of their texts, and the session record), run anywhere (the writes touch only the
// job), then applied on the main thread (the files learn their snapshot names).
struct Store_Job {
    struct Snapshot {
        int slot = 0;
        const Project_File* file = nullptr;  // identity only: never followed off the main thread
        uint64_t uid = 0;
        const Buffer* buffer = nullptr;
        uint64_t version = 0;
        std::string target;
        std::string previous;  // the name it had; stays named when the write fails
        bool previous_unread = false;
        std::string text;
        size_t project = 0, entry = SIZE_MAX;  // its Session_File in out (SIZE_MAX: not listed)
        bool active = false;                   // also the project's one-file form
        bool written = false;
    };
    std::string buffers;
    std::string session_path;
    std::vector<Snapshot> snapshots;
    Stored_Session out;
    std::set<std::string> protected_paths;
    std::vector<Session_Project> kept_entries;  // of a session never restored
    std::vector<std::string> stale;  // deleted once the new session.json is in place
    bool ok = false;
    std::string error;
};

// Plans a store; null (with the reason) when there is nowhere to store.
std::unique_ptr<Store_Job> plan_store(std::string* error) {
    App_State& app = app_state();
    auto job = std::make_unique<Store_Job>();
    job->session_path = session_file_path();
    if (job->session_path.empty()) {
        if (error) *error = "there is no state folder";
        return nullptr;
    }
    job->buffers = session_buffers_folder();

    // 1. The visible panes' carets into the active project.
    if (File_Screen* fs = file_screen_state(app.file_screen); fs && fs->bound) file_screen_store_panes(app.file_screen);

    // A session that was never restored keeps its projects and its snapshots: nothing it names is
    // overwritten or deleted.
    std::vector<Session_Project> kept_entries;
    std::set<std::string>& protected_paths = job->protected_paths;
    if (app.session_existed && !app.session_restored) {
        // Read once per run: after the first store the file also holds this run's projects.
        Unrestored& u = unrestored_session();
        if (u.folder != app.state_folder) {
            u = Unrestored{};
            u.folder = app.state_folder;
            std::string text;
            if (file_read_all(job->session_path, text)) {
                if (auto old = session_parse(text); old && old->version < 5) {
                    for (auto& p : old->projects) {
                        if (p.root.empty()) continue;
                        upgrade_entry(p, old->version);
                        for (const auto& f : p.files)
                            if (!f.dirty_buffer.empty()) u.snapshots.insert(normal_path(f.dirty_buffer));
                        if (!p.dirty_buffer.empty()) u.snapshots.insert(normal_path(p.dirty_buffer));
                        if (!p.files.empty()) u.entries.push_back(std::move(p));
                    }
                }
            }
        }
        kept_entries = u.entries;
        protected_paths = u.snapshots;
    }

    // Every snapshot a file names now: another file's snapshot must never be written over it.
    std::map<std::string, const Project_File*> named;
    for (int s = 0; s < project_slot_count; s++) {
        if (!app.project_used[size_t(s)]) continue;
        for (const auto& f : app.projects[size_t(s)].files)
            if (f && !f->dirty_buffer.empty()) named.emplace(normal_path(f->dirty_buffer), f.get());
    }
    std::set<std::string> claimed;  // written in this store
    auto usable = [&](const std::string& candidate, const Project_File& f) {
        if (protected_paths.count(candidate) || claimed.count(candidate)) return false;
        auto it = named.find(candidate);
        if (it != named.end() && it->second != &f) return false;
        bool own = normal_path(f.dirty_buffer) == candidate;
        if (own && f.dirty_buffer_unread) return false;  // holds text nobody has seen yet
        // A file nobody names may still be the last copy of some text (an unreadable snapshot
        // given up earlier, a crash): only a file's own snapshot is ever replaced.
        return own || !file_stat(candidate, false);
    };
    auto snapshot_target = [&](int s, const Project_File& f) {
        std::string base = fmt::format("{}/buffers/{}_{}", app.state_folder, s, f.uid);
        std::string candidate = base + ".bin";
        for (int n = 1; !usable(normal_path(candidate), f); n++) candidate = fmt::format("{}-{}.bin", base, n);
        return candidate;
    };
    job->stale = std::move(pending_stale());
    pending_stale().clear();
    std::vector<std::string>& stale = job->stale;

    // 3-8.
    Stored_Session& out = job->out;
    out.version = session_version_written;
    out.active_project = app.active_slot;
    for (int s = 0; s < project_slot_count; s++) {
        if (!app.project_used[size_t(s)]) continue;
        Project& p = app.projects[size_t(s)];
        // Names that are not UTF-8 cannot be written; the rest of the session still is.
        if (!utf8_valid(p.name) || !utf8_valid(p.root) || !utf8_valid(p.branch) || !utf8_valid(p.opened)) continue;
        Session_Project sp;
        sp.slot = s;
        sp.name = p.name;
        sp.root = p.root;
        sp.branch = p.branch;
        sp.opened = p.opened;
        sp.active_file = p.active_file;
        sp.next_file_uid = p.next_file_uid;
        sp.untitled_next = p.untitled_next;
        Project_File* active = project_active_file(p);
        for (auto& fp : p.files) {
            if (!fp) continue;
            Project_File& f = *fp;
            size_t snapshot = SIZE_MAX;
            if (buffer_text_unsaved(f)) {
                // A snapshot already holding this very text is not written again.
                bool current = !f.dirty_buffer.empty() && !f.dirty_buffer_unread &&
                               f.snapshot_buffer == f.buffer.get() && f.snapshot_version == f.buffer->version &&
                               file_stat(f.dirty_buffer, false).has_value();
                if (current) {
                    claimed.insert(normal_path(f.dirty_buffer));
                } else {
                    Store_Job::Snapshot snap;
                    snap.slot = s;
                    snap.file = &f;
                    snap.uid = f.uid;
                    snap.buffer = f.buffer.get();
                    snap.version = f.buffer->version;
                    snap.target = snapshot_target(s, f);
                    snap.previous = f.dirty_buffer;
                    snap.previous_unread = f.dirty_buffer_unread;
                    try {
                        snap.text = buffer_snapshot(*f.buffer);
                    } catch (const std::bad_alloc&) {
                        // Without memory for a copy the store fails; the old snapshot stays named.
                        if (!f.dirty_buffer.empty()) claimed.insert(normal_path(f.dirty_buffer));
                        if (job->error.empty())
                            job->error = fmt::format("not enough memory to copy {}", f.untitled ? f.untitled_name : f.path);
                        snap.target.clear();
                    }
                    if (!snap.target.empty()) {
                        claimed.insert(normal_path(snap.target));
                        snapshot = job->snapshots.size();
                        job->snapshots.push_back(std::move(snap));
                    }
                }
            } else if (f.buffer && !f.dirty_buffer.empty() && !f.dirty_buffer_unread) {
                stale.push_back(f.dirty_buffer);
                f.dirty_buffer.clear();
            } else if (!f.dirty_buffer.empty()) {
                claimed.insert(normal_path(f.dirty_buffer));
            }
            if (snapshot != SIZE_MAX) job->snapshots[snapshot].active = &f == active;
            if (!utf8_valid(f.path) || !utf8_valid(f.untitled_name) || !utf8_valid(f.language)) continue;
            Session_File sf;
            sf.uid = f.uid;
            sf.untitled = f.untitled;
            sf.untitled_name = f.untitled_name;
            sf.path = f.path;
            sf.language = f.language;
            sf.cursor_line = f.cursor_line;
            sf.cursor_column = f.cursor_column;
            sf.cursor_offset = f.cursor_offset;
            sf.cursor_offset_valid = f.cursor_offset_valid;
            sf.anchor = f.anchor;
            sf.desired_column = f.desired_column;
            sf.scroll = f.scroll;
            sf.scroll_x = f.scroll_x;
            sf.dirty_buffer = f.dirty_buffer;  // the new name once its snapshot is written
            if (snapshot != SIZE_MAX) {
                job->snapshots[snapshot].project = out.projects.size();
                job->snapshots[snapshot].entry = sp.files.size();
            }
            sp.files.push_back(std::move(sf));
        }
        for (auto& snap : job->snapshots)
            if (snap.slot == s && snap.entry == SIZE_MAX) snap.project = out.projects.size();
        // 6. Used panes in slot order, up to the pane count.
        std::array<int64_t, size_t(project_pane_capacity)> map;
        map.fill(-1);
        for (int64_t i = 0; i < project_pane_capacity; i++) {
            const Project_Pane& pane = p.panes[size_t(i)];
            if (!pane.used || int64_t(sp.panes.size()) >= p.pane_count) continue;
            map[size_t(i)] = int64_t(sp.panes.size());
            sp.panes.push_back({pane.file_uid, {}, pane.cursor, pane.anchor, pane.desired_column, pane.scroll,
                                pane.scroll_x});
        }
        // 7.
        int64_t nodes = std::clamp<int64_t>(p.pane_node_count, 0, project_pane_node_capacity);
        for (int64_t i = 0; i < nodes; i++) {
            const Project_Pane_Node& n = p.pane_nodes[size_t(i)];
            int64_t pane = 0;
            if (n.pane >= 0 && n.pane < project_pane_capacity) pane = std::max<int64_t>(map[size_t(n.pane)], 0);
            sp.pane_nodes.push_back({n.kind, pane, n.axis, n.first, n.second});
        }
        sp.pane_root = p.pane_root;
        sp.active_pane = 0;
        if (p.active_pane >= 0 && p.active_pane < project_pane_capacity)
            sp.active_pane = std::max<int64_t>(map[size_t(p.active_pane)], 0);
        // 8. The one-file form from the active file.
        if (active && utf8_valid(active->path)) {
            sp.file = active->path;
            sp.cursor_line = active->cursor_line;
            sp.cursor_column = active->cursor_column;
            sp.scroll = active->scroll;
            sp.dirty_buffer = active->dirty_buffer;
        }
        out.projects.push_back(std::move(sp));
    }

    // Placed once the snapshots' names are final (the snapshots point into out.projects by index).
    job->kept_entries = std::move(kept_entries);
    return job;
}

// The writes: snapshots, then session.json, then the snapshots nobody names any more. Touches
// only the job, so it may run on a worker.
void run_store(Store_Job& job) {
    Stored_Session& out = job.out;
    auto fail = [&](const std::string& why) {
        if (job.error.empty()) job.error = why;
    };
    std::string why;
    if (!make_private_dirs(job.buffers, &why)) fail(why);
    for (auto& snap : job.snapshots) {
        std::string_view parts[1] = {snap.text};
        why.clear();
        snap.written = file_write_atomic_parts(snap.target, parts, &why, 0600);
        std::string name = snap.written ? snap.target : snap.previous;
        if (!snap.written) fail(why);
        else if (!snap.previous.empty() && normal_path(snap.previous) != normal_path(snap.target) &&
                 !snap.previous_unread)
            job.stale.push_back(snap.previous);
        if (snap.project < out.projects.size()) {
            Session_Project& sp = out.projects[snap.project];
            if (snap.entry < sp.files.size()) sp.files[snap.entry].dirty_buffer = name;
            if (snap.active) sp.dirty_buffer = name;
        }
        std::string().swap(snap.text);
    }

    // The unrestored session's projects go into the slot numbers left free, after the open ones.
    if (!job.kept_entries.empty()) {
        std::set<int64_t> taken;
        for (const auto& sp : out.projects) taken.insert(sp.slot);
        int64_t next = 0;
        for (auto& e : job.kept_entries) {
            while (next < project_slot_count && taken.count(next)) next++;
            if (next >= project_slot_count) break;  // their snapshots stay protected on disk
            e.slot = next;
            taken.insert(next);
            out.projects.push_back(std::move(e));
        }
        job.kept_entries.clear();
        std::stable_sort(out.projects.begin(), out.projects.end(),
                         [](const Session_Project& a, const Session_Project& b) { return a.slot < b.slot; });
    }

    // 9-10.
    std::string text = session_to_json(out);
    if (text.empty()) {
        fail("the session could not be written as JSON");
        return;
    }
    why.clear();
    std::string_view session_parts[1] = {text};
    if (!file_write_atomic_parts(job.session_path, session_parts, &why, 0600)) {
        fail(why);
        return;
    }

    // The new session is in place: snapshots it no longer names can go.
    std::set<std::string> referenced = job.protected_paths;
    for (const auto& sp : out.projects) {
        for (const auto& f : sp.files)
            if (!f.dirty_buffer.empty()) referenced.insert(normal_path(f.dirty_buffer));
        if (!sp.dirty_buffer.empty()) referenced.insert(normal_path(sp.dirty_buffer));
    }
    for (const std::string& path : job.stale)
        if (session_snapshot_path_ok(path) && !referenced.count(normal_path(path))) remove_file(path);
    job.stale.clear();
    job.ok = job.error.empty();
}

// Back on the main thread: every file whose snapshot was written names it from now on.
void apply_store(Store_Job& job) {
    App_State& app = app_state();
    for (auto& snap : job.snapshots) {
        if (!snap.written) continue;
        Project_File* f = nullptr;
        if (app.project_used[size_t(snap.slot)])
            for (auto& fp : app.projects[size_t(snap.slot)].files)
                if (fp.get() == snap.file && fp->uid == snap.uid) f = fp.get();
        // Closed meanwhile, or its text saved: the snapshot goes with the next store.
        if (!f || !buffer_text_unsaved(*f)) {
            if (f && f->dirty_buffer == snap.target) f->dirty_buffer.clear();
            pending_stale().push_back(snap.target);
            continue;
        }
        f->dirty_buffer = snap.target;
        f->dirty_buffer_unread = false;
        f->snapshot_buffer = snap.buffer;
        f->snapshot_version = snap.version;
    }
    // Stale snapshots not deleted (session.json failed) wait for the next store that writes it.
    for (auto& path : job.stale) pending_stale().push_back(std::move(path));
    job.stale.clear();
}

// The store running on a worker, if any.
struct Background_Store {
    std::thread thread;
    std::unique_ptr<Store_Job> job;
    std::atomic<bool> done{false};
    uint64_t signature = 0;
    bool signature_valid = false;
    int64_t first_change = 0;  // when the unsaved state first differed from the stored one
    std::string last_error;
    uint64_t failure_streak = 0;  // grows when a store fails after one that worked
};

Background_Store& background_store() {
    static Background_Store b;
    return b;
}

// Records how the last store went. A change shows on the status line, so it asks for a frame.
void note_store_outcome(Background_Store& b, bool ok, const std::string& error) {
    std::string now = ok ? std::string() : (error.empty() ? std::string("unknown error") : error);
    if (!ok && b.last_error.empty()) b.failure_streak++;
    if (now != b.last_error) frame_request();
    b.last_error = std::move(now);
}

// Takes in the result of a finished background store; with `wait`, waits for a running one.
void finish_background_store(bool wait) {
    Background_Store& b = background_store();
    if (!b.thread.joinable()) return;
    if (!wait && !b.done.load(std::memory_order_acquire)) return;
    b.thread.join();
    if (b.job) {
        apply_store(*b.job);
        note_store_outcome(b, b.job->ok, b.job->error);
        if (!b.job->ok) std::fprintf(stderr, "[session] storing unsaved changes failed: %s\n", b.job->error.c_str());
    }
    b.job.reset();
}

// Changes whenever a buffer's text, its saved state or the set of open files does.
uint64_t unsaved_signature() {
    App_State& app = app_state();
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    for (int s = 0; s < project_slot_count; s++) {
        if (!app.project_used[size_t(s)]) continue;
        mix(uint64_t(s) + 1);
        for (const auto& f : app.projects[size_t(s)].files) {
            if (!f) continue;
            mix(f->uid);
            mix(f->buffer ? f->buffer->version : 0);
            mix(f->buffer && f->buffer->modified ? 1 : 0);
        }
    }
    return h;
}

}  // namespace

bool store_session(std::string* error) {
    finish_background_store(true);
    std::string why;
    std::unique_ptr<Store_Job> job = plan_store(&why);
    Background_Store& b = background_store();
    if (!job) {
        note_store_outcome(b, false, why);
        if (error) *error = why;
        return false;
    }
    run_store(*job);
    apply_store(*job);
    note_store_outcome(b, job->ok, job->error);
    if (!job->ok && error) *error = job->error;
    if (job->ok) {
        b.signature = unsaved_signature();
        b.signature_valid = true;
        b.first_change = 0;
        app_state().next_autosave_time = 0;
    }
    return job->ok;
}

void session_autosave_update(int64_t now) {
    App_State& app = app_state();
    Background_Store& b = background_store();
    finish_background_store(false);
    if (app.state_folder.empty()) return;
    bool any_used = false;
    for (uint8_t u : app.project_used) any_used |= u != 0;
    if (!any_used) return;
    uint64_t sig = unsaved_signature();
    if (!b.signature_valid) {
        // The state as the run found it is what the last session holds.
        b.signature = sig;
        b.signature_valid = true;
        return;
    }
    if (sig != b.signature) {
        b.signature = sig;
        if (b.first_change == 0) b.first_change = now;
        // A little while after the last edit, and never later than a while after the first.
        app.next_autosave_time = std::min(now + session_autosave_delay_ns, b.first_change + session_autosave_max_delay_ns);
    }
    // A loop that sleeps while idle wakes for the store.
    if (app.next_autosave_time != 0) frame_wake_at(app.next_autosave_time);
    if (app.next_autosave_time == 0 || now < app.next_autosave_time || b.thread.joinable()) return;
    app.next_autosave_time = 0;
    b.first_change = 0;
    std::string why;
    b.job = plan_store(&why);
    if (!b.job) {
        note_store_outcome(b, false, why);
        return;
    }
    b.done.store(false, std::memory_order_relaxed);
    Store_Job* job = b.job.get();
    try {
        b.thread = std::thread([job, &b] {
            run_store(*job);
            b.done.store(true, std::memory_order_release);
            frame_request();  // its outcome is taken in on the next frame
        });
    } catch (const std::system_error&) {
        // No thread to be had: store here rather than not at all.
        run_store(*job);
        apply_store(*job);
        note_store_outcome(b, job->ok, job->error);
        b.job.reset();
    }
}

void session_autosave_wait() { finish_background_store(true); }

const std::string& session_autosave_error() { return background_store().last_error; }

uint64_t session_autosave_failure_streak() { return background_store().failure_streak; }

std::string session_store_failure_text(std::string_view reason) {
    return std::string(session_store_failure_prefix) + std::string(reason);
}

// ---- restore ----

namespace {

bool uid_taken(const Project& p, uint64_t uid, const Project_File* except) {
    for (const auto& f : p.files)
        if (f && f.get() != except && f->uid == uid) return true;
    return false;
}

void copy_caret(Project_File& f, const Session_File& sf, const std::string& dirty) {
    f.cursor_line = sf.cursor_line;
    f.cursor_column = sf.cursor_column;
    f.cursor_offset = sf.cursor_offset;
    f.cursor_offset_valid = sf.cursor_offset_valid;
    f.anchor = sf.anchor;
    f.desired_column = sf.desired_column;
    f.scroll = sf.scroll;
    f.scroll_x = sf.scroll_x;
    f.dirty_buffer = dirty;
}

// A restored tree is used only when it is a proper tree whose leaves are exactly the used panes.
bool restored_tree_ok(const Project& p) {
    if (p.pane_root < 0 || p.pane_root >= p.pane_node_count) return false;
    if (!pane_tree_valid(p, p.pane_root) || pane_tree_first_leaf(p, p.pane_root) < 0) return false;
    std::array<int, size_t(project_pane_capacity)> seen{};
    int64_t leaves = 0;
    std::vector<int64_t> stack{p.pane_root};
    while (!stack.empty()) {
        const Project_Pane_Node& n = p.pane_nodes[size_t(stack.back())];
        stack.pop_back();
        if (n.kind == 0) {
            if (!p.panes[size_t(n.pane)].used || seen[size_t(n.pane)]++) return false;
            leaves++;
        } else {
            stack.push_back(n.first);
            stack.push_back(n.second);
        }
    }
    return leaves == p.pane_count;
}

void restore_panes(Project& p, const Session_Project& sp, int64_t version) {
    if (version < 3 || sp.panes.empty() || sp.pane_nodes.empty()) {
        project_reset_panes(p, {});
        p.panes[0].file_uid = 0;
        p.panes[0].view_valid = false;
        if (Project_File* a = project_active_file(p)) {
            Project_Pane& pane = p.panes[0];
            pane.file_uid = a->uid;
            pane.cursor = a->cursor_offset;
            pane.anchor = a->anchor == 0 ? a->cursor_offset : a->anchor;
            pane.desired_column = a->desired_column;
            pane.scroll = a->scroll;
            pane.scroll_x = a->scroll_x;
            pane.view_valid = a->cursor_offset_valid;
        }
        return;
    }
    p.panes = {};
    p.pane_nodes = {};
    int64_t count = std::min<int64_t>(int64_t(sp.panes.size()), project_pane_capacity);
    for (int64_t i = 0; i < count; i++) {
        const Session_Pane& s = sp.panes[size_t(i)];
        Project_Pane& pane = p.panes[size_t(i)];
        pane.used = true;
        const Project_File* found = nullptr;
        if (s.file_uid != 0) {
            found = project_file_by_uid(p, s.file_uid);
        } else if (!s.path.empty()) {
            for (const auto& f : p.files)
                if (f && !f->untitled && f->path == s.path) {
                    found = f.get();
                    break;
                }
        }
        pane.file_uid = found ? found->uid : 0;
        pane.cursor = s.cursor;
        pane.anchor = s.anchor;
        pane.desired_column = s.desired_column;
        pane.scroll = s.scroll;
        pane.scroll_x = s.scroll_x;
        pane.view_valid = found != nullptr;
    }
    int64_t nodes = std::min<int64_t>(int64_t(sp.pane_nodes.size()), project_pane_node_capacity);
    for (int64_t i = 0; i < nodes; i++) {
        const Session_Pane_Node& n = sp.pane_nodes[size_t(i)];
        p.pane_nodes[size_t(i)] = {n.kind, n.pane, n.axis, n.first, n.second};
    }
    p.pane_node_count = nodes;
    p.pane_root = sp.pane_root;
    p.pane_count = count;
    p.active_pane = std::clamp<int64_t>(sp.active_pane, 0, count - 1);
    if (!restored_tree_ok(p)) {
        Project_File* a = project_active_file(p);
        project_reset_panes(p, a ? std::string_view(a->path) : std::string_view());
    }
}

}  // namespace

bool restore_session() {
    App_State& app = app_state();
    if (app.session_restored) return false;
    // A store of this run still writing session.json is done before the file is read.
    session_autosave_wait();
    // What a store of this run kept from an unrestored session is read again from now on.
    unrestored_session() = Unrestored{};
    std::string session_path = session_file_path();
    if (session_path.empty()) return false;
    std::string text;
    if (!file_read_all(session_path, text)) return false;
    std::optional<Stored_Session> stored = session_parse(text);
    text.clear();
    if (!stored || stored->version >= 5) return false;
    int64_t version = std::max<int64_t>(stored->version, 1);

    std::array<bool, size_t(project_slot_count)> taken{};
    int64_t cursor = 0;
    bool any = false;
    for (const Session_Project& sp : stored->projects) {
        if (sp.root.empty()) continue;
        // 1. Slot.
        int64_t slot = -1;
        if (version >= 2 && in_slot_range(sp.slot) && !taken[size_t(sp.slot)]) {
            slot = sp.slot;
        } else {
            while (cursor < project_slot_count && taken[size_t(cursor)]) cursor++;
            if (cursor >= project_slot_count) continue;
            slot = cursor;
        }
        taken[size_t(slot)] = true;
        // Slots are filled only while empty; a used one is never written over.
        if (app.project_used[size_t(slot)]) continue;
        // 2.
        if (version <= 2 && sp.files.empty() && sp.file.empty()) continue;
        // 3.
        Project p = project_make(sp.name, sp.root, {}, sp.branch, sp.opened);
        // 4. Files.
        for (const Session_File& sf : sp.files) {
            std::string dirty = session_snapshot_path_ok(sf.dirty_buffer) ? sf.dirty_buffer : std::string();
            uint64_t uid = sf.uid < session_uid_limit ? sf.uid : 0;
            Project_File* f = nullptr;
            if (sf.untitled) {
                auto rec = std::make_unique<Project_File>();
                rec->untitled = true;
                rec->untitled_name = !sf.untitled_name.empty() ? sf.untitled_name
                                                                : fmt::format("Untitled-{}", p.untitled_next);
                // Two files never share a uid: panes and snapshot names follow it.
                rec->uid = (uid != 0 && !uid_taken(p, uid, nullptr)) ? uid : p.next_file_uid;
                p.next_file_uid = std::max(p.next_file_uid, rec->uid + 1);
                if (p.untitled_next < session_counter_limit) p.untitled_next++;
                f = rec.get();
                p.files.push_back(std::move(rec));
            } else if (!sf.path.empty()) {
                size_t before = p.files.size();
                f = project_add_file(p, sf.path, sf.language);
                if (!f) continue;
                if (p.files.size() == before) {
                    // The same file twice: the first entry stands; a snapshot only the second
                    // names is still taken.
                    if (f->dirty_buffer.empty() && !dirty.empty()) f->dirty_buffer = dirty;
                    continue;
                }
                if (uid != 0 && !uid_taken(p, uid, f)) f->uid = uid;
            } else {
                continue;
            }
            copy_caret(*f, sf, dirty);
        }
        // 5.
        for (const auto& f : p.files) p.next_file_uid = std::max(p.next_file_uid, f->uid + 1);
        if (sp.next_file_uid < session_uid_limit) p.next_file_uid = std::max(p.next_file_uid, sp.next_file_uid);
        p.untitled_next = std::max(p.untitled_next, std::min(sp.untitled_next, session_counter_limit));
        p.active_file = std::clamp<int64_t>(sp.active_file, 0, std::max<int64_t>(int64_t(p.files.size()) - 1, 0));
        // 6. Version 1 form.
        if (!sp.has_files && !sp.file.empty()) {
            if (Project_File* f = project_add_file(p, sp.file, {})) {
                f->cursor_line = sp.cursor_line;
                f->cursor_column = sp.cursor_column;
                f->scroll = sp.scroll;
                f->cursor_offset_valid = false;
                f->dirty_buffer = session_snapshot_path_ok(sp.dirty_buffer) ? sp.dirty_buffer : std::string();
            }
        }
        // 7-8.
        restore_panes(p, sp, version);
        if (p.active_pane >= 0 && p.active_pane < project_pane_capacity) {
            const Project_Pane& pane = p.panes[size_t(p.active_pane)];
            if (pane.used && pane.file_uid != 0)
                for (size_t i = 0; i < p.files.size(); i++)
                    if (p.files[i]->uid == pane.file_uid) p.active_file = int64_t(i);
        }
        // 9.
        app.projects[size_t(slot)] = std::move(p);
        app.project_used[size_t(slot)] = 1;
        any = true;
    }

    // 4.
    int64_t active = stored->active_project;
    if (in_slot_range(active) && app.project_used[size_t(active)]) app.active_slot = active;
    else {
        app.active_slot = -1;
        for (int s = 0; s < project_slot_count; s++)
            if (app.project_used[size_t(s)]) {
                app.active_slot = s;
                break;
            }
    }
    // 5-6.
    session_free_stored(*stored);
    if (!any) return false;
    // 7.
    app.session_restored = true;
    app.rebuild_home = true;
    if (app.active_slot >= 0) app_clone_project_slot(app.active_slot);
    else if (app.home_screen) screen_show_alone(app.home_screen);
    return true;
}

}  // namespace qv
