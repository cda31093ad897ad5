// Finding the server command, and the login-shell PATH probe with scripted shells.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lsp/lsp_client.h"
#include "platform/files.h"
#include "platform/system.h"
#include "support/test_support.h"

namespace qv {
namespace {

// Puts a shell script into the folder and gives it the execute bits, which it needs to count as a
// command or to be started as a shell.
std::string write_script(const test::Temp_Dir& dir, const std::string& name, const std::string& body) {
    std::string path = dir.write(name, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    return path;
}

// Saves a variable when constructed and puts it back when the scope ends, also when an ASSERT
// leaves the test early. It has to be constructed before the variable is changed.
struct Env_Restore {
    // Must stay declared before old, whose initializer reads it.
    std::string name;
    // No value means that the variable was unset, and it is then unset again rather than set to an
    // empty string.
    std::optional<std::string> old;
    explicit Env_Restore(std::string n) : name(std::move(n)), old(env_get(name)) {}
    ~Env_Restore() {
        if (old) env_set(name, *old);
        else env_unset(name);
    }
};

TEST(Lsp_Command, Lookup) {
    test::Temp_Dir dir;
    std::string bin = dir.path + "/bin";
    write_script(dir, "bin/srv", "exit 0\n");
    make_dirs(dir.path + "/bin/dir-srv");
    Env_Restore path("PATH");
    // The search has to get past a folder that does not exist and an empty piece before it reaches
    // bin.
    env_set("PATH", "/nonexistent::" + bin);
    EXPECT_EQ(lsp_find_command("srv"), bin + "/srv");
    EXPECT_EQ(lsp_find_command("dir-srv"), "") << "a folder is not a command";
    EXPECT_EQ(lsp_find_command(""), "");
    EXPECT_EQ(lsp_find_command("missing"), "");
    // A name with a slash is taken as a path and not looked up in PATH.
    EXPECT_EQ(lsp_find_command(bin + "/srv"), bin + "/srv");
    EXPECT_EQ(lsp_find_command("bin/srv"), "") << "relative to the working folder, which has no bin/";
    env_set("PATH", bin + ":");
    EXPECT_EQ(lsp_find_command("srv"), bin + "/srv");
}

TEST(Lsp_Command, RelativeHitsBecomeAbsolute) {
    // An empty PATH piece names the working folder: the result must be absolute, because the
    // server is started in the project's folder.
    test::Temp_Dir dir;
    write_script(dir, "srv", "exit 0\n");
    write_script(dir, "sub/srv2", "exit 0\n");
    // The working folder belongs to the whole process, so it is remembered here and set back at
    // the end. Between the two chdir calls only EXPECT checks are used, which do not leave the
    // test, so the way back is reached even when a lookup gives the wrong result.
    std::string old_cwd = path_absolute(".").value_or("/");
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    Env_Restore path("PATH");
    env_set("PATH", ":/nonexistent");
    std::string real = path_absolute(dir.path).value_or(dir.path);
    EXPECT_EQ(lsp_find_command("srv"), real + "/srv");
    EXPECT_EQ(lsp_find_command("sub/srv2"), real + "/sub/srv2");
    ASSERT_EQ(chdir(old_cwd.c_str()), 0);
}

TEST(Lsp_Command, ShellOutput) {
    struct Case {
        std::string output;
        std::optional<std::string> path;
    } cases[] = {
        {"Welcome!\n__QUORVEL_PATH_BEGIN__/a:/b\r\n__QUORVEL_PATH_END__", "/a:/b"},
        {"__QUORVEL_PATH_BEGIN__/a\n\n\r\n__QUORVEL_PATH_END__bye", "/a"},
        {"__QUORVEL_PATH_END__/a__QUORVEL_PATH_BEGIN__", std::nullopt},
        {"__QUORVEL_PATH_BEGIN____QUORVEL_PATH_END__", std::nullopt},
        {"__QUORVEL_PATH_BEGIN__\r\n__QUORVEL_PATH_END__", std::nullopt},
        {"/usr/bin", std::nullopt},
        {"", std::nullopt},
        {"__QUORVEL_PATH_BEGIN__/x", std::nullopt},
    };
    // The path is what stands between the begin and end markers, without its trailing carriage
    // returns and newlines. Text around the markers is ignored. Markers that are absent or
    // reversed, or that enclose nothing once trimmed, give no value rather than an empty path.
    for (const auto& k : cases) EXPECT_EQ(lsp_shell_path_from_output(k.output), k.path) << k.output;
}

TEST(Lsp_Command, ShellProbe) {
    test::Temp_Dir dir;
    // Each script plays the user's shell. The first one runs the probe's own command, which
    // arrives as its second argument, and so must report the PATH of this process. In the case
    // that holds the output, the background sleep inherits standard output and keeps the pipe open
    // even when the shell itself is gone.
    struct Case {
        const char* name;
        std::string script;
        std::optional<std::string> path;
    } cases[] = {
        // The probe's own command line, run by a real shell.
        {"real shell", "exec /bin/sh -c \"$2\"\n", env_get("PATH")},
        {"greeting and CRLF", "printf 'hello\\r\\n__QUORVEL_PATH_BEGIN__/opt/x:/usr/bin\\r\\n__QUORVEL_PATH_END__'\n", "/opt/x:/usr/bin"},
        {"noise on stderr", "echo oops >&2; printf '__QUORVEL_PATH_BEGIN__/e\\n__QUORVEL_PATH_END__'\n", "/e"},
        {"no markers", "echo /usr/bin\n", std::nullopt},
        {"reversed", "printf '__QUORVEL_PATH_END__/r__QUORVEL_PATH_BEGIN__'\n", std::nullopt},
        {"empty", "printf '__QUORVEL_PATH_BEGIN____QUORVEL_PATH_END__'\n", std::nullopt},
        {"fails", "exit 3\n", std::nullopt},
        {"hangs", "sleep 30\n", std::nullopt},
        {"hangs holding the output", "sleep 30 &\nwait\n", std::nullopt},
        {"reads its input", "read line; printf \"__QUORVEL_PATH_BEGIN__${line}x__QUORVEL_PATH_END__\"\n", "x"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // The distance from the start of the array is the index of the case, so every case gets
        // its own script file.
        std::string shell = write_script(dir, std::string("shell-") + std::to_string(&k - cases), k.script);
        EXPECT_EQ(lsp_shell_probe_path(shell, 1500), k.path);
    }
    EXPECT_EQ(lsp_shell_probe_path(dir.path + "/no-such-shell", 1000), std::nullopt);
}

TEST(Lsp_Command, ShellProbeIsRunOnceAndSetsPath) {
    test::Temp_Dir dir;
    std::string counter = dir.file("runs");
    write_script(dir, "tools/the-server", "exit 0\n");
    // This shell adds a line to the counter file each time it is started, then reports a PATH that
    // has the tools folder in front.
    std::string shell = write_script(dir, "shell", "echo run >> '" + counter + "'\nprintf '__QUORVEL_PATH_BEGIN__" + dir.path +
                                                       "/tools:/usr/bin:/bin__QUORVEL_PATH_END__'\n");
    Env_Restore s("SHELL"), p("PATH");
    env_set("SHELL", shell);
    // The tools folder is left out here, so the lookup of the-server at the end can only succeed
    // through the PATH that the probe has set.
    env_set("PATH", "/usr/bin:/bin");
    auto buffer = buffer_from_text("x");
    testing::internal::CaptureStdout();
    // The first start does not find the command, asks the shell, and still does not find it. The
    // second fails in the same way and prints its own line, but must not ask the shell again. For
    // the count to be 1, no earlier start in this process may have used up the probe.
    LSP_Client* missing = lsp_client_start({"still-missing", {}, "c"}, dir.path + "/a.c", dir.path, *buffer);
    LSP_Client* again = lsp_client_start({"still-missing", {}, "c"}, dir.path + "/a.c", dir.path, *buffer);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ(out, "LSP Failed: still-missing: command not found\nLSP Failed: still-missing: command not found\n");
    EXPECT_EQ(test::read_file(counter), "run\n") << "the shell is asked once per process";
    EXPECT_EQ(env_get("PATH"), dir.path + "/tools:/usr/bin:/bin");
    EXPECT_EQ(lsp_find_command("the-server"), dir.path + "/tools/the-server");
}

}  // namespace
}  // namespace qv
