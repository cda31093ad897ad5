// Screen-level uses of the active pane's diagnostics: the one under the caret, F8 jumps, the
// panel listing them and the status bar's count label with its severity colour.
#include <algorithm>

#include "core/buffer.h"
#include "core/editor.h"
#include "core/project.h"
#include "core/text_position.h"
#include "lsp/lsp_records.h"
#include "screens/file_screen/file_lsp.h"
#include "screens/file_screen/file_palette.h"
#include "screens/file_screen/file_screen.h"
#include "screens/file_screen/file_tree_util.h"

namespace qv {

namespace {

// Feeds the caret lookup, the jumps, the panel text and the status label from the active surface's
// diagnostic set, which is null without a surface or a set. Diagnostic positions are zero-based
// lines and UTF-16 characters while the editor uses buffer offsets, so jumping converts both ways.
// Panel and label each remember the set they last drew, and file_diagnostics_label_step compares
// against these to redraw only after a change.
const LSP_Diagnostic_Set* active_set(const File_Screen* fs) {
    return fs->active_surface ? fs->active_surface->diagnostics.get() : nullptr;
}

// A number outside 1 to 4 still gets a neutral word, so the entry is listed all the same.
std::string_view severity_name(int64_t severity) {
    switch (severity) {
        case 1: return "error";
        case 2: return "warning";
        case 3: return "info";
        case 4: return "hint";
        default: return "diagnostic";
    }
}

}  // namespace

bool file_diagnostic_at_cursor(File_Screen* fs, LSP_Diagnostic* out) {
    if (out) *out = LSP_Diagnostic{};
    const LSP_Diagnostic_Set* set = active_set(fs);
    Editor* e = fs->active_editor;
    if (!set || !e || !e->buffer) return false;
    int64_t line = buffer_line_of_offset(e->buffer, e->cursor);
    // Lines only: anywhere on a diagnostic's lines counts, also before its start column.
    for (const LSP_Diagnostic& d : set->diagnostics)
        if (d.range.start.line <= line && line <= d.range.end.line) {
            if (out) *out = d;
            return true;
        }
    return false;
}

// Zero or positive moves forward, negative moves back, and both wrap around. The scans stop at the
// first match, which is the nearest one only if the list is ordered by start position.
void file_diagnostics_jump(File_Screen* fs, int64_t direction) {
    const LSP_Diagnostic_Set* set = active_set(fs);
    Editor* e = fs->active_editor;
    if (!set || !e || !e->buffer) return;
    if (set->diagnostics.empty()) {
        // With nothing to jump to, the panel opens and says so.
        file_diagnostics_panel_show(fs);
        return;
    }
    Buffer* b = e->buffer;
    int64_t cursor = std::clamp<int64_t>(e->cursor, 0, buffer_length(b));
    int64_t line = buffer_line_of_offset(b, cursor);
    int64_t ls = buffer_line_start(b, line);
    // Counts UTF-16 units to match the diagnostics: an emoji outside the basic plane before the
    // caret counts as two. Stopping at the line end keeps the line break out of the count.
    int64_t column = buffer_utf16_length(b, ls, std::min(cursor, buffer_line_end(b, line)) - ls);
    const auto& list = set->diagnostics;
    const LSP_Diagnostic* target = nullptr;
    if (direction >= 0) {
        // The comparison is strict so that repeated jumps move on. With starts at 3:5, 3:9 and
        // 7:0, a caret on 3:5 goes to 3:9, and one on 7:0 wraps to 3:5.
        for (const LSP_Diagnostic& d : list)
            if (d.range.start.line > line || (d.range.start.line == line && d.range.start.character > column)) {
                target = &d;
                break;
            }
        if (!target) target = &list.front();
    } else {
        // Scanning from the end finds the closest earlier start; from 3:5 in the same list there
        // is none, so it wraps to 7:0.
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            if (it->range.start.line < line || (it->range.start.line == line && it->range.start.character < column)) {
                target = &*it;
                break;
            }
        if (!target) target = &list.back();
    }
    int64_t at = buffer_offset_from_utf16(b, target->range.start.line, target->range.start.character);
    // Moving the anchor along drops any selection.
    e->cursor = e->anchor = at;
    e->desired_column = buffer_column_of_offset(b, at);
    int64_t v = e->visible_lines < 2 ? 1 : e->visible_lines;
    double top = double(std::max<int64_t>(buffer_line_of_offset(b, at) - v / 2, 0));
    e->scroll = e->scroll_visual = top;
    e->follow_cursor = true;
    e->follow_cursor_x = true;
    // Comes after the caret and scroll are set, so the new position is what gets stored.
    project_file_store_editor_state(*e);
    file_diagnostics_panel_show(fs);
}

std::string file_diagnostics_format(const LSP_Diagnostic_Set* set) {
    if (!set || set->diagnostics.empty()) return "No diagnostics in this file.";
    std::string out;
    for (const LSP_Diagnostic& d : set->diagnostics) {
        out += severity_name(d.severity);
        out += "  line ";
        out += std::to_string(d.range.start.line + 1);
        if (!d.source.empty()) {
            out += "  ";
            out += d.source;
        }
        out += "\n";
        out += d.message;
        out += "\n\n";
    }
    return out;
}

void file_diagnostics_panel_refresh(File_Screen* fs) {
    if (node_kind(fs->diag_body) != Node_Kind::Text) return;
    // Remembered so that the label step can tell when the panel shows another set.
    fs->diag_panel_set = active_set(fs);
    std::string text = file_diagnostics_format(fs->diag_panel_set);
    if (node_text(fs->diag_body)->text != text) set_text(fs->diag_body, text);
}

void file_diagnostics_panel_show(File_Screen* fs) {
    fs->diag_panel_open = true;
    file_diagnostics_panel_refresh(fs);
    if (fs->diag_panel) file_set_shown(fs->diag_panel, fs->diag_panel_style, true);
}

void file_diagnostics_panel_hide(File_Screen* fs) {
    // Returns early only if flag and style both say hidden; if they disagree, the hide still runs.
    if (!fs->diag_panel_open && fs->diag_panel_style.display == Display::None) return;
    fs->diag_panel_open = false;
    if (fs->diag_panel) file_set_shown(fs->diag_panel, fs->diag_panel_style, false);
}

void file_diagnostics_panel_toggle(void* user) {
    auto* fs = static_cast<File_Screen*>(user);
    if (!fs) return;
    if (fs->diag_panel_open) file_diagnostics_panel_hide(fs);
    else file_diagnostics_panel_show(fs);
}

// Redraws when the set's pointer or its count differs from the last step, so new results have to
// arrive as either of these to be noticed.
void file_diagnostics_label_step(File_Screen* fs) {
    const LSP_Diagnostic_Set* set = active_set(fs);
    int64_t count = set ? int64_t(set->diagnostics.size()) : 0;
    if (set != fs->diag_label_set || count != fs->diag_label_count) {
        fs->diag_label_set = set;
        fs->diag_label_count = count;
        if (node_kind(fs->diagnostics_label) == Node_Kind::Text) {
            std::string text = count ? std::to_string(count) + " diagnostics" : std::string();
            if (node_text(fs->diagnostics_label)->text != text) set_text(fs->diagnostics_label, text);
            bool error = false, warning = false;
            if (set)
                for (const LSP_Diagnostic& d : set->diagnostics) {
                    // Both flags are gathered because an error outranks warnings wherever it
                    // stands in the list.
                    error = error || d.severity == 1;
                    warning = warning || d.severity == 2;
                }
            Color c = error ? fpal::error() : warning ? fpal::warning() : fpal::text_mix_61();
            set_text_style(fs->diagnostics_label, text_style_of(fpal::mono_font(), 0.4f, c, 1.2f));
        }
        if (fs->diag_panel_open) file_diagnostics_panel_refresh(fs);
    }
    // Catches a panel refreshed between two steps: if it drew set B and the active set is A again,
    // the label sees no change but the panel must be redrawn.
    if (fs->diag_panel_open && fs->diag_panel_set != set) file_diagnostics_panel_refresh(fs);
}

}  // namespace qv
