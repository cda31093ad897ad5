// The screen record's construction and destruction, and the labels and visibility helpers every
// other part of the screen uses.
#include "screens/file_screen/file_screen.h"

#include "screens/file_screen/file_fuzzy.h"
#include "screens/file_screen/file_input.h"
#include "screens/file_screen/file_palette.h"
#include "screens/file_screen/file_tree_util.h"

#include <new>

#include "app/image_cache.h"
#include "app/resources.h"
#include "core/languages.h"
#include "core/project.h"
#include "core/text_position.h"
#include "syntax/grammar_prompt.h"
#include "ui/render_gl.h"

namespace qv {

// Builds the screen's record with its panes and node tree, hands it out as the Screen's user
// pointer, and keeps the labels in step with the project and the active editor. The pane slots are
// set up first, then the tree, then the Screen, and a failure on the way releases what was built.
// The top and language labels go through the summary, which is brought up to date when a project
// is set. Text and visibility are written to a node only when they change. Destroying the tree
// ends in file_destroy, which frees the record.
File_Screen* file_screen_state(Screen* screen) { return screen ? static_cast<File_Screen*>(screen->user) : nullptr; }

std::string_view file_mode_name(Key_Mode mode) {
    switch (mode) {
        case Key_Mode::Insert: return "INSERT";
        case Key_Mode::Visual: return "VISUAL";
        default: return "NORMAL";
    }
}

static bool is_text(Node* n) { return node_kind(n) == Node_Kind::Text; }

static void put_text(Node* n, std::string_view s) {
    Text_Data* t = node_text(n);
    if (!t || t->text == s) return;
    set_text(n, s);
}

// The test is made on copy and not on the node, so copy must start out equal to the node's style.
// The whole copy is then written over that style, so a change made on the node alone is lost at
// the next show or hide.
void file_set_shown(Node* node, Style& copy, bool shown) {
    Display want = shown ? Display::Visible : Display::None;
    if (copy.display == want) return;
    copy.display = want;
    if (Box_Data* b = node_box(node)) {
        b->style = copy;
        mark_dirty(node);
    }
}

// The result points into the file's own strings or a literal, so use it before the file changes.
// "src/a.cpp" gives "a.cpp".
static std::string_view file_title_of(const Editor& e) {
    if (!e.file) return "No file";
    if (e.file->untitled) return e.file->untitled_name;
    std::string_view p = e.file->path;
    if (p.empty()) return ".";
    size_t at = p.find_last_of("/\\");
    return at == std::string_view::npos ? p : p.substr(at + 1);
}

void file_refresh_pane_title(File_Screen* fs, int64_t k) {
    if (!fs || k < 0 || k >= file_pane_count) return;
    File_Pane& p = fs->panes[size_t(k)];
    if (is_text(p.title)) {
        put_text(p.title, file_title_of(p.editor));
        // The active pane's title stands out; restyled only when that changes.
        Text_Style ts = text_style_of(fpal::mono_font(), 0.46f, k == fs->active_pane ? fpal::text_mix_10() : fpal::text_mix_61(), 1.0f);
        ts.wrap = Text_Wrap::None;
        ts.ellipsis = Text_Ellipsis::End;
        if (Text_Data* t = node_text(p.title); t && !(t->style == ts)) set_text_style(p.title, ts);
    }
    // The editor area and the empty state take turns, one shown and the other hidden. The header
    // and separator appear only when the project has more than one pane.
    bool shows = p.editor.file != nullptr;
    if (p.editor_area) file_set_shown(p.editor_area, p.editor_area_style, shows);
    if (p.empty_state) file_set_shown(p.empty_state, p.empty_state_style, !shows);
    Project* proj = fs->summary.project;
    bool several = proj && proj->pane_count > 1;
    if (p.header_row) file_set_shown(p.header_row, p.header_style, several);
    if (p.separator) file_set_shown(p.separator, p.separator_style, several);
    // Testing shows first keeps a null file out of project_file_has_unsaved.
    if (p.dot) file_set_shown(p.dot, p.dot_style, shows && project_file_has_unsaved(p.editor.file));
}

// Without a project the summary is left alone, so the labels show the texts it was last given.
// With a project but no active file, the path becomes empty.
void file_refresh_top_labels(File_Screen* fs) {
    if (!fs) return;
    if (Project* p = fs->summary.project) {
        fs->summary.name = p->name;
        fs->summary.branch = p->branch;
        Project_File* f = fs->active_editor ? fs->active_editor->file : nullptr;
        fs->summary.file_path = f ? (f->untitled ? f->untitled_name : f->path) : std::string();
    }
    if (is_text(fs->project_label)) put_text(fs->project_label, fs->summary.name);
    if (is_text(fs->path_label)) put_text(fs->path_label, fs->summary.file_path);
    if (is_text(fs->branch_label)) put_text(fs->branch_label, fs->summary.branch);
}

void file_refresh_language_label(File_Screen* fs) {
    if (!fs) return;
    Editor* e = fs->active_editor;
    if (fs->summary.project) {
        if (e && e->file) {
            const Language_Def* def = e->file->untitled ? nullptr : language_for_path(e->file->path, e->file->language);
            fs->summary.language = def ? def->name : "Plain text";
        } else {
            fs->summary.language.clear();
        }
    }
    if (is_text(fs->language_label)) put_text(fs->language_label, fs->summary.language);
}

void file_refresh_cursor_label(File_Screen* fs) {
    if (!fs || !fs->active_surface) return;
    fs->active_surface->label_line = fs->active_surface->label_column = -1;
    Editor* e = fs->active_editor;
    if (!e || !e->buffer || !is_text(fs->cursor_label)) return;
    int64_t line = buffer_line_of_offset(e->buffer, e->cursor);
    int64_t col = buffer_column_of_offset(e->buffer, e->cursor);
    put_text(fs->cursor_label, "Ln " + std::to_string(line + 1) + ", Col " + std::to_string(col + 1));
    fs->active_surface->label_line = line;
    fs->active_surface->label_column = col;
}

void file_refresh_mode_label(File_Screen* fs) {
    if (!fs || !is_text(fs->mode_label)) return;
    put_text(fs->mode_label, file_mode_name(fs->active_editor ? fs->active_editor->mode : Key_Mode::Normal));
}

static void keep_summary(File_Screen& fs, const Project_Summary& s) {
    fs.summary.name = s.name;
    fs.summary.file_path = s.path;
    fs.summary.branch = s.branch;
    fs.summary.language = s.language;
    fs.summary.project = s.project;
}

Screen* file_screen(const File_Screen_Options& options) {
    // 1.
    auto* fs = new (std::nothrow) File_Screen;
    if (!fs) return nullptr;
    fs->options = options;
    // Only the record's copy is emptied; keep_summary below reads the caller's options, which
    // still hold the values.
    fs->options.summary = {};
    file_screen_install_clipboard();
    keep_summary(*fs, options.summary);
    // 2.
    for (int64_t k = 0; k < file_pane_count; ++k) {
        File_Pane& p = fs->panes[size_t(k)];
        p.surface.editor = &p.editor;
        p.surface.range_id = k;
        p.handler_context = {fs, k};
        file_build_pane_nodes(fs, k);
    }
    // 3.
    fs->active_pane = 0;
    fs->active_editor = &fs->panes[0].editor;
    fs->active_surface = &fs->panes[0].surface;
    fs->active_input = fs->panes[0].input;
    // 4.
    std::vector<Image_Request> images = file_screen_image_requests();
    // The indexes follow the order in file_screen_image_requests; a change there must be made here
    // too.
    fs->grain_texture = image_cache_texture(images[0]);
    fs->home_icon = image_cache_texture(images[1]);
    fs->branch_icon = image_cache_texture(images[2]);
    // 5-6.
    fs->root = file_screen_build(fs);
    if (!fs->root || !fs->update_node) {
        // Without the update node nothing would release the record with the tree.
        if (fs->root) destroy_node(fs->root, nullptr);
        file_destroy(fs);
        return nullptr;
    }
    Screen* s = make_screen(fs->root, nullptr, 0, true, false, fs, file_screen_key_hook, nullptr, false);
    // By now the tree owns the record through its update node, so destroying the root is enough,
    // and fs must not be used after it.
    if (!s) {
        destroy_node(fs->root, nullptr);  // runs file_destroy
        return nullptr;
    }
    // 7. The panes are still empty here: activating one on the project would take the project's
    // active pane back to 0 and stop its language server before the binding that follows (a theme
    // rebuild) fills the panes again.
    Project* project = fs->summary.project;
    fs->summary.project = nullptr;
    file_rebuild_pane_layout(fs);
    file_pane_activate(fs, 0, false);
    fs->summary.project = project;
    return s;
}

std::vector<Image_Request> file_screen_image_requests() {
    return {Image_Request{Image_Request::Grain}, Image_Request{Image_Request::Svg, "icons/arrow-left.svg", 40, 40},
            Image_Request{Image_Request::Svg, "icons/branch.svg", 40, 40}};
}

// A pane root that is not attached is outside the tree, so it has to be destroyed here. The nodes,
// the editors and the search are dealt with before the delete because they depend on the record's
// memory.
void file_destroy(void* user) {
    auto* fs = static_cast<File_Screen*>(user);
    if (!fs) return;
    for (File_Pane& p : fs->panes) {
        if (p.pane_root && !p.root_attached) destroy_node(p.pane_root, nullptr);
        p.pane_root = nullptr;
        // Attached roots went with the tree, and their surfaces were reset by their destroy.
        if (p.editor.buffer) editor_detach(p.editor);
    }
    file_grep_stop(fs);
    parser_prompt_clear();
    delete fs;
}

// "src/a.cpp" gives "src". Both "a.cpp" and "/a.cpp" give an empty view, and only an empty path
// gives ".". Apart from that literal, the result points into path and lasts no longer than it.
std::string_view path_dir_or_dot(std::string_view path) {
    if (path.empty()) return ".";
    size_t at = path.find_last_of("/\\");
    if (at == std::string_view::npos) return path.substr(0, 0);
    return path.substr(0, at);
}

}  // namespace qv
