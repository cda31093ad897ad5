// The real C grammar for benchmarks, built once through the grammar pipeline from the npm package
// that setup fetched (no network). Set QV_SOURCE_DIR to the source folder when it is not found.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/languages.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"
#include "syntax/grammar_build.h"
#include "syntax/syntax_worker.h"

inline std::string bench_source_dir() {
    if (auto d = qv::env_get("QV_SOURCE_DIR")) return *d;
    return qv::path_parent(qv::path_parent(__FILE__));  // this file is bench/c_grammar.h
}

inline bool bench_run(const std::vector<std::string>& argv, const std::string& cwd = {}) {
    qv::Process_Options o;
    o.argv = argv;
    o.cwd = cwd;
    o.null_output = true;
    auto p = qv::process_spawn(o);
    return p && qv::process_wait(*p, -1) && p->exit_code == 0;
}

// The shipped C definition, pointed at a local repository under work (removed at exit), built
// into cache_folder (work/cache when empty). Null when it cannot be built.
inline const qv::Language_Def* bench_c_language(const std::string& work, std::string cache_folder = {}) {
    static qv::Language_Def def;
    static bool ready = [&] {
        qv::Language_Registry reg;
        qv::language_registry_load_into(reg, bench_source_dir() + "/resources/languages");
        for (const auto& d : reg.defs)
            if (d->key == "c") def = *d;
        static std::string work_dir = work;
        std::atexit([] { qv::remove_tree(work_dir); });
        std::string repo = work + "/repo";
        std::string package =
            qv::env_get("QV_DEPS_DIR").value_or(bench_source_dir() + "/build/_deps") + "/node_modules/tree-sitter-c";
        qv::remove_tree(work);
        qv::make_dirs(repo);
        bool ok = bench_run({"cp", "-r", package + "/src", repo + "/src"}) && bench_run({"git", "init", "-q"}, repo) &&
                  bench_run({"git", "add", "-A"}, repo) &&
                  bench_run({"git", "-c", "user.name=b", "-c", "user.email=b@b.invalid", "commit", "-qm", "c"}, repo) &&
                  bench_run({"git", "tag", def.tree_sitter.revision}, repo);
        def.tree_sitter.repo = "file://" + repo;
        qv::Grammar_Build_Settings s;
        s.cache_folder = cache_folder.empty() ? work + "/cache" : cache_folder;
        qv::grammar_build_settings_set(s);
        qv::Syntax_Grammar g;
        std::string message;
        ok = ok && qv::parser_load(&def, g, message);
        if (!ok) std::fprintf(stderr, "could not build the C grammar: %s\n", message.c_str());
        qv::syntax_grammar_destroy(g);
        return ok;
    }();
    return ready ? &def : nullptr;
}
