#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/system.h"
#include "support/test_support.h"

namespace qv {
namespace {

// Writes through the link, so the contents must land in real.sh while link.sh stays a link. The
// unusual mode 0751 shows that the mode is carried over from the old file and not derived from the
// umask.
TEST(Files, AtomicWriteKeepsModeAndLinks) {
    test::Temp_Dir dir;
    std::string real = dir.write("real.sh", "old");
    chmod(real.c_str(), 0751);
    std::string link = dir.file("link.sh");
    ASSERT_EQ(symlink("real.sh", link.c_str()), 0);
    ASSERT_TRUE(file_write_atomic(link, "new contents"));
    // The false argument looks at the link itself; the later call without it follows links to the
    // file.
    auto li = file_stat(link, false);
    ASSERT_TRUE(li);
    EXPECT_TRUE(li->is_symlink) << "the link must stay a link";
    EXPECT_EQ(test::read_file(real), "new contents");
    auto ri = file_stat(real);
    ASSERT_TRUE(ri);
    EXPECT_EQ(ri->mode, 0751u);
    auto entries = list_dir(dir.path);
    ASSERT_TRUE(entries);
    // The two entries are real.sh and link.sh; a temporary file left behind would make three.
    EXPECT_EQ(entries->size(), 2u);
}

TEST(Files, AtomicWriteCreatesWithUmask) {
    test::Temp_Dir dir;
    ASSERT_TRUE(file_write_atomic(dir.file("fresh"), "x"));
    auto info = file_stat(dir.file("fresh"));
    ASSERT_TRUE(info);
    // The umask can only be read by setting it, so it is swapped for a moment and put back at
    // once. With a mask of 022 the new file must have 0666 & ~022 = 0644.
    mode_t mask = umask(022);
    umask(mask);
    EXPECT_EQ(info->mode, 0666u & ~mask);
}

// What stands at the path is not a file: nothing is written and the error says why in words a
// status line can show.
TEST(Files, AtomicWriteOverAFolderOrPipeSaysNotARegularFile) {
    test::Temp_Dir dir;
    make_dirs(dir.file("folder"));
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
    for (const char* name : {"folder", "pipe"}) {
        std::string error;
        EXPECT_FALSE(file_write_atomic(dir.file(name), "x", &error)) << name;
        // The full error is the path, a colon and a space, then the reason. error_reason returns
        // what follows, or the whole text when there is no colon, as checked further down.
        EXPECT_EQ(error, dir.file(name) + ": not a regular file");
        EXPECT_EQ(error_reason(error), "not a regular file");
    }
    EXPECT_EQ(list_dir(dir.path)->size(), 2u) << "no temporary file is left";
    std::string error;
    EXPECT_FALSE(file_write_atomic(dir.file("missing/x"), "x", &error));
    EXPECT_EQ(error_reason(error), "No such file or directory");
    EXPECT_EQ(error_reason("no colon here"), "no colon here");
}

TEST(Files, AtomicWriteFailingHalfWayLeavesTarget) {
    test::Temp_Dir dir;
    std::string path = dir.write("t.txt", "keep me");
    // The size limit and the ignored signal apply to a whole process, so they are set in a child
    // and the test program keeps its own.
    pid_t pid = fork();
    if (pid == 0) {
        // By default SIGXFSZ ends the process that writes past its limit. Ignored, it lets the
        // write fail with an error that file_write_atomic can handle.
        signal(SIGXFSZ, SIG_IGN);
        // 1024 bytes let the write of 50000 begin but not finish, which is the half-written state
        // this test is about.
        rlimit lim{1024, 1024};
        setrlimit(RLIMIT_FSIZE, &lim);
        // _exit skips the exit handlers and buffered output inherited from the test program.
        // Status 7 means the write reported its failure; 0 would mean it claimed success.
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
    // /dev/zero never reaches an end, so reading it until end of file would not return.
    EXPECT_FALSE(file_read_all("/dev/zero", out));
    // A FIFO with no writer is refused at once instead of blocking the reader.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    EXPECT_FALSE(file_read_all(dir.file("fifo"), out));
    std::string p = dir.write("f", std::string(300000, 'q'));
    ASSERT_TRUE(file_read_all(p, out));
    EXPECT_EQ(out.size(), 300000u);
    File_Bytes bytes;
    ASSERT_TRUE(file_read_bytes(p, 1000, bytes));
    // The size counts only the file's bytes. The 1000 passed in is spare room behind them, so the
    // capacity is at least 300000 + 1000 = 301000.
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
    // The size is checked for refused paths too: it must be 0 there, not what an earlier read left
    // in the shared buffer.
    struct Case {
        std::string path;
        bool ok;
        size_t size;
    };
    const Case cases[] = {{exact, true, 4096}, {over, false, 0},          {empty, true, 0},
                          {dir.path, false, 0}, {dir.file("none"), false, 0}, {dir.file("fifo"), false, 0},
                          {"/dev/zero", false, 0}};
    File_Bytes out;
    // Reads 4097 bytes under a limit of 8192, so the loop starts with a used buffer. The cases
    // then sit on both sides of the limit: 4096 bytes pass, 4097 are refused.
    ASSERT_TRUE(file_read_at_most(over, 8192, out));  // storage left from a larger file
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(file_read_at_most(c.path, 4096, out), c.ok);
        EXPECT_EQ(out.size, int64_t(c.size));
    }
    // The last case was a refusal, so this also shows that the buffer can be filled again after
    // one.
    ASSERT_TRUE(file_read_at_most(exact, 4096, out));
    EXPECT_EQ(std::string_view(out.data.get(), size_t(out.size)), std::string(4096, 'a'));
}

TEST(Files, BoundedReadLeavesTheAccessTimeAsItWas) {
    // A search reads every file of a project; it should not mark each one accessed.
    test::Temp_Dir dir;
    std::string path = dir.write("seen.txt", "text\n");
    // The first time is the access time, three days back; the second is the modification time,
    // four days back. Even a file system mounted with relatime updates an access time older than a
    // day, so an ordinary read would show here.
    struct timespec old[2] = {{time(nullptr) - 3 * 86400, 0}, {time(nullptr) - 4 * 86400, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    File_Bytes out;
    ASSERT_TRUE(file_read_at_most(path, 4096, out));
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_atim.tv_sec, old[0].tv_sec);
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
    // The link's target does not exist, so the listing must describe the link itself and not fail
    // on what it points to.
    ASSERT_EQ(symlink("/nonexistent", dir.file("a/dangling").c_str()), 0);
    auto entries = list_dir(dir.file("a"));
    ASSERT_TRUE(entries);
    // The entries are b and dangling. c.txt lies inside b and is not counted, as the listing
    // covers one level.
    ASSERT_EQ(entries->size(), 2u);
    for (const auto& e : *entries) {
        if (e.name == "b") EXPECT_EQ(e.kind, File_Kind::Directory);
        else EXPECT_TRUE(e.is_symlink);
    }
    EXPECT_TRUE(move_path(dir.file("a/b/c.txt"), dir.file("a/c.txt")));
    EXPECT_TRUE(remove_file(dir.file("a/c.txt")));
    EXPECT_FALSE(remove_file(dir.file("a/c.txt")));
    // The folder still holds b and the dangling link, so this removes a tree that is not empty.
    EXPECT_TRUE(remove_tree(dir.file("a")));
    EXPECT_FALSE(file_stat(dir.file("a")));
}

TEST(Files, PathHelpers) {
    // The single dot is dropped, b and the two dots after it cancel out, and the slash at the end
    // goes.
    EXPECT_EQ(path_absolute("/a/./b/../c/"), "/a/c");
    EXPECT_FALSE(path_absolute(""));
    EXPECT_EQ(*path_absolute("x"), current_dir() + "/x");
    EXPECT_EQ(path_parent("/a/b"), "/a");
    EXPECT_EQ(path_parent("/a"), "/");
    EXPECT_EQ(path_file_name("/a/b.c"), "b.c");
    EXPECT_EQ(path_join("/a/", "b"), "/a/b");
    // An absolute second part replaces the first instead of being appended.
    EXPECT_EQ(path_join("/a", "/b"), "/b");
}

TEST(System, AppFoldersFollowXdgVariables) {
    // Unset and empty both become an empty string here, so either one ends as unset when the
    // variable is restored below.
    std::string old = env_get("XDG_CONFIG_HOME").value_or("");
    env_set("XDG_CONFIG_HOME", "/tmp/cfg");
    // A relative value does not count, so the cache folder falls back to .cache in the home
    // folder.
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

namespace qv {
namespace {

// A file larger than the machine's memory, taking no disk space.
TEST(Files, AFileLargerThanMemoryIsRefusedFromItsSize) {
    test::Temp_Dir dir;
    std::string huge = dir.file("huge.log");
    // At least 30 GiB, or one byte over the read limit where that is higher, so the file is over
    // the limit on any machine. The cast comes before the shift because 30 << 30 does not fit in
    // an int.
    int64_t size = std::max<int64_t>(int64_t(30) << 30, file_read_limit() + 1);
    int fd = open(huge.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Sets the length without writing data, which leaves one large hole.
    ASSERT_EQ(ftruncate(fd, off_t(size)), 0);
    close(fd);
    File_Bytes bytes;
    std::string error;
    EXPECT_FALSE(file_read_bytes(huge, 4096, bytes, &error));
    // No storage may be left behind: the refusal has to come before a buffer of that size is asked
    // for.
    EXPECT_FALSE(bytes.data);
    // The exact text is known only when the size is 30 GiB; with a higher limit the number varies
    // and just the start is compared.
    if (size == int64_t(30) << 30) EXPECT_EQ(error, "huge.log is too large to open (30 GiB)");
    else EXPECT_NE(error.find("huge.log is too large to open ("), std::string::npos) << error;
    std::string text;
    EXPECT_FALSE(file_read_all(huge, text, &error));
    EXPECT_TRUE(text.empty());
}

TEST(Files, ByteSizesReadAsUsersWriteThem) {
    struct Case {
        int64_t bytes;
        const char* text;
    };
    // Units are powers of 1024 and a whole number shows no decimals: 1536 / 1024 gives 1.5 KiB,
    // and 5 MiB plus half a MiB gives 5.5 MiB.
    for (const Case& c : {Case{12, "12 bytes"}, Case{1536, "1.5 KiB"}, Case{int64_t(30) << 30, "30 GiB"},
                          Case{(int64_t(5) << 20) + (int64_t(1) << 19), "5.5 MiB"}, Case{int64_t(123) << 40, "123 TiB"}})
        EXPECT_EQ(format_byte_size(c.bytes), c.text) << c.bytes;
}

// The temporary names an atomic write of `name` uses.
TEST(Files, StaleTemporariesOfOurOwnNamingGoWhenTheFileIsNextWritten) {
    test::Temp_Dir dir;
    std::string target = dir.write("a.txt", "old");
    // Moves both the access and the modification time back, so a file just written looks old.
    auto age = [](const std::string& path, int seconds) {
        struct timespec t[2];
        clock_gettime(CLOCK_REALTIME, &t[0]);
        t[0].tv_sec -= seconds;
        t[1] = t[0];
        utimensat(AT_FDCWD, path.c_str(), t, 0);
    };
    std::string dead = dir.write(".a.txt.Xy12Zq", "half of a save whose writer died");
    age(dead, 60);
    std::string held = dir.write(".a.txt.Held01", "a live writer's");
    age(held, 60);
    // The lock belongs to this open descriptor and marks the writer as alive for as long as it
    // stays open.
    int lock = open(held.c_str(), O_RDONLY);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    std::string fresh = dir.write(".a.txt.Fresh1", "just created");
    // Each name misses the pattern in one way: three characters at the end, five instead of six,
    // another file's name, no leading dot, and a character that is neither letter nor digit.
    std::vector<std::string> not_ours = {dir.write(".a.txt.tmp", "x"), dir.write(".a.txt.Xy12Z", "x"),
                                         dir.write(".b.txt.Xy12Zq", "x"), dir.write("a.txt.Xy12Zq", "x"),
                                         dir.write(".a.txt.Xy-2Zq", "x")};
    for (const auto& p : not_ours) age(p, 60);
    std::string linked = dir.file(".a.txt.Link01");
    ASSERT_EQ(symlink(target.c_str(), linked.c_str()), 0);

    ASSERT_TRUE(file_write_atomic(target, "new"));  // a plain write leaves the others alone
    EXPECT_TRUE(file_stat(dead));
    // Only the dead file counts: its name fits, it is old, it is a regular file and no one has it
    // locked.
    EXPECT_EQ(remove_stale_temporaries(target), 1);
    EXPECT_FALSE(file_stat(dead));
    EXPECT_TRUE(file_stat(held)) << "a live writer holds it";
    EXPECT_TRUE(file_stat(fresh));
    for (const auto& p : not_ours) EXPECT_TRUE(file_stat(p)) << p;
    EXPECT_TRUE(file_stat(linked, false));
    EXPECT_EQ(test::read_file(target), "new");
    // Closing the descriptor drops the lock, so the held file, already old, is the one removed
    // next.
    close(lock);
    EXPECT_EQ(remove_stale_temporaries(target), 1) << "its writer is gone";
}

}  // namespace
}  // namespace qv
