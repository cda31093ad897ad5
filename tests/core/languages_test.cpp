/*
 * Checks how a folder of JSON definitions becomes a language registry and how a path, or an
 * override name, then finds its language. Most tests write files into a temporary folder, load it
 * into a registry of their own and look paths up there, so files must be added before the load.
 * The last test goes through the process-wide registry instead, filling it from the shipped
 * definitions and emptying it again.
 */
#include <gtest/gtest.h>

#include "core/languages.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace qv {
namespace {

// A folder of definitions written as the user would, one JSON file (and query) per language.
struct Definitions {
    test::Temp_Dir dir;
    Language_Registry reg;
    void add(const std::string& name, const std::string& text) { dir.write(name, text); }
    void load() { language_registry_load_into(reg, dir.path); }
    const Language_Def* find(const std::string& path, const std::string& over = "") {
        return language_for_path_in(reg, path, over);
    }
    // Turns a miss into the text "(none)", so hits and misses can share one table of expected
    // keys. The key is the file name without its extension: toml.json gives "toml".
    std::string key_of(const std::string& path, const std::string& over = "") {
        const Language_Def* d = find(path, over);
        return d ? d->key : "(none)";
    }
};

TEST(Languages, DefinitionWithQueryIsRead) {
    Definitions d;
    d.add("toml.json", R"({
        // comments and trailing commas are accepted
        "name": "TOML", "extensions": ["toml",], "filenames": ["Cargo.lock"],
        "lsp": {"command": "taplo", "args": ["lsp", "stdio"], "language_id": "toml", "root_markers": [".git"]},
        "tree_sitter": {"repo": "https://example.invalid/toml", "revision": "v1", "subdir": "g", "symbol": "tree_sitter_toml"},
        "unknown": 5,
    })");
    d.add("toml.scm", "(comment) @comment\n");
    d.load();
    // One definition from two files: toml.scm only supplies the query of toml.json. The check must
    // stop the test on failure, since defs[0] is read next.
    ASSERT_EQ(d.reg.defs.size(), 1u);
    const Language_Def& t = *d.reg.defs[0];
    EXPECT_EQ(t.key, "toml");
    EXPECT_EQ(t.name, "TOML");
    EXPECT_EQ(t.query, "(comment) @comment\n");
    EXPECT_EQ(t.query_path, d.dir.file("toml.scm"));
    EXPECT_EQ(t.lsp.command, "taplo");
    EXPECT_EQ(t.lsp.args, (std::vector<std::string>{"lsp", "stdio"}));
    EXPECT_EQ(t.lsp.language_id, "toml");
    EXPECT_EQ(t.lsp.root_markers, std::vector<std::string>{".git"});
    EXPECT_EQ(t.tree_sitter.repo, "https://example.invalid/toml");
    EXPECT_EQ(t.tree_sitter.revision, "v1");
    EXPECT_EQ(t.tree_sitter.subdir, "g");
    EXPECT_EQ(t.tree_sitter.symbol, "tree_sitter_toml");
}

TEST(Languages, OnlyDefinitionFilesAreRead) {
    Definitions d;
    // The upper-case extension keeps this file out, which the lookup of a.notes at the end
    // confirms.
    d.add("Notes.JSON", R"({"name": "Notes", "extensions": ["notes"]})");
    // A folder whose name ends in .json must be passed over as well.
    make_dirs(d.dir.file("folder.json"));
    d.add("broken.json", R"({"name": "Broken", "extensions": ["brk"] )");
    // A name of the wrong type drops the whole definition, not just that field.
    d.add("wrongtype.json", R"({"name": 5, "extensions": ["wt"]})");
    d.add("array.json", R"(["name"])");
    d.add("noquery.json", R"({"name": "NoQuery", "extensions": ["nq"]})");
    // An empty object still counts as a definition, because its key comes from the file name.
    d.add("empty.json", R"({})");
    d.load();
    std::vector<std::string> keys;
    for (const auto& def : d.reg.defs) keys.push_back(def->key);
    // "empty" was written last but comes first, so the order does not follow the writing of the
    // files.
    EXPECT_EQ(keys, (std::vector<std::string>{"empty", "noquery"}));
    const Language_Def* nq = d.find("a.nq");
    ASSERT_NE(nq, nullptr);
    EXPECT_TRUE(nq->query.empty());
    EXPECT_TRUE(nq->query_path.empty());
    EXPECT_EQ(d.find("a.notes"), nullptr);
}

TEST(Languages, Lookup) {
    Definitions d;
    // The prefixes a_ to f_ fix the listing order, which settles ties: Pipfile is claimed by
    // a_toml and e_cpp, and the extension h by d_c and e_cpp.
    d.add("a_toml.json", R"({"name": "TOML", "extensions": ["toml", ".dotted"], "filenames": ["Pipfile"]})");
    d.add("b_make.json", R"({"name": "Make", "extensions": ["mk"], "filenames": ["Makefile"]})");
    d.add("c_sh.json", R"({"name": "Shell", "extensions": ["bashrc", "gz", "SH"]})");
    d.add("d_c.json", R"({"name": "C", "extensions": ["h", "c"]})");
    d.add("e_cpp.json", R"({"name": "C++", "extensions": ["h", "cpp"], "filenames": ["Pipfile"]})");
    // Lower-cased, this name collides with "TOML" from a_toml. Only the name is lost to the
    // earlier definition; the extension dup still leads here.
    d.add("f_dup.json", R"({"name": "toml", "extensions": ["dup"]})");
    d.load();
    struct Case {
        const char* path;
        // Empty means no override, so the path alone decides.
        const char* override_name;
        const char* key;
    } cases[] = {
        {"config.TOML", "", "a_toml"},
        {"dir/x.toml", "", "a_toml"},
        {"x.dotted", "", "(none)"},         // a definition's leading dot never matches
        {"Makefile", "", "b_make"},
        {"src/Makefile", "", "b_make"},
        {"src\\Makefile", "", "b_make"},
        {"makefile", "", "(none)"},         // file names compare byte for byte
        {"Makefile.toml", "", "a_toml"},
        {"Pipfile", "", "a_toml"},           // the first definition listing the name
        {".bashrc", "", "c_sh"},
        {"archive.tar.gz", "", "c_sh"},
        {"run.sh", "", "c_sh"},              // extensions are lower-cased on both sides
        {"dir.d/Makefile", "", "b_make"},
        {"dir.d/README", "", "(none)"},      // the dot is before a separator
        {"", "", "(none)"},
        {"x.h", "", "d_c"},                  // first in listing order owns a shared extension
        {"x.h", "C++", "e_cpp"},
        {"x.h", "c++", "e_cpp"},             // overrides compare lower-cased
        {"x.txt", "MAKE", "b_make"},
        {"x.h", "Fortran", "d_c"},           // an unknown override falls through
        {"x.dup", "", "f_dup"},
        {"x.c", "toml", "a_toml"},           // the first definition owns the lower-cased name
    };
    for (const Case& c : cases) EXPECT_EQ(d.key_of(c.path, c.override_name), c.key) << c.path << " / " << c.override_name;
}

TEST(Languages, MissingOrEmptyFolderGivesEmptyRegistry) {
    Definitions d;
    d.load();
    EXPECT_TRUE(d.reg.defs.empty());
    EXPECT_EQ(d.find("x.c"), nullptr);
    Language_Registry missing;
    language_registry_load_into(missing, d.dir.file("nope"));
    // Neither a missing folder nor an empty path may add anything; both loads share one registry,
    // so a single check covers them.
    language_registry_load_into(missing, "");
    EXPECT_TRUE(missing.defs.empty());
}

TEST(Languages, ProcessRegistryLoadsShippedDefinitionsAndEmpties) {
    language_registry_load(test::source_dir() + "/resources/languages");
    const Language_Def* c = language_for_path("src/main.c", "");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->name, "C");
    EXPECT_FALSE(c->query.empty());
    EXPECT_EQ(language_for_path("notes.md", "")->key, "markdown");
    // The path "x" has no extension to go by, so this hit can only come from the override.
    EXPECT_EQ(language_for_path("x", "python")->key, "python");
    language_registry_destroy();
    EXPECT_EQ(language_for_path("src/main.c", ""), nullptr);
    // The failed lookup above tries just one path, so the extension and name tables are checked
    // directly for leftovers.
    EXPECT_TRUE(language_registry().by_extension.empty());
    EXPECT_TRUE(language_registry().by_name.empty());
}

}  // namespace
}  // namespace qv
