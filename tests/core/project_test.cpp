/*
 * Tests a project as the owner of its open files: how it is named, how paths are stored and
 * resolved, how records are added and closed, and how unsaved text and changes on disk are
 * noticed. Records are identified by a uid that panes refer to, with 0 for no file, and keep their
 * address while others are added. The last tests replace the process-wide core hooks to watch what
 * a project calls, so they save the whole set first and put it back at the end.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "core/core_hooks.h"
#include "core/editor.h"
#include "core/pane_tree.h"
#include "core/project.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace qv {
namespace {

TEST(Project, MakeNamesAndFirstFile) {
    // A given name wins; otherwise the last component of the root is used, with a trailing slash
    // ignored. An empty root gives "." and "/" stays as it is, so the name is not empty in these
    // cases.
    struct Case {
        const char* name;
        const char* root;
        const char* want;
    } cases[] = {
        {"", "/home/me/app", "app"}, {"", "/home/me/app/", "app"}, {"", "", "."},
        {"Mine", "/x/app", "Mine"},  {"", "/", "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(project_make(c.name, c.root, "", "", "").name, c.want) << c.root;

    Project folder = project_make("", "/tmp/none", "", "", "");
    EXPECT_TRUE(folder.files.empty());
    EXPECT_EQ(folder.pane_count, 1);
    EXPECT_EQ(folder.panes[0].file_uid, 0u);

    test::Temp_Dir dir;
    dir.write("src/main.c", "int main;\n");
    Project p = project_make("", dir.path, dir.file("src/main.c"), "dev", "opened");
    ASSERT_EQ(p.files.size(), 1u);
    // The path went in absolute and is stored relative to the root, which lets later lookups match
    // either form.
    EXPECT_EQ(p.files[0]->path, "src/main.c");
    EXPECT_EQ(p.files[0]->uid, 1u);
    EXPECT_TRUE(p.files[0]->disk_stamp_valid);
    EXPECT_EQ(p.branch, "dev");
    EXPECT_EQ(p.opened, "opened");
    EXPECT_EQ(p.panes[0].file_uid, 1u);
    EXPECT_EQ(p.next_file_uid, 2u);
    project_destroy(p);
}

TEST(Project, CanonicalPaths) {
    Project p = project_make("", "/work/proj", "", "", "");
    // Being inside the root is decided by whole components after ".." is folded: /work/projects
    // only shares a text prefix with /work/proj, and "..notes" is an ordinary name, not a step
    // upwards. The root itself and paths outside it stay absolute.
    struct Case {
        const char* path;
        const char* want;
    } cases[] = {
        {"/work/proj/a.c", "a.c"},
        {"/work/proj/src/../b.c", "b.c"},
        {"/work/proj/..notes", "..notes"},
        {"/work/proj", "/work/proj"},
        {"/work/projects/x.c", "/work/projects/x.c"},
        {"/work/other/x.c", "/work/other/x.c"},
        {"/etc/hosts", "/etc/hosts"},
        {"rel/x.c", "rel/x.c"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(project_canonical_path(p, c.path), c.want) << c.path;
    Project_File inside;
    inside.path = "a/b.c";
    Project_File outside;
    outside.path = "/etc/hosts";
    Project_File untitled;
    untitled.untitled = true;
    EXPECT_EQ(project_resolve_path_for(&p, &inside), "/work/proj/a/b.c");
    EXPECT_EQ(project_resolve_path_for(&p, &outside), "/etc/hosts");
    // An untitled file has no place on disk, so there is no path to resolve.
    EXPECT_EQ(project_resolve_path_for(&p, &untitled), "");
    EXPECT_EQ(project_resolve_path_for(nullptr, &inside), "");
}

TEST(Project, AddingFilesAndUntitled) {
    test::Temp_Dir dir;
    dir.write("a.txt", "a");
    dir.write("b.txt", "b");
    Project p = project_make("", dir.path, "", "", "");
    Project_File* a = project_add_file(p, dir.file("a.txt"), "");
    Project_File* b = project_add_file(p, dir.file("b.txt"), "c");
    EXPECT_EQ(b->language, "c");
    EXPECT_EQ(p.active_file, 1);
    // Opening a file twice, by absolute or relative path, gives back the existing record and makes
    // it active instead of adding a second one.
    EXPECT_EQ(project_add_file(p, dir.file("a.txt"), ""), a);
    EXPECT_EQ(project_add_file(p, "a.txt", ""), a);
    EXPECT_EQ(p.active_file, 0);
    EXPECT_EQ(project_add_file(p, "", ""), nullptr);
    // Adding a file keeps earlier records where they are (editors point at them).
    for (int i = 0; i < 50; i++) project_add_file(p, "/nowhere/f" + std::to_string(i), "");
    EXPECT_EQ(p.files[0].get(), a);
    EXPECT_EQ(p.files[1].get(), b);

    Project_File* u1 = project_add_untitled(p);
    Project_File* u2 = project_add_untitled(p);
    Project_File* u3 = project_add_untitled(p);
    EXPECT_EQ(u1->untitled_name, "Untitled-1");
    EXPECT_EQ(u2->untitled_name, "Untitled-2");
    EXPECT_EQ(u3->untitled_name, "Untitled-3");
    // Uids 1 and 2 went to a and b and 3 to 52 to the fifty files, so the first untitled one gets
    // 53.
    EXPECT_EQ(u1->uid, 53u);
    EXPECT_EQ(u3->uid, 55u);
    EXPECT_EQ(p.active_file, int64_t(p.files.size()) - 1);
    // Closing a file never reuses its uid or its untitled number.
    ASSERT_TRUE(project_close_file(p, int64_t(p.files.size()) - 1));
    EXPECT_EQ(project_add_untitled(p)->untitled_name, "Untitled-4");
    EXPECT_EQ(p.files.back()->uid, 56u);
    EXPECT_FALSE(project_close_file(p, 999));
    project_destroy(p);
    EXPECT_TRUE(p.files.empty());
}

TEST(Project, UnsavedText) {
    Project p = project_make("", "/tmp", "", "", "");
    Project_File* u = project_add_untitled(p);
    EXPECT_FALSE(project_file_has_unsaved(u));
    Editor e;
    // Attaching gives the record an empty buffer, and an untitled file without text still has
    // nothing to lose.
    ASSERT_EQ(editor_attach_file(e, &p, u, nullptr), Attach_Status::Ok);
    EXPECT_FALSE(project_file_has_unsaved(u));
    // The edit takes two steps: the value returned here has to be handed to editor_finish_edit
    // along with the same text.
    Buffer_Edit be = editor_apply_edit(e, 0, 0, "x", true, true);
    editor_finish_edit(e, be, "x", 1, 1);
    EXPECT_TRUE(project_file_has_unsaved(u));
    u->buffer->modified = false;
    EXPECT_TRUE(project_file_has_unsaved(u));  // untitled with text
    Project_File saved;
    EXPECT_FALSE(project_file_has_unsaved(&saved));
    // This record has no buffer in memory; a path in dirty_buffer is enough to count as unsaved.
    saved.dirty_buffer = "/somewhere/0_0.bin";
    EXPECT_TRUE(project_file_has_unsaved(&saved));
    EXPECT_FALSE(project_file_has_unsaved(nullptr));
    // The editor points at the record's buffer, so it lets go before the project frees its files.
    editor_detach(e);
    project_destroy(p);
}

TEST(Project, DiskStampAndChanges) {
    test::Temp_Dir dir;
    std::string path = dir.write("a.txt", "1234");
    Project_File f;
    EXPECT_FALSE(project_file_disk_changed(&f, path).changed);  // no stamp yet
    project_file_stamp(&f, path);
    ASSERT_TRUE(f.disk_stamp_valid);
    Disk_Check same = project_file_disk_changed(&f, path);
    EXPECT_TRUE(same.examined);
    EXPECT_FALSE(same.changed);
    // Touched with the same size: the modification time tells.
    auto t = std::filesystem::last_write_time(path);
    // The time is moved by hand, so the result does not hang on how finely the file system records
    // writes.
    std::filesystem::last_write_time(path, t + std::chrono::seconds(5));
    Disk_Check touched = project_file_disk_changed(&f, path);
    EXPECT_TRUE(touched.examined);
    EXPECT_TRUE(touched.changed);
    EXPECT_TRUE(f.disk_stamp_valid);  // checking never restamps
    project_file_stamp(&f, path);
    dir.write("a.txt", "123");
    // Puts the time back to the stamped t + 5 after the write, so that only the size, now 3
    // instead of 4, can reveal the change.
    std::filesystem::last_write_time(path, t + std::chrono::seconds(5));
    EXPECT_TRUE(project_file_disk_changed(&f, path).changed);  // size
    remove_file(path);
    Disk_Check gone = project_file_disk_changed(&f, path);
    // A file that cannot be read counts as changed though not examined, and the reason is left in
    // error.
    EXPECT_FALSE(gone.examined);
    EXPECT_TRUE(gone.changed);
    EXPECT_FALSE(gone.error.empty());
    // Stamping a missing file drops the old stamp rather than keeping a stale one.
    project_file_stamp(&f, path);
    EXPECT_FALSE(f.disk_stamp_valid);
    Disk_Check none = project_file_disk_changed(nullptr, path);
    EXPECT_FALSE(none.changed || none.examined);
    EXPECT_FALSE(project_file_disk_changed(&f, "").changed);
}

TEST(Project, Summary) {
    Project_Summary empty = project_summary(nullptr);
    EXPECT_EQ(empty.project, nullptr);
    EXPECT_TRUE(empty.name.empty());
    Project p = project_make("P", "/r", "", "main", "");
    Project_Summary s = project_summary(&p);
    EXPECT_EQ(s.name, "P");
    EXPECT_EQ(s.branch, "main");
    EXPECT_TRUE(s.path.empty());
    EXPECT_TRUE(s.language.empty());
    project_add_file(p, "/r/x.c", "");
    EXPECT_EQ(project_summary(&p).path, "x.c");
    EXPECT_EQ(project_summary(&p).language, "Plain text");
    Core_Hooks saved = core_hooks();
    // An empty answer from this hook makes the summary fall back to "Plain text", as the untitled
    // file below shows.
    core_hooks().language_name = [](std::string_view path, std::string_view) -> std::string_view {
        return path.ends_with(".c") ? "C" : "";
    };
    EXPECT_EQ(project_summary(&p).language, "C");
    project_add_untitled(p);
    EXPECT_EQ(project_summary(&p).language, "Plain text");
    p.active_file = 99;  // clamped
    // Index 99 falls back to the last file, the untitled one, whose path is empty.
    EXPECT_EQ(project_summary(&p).path, "");
    core_hooks() = saved;
    project_destroy(p);
}

// The hook lambdas below capture nothing, so they reach the test's list through this pointer. It
// is valid only while that test runs.
std::vector<std::string>* destroy_calls = nullptr;

TEST(Project, DestroyStopsServicesInOrder) {
    std::vector<std::string> calls;
    destroy_calls = &calls;
    Core_Hooks saved = core_hooks();
    core_hooks().parser_prompt_clear_for = [](Project&) { destroy_calls->push_back("prompt"); };
    core_hooks().lsp_did_close = [](LSP_Client*) { destroy_calls->push_back("did_close"); };
    core_hooks().lsp_stop = [](LSP_Client*) { destroy_calls->push_back("lsp_stop"); };
    core_hooks().project_index_stop = [](Project& p) {
        destroy_calls->push_back("index_stop");
        // Clearing the index is left to the hook, whereas lsp_stop above only logs; the null
        // lsp_client checked at the end is therefore set by project_destroy.
        p.index = nullptr;
    };
    core_hooks().syntax_stop = [](Syntax_State* s) {
        destroy_calls->push_back("syntax_stop " + std::to_string(reinterpret_cast<uintptr_t>(s)));
    };
    Project p = project_make("", "/r", "/r/a", "", "");
    project_add_file(p, "/r/b", "");
    // Small integers stand in for service objects. They are tags to recognise in the log and must
    // never be dereferenced, which holds as the hooks above only print or ignore them.
    p.files[0]->syntax = reinterpret_cast<Syntax_State*>(uintptr_t(16));
    p.files[1]->syntax = reinterpret_cast<Syntax_State*>(uintptr_t(32));
    p.syntax_of_lsp_file = p.files[1]->syntax;
    p.lsp_client = reinterpret_cast<LSP_Client*>(uintptr_t(64));
    p.index = reinterpret_cast<Project_Index*>(uintptr_t(128));

    // Closing one file stops its worker and forgets the project's pointer to it.
    ASSERT_TRUE(project_close_file(p, 1));
    EXPECT_EQ(p.syntax_of_lsp_file, nullptr);
    // Just the closed file's worker is stopped; the client and the index go on serving the
    // project.
    EXPECT_EQ(calls, (std::vector<std::string>{"syntax_stop 32"}));
    calls.clear();
    project_destroy(p);
    // The client hears of the closed document before it is stopped, and the syntax workers go
    // last. Only 16 is left, as 32 was stopped with its file.
    EXPECT_EQ(calls, (std::vector<std::string>{"prompt", "did_close", "lsp_stop", "index_stop", "syntax_stop 16"}));
    EXPECT_EQ(p.lsp_client, nullptr);
    EXPECT_EQ(p.index, nullptr);
    EXPECT_TRUE(p.files.empty());
    EXPECT_TRUE(p.root.empty());
    core_hooks() = saved;
    destroy_calls = nullptr;
}

}  // namespace
}  // namespace qv
