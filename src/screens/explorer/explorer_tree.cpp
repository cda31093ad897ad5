// The entry tree: lazy reads, order, the flattened rows, the filter, folding and reloads.
#include <algorithm>
#include <cstring>

#include "platform/files.h"
#include "screens/explorer/explorer_internal.h"

namespace qv {

using namespace xpl;

// Returns a view into path, so path must outlive it. "src/main.cpp" gives "main.cpp", an empty
// path gives ".", and a path that ends in a separator, such as "src/", gives an empty name.
std::string_view explorer_base_name(std::string_view path) {
    if (path.empty()) return ".";
    size_t pos = path.find_last_of("/\\");
    return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

// Appends to out and sorts only what it appended; a failed listing returns false with out
// untouched. Calling it twice on the same vector would list the children twice, which is why
// callers check loaded first.
bool explorer_read_entries(const std::string& folder, std::vector<Explorer_Entry>& out) {
    auto listing = list_dir(folder);
    if (!listing) return false;
    size_t first = out.size();
    for (Dir_Entry& d : *listing) {
        if (d.name == "." || d.name == "..") continue;
        Explorer_Entry e;
        // Adds a slash only where one is needed: "" gives "a", "/" gives "/a" and "src" gives
        // "src/a".
        e.path = folder.empty() || folder.back() == '/' ? folder + d.name : folder + "/" + d.name;
        // A symlink counts as a file even if it leads to a directory, so it cannot be unfolded and
        // a link to its own parent cannot make the tree endless.
        e.is_dir = d.kind == File_Kind::Directory && !d.is_symlink;
        e.hidden = !d.name.empty() && d.name[0] == '.';
        out.push_back(std::move(e));
    }
    if (out.size() - first >= 2)
        std::sort(out.begin() + std::ptrdiff_t(first), out.end(),
                  [](const Explorer_Entry& a, const Explorer_Entry& b) { return explorer_entry_less(a, b); });
    return true;
}

// Directories come first, then names in byte order, so "Z" sorts before "a". If one name begins
// the other, the shorter leads: "lib" before "lib2".
bool explorer_entry_less(const Explorer_Entry& a, const Explorer_Entry& b) {
    if (a.is_dir != b.is_dir) return a.is_dir;
    std::string_view x = explorer_base_name(a.path), y = explorer_base_name(b.path);
    size_t n = std::min(x.size(), y.size());
    int c = n ? std::memcmp(x.data(), y.data(), n) : 0;  // memcmp compares unsigned bytes
    if (c != 0) return c < 0;
    return x.size() < y.size();
}

// Frees the whole subtree. Pointers to its entries, such as those in visible, dangle afterwards,
// so the caller must drop them.
void explorer_entry_destroy(Explorer_Entry& e) {
    for (Explorer_Entry& c : e.children) explorer_entry_destroy(c);
    e.children.clear();
    e.children.shrink_to_fit();
    e.path.clear();
    e.is_dir = e.hidden = e.expanded = e.loaded = false;
}

// Searches depth first and enters only folders already read. The pointer holds until the vector
// containing the entry is changed.
Explorer_Entry* explorer_find_entry(std::vector<Explorer_Entry>& entries, std::string_view path) {
    for (Explorer_Entry& e : entries) {
        if (e.path == path) return &e;
        if (e.is_dir && e.loaded)
            if (Explorer_Entry* f = explorer_find_entry(e.children, path)) return f;
    }
    return nullptr;
}

// Rows point into the children vectors, so the list must be rebuilt after those change. A folded
// folder hides its descendants, though their own expanded flags stay as they were.
void explorer_append_visible(std::vector<Explorer_Visible>& visible, Explorer_Entry& folder, int64_t depth) {
    for (Explorer_Entry& c : folder.children) {
        visible.push_back({&c, depth});
        if (c.is_dir && c.expanded) explorer_append_visible(visible, c, depth + 1);
    }
}

// The rows are gathered without regard to the filter, which the shown-row functions apply as they
// walk the list.
void explorer_rebuild_visible(Explorer* ex) {
    if (!ex) return;
    ex->visible.clear();
    for (Explorer_Entry& e : ex->entries) {
        ex->visible.push_back({&e, 0});
        if (e.is_dir && e.expanded) explorer_append_visible(ex->visible, e, 1);
    }
}

// Writes a parent before its descendants, an order explorer_reload depends on.
void explorer_collect_expanded(const std::vector<Explorer_Entry>& entries, std::vector<std::string>& out) {
    for (const Explorer_Entry& e : entries) {
        if (e.is_dir && e.expanded) out.push_back(e.path);
        if (!e.children.empty()) explorer_collect_expanded(e.children, out);
    }
}

// The filter's characters must occur in the base name in order, but not side by side, with ASCII
// case ignored. "mcp" accepts "main.cpp": m matches at the start, c and p after the dot.
bool explorer_filter_accepts(std::string_view filter, std::string_view path) {
    if (filter.empty()) return true;
    std::string_view name = explorer_base_name(path);
    if (name.empty()) return false;
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    size_t pos = 0;
    for (char ch : name) {
        if (fold(static_cast<unsigned char>(ch)) == fold(static_cast<unsigned char>(filter[pos])))
            if (++pos == filter.size()) return true;
    }
    return false;
}

bool explorer_entry_matches(const Explorer* ex, std::string_view path) {
    return ex && explorer_filter_accepts(ex->filter, path);
}

int64_t explorer_shown_count(const Explorer* ex) {
    if (!ex) return 0;
    int64_t n = 0;
    for (const Explorer_Visible& v : ex->visible)
        if (explorer_entry_matches(ex, v.entry->path)) ++n;
    return n;
}

// index counts only rows that pass the filter, because n advances only after a match. If rows 0
// and 2 of visible match, index 1 gives row 2.
const Explorer_Visible* explorer_shown_row(const Explorer* ex, int64_t index) {
    if (!ex || index < 0) return nullptr;
    int64_t n = 0;
    for (const Explorer_Visible& v : ex->visible)
        if (explorer_entry_matches(ex, v.entry->path) && n++ == index) return &v;
    return nullptr;
}

// The inverse of explorer_shown_row. It gives -1 for an entry that the filter rejects or that lies
// in a folded folder.
int64_t explorer_shown_index_of(const Explorer* ex, const Explorer_Entry* entry) {
    if (!ex || !entry) return -1;
    int64_t n = 0;
    for (const Explorer_Visible& v : ex->visible) {
        if (!explorer_entry_matches(ex, v.entry->path)) continue;
        if (v.entry == entry) return n;
        ++n;
    }
    return -1;
}

Explorer_Entry* explorer_selected_entry(const Explorer* ex) {
    const Explorer_Visible* v = ex ? explorer_shown_row(ex, ex->selection) : nullptr;
    return v ? v->entry : nullptr;
}

void explorer_filter_changed(void* user, std::string_view text) {
    auto* ex = static_cast<Explorer*>(user);
    if (!ex) return;
    ex->filter = std::string(text);
    // The old index would name an unrelated row under the new filter, so selection returns to the
    // top. visible needs no rebuild.
    ex->selection = 0;
    reset_list_scroll(ex);
    explorer_status_text(ex);
}

// A folder is read on its first unfolding and its children are kept when it is folded. After a
// failed read it stays folded and unloaded, so the next toggle tries again.
void explorer_toggle_dir(Explorer* ex, Explorer_Entry* entry) {
    if (!ex || !entry || !entry->is_dir) return;
    if (entry->expanded) {
        entry->expanded = false;
    } else {
        if (!entry->loaded) {
            if (!explorer_read_entries(entry->path, entry->children)) {
                explorer_message(ex, "Cannot read directory");
                explorer_status_text(ex);
                return;
            }
            entry->loaded = true;
        }
        entry->expanded = true;
    }
    explorer_rebuild_visible(ex);
    // Rows above may have shifted the entry, so its index is looked up again. If the filter hides
    // it, selection keeps its number.
    int64_t at = explorer_shown_index_of(ex, entry);
    if (at >= 0) ex->selection = at;
    explorer_status_text(ex);
}

void explorer_toggle_selected(Explorer* ex) {
    if (Explorer_Entry* e = explorer_selected_entry(ex); e && e->is_dir) explorer_toggle_dir(ex, e);
}

void explorer_expand_selected(Explorer* ex) {
    if (Explorer_Entry* e = explorer_selected_entry(ex); e && e->is_dir && !e->expanded) explorer_toggle_dir(ex, e);
}

void explorer_collapse_selected(Explorer* ex) {
    if (Explorer_Entry* e = explorer_selected_entry(ex); e && e->is_dir && e->expanded) explorer_toggle_dir(ex, e);
}

// Re-reads the folder from disk, then restores the unfolded folders and the selection by path,
// since the old entries are destroyed on the way.
void explorer_reload(Explorer* ex, std::string_view select) {
    if (!ex) return;
    // Copied before the entries go, because select may be a view into one of their paths.
    std::string target(select);
    if (target.empty())
        if (Explorer_Entry* e = explorer_selected_entry(ex)) target = e->path;
    std::vector<std::string> expanded;
    explorer_collect_expanded(ex->entries, expanded);
    for (Explorer_Entry& e : ex->entries) explorer_entry_destroy(e);
    ex->entries.clear();
    ex->visible.clear();
    bool ok = explorer_read_entries(ex->folder, ex->entries);
    explorer_message(ex, ok ? "" : "Cannot read directory");
    // Parents come first, so "src" has been read by the time "src/ui" is looked up inside it. A
    // path that is gone, or whose parent was not read again, is skipped.
    for (const std::string& p : expanded) {
        Explorer_Entry* e = explorer_find_entry(ex->entries, p);
        if (!e || !e->is_dir) continue;
        // A path listed twice is not read again, as that would append its children a second time.
        if (e->loaded) {
            e->expanded = true;
        } else if (explorer_read_entries(e->path, e->children)) {
            e->loaded = true;
            e->expanded = true;
        }
    }
    explorer_rebuild_visible(ex);
    if (!target.empty()) {
        int64_t at = explorer_shown_index_of(ex, explorer_find_entry(ex->entries, target));
        // If the target is gone, the old index stays and explorer_status_text clamps it.
        if (at >= 0) ex->selection = at;
    }
    explorer_status_text(ex);
}

}  // namespace qv
