/*
 * Loads language definitions from a folder into a registry and picks the one that fits a path.
 * Loading parses each JSON file into its own heap object, attaches the query text found beside it,
 * and indexes it by lower-cased extension and name; lookups lower-case their keys the same way.
 * The maps hold plain pointers to objects owned by defs, so a lookup result is valid until the
 * registry is cleared. The functions without a registry parameter share one process-wide instance
 * and take no lock.
 */
#include "core/languages.h"

#include <algorithm>

#include "core/json_file.h"
#include "platform/files.h"

namespace qv {

namespace {

// Changes A to Z only, whatever the locale; the bytes of UTF-8 characters beyond ASCII pass
// through unchanged.
std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// A missing or null key counts as success and leaves out as it was, so defaults survive; only a
// value of another type fails.
bool read_string(const Json& obj, const char* key, std::string& out) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

// Appends to out without clearing it. A wrong element fails the call after the ones before it have
// been added.
bool read_strings(const Json& obj, const char* key, std::vector<std::string>& out) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return true;
    if (!it->is_array()) return false;
    for (const auto& v : *it) {
        if (!v.is_string()) return false;
        out.push_back(v.get<std::string>());
    }
    return true;
}

// On success out is null for an absent key, or points into obj and lives only as long as obj does.
bool read_object(const Json& obj, const char* key, const Json*& out) {
    auto it = obj.find(key);
    out = nullptr;
    if (it == obj.end() || it->is_null()) return true;
    if (!it->is_object()) return false;
    out = &*it;
    return true;
}

}  // namespace

// On failure d may already be partly filled, so the caller should discard it, as the loader below
// does.
bool language_def_from_json(std::string_view text, Language_Def& d) {
    auto json = json_parse_lenient(text);
    if (!json || !json->is_object()) return false;
    const Json& j = *json;
    const Json* lsp = nullptr;
    const Json* ts = nullptr;
    if (!read_string(j, "name", d.name) || !read_strings(j, "extensions", d.extensions) ||
        !read_strings(j, "filenames", d.filenames) || !read_object(j, "lsp", lsp) ||
        !read_object(j, "tree_sitter", ts))
        return false;
    if (lsp && (!read_string(*lsp, "command", d.lsp.command) || !read_strings(*lsp, "args", d.lsp.args) ||
                !read_string(*lsp, "language_id", d.lsp.language_id) ||
                !read_strings(*lsp, "root_markers", d.lsp.root_markers)))
        return false;
    if (ts && (!read_string(*ts, "repo", d.tree_sitter.repo) ||
               !read_string(*ts, "revision", d.tree_sitter.revision) ||
               !read_string(*ts, "subdir", d.tree_sitter.subdir) ||
               !read_string(*ts, "symbol", d.tree_sitter.symbol)))
        return false;
    return true;
}

void language_registry_load_into(Language_Registry& reg, const std::string& folder) {
    if (folder.empty()) return;
    auto entries = list_dir(folder);
    if (!entries) return;
    // Sorted by name, so that which definition owns a shared extension does not depend on the
    // file system's order.
    std::sort(entries->begin(), entries->end(),
              [](const Dir_Entry& a, const Dir_Entry& b) { return a.name < b.name; });
    for (const auto& e : *entries) {
        const std::string suffix = ".json";
        // The <= also rejects a file named just ".json", which would give an empty key.
        if (e.name.size() <= suffix.size() ||
            e.name.compare(e.name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        std::string path = path_join(folder, e.name);
        auto info = file_stat(path);  // a link to a definition file counts as one
        if (!info || info->kind != File_Kind::File) continue;
        std::string text;
        if (!file_read_all(path, text)) continue;
        auto def = std::make_unique<Language_Def>();
        // A definition that fails to parse is skipped by itself; the remaining files still load.
        if (!language_def_from_json(text, *def)) continue;
        def->key = e.name.substr(0, e.name.size() - suffix.size());
        std::string query_path = path_join(folder, def->key + ".scm");
        std::string query;
        if (file_read_all(query_path, query)) {
            def->query_path = query_path;
            def->query = std::move(query);
        }
        // Taken before the move empties def. The object stays at this address when defs grows,
        // which the maps rely on.
        const Language_Def* p = def.get();
        reg.defs.push_back(std::move(def));
        // try_emplace keeps the first owner: if a.json and b.json both list "h", a.json gets it.
        // Extensions are stored as written apart from case, so one listed with a leading dot is
        // not found, since the lookup strips dots.
        for (const auto& ext : p->extensions) reg.by_extension.try_emplace(lower_ascii(ext), p);
        reg.by_name.try_emplace(lower_ascii(p->name), p);
    }
}

// Every definition pointer handed out earlier dangles after this.
void language_registry_clear(Language_Registry& reg) {
    reg.by_extension.clear();
    reg.by_name.clear();
    reg.defs.clear();
}

const Language_Def* language_for_path_in(const Language_Registry& reg, std::string_view path,
                                         std::string_view override_name) {
    // An override that names no known language is not an error; the choice falls through to the
    // path.
    if (!override_name.empty()) {
        auto it = reg.by_name.find(lower_ascii(override_name));
        if (it != reg.by_name.end()) return it->second;
    }
    std::string_view base = path.empty() ? std::string_view(".") : path;
    size_t sep = base.find_last_of("/\\");
    if (sep != std::string_view::npos) base = base.substr(sep + 1);
    // Whole names go before extensions, so a definition listing "CMakeLists.txt" beats one that
    // owns "txt". When two list the same name, the one loaded first wins.
    for (const auto& def : reg.defs)
        for (const auto& f : def->filenames)
            if (f == base) return def.get();
    std::string_view ext;
    // Takes what follows the last dot of the base name: "x.tar.gz" gives "gz" and ".bashrc" gives
    // "bashrc". Stopping at a separator keeps "a.b/c" from getting an extension from its folder.
    for (size_t i = path.size(); i-- > 0;) {
        char c = path[i];
        if (c == '/' || c == '\\') break;
        if (c == '.') {
            ext = path.substr(i);
            break;
        }
    }
    while (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
    auto it = reg.by_extension.find(lower_ascii(ext));
    return it == reg.by_extension.end() ? nullptr : it->second;
}

Language_Registry& language_registry() {
    static Language_Registry registry;
    return registry;
}

void language_registry_load(const std::string& folder) { language_registry_load_into(language_registry(), folder); }

void language_registry_destroy() { language_registry_clear(language_registry()); }

const Language_Def* language_for_path(std::string_view path, std::string_view override_name) {
    return language_for_path_in(language_registry(), path, override_name);
}

}  // namespace qv
