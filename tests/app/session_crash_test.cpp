// Crash safety of the session store: a real child process stores the session over and over and
// is killed with SIGKILL at random moments; after each kill the session on disk must be whole and
// name a whole snapshot for every unsaved file.
#include <gtest/gtest.h>

#include <csignal>
#include <fmt/format.h>
#include <random>
#include <set>
#include <thread>

#include "core/editor.h"
#include "platform/process.h"
#include "platform/system.h"
#include "shell_fixture.h"

namespace qv {
namespace {

constexpr const char* child_state_var = "QV_SESSION_CRASH_STATE";
constexpr const char* child_work_var = "QV_SESSION_CRASH_WORK";

// The text a file holds in a generation: a header naming it, then bytes derived from it, so a
// snapshot can be checked whole without knowing which generation was last written.
std::string generation_text(uint64_t slot, uint64_t uid, uint64_t gen) {
    // A few large texts and many small ones, so that kills land in snapshots and in session.json.
    size_t n = uid <= 3 ? size_t(200000 + ((slot * 7 + uid * 13 + gen * 5) % 11) * 90000)
                        : size_t(200 + (slot * 7 + uid * 13 + gen * 5) % 3000);
    std::string s = fmt::format("gen {} slot {} uid {} len {}\n", gen, slot, uid, n);
    std::mt19937_64 rng(slot * 1000003 + uid * 10007 + gen);
    while (s.size() < n) {
        uint64_t v = rng();
        s.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    s.resize(n);
    return s;
}

// Empty when the snapshot is whole, else what is wrong with it.
std::string check_snapshot(const std::string& text) {
    uint64_t gen, slot, uid;
    size_t len;
    if (std::sscanf(text.c_str(), "gen %lu slot %lu uid %lu len %zu", &gen, &slot, &uid, &len) != 4)
        return "no header";
    if (text.size() != len) return fmt::format("{} bytes of {}", text.size(), len);
    if (text != generation_text(slot, uid, gen)) return "bytes differ";
    return {};
}

// The child: restores what the last run left (or makes three projects), then stores forever.
// Each round every file gets a new text; a third of the files with a path are saved to disk
// instead, so their snapshots go stale and are deleted by the store.
void run_child(const std::string& state, const std::string& work) {
    test::clear_slots();
    project_index_install_hook();
    App_State& app = app_state();
    app.state_folder = state;
    app.file_screen = file_screen(app_file_screen_options());
    app.session_existed = file_stat(session_file_path()).has_value();
    if (!restore_session()) {
        for (int s : {0, 4, 9}) {
            std::string root = work + "/p" + std::to_string(s);
            make_dirs(root + "/many");
            Project p = project_make({}, root, root + "/a.c", {}, {});
            project_add_file(p, root + "/b.c", {});
            project_add_untitled(p);
            for (int i = 0; i < 40; i++) project_add_file(p, root + "/many/f" + std::to_string(i) + ".c", {});
            app.projects[size_t(s)] = std::move(p);
            app.project_used[size_t(s)] = 1;
        }
        app.active_slot = 4;
    }
    for (uint64_t gen = uint64_t(process_id()) * 100000;; gen++) {
        for (int s = 0; s < project_slot_count; s++) {
            if (!app.project_used[size_t(s)]) continue;
            Project& p = app.projects[size_t(s)];
            for (auto& f : p.files) {
                if (!f->buffer) {
                    Editor e;
                    if (editor_attach_file(e, &p, f.get(), nullptr) != Attach_Status::Ok) std::_Exit(3);
                    editor_detach(e);
                }
                std::string text = generation_text(uint64_t(s), f->uid, gen);
                if (!f->untitled && (gen + f->uid) % 3 == 0) {
                    if (!file_write_atomic(project_resolve_path_for(&p, f.get()), text)) std::_Exit(4);
                    test::put_text(*f, text);  // in place: a pane may show this buffer
                } else {
                    buffer_replace(*f->buffer, 0, buffer_length(f->buffer.get()), text);
                }
            }
        }
        store_session();
    }
}

TEST(SessionCrash, Child) {
    auto state = env_get(child_state_var);
    auto work = env_get(child_work_var);
    if (!state || !work) GTEST_SKIP() << "runs only as the child of SessionCrash.KilledWhileStoring";
    run_child(*state, *work);
}

TEST(SessionCrash, KilledWhileStoringLeavesAWholeSession) {
    test::Temp_Dir state, work;
    std::mt19937 rng(20261219);
    bool had_session = false;
    int rounds_with_session = 0;
    for (int round = 0; round < 40; round++) {
        SCOPED_TRACE(round);
        Process_Options o;
        o.argv = {executable_path(), "--gtest_filter=SessionCrash.Child"};
        std::vector<std::string> env;
        for (char** e = environ; *e; e++) env.push_back(*e);
        env.push_back(std::string(child_state_var) + "=" + state.path);
        env.push_back(std::string(child_work_var) + "=" + work.path);
        o.env = env;
        o.pipe_stdout = o.pipe_stderr = true;
        auto child = process_spawn(o);
        ASSERT_TRUE(child);
        std::string session_path = state.path + "/session.json";
        if (round % 2 == 0) {
            // Anywhere: start-up, snapshots, the session file, deleting stale snapshots.
            std::this_thread::sleep_for(std::chrono::milliseconds(100 + rng() % 2500));
        } else {
            // While session.json is being replaced: as soon as its temporary file shows or the
            // file itself changes.
            auto before = file_stat(session_path);
            auto temporaries = [&] {
                std::set<std::string> names;  // a kill may have left some behind
                if (auto entries = list_dir(state.path))
                    for (const auto& e : *entries)
                        if (e.name.rfind(".session.json.", 0) == 0) names.insert(e.name);
                return names;
            };
            std::set<std::string> left_over = temporaries();
            for (int i = 0; i < 200000; i++) {
                bool writing = false;
                for (const auto& name : temporaries()) writing |= !left_over.count(name);
                auto now = file_stat(session_path);
                if (now && (!before || now->mtime_ns != before->mtime_ns || now->size != before->size ||
                            now->inode != before->inode))
                    writing = true;
                if (writing) break;
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        }
        ::kill(child->pid, SIGKILL);
        ASSERT_TRUE(process_wait(*child, 30000));
        process_close_pipes(*child);
        EXPECT_EQ(child->exit_code, 128 + SIGKILL) << "the child ended on its own";

        if (!file_stat(session_path)) {
            EXPECT_FALSE(had_session) << "a session that existed is gone";
            continue;
        }
        had_session = true;
        rounds_with_session++;
        std::string text = test::read_file(session_path);
        auto s = session_parse(text);
        ASSERT_TRUE(s) << "session.json is not whole: " << text.size() << " bytes";
        ASSERT_EQ(s->projects.size(), 3u);
        for (const auto& p : s->projects) {
            ASSERT_FALSE(p.files.empty());
            for (const auto& f : p.files) {
                // Unsaved text is in a snapshot; a file without one was saved, so its text is on disk.
                std::string from = f.dirty_buffer;
                if (from.empty()) {
                    ASSERT_FALSE(f.untitled) << "an untitled file lost its text";
                    from = p.root + "/" + f.path;
                }
                std::string snap;
                ASSERT_TRUE(file_read_all(from, snap)) << from;
                std::string why = check_snapshot(snap);
                EXPECT_EQ(why, "") << from;
                uint64_t slot = 0, uid = 0, gen = 0;
                std::sscanf(snap.c_str(), "gen %lu slot %lu uid %lu", &gen, &slot, &uid);
                EXPECT_EQ(slot, uint64_t(p.slot));
                EXPECT_EQ(uid, f.uid) << "a snapshot holds another file's text";
            }
        }
    }
    EXPECT_GT(rounds_with_session, 0) << "no kill came after a store";
}

}  // namespace
}  // namespace qv
