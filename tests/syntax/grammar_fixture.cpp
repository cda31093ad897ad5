/*
 * Supplies the syntax tests with language definitions whose grammars can be cloned from disk. One
 * process-wide state, made on first use, holds a temporary folder, the shipped definitions and the
 * copies handed out so far. The first request for a language commits its package to a repository
 * there, tags it and stores a redirected copy of the definition; later requests return the same
 * pointer. Nothing is compiled here: the caller's load does that, and the grammar settings must
 * point at the fixture cache before it.
 */
#include "syntax/grammar_fixture.h"

#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "syntax/grammar_build.h"
#include "syntax/syntax_worker.h"

namespace qv::test {

namespace {

struct Fixture_State {
    Temp_Dir dir;
    Language_Registry shipped;
    // Entries are added but not removed or replaced, so a pointer handed out once stays valid.
    std::map<std::string, std::unique_ptr<Language_Def>> defs;
    // Guards `defs`.
    std::mutex lock;
};

Fixture_State& state() {
    // The static is initialised once even if threads race for it, and the object is never deleted,
    // so definitions can still be used while other statics are being destroyed.
    static Fixture_State* s = [] {
        auto* f = new Fixture_State;
        language_registry_load_into(f->shipped, source_dir() + "/resources/languages");
        make_dirs(f->dir.file("cache"));
        return f;
    }();
    return *s;
}

bool git(const std::vector<std::string>& args, const std::string& cwd) {
    // Set for each call so that the result does not depend on the user's git configuration: a
    // commit needs an identity, and signing could ask for a passphrase.
    std::vector<std::string> argv = {"git", "-c", "user.name=Quorvel Tests", "-c", "user.email=tests@quorvel.invalid",
                                     "-c", "init.defaultBranch=main", "-c", "commit.gpgsign=false"};
    argv.insert(argv.end(), args.begin(), args.end());
    Run_Result r = run(argv, cwd);
    if (r.status != 0) ADD_FAILURE() << "git failed: " << r.err;
    return r.status == 0;
}

}  // namespace

bool make_git_repo(const std::string& from, const std::string& repo, const std::string& tag) {
    make_dirs(repo);
    // The "/." copies the folder's contents, hidden files included, rather than the folder itself.
    if (run({"cp", "-r", from + "/.", repo}).status != 0) return false;
    // Must happen before the add, or these folders would be committed. Dropping .git lets init
    // start a new history.
    for (const char* junk : {"node_modules", "prebuilds", "bindings", ".git"}) remove_tree(path_join(repo, junk));
    if (!git({"init", "-q"}, repo) || !git({"add", "-A"}, repo) || !git({"commit", "-q", "-m", "grammar"}, repo))
        return false;
    if (!tag.empty() && !git({"tag", tag}, repo)) return false;
    return true;
}

std::string grammar_package_dir(const std::string& key) {
    static const std::map<std::string, std::string> packages = {
        {"c", "tree-sitter-c"},
        {"cpp", "tree-sitter-cpp"},
        {"json", "tree-sitter-json"},
        {"python", "tree-sitter-python"},
        {"javascript", "tree-sitter-javascript"},
        {"rust", "tree-sitter-rust"},
        {"go", "tree-sitter-go"},
        {"bash", "tree-sitter-bash"},
        {"markdown", "@tree-sitter-grammars/tree-sitter-markdown"},
    };
    auto it = packages.find(key);
    return it == packages.end() ? std::string() : deps_dir() + "/node_modules/" + it->second;
}

std::string fixture_cache_folder() { return state().dir.file("cache"); }

void use_fixture_grammar_settings() {
    Grammar_Build_Settings s;
    s.cache_folder = fixture_cache_folder();
    grammar_build_settings_set(s);
}

const Language_Def* fixture_language(const std::string& key) {
    Fixture_State& f = state();
    // Held while the repository is made, so two callers cannot both build the same one.
    std::lock_guard guard(f.lock);
    auto found = f.defs.find(key);
    if (found != f.defs.end()) return found->second.get();
    const Language_Def* shipped = nullptr;
    for (const auto& d : f.shipped.defs)
        if (d->key == key) shipped = d.get();
    if (!shipped) {
        ADD_FAILURE() << "no shipped language " << key;
        return nullptr;
    }
    std::string package = grammar_package_dir(key);
    std::string repo = f.dir.file("repos/" + key);
    // The copied definition keeps its pinned revision, so the commit has to carry a tag of that
    // name to be found.
    if (package.empty() || !make_git_repo(package, repo, shipped->tree_sitter.revision)) {
        ADD_FAILURE() << "could not make a grammar repository for " << key;
        return nullptr;
    }
    auto def = std::make_unique<Language_Def>(*shipped);
    def->tree_sitter.repo = "file://" + repo;
    // Taken before the move, which leaves `def` empty.
    const Language_Def* p = def.get();
    f.defs.emplace(key, std::move(def));
    return p;
}

const Language_Def* c_language() {
    use_fixture_grammar_settings();
    return fixture_language("c");
}

}  // namespace qv::test
