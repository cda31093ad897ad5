/*
 * Moves a new file over an existing one, within one file system and between two, and then checks
 * how child processes get their environment and output. Both move tests share one helper, which
 * expects the texts "old library" and "new library" in the files it is given.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"
#include "support/test_support.h"

namespace qv {
namespace {

// A library another process has mapped must never be written into: the new file replaces the
// name, the old bytes stay readable through what was opened before.
void expect_replaced(const std::string& from, const std::string& to) {
    // Opened before the move, this descriptor stays tied to the old file even after the name
    // points to another.
    int old_fd = open(to.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(old_fd, 0);
    ASSERT_TRUE(file_move_replace(from, to));
    EXPECT_EQ(test::read_file(to), "new library");
    EXPECT_FALSE(file_stat(from));
    char buf[64] = {};
    // One byte of the zeroed buffer is left over to end the string; "old library" is 11 bytes
    // long.
    ASSERT_EQ(pread(old_fd, buf, sizeof buf - 1, 0), 11);
    EXPECT_STREQ(buf, "old library");
    close(old_fd);
}

TEST(Files, MoveReplaceWithinOneFileSystem) {
    test::Temp_Dir dir;
    std::string to = dir.write("cache/parser.so", "old library");
    std::string from = dir.write("build/parser.so", "new library");
    expect_replaced(from, to);
    EXPECT_FALSE(file_move_replace(dir.file("missing"), to));
}

TEST(Files, MoveReplaceAcrossFileSystems) {
    test::Temp_Dir dir;
    std::string other = "/dev/shm";
    auto a = file_stat(dir.path), b = file_stat(other);
    // A plain rename cannot cross file systems, so the test needs two different devices to reach
    // the other way of moving.
    if (!a || !b || a->device == b->device) GTEST_SKIP() << "no second file system to move from";
    // The process id keeps test programs running at the same time from using the same name in this
    // shared folder.
    std::string from = other + "/qv-move-" + std::to_string(process_id());
    ASSERT_TRUE(file_write_atomic(from, "new library"));
    std::string to = dir.write("parser.so", "old library");
    expect_replaced(from, to);
    auto entries = list_dir(dir.path);
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), 1u);  // no temporary file left beside it
}

TEST(Process, ExtraEnvironmentAndSilencedOutput) {
    Process_Options o;
    o.argv = {"sh", "-c", "echo \"$QV_A $QV_B\""};
    // This list replaces the inherited environment, so PATH has to be given as well. QV_A appears
    // here as 0 and in env_add as 1, and the added value wins.
    o.env = std::vector<std::string>{"QV_A=0", "QV_B=2", "PATH=/usr/bin:/bin"};
    o.env_add = {"QV_A=1"};
    o.pipe_stdout = true;
    std::string out;
    int code = -1;
    ASSERT_TRUE(process_run_capture(o, out, code, 5000));
    EXPECT_EQ(out, "1 2\n");
    // On top of our own environment when none is given.
    o.env.reset();
    env_set("QV_B", "inherited");
    ASSERT_TRUE(process_run_capture(o, out = "", code, 5000));
    EXPECT_EQ(out, "1 inherited\n");
    env_unset("QV_B");

    Process_Options quiet;
    quiet.argv = {"sh", "-c", "echo out; echo err >&2; exit 3"};
    // Discarding both outputs must not affect the exit status, which is still 3.
    quiet.null_output = true;
    auto p = process_spawn(quiet);
    ASSERT_TRUE(p);
    ASSERT_TRUE(process_wait(*p, 5000));
    EXPECT_EQ(p->exit_code, 3);
}

}  // namespace
}  // namespace qv
