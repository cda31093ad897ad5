#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/system.h"
#include "support/test_support.h"

namespace qv {
namespace {

TEST(Files, AtomicWriteKeepsModeAndLinks) {
    test::Temp_Dir dir;
    std::string real = dir.write("real.sh", "old");
    chmod(real.c_str(), 0751);
    std::string link = dir.file("link.sh");
    ASSERT_EQ(symlink("real.sh", link.c_str()), 0);
    ASSERT_TRUE(file_write_atomic(link, "new contents"));
    auto li = file_stat(link, false);
    ASSERT_TRUE(li);
    EXPECT_TRUE(li->is_symlink) << "the link must stay a link";
    EXPECT_EQ(test::read_file(real), "new contents");
    auto ri = file_stat(real);
    ASSERT_TRUE(ri);
    EXPECT_EQ(ri->mode, 0751u);
    auto entries = list_dir(dir.path);
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), 2u);
}

TEST(Files, AtomicWriteCreatesWithUmask) {
    test::Temp_Dir dir;
    ASSERT_TRUE(file_write_atomic(dir.file("fresh"), "x"));
    auto info = file_stat(dir.file("fresh"));
    ASSERT_TRUE(info);
    mode_t mask = umask(022);
    umask(mask);
    EXPECT_EQ(info->mode, 0666u & ~mask);
}

TEST(Files, AtomicWriteFailingHalfWayLeavesTarget) {
    test::Temp_Dir dir;
    std::string path = dir.write("t.txt", "keep me");
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit lim{1024, 1024};
        setrlimit(RLIMIT_FSIZE, &lim);
        _exit(file_write_atomic(path, std::string(50000, 'z')) ? 0 : 7);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 7);
    EXPECT_EQ(test::read_file(path), "keep me");
    EXPECT_EQ(list_dir(dir.path)->size(), 1u);
}

TEST(Files, ReadRejectsWhatIsNotAFile) {
    test::Temp_Dir dir;
    std::string out;
    EXPECT_FALSE(file_read_all(dir.path, out));
    EXPECT_FALSE(file_read_all(dir.file("none"), out));
    EXPECT_FALSE(file_read_all("/dev/zero", out));
    // A FIFO with no writer is refused at once instead of blocking the reader.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    EXPECT_FALSE(file_read_all(dir.file("fifo"), out));
    std::string p = dir.write("f", std::string(300000, 'q'));
    ASSERT_TRUE(file_read_all(p, out));
    EXPECT_EQ(out.size(), 300000u);
    File_Bytes bytes;
    ASSERT_TRUE(file_read_bytes(p, 1000, bytes));
    EXPECT_EQ(bytes.size, 300000);
    EXPECT_GE(bytes.capacity, 301000);
}

// The bounded read refuses the same things, and anything over its limit, and reuses its buffer.
TEST(Files, BoundedReadTakesWholeFilesUpToItsLimit) {
    test::Temp_Dir dir;
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    std::string exact = dir.write("exact", std::string(4096, 'a'));
    std::string over = dir.write("over", std::string(4097, 'b'));
    std::string empty = dir.write("empty", "");
    struct Case {
        std::string path;
        bool ok;
        size_t size;
    };
    const Case cases[] = {{exact, true, 4096}, {over, false, 0},          {empty, true, 0},
                          {dir.path, false, 0}, {dir.file("none"), false, 0}, {dir.file("fifo"), false, 0},
                          {"/dev/zero", false, 0}};
    File_Bytes out;
    ASSERT_TRUE(file_read_at_most(over, 8192, out));  // storage left from a larger file
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(file_read_at_most(c.path, 4096, out), c.ok);
        EXPECT_EQ(out.size, int64_t(c.size));
    }
    ASSERT_TRUE(file_read_at_most(exact, 4096, out));
    EXPECT_EQ(std::string_view(out.data.get(), size_t(out.size)), std::string(4096, 'a'));
}

TEST(Files, StatListMoveRemove) {
    test::Temp_Dir dir;
    dir.write("a/b/c.txt", "1234");
    auto info = file_stat(dir.file("a/b/c.txt"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->kind, File_Kind::File);
    EXPECT_EQ(info->size, 4);
    EXPECT_GT(info->mtime_ns, 0);
    EXPECT_EQ(file_stat(dir.file("a"))->kind, File_Kind::Directory);
    EXPECT_FALSE(file_stat(dir.file("zz")));
    ASSERT_EQ(symlink("/nonexistent", dir.file("a/dangling").c_str()), 0);
    auto entries = list_dir(dir.file("a"));
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    for (const auto& e : *entries) {
        if (e.name == "b") EXPECT_EQ(e.kind, File_Kind::Directory);
        else EXPECT_TRUE(e.is_symlink);
    }
    EXPECT_TRUE(move_path(dir.file("a/b/c.txt"), dir.file("a/c.txt")));
    EXPECT_TRUE(remove_file(dir.file("a/c.txt")));
    EXPECT_FALSE(remove_file(dir.file("a/c.txt")));
    EXPECT_TRUE(remove_tree(dir.file("a")));
    EXPECT_FALSE(file_stat(dir.file("a")));
}

TEST(Files, PathHelpers) {
    EXPECT_EQ(path_absolute("/a/./b/../c/"), "/a/c");
    EXPECT_FALSE(path_absolute(""));
    EXPECT_EQ(*path_absolute("x"), current_dir() + "/x");
    EXPECT_EQ(path_parent("/a/b"), "/a");
    EXPECT_EQ(path_parent("/a"), "/");
    EXPECT_EQ(path_file_name("/a/b.c"), "b.c");
    EXPECT_EQ(path_join("/a/", "b"), "/a/b");
    EXPECT_EQ(path_join("/a", "/b"), "/b");
}

TEST(System, AppFoldersFollowXdgVariables) {
    std::string old = env_get("XDG_CONFIG_HOME").value_or("");
    env_set("XDG_CONFIG_HOME", "/tmp/cfg");
    env_set("XDG_CACHE_HOME", "relative/ignored");
    App_Folders f = app_folders();
    EXPECT_EQ(f.config, "/tmp/cfg/quorvel");
    EXPECT_EQ(f.cache, home_folder() + "/.cache/quorvel");
    env_unset("XDG_CACHE_HOME");
    if (old.empty()) env_unset("XDG_CONFIG_HOME");
    else env_set("XDG_CONFIG_HOME", old);
    EXPECT_EQ(platform_name(), "Linux-amd64");
    EXPECT_FALSE(executable_path().empty());
}

}  // namespace
}  // namespace qv
