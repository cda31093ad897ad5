// The save dialog: opening it for a file, the folder it shows with its sub-folders, the target
// that the typed name gives, and the folder list's rows and selection. Its keys and the commit
// that writes the file are in file_save_commit.cpp.
#include "screens/file_screen/file_save_dialog.h"

#include <algorithm>
#include <new>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "screens/file_screen/file_input.h"
#include "screens/file_screen/file_palette.h"
#include "screens/file_screen/file_screen.h"
#include "screens/file_screen/file_tree_util.h"
#include "ui/focus.h"
#include "ui/panel_anim.h"
#include "ui/text_input.h"
#include "ui/virtual_list.h"

namespace qv {

using namespace fpal;

namespace {

// Picks a start folder and name, lists the sub-folders of save_dir, and works out the path that
// the name stands for. file_save_modal_show sets all this up before it shows the scrim. A folder
// change marks the list dirty; file_save_list_sync later passes the new row count to the virtual
// list, and file_save_build_row makes the rows. save_dir and save_name together decide the target,
// so a change to either redoes the preview and drops overwrite_armed.
constexpr float row_height_rem = 1.4583334f;
constexpr float row_gap_rem = 0.0416667f;

// Belongs to the row's node through handlers.user, and row_destroyed frees it. It holds an index
// and not a path, so it has a meaning only against save_folders.
struct Save_Row_Ref {
    File_Screen* screen = nullptr;
    int64_t folder = -1;
};

Project* bound_project(const File_Screen* fs) { return fs && fs->bound ? fs->summary.project : nullptr; }

void set_label(Node* n, std::string_view text) {
    if (node_kind(n) != Node_Kind::Text) return;
    if (node_text(n)->text != text) set_text(n, text);
}

Color row_background(bool selected) { return selected ? alpha(accent(), 0.06f) : transparent(); }

// The name part for sorting; an empty path sorts as ".".
std::string_view sort_name(const std::string& path) {
    // From here on the result points into path and lasts no longer than it. Names compare byte by
    // byte, so "Zoo" sorts before "apple".
    if (path.empty()) return ".";
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
}

bool is_folder(const std::string& path) {
    auto info = file_stat(path);
    return info && info->kind == File_Kind::Directory;
}

// Compares with the row's own style copy, so moving the selection from 2 to 3 marks those two rows
// dirty and leaves the others alone.
void restyle_rows(File_Screen* fs) {
    for (Save_Row& r : fs->save_rows) {
        Paint want = paint_solid(row_background(r.folder == fs->save_selection));
        if (r.box_style.background == want) continue;
        r.box_style.background = want;
        if (Box_Data* b = node_box(r.box)) {
            b->style = r.box_style;
            mark_dirty(r.box);
        }
    }
}

// Rows are sized in rem but scrolling works in pixels. With a base font size of 24, a row is 35 px
// high and the gap 1 px.
float rem_px(float v) { return v * base_font_size(); }

// Takes the row out of save_rows as its node goes, since restyle_rows writes through the box
// pointers kept there. The user pointer is cleared so that the handlers do not keep the freed ref.
void row_destroyed(Node* node) {
    Interactable_Data* d = node_interactable(node);
    auto* ref = d ? static_cast<Save_Row_Ref*>(d->handlers.user) : nullptr;
    if (!ref) return;
    if (File_Screen* fs = ref->screen) {
        auto it = std::find_if(fs->save_rows.begin(), fs->save_rows.end(),
                               [&](const Save_Row& r) { return r.node == node; });
        if (it != fs->save_rows.end()) fs->save_rows.erase(it);
    }
    d->handlers.user = nullptr;
    delete ref;
}

void row_clicked(void* user) {
    auto* ref = static_cast<Save_Row_Ref*>(user);
    File_Screen* fs = ref ? ref->screen : nullptr;
    // A row can outlast the list it was built for until the next sync, so its index may lie past
    // the end of save_folders.
    if (!fs || ref->folder < 0 || ref->folder >= int64_t(fs->save_folders.size())) return;
    // The row is rebuilt by the folder change: copy what it names first.
    std::string folder = fs->save_folders[size_t(ref->folder)];
    file_save_modal_set_dir(fs, folder);
}

Node* spacer() {
    Style s;
    s.width = percent(100);
    s.height = rem(row_height_rem);
    return box(nullptr, s);
}

}  // namespace

void file_save_as(File_Screen* fs, bool text_key) {
    if (!fs || fs->save_dialog_open) return;
    Project* p = bound_project(fs);
    Editor* e = fs->active_editor;
    if (!p || !e || !e->file) return;
    for (size_t i = 0; i < p->files.size(); ++i)
        if (p->files[i].get() == e->file) {
            file_save_modal_show(fs, int64_t(i), 0, text_key);
            return;
        }
}

void file_save_modal_show(File_Screen* fs, int64_t file_index, int64_t then, bool swallow_char) {
    Project* p = bound_project(fs);
    if (!p || file_index < 0 || file_index >= int64_t(p->files.size()) || !p->files[size_t(file_index)]) return;
    Project_File& f = *p->files[size_t(file_index)];
    // 1.
    std::string folder;
    // Each fallback applies when the one before gives nothing: an untitled file has no folder of
    // its own, so it starts at the project root, or without one at the home folder.
    if (!f.untitled && !f.path.empty()) folder = path_parent(project_resolve_path_for(p, &f));
    if (folder.empty()) folder = p->root;
    if (folder.empty()) folder = home_folder();
    // The folder comes before the name because the name's preview is resolved against save_dir.
    file_save_modal_set_dir(fs, folder);
    // 2.
    fs->save_file_index = file_index;
    fs->save_file_uid = f.uid;
    fs->save_then = then;
    fs->overwrite_armed = false;
    // 3.
    std::string name = f.untitled ? f.untitled_name : f.path.empty() ? std::string(".") : path_file_name(f.path);
    if (name.empty()) name = "Untitled-1";
    fs->save_name = name;
    if (Text_Input* t = text_input_of(fs->save_name_input)) {
        text_input_set_text(fs->save_name_input, name);
        // Anchor at 0 and caret at the end select the whole name, so that typing replaces it.
        t->anchor = 0;
        t->caret = int64_t(t->text.size());
        text_input_layout(t);
        file_save_name_changed(fs, t->text);
    } else {
        file_save_name_changed(fs, name);
    }
    // 4.
    set_label(fs->save_error, "");
    fs->save_dialog_open = true;
    if (fs->save_scrim) file_set_shown(fs->save_scrim, fs->save_scrim_style, true);
    panel_anim_start(&fs->save_anim);
    // 5.
    set_focus(fs->save_name_input);
    if (Text_Input* t = text_input_of(fs->save_name_input)) t->suppress_next_char = swallow_char;
}

// An empty path changes nothing. If the folder can't be read, save_dir and the preview still
// change, and the list ends up empty and hidden.
void file_save_modal_set_dir(File_Screen* fs, const std::string& path) {
    if (!fs || path.empty()) return;
    // 1.
    std::optional<std::string> abs = path_absolute(path);
    fs->save_dir = abs ? *abs : path;
    fs->overwrite_armed = false;
    // 2.
    fs->save_folders.clear();
    if (auto entries = list_dir(fs->save_dir)) {
        for (const Dir_Entry& d : *entries) {
            if (d.name.empty() || d.name == "." || d.name == "..") continue;
            std::string full = path_join(fs->save_dir, d.name);
            // A link to a folder is offered too: opening it shows the folder it names.
            bool dir = d.kind == File_Kind::Directory || (d.is_symlink && is_folder(full));
            if (dir) fs->save_folders.push_back(full.empty() ? path_join(fs->save_dir, d.name) : full);
        }
    }
    // 3.
    if (fs->save_folders.size() >= 2)
        std::sort(fs->save_folders.begin(), fs->save_folders.end(),
                  [](const std::string& a, const std::string& b) { return sort_name(a) < sort_name(b); });
    // 4.
    fs->save_selection = 0;
    if (fs->save_list) file_set_shown(fs->save_list, fs->save_list_style, !fs->save_folders.empty());
    fs->save_list_dirty = true;
    if (fs->save_list) fs->save_list->scroll.y = fs->save_list->scroll_display.y = 0;
    restyle_rows(fs);
    file_save_update_preview(fs);
}

// A leading ~ means the home folder only when it stands alone or a slash follows: "~/a/b" gives
// a/b under home, while "~x" is an ordinary name in save_dir. An absolute name ignores save_dir,
// and an empty name gives an empty path.
std::string file_save_target(const File_Screen* fs) {
    if (!fs) return {};
    const std::string& n = fs->save_name;
    if (n.empty()) return {};
    std::string joined;
    if (n[0] == '~' && n.find_first_not_of("/\\", 1) == std::string::npos) {
        joined = home_folder();
    } else if (n.size() >= 2 && n[0] == '~' && (n[1] == '/' || n[1] == '\\')) {
        // Skips repeated slashes, so "~//a" leaves "a". The branch above has taken names with only
        // slashes after the ~, so rest is a real position and substr cannot throw.
        size_t rest = n.find_first_not_of("/\\", 1);
        joined = path_join(home_folder(), n.substr(rest));
    } else if (path_is_absolute(n)) {
        joined = n;
    } else {
        joined = path_join(fs->save_dir, n);
    }
    // The lexically normal absolute form: what is shown is what the checks and the write use.
    std::optional<std::string> abs = path_absolute(joined);
    return abs ? *abs : joined;
}

void file_save_update_preview(File_Screen* fs) {
    if (!fs) return;
    set_label(fs->save_preview, file_save_target(fs));
}

void file_save_name_changed(void* user, std::string_view text) {
    auto* fs = static_cast<File_Screen*>(user);
    if (!fs) return;
    fs->save_name.assign(text.data(), text.size());
    fs->overwrite_armed = false;
    file_save_update_preview(fs);
}

// Keeps a margin of one row, or half the view if smaller, around the selection. With h 20, g 1, a
// view of 100 and 11 rows, row 5 spans 105 to 125. From scroll 0 its end is past 100 - 20 = 80, so
// the scroll becomes 125 - 100 + 20 = 45, within the maximum of 130.
void file_list_keep_in_view(Node* list, int64_t selection, int64_t count, float h, float g) {
    if (!list || selection < 0 || count < 1) return;
    float view = list->content_rect.h;
    if (!(view > 0)) return;
    double pitch = double(h) + g;
    double max_scroll = std::max(double(count) * pitch - g - view, 0.0);
    double margin = std::min(double(view) / 2, double(h));
    double y = double(selection) * pitch;
    double s = list->scroll.y;
    if (s + margin > y) s = y - margin;
    else if (y + h > s + view - margin) s = y + h - view + margin;
    // The margin can ask for more than the ends allow: with those numbers row 0 gives -20, which
    // becomes 0.
    list->scroll.y = std::clamp(s, 0.0, max_scroll);
    mark_dirty(list);
}

// Stops at both ends and does not wrap: with three folders, 2 plus 1 stays 2.
void file_save_move_selection(File_Screen* fs, int64_t delta) {
    if (!fs || fs->save_folders.empty()) return;
    int64_t n = int64_t(fs->save_folders.size());
    fs->save_selection = std::clamp<int64_t>(fs->save_selection + delta, 0, n - 1);
    restyle_rows(fs);
    file_list_keep_in_view(fs->save_list, fs->save_selection, fs->save_row_count, rem_px(row_height_rem),
                           rem_px(row_gap_rem));
}

// An index past the folders, such as the extra last row's, gives a spacer of the same height; so
// does a failed allocation.
Node* file_save_build_row(void* user, int64_t index) {
    auto* fs = static_cast<File_Screen*>(user);
    if (!fs || index < 0 || index >= int64_t(fs->save_folders.size())) return spacer();
    bool selected = index == fs->save_selection;
    auto* ref = new (std::nothrow) Save_Row_Ref{fs, index};
    if (!ref) return spacer();
    Handlers h;
    h.user = ref;
    h.on_click = row_clicked;
    Node* inter = interactable(h, true, false, 0, Cursor::Pointer);
    if (!inter) {
        // Without a node there is no row_destroyed to free the ref.
        delete ref;
        return spacer();
    }
    inter->on_destroy = row_destroyed;
    Save_Row row;
    row.node = inter;
    row.folder = index;
    Style bs = row_style(0.35f, Align::Center);
    bs.width = percent(100);
    bs.height = rem(row_height_rem);
    bs.padding = {rem(0.2f), rem(0.5f), rem(0.2f), rem(0.5f)};
    bs.background = paint_solid(row_background(selected));
    bs.hover.background = paint_solid(text_wash());
    bs.pressed.background = paint_solid(alpha(accent(), 0.12f));
    // The border keeps its width while transparent, so focus changes its colour and not the row's
    // size.
    bs.border.width = px(1);
    bs.border.color = transparent();
    bs.focused.border = bs.border;
    bs.focused.border->color = text_bright();
    bs.transition = 0.12f;
    bs.overflow.x = Overflow::Hidden;
    row.box_style = bs;
    row.box = add(inter, box(nullptr, bs));
    Text_Style ts = text_style_of(mono_font(), 0.46f, text_mix_27(), 1.2f);
    ts.max_lines = 1;
    ts.ellipsis = Text_Ellipsis::End;
    add_text(row.box, std::string(sort_name(fs->save_folders[size_t(index)])) + "/", ts);
    fs->save_rows.push_back(row);
    return inter;
}

void file_save_modal_close(File_Screen* fs) {
    if (!fs) return;
    fs->save_dialog_open = false;
    fs->overwrite_armed = false;
    if (fs->save_scrim) file_set_shown(fs->save_scrim, fs->save_scrim_style, false);
}

void file_save_list_sync(File_Screen* fs) {
    if (!fs || !fs->save_list_dirty) return;
    fs->save_list_dirty = false;
    // One extra row, built as a spacer, follows the folders: 4 folders give 5 rows. It leaves room
    // for the margin that file_list_keep_in_view wants below the last folder.
    int64_t n = fs->save_folders.empty() ? 0 : int64_t(fs->save_folders.size()) + 1;
    if (fs->save_list) {
        if (n != fs->save_row_count) {
            virtual_set_count(fs->save_list, n);
            fs->save_row_count = n;
        }
        // Needed even when the count is unchanged, since another folder with equally many
        // sub-folders has different rows.
        virtual_invalidate(fs->save_list);
    }
    file_list_keep_in_view(fs->save_list, fs->save_selection, n, rem_px(row_height_rem), rem_px(row_gap_rem));
}

}  // namespace qv
