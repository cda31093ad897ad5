// The fuzzy popup: opening in a mode, closing, the query, the find-file listing over the project
// index, the list's rows and selection, and what accepting a row does.
#include "screens/file_screen/file_fuzzy.h"

#include <algorithm>
#include <climits>
#include <mutex>

#include "app/app_state.h"
#include "app/project_index.h"
#include "app/project_slots.h"
#include "core/buffer.h"
#include "platform/paths.h"
#include "screens/file_screen/completion.h"
#include "screens/file_screen/file_input.h"
#include "screens/file_screen/file_lsp.h"
#include "screens/file_screen/file_palette.h"
#include "screens/file_screen/file_tree_util.h"
#include "ui/focus.h"
#include "ui/text_input.h"
#include "ui/virtual_list.h"
#include "ui/window.h"
#include "platform/frame_schedule.h"

namespace qv {

using namespace fpal;

namespace {

// Drives one popup that serves many modes, all sharing the query, result list and selection kept
// in File_Screen. Opening clears the old state, sets the mode, then sets the query, whose change
// hook refreshes the results for that mode. Changes to the results only mark the list dirty;
// file_fuzzy_sync_list later passes the new count to the virtual list, which asks
// file_fuzzy_build_row for rows. A step run with the frame time keeps the project index fresh
// while finding or grepping. Accepting copies the chosen result, closes the popup and then acts,
// since closing wipes the shared state.
constexpr float row_height_rem = 1.5416666f;
// The scroll arithmetic works from these two values, so they must agree with how the list really
// spaces its rows. At a base font size of 24 they give rows of 37 and gaps of 2.
constexpr float row_gap_rem = 0.083333336f;

// The views point at string literals, so a Mode_Texts can be copied and kept freely.
struct Mode_Texts {
    std::string_view title, placeholder, hint, chip;
};

// Completion has no entry and gets empty texts; file_fuzzy_show returns for that mode before it
// asks for them.
Mode_Texts mode_texts(Fuzzy_Mode m) {
    switch (m) {
        case Fuzzy_Mode::Find_File:
            return {"Find file", "Find file", "Type to filter   Up/Down select   Enter open   Esc close", "Ctrl P"};
        case Fuzzy_Mode::Project_Grep:
            return {"Project grep", "Search in project", "Type a query   Enter search   Esc close", "Ctrl Shift F"};
        case Fuzzy_Mode::Switch_Project:
            return {"Switch project", "Switch project", "J/K select   I filter   Enter switch   Esc close",
                    "Ctrl Shift P"};
        case Fuzzy_Mode::Active_Files:
            return {"Active files", "Find open file", "J/K select   I filter   Enter open   Esc close", "Ctrl E"};
        case Fuzzy_Mode::References:
            return {"References", "Filter references", "J/K select   Enter open   Esc close", "Shift F12"};
        case Fuzzy_Mode::Rename_Symbol:
            return {"Rename symbol", "New name", "Type a new name   Enter rename   Esc cancel", "F2"};
        case Fuzzy_Mode::Code_Actions:
            return {"Code actions", "Filter code actions", "J/K select   Enter apply   Esc close", "Ctrl ."};
        case Fuzzy_Mode::Document_Symbols:
            return {"Document symbols", "Filter symbols", "J/K select   Enter jump   Esc close", "Ctrl Alt O"};
        default: return {};
    }
}

// Takes the place of the opening grep hint as soon as the query changes.
constexpr std::string_view grep_hint = "Enter search   J/K scroll   Esc close";

// Gives null while the screen is unbound, even if the summary still holds a project pointer. fs
// itself must not be null.
Project* bound_project(File_Screen* fs) { return fs->bound ? fs->summary.project : nullptr; }

// Equal text is left alone, so repeated refreshes do not touch the node.
void set_label(Node* n, std::string_view text) {
    if (Text_Data* t = node_text(n))
        if (t->text != text) set_text(n, text);
}

// A fixed ASCII set, independent of the locale; taking unsigned char keeps bytes above 0x7F from
// turning negative.
bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The result is a view into the caller's bytes and lives no longer than they do.
std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// Colours are written to the row's stored styles first and then copied to the nodes, so the record
// and the screen agree. Whether the row is selected is worked out afresh from its index, which
// lets the same call both highlight and clear.
void restyle_row(File_Screen* fs, Fuzzy_Row& r) {
    bool selected = r.index == fs->fuzzy_selected;
    Color bg = selected ? alpha(accent(), 0.055f) : transparent();
    Color bar = selected ? accent() : transparent();
    Color label = selected ? text() : text_mix_27();
    r.row_style.background = paint_solid(bg);
    r.bar_style.background = paint_solid(bar);
    r.label_style.color = label;
    if (Box_Data* b = node_box(r.row)) {
        b->style = r.row_style;
        mark_dirty(r.row);
    }
    if (Box_Data* b = node_box(r.bar)) {
        b->style = r.bar_style;
        mark_dirty(r.bar);
    }
    if (r.label) set_text_style(r.label, r.label_style);
}

// Scrolls just far enough to keep a margin of up to one row around the selection. With rows of 37,
// gaps of 2, a view of 200 and a count of 11, row 9 starts at 351 and ends at 388; from scroll 0
// that passes 163, so the scroll becomes 388 - 200 + 37 = 225, within the maximum of 227.
void scroll_selection_into_view(File_Screen* fs) {
    Node* list = fs->fuzzy_list;
    if (!list || fs->fuzzy_selected < 0 || fs->fuzzy_list_count < 1) return;
    float f = base_font_size();
    double h = row_height_rem * f, g = row_gap_rem * f;
    double view = list->content_rect.h;
    // A list that has not been laid out has no height, and no useful position can be worked out
    // from it.
    if (view <= 0) return;
    double p = h + g;
    double max_scroll = std::max(double(fs->fuzzy_list_count) * p - g - view, 0.0);
    // Capping the margin at half the view keeps the top and bottom margins from overlapping when
    // the view is shorter than two rows.
    double m = std::min(view / 2, h);
    double y = double(fs->fuzzy_selected) * p;
    double s = list->scroll.y;
    if (s + m > y) s = y - m;
    else if (y + h > s + view - m) s = y + h - view + m;
    list->scroll.y = std::clamp(s, 0.0, max_scroll);
}

// The list and the placeholder are shown in turn, never together. The applied flag forces the
// first call through, when the stored shown value may already match without the nodes having been
// styled.
void show_placeholder_box(File_Screen* fs, bool list_shown) {
    if (fs->fuzzy_list_shown != list_shown || !fs->fuzzy_list_style_applied) {
        fs->fuzzy_list_shown = list_shown;
        fs->fuzzy_list_style_applied = true;
        fs->fuzzy_list_style.display = list_shown ? Display::Visible : Display::None;
        if (Box_Data* b = node_box(fs->fuzzy_list)) {
            b->style = fs->fuzzy_list_style;
            mark_dirty(fs->fuzzy_list);
        }
        file_set_shown(fs->fuzzy_placeholder_box, fs->fuzzy_placeholder_box_style, !list_shown);
    }
}

void clear_code_actions(File_Screen* fs) { file_fuzzy_clear_code_actions(fs); }

}  // namespace

// The index walks absolute paths under the root, so the prefix is almost always there; the
// lexical form is the fallback for anything else.
bool fuzzy_relative_to_root(const std::string& root, const std::string& path, std::string& out) {
    // The character after the prefix must be a slash: root "/a/b" turns "/a/b/c.h" into "c.h", but
    // "/a/bc/x.h" only looks like a match and goes on to the lexical form.
    if (!root.empty() && path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0) {
        size_t from = root.back() == '/' ? root.size() : root.size() + 1;
        if (root.back() == '/' || path[root.size()] == '/') {
            out.assign(path, from, std::string::npos);
            return !out.empty();
        }
    }
    auto rel = path_relative(path, root);
    // The root itself and anything that climbs out of it are refused, so a true result is a
    // non-empty path below the root.
    if (!rel || rel->empty() || *rel == "." || *rel == ".." || rel->rfind("../", 0) == 0) return false;
    out = std::move(*rel);
    return true;
}

void file_fuzzy_free_result(Fuzzy_Result& r) { r = Fuzzy_Result{}; }

// Each action is destroyed before its slot goes, and the swap gives back the vector's memory,
// which clear() would keep. The uri and version describe the same set of actions, so they are
// reset with it.
void file_fuzzy_clear_code_actions(File_Screen* fs) {
    for (LSP_Code_Action& a : fs->code_actions) lsp_code_action_destroy(&a);
    std::vector<LSP_Code_Action>().swap(fs->code_actions);
    fs->code_actions_uri.clear();
    fs->code_actions_version = 0;
}

// Lower scores are better. Results are merged into whatever out already holds, so the caller
// empties it for a fresh ranking. Paths outside the root and paths that lack the query as a
// subsequence are skipped before any scoring.
void fuzzy_rank_paths(const std::string& root, const std::vector<std::string>& paths, std::string_view query,
                      std::vector<Fuzzy_Result>& out) {
    std::string rel;
    for (const std::string& path : paths) {
        if (!fuzzy_relative_to_root(root, path, rel)) continue;
        if (!query.empty() && !file_fuzzy_subsequence(query, rel)) continue;
        // A full list drops anything not better than its worst, so the score need only be
        // exact below it (and the path is not copied otherwise).
        int64_t worst = INT64_MAX;
        if (out.size() >= 10) {
            worst = 0;
            for (const Fuzzy_Result& k : out) worst = std::max(worst, k.score);
        }
        Fuzzy_Result r;
        r.score = fuzzy_score_below(query, rel, worst);
        // A tie with the worst loses: when ten are kept and the worst scores 40, another 40 is
        // dropped and a 39 goes in.
        if (r.score >= worst) continue;
        r.target = rel;
        fuzzy_ranked_insert(out, std::move(r));
    }
}

// The selection and the message go with the rows, so neither carries over to the next listing.
// Nodes are not touched here; the dirty flag leaves that to file_fuzzy_sync_list.
void file_fuzzy_clear_results(File_Screen* fs) {
    if (!fs) return;
    fs->fuzzy_results.clear();
    fs->fuzzy_selected = 0;
    fs->fuzzy_empty_message.clear();
    fs->fuzzy_list_dirty = true;
}

// Turns the selected text into a one-line query, or an empty one when nothing is selected. Each
// tab or line break becomes one space, so "foo", newline, tab, "bar" gives two spaces between the
// words.
std::string file_selection_query(File_Screen* fs) {
    Editor* e = fs ? fs->active_editor : nullptr;
    if (!e || !e->buffer || e->cursor == e->anchor) return {};
    // The cursor may sit on either side of the anchor, so the ends are put in order first.
    int64_t a = std::min(e->cursor, e->anchor), b = std::max(e->cursor, e->anchor);
    std::string bytes = buffer_text_range(*e->buffer, a, b);
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\t' || c == '\n' || c == '\r') {
            out.push_back(' ');
            ++i;
            continue;
        }
        if (c < 0x80) {
            out.push_back(char(c));
            ++i;
            continue;
        }
        // Invalid sequences become U+FFFD so the query is always valid UTF-8.
        uint32_t cp = 0;
        int n = utf8_decode(bytes.data() + i, int64_t(bytes.size() - i), cp);
        if (n <= 0) {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so a valid sequence that starts right after the bad byte
            // is still read.
            ++i;
        } else {
            out.append(bytes, i, size_t(n));
            i += size_t(n);
        }
    }
    // trim returns a view into the local string, so it is copied before that string goes away.
    return std::string(trim(out));
}

bool file_fuzzy_query_focused(File_Screen* fs) {
    return fs && fs->fuzzy_query_input && focused_node() == fs->fuzzy_query_input;
}

// Takes the focus away from whatever holds it, unless that is the query input, where the user may
// be typing.
void file_fuzzy_release_focus(File_Screen* fs) {
    if (!fs || !fs->fuzzy_open || file_fuzzy_query_focused(fs)) return;
    if (active_window()) set_focus(nullptr);
}

// Has to run after the results change: it pulls the selection back into range (7 becomes 2 when
// three rows are left) and picks between the list and the placeholder.
void file_fuzzy_update_list(File_Screen* fs) {
    if (!fs) return;
    int64_t n = int64_t(fs->fuzzy_results.size());
    fs->fuzzy_selected = n == 0 ? 0 : std::clamp<int64_t>(fs->fuzzy_selected, 0, n - 1);
    show_placeholder_box(fs, n > 0);
    if (n == 0)
        set_label(fs->fuzzy_placeholder,
                  fs->fuzzy_empty_message.empty() ? std::string_view("No results") : fs->fuzzy_empty_message);
    fs->fuzzy_list_dirty = true;
}

// The message shows only while there are no results; with rows present it is stored and the list
// stays visible.
void file_fuzzy_set_placeholder(File_Screen* fs, std::string_view text) {
    if (!fs) return;
    fs->fuzzy_empty_message = text;
    file_fuzzy_update_list(fs);
}

// The query is stored directly as well as through the input, so it is right even when the input
// has not been built.
void file_fuzzy_set_query(File_Screen* fs, std::string_view text) {
    if (!fs) return;
    fs->fuzzy_query = text;
    if (fs->fuzzy_query_input) text_input_set_text(fs->fuzzy_query_input, text);
}

// True only when a new snapshot was taken, which tells callers to list again. The index id is
// compared along with the generation because another project's index can have reached the same
// number.
bool file_fuzzy_sync_index_paths(File_Screen* fs) {
    Project* p = fs ? bound_project(fs) : nullptr;
    if (!p || !p->index) return false;
    Project_Index& index = *p->index;
    int64_t generation = 0;
    {
        // The lock covers only this cheap check, which is what most calls end with; it is released
        // before the paths are fetched.
        std::lock_guard<std::mutex> g(index.lock);
        generation = index.generation;
        if (generation == 0 ||
            (fs->index_paths_valid && index.id == fs->index_id && generation == fs->index_generation))
            return false;
    }
    // The generation is passed by address and stored only after the call, so the number kept is
    // the one that goes with these paths and not the earlier peek.
    auto paths = project_index_paths_shared(index, &generation);
    if (generation == 0) return false;
    // A null list becomes an empty one, so a valid snapshot always has a vector behind it.
    fs->index_paths = paths ? std::move(paths) : std::make_shared<const std::vector<std::string>>();
    fs->index_generation = generation;
    fs->index_id = index.id;
    fs->index_paths_valid = true;
    return true;
}

// Clearing the valid flag makes the next sync take a snapshot even if the id and generation have
// not moved. The finder is cleared too, as its table was built from the dropped paths.
void file_fuzzy_forget_index(File_Screen* fs) {
    if (!fs) return;
    fs->index_paths.reset();
    fs->index_generation = 0;
    fs->index_id = 0;
    fs->index_paths_valid = false;
    fuzzy_finder_clear(fs->finder);
}

// Rebuilds the rows for the three modes that list something locally; in other modes it does
// nothing. For files, keep_selection follows the selected path, not its position: if row 3 moves
// to row 1, row 1 is selected, and if it has gone the first row is.
void file_fuzzy_refresh(File_Screen* fs, bool keep_selection) {
    if (!fs) return;
    switch (fs->fuzzy_mode) {
        case Fuzzy_Mode::Switch_Project: file_fuzzy_refresh_projects(fs); return;
        case Fuzzy_Mode::Active_Files: file_fuzzy_refresh_open_files(fs); return;
        case Fuzzy_Mode::Find_File: break;
        default: return;
    }
    Project* p = bound_project(fs);
    if (!p) return;
    project_index_start(*p);
    std::string remembered;
    bool remember = keep_selection && !fs->fuzzy_results.empty();
    if (remember) {
        int64_t i = std::clamp<int64_t>(fs->fuzzy_selected, 0, int64_t(fs->fuzzy_results.size()) - 1);
        // Copied by value, because the results are cleared a moment later.
        remembered = fs->fuzzy_results[size_t(i)].target;
    }
    file_fuzzy_clear_results(fs);
    file_fuzzy_sync_index_paths(fs);
    if (!fs->index_paths_valid) {
        file_fuzzy_set_placeholder(fs, "Indexing project\xE2\x80\xA6");
        return;
    }
    // The table of a new snapshot is built on the finder's worker; until the first is there the
    // popup reads as for an index still loading, and an older one serves meanwhile.
    if (!fuzzy_finder_request(fs->finder, fs->index_paths, p->root) && !fs->finder.table) {
        file_fuzzy_set_placeholder(fs, "Indexing project\xE2\x80\xA6");
        return;
    }
    // Ranking uses the table at hand, which may still be the older one; file_fuzzy_index_step
    // ranks again once the new table arrives.
    fuzzy_finder_rank(fs->finder, fs->fuzzy_query, fs->fuzzy_results);
    if (fs->fuzzy_results.empty()) {
        file_fuzzy_set_placeholder(fs, "No matches");
        return;
    }
    if (remember)
        for (size_t i = 0; i < fs->fuzzy_results.size(); ++i)
            if (fs->fuzzy_results[i].target == remembered) {
                fs->fuzzy_selected = int64_t(i);
                break;
            }
    file_fuzzy_update_list(fs);
}

// Modes without a case here only store the text, so typing leaves their rows as they are.
void file_fuzzy_changed(void* user, std::string_view text) {
    auto* fs = static_cast<File_Screen*>(user);
    if (!fs || !fs->fuzzy_open) return;
    fs->fuzzy_query = text;
    switch (fs->fuzzy_mode) {
        case Fuzzy_Mode::Find_File: file_fuzzy_refresh(fs, false); break;
        case Fuzzy_Mode::Project_Grep:
            // A search for the old text stops, and what it had found goes with it.
            if (file_grep_running(fs) && !file_grep_results_current(fs)) {
                file_grep_cancel(fs);
                file_fuzzy_clear_results(fs);
            }
            if (fs->fuzzy_query.empty()) {
                file_fuzzy_clear_results(fs);
                file_fuzzy_set_placeholder(fs, "Type a query");
            } else if (fs->fuzzy_results.empty()) {
                // Rows already found stay on screen while the query is edited, so the prompt
                // appears only over an empty list.
                file_fuzzy_set_placeholder(fs, "Press Enter to search");
            }
            set_label(fs->fuzzy_footer, grep_hint);
            break;
        case Fuzzy_Mode::Completion:
            fs->fuzzy_selected = 0;
            file_completion_filter(fs, true);
            break;
        case Fuzzy_Mode::Switch_Project: file_fuzzy_refresh_projects(fs); break;
        case Fuzzy_Mode::Active_Files: file_fuzzy_refresh_open_files(fs); break;
        default: break;
    }
}

// Results are emptied on the way, so callers that supply their own rows, such as references or
// symbols, must add them after this call. Stored code actions survive only when opening in their
// own mode.
void file_fuzzy_show(File_Screen* fs, Fuzzy_Mode mode) {
    if (!fs) return;
    // 1.
    file_hover_hide(fs);
    // 2. The completion list is its own popup: the panel stays hidden.
    if (mode == Fuzzy_Mode::Completion) {
        fs->fuzzy_mode = mode;
        fs->fuzzy_open = true;
        if (fs->active_editor) fs->active_editor->swallow_char = false;
        fs->fuzzy_selected = 0;
        fs->completion_rows_changed = true;
        fs->resolve_request_id = 0;
        fs->resolve_item_index = -1;
        if (fs->fuzzy_scrim) file_set_shown(fs->fuzzy_scrim, fs->fuzzy_scrim_style, false);
        file_completion_filter(fs, true);
        // Completion leaves the focus in the editor, so typing goes on there while the list is
        // open.
        if (fs->active_input) set_focus(fs->active_input);
        return;
    }
    file_popup_reset(fs);
    // 3-4.
    if (mode != Fuzzy_Mode::Code_Actions) clear_code_actions(fs);
    bool prefills = mode == Fuzzy_Mode::Find_File || mode == Fuzzy_Mode::Project_Grep ||
                    mode == Fuzzy_Mode::Switch_Project || mode == Fuzzy_Mode::Active_Files ||
                    mode == Fuzzy_Mode::Rename_Symbol;
    std::string prefill = prefills ? file_selection_query(fs) : std::string();
    fs->completion_request_id = 0;
    file_completion_clear_all(fs);
    file_grep_cancel(fs);
    file_fuzzy_clear_results(fs);
    fuzzy_finder_forget_query(fs->finder);
    fs->fuzzy_query.clear();
    fs->grep_last_query.clear();
    // 5.
    fs->fuzzy_mode = mode;
    fs->fuzzy_open = true;
    if (fs->active_editor) fs->active_editor->swallow_char = false;
    // Finding and grepping ask for an index refresh themselves below, so the timed ones start
    // counting from here.
    fs->index_refresh_timer = 0;
    // 6-7.
    if (fs->fuzzy_scrim) file_set_shown(fs->fuzzy_scrim, fs->fuzzy_scrim_style, true);
    Mode_Texts t = mode_texts(mode);
    if (fs->fuzzy_query_input) text_input_set_placeholder(fs->fuzzy_query_input, t.placeholder);
    if (Box_Data* b = node_box(fs->fuzzy_panel)) {
        b->style = fs->fuzzy_panel_style;
        mark_dirty(fs->fuzzy_panel);
    }
    fs->fuzzy_anim.base = fs->fuzzy_panel_style;
    fs->fuzzy_anim.node = fs->fuzzy_panel;
    panel_anim_start(&fs->fuzzy_anim);
    set_label(fs->fuzzy_title, t.title);
    set_label(fs->fuzzy_footer, t.hint);
    set_label(fs->fuzzy_shortcut, t.chip);
    Project* p = bound_project(fs);
    // 8. Setting the query runs the change hook in the new mode.
    switch (mode) {
        case Fuzzy_Mode::Find_File:
            file_fuzzy_set_query(fs, prefill);
            if (p) project_index_refresh(*p);
            // The change hook has usually listed once already; this call also covers a popup with
            // no query input.
            file_fuzzy_refresh(fs, false);
            if (fs->fuzzy_query_input) set_focus(fs->fuzzy_query_input);
            break;
        case Fuzzy_Mode::Project_Grep:
            file_fuzzy_set_query(fs, prefill);
            if (fs->fuzzy_query_input) set_focus(fs->fuzzy_query_input);
            if (p) project_index_refresh(*p);
            // A selection is searched for at once, without waiting for Enter.
            if (!prefill.empty()) {
                file_grep_run(fs);
            } else {
                file_fuzzy_update_list(fs);
                file_fuzzy_set_placeholder(fs, "Type a query");
            }
            break;
        case Fuzzy_Mode::Switch_Project:
        case Fuzzy_Mode::Active_Files:
            file_fuzzy_set_query(fs, prefill);
            file_fuzzy_refresh(fs, false);
            // Rows in these modes are picked with J and K, so the query does not start with the
            // focus.
            file_fuzzy_release_focus(fs);
            break;
        case Fuzzy_Mode::References:
        case Fuzzy_Mode::Code_Actions:
        case Fuzzy_Mode::Document_Symbols:
            file_fuzzy_set_query(fs, "");
            file_fuzzy_update_list(fs);
            // Stands in until the caller adds rows and updates the list.
            file_fuzzy_set_placeholder(fs, mode == Fuzzy_Mode::References     ? "No references"
                                           : mode == Fuzzy_Mode::Code_Actions ? "No code actions"
                                                                              : "No symbols");
            break;
        case Fuzzy_Mode::Rename_Symbol:
            file_fuzzy_set_query(fs, prefill);
            if (Text_Input* in = text_input_of(fs->fuzzy_query_input)) {
                // Selects the whole prefilled name, so typing replaces it: for "count" the anchor
                // is 0 and the caret 5. The fields are set directly, hence the display sync
                // afterwards.
                in->anchor = 0;
                in->caret = int64_t(in->text.size());
                text_input_sync_display(in);
            }
            file_fuzzy_update_list(fs);
            file_fuzzy_set_placeholder(fs, "Type a new name and press Enter");
            break;
        default: break;
    }
}

// Wipes the results, query and code actions, so anything needed from them must be copied out
// first. With restore_focus false the focus is left for the caller to place.
void file_fuzzy_close(File_Screen* fs, bool restore_focus) {
    if (!fs) return;
    fs->fuzzy_open = false;
    if (fs->active_editor) fs->active_editor->swallow_char = false;
    fs->auto_complete_pending = false;
    fs->auto_complete_timer = 0;
    fs->auto_complete_trigger = 0;
    fs->completion_request_id = 0;
    file_popup_reset(fs);
    file_completion_clear_all(fs);
    if (fs->fuzzy_scrim) file_set_shown(fs->fuzzy_scrim, fs->fuzzy_scrim_style, false);
    file_grep_cancel(fs);
    file_fuzzy_clear_results(fs);
    clear_code_actions(fs);
    fs->fuzzy_query.clear();
    fs->grep_last_query.clear();
    fs->fuzzy_mode = Fuzzy_Mode::Find_File;
    // Emptying the input runs its change hook, which ignores a closed popup.
    if (Text_Input* in = text_input_of(fs->fuzzy_query_input))
        if (!in->text.empty()) text_input_set_text(fs->fuzzy_query_input, "");
    if (!restore_focus) return;
    // The editor gets the focus only when it has a file to edit; otherwise nothing keeps it.
    if (fs->active_editor && fs->active_editor->file && fs->active_input) set_focus(fs->active_input);
    else if (active_window()) set_focus(nullptr);
}

// Stops at both ends without wrapping: with ten rows, moving 5 down from row 8 lands on row 9.
void file_fuzzy_move_selection(File_Screen* fs, int64_t delta) {
    if (!fs || fs->fuzzy_results.empty()) return;
    int64_t n = int64_t(fs->fuzzy_results.size());
    fs->fuzzy_selected = std::clamp<int64_t>(fs->fuzzy_selected + delta, 0, n - 1);
    if (fs->fuzzy_mode == Fuzzy_Mode::Completion) {
        fs->completion_rows_changed = true;
        return;
    }
    // Only the rows that exist as nodes are recoloured, which covers the old and the new selection
    // without rebuilding the list.
    for (Fuzzy_Row& r : fs->fuzzy_rows)
        if (r.index >= 0 && r.index < n) restyle_row(fs, r);
    scroll_selection_into_view(fs);
    if (!file_fuzzy_query_focused(fs)) file_fuzzy_release_focus(fs);
}

// Any number of changes since the last call end in one rebuild here.
void file_fuzzy_sync_list(File_Screen* fs) {
    if (!fs || !fs->fuzzy_list_dirty) return;
    fs->fuzzy_list_dirty = false;
    // The extra entry is a blank spacer after the last row, which leaves room for the scroll
    // margin: ten results give a count of 11.
    int64_t count = fs->fuzzy_results.empty() ? 0 : int64_t(fs->fuzzy_results.size()) + 1;
    if (!fs->fuzzy_list) return;
    if (count != fs->fuzzy_list_count) {
        virtual_set_count(fs->fuzzy_list, count);
        fs->fuzzy_list_count = count;
    }
    // Needed even when the count is unchanged, since the same number of rows can hold different
    // results.
    virtual_invalidate(fs->fuzzy_list);
    // Comes after the count is stored, because the scroll limit is worked out from it.
    scroll_selection_into_view(fs);
}

void file_fuzzy_index_step(File_Screen* fs, float dt) {
    if (!fs || !fs->fuzzy_open) return;
    if (fs->fuzzy_mode != Fuzzy_Mode::Find_File && fs->fuzzy_mode != Fuzzy_Mode::Project_Grep) return;
    Project* p = bound_project(fs);
    if (!p) return;
    fs->index_refresh_timer += dt;
    if (fs->index_refresh_timer >= 2.0f) {
        fs->index_refresh_timer = 0;
        project_index_refresh(*p);
    }
    // Asks for a frame when the next refresh is due, so an idle popup still keeps up: 0.5 seconds
    // into the wait it asks for one in 1.5.
    frame_wake_after(double(2.0f - fs->index_refresh_timer));
    // Taken on its own line so that a new snapshot in the next test cannot skip picking up a
    // finished table.
    bool table_arrived = fs->fuzzy_mode == Fuzzy_Mode::Find_File && fuzzy_finder_take_built(fs->finder);
    if (!file_fuzzy_sync_index_paths(fs) && !table_arrived) return;
    if (fs->fuzzy_mode == Fuzzy_Mode::Project_Grep) {
        // A search that found nothing is run again, as the new listing may contain files that
        // match.
        if (fs->fuzzy_results.empty() && !fs->fuzzy_query.empty() && file_grep_results_current(fs))
            file_grep_run(fs);
        return;
    }
    // The user did not cause this update, so the selected path is kept.
    file_fuzzy_refresh(fs, true);
    if (!file_fuzzy_query_focused(fs)) file_fuzzy_release_focus(fs);
}

// Completion and rename do not depend on a result row here, so they are handled before the check
// for an empty list.
void file_fuzzy_accept(File_Screen* fs) {
    if (!fs) return;
    if (fs->fuzzy_mode == Fuzzy_Mode::Completion) {
        file_completion_accept_selected(fs);
        return;
    }
    if (fs->fuzzy_mode == Fuzzy_Mode::Rename_Symbol) {
        // Runs before the close, which empties the query.
        file_lsp_rename_accept(fs);
        file_fuzzy_close(fs, true);
        return;
    }
    if (fs->fuzzy_results.empty()) return;
    int64_t i = std::clamp<int64_t>(fs->fuzzy_selected, 0, int64_t(fs->fuzzy_results.size()) - 1);
    // A copy and not a reference, since file_fuzzy_close clears the vector.
    Fuzzy_Result r = fs->fuzzy_results[size_t(i)];
    App_State& app = app_state();
    switch (fs->fuzzy_mode) {
        case Fuzzy_Mode::Find_File:
            file_fuzzy_close(fs, false);
            file_screen_open_file(app.active_slot, r.target, 0, 0, false);
            break;
        case Fuzzy_Mode::Project_Grep:
            file_fuzzy_close(fs, false);
            file_screen_open_file(app.active_slot, r.target, r.line, 0, true);
            break;
        case Fuzzy_Mode::Switch_Project:
            file_fuzzy_close(fs, false);
            // For this mode column carries the project slot, 0 to 9; any other value just closes
            // the popup.
            if (r.column >= 0 && r.column <= 9) app_clone_project_slot(r.column);
            break;
        case Fuzzy_Mode::Active_Files: {
            file_fuzzy_close(fs, false);
            Project* p = bound_project(fs);
            // Looked up by uid, so a file that is no longer in the project gives null and nothing
            // is opened.
            Project_File* f = p ? project_file_by_uid(*p, uint64_t(r.file_uid)) : nullptr;
            if (!f) break;
            int64_t a = fs->active_pane;
            // Has to come before another file takes over the pane.
            if (a >= 0 && a < file_pane_count) file_store_pane(fs, a);
            // active_file is an index into the project's files, so it is found by comparing
            // pointers, and it changes only if the pane took the file.
            if (file_pane_show_file(fs, a, p, f, nullptr, 0, 0, false)) {
                for (size_t k = 0; k < p->files.size(); ++k)
                    if (p->files[k].get() == f) p->active_file = int64_t(k);
                fs->activated_valid = false;
                file_pane_activate(fs, a, true);
            }
            file_refresh_top_labels(fs);
            file_refresh_language_label(fs);
            file_refresh_cursor_label(fs);
            break;
        }
        case Fuzzy_Mode::References:
        case Fuzzy_Mode::Document_Symbols:
            file_fuzzy_close(fs, false);
            app_open_location(r.target, r.line, r.column);
            break;
        case Fuzzy_Mode::Code_Actions: {
            // Closing frees the list, so the chosen action is taken out first.
            LSP_Code_Action action;
            // column is the action's place in code_actions; out of range, nothing is applied.
            bool have = r.column >= 0 && r.column < int64_t(fs->code_actions.size());
            if (have) action = std::move(fs->code_actions[size_t(r.column)]);
            // The close resets both of these, so they are copied for the call that follows it.
            std::string uri = fs->code_actions_uri;
            int64_t version = fs->code_actions_version;
            file_fuzzy_close(fs, false);
            if (have) file_lsp_apply_code_action(fs, action, uri, version);
            // The moved-out action belongs to this function, so it is destroyed here whether or
            // not it was applied.
            lsp_code_action_destroy(&action);
            break;
        }
        default: file_fuzzy_close(fs, false); break;
    }
}

// The click record is not read after the accept, because it is freed along with its row.
void file_fuzzy_row_click(void* user) {
    auto* c = static_cast<Fuzzy_Row_Click*>(user);
    if (!c || !c->screen) return;
    c->screen->fuzzy_selected = c->index;
    file_fuzzy_accept(c->screen);
}

// Drops the row's entry from fuzzy_rows so that later restyling cannot reach dead nodes, then
// frees the click record the row owned. The screen named in the record is preferred to the app's
// current one.
void file_fuzzy_row_destroy(Node* node) {
    App_State& app = app_state();
    File_Screen* fs = file_screen_state(app.file_screen);
    Interactable_Data* d = node_interactable(node);
    auto* click = d ? static_cast<Fuzzy_Row_Click*>(d->handlers.user) : nullptr;
    if (click && click->screen) fs = click->screen;
    if (fs)
        for (size_t i = 0; i < fs->fuzzy_rows.size(); ++i)
            if (fs->fuzzy_rows[i].interactable == node) {
                fs->fuzzy_rows.erase(fs->fuzzy_rows.begin() + std::ptrdiff_t(i));
                break;
            }
    delete click;
}

Node* file_fuzzy_build_row(void* user, int64_t index) {
    auto* fs = static_cast<File_Screen*>(user);
    // The index just past the last result is the spacer; it gets no click record and no entry in
    // fuzzy_rows.
    if (!fs || index < 0 || index >= int64_t(fs->fuzzy_results.size())) {
        Style spacer;
        spacer.width = percent(100);
        spacer.height = rem(row_height_rem);
        return box(nullptr, spacer);
    }
    const Fuzzy_Result& res = fs->fuzzy_results[size_t(index)];
    Fuzzy_Row r;
    r.index = index;
    // Owned by the row: file_fuzzy_row_destroy frees it, except when no interactable is made and
    // the hook is never attached.
    r.click = new Fuzzy_Row_Click{fs, index};
    Handlers h;
    h.user = r.click;
    h.on_click = file_fuzzy_row_click;
    r.interactable = interactable(h, false, false, -1, Cursor::Pointer);
    if (!r.interactable) {
        delete r.click;
        return nullptr;
    }
    r.interactable->on_destroy = file_fuzzy_row_destroy;
    r.row_style = row_style(0.36f, Align::Center);
    r.row_style.width = percent(100);
    r.row_style.height = rem(row_height_rem);
    r.row_style.padding = {rem(0.22f), rem(0.5f), rem(0.22f), rem(0.5f)};
    r.row = add(r.interactable, box(nullptr, r.row_style));
    r.bar_style.width = rem(0.12f);
    r.bar_style.height = rem(0.9f);
    r.bar = add(r.row, box(nullptr, r.bar_style));
    Style label_box;
    label_box.grow = 1;
    label_box.shrink = 1;
    // A minimum of zero lets the label shrink below its text width, so a long path ends in an
    // ellipsis and leaves room for the badges.
    label_box.min_width = px(0);
    label_box.overflow = {Overflow::Hidden, Overflow::Hidden};
    Node* lb = add(r.row, box(nullptr, label_box));
    r.label_style = text_style_of(mono_font(), 0.5f, text_mix_27(), 1.2f);
    r.label_style.ellipsis = Text_Ellipsis::End;
    r.label_style.wrap = Text_Wrap::None;
    std::string label;
    switch (fs->fuzzy_mode) {
        case Fuzzy_Mode::Find_File: label = res.target; break;
        case Fuzzy_Mode::Project_Grep:
            // Lines are stored from zero and shown from one, so a stored 11 reads as 12.
            label = res.target + ":" + std::to_string(res.line + 1) + "  " + res.title;
            break;
        case Fuzzy_Mode::Rename_Symbol: break;
        default: label = res.title; break;
    }
    r.label = add_text(lb, label, r.label_style);
    bool badges = fs->fuzzy_mode == Fuzzy_Mode::Switch_Project || fs->fuzzy_mode == Fuzzy_Mode::Active_Files;
    r.active_style = text_style_of(mono_font(), 0.36f, accent_dark(), 1.0f);
    r.unsaved_style = r.active_style;
    // Both badge nodes are made for every result row, with empty text when they do not apply.
    r.active_badge = add_text(r.row, badges && res.active ? "ACTIVE" : "", r.active_style);
    r.unsaved_badge = add_text(r.row, badges && res.unsaved ? "UNSAVED" : "", r.unsaved_style);
    // Runs before the row is stored, since push_back copies it and the copy must hold the final
    // styles.
    restyle_row(fs, r);
    fs->fuzzy_rows.push_back(r);
    return r.interactable;
}

}  // namespace qv
