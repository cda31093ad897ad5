// The status bar's language-server block, the unsaved badge and the notice group, refreshed
// every frame through a cache of their inputs so that an idle frame touches no node.
#include "core/languages.h"
#include "lsp/lsp_client.h"
#include "screens/file_screen/file_input.h"
#include "screens/file_screen/file_palette.h"
#include "screens/file_screen/file_screen.h"

namespace qv {

static bool is_text(Node* n) { return node_kind(n) == Node_Kind::Text; }

static bool has_text(Node* n) {
    Text_Data* t = is_text(n) ? node_text(n) : nullptr;
    return t && !t->text.empty();
}

// Reduces a command to a short display name: everything up to the last slash or backslash goes,
// then the common suffix. "/usr/bin/bash-language-server" becomes "bash", while "clangd" stays as
// it is.
std::string file_lsp_server_name(std::string_view command) {
    size_t at = command.find_last_of("/\\");
    std::string_view name = at == std::string_view::npos ? command : command.substr(at + 1);
    constexpr std::string_view suffix = "-language-server";
    // The extra 1 demands at least one character before the suffix. A program named exactly
    // "-language-server" keeps its full name, because an empty one would hide the server group.
    if (name.size() >= suffix.size() + 1 && name.ends_with(suffix)) name.remove_suffix(suffix.size());
    return std::string(name);
}

// Pure choice of text, colour and server name; it writes no node. The server name stays empty only
// when the language is missing or has no command, or when the command yields no file name.
Lsp_Status_Label file_lsp_status_label(const File_Screen* fs, const Language_Def* language, bool has_client,
                                       LSP_Status status, bool gave_up) {
    Lsp_Status_Label out;
    if (!language || language->lsp.command.empty()) {
        out.text = "LSP off";
        out.color = fpal::text_mix_61();
        return out;
    }
    out.server = file_lsp_server_name(language->lsp.command);
    if (!has_client) {
        if (gave_up) {
            out.text = "LSP unavailable";
            out.color = fpal::warning();
        } else if (!fs->lsp_started || fs->lsp_start_delay > 0) {
            // Without a client, "starting" covers both the time before lsp_started is set and a
            // start delay still counting down. Once both are over with no client, the label falls
            // to "LSP off".
            out.text = "LSP starting";
            out.color = fpal::text_mix_61();
        } else {
            out.text = "LSP off";
            out.color = fpal::text_mix_61();
        }
        return out;
    }
    switch (status) {
        case LSP_Status::Ready: out.text = "LSP ready"; out.color = fpal::info(); break;
        case LSP_Status::Failed: out.text = "LSP failed"; out.color = fpal::error(); break;
        case LSP_Status::Stopped: out.text = "LSP stopped"; out.color = fpal::warning(); break;
        // Any status not named above, Off included, reads as starting, since a client exists at
        // this point.
        default: out.text = "LSP starting"; out.color = fpal::text_mix_61(); break;
    }
    return out;
}

void file_update_status(File_Screen* fs) {
    if (!fs) return;
    Editor* e = fs->active_editor;
    // Every node written below is checked here first; the later node_text results are dereferenced
    // without another test, so a new label needs its own check in this condition.
    if (!e || !is_text(fs->lsp_label) || !fs->server_group || !is_text(fs->server_label) || !fs->unsaved_group ||
        !is_text(fs->unsaved_label) || !fs->notice_group || !is_text(fs->diagnostics_label) ||
        !is_text(fs->notice_label))
        return;
    // 1.
    Project_File* f = e->file;
    // An untitled file gets no language, which leads to "LSP off" and a hidden server group.
    const Language_Def* lang = f && !f->untitled ? language_for_path(f->path, f->language) : nullptr;
    Project* p = e->project ? e->project : fs->summary.project;
    LSP_Client* client = p ? p->lsp_client : nullptr;
    LSP_Status status = client ? lsp_get_status(client) : LSP_Status::Off;
    bool gave_up = p && p->lsp_gave_up;
    bool unsaved = f && project_file_has_unsaved(f);
    // Read from the labels' present text, so whoever changes a notice only sets the text and the
    // group's visibility follows at the next refresh.
    bool notice = has_text(fs->diagnostics_label) || has_text(fs->notice_label);
    Status_Cache& c = fs->status_cache;
    // 2.
    if (c.lsp_valid && c.unsaved_valid && c.notice_valid && c.status == int64_t(status) && c.language == lang &&
        c.has_client == (client != nullptr) && c.gave_up == gave_up && c.started == fs->lsp_started &&
        c.unsaved == unsaved && c.notice == notice)
        return;
    // 3.
    c.status = int64_t(status);
    c.language = lang;
    c.has_client = client != nullptr;
    c.gave_up = gave_up;
    c.started = fs->lsp_started;
    c.unsaved = unsaved;
    c.notice = notice;
    // The three flags are raised together, so clearing any one of them elsewhere forces a full
    // refresh.
    c.lsp_valid = c.unsaved_valid = c.notice_valid = true;
    // 4-6.
    Lsp_Status_Label l = file_lsp_status_label(fs, lang, client != nullptr, status, gave_up);
    Text_Data* t = node_text(fs->lsp_label);
    if (t->text != l.text) set_text(fs->lsp_label, l.text);
    Text_Style st = fs->lsp_label_style;
    st.color = l.color;
    st.wrap = Text_Wrap::None;
    if (!(fs->lsp_label_style == st)) {
        fs->lsp_label_style = st;
        set_text_style(fs->lsp_label, st);
    }
    if (node_text(fs->server_label)->text != l.server) set_text(fs->server_label, l.server);
    // 7.
    file_set_shown(fs->server_group, fs->server_group_style, !l.server.empty());
    file_set_shown(fs->unsaved_group, fs->unsaved_group_style, unsaved);
    file_set_shown(fs->notice_group, fs->notice_group_style, notice);
}

void file_set_notice(File_Screen* fs, std::string_view text) {
    if (!fs || !is_text(fs->notice_label)) return;
    // An unchanged text is not set again, so repeating the same notice leaves the node alone.
    if (node_text(fs->notice_label)->text != text) set_text(fs->notice_label, text);
}

void file_refresh_all_pane_titles(File_Screen* fs) {
    for (int64_t k = 0; k < file_pane_count; ++k) file_refresh_pane_title(fs, k);
}

}  // namespace qv
