/*
 * Checks that the projects, pane layouts and unsaved texts written by store_session come back
 * through restore_session, also from older versions, damaged input and after failed writes. Tests
 * either fill the project slots in app_state() directly or write a session.json by hand, then call
 * restart on the fixture, because a restore works once per run. Unsaved text lives in a snapshot
 * file named by dirty_buffer until attaching an editor loads it into a Buffer. The autosave tests
 * pass made-up times to session_autosave_update and wait for the worker before they look at the
 * files.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <chrono>
#include <random>
#include <thread>
#include <unistd.h>

#include "core/editor.h"
#include "core/json_file.h"
#include "core/pane_tree.h"
#include "shell_fixture.h"

namespace qv {
namespace {

using test::Shell_Fixture;

// Text of n bytes that differs from every other seed: lines of mixed content, some invalid UTF-8.
std::string sample_text(uint32_t seed, size_t n) {
    // The seed fixes the whole sequence, so a test can build the same text again and a failure
    // repeats.
    std::mt19937 rng(seed);
    std::string s;
    // The last piece may run past n before the cut below; the extra 64 bytes hold the longest
    // piece, so the string does not grow again.
    s.reserve(n + 64);
    static const char* pieces[] = {"int main() {\n", "\treturn 0;\n", "// κόσμε — 世界\n", "\r\n", "\xff\xfe", "x"};
    while (s.size() < n) s += pieces[rng() % 6];
    // The cut can fall inside a multi-byte character. That is fine here, since snapshots have to
    // keep bytes, not valid UTF-8.
    s.resize(n);
    return s;
}

// Gives a file an unsaved text through a real edit.
void edit_file(Project_File& f, const std::string& text) {
    if (!f.buffer) f.buffer = buffer_empty();
    // Replaces the whole content through the ordinary edit call, so the modified flag comes from
    // the edit itself and is not set by hand. A file without a Buffer got an empty one above, and
    // zero bytes are replaced.
    buffer_replace(*f.buffer, 0, buffer_length(f.buffer.get()), text);
    ASSERT_TRUE(f.buffer->modified);
}

// Parses the session file as it is on disk now. A parse failure marks the test failed and returns
// an empty session, so the projects vector can be empty.
Stored_Session read_session() {
    std::string text = test::read_file(session_file_path());
    auto s = session_parse(text);
    EXPECT_TRUE(s.has_value());
    return s ? *s : Stored_Session{};
}

// Every field a restore brings back, for comparing runs.
struct File_View {
    uint64_t uid;
    bool untitled;
    std::string untitled_name, path, language;
    int64_t line, column, offset;
    bool offset_valid;
    int64_t anchor, desired;
    double scroll;
    float scroll_x;
    // Compares member by member, doubles and floats exactly. That works because the test's scroll
    // values, multiples of 1.5 and 12.25, have exact binary forms and must survive the trip
    // through JSON text unchanged.
    bool operator==(const File_View&) const = default;
};

// The braces fill File_View by position, so a new field must go into the same place in both.
// Buffers and snapshot names are left out because the tests check them separately.
std::vector<File_View> files_of(const Project& p) {
    std::vector<File_View> out;
    for (const auto& f : p.files)
        out.push_back({f->uid, f->untitled, f->untitled_name, f->path, f->language, f->cursor_line,
                       f->cursor_column, f->cursor_offset, f->cursor_offset_valid, f->anchor, f->desired_column,
                       f->scroll, f->scroll_x});
    return out;
}

// Compares two projects' split trees and pane views. Differences are recorded without stopping, so
// one run shows all the nodes and panes that differ.
void expect_same_layout(const Project& a, const Project& b) {
    EXPECT_EQ(a.pane_count, b.pane_count);
    EXPECT_EQ(a.pane_node_count, b.pane_node_count);
    EXPECT_EQ(a.pane_root, b.pane_root);
    EXPECT_EQ(a.active_pane, b.active_pane);
    // The capacity bound keeps a wrong node count from indexing past the array.
    for (int64_t i = 0; i < a.pane_node_count && i < project_pane_node_capacity; i++)
        EXPECT_EQ(a.pane_nodes[size_t(i)], b.pane_nodes[size_t(i)]) << "node " << i;
    for (size_t i = 0; i < a.panes.size(); i++) {
        const Project_Pane &x = a.panes[i], &y = b.panes[i];
        EXPECT_EQ(x.used, y.used) << "pane " << i;
        // An unused pane may hold leftover values that mean nothing. If only the other project
        // uses it, the check above has already reported that.
        if (!x.used) continue;
        EXPECT_EQ(x.file_uid, y.file_uid) << "pane " << i;
        EXPECT_EQ(x.cursor, y.cursor);
        EXPECT_EQ(x.anchor, y.anchor);
        EXPECT_EQ(x.desired_column, y.desired_column);
        EXPECT_EQ(x.scroll, y.scroll);
        EXPECT_EQ(x.scroll_x, y.scroll_x);
    }
}

// A project as the running editor left it, kept apart for comparing with the restored one.
struct Expected_Project {
    std::string name, root, branch, opened;
    int64_t active_file;
    uint64_t next_uid;
    int64_t untitled_next;
    std::vector<File_View> files;
    // Only the pane fields are filled in, so this is fit for expect_same_layout and not for
    // reading files or the root.
    Project layout;
    std::map<uint64_t, std::string> unsaved;  // uid -> text
};

// Fills all ten slots, stores, restarts and compares everything with copies taken beforehand. Even
// slots have split panes and odd ones a single pane, so both layouts pass through the same file.
TEST(Session, TenProjectsRoundTripWithSplitsUntitledAndLargeUnsavedBuffers) {
    Shell_Fixture fx;
    App_State& app = app_state();
    std::vector<Expected_Project> want(10);
    for (int s = 0; s < 10; s++) {
        std::string root = fx.folder(fmt::format("proj{}", s));
        for (int k = 0; k < 3; k++) fx.work.write(fmt::format("proj{}/src/f{}.c", s, k), "int x;\n");
        // Only slot 4 passes a name. For the others the name that project_make settled on is
        // recorded below and must come back.
        Project p = project_make(s == 4 ? "named" : "", root, root + "/src/f0.c", "main", "2026-12-19T03:00");
        project_add_file(p, "src/f1.c", "c");
        project_add_file(p, root + "/src/f2.c", {});
        project_add_file(p, fx.work.file("outside.txt"), {});  // outside the root: absolute
        // The pointer stays good when the next file is added: files holds smart pointers, and
        // growing the vector moves only those.
        Project_File* u1 = project_add_untitled(p);
        project_add_untitled(p);  // empty untitled: nothing to keep
        u1->untitled_name = "Untitled-1";
        // Carets of every kind.
        for (size_t i = 0; i < p.files.size(); i++) {
            Project_File& f = *p.files[i];
            f.cursor_line = int64_t(i) + s;
            f.cursor_column = 3;
            f.cursor_offset = 100 + int64_t(i);
            f.cursor_offset_valid = i % 2 == 0;
            f.anchor = 7 * int64_t(i);
            f.desired_column = int64_t(i);
            f.scroll = 1.5 * double(i);
            f.scroll_x = 12.25f * float(i);
        }
        // Unsaved buffers: a few MB in some projects, small ones elsewhere.
        size_t big = s < 3 ? size_t(2 + s) << 20 : 4096;
        // Slots 0, 1 and 2 get 2, 3 and 4 MiB here, the others 4096 bytes. The seeds s * 31 + 1
        // and s * 31 + 2 never coincide, so a snapshot restored into the wrong file or slot fails
        // the comparison.
        want[size_t(s)].unsaved[p.files[1]->uid] = sample_text(uint32_t(s * 31 + 1), big);
        want[size_t(s)].unsaved[u1->uid] = sample_text(uint32_t(s * 31 + 2), 1000 + size_t(s));
        edit_file(*p.files[1], want[size_t(s)].unsaved[p.files[1]->uid]);
        edit_file(*u1, want[size_t(s)].unsaved[u1->uid]);
        // A saved buffer: no snapshot.
        test::put_text(*p.files[0], "int x;\n");
        // Split panes: pane 0 | (pane 1 / pane 2), pane 1 on another file.
        if (s % 2 == 0) {
            auto a = project_split_pane(p, 0, 0);
            ASSERT_TRUE(a);
            p.panes[size_t(*a)].file_uid = p.files[2]->uid;
            p.panes[size_t(*a)].cursor = 5;
            p.panes[size_t(*a)].scroll = 2;
            p.panes[size_t(*a)].scroll_x = 3.5f;
            // Splitting the new pane again puts one split inside the other, so the stored tree has
            // two splits and three leaves.
            auto b = project_split_pane(p, *a, 1);
            ASSERT_TRUE(b);
            p.panes[size_t(*b)].file_uid = u1->uid;
            p.active_pane = *a;
        }
        // This has to agree with the active pane: a restore makes the active pane's file the
        // active one, so a mismatch would come back as a different number.
        p.active_file = s % 2 == 0 ? 2 : 0;  // the active pane's file
        // Everything is copied before p is moved into its slot; after the move p must not be read.
        Expected_Project& w = want[size_t(s)];
        w.name = p.name;
        w.root = p.root;
        w.branch = p.branch;
        w.opened = p.opened;
        w.active_file = p.active_file;
        w.next_uid = p.next_file_uid;
        w.untitled_next = p.untitled_next;
        w.files = files_of(p);
        w.layout.panes = p.panes;
        w.layout.pane_nodes = p.pane_nodes;
        w.layout.pane_node_count = p.pane_node_count;
        w.layout.pane_root = p.pane_root;
        w.layout.pane_count = p.pane_count;
        w.layout.active_pane = p.active_pane;
        app.projects[size_t(s)] = std::move(p);
        app.project_used[size_t(s)] = 1;
    }
    // Not slot 0, because a restore without a usable active project falls back to the first used
    // slot and would hide a lost value.
    app.active_slot = 6;
    ASSERT_TRUE(store_session());

    // The file as written: compact, version 4, slot 0 without "slot", panes without "path".
    std::string text = test::read_file(session_file_path());
    // The search covers strings as well, so it relies on no path, name or language in this session
    // containing a space.
    EXPECT_EQ(text.find_first_of(" \n\t"), std::string::npos) << "no whitespace outside strings";
    Json j = *json_parse_lenient(text);
    EXPECT_EQ(j["version"], 4);
    EXPECT_EQ(j["active_project"], 6);
    EXPECT_FALSE(j["projects"][0].contains("slot"));
    EXPECT_EQ(j["projects"][1]["slot"], 1);
    for (const auto& pj : j["projects"])
        for (const auto& pane : pj["panes"]) EXPECT_FALSE(pane.contains("path"));

    fx.restart();
    EXPECT_TRUE(app.session_existed);
    ASSERT_TRUE(restore_session());
    EXPECT_TRUE(app.session_restored);
    EXPECT_TRUE(app.rebuild_home);
    EXPECT_EQ(app.active_slot, 6);
    // The first restore has used up this run's chance. A second one must not replace projects that
    // may have been edited since.
    EXPECT_FALSE(restore_session()) << "once per run";
    for (int s = 0; s < 10; s++) {
        SCOPED_TRACE(s);
        ASSERT_TRUE(fx.used(s));
        Project& p = fx.slot(s);
        const Expected_Project& w = want[size_t(s)];
        EXPECT_EQ(p.name, w.name);
        EXPECT_EQ(p.root, w.root);
        EXPECT_EQ(p.branch, w.branch);
        EXPECT_EQ(p.opened, w.opened);
        EXPECT_EQ(p.active_file, w.active_file);
        EXPECT_EQ(p.next_file_uid, w.next_uid);
        EXPECT_EQ(p.untitled_next, w.untitled_next);
        EXPECT_EQ(files_of(p), w.files);
        expect_same_layout(p, w.layout);
        // Unsaved text: named snapshots in buffers/, loaded lazily by the editor, byte for byte.
        for (auto& f : p.files) {
            // The active slot's project may already be on screen, and the files in its panes then
            // have their snapshots loaded. Only for those is a Buffer allowed at this point.
            bool shown = false;
            if (File_Screen* fs = file_screen_state(app_state().file_screen); fs && fs->summary.project == &p)
                for (File_Pane& pane : fs->panes) shown |= pane.editor.file == f.get();
            EXPECT_TRUE(!f->buffer || shown) << "snapshots load when first shown";
            auto it = w.unsaved.find(f->uid);
            // Files without recorded text are the saved one, those never opened and the empty
            // untitled one; none of them may name a snapshot.
            if (it == w.unsaved.end()) {
                EXPECT_EQ(f->dirty_buffer, "") << f->path;
                continue;
            }
            // The name is made of slot and uid: slot 3 and uid 2 give buffers/3_2.bin.
            EXPECT_EQ(f->dirty_buffer, fmt::format("{}/buffers/{}_{}.bin", fx.state.path, s, f->uid));
            // Attaching an editor is what loads the snapshot. The Buffer must come back marked as
            // modified, or the next store would take the text for saved and drop the snapshot.
            Editor e;
            ASSERT_EQ(editor_attach_file(e, &p, f.get(), nullptr), Attach_Status::Ok);
            ASSERT_TRUE(f->buffer);
            EXPECT_TRUE(f->buffer->modified);
            // Compared inside EXPECT_TRUE so that a mismatch prints the short message and not
            // megabytes of text.
            EXPECT_TRUE(buffer_snapshot(*f->buffer) == it->second) << "snapshot text differs";
            editor_detach(e);
        }
    }
}

TEST(Session, SnapshotNamesAreStableAndStaleOnesGoOnlyAfterTheSessionIsWritten) {
    Shell_Fixture fx;
    App_State& app = app_state();
    std::string root = fx.folder("p");
    fx.work.write("p/a.txt", "on disk\n");
    Project p = project_make({}, root, root + "/a.txt", {}, {});
    project_add_file(p, root + "/b.txt", {});
    edit_file(*p.files[0], "edited a\n");
    edit_file(*p.files[1], "edited b\n");
    app.projects[5] = std::move(p);
    app.project_used[5] = 1;
    app.active_slot = 5;
    ASSERT_TRUE(store_session());
    // Copied as strings, because the project objects are replaced at every restart below while
    // these paths are followed through all the runs.
    std::string snap_a = fx.slot(5).files[0]->dirty_buffer;
    std::string snap_b = fx.slot(5).files[1]->dirty_buffer;
    EXPECT_EQ(snap_b, fx.state.path + "/buffers/5_" + std::to_string(fx.slot(5).files[1]->uid) + ".bin");
    EXPECT_EQ(test::read_file(snap_a), "edited a\n");

    // Reopen, touch nothing, quit: the same names.
    fx.restart();
    ASSERT_TRUE(restore_session());
    // Slot and uid are the same as before and both texts are still unsaved, so the store arrives
    // at the same paths.
    ASSERT_TRUE(store_session());
    EXPECT_EQ(fx.slot(5).files[0]->dirty_buffer, snap_a);
    EXPECT_EQ(test::read_file(snap_a), "edited a\n");

    // Reopen, save a.txt, quit: its snapshot is gone, b's stays.
    fx.restart();
    ASSERT_TRUE(restore_session());
    Editor e;
    ASSERT_EQ(editor_attach_file(e, &fx.slot(5), fx.slot(5).files[0].get(), nullptr), Attach_Status::Ok);
    // Saving writes the text into a.txt. The snapshot's absence is checked after the store that
    // follows, when the session no longer needs it.
    ASSERT_TRUE(editor_save(e));
    editor_detach(e);
    ASSERT_TRUE(store_session());
    EXPECT_FALSE(file_stat(snap_a));
    EXPECT_EQ(test::read_file(snap_b), "edited b\n");
    EXPECT_EQ(test::read_file(root + "/a.txt"), "edited a\n");

    // A buffer whose text is saved (the snapshot still named) loses its snapshot at the store,
    // but only once the new session file is in place: with session.json unwritable the old
    // session still names the snapshot, so it stays.
    fx.restart();
    ASSERT_TRUE(restore_session());
    Project_File& fb = *fx.slot(5).files[1];
    test::put_text(fb, "edited b\n");  // as if written out by another route
    remove_file(session_file_path());
    // make_dirs creates session.json itself as a folder with one entry, and a file cannot be
    // renamed over a folder. Unlike removed permissions, this also fails for root.
    make_dirs(session_file_path() + "/blocker");  // a folder where the file goes: the rename fails
    EXPECT_FALSE(store_session());
    EXPECT_EQ(test::read_file(snap_b), "edited b\n") << "deleted before the session was in place";
    // With the obstacle gone the same run can store again, and now the stale snapshot is deleted.
    remove_tree(session_file_path());
    ASSERT_TRUE(store_session());
    EXPECT_FALSE(file_stat(snap_b));
}

// Builds three ways for two files to meet at one snapshot name: a name taken over from another
// uid, uids claimed twice, and a file on disk that no session entry names.
TEST(Session, TwoFilesNeverShareASnapshot) {
    Shell_Fixture fx;
    App_State& app = app_state();
    std::string root = fx.folder("p");
    std::string buffers = fx.state.path + "/buffers";
    make_dirs(buffers);
    // A file restored from elsewhere names 0_2.bin, the name the new file of uid 2 would take.
    fx.state.write("buffers/0_2.bin", "text of the first file");
    // A doubled brace is fmt's escape for a single one in the JSON; {0} is the project root and
    // {1} the buffers folder.
    std::string session = fmt::format(
        R"({{"version":4,"active_project":0,"projects":[{{"name":"p","root":"{0}","files":[)"
        R"({{"uid":1,"path":"one.txt","dirty_buffer":"{1}/0_2.bin"}},)"
        R"({{"uid":1,"path":"two.txt"}},)"  // a second file claiming uid 1
        R"({{"uid":7,"untitled":true,"untitled_name":"Untitled-1"}},)"
        R"({{"uid":7,"untitled":true,"untitled_name":"Untitled-2"}}]}}]}})",
        root, buffers);
    fx.state.write("session.json", session);
    fx.restart();
    ASSERT_TRUE(restore_session());
    Project& p = fx.slot(0);
    ASSERT_EQ(p.files.size(), 4u);
    std::set<uint64_t> uids;
    // The repeated claims to uid 1 and uid 7 must have been given new uids, since snapshot names
    // are built from them.
    for (auto& f : p.files) uids.insert(f->uid);
    EXPECT_EQ(uids.size(), 4u) << "uids stay unique";
    // Unsaved text in the three files without a buffer-less snapshot.
    for (size_t i = 1; i < 4; i++) edit_file(*p.files[i], "text " + std::to_string(i));
    // A leftover that no file names (from an earlier crash) is not written over either.
    std::string leftover = fx.state.write("buffers/0_7.bin", "leftover");
    ASSERT_TRUE(store_session());
    EXPECT_EQ(test::read_file(leftover), "leftover");
    // The third file kept uid 7, so its plain name would be 0_7.bin. The leftover occupies that,
    // and the store adds "-1" to get a free name.
    EXPECT_EQ(p.files[2]->dirty_buffer, buffers + "/0_7-1.bin");
    std::set<std::string> names;
    for (auto& f : p.files) names.insert(f->dirty_buffer);
    EXPECT_EQ(names.size(), 4u);
    // The first file is shown in the restored pane, so its snapshot was loaded and is written
    // again under the file's own name; its text is kept byte for byte.
    EXPECT_EQ(test::read_file(p.files[0]->dirty_buffer), "text of the first file");
    for (size_t i = 1; i < 4; i++) EXPECT_EQ(test::read_file(p.files[i]->dirty_buffer), "text " + std::to_string(i));
}

// The snapshot path comes from a file on disk and could name any file. A path that does not lead
// to a file inside buffers/ must be dropped on restore, before anything reads, writes or deletes
// it.
TEST(Session, SnapshotPathsOutsideTheBuffersFolderAreNeverReadOrDeleted) {
    Shell_Fixture fx;
    std::string root = fx.folder("p");
    std::string victim = fx.work.write("victim.txt", "precious");
    fx.work.write("p/a.txt", "disk text");
    make_dirs(fx.state.path + "/buffers");
    // Besides a plain outside path there are a relative one, paths that begin with the buffers
    // folder and climb out again, and the folder itself in three spellings. A comparison of the
    // leading text alone would let the climbing ones through.
    for (std::string dirty : {victim, fx.state.path + "/buffers/../../" + path_file_name(fx.work.path) + "/victim.txt", std::string("victim.txt"),
                              fx.state.path + "/buffers", fx.state.path + "/buffers/", fx.state.path + "/buffers/.",
                              fx.state.path + "/buffers/x/../../victim.txt"}) {
        SCOPED_TRACE(dirty);
        Json pj = {{"name", "p"}, {"root", root}, {"dirty_buffer", dirty}, {"file", "a.txt"}};
        Json fj = {{"uid", 1}, {"path", "a.txt"}, {"dirty_buffer", dirty}};
        // Version 1 keeps the snapshot path on the project and version 4 on each file, so both
        // places are tried.
        for (bool v1 : {false, true}) {
            Json proj = pj;
            if (!v1) proj["files"] = Json::array({fj});
            Json s = {{"version", v1 ? 1 : 4}, {"active_project", 0}, {"projects", Json::array({proj})}};
            fx.state.write("session.json", s.dump());
            fx.restart();
            ASSERT_TRUE(restore_session());
            Project& p = fx.slot(0);
            ASSERT_EQ(p.files.size(), 1u);
            EXPECT_EQ(p.files[0]->dirty_buffer, "");
            Editor e;
            ASSERT_EQ(editor_attach_file(e, &p, p.files[0].get(), nullptr), Attach_Status::Ok);
            // With the snapshot name dropped, attaching falls back to the text on disk.
            EXPECT_EQ(buffer_snapshot(*p.files[0]->buffer), "disk text");
            editor_detach(e);
            ASSERT_TRUE(store_session());
            // Storing and closing are the steps that delete snapshots, so the victim is checked
            // after both.
            ASSERT_TRUE(app_close_project(0));
            EXPECT_EQ(test::read_file(victim), "precious");
        }
    }
}

TEST(Session, RestoredPaneTreesThatAreNotTreesBecomeOnePane) {
    struct Case {
        const char* name;
        const char* nodes;
        int64_t root;
        // How many pane entries are written to the file, apart from how many the nodes refer to.
        int panes;
    };
    // In the cycle case node 0 leads to node 1, which leads back to node 0; a walk that does not
    // remember visited nodes would not end. In the shared case node 1 is both children of node 0,
    // so one pane would be shown twice.
    const Case cases[] = {
        {"root outside the nodes", R"([{"kind":0,"pane":0}])", 3, 1},
        {"negative root", R"([{"kind":0,"pane":0}])", -1, 1},
        {"child outside", R"([{"kind":1,"first":1,"second":9},{"kind":0,"pane":0}])", 0, 1},
        {"negative child", R"([{"kind":1,"first":-1,"second":1},{"kind":0,"pane":0}])", 0, 1},
        {"self loop", R"([{"kind":1,"first":0,"second":1},{"kind":0,"pane":0}])", 0, 1},
        {"cycle", R"([{"kind":1,"first":1,"second":2},{"kind":1,"first":0,"second":2},{"kind":0,"pane":1}])", 0, 2},
        {"shared child", R"([{"kind":1,"first":1,"second":1},{"kind":0,"pane":0}])", 0, 2},
        {"leaf on pane 9", R"([{"kind":0,"pane":9}])", 0, 1},
        {"leaf on a pane not stored", R"([{"kind":1,"first":1,"second":2},{"kind":0,"pane":0},{"kind":0,"pane":5}])",
         0, 2},
        {"pane left out of the tree", R"([{"kind":0,"pane":0}])", 0, 3},
        {"unknown kind", R"([{"kind":7,"pane":0}])", 0, 1},
        {"huge index", R"([{"kind":1,"first":9223372036854775807,"second":1},{"kind":0,"pane":0}])", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shell_Fixture fx;
        std::string root = fx.folder("p");
        std::string panes = "[";
        // The stored panes have the caret at 4 while file 2 itself has it at 3. A caret of 3 after
        // the restore therefore proves that the pane was built from the file and not kept from the
        // broken layout.
        for (int i = 0; i < c.panes; i++) panes += std::string(i ? "," : "") + R"({"file_uid":2,"cursor":4})";
        panes += "]";
        std::string text = fmt::format(
            R"({{"version":3,"active_project":0,"projects":[{{"name":"p","root":"{}","active_file":1,)"
            R"("files":[{{"uid":1,"path":"a.c"}},{{"uid":2,"path":"b.c","cursor_offset":3,"cursor_offset_valid":true}}],)"
            R"("panes":{},"pane_nodes":{},"pane_root":{},"active_pane":0}}]}})",
            root, panes, c.nodes, c.root);
        fx.state.write("session.json", text);
        fx.restart();
        ASSERT_TRUE(restore_session());
        Project& p = fx.slot(0);
        // One bad node is enough to discard the stored layout as a whole; no part of the tree is
        // kept.
        EXPECT_EQ(p.pane_count, 1);
        EXPECT_EQ(p.pane_node_count, 1);
        EXPECT_EQ(p.pane_root, 0);
        EXPECT_EQ(p.active_pane, 0);
        EXPECT_EQ(p.panes[0].file_uid, 2u) << "the single pane shows the active file";
        EXPECT_EQ(p.panes[0].cursor, 3);
        for (size_t i = 1; i < p.panes.size(); i++) EXPECT_FALSE(p.panes[i].used);
    }
}

TEST(Session, OlderLayoutsRestore) {
    Shell_Fixture fx;
    std::string r0 = fx.folder("a"), r1 = fx.folder("b"), r2 = fx.folder("c");
    make_dirs(fx.state.path + "/buffers");
    fx.state.write("buffers/0_0.bin", "snapshot of one");

    // Version 1: one file per project, slots in order.
    fx.state.write("session.json",
                   fmt::format(R"({{"version":1,"active_project":1,"projects":[)"
                               R"({{"name":"a","root":"{0}","file":"{0}/one.c","cursor_line":4,"cursor_column":2,)"
                               R"("scroll":1.5,"dirty_buffer":"{3}/buffers/0_0.bin"}},)"
                               R"({{"name":"b","root":"{1}","file":"two.c"}},)"
                               R"({{"name":"empty","root":"{2}"}},)"
                               R"({{"name":"c","root":"{2}","file":"three.c"}}]}})",
                               r0, r1, r2, fx.state.path));
    fx.restart();
    ASSERT_TRUE(restore_session());
    // In version 1 the position in the list is the slot. The third entry has no file and leaves
    // slot 2 unused, but the fourth still lands in slot 3.
    ASSERT_TRUE(fx.used(0) && fx.used(1) && !fx.used(2) && fx.used(3));
    EXPECT_EQ(app_state().active_slot, 1);
    ASSERT_EQ(fx.slot(0).files.size(), 1u);
    const Project_File& one = *fx.slot(0).files[0];
    // The stored path was absolute and lies under the root, so it comes back relative to it.
    EXPECT_EQ(one.path, "one.c");
    EXPECT_EQ(one.cursor_line, 4);
    EXPECT_EQ(one.cursor_column, 2);
    EXPECT_EQ(one.scroll, 1.5);
    // Version 1 stored only line and column, so the byte offset must not be taken as valid.
    EXPECT_FALSE(one.cursor_offset_valid);
    EXPECT_EQ(one.dirty_buffer, fx.state.path + "/buffers/0_0.bin");
    EXPECT_EQ(fx.slot(0).panes[0].file_uid, one.uid);
    EXPECT_EQ(fx.slot(3).files[0]->path, "three.c");

    // Version 0 reads like version 1.
    fx.state.write("session.json",
                   fmt::format(R"({{"version":0,"projects":[{{"name":"a","root":"{}","file":"x.c"}}]}})", r0));
    fx.restart();
    ASSERT_TRUE(restore_session());
    EXPECT_EQ(fx.slot(0).files[0]->path, "x.c");
    EXPECT_EQ(app_state().active_slot, 0) << "no active project: the first used slot";

    // Version 2: slots; two claim slot 3, the second gets the lowest free one; panes are ignored.
    fx.state.write("session.json",
                   fmt::format(R"({{"version":2,"active_project":3,"projects":[)"
                               R"({{"slot":3,"name":"a","root":"{0}","active_file":1,"files":[{{"path":"p.c"}},)"
                               R"({{"path":"q.c","cursor_offset":9,"cursor_offset_valid":true,"anchor":0}}],)"
                               R"("panes":[{{"file_uid":1}},{{"file_uid":1}}],"pane_nodes":[{{"kind":1,"first":1,"second":2}},)"
                               R"({{"pane":0}},{{"pane":1}}]}},)"
                               R"({{"slot":3,"name":"b","root":"{1}","files":[{{"path":"r.c"}}]}},)"
                               R"({{"slot":12,"name":"c","root":"{2}","files":[{{"untitled":true}}]}}]}})",
                               r0, r1, r2));
    fx.restart();
    ASSERT_TRUE(restore_session());
    EXPECT_EQ(fx.slot(3).name, "a");
    // The first claim to slot 3 wins. Project b moves to slot 0, the lowest free one, and c, whose
    // slot 12 is out of range, then gets slot 1.
    EXPECT_EQ(fx.slot(0).name, "b");
    EXPECT_EQ(fx.slot(1).name, "c");
    // An untitled file stored without a name is given the first number, and the project's counter
    // moves on to 2 so that the next one does not repeat it.
    EXPECT_EQ(fx.slot(1).files[0]->untitled_name, "Untitled-1");
    EXPECT_EQ(fx.slot(1).untitled_next, 2);
    const Project& a = fx.slot(3);
    EXPECT_EQ(a.pane_count, 1) << "version 2 had no panes";
    // The stored panes name uid 1, but the single pane follows active_file 1, which is q.c.
    EXPECT_EQ(a.panes[0].file_uid, a.files[1]->uid);
    EXPECT_EQ(a.panes[0].cursor, 9);
    EXPECT_EQ(a.panes[0].anchor, 9) << "a saved anchor of 0 is the caret";
    EXPECT_TRUE(a.panes[0].view_valid);

    // Version 3: panes by path when "file_uid" is absent; an unknown uid gives an empty pane.
    fx.state.write("session.json",
                   fmt::format(R"({{"version":3,"active_project":0,"projects":[{{"name":"a","root":"{0}",)"
                               R"("files":[{{"uid":4,"path":"m.c"}},{{"uid":9,"path":"n.c"}}],)"
                               R"("panes":[{{"path":"n.c","cursor":2}},{{"file_uid":77}}],)"
                               R"("pane_nodes":[{{"kind":1,"axis":1,"first":1,"second":2}},{{"pane":0}},{{"pane":1}}],)"
                               R"("pane_root":0,"active_pane":0}}]}})",
                               r0));
    fx.restart();
    ASSERT_TRUE(restore_session());
    const Project& v3 = fx.slot(0);
    EXPECT_EQ(v3.pane_count, 2);
    // One split and two leaves. The leaf entries have no "kind" and are still read as leaves.
    EXPECT_EQ(v3.pane_node_count, 3);
    EXPECT_EQ(v3.pane_nodes[0].axis, 1);
    EXPECT_EQ(v3.panes[0].file_uid, 9u);
    EXPECT_TRUE(v3.panes[0].view_valid);
    // No file has uid 77. The pane stays in the layout but shows nothing, so its view is not valid
    // either.
    EXPECT_EQ(v3.panes[1].file_uid, 0u);
    EXPECT_FALSE(v3.panes[1].view_valid);
    EXPECT_EQ(v3.active_file, 1) << "the active pane's file becomes active";
    // One more than the highest uid in use, 9, so a new file cannot collide with a restored one.
    EXPECT_EQ(v3.next_file_uid, 10u);
}

// Feeds one damaged session after another to the restore. The expected count says how many
// projects survive, since a bad entry or field should cost no more than itself while an unreadable
// file costs everything.
TEST(Session, BadFilesStartCleanAndRestoreWhatIsValid) {
    struct Case {
        const char* name;
        std::string text;
        int restored;  // projects expected
    };
    Shell_Fixture fx;
    std::string root = fx.folder("p");
    std::string user_file = fx.work.write("p/keep.c", "user text");
    std::string good = fmt::format(R"({{"name":"p","root":"{}","files":[{{"path":"keep.c"}}]}})", root);
    // Version 5 is refused as a whole, while 1e300 in the version field still restores its
    // project. In the case with mixed types only the object among 7, "x", null and the good
    // project counts.
    const Case cases[] = {
        {"empty", "", 0},
        {"truncated", fmt::format(R"({{"version":4,"projects":[{})", good).substr(0, 40), 0},
        {"not an object", "[1,2,3]", 0},
        {"garbage", "\x01\x02\xff{{{", 0},
        {"version 5", fmt::format(R"({{"version":5,"projects":[{}]}})", good), 0},
        {"huge version", fmt::format(R"({{"version":1e300,"projects":[{}]}})", good), 1},
        {"projects of the wrong type", R"({"version":4,"projects":{"a":1}})", 0},
        {"project of the wrong type", fmt::format(R"({{"version":4,"projects":[7,"x",null,{}]}})", good), 1},
        {"wrong types inside",
         fmt::format(R"({{"version":4,"active_project":"0","projects":[{{"slot":"2","name":5,"root":"{}",)"
                     R"("active_file":-99,"next_file_uid":-5,"untitled_next":"x","files":[{{"uid":"x","path":"keep.c",)"
                     R"("cursor_line":"a","scroll":"b","scroll_x":1e300,"dirty_buffer":7}},{{"untitled":1}}],)"
                     R"("panes":"x","pane_nodes":5,"pane_root":"q"}}]}})",
                     root),
         1},
        {"huge numbers",
         fmt::format(R"({{"version":4,"active_project":18446744073709551615,"projects":[{{"slot":-9223372036854775808,)"
                     R"("name":"p","root":"{}","active_file":9223372036854775807,"next_file_uid":18446744073709551615,)"
                     R"("untitled_next":9223372036854775807,"files":[{{"uid":18446744073709551615,"path":"keep.c",)"
                     R"("cursor_offset":-9223372036854775808,"anchor":9223372036854775807,"scroll":1e308}},)"
                     R"({{"uid":18446744073709551614,"untitled":true}}],"active_pane":-5}}]}})",
                     root),
         1},
        {"huge pane fields",
         fmt::format(R"({{"version":4,"projects":[{{"name":"p","root":"{}","files":[{{"uid":1,"path":"keep.c"}}],)"
                     R"("panes":[{{"file_uid":1,"scroll":1e19,"cursor":9223372036854775807,"scroll_x":3e38,)"
                     R"("desired_column":-9223372036854775808}}],"pane_nodes":[{{"kind":0,"pane":0}}]}}]}})",
                     root),
         1},
        {"negative indexes",
         fmt::format(R"({{"version":4,"active_project":-3,"projects":[{{"slot":-1,"name":"p","root":"{}","active_file":-1,)"
                     R"("files":[{{"path":"keep.c"}}],"panes":[{{"file_uid":1}}],"pane_nodes":[{{"pane":-1}}],)"
                     R"("pane_root":-1,"active_pane":-1}}]}})",
                     root),
         1},
        {"eleven projects", [&] {
             // Built by a lambda called on the spot. There are ten slots, so the eleventh project
             // finds none free and is dropped.
             std::string s = R"({"version":4,"projects":[)";
             for (int i = 0; i < 11; i++) s += (i ? "," : "") + good;
             return s + "]}";
         }(), 10},
        {"empty roots", R"({"version":4,"projects":[{"name":"x","root":"","files":[{"path":"/etc/passwd"}]}]})", 0},
        {"deep nesting", std::string(100000, '[') + std::string(100000, ']'), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, because the store at the end of the previous one has
        // replaced the file.
        fx.state.write("session.json", c.text);
        fx.restart();
        bool any = restore_session();
        int used = 0;
        for (int s = 0; s < 10; s++) used += fx.used(s) ? 1 : 0;
        EXPECT_EQ(used, c.restored);
        EXPECT_EQ(any, c.restored > 0);
        EXPECT_EQ(app_state().session_restored, c.restored > 0);
        if (c.restored == 0) {
            EXPECT_EQ(app_state().active_slot, -1);
        }
        for (int s = 0; s < 10; s++) {
            if (!fx.used(s)) continue;
            Project& p = fx.slot(s);
            EXPECT_GE(p.active_file, 0);
            // The max lets a project without files keep active_file 0, which would otherwise fail
            // against a size of 0.
            EXPECT_LT(p.active_file, std::max<int64_t>(int64_t(p.files.size()), 1));
            EXPECT_GE(p.active_pane, 0);
            // The restored tree must lead from its root to at least one leaf, whatever nodes the
            // file held.
            EXPECT_TRUE(pane_tree_first_leaf(p, p.pane_root) >= 0);
            for (auto& f : p.files) {
                // The huge case stores uid 18446744073709551615, the largest 64-bit value, and no
                // next uid can be above that. The check can hold only if the restore gave that
                // file another uid.
                EXPECT_LT(f->uid, p.next_file_uid);
                Editor e;
                // The status is ignored on purpose: some of these files have nothing on disk. What
                // matters is that extreme carets and scroll values survive attach and detach.
                editor_attach_file(e, &p, f.get(), &p.panes[0]);
                editor_detach(e);
            }
            store_session();
        }
        EXPECT_EQ(test::read_file(user_file), "user text");
    }
}

// Covers a run in which the stored session is never resumed. Its projects have to be carried into
// the file the new run writes, or the old unsaved text would have nothing pointing to it.
TEST(Session, ASessionNeverRestoredKeepsItsProjectsAndSnapshots) {
    Shell_Fixture fx;
    App_State& app = app_state();
    std::string old_root = fx.folder("old"), new_root = fx.folder("new");
    make_dirs(fx.state.path + "/buffers");
    std::string old_snap = fx.state.write("buffers/0_1.bin", "unsaved work of the last run");
    fx.state.write("session.json",
                   fmt::format(R"({{"version":4,"active_project":0,"projects":[{{"name":"old","root":"{}",)"
                               R"("files":[{{"uid":1,"path":"o.c","dirty_buffer":"{}"}}]}}]}})",
                               old_root, old_snap));
    fx.restart();
    ASSERT_TRUE(app.session_existed);
    // The user opens another folder instead of resuming, edits and quits.
    ASSERT_TRUE(app_open_folder_now(new_root));
    // The new project takes slot 0, the slot the old session's project also claims, which sets up
    // both the slot and the snapshot name conflict.
    EXPECT_EQ(app.active_slot, 0);
    Project_File* f = project_add_file(fx.slot(0), new_root + "/n.c", {});
    edit_file(*f, "new work");
    ASSERT_TRUE(store_session());
    // The first store has already rewritten session.json, so the old project has to be carried
    // over once more and not treated as stale.
    ASSERT_TRUE(store_session()) << "a second store in the same run keeps them too";
    EXPECT_EQ(test::read_file(old_snap), "unsaved work of the last run");
    EXPECT_EQ(f->dirty_buffer, fx.state.path + "/buffers/0_1-1.bin") << "the old snapshot's name is taken";

    Stored_Session s = read_session();
    ASSERT_EQ(s.projects.size(), 2u);
    fx.restart();
    ASSERT_TRUE(restore_session());
    ASSERT_TRUE(fx.used(0) && fx.used(1));
    EXPECT_EQ(fx.slot(0).root, new_root);
    // The new project holds slot 0, so the old one comes back in slot 1.
    EXPECT_EQ(fx.slot(1).root, old_root);
    // The snapshot keeps the name 0_1.bin although its project is now in slot 1: names are read
    // from the session, not worked out again from the slot.
    EXPECT_EQ(fx.slot(1).files[0]->dirty_buffer, old_snap);
}

TEST(Session, SnapshotWriteFailureKeepsThePreviousSnapshot) {
    Shell_Fixture fx;
    App_State& app = app_state();
    std::string root = fx.folder("p");
    Project p = project_make({}, root, root + "/a.c", {}, {});
    edit_file(*p.files[0], "first");
    app.projects[0] = std::move(p);
    app.project_used[0] = 1;
    ASSERT_TRUE(store_session());
    std::string snap = fx.slot(0).files[0]->dirty_buffer;
    // The snapshot folder cannot take files any more.
    std::string buffers = fx.state.path + "/buffers";
    // Moving the folder away and putting a file in its place makes the next snapshot write fail
    // regardless of the user's permissions.
    ASSERT_TRUE(move_path(buffers, fx.state.path + "/moved"));
    fx.state.write("buffers", "a file where the folder was");
    edit_file(*fx.slot(0).files[0], "second");
    // The unsaved text is not on disk: the store says so, and why.
    std::string why;
    EXPECT_FALSE(store_session(&why));
    EXPECT_FALSE(why.empty());
    // A failed write must leave the previous name alone. Clearing it would turn a failed update
    // into the loss of the older text as well.
    EXPECT_EQ(fx.slot(0).files[0]->dirty_buffer, snap);
    EXPECT_EQ(read_session().projects[0].files[0].dirty_buffer, snap);
}

TEST(Session, UnreadableSnapshotIsNeverOverwrittenOrDeleted) {
    Shell_Fixture fx;
    std::string root = fx.folder("p");
    fx.work.write("p/a.c", "disk");
    // Slot 0 and uid 1 would normally use this very name, so the later store of new text has to
    // avoid it.
    make_dirs(fx.state.path + "/buffers/0_1.bin");  // a folder: exists, cannot be read as a file
    std::string snap = fx.state.path + "/buffers/0_1.bin";
    fx.state.write("session.json", fmt::format(R"({{"version":4,"projects":[{{"name":"p","root":"{}",)"
                                               R"("files":[{{"uid":1,"path":"a.c","dirty_buffer":"{}"}}]}}]}})",
                                               root, snap));
    fx.restart();
    ASSERT_TRUE(restore_session());
    Project& p = fx.slot(0);
    // The restored pane shows the file: the snapshot could not be read, so the disk text shows.
    if (!p.files[0]->buffer) {
        Editor e;
        EXPECT_EQ(editor_attach_file(e, &p, p.files[0].get(), nullptr), Attach_Status::Snapshot_Unreadable);
        editor_detach(e);
    }
    ASSERT_TRUE(p.files[0]->buffer);
    // Without this mark the file would look like a saved one, with an unmodified Buffer and a
    // snapshot still named, and a store deletes the snapshot in that state.
    EXPECT_TRUE(p.files[0]->dirty_buffer_unread);
    EXPECT_EQ(buffer_snapshot(*p.files[0]->buffer), "disk");
    // Unchanged disk text: the snapshot stays named and in place.
    ASSERT_TRUE(store_session());
    EXPECT_EQ(p.files[0]->dirty_buffer, snap);
    EXPECT_EQ(file_stat(snap)->kind, File_Kind::Directory);
    // Edited: the new text goes elsewhere, the unreadable snapshot is left alone.
    edit_file(*p.files[0], "new");
    ASSERT_TRUE(store_session());
    EXPECT_NE(p.files[0]->dirty_buffer, snap);
    EXPECT_EQ(test::read_file(p.files[0]->dirty_buffer), "new");
    EXPECT_EQ(file_stat(snap)->kind, File_Kind::Directory);
}

TEST(Session, NamesThatAreNotUtf8DropOnlyTheirOwnEntries) {
    Shell_Fixture fx;
    App_State& app = app_state();
    std::string root = fx.folder("p");
    // A lone e9 byte followed by a dot is not valid UTF-8, so this path cannot be written as a
    // JSON string.
    Project p = project_make({}, root, root + "/caf\xe9.c", {}, {});  // Latin-1 file name
    project_add_file(p, root + "/ok.c", {});
    edit_file(*p.files[1], "kept");
    app.projects[0] = std::move(p);
    app.project_used[0] = 1;
    // The byte ff does not occur in UTF-8 at all. Here it is in the project's own name, so the
    // whole project is left out, not just one file.
    app.projects[1] = project_make("bad\xff", fx.folder("q"), {}, {}, {});
    app.project_used[1] = 1;
    app.projects[2] = project_make({}, fx.folder("r"), {}, {}, {});
    app.project_used[2] = 1;
    ASSERT_TRUE(store_session());
    Stored_Session s = read_session();
    ASSERT_EQ(s.projects.size(), 2u);
    EXPECT_EQ(s.projects[0].root, root);
    ASSERT_EQ(s.projects[0].files.size(), 1u);
    EXPECT_EQ(s.projects[0].files[0].path, "ok.c");
    EXPECT_EQ(test::read_file(s.projects[0].files[0].dirty_buffer), "kept");
    // The dropped project does not shift the others: the second stored entry still says slot 2.
    EXPECT_EQ(s.projects[1].slot, 2);
}

// A link can sit in the buffers folder under a proper snapshot name and point anywhere. Checking
// the path's text is not enough, so the kind of the entry has to be checked too.
TEST(Session, LinksInTheBuffersFolderAreNotSnapshots) {
    Shell_Fixture fx;
    std::string root = fx.folder("p");
    std::string victim = fx.work.write("victim.txt", "precious");
    make_dirs(fx.state.path + "/buffers");
    std::string link = fx.state.path + "/buffers/0_1.bin";
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    fx.state.write("session.json", fmt::format(R"({{"version":4,"projects":[{{"name":"p","root":"{}",)"
                                               R"("files":[{{"uid":1,"path":"a.c","dirty_buffer":"{}"}}]}}]}})",
                                               root, link));
    fx.restart();
    ASSERT_TRUE(restore_session());
    Project_File& f = *fx.slot(0).files[0];
    EXPECT_EQ(f.dirty_buffer, "");
    edit_file(f, "new text");
    // Slot 0 and uid 1 would give the link's own name. The store has to pick another one, or the
    // new text could end up in the file behind the link.
    ASSERT_TRUE(store_session());
    EXPECT_EQ(test::read_file(victim), "precious");
    EXPECT_NE(f.dirty_buffer, link);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Nanoseconds in a millisecond; the autosave clock counts nanoseconds.
constexpr int64_t ms = 1'000'000;

// Gives -1 for a missing file, which is no real time here, so a file that vanished between two
// readings also shows as a change.
int64_t mtime_of(const std::string& path) {
    auto info = file_stat(path, false);
    return info ? info->mtime_ns : -1;
}

// Drives the autosave through one long run: a moving deadline, the limit on postponing, the exact
// moment of the store, file modes, an unchanged quit and a file saved in between. Later steps rely
// on snapshots written by earlier ones, so their order matters.
TEST(SessionAutosave, EditsAreStoredAWhileAfterTheLastOneOnAWorker) {
    Shell_Fixture fx;
    App_State& app = app_state();
    std::string root = fx.folder("p");
    Project p = project_make({}, root, root + "/a.c", {}, {});
    project_add_file(p, root + "/b.c", {});
    app.projects[0] = std::move(p);
    app.project_used[0] = 1;
    ASSERT_TRUE(store_session());  // the state the run starts from
    // Zero means that no store is due.
    ASSERT_EQ(app.next_autosave_time, 0);

    Project_File& a = *fx.slot(0).files[0];
    Project_File& b = *fx.slot(0).files[1];
    edit_file(a, "typed and never saved");
    // Time is passed in as an argument, so the test can skip ahead without sleeping and the start
    // value is arbitrary.
    int64_t t = 1000 * ms;
    session_autosave_update(t);
    EXPECT_EQ(app.next_autosave_time, t + session_autosave_delay_ns) << "the deadline the frame loop can sleep to";
    // Each edit moves the deadline, but never past a while after the first one.
    edit_file(a, "typed and never saved, more");
    session_autosave_update(t + 1500 * ms);
    EXPECT_EQ(app.next_autosave_time, t + 1500 * ms + session_autosave_delay_ns);
    // Edits arrive once a second, from t + 2500 ms to t + 10500 ms. If each one could postpone the
    // store without limit, nothing would have been written by the end.
    for (int64_t step = 1; step < 10; step++) {
        edit_file(a, "typing " + std::to_string(step));
        session_autosave_update(t + step * 1000 * ms + 1500 * ms);
    }
    // The files are written on a worker, so dirty_buffer and the disk may be looked at only after
    // this wait.
    session_autosave_wait();
    ASSERT_FALSE(a.dirty_buffer.empty()) << "stored at the latest after the longest delay";
    EXPECT_EQ(app.next_autosave_time, 0);

    edit_file(a, "the last text");
    edit_file(b, "another file's text");
    // A jump of a minute puts these edits well clear of the earlier deadlines.
    t += 60'000 * ms;
    session_autosave_update(t);
    // The deadline itself counts as reached: one nanosecond before it nothing is stored, and the
    // call at exactly t plus the delay stores.
    session_autosave_update(t + session_autosave_delay_ns - 1);
    session_autosave_wait();
    // The snapshot exists from the earlier typing, so this reads older text and not a missing
    // file.
    EXPECT_NE(test::read_file(a.dirty_buffer), "the last text") << "stored before the delay passed";
    session_autosave_update(t + session_autosave_delay_ns);
    session_autosave_wait();
    ASSERT_FALSE(b.dirty_buffer.empty());
    EXPECT_EQ(test::read_file(a.dirty_buffer), "the last text");
    EXPECT_EQ(test::read_file(b.dirty_buffer), "another file's text");
    // The names in memory and those in session.json must agree, or a restore after a crash would
    // look for the wrong files.
    Stored_Session s = read_session();
    ASSERT_EQ(s.projects.size(), 1u);
    EXPECT_EQ(s.projects[0].files[0].dirty_buffer, a.dirty_buffer);
    EXPECT_EQ(s.projects[0].files[1].dirty_buffer, b.dirty_buffer);

    // Private: the text of an unsaved edit is for its owner only.
    for (const std::string& path : {a.dirty_buffer, b.dirty_buffer, session_file_path()})
        EXPECT_EQ(file_stat(path)->mode, 0600u) << path;
    EXPECT_EQ(file_stat(session_buffers_folder())->mode, 0700u);

    // Nothing changed since: the quit writes no snapshot again.
    int64_t before = mtime_of(a.dirty_buffer);
    // Long enough for a rewritten file to get a different modification time, so the comparison
    // below can notice it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(store_session());
    EXPECT_EQ(mtime_of(a.dirty_buffer), before);

    // Saved meanwhile: the next store drops its snapshot.
    std::string snap_b = b.dirty_buffer;
    // Clearing the flag puts the file in the state a save leaves behind, without writing anything
    // to disk.
    b.buffer->modified = false;
    // The first call notices the change and sets a deadline; the second, three seconds later on
    // the made-up clock, is past it and starts the store.
    session_autosave_update(t + 100'000 * ms);
    session_autosave_update(t + 103'000 * ms);
    session_autosave_wait();
    EXPECT_TRUE(b.dirty_buffer.empty());
    EXPECT_FALSE(file_stat(snap_b));
}

TEST(SessionAutosave, AFailedStoreSaysWhyAndATryLaterSucceeds) {
    Shell_Fixture fx;
    App_State& app = app_state();
    std::string root = fx.folder("p");
    Project p = project_make({}, root, root + "/a.c", {}, {});
    edit_file(*p.files[0], "unsaved");
    app.projects[0] = std::move(p);
    app.project_used[0] = 1;
    // A file where the snapshot folder goes: no snapshot can be written, whoever runs the test.
    fx.state.write("buffers", "not a folder");
    std::string why;
    EXPECT_FALSE(store_session(&why));
    // The message has to name the path that failed, so that a user can tell what stands in the
    // way.
    EXPECT_NE(why.find("buffers"), std::string::npos) << why;
    // No snapshot was ever written here, so none may be named; a name would point to a file that
    // does not exist.
    EXPECT_TRUE(fx.slot(0).files[0]->dirty_buffer.empty());
    remove_file(fx.state.file("buffers"));
    // The string still holds the first failure's text, which would otherwise show up if the second
    // store failed without a message.
    why.clear();
    EXPECT_TRUE(store_session(&why)) << why;
    EXPECT_EQ(test::read_file(fx.slot(0).files[0]->dirty_buffer), "unsaved");
}

// Numbers from the file are kept where arithmetic on them cannot overflow.
TEST(SessionAutosave, OutOfRangeFieldsAreClampedOnReading) {
    // Reading reports the values it changes on stderr; the output is captured so that the last
    // check can look for the pane's scroll.
    testing::internal::CaptureStderr();
    auto s = session_parse(R"({"version":4,"projects":[{"root":"/r","scroll":-5,"files":[{"path":"a","scroll":1e300,)"
                           R"("cursor_offset":9223372036854775807,"anchor":-1}],"panes":[{"scroll":1e19,"scroll_x":3e38,)"
                           R"("cursor":-9223372036854775808}]}]})");
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(s && s->projects.size() == 1);
    const Session_Project& p = s->projects[0];
    // Negative scroll values, carets and anchors become 0.
    EXPECT_EQ(p.scroll, 0);
    EXPECT_LE(p.files[0].scroll, 1e12);
    // The largest 64-bit offset is cut to at most 2 to the power 48, far enough below the limit of
    // the type that later additions have room.
    EXPECT_LE(p.files[0].cursor_offset, int64_t(1) << 48);
    EXPECT_EQ(p.files[0].anchor, 0);
    EXPECT_LE(p.panes[0].scroll, 1e12);
    EXPECT_LE(p.panes[0].scroll_x, 1e12f);
    EXPECT_EQ(p.panes[0].cursor, 0);
    // The pane's 1e19 was out of range, so the report must mention that field and not only the
    // file's.
    EXPECT_NE(err.find("pane scroll"), std::string::npos) << err;
}

}  // namespace
}  // namespace qv
