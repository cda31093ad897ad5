// The screen's per-frame work, in a fixed order: the automatic-completion timer, supervision of
// the project's language server (start, initialisation time-out, restarts, giving up),
// semantic-token requests, the grammar prompt and failed grammar builds, the language server's
// events, failed stores of the unsaved text, the status bar and the ageing of a swallowed character. Everything that moves with time or arrives from another
// thread is looked at here, once per frame.
#include "app/session.h"
#include "core/buffer.h"
#include "core/languages.h"
#include "core/project.h"
#include "lsp/lsp_client.h"
#include "lsp/lsp_project.h"
#include "lsp/lsp_records.h"
#include "lsp/lsp_requests.h"
#include "screens/file_screen/completion.h"
#include "screens/file_screen/file_disk.h"
#include "screens/file_screen/file_fuzzy.h"
#include "screens/file_screen/file_input.h"
#include "screens/file_screen/file_save_dialog.h"
#include "screens/file_screen/file_lsp.h"
#include "screens/file_screen/file_screen.h"
#include "syntax/grammar_prompt.h"
#include "syntax/syntax.h"
#include "ui/focus.h"
#include "platform/frame_schedule.h"

namespace qv {

namespace {

constexpr float init_timeout = 20.0f;
constexpr int64_t fail_wait_frames = 60;
constexpr int64_t restart_delay_frames = 2;
constexpr int64_t max_restarts = 3;
constexpr float semantic_interval = 0.25f;
constexpr uint8_t swallow_frames_max = 5;
constexpr float disk_poll_interval = 1.0f;
constexpr float auto_complete_delay = 0.12f;

Project* active_project(File_Screen* fs) {
    Editor* e = fs->active_editor;
    return e ? e->project : nullptr;
}

LSP_Client* active_client(File_Screen* fs) {
    Project* p = active_project(fs);
    return p ? p->lsp_client : nullptr;
}

void set_label(Node* n, std::string_view text) {
    if (node_kind(n) != Node_Kind::Text) return;
    if (node_text(n)->text != text) set_text(n, text);
}

// Without a Ready server an armed request is dropped at once rather than held until the server
// is up.
void auto_complete_step(File_Screen* fs, float dt) {
    if (!fs->auto_complete_pending) return;
    LSP_Client* c = active_client(fs);
    if (!c || lsp_get_status(c) != LSP_Status::Ready) {
        fs->auto_complete_pending = false;
        fs->auto_complete_timer = 0;
        fs->auto_complete_trigger = 0;
        return;
    }
    fs->auto_complete_timer += dt;
    if (fs->auto_complete_timer < auto_complete_delay) {
        frame_wake_after(double(auto_complete_delay - fs->auto_complete_timer));
        return;
    }
    if (fs->auto_complete_trigger != 0) {
        std::string ch;
        utf8_append(ch, uint32_t(fs->auto_complete_trigger));
        file_completion_request(fs, 2, ch);
    } else {
        file_completion_request(fs, 1, "");
    }
}

void failure_handling(File_Screen* fs) {
    if (fs->lsp_fail_wait <= 0) {
        fs->lsp_fail_wait = fail_wait_frames;
        frame_request();
        return;
    }
    if (--fs->lsp_fail_wait > 0) {
        frame_request();  // counted in frames
        return;
    }
    Project* p = active_project(fs);
    Editor* e = fs->active_editor;
    ++fs->lsp_restart_count;
    project_file_lsp_stop(p);
    // Stopping forgets which highlighting worker edits go to; the active file's worker must keep
    // getting them while no server runs (for good once given up), or its text falls behind.
    if (p && e && e->file) p->syntax_of_lsp_file = e->file->syntax;
    fs->lsp_started = false;
    fs->lsp_start_delay = restart_delay_frames;
    fs->semantic_version = 0;
    fs->lsp_fail_wait = 0;
    if (fs->lsp_restart_count >= max_restarts) {
        fs->lsp_gave_up = true;
        if (p) p->lsp_gave_up = true;
    }
}

void supervise_language_server(File_Screen* fs, float dt) {
    Editor* e = fs->active_editor;
    if (!fs->lsp_started) {
        if (fs->lsp_start_delay > 0) {
            --fs->lsp_start_delay;
            frame_request();  // counted in frames
            return;
        }
        if (!e || !e->project || !e->file || fs->lsp_gave_up) return;
        lsp_start(*e->project, *e->file, e->path);
        fs->lsp_started = true;
        // A worker that the start may just have begun needs the view range again.
        if (fs->active_surface) fs->active_surface->range_start = fs->active_surface->range_end = -1;
    }
    LSP_Client* c = active_client(fs);
    if (!c) return;
    switch (lsp_get_status(c)) {
        case LSP_Status::Starting:
        case LSP_Status::Initializing:
            fs->lsp_init_timer += dt;
            if (fs->lsp_init_timer < init_timeout) {
                fs->lsp_fail_wait = 0;
                frame_wake_after(double(init_timeout - fs->lsp_init_timer));
                return;
            }
            fs->lsp_init_timer = 0;
            lsp_fail(c, "initialize timed out after 20s");
            file_set_notice(fs, "Language server failed: initialize timed out after 20s");
            failure_handling(fs);
            return;
        case LSP_Status::Failed:
            fs->lsp_init_timer = 0;
            // Once per failure: the status line says why before the restart replaces the client.
            if (fs->lsp_fail_wait <= 0) {
                std::string why = lsp_fail_reason(c);
                if (!why.empty()) file_set_notice(fs, "Language server failed: " + why);
            }
            failure_handling(fs);
            return;
        case LSP_Status::Ready:
            fs->lsp_restart_count = 0;
            [[fallthrough]];
        default:
            fs->lsp_init_timer = 0;
            fs->lsp_fail_wait = 0;
            return;
    }
}

void semantic_tokens_step(File_Screen* fs, float dt) {
    Editor* e = fs->active_editor;
    LSP_Client* c = active_client(fs);
    if (!e || !e->buffer || !c) return;
    if (lsp_get_status(c) != LSP_Status::Ready) {
        fs->semantic_timer = 0;
        return;
    }
    fs->semantic_timer += dt;
    // With the version unchanged the timer keeps running, so the first edit after a quiet spell
    // is asked for at once.
    if (e->buffer->version == fs->semantic_version) return;
    if (fs->semantic_timer < semantic_interval) {
        frame_wake_after(double(semantic_interval - fs->semantic_timer));
        return;
    }
    lsp_request_semantic_tokens(c);
    fs->semantic_version = e->buffer->version;
    fs->semantic_timer = 0;
}

void grammar_prompt_step(File_Screen* fs) {
    const Parser_Prompt* q = parser_prompt_pending();
    if (fs->grammar_prompt_open && !q) {
        if (fs->grammar_prompt) file_set_shown(fs->grammar_prompt, fs->grammar_prompt_style, false);
        fs->grammar_prompt_open = false;
        if (fs->active_input) set_focus(fs->active_input);
        return;
    }
    if (fs->grammar_prompt_open || !q) return;
    set_label(fs->grammar_title, parser_prompt_title(*q));
    set_label(fs->grammar_body, "Quorvel will clone the grammar repository and compile it with your C/C++ compiler.");
    set_label(fs->grammar_repo, q->language ? std::string_view(q->language->tree_sitter.repo) : std::string_view());
    if (fs->grammar_prompt) file_set_shown(fs->grammar_prompt, fs->grammar_prompt_style, true);
    fs->grammar_prompt_open = true;
    set_focus(fs->grammar_decline_button);
}

// A grammar that could not be built or loaded says why on the status line.
void grammar_failure_step(File_Screen* fs) {
    Project* p = fs->bound ? fs->summary.project : nullptr;
    if (!p) return;
    for (const auto& f : p->files) {
        std::string why;
        if (!f->syntax || !syntax_take_load_failure(f->syntax, &why)) continue;
        const Language_Def* d = f->syntax->language;
        if (!d) continue;
        parser_prompt_forget(d);
        file_set_notice(fs, parser_failure_text(*d, why));
    }
}

// A store of the unsaved text that fails says why on the status line once per run of failures
// (the stores are tried again after every pause in typing); one that works takes it back.
void store_failure_step(File_Screen* fs) {
    const std::string& why = session_autosave_error();
    uint64_t streak = session_autosave_failure_streak();
    if (!why.empty() && streak != fs->store_failure_streak_shown) {
        fs->store_failure_streak_shown = streak;
        file_set_notice(fs, session_store_failure_text(why));
    } else if (why.empty() && fs->store_failure_streak_shown != 0) {
        Text_Data* t = node_kind(fs->notice_label) == Node_Kind::Text ? node_text(fs->notice_label) : nullptr;
        if (t && t->text.starts_with(session_store_failure_prefix)) file_set_notice(fs, "");
    }
}

void age_swallowed_character(File_Screen* fs) {
    Editor* e = fs->active_editor;
    if (!e) return;
    if (!e->swallow_char) {
        e->swallow_frames = 0;
        return;
    }
    if (++e->swallow_frames >= swallow_frames_max) {
        e->swallow_char = false;
        e->swallow_frames = 0;
    } else {
        frame_request();  // counted in frames
    }
}

}  // namespace

void file_screen_update(void* user, float dt) {
    auto* fs = static_cast<File_Screen*>(user);
    if (!fs) return;
    if (fs->fuzzy_open && fs->fuzzy_mode == Fuzzy_Mode::Completion) file_completion_filter(fs, false);
    auto_complete_step(fs, dt);
    file_grep_step(fs);
    file_fuzzy_sync_list(fs);
    file_save_list_sync(fs);
    fs->disk_poll_timer += dt;
    if (fs->disk_poll_timer >= disk_poll_interval) {
        fs->disk_poll_timer = 0;
        file_check_disk_state(fs);
    }
    frame_wake_after(double(disk_poll_interval - fs->disk_poll_timer));
    supervise_language_server(fs, dt);
    semantic_tokens_step(fs, dt);
    grammar_prompt_step(fs);
    grammar_failure_step(fs);
    file_fuzzy_index_step(fs, dt);
    file_hover_track(fs, dt);
    file_lsp_drain_events(fs);
    file_completion_refresh(fs);
    file_hover_check_shown(fs);
    file_diagnostics_label_step(fs);
    store_failure_step(fs);
    file_update_status(fs);
    age_swallowed_character(fs);
}

}  // namespace qv
