// Language definitions read from the resource folder "languages": one JSON file per language
// plus an optional highlight query beside it. Read once at start-up, read-only afterwards.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qv {

struct Language_LSP_Config {
    std::string command;
    std::vector<std::string> args;
    std::string language_id;
    std::vector<std::string> root_markers;
};

struct Language_TS_Config {
    std::string repo;      // git URL of the grammar repository
    std::string revision;  // commit, tag or branch; empty: the default head
    std::string subdir;    // folder of the grammar inside the repository; empty: its root
    std::string symbol;    // exported function returning the grammar, tree_sitter_NAME
};

struct Language_Def {
    std::string name;
    std::vector<std::string> extensions;  // without the leading dot, compared lower-cased
    std::vector<std::string> filenames;   // exact base names, compared byte for byte
    Language_LSP_Config lsp;
    Language_TS_Config tree_sitter;
    std::string key;         // definition file name without ".json"
    std::string query_path;  // highlight query file; empty when none was read
    std::string query;       // its text
};

struct Language_Registry {
    std::vector<std::unique_ptr<Language_Def>> defs;  // load order; never move once loaded
    std::unordered_map<std::string, const Language_Def*> by_extension;
    std::unordered_map<std::string, const Language_Def*> by_name;
};

// The process-wide registry.
Language_Registry& language_registry();

// Fills the process-wide registry from a folder of definitions (the shell passes the resolved
// "languages" resource folder; an empty path leaves the registry empty).
void language_registry_load(const std::string& folder);
void language_registry_destroy();
// The definition of a file: the override name (an explicit choice, case-insensitive), then an
// exact file name, then the extension. Null for plain text.
const Language_Def* language_for_path(std::string_view path, std::string_view override_name);

// The same on a given registry (tests, tools).
void language_registry_load_into(Language_Registry& registry, const std::string& folder);
void language_registry_clear(Language_Registry& registry);
const Language_Def* language_for_path_in(const Language_Registry& registry, std::string_view path,
                                         std::string_view override_name);

// Fills a definition from the text of a definition file; false when it is not a JSON object or
// a known key holds a value of the wrong type.
bool language_def_from_json(std::string_view text, Language_Def& out);

}  // namespace qv
