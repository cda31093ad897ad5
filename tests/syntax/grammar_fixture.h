// Real grammars for the syntax tests, without network: the npm grammar packages that setup
// fetched are turned into local git repositories (committed and tagged with the revision the
// shipped definition pins), and the shipped definitions are pointed at them. Builds go through
// the real pipeline into a cache folder that lives as long as the test program.
#pragma once
#include <memory>
#include <string>

#include "core/languages.h"
#include "support/test_support.h"

namespace qv::test {

// A git repository made from a folder's files, with one commit tagged `tag` (when not empty).
// Returns false when git failed.
bool make_git_repo(const std::string& from, const std::string& repo, const std::string& tag);

// The npm package folder holding the grammar of a shipped language key ("c", "json", ...).
std::string grammar_package_dir(const std::string& key);

// The shipped definition for `key`, with its repository replaced by a local file:// fixture.
// The definitions live as long as the process.
const Language_Def* fixture_language(const std::string& key);

// The folder every fixture build caches into (set as the grammar cache for the whole program).
std::string fixture_cache_folder();

// Restores the program-wide grammar settings the fixtures use.
void use_fixture_grammar_settings();

// A C language built once and loaded: for tests that parse real C.
const Language_Def* c_language();

}  // namespace qv::test
