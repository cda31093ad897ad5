// The grammar pipeline for real: local git repositories made from the npm grammar packages,
// cloned (also as file:// URLs, which makes true shallow clones), compiled with the machine's
// compiler, cached and loaded. Fake git and compiler scripts on PATH cover failures and hangs.
#include <chrono>
#include <thread>
#include <csignal>

#include <gtest/gtest.h>

#include "core/languages.h"
#include "core/project.h"
#include "platform/files.h"
#include "platform/system.h"
#include "syntax/grammar_build.h"
#include "syntax/grammar_fixture.h"
#include "syntax/syntax.h"
#include "syntax/syntax_worker.h"

namespace qv {
namespace {

// PATH with a folder of scripts in front (or alone), restored afterwards.
struct Path_Override {
    // Value put back by the destructor. Overrides must end in reverse order of their start, which
    // scoping gives: an inner one restores the outer one's PATH.
    std::string saved;
    Path_Override(const std::string& folder, bool alone) {
        // An unset PATH is saved as an empty string, and so comes back as empty rather than unset.
        saved = env_get("PATH").value_or("");
        // The first match on PATH wins, so a script named git in the folder hides the real one.
        // With `alone` set, even the system's tools can no longer be found by name.
        env_set("PATH", alone ? folder : folder + ":" + saved);
    }
    ~Path_Override() { env_set("PATH", saved); }
};

// Gives each test its own cache and its own script folder. The grammar settings are global to the
// program, so a test changes them for itself through settings() and TearDown hands them back.
// Scripts written to `bin` have no effect until a Path_Override puts that folder on PATH.
class Grammar_Build : public ::testing::Test {
protected:
    test::Temp_Dir dir;
    std::string cache;
    std::string bin;
    void SetUp() override {
        cache = dir.file("cache");
        bin = dir.file("bin");
        make_dirs(cache);
        make_dirs(bin);
        Grammar_Build_Settings s;
        s.cache_folder = cache;
        grammar_build_settings_set(s);
    }
    // Without this, later tests would go on using a cache folder that is removed together with
    // `dir`.
    void TearDown() override { test::use_fixture_grammar_settings(); }

    // Writes a shell script that stands in for a tool. The body gets the tool's arguments as $1,
    // $2 and so on, and its exit status is what the caller sees as the tool's.
    void script(const std::string& name, const std::string& body) {
        std::string path = dir.write("bin/" + name, "#!/bin/sh\n" + body);
        // A freshly written file has no execute permission, and without it the script could not be
        // started by name.
        test::run({"chmod", "+x", path});
    }
    // Replaces the settings as a whole: the object starts from its defaults, so the cache folder
    // has to be set again and an earlier change, such as another compiler list, does not survive
    // the call. Both times are in milliseconds: step_ms for one git or compiler step, probe_ms for
    // asking a compiler for its version.
    void settings(int step_ms, int probe_ms, std::vector<std::string> cc = {"gcc", "cc", "clang"},
                  std::vector<std::string> cxx = {"g++", "c++", "clang++"}) {
        Grammar_Build_Settings s;
        s.cache_folder = cache;
        s.step_timeout_ms = step_ms;
        s.probe_timeout_ms = probe_ms;
        s.c_compilers = std::move(cc);
        s.cxx_compilers = std::move(cxx);
        grammar_build_settings_set(s);
    }
    // A repository holding the JSON grammar package, tagged v1.
    std::string json_repo(const std::string& name = "json-repo") {
        // Making the repository runs the real git by name, so tests that put a fake git on PATH
        // call this first.
        std::string repo = dir.file(name);
        EXPECT_TRUE(test::make_git_repo(test::grammar_package_dir("json"), repo, "v1"));
        return repo;
    }
    // A complete definition that loads as it stands; tests spoil one field at a time. An empty
    // revision means the repository's default head, and the library is then cached under
    // "default".
    Language_Def json_def(const std::string& repo, const std::string& revision = "v1") {
        Language_Def d;
        d.name = "JSON";
        d.key = "json";
        d.tree_sitter.repo = repo;
        d.tree_sitter.revision = revision;
        d.tree_sitter.symbol = "tree_sitter_json";
        d.query = "(string) @string (number) @number";
        return d;
    }
    // Tells whether a build left its working folder behind, by looking for names directly in the
    // cache that begin with "parser-build-". A cache that cannot be listed counts as having none.
    bool build_folders_left() {
        auto entries = list_dir(cache);
        if (!entries) return false;
        for (const auto& e : *entries)
            if (e.name.rfind("parser-build-", 0) == 0) return true;
        return false;
    }
    // Runs the whole pipeline for one definition and folds the outcome into one string: "ok", or
    // the message of the step that failed. A loaded grammar is destroyed at once, so a second call
    // has to load again and tells whether the library is found in the cache.
    std::string load_message(const Language_Def& d) {
        Syntax_Grammar g;
        std::string message;
        bool ok = parser_load(&d, g, message);
        if (ok) {
            EXPECT_TRUE(message.empty());
            syntax_grammar_destroy(g);
            return "ok";
        }
        return message;
    }
};

// The expected paths contain Linux-amd64, so the test holds for that platform only.
TEST_F(Grammar_Build, CachePathByKeyRevisionAndPlatform) {
    Language_Def d;
    d.key = "toml";
    EXPECT_EQ(parser_cache_path(d), cache + "/parsers/toml/default/Linux-amd64/parser.so");
    d.tree_sitter.revision = "release-2";
    EXPECT_EQ(parser_cache_path(d), cache + "/parsers/toml/release-2/Linux-amd64/parser.so");
    // Values from language files cannot lead out of the cache.
    d.tree_sitter.revision = "../../../../etc";
    EXPECT_EQ(parser_cache_path(d), cache + "/parsers/toml/.._.._.._.._etc/Linux-amd64/parser.so");
    // A value that is just ".." has no slash to replace, yet would still climb one level as a
    // folder name. It gets an underscore in front instead, for the key and the revision alike.
    d.tree_sitter.revision = "..";
    d.key = "..";
    EXPECT_EQ(parser_cache_path(d), cache + "/parsers/_../_../Linux-amd64/parser.so");

    // A library shipped beside the program is found there; the per-user cache comes first.
    Grammar_Build_Settings s = grammar_build_settings();
    s.exe_folder = dir.file("prefix/bin");
    // The paths below go through "prefix/bin/..", which the system resolves only if bin exists.
    make_dirs(s.exe_folder);
    grammar_build_settings_set(s);
    d.key = "toml";
    d.tree_sitter.revision = "";
    const std::string rel = "/toml/default/Linux-amd64/parser.so";
    dir.write("prefix/parsers" + rel, "x");
    // The cache has no library yet, so the search moves on to the folders around the program.
    EXPECT_EQ(parser_cache_path(d), s.exe_folder + "/../parsers" + rel);
    dir.write("prefix/share/quorvel/parsers" + rel, "x");
    // With both libraries present, ../parsers wins over ../share/quorvel/parsers; the next step
    // removes the winner to show that the other one was there to be found.
    EXPECT_EQ(parser_cache_path(d), s.exe_folder + "/../parsers" + rel);
    remove_file(dir.file("prefix/parsers" + rel));
    EXPECT_EQ(parser_cache_path(d), s.exe_folder + "/../share/quorvel/parsers" + rel);
    dir.write("prefix/bin/parsers" + rel, "x");
    // The folder directly beside the program is tried before the shared one, which still holds its
    // library here.
    EXPECT_EQ(parser_cache_path(d), s.exe_folder + "/parsers" + rel);
    std::string primary = dir.write("cache/parsers/toml/default/Linux-amd64/parser.so", "x");
    // Three places have held a library by now and two still do, but the user's own cache beats
    // them.
    EXPECT_EQ(parser_cache_path(d), primary);
}

TEST_F(Grammar_Build, BuildsCachesAndLoadsWithoutRebuilding) {
    std::string repo = json_repo();
    struct Case {
        const char* what;
        std::string repo;
        std::string revision;
    } cases[] = {
        {"a local path at a tag", repo, "v1"},
        {"a file:// URL at a tag", "file://" + repo, "v1"},
        {"a file:// URL at its default head", "file://" + repo, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The first two cases share key and revision, so they share a cache path too. Without this
        // removal the second would load the first one's library and never clone.
        remove_tree(cache + "/parsers");
        Language_Def d = json_def(c.repo, c.revision);
        EXPECT_EQ(load_message(d), "ok");
        std::string lib = parser_cache_path(d);
        EXPECT_EQ(lib, cache + "/parsers/json/" + (c.revision.empty() ? "default" : c.revision) + "/Linux-amd64/parser.so");
        EXPECT_TRUE(file_stat(lib));
        EXPECT_FALSE(build_folders_left());
        // Only the grammar's entry point is exported.
        test::Run_Result nm = test::run({"nm", "-D", "--defined-only", lib});
        // The name is in the list of dynamic symbols, where the loader looks it up. Names
        // beginning with ts_ must not be there, or they could clash with those of the tree-sitter
        // runtime in the program.
        EXPECT_NE(nm.out.find("tree_sitter_json"), std::string::npos) << nm.out;
        EXPECT_EQ(nm.out.find(" ts_"), std::string::npos) << nm.out;
        size_t text_symbols = 0;
        // In nm's listing " T " marks a global function. Each search starts one character after
        // the last hit, so the loop counts them all and ends when none is left.
        for (size_t at = nm.out.find(" T "); at != std::string::npos; at = nm.out.find(" T ", at + 1)) ++text_symbols;
        EXPECT_EQ(text_symbols, 1u) << nm.out;
        // The second run loads from the cache: no git is needed any more.
        Path_Override no_tools(dir.file("empty"), true);
        // The folder "empty" does not exist, so neither git nor a compiler can be found and only
        // the cached library can make this succeed. The override ends with the loop body, which
        // gives the next case its tools back.
        EXPECT_EQ(load_message(d), "ok");
    }
}

TEST_F(Grammar_Build, PinnedRevisionThatIsNotTheBranchTip) {
    std::string repo = json_repo();
    std::string first = test::run({"git", "-C", repo, "rev-parse", "HEAD"}).out;
    // git ends the hash with a newline, which would become part of the revision. For empty output
    // npos + 1 is 0, so the erase does nothing harmful.
    first.erase(first.find_last_not_of("\n") + 1);
    // The tip breaks the grammar, so only the pinned commit builds.
    dir.write("json-repo/src/parser.c", "this is not C\n");
    // The name and address are given on the command line because a commit fails without them on a
    // machine that has no git identity set. The tag v1 stays on the first commit, so `first` and
    // "v1" name the same good source while the head is broken.
    ASSERT_EQ(test::run({"git", "-C", repo, "-c", "user.name=t", "-c", "user.email=t@t.invalid", "commit", "-qam", "break"}).status, 0);
    for (const std::string& url : {repo, "file://" + repo}) {
        SCOPED_TRACE(url);
        // Both addresses use the same three cache folders, named after the hash, v1 and default.
        // Within one round each load has a folder of its own and really builds.
        remove_tree(cache + "/parsers");
        EXPECT_EQ(load_message(json_def(url, first)), "ok");
        EXPECT_EQ(load_message(json_def(url, "v1")), "ok");
        EXPECT_EQ(load_message(json_def(url, "")), "grammar source compilation failed while compiling parser.c");
    }
    // A server that will not hand out one revision gets a full clone and a checkout instead.
    script("git", "case \" $* \" in *\" fetch \"*) exit 1;; esac\nexec /usr/bin/git \"$@\"\n");
    // The script looks for "fetch" anywhere in its arguments and passes the rest on to git by its
    // full path; calling plain git would find the script again and loop.
    Path_Override fake(bin, false);
    // The libraries cached by the loop above would otherwise be loaded without running git at all.
    remove_tree(cache + "/parsers");
    EXPECT_EQ(load_message(json_def(repo, first)), "ok");
    // The full clone succeeds for this name as well, so the failure shows up one step later, at
    // the checkout.
    EXPECT_EQ(load_message(json_def(repo, "no-such-tag")), "could not check out pinned grammar revision");
    EXPECT_FALSE(build_folders_left());
}

// Runs one load for each way to fail and compares the message. Each case starts from a working
// definition, default tools and an empty cache, and its `change` breaks one thing, so the message
// can only come from that.
TEST_F(Grammar_Build, FailuresReportTheirStep) {
    std::string repo = json_repo();
    std::string only_json = dir.file("no-sources");
    make_dirs(only_json + "/src");
    // A src folder that exists but holds no C or C++ file. It tells "nothing to compile" apart
    // from the case where the folder itself is missing.
    dir.write("no-sources/src/grammar.json", "{}");
    dir.write("no-sources/src/node-types.json", "[]");
    ASSERT_TRUE(test::make_git_repo(only_json, dir.file("no-sources-repo"), "v1"));
    // Two cases below hide a `touch` of this file in a value that looks like a git option. If git
    // ever took the value as an option, the file could appear.
    std::string marker = dir.file("ran");
    script("git-fails", "exit 1\n");
    // Answers the version question with success, so it is chosen as the compiler, and then fails
    // each real compilation. A script that failed both would test the search for a compiler
    // instead.
    script("cc-fails", "[ \"$1\" = --version ] && exit 0\nexit 1\n");
    script("cc-slow-probe", "[ \"$1\" = --version ] && exec sleep 30\nexec gcc \"$@\"\n");
    Path_Override tools(bin, false);
    struct Case {
        const char* what;
        // Called just before the load. It may alter the definition, PATH or the global settings;
        // the loop resets all three for the next case.
        std::function<void(Language_Def&)> change;
        std::string message;
    } cases[] = {
        {"git is not on PATH", [&](Language_Def&) { env_set("PATH", dir.file("empty")); },
         "could not start git; install Git and put it on PATH"},
        {"git is not on PATH, no revision", [&](Language_Def& d) { d.tree_sitter.revision = ""; env_set("PATH", dir.file("empty")); },
         "could not start git; install Git and put it on PATH"},
        {"no repository there", [&](Language_Def& d) { d.tree_sitter.repo = dir.file("nothing-here"); d.tree_sitter.revision = ""; },
         "git could not reach the repository"},
        {"no pinned repository there", [&](Language_Def& d) { d.tree_sitter.repo = dir.file("nothing-here"); },
         "git could not reach the repository"},
        {"no server listening", [&](Language_Def& d) { d.tree_sitter.repo = "http://127.0.0.1:9/grammar.git"; d.tree_sitter.revision = ""; },
         "git could not reach the repository"},
        {"no C compiler", [&](Language_Def&) { settings(120000, 10000, {"qv-no-such-cc", "qv-no-such-cc2"}); },
         "no C compiler found on PATH (tried [qv-no-such-cc, qv-no-such-cc2])"},
        {"the compiler fails", [&](Language_Def&) { settings(120000, 10000, {"cc-fails"}); },
         "grammar source compilation failed while compiling parser.c"},
        {"no sources", [&](Language_Def& d) { d.tree_sitter.repo = dir.file("no-sources-repo"); },
         "grammar has no compilable source files"},
        {"no src folder", [&](Language_Def& d) { d.tree_sitter.subdir = "queries"; },
         "could not read grammar source directory"},
        {"a repository that looks like an option", [&](Language_Def& d) { d.tree_sitter.repo = "--upload-pack=touch " + marker; },
         "grammar repository must not begin with \"-\""},
        {"a revision that looks like an option", [&](Language_Def& d) { d.tree_sitter.revision = "--upload-pack=touch " + marker; },
         "grammar revision must not begin with \"-\""},
        {"a sub-folder outside the clone", [&](Language_Def& d) { d.tree_sitter.subdir = "../../x"; },
         "grammar sub-folder must stay inside the repository"},
        {"an absolute sub-folder", [&](Language_Def& d) { d.tree_sitter.subdir = "/usr/include"; },
         "grammar sub-folder must stay inside the repository"},
        {"a symbol that is not a name", [&](Language_Def& d) { d.tree_sitter.symbol = "x; local: *"; },
         "parser symbol is not a valid name"},
        {"no tree-sitter repository", [&](Language_Def& d) { d.tree_sitter.repo = ""; },
         "language has no tree-sitter definition"},
        {"no symbol", [&](Language_Def& d) { d.tree_sitter.symbol = ""; }, "language has no tree-sitter definition"},
        {"no query", [&](Language_Def& d) { d.query = ""; }, "language has no highlight query"},
        {"a query naming unknown nodes", [&](Language_Def& d) { d.query = "(no_such_node) @x"; },
         "highlight query failed: Node_Type"},
        {"a query that does not parse", [&](Language_Def& d) { d.query = "((string) @x"; },
         "highlight query failed: Syntax"},
        {"a query naming unknown fields", [&](Language_Def& d) { d.query = "(pair nope: (string) @x)"; },
         "highlight query failed: Field"},
    };
    // Taken while `tools` is in force, so it already has the script folder in front. The cases
    // that point PATH at an empty folder are undone with it.
    std::string path = env_get("PATH").value_or("");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        remove_tree(cache + "/parsers");
        // Comes before `change`, because the compiler cases call settings() themselves and would
        // be overwritten if the order were turned round.
        settings(120000, 10000);
        Language_Def d = json_def(repo);
        c.change(d);
        EXPECT_EQ(load_message(d), c.message);
        // Without this the next case would find no git and report that instead of its own failure.
        env_set("PATH", path);
        EXPECT_FALSE(build_folders_left());
        // Only a finished build (whose query then fails) leaves a library in the cache.
        bool built = c.message.rfind("highlight query failed", 0) == 0;
        EXPECT_EQ(bool(file_stat(cache + "/parsers/json/v1/Linux-amd64/parser.so")), built);
        EXPECT_FALSE(file_stat(marker));
    }
    (void)path;
}

TEST_F(Grammar_Build, HangingStepsAreKilledWithTheirGroup) {
    std::string pid_file = dir.file("child.pid");
    // The stalled clone leaves a grandchild behind: it must die with the group.
    std::string repo = json_repo();
    // The shell starts a sleeper in the background, notes its process number and waits for it, so
    // the step hangs far past its limit with a second process under it.
    script("git", "sleep 30 &\necho $! > " + pid_file + "\nwait\n");
    Path_Override fake(bin, false);
    // A step may take 300 ms, which the 30-second sleep is sure to exceed.
    settings(300, 10000);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(load_message(json_def(repo, "")), "git timed out reaching the repository");
    // The bound lies well below the 30 seconds of the sleep, so it holds only if the step was cut
    // short and not waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    std::string pid = test::read_file(pid_file);
    // An empty file would mean the script never got as far as starting its child, and the check
    // below would prove nothing.
    ASSERT_FALSE(pid.empty());
    // Gone, or a zombie waiting for a reaper that is not ours. A signal is delivered
    // asynchronously, so give the grandchild a moment to act on it.
    std::string stat;
    char state = 'S';
    // At most 500 rounds of 10 ms, about five seconds. That is shorter than the sleep, so a child
    // that was not killed is still seen as alive.
    for (int i = 0; i < 500; i++) {
        stat = test::read_file("/proc/" + std::to_string(std::stoi(pid)) + "/stat");
        // The line reads "123 (sleep) S 1 ...". A program's name may itself contain brackets, so
        // the last one is searched for, and the state letter stands two places after it: here the
        // bracket is at 10 and S at 12.
        size_t paren = stat.rfind(')');
        // Text without a closing bracket, such as that of a process which no longer exists, counts
        // as X, that is, gone.
        state = paren == std::string::npos || paren + 2 >= stat.size() ? 'X' : stat[paren + 2];
        if (state == 'X' || state == 'Z') break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(state == 'X' || state == 'Z') << "the clone's child survived: " << stat;
    EXPECT_FALSE(build_folders_left());
}

TEST_F(Grammar_Build, ChildrenCannotPromptAndHaveNoInput) {
    std::string seen = dir.file("seen");
    // Notes the prompt variable it was given and then tries to read a line. With no input the read
    // fails at once and adds nothing; with an inherited terminal it would wait for the user.
    script("git", "echo \"prompt=$GIT_TERMINAL_PROMPT\" > " + seen + "\nif read line; then echo input >> " + seen +
                      "; fi\nexit 1\n");
    std::string repo = json_repo();
    Path_Override fake(bin, false);
    EXPECT_EQ(load_message(json_def(repo, "")), "could not clone grammar repository");
    // The exact text matters: an extra "input" line would mean that the child could read
    // something.
    EXPECT_EQ(test::read_file(seen), "prompt=0\n");
}

TEST_F(Grammar_Build, ACompilerThatHangsOnItsVersionIsStillChosen) {
    // Sleeps when asked for its version and otherwise hands over to gcc, so it is slow to answer
    // but able to compile.
    script("slowcc", "[ \"$1\" = --version ] && exec sleep 30\nexec gcc \"$@\"\n");
    Path_Override fake(bin, false);
    settings(120000, 200, {"qv-missing-cc", "slowcc"});
    // The first name is not on PATH and is skipped. The second runs into the 200 ms limit but did
    // start, which is enough, so gcc after it is not reached.
    auto found = find_c_compiler({"qv-missing-cc", "slowcc", "gcc"});
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, "slowcc");
    EXPECT_FALSE(find_c_compiler({"qv-missing-cc"}));
    // The settings list only the missing compiler and slowcc, so success here means that slowcc
    // did the compiling.
    EXPECT_EQ(load_message(json_def(json_repo())), "ok");
}

TEST_F(Grammar_Build, CAndCxxSourcesUseTheirCompilersAndTheCxxDriverLinks) {
    std::string pkg = dir.file("mixed");
    // Works on a copy, because the extra source below must not end up in the package folder that
    // other tests use.
    ASSERT_EQ(test::run({"cp", "-r", test::grammar_package_dir("json"), pkg}).status, 0);
    dir.write("mixed/src/scanner.cc", "#include <string>\nstd::string qv_scanner_name() { return \"scanner\"; }\n");
    std::string repo = dir.file("mixed-repo");
    ASSERT_TRUE(test::make_git_repo(pkg, repo, "v1"));
    std::string log = dir.file("log");
    // Both wrappers append their name and arguments to one log before they become the real
    // compiler, so the log shows who was called, with what, and in which order.
    script("qv-cc", "echo \"qv-cc $*\" >> " + log + "\nexec gcc \"$@\"\n");
    script("qv-cxx", "echo \"qv-cxx $*\" >> " + log + "\nexec g++ \"$@\"\n");
    Path_Override fake(bin, false);
    settings(120000, 10000, {"qv-cc"}, {"qv-cxx"});
    EXPECT_EQ(load_message(json_def(repo)), "ok");
    std::string text = test::read_file(log);
    std::vector<std::string> lines;
    // Splits the log at its newlines; echo ends each entry with one, which the step to nl + 1
    // relies on. Calls that only ask for the version are left out, as they belong to the search
    // for a compiler.
    for (size_t at = 0; at < text.size();) {
        size_t nl = text.find('\n', at);
        std::string line = text.substr(at, nl - at);
        if (!line.ends_with(" --version")) lines.push_back(line);
        at = nl + 1;
    }
    // Two compilations and one link. It has to be an assertion that ends the test, since the lines
    // below index the three entries.
    ASSERT_EQ(lines.size(), 3u) << text << "\n" << test::run({"ls", pkg + "/src", repo + "/src"}).out;
    EXPECT_EQ(lines[0].rfind("qv-cc -std=c11 -O2 -fPIC -c ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("/src/parser.c -o"), std::string::npos);
    EXPECT_EQ(lines[1].rfind("qv-cxx -std=c++17 -O2 -fPIC -c ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("/src/scanner.cc -o"), std::string::npos);
    // The scanner uses std::string, so the link needs the C++ standard library, which the C++
    // driver adds by itself. One C++ source is enough to choose that driver for the whole library.
    EXPECT_EQ(lines[2].rfind("qv-cxx -shared ", 0), 0u) << lines[2];
    // Searches for the bare prefix, so it also rules out longer options such as -static-libstdc++.
    EXPECT_EQ(lines[2].find("-static"), std::string::npos);
}

// A library whose grammar reports an ABI outside 13 to 15, or lacks the named entry point.
TEST_F(Grammar_Build, UnsupportedAbiAndMissingSymbolAreRefused) {
    // The nearest values on either side of the supported range.
    for (int abi : {12, 16}) {
        SCOPED_TRACE(abi);
        std::string pkg = dir.file("fake" + std::to_string(abi));
        // A tree-sitter language begins with its ABI number, so an array with that number first
        // and zeros after it is enough for the version check. The query below names a node this
        // grammar does not have, and the ABI message shows that the version is checked first.
        dir.write("fake" + std::to_string(abi) + "/src/parser.c",
                  "static const unsigned language[64] = {" + std::to_string(abi) +
                      "};\nconst void *tree_sitter_fake(void) { return language; }\n");
        std::string repo = pkg + "-repo";
        ASSERT_TRUE(test::make_git_repo(pkg, repo, ""));
        Language_Def d;
        // A key for each number keeps the second round from loading the library of the first. The
        // repository has no tag, so the empty revision takes its head.
        d.key = "fake" + std::to_string(abi);
        d.tree_sitter.repo = repo;
        d.tree_sitter.symbol = "tree_sitter_fake";
        d.query = "(x) @y";
        EXPECT_EQ(load_message(d), "parser ABI is incompatible with the runtime");
    }
    Language_Def d = json_def(json_repo());
    ASSERT_EQ(load_message(d), "ok");
    Language_Def other = d;
    other.key = "other";
    other.tree_sitter.symbol = "tree_sitter_other";
    // The path is worked out from key and revision, so it is known before any library is there.
    std::string lib = parser_cache_path(other);
    make_dirs(path_parent(lib));
    // Puts a good JSON library where the other language's library is expected. The load then takes
    // it from the cache without building, opens it, and fails only when it looks for the entry
    // point.
    ASSERT_TRUE(file_move_replace(parser_cache_path(d), lib));
    EXPECT_EQ(load_message(other), "parser symbol was not found");
    file_write_atomic(lib, "not a library");
    EXPECT_EQ(load_message(other), "could not load compiled parser");
}

// The stop returns while git is still running; the worker lets that step end on its own, runs
// no further step, and removes its build folder.
TEST_F(Grammar_Build, StopLeavesTheRunningStepToEndAndRunsNoOther) {
    std::string done = dir.file("init-finished"), later = dir.file("later-step");
    Language_Def d = json_def(json_repo());  // pinned: git init, then fetch, then checkout
    // Only `init` is slow and leaves the first mark; any other git command leaves the second. The
    // script reports success, so nothing but the stop can keep the worker from going on to the
    // fetch.
    script("git", "case \"$1\" in init) sleep 1; touch " + done + ";; *) touch " + later + ";; esac\nexit 0\n");
    Path_Override fake(bin, false);
    auto buffer = buffer_from_text("{}");
    Project owner;
    Syntax_State* s = syntax_start(&owner, "a.json", &d, buffer.get());
    ASSERT_NE(s, nullptr);
    // Long enough for the worker to have started git, short enough to fall well inside its
    // one-second sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    syntax_stop(s);
    // The mark is made about 800 ms after this point, so a stop that waited for the step would
    // find it here.
    EXPECT_FALSE(file_stat(done)) << "the stop waited for git";
    // The checks below are only meaningful once the worker has ended, so a timeout ends the test.
    ASSERT_TRUE(syntax_wait_stopped(20000));
    EXPECT_TRUE(file_stat(done));
    EXPECT_FALSE(file_stat(later));
    EXPECT_FALSE(build_folders_left());
}

// Shut-down does not wait out a hanging step: it ends the step's process group.
TEST_F(Grammar_Build, ShutdownEndsAHangingStep) {
    std::string done = dir.file("clone-finished");
    Language_Def d = json_def(json_repo(), "");
    // The shell touches the file after its sleep. If only the sleeping process were killed, the
    // shell would carry on and create it.
    script("git", "sleep 60\ntouch " + done + "\n");
    Path_Override fake(bin, false);
    auto buffer = buffer_from_text("{}");
    Project owner;
    Syntax_State* s = syntax_start(&owner, "a.json", &d, buffer.get());
    ASSERT_NE(s, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    syntax_stop(s);
    // Stopping alone does not end the step, so the worker is still busy after 100 ms. This shows
    // that it is the shut-down which ends it.
    EXPECT_FALSE(syntax_wait_stopped(100));
    EXPECT_TRUE(syntax_shutdown(100));
    EXPECT_FALSE(file_stat(done));
    EXPECT_FALSE(build_folders_left());
}

}  // namespace
}  // namespace qv
