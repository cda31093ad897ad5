#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/core_hooks.h"
#include "core/project.h"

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

// Walks a tree as an unprivileged user (the superuser reads every folder): in a forked child
// that drops to uid/gid 65534 when the test runs as root. The paths come back one per line.
std::vector<std::string> walk_unprivileged(const std::string& root) {
    int fds[2];
    if (pipe(fds) != 0) return {"pipe failed"};
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        Project_Index index;
        index.root = root;
        std::vector<std::string> list;
        project_index_walk(index, root, list);
        std::sort(list.begin(), list.end());
        for (const auto& p : list) {
            std::string line = p + "\n";
            if (write(fds[1], line.data(), line.size()) != ssize_t(line.size())) _exit(3);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {"child failed"};
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(out.substr(at + root.size() + 1, nl - at - root.size() - 1));
    return lines;
}

TEST(ProjectIndex, UnreadableFoldersAndLinkLoopsAreSkipped) {
    test::Temp_Dir dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    for (const char* f : {"a/ok.c", "a/locked/secret.c", "a/locked/deeper/x.c", "b/no-exec/y.c", "z.c"})
        dir.write(f, "x");
    // Folders that cannot be listed (no read) or entered (no search permission).
    ASSERT_EQ(chmod(dir.file("a/locked").c_str(), 0311), 0);
    ASSERT_EQ(chmod(dir.file("b/no-exec").c_str(), 0644), 0);
    for (const char* d : {"", "/a", "/b"}) chmod((dir.path + d).c_str(), 0755);
    // Loops: a link to its own folder, two links pointing at each other, a link to the parent.
    ASSERT_EQ(symlink(".", dir.file("a/self").c_str()), 0);
    ASSERT_EQ(symlink("ping", dir.file("b/pong").c_str()), 0);
    ASSERT_EQ(symlink("pong", dir.file("b/ping").c_str()), 0);
    ASSERT_EQ(symlink("..", dir.file("a/up").c_str()), 0);
    // A folder that can be listed but not entered still names its files (the listing gives their
    // kinds); one that cannot be listed gives nothing.
    std::vector<std::string> want = {"a/ok.c", "b/no-exec/y.c", "z.c"};
    EXPECT_EQ(walk_unprivileged(dir.path), want);
    // The same tree through the worker thread (as whoever runs the test), which must end.
    std::unique_ptr<Project_Index> index;
    project_index_start(index, dir.path);
    wait_idle(*index);
    EXPECT_EQ(index->generation, 1);
    EXPECT_TRUE(index->ready);
    project_index_stop(index);
}

TEST(ProjectIndex, ProjectFormsUseTheProjectsField) {
    test::Temp_Dir dir;
    dir.write("src/a.c", "x");
    project_index_install_hook();
    Project p = project_make({}, dir.path, {}, {}, {});
    project_index_refresh(p);  // no index yet: starts one
    ASSERT_NE(p.index, nullptr);
    Project_Index* first = p.index;
    project_index_start(p);  // already there: nothing
    EXPECT_EQ(p.index, first);
    wait_idle(*p.index);
    project_index_refresh(p);
    wait_idle(*p.index);
    EXPECT_EQ(p.index, first);
    Project_Index_Snapshot snap;
    ASSERT_TRUE(project_index_paths_copy(*p.index, snap));
    EXPECT_EQ(relative(snap, dir.path), std::vector<std::string>{"src/a.c"});
    // project_destroy stops it through the hook.
    project_destroy(p);
    EXPECT_EQ(p.index, nullptr);
    project_index_stop(p);  // nothing left to stop
}

}  // namespace
}  // namespace qv
