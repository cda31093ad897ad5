// Single-entry operations never replace what is there and never follow links.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/entry_ops.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Covers the three kinds of entry that can occupy a name: a file, a link to nothing and a folder.
// Each must stop both create calls.
TEST(EntryOps, CreateNeverReplacesAnything) {
    test::Temp_Dir d;
    std::string file = d.write("f", "data");
    // A check that follows links would report this name as free, and a create that follows them
    // would make the missing target.
    fs::create_symlink(d.file("missing-target"), d.file("dangling"));
    make_dirs(d.file("dir"));
    for (const std::string& taken : {file, d.file("dangling"), d.file("dir")}) {
        EXPECT_TRUE(path_entry_exists(taken)) << taken;
        EXPECT_FALSE(file_create_new(taken)) << taken;
        EXPECT_FALSE(dir_create(taken)) << taken;
    }
    // The refused create must not have emptied the file either.
    EXPECT_EQ(test::read_file(file), "data");
    EXPECT_FALSE(path_entry_exists(d.file("missing-target"))) << "the dangling link was not followed";
    EXPECT_TRUE(file_create_new(d.file("new")));
    EXPECT_EQ(file_stat(d.file("new"))->size, 0);
    EXPECT_TRUE(dir_create(d.file("newdir")));
    EXPECT_EQ(file_stat(d.file("newdir"))->kind, File_Kind::Directory);
    // Only the last part of the path is created, and the failed call leaves no "no" folder behind.
    EXPECT_FALSE(dir_create(d.file("no/parent"))) << "the parent must exist";
    EXPECT_FALSE(path_entry_exists(d.file("no")));
}

// An ordinary POSIX rename silently replaces an existing file, so both contents are checked after
// the refusal, not just the result.
TEST(EntryOps, RenameRefusesAnExistingTarget) {
    test::Temp_Dir d;
    std::string a = d.write("a", "A"), b = d.write("b", "B");
    std::string err;
    EXPECT_FALSE(path_rename_no_replace(a, b, &err));
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(test::read_file(a), "A");
    EXPECT_EQ(test::read_file(b), "B");
    // The error argument may be left out. A free target name is what makes this call succeed.
    EXPECT_TRUE(path_rename_no_replace(a, d.file("c")));
    EXPECT_FALSE(path_entry_exists(a));
    EXPECT_EQ(test::read_file(d.file("c")), "A");
    make_dirs(d.file("folder/inner"));
    EXPECT_TRUE(path_rename_no_replace(d.file("folder"), d.file("moved")));
    EXPECT_TRUE(path_entry_exists(d.file("moved/inner")));
    EXPECT_FALSE(path_rename_no_replace(d.file("gone"), d.file("x")));
}

TEST(EntryOps, RemoveUnlinksLinksAndNeverFollowsThem) {
    // The second folder is the target of the links, and lies outside everything that gets removed.
    test::Temp_Dir d, outside;
    std::string keep = outside.write("keep.txt", "keep");
    fs::create_directory_symlink(outside.path, d.file("link"));
    d.write("tree/a/b.txt", "b");
    // This link sits two levels down, so it is met during the recursive removal and not as the
    // entry named by the caller.
    fs::create_directory_symlink(outside.path, d.file("tree/a/out"));
    fs::create_symlink(keep, d.file("tree/file-link"));
    EXPECT_TRUE(path_remove_entry(d.file("link")));
    EXPECT_FALSE(path_entry_exists(d.file("link")));
    // A removal that followed links would go from the tree into the outside folder. The file read
    // back below shows that neither the folder links nor the link to the file itself were
    // followed.
    EXPECT_TRUE(path_remove_entry(d.file("tree")));
    EXPECT_FALSE(path_entry_exists(d.file("tree")));
    EXPECT_EQ(test::read_file(keep), "keep");
    EXPECT_FALSE(path_remove_entry(d.file("tree"))) << "nothing there is a failure";
    std::string f = d.write("plain", "p");
    EXPECT_TRUE(path_remove_entry(f));
    EXPECT_FALSE(path_entry_exists(f));
}

}  // namespace
}  // namespace qv
