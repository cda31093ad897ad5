// Which pane is active, what a pane shows, and the pane layout built from the project's split
// tree. A tree from a session file is checked before it is walked: a malformed one lays out a
// single pane.
#include <algorithm>
#include <vector>

#include "core/pane_tree.h"
#include "core/text_position.h"
#include "screens/file_screen/file_palette.h"
#include "screens/file_screen/file_lsp.h"
#include "screens/file_screen/file_screen.h"
#include "ui/focus.h"

namespace qv {

// Keeps the screen's panes in step with the project's record of them. Showing a file first stores
// the view being replaced, then attaches the new file and writes its view to the pane slot; it
// does not make the pane active. Activation stores the pane being left, moves the active pointers
// and restarts language support when the file differs. The layout is rebuilt separately, reusing
// the panes' existing root nodes inside fresh split boxes, with root_attached guarding against
// placing a root twice.
void file_store_pane(File_Screen* fs, int64_t i) {
    Project* p = fs ? fs->summary.project : nullptr;
    if (!p || i < 0 || i >= file_pane_count) return;
    Project_Pane& pp = p->panes[size_t(i)];
    Editor& e = fs->panes[size_t(i)].editor;
    if (!pp.used || !e.buffer || !e.file) return;
    pp.cursor = e.cursor;
    pp.anchor = e.anchor;
    pp.desired_column = e.desired_column;
    pp.scroll = e.scroll;
    pp.scroll_x = e.scroll_x;
    pp.view_valid = true;
    project_file_store_editor_state(e);
}

// Clears the retry and failure state along with the started flag, so a server given up on for the
// previous file does not hold back the next one.
static void lsp_supervision_reset(File_Screen* fs) {
    fs->lsp_start_delay = 2;
    fs->lsp_started = false;
    fs->lsp_init_timer = 0;
    fs->lsp_fail_wait = 0;
    fs->lsp_restart_count = 0;
    fs->lsp_gave_up = false;
}

// Safe to repeat: the remembered pane and file uid decide how much work is done. After
// file_pane_show_file puts another file in the active pane, the uid differs, so the full path runs
// even though the pane index is the same.
void file_pane_activate(File_Screen* fs, int64_t a, bool focus) {
    if (!fs || a < 0 || a >= file_pane_count) return;
    // 1.
    for (int64_t i = 0; i < file_pane_count; ++i)
        if (i != a) fs->panes[size_t(i)].editor.pair_pending = false;
    if (fs->diag_panel_open && fs->diag_panel) {
        fs->diag_panel_open = false;
        file_set_shown(fs->diag_panel, fs->diag_panel_style, false);
    }
    file_hover_hide(fs);
    // 2.
    Project* proj = fs->summary.project;
    // Without a project only pane 0 can be activated; with one, the slot must be in use. A refused
    // call has already closed the diagnostics panel and hidden the hover.
    if (proj ? !proj->panes[size_t(a)].used : a != 0) return;
    // 3.
    if (fs->active_editor && proj && fs->active_pane != a && fs->active_pane >= 0 && fs->active_pane < file_pane_count)
        file_store_pane(fs, fs->active_pane);
    // 4-5.
    File_Pane& pane = fs->panes[size_t(a)];
    Project_File* f = pane.editor.file;
    // Uid 0 stands for an empty pane, so activated_valid is needed to tell that apart from nothing
    // having been activated yet.
    int64_t uid = f ? int64_t(f->uid) : 0;
    auto do_focus = [&] {
        if (pane.editor.file && pane.input) set_focus(pane.input);
        else set_focus(nullptr);
    };
    // Nothing to switch, but a focus request is still honoured.
    if (a == fs->active_pane && fs->active_editor == &pane.editor && fs->activated_valid &&
        fs->activated_file_uid == uid) {
        if (focus) do_focus();
        return;
    }
    // 6.
    bool changed = !(fs->activated_valid && fs->activated_file_uid == uid);
    // This depends on the file, not the pane: moving between two panes that both show uid 7 keeps
    // the disk banner and the language server state.
    if (changed) {
        fs->disk_banner_open = false;
        if (fs->disk_scrim) file_set_shown(fs->disk_scrim, fs->disk_scrim_style, false);
        fs->disk_notice_shown = false;
    }
    // 7.
    fs->active_pane = a;
    fs->active_editor = &pane.editor;
    fs->active_surface = &pane.surface;
    fs->active_input = pane.input;
    for (int64_t i = 0; i < file_pane_count; ++i) {
        Editor_Surface& s = fs->panes[size_t(i)].surface;
        s.has_file = fs->panes[size_t(i)].editor.file != nullptr;
        // Exactly one surface ends up active, because the loop visits every pane and also clears
        // the flag on the others.
        s.active = s.primary = i == a;
        s.range_id = i;
        s.caret_on = true;
        if (i == a) {
            s.cursor_label = fs->cursor_label;
            s.label_line = s.label_column = -1;
            s.blink_time = 0;
            s.blink_valid = false;
        } else {
            s.cursor_label = nullptr;
        }
        file_refresh_pane_title(fs, i);
    }
    // 8.
    if (proj) {
        proj->active_pane = a;
        if (changed) {
            if (f) {
                // The index is found by record identity, since the pane holds a pointer and the
                // project stores a position in its list.
                for (size_t i = 0; i < proj->files.size(); ++i)
                    if (proj->files[i].get() == f) proj->active_file = int64_t(i);
                if (pane.editor.buffer) file_sync_language(proj, f, project_resolve_path_for(proj, f));
            } else {
                project_file_lsp_stop(proj);
            }
            lsp_supervision_reset(fs);
            // An empty range of -1 forgets what was last requested for the surface, so the old
            // file's range is not taken for the new one's.
            pane.surface.range_start = pane.surface.range_end = -1;
        }
    }
    // 9-10.
    fs->activated_file_uid = uid;
    fs->activated_valid = true;
    if (changed) {
        file_refresh_top_labels(fs);
        file_refresh_language_label(fs);
    }
    file_refresh_mode_label(fs);
    file_refresh_cursor_label(fs);
    // 11.
    if (focus) do_focus();
}

bool file_pane_show_file(File_Screen* fs, int64_t a, Project* p, Project_File* f, const Project_Pane* saved,
                         int64_t line, int64_t column, bool jump) {
    if (!fs || a < 0 || a >= file_pane_count) return false;
    // Must come before the detach below, while the editor still holds the outgoing file's cursor
    // and scroll.
    if (fs->summary.project) file_store_pane(fs, a);
    File_Pane& pane = fs->panes[size_t(a)];
    editor_surface_reset(&pane.surface);
    Editor& e = pane.editor;
    if (e.buffer || e.file) editor_detach(e);
    // A jump passes no saved view, as its own target position replaces it.
    editor_attach_file(e, p, f, jump ? nullptr : saved);
    if (jump && e.buffer) {
        // The column counts UTF-16 units, so it is converted to a buffer offset before use.
        int64_t off = buffer_offset_from_utf16(e.buffer, line, column);
        e.cursor = e.anchor = off;
        e.desired_column = buffer_column_of_offset(e.buffer, off);
        double vis = double(std::max<int64_t>(e.visible_lines, 1));
        e.scroll = e.scroll_visual = std::max(double(line) - 0.5 * vis, 0.0);
        e.follow_cursor = true;
        project_file_store_editor_state(e);
    }
    if (p) {
        Project_Pane& pp = p->panes[size_t(a)];
        // The slot counts as used even with no file; it then holds uid 0 and an invalid view.
        pp.used = true;
        pp.file_uid = f ? f->uid : 0;
        pp.cursor = e.cursor;
        pp.anchor = e.anchor;
        pp.desired_column = e.desired_column;
        pp.scroll = e.scroll;
        pp.scroll_x = e.scroll_x;
        pp.view_valid = e.buffer != nullptr;
        if (f && f->uid)
            for (size_t i = 0; i < p->files.size(); ++i)
                if (p->files[i].get() == f) p->active_file = int64_t(i);
    }
    file_refresh_pane_title(fs, a);
    return true;
}

// A tree that can be laid out: a proper tree whose leaves name distinct panes that are in use.
static bool layout_tree_valid(const Project& p) {
    if (p.pane_root < 0 || p.pane_root >= p.pane_node_count || !pane_tree_valid(p, p.pane_root)) return false;
    bool seen[file_pane_count] = {};
    // Bounds the index by the array's capacity as well as by the stored count.
    int64_t n = std::min<int64_t>(p.pane_node_count, project_pane_node_capacity);
    std::vector<int64_t> stack{p.pane_root};
    while (!stack.empty()) {
        int64_t i = stack.back();
        stack.pop_back();
        if (i < 0 || i >= n) return false;
        const Project_Pane_Node& node = p.pane_nodes[size_t(i)];
        if (node.kind == 0) {
            // The range tests come first because seen and panes are indexed by the same value. A
            // repeated pane is refused since its single root node cannot sit in two places.
            if (node.pane < 0 || node.pane >= file_pane_count || seen[node.pane] || !p.panes[size_t(node.pane)].used)
                return false;
            seen[node.pane] = true;
        } else {
            stack.push_back(node.first);
            stack.push_back(node.second);
        }
    }
    return true;
}

void file_rebuild_pane_layout(File_Screen* fs) {
    if (!fs || !fs->pane_container) return;
    for (File_Pane& p : fs->panes) {
        // Pane roots outlive the layout, so they are taken out of the old split boxes before the
        // container is cleared.
        if (p.pane_root && p.pane_root->_parent) detach_from_parent(p.pane_root);
        p.root_attached = false;
    }
    clear_children(fs->pane_container);
    Project* proj = fs->summary.project;
    int64_t count = proj ? proj->pane_count : 0;
    if (fs->main_column) {
        // The width cap grows with the pane count: 360 rem for one pane, 720 for two, and 360 when
        // the count is zero.
        fs->main_column_style.max_width = rem(360.0f * float(count > 0 ? count : 1));
        if (Box_Data* b = node_box(fs->main_column)) {
            b->style.max_width = fs->main_column_style.max_width;
            mark_dirty(fs->main_column);
        }
    }
    Node* built = nullptr;
    // The tree may come from a session file: one that is not a proper tree (cycles, shared or
    // out-of-range children, bad leaves) would recurse without end or attach a root twice.
    if (proj && proj->pane_count > 0 && layout_tree_valid(*proj))
        built = file_build_split_node(fs, proj->pane_root);
    if (built) {
        insert_child(fs->pane_container, built);
        return;
    }
    // A build that failed part way may have marked some roots as attached, so the flags are
    // cleared before falling back to pane 0.
    for (File_Pane& p : fs->panes) p.root_attached = false;
    if (fs->panes[0].pane_root) {
        insert_child(fs->pane_container, fs->panes[0].pane_root);
        fs->panes[0].root_attached = true;
    }
}

// Returns the pane's own root for a leaf and a new box for a split, or null when nothing can be
// built. It recurses without a depth check, so the tree must have passed layout_tree_valid.
Node* file_build_split_node(File_Screen* fs, int64_t n) {
    Project* p = fs ? fs->summary.project : nullptr;
    if (!p || n < 0 || n >= p->pane_node_count || n >= project_pane_node_capacity) return nullptr;
    const Project_Pane_Node& node = p->pane_nodes[size_t(n)];
    if (node.kind == 0) {
        if (node.pane < 0 || node.pane >= file_pane_count) return nullptr;
        File_Pane& pane = fs->panes[size_t(node.pane)];
        if (pane.root_attached || !pane.pane_root) return nullptr;
        pane.root_attached = true;
        return pane.pane_root;
    }
    Style s;
    s.width = percent(100);
    s.height = percent(100);
    s.overflow = {Overflow::Hidden, Overflow::Hidden};
    s.direction = node.axis == 0 ? Direction::Row : Direction::Column;
    Node* b = box(nullptr, s);
    if (!b) return nullptr;
    auto wrap = [&](Node* child) -> Node* {
        if (!child) return nullptr;
        Style w;
        // Growing from a zero base size along the split axis gives both halves equal space,
        // whatever their contents measure.
        w.grow = 1;
        w.overflow = {Overflow::Hidden, Overflow::Hidden};
        if (node.axis == 0) {
            w.width = px(0);
            w.height = percent(100);
        } else {
            w.height = px(0);
            w.width = percent(100);
        }
        Node* wb = box(nullptr, w);
        if (wb) insert_child(wb, child);
        return wb;
    };
    // A child that could not be built yields no wrapper, which leaves the whole box to its
    // sibling.
    Node* first = wrap(file_build_split_node(fs, node.first));
    Node* second = wrap(file_build_split_node(fs, node.second));
    if (first) insert_child(b, first);
    // Only stacked panes get this one-pixel line, and only when there are two halves to separate.
    if (node.axis == 1 && first && second) {
        Style sep;
        sep.width = percent(100);
        sep.height = px(1);
        sep.background = paint_solid(fpal::border());
        if (Node* sn = box(nullptr, sep)) insert_child(b, sn);
    }
    if (second) insert_child(b, second);
    return b;
}

}  // namespace qv
