#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "app/project_index.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace qv {
namespace {

// Waits (without asserting on time) until a walk has published or finished.
void wait_idle(Project_Index& index) {
    for (int i = 0; i < 6000; i++) {
        {
            std::lock_guard<std::mutex> g(index.lock);
            if (!index.running) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    FAIL() << "the index never finished its walk";
}

std::vector<std::string> relative(const Project_Index_Snapshot& s, const std::string& root) {
    std::vector<std::string> out;
    for (const auto& p : s.paths) out.push_back(p.substr(root.size() + 1));
    return out;
}

TEST(ProjectIndex, SkipsNamesLinksAndSorts) {
    test::Temp_Dir dir;
    for (const char* f : {"b.c", "a/z.h", "a/b/c.txt", "a.c", "ab", "node_modules/x.js", ".git/HEAD",
                          "build", "src/vendor/lib.c", "src/main.c", ".hidden"})
        dir.write(f, "x");
    ASSERT_EQ(symlink(dir.path.c_str(), dir.file("loop").c_str()), 0);  // a link back to the root
    ASSERT_EQ(symlink("b.c", dir.file("link.c").c_str()), 0);
    std::unique_ptr<Project_Index> index;
    project_index_start(index, dir.path);
    ASSERT_TRUE(index);
    wait_idle(*index);
    Project_Index_Snapshot snap;
    EXPECT_TRUE(project_index_paths_copy(*index, snap));
    EXPECT_EQ(snap.generation, 1);
    std::vector<std::string> want = {".hidden", "a.c", "a/b/c.txt", "a/z.h", "ab", "b.c", "src/main.c"};
    EXPECT_EQ(relative(snap, dir.path), want);
    // Unchanged snapshot: no copy.
    EXPECT_FALSE(project_index_paths_copy(*index, snap));
    project_index_stop(index);
    EXPECT_FALSE(index);
}

TEST(ProjectIndex, RefreshBumpsGenerationOnlyOnChange) {
    test::Temp_Dir dir;
    dir.write("one.txt", "1");
    std::unique_ptr<Project_Index> index;
    project_index_refresh(index, dir.path);  // starts it
    ASSERT_TRUE(index);
    wait_idle(*index);
    EXPECT_EQ(index->generation, 1);
    project_index_refresh(index, dir.path);
    wait_idle(*index);
    EXPECT_EQ(index->generation, 1) << "an unchanged walk publishes nothing new";
    dir.write("a-new.txt", "2");
    project_index_refresh(index, dir.path);
    wait_idle(*index);
    EXPECT_EQ(index->generation, 2);
    Project_Index_Snapshot snap;
    ASSERT_TRUE(project_index_paths_copy(*index, snap));
    EXPECT_EQ(relative(snap, dir.path), (std::vector<std::string>{"a-new.txt", "one.txt"}));
    project_index_stop(index);
}

TEST(ProjectIndex, UnlistableRootPublishesEmptyList) {
    std::unique_ptr<Project_Index> index;
    project_index_start(index, "/nonexistent/qv-root");
    wait_idle(*index);
    Project_Index_Snapshot snap;
    EXPECT_TRUE(project_index_paths_copy(*index, snap));
    EXPECT_EQ(snap.generation, 1);
    EXPECT_TRUE(snap.paths.empty());
    project_index_stop(index);
}

TEST(ProjectIndex, CapsAtTwoHundredThousandAndStopsPromptly) {
    test::Temp_Dir dir;
    for (int d = 0; d < 250; d++) {
        std::string folder = dir.file("d" + std::to_string(d));
        make_dirs(folder);
        for (int f = 0; f < 1000; f++) {
            int fd = open((folder + "/f" + std::to_string(f)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            close(fd);
        }
    }
    std::unique_ptr<Project_Index> index;
    project_index_start(index, dir.path);
    wait_idle(*index);
    Project_Index_Snapshot snap;
    ASSERT_TRUE(project_index_paths_copy(*index, snap));
    EXPECT_EQ(snap.paths.size(), project_index_max_paths);
    EXPECT_TRUE(std::is_sorted(snap.paths.begin(), snap.paths.end()));
    project_index_stop(index);

    // Stopping in the middle of a walk returns and releases everything.
    project_index_start(index, dir.path);
    project_index_stop(index);
    EXPECT_FALSE(index);
}

}  // namespace
}  // namespace qv
