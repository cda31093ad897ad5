// The file editing screen in a real window: construction and destruction, the tree and its hidden
// overlays, binding a project, pane trees from a session, a theme rebuild, and what a pane draws
// read back from GL.
#include <GLFW/glfw3.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "core/edit_history.h"
#include "core/pane_tree.h"
#include "lsp/lsp_records.h"
#include "file_screen_fixture.h"
#include "screens/file_screen/editor_surface.h"
#include "syntax/grammar_fixture.h"
#include "syntax/grammar_prompt.h"
#include "syntax/syntax.h"
#include "ui/node.h"

namespace qv::test {

void File_Screen_Test::save_png(const std::string& path) const {
    Window* w = app_state().main_window;
    int fw = int(w->_framebuffer.width), fh = int(w->_framebuffer.height);
    stbi_write_png(path.c_str(), fw, fh, 4, pixels.data() + size_t(fw) * 4 * size_t(fh - 1), -fw * 4);
}

namespace {

bool hidden(const Style& copy, Node* n) {
    const Box_Data* b = node_box(n);
    return copy.display == Display::None && b && b->style.display == Display::None;
}

using GuiFileScreen = File_Screen_Test;

TEST_F(GuiFileScreen, FreshScreenHasOnePaneAndHiddenOverlays) {
    start();
    File_Screen* f = fs();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->active_pane, 0);
    EXPECT_EQ(f->active_editor, &f->panes[0].editor);
    EXPECT_EQ(f->active_surface, &f->panes[0].surface);
    ASSERT_NE(f->pane_container, nullptr);
    ASSERT_EQ(f->pane_container->_children.size(), 1u);
    EXPECT_EQ(f->pane_container->_children[0], f->panes[0].pane_root);
    EXPECT_TRUE(f->panes[0].root_attached);
    for (int64_t k = 1; k < file_pane_count; ++k) {
        const File_Pane& p = f->panes[size_t(k)];
        ASSERT_NE(p.pane_root, nullptr);
        EXPECT_EQ(p.pane_root->_parent, nullptr) << k;
        EXPECT_FALSE(p.root_attached);
    }
    for (int64_t k = 0; k < file_pane_count; ++k) {
        const File_Pane& p = f->panes[size_t(k)];
        ASSERT_NE(p.input, nullptr);
        EXPECT_EQ(node_interactable(p.input)->tab_index, k + 1);
        EXPECT_EQ(p.surface.range_id, k);
        EXPECT_EQ(p.surface.editor, &p.editor);
    }
    // No file: the empty state shows and the editor area does not.
    EXPECT_EQ(f->panes[0].empty_state_style.display, Display::Visible);
    EXPECT_EQ(node_text(f->panes[0].empty_state->_children[0]->_children[0])->text, "No file open");
    EXPECT_TRUE(hidden(f->panes[0].editor_area_style, f->panes[0].editor_area));

    struct Overlay {
        const char* name;
        const Style* copy;
        Node* node;
        int32_t z;
    };
    const Overlay overlays[] = {
        {"find bar", &f->search_bar_style, f->search_bar, 40},
        {"diagnostics", &f->diag_panel_style, f->diag_panel, 44},
        {"hover", &f->hover_popup_style, f->hover_popup, 45},
        {"completion", &f->completion_popup_style, f->completion_popup, 46},
        {"fuzzy", &f->fuzzy_scrim_style, f->fuzzy_scrim, 50},
        {"unsaved", &f->unsaved_scrim_style, f->unsaved_scrim, 60},
        {"save", &f->save_scrim_style, f->save_scrim, 70},
        {"disk", &f->disk_scrim_style, f->disk_scrim, 70},
        {"grammar", &f->grammar_prompt_style, f->grammar_prompt, 80},
        {"cheatsheet", &f->cheatsheet.overlay_style, f->cheatsheet.root, 80},
    };
    for (const Overlay& o : overlays) {
        ASSERT_NE(o.node, nullptr) << o.name;
        EXPECT_TRUE(hidden(*o.copy, o.node)) << o.name;
        EXPECT_EQ(o.copy->z_index, o.z) << o.name;
        EXPECT_EQ(o.node->_parent, f->root) << o.name;
    }
    // The modals' first child is the click shield; the update node is the root's last child.
    for (Node* scrim : {f->fuzzy_scrim, f->unsaved_scrim, f->save_scrim, f->disk_scrim, f->grammar_prompt}) {
        Interactable_Data* shield = node_interactable(scrim->_children[0]);
        ASSERT_NE(shield, nullptr);
        EXPECT_FALSE(shield->focusable);
        EXPECT_TRUE(shield->handlers.suppress_defaults);
    }
    EXPECT_EQ(f->root->_children.back(), f->update_node);
    // Background, workspace, the ten overlays in order (the cheatsheet last, on top), update node.
    ASSERT_EQ(f->root->_children.size(), 13u);
    EXPECT_EQ(f->root->_children[2], f->search_bar);
    EXPECT_EQ(f->root->_children[10], f->grammar_prompt);
    EXPECT_EQ(f->root->_children[11], f->cheatsheet.root);
    // Only the mode, the language, the server label and the right-hand group show in the status bar.
    EXPECT_TRUE(hidden(f->server_group_style, f->server_group));
    EXPECT_TRUE(hidden(f->notice_group_style, f->notice_group));
    EXPECT_TRUE(hidden(f->unsaved_group_style, f->unsaved_group));
    EXPECT_EQ(node_text(f->mode_label)->text, "NORMAL");
    EXPECT_EQ(node_text(f->cursor_label)->text, "Ln 1, Col 1");
    // Ten rows of 37/24 rem and nine gaps: the fuzzy list's height.
    EXPECT_FLOAT_EQ(f->fuzzy_list_style.height.value, 16.1667f);
    frames(2);
}

TEST_F(GuiFileScreen, BindingFillsThePaneAndDestroyingReleasesDetachedRoots) {
    start();
    Project& p = open_project("main.c", "int main(void) {\n    return 0;\n}\n");
    frames(3);
    File_Screen* f = fs();
    ASSERT_TRUE(f->bound);
    ASSERT_NE(f->active_editor->file, nullptr);
    EXPECT_EQ(f->active_editor->file, p.files[0].get());
    EXPECT_EQ(node_text(f->panes[0].title)->text, "main.c");
    EXPECT_EQ(node_text(f->path_label)->text, "main.c");
    EXPECT_EQ(node_text(f->language_label)->text, "C");
    EXPECT_EQ(f->panes[0].editor_area_style.display, Display::Visible);
    EXPECT_TRUE(hidden(f->panes[0].empty_state_style, f->panes[0].empty_state));
    EXPECT_TRUE(f->panes[0].surface.primary);
    EXPECT_TRUE(f->panes[0].surface.active);
    EXPECT_GT(f->panes[0].surface.line_height, 0);
    // Storing writes the view back into the pane record.
    f->active_editor->cursor = f->active_editor->anchor = 5;
    file_screen_store_panes(f);
    EXPECT_EQ(p.panes[0].cursor, 5);
    EXPECT_TRUE(p.panes[0].view_valid);
    // Detaching releases every pane and the file keeps its place.
    file_screen_detach_project(f);
    EXPECT_FALSE(f->bound);
    EXPECT_EQ(f->active_editor->buffer, nullptr);
    EXPECT_EQ(p.files[0]->cursor_offset, 5);
    // Destruction with seven detached roots runs under the sanitizer at teardown.
}

TEST_F(GuiFileScreen, RebindingKeepsUnsavedText) {
    start();
    Project& p = open_project("notes.txt", "first\n");
    frames(2);
    File_Screen* f = fs();
    Editor& e = *f->active_editor;
    Buffer_Edit edit = editor_apply_edit(e, 0, 0, "typed ", true, true);
    editor_finish_edit(e, edit, "typed ", 6, 6);
    // The file changes on disk meanwhile: a rebind must not read it over the unsaved text.
    work.write("notes.txt", "changed on disk\n");
    file_screen_bind_project(f, project_summary(&p));
    frames(2);
    ASSERT_NE(f->active_editor->buffer, nullptr);
    EXPECT_EQ(buffer_snapshot(*f->active_editor->buffer), "typed first\n");
    EXPECT_TRUE(f->active_editor->buffer->modified);
}

// The switch-project key of an empty slot copies the active project into it and shows the copy.
TEST_F(GuiFileScreen, SwitchingToAnEmptySlotClonesTheActiveProject) {
    start();
    open_project("notes.txt", "first\n");
    frames(2);
    no_language_server();
    App_State& app = app_state();
    press(GLFW_KEY_6, GLFW_MOD_CONTROL);
    EXPECT_EQ(app.active_slot, 5);
    ASSERT_TRUE(app.project_used[5]);
    EXPECT_EQ(app.projects[5].root, work.path);
    EXPECT_TRUE(app.project_used[0]) << "the source stays";
    ASSERT_NE(fs()->active_editor->buffer, nullptr);
    EXPECT_EQ(fs()->summary.project, &app.projects[5]);
    EXPECT_EQ(buffer_snapshot(*fs()->active_editor->buffer), "first\n");
    EXPECT_EQ(node_text(fs()->notice_label)->text, "");
    press(GLFW_KEY_1, GLFW_MOD_CONTROL);
    EXPECT_EQ(app.active_slot, 0);
}

TEST_F(GuiFileScreen, MalformedPaneTreesLayOutOnePane) {
    start();
    Project& p = open_project("a.c", "int a;\n");
    struct Case {
        const char* name;
        std::vector<Project_Pane_Node> nodes;
        int64_t root;
    };
    const Case cases[] = {
        {"cycle", {{1, 0, 0, 1, 2}, {0, 0, 0, 0, 0}, {1, 0, 1, 0, 1}}, 0},
        {"self loop", {{1, 0, 0, 0, 0}}, 0},
        {"child out of range", {{1, 0, 0, 1, 9}, {0, 0, 0, 0, 0}}, 0},
        {"negative child", {{1, 0, 0, -3, 1}, {0, 1, 0, 0, 0}}, 0},
        {"leaf pane out of range", {{1, 0, 0, 1, 2}, {0, 0, 0, 0, 0}, {0, 12, 0, 0, 0}}, 0},
        {"pane shown twice", {{1, 0, 0, 1, 2}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}, 0},
        {"root out of range", {{0, 0, 0, 0, 0}}, 7},
    };
    File_Screen* f = fs();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p.pane_nodes = {};
        for (size_t i = 0; i < c.nodes.size(); ++i) p.pane_nodes[i] = c.nodes[i];
        p.pane_node_count = int64_t(c.nodes.size());
        p.pane_root = c.root;
        p.pane_count = 2;
        p.panes[1].used = true;
        file_screen_bind_project(f, project_summary(&p));
        ASSERT_EQ(f->pane_container->_children.size(), 1u);
        EXPECT_EQ(f->pane_container->_children[0], f->panes[0].pane_root);
        int attached = 0;
        for (const File_Pane& pane : f->panes) attached += pane.root_attached ? 1 : 0;
        EXPECT_EQ(attached, 1);
        frames(1);
    }
    // A proper split lays out both panes side by side.
    p.pane_nodes = {};
    p.pane_nodes[0] = {1, 0, 0, 1, 2};
    p.pane_nodes[1] = {0, 0, 0, 0, 0};
    p.pane_nodes[2] = {0, 1, 0, 0, 0};
    p.pane_node_count = 3;
    p.pane_root = 0;
    p.pane_count = 2;
    p.panes[1] = p.panes[0];
    file_screen_bind_project(f, project_summary(&p));
    EXPECT_TRUE(f->panes[0].root_attached);
    EXPECT_TRUE(f->panes[1].root_attached);
    EXPECT_EQ(f->panes[1].editor.buffer, f->panes[0].editor.buffer);
    frames(2);
    EXPECT_GT(f->panes[1].pane_root->rect.x, f->panes[0].pane_root->rect.x);
}

TEST_F(GuiFileScreen, ThemeRebuildCarriesTheActiveEditorAcross) {
    start();
    open_project("v.c", "int alpha;\nint beta;\n");
    frames(2);
    File_Screen* f = fs();
    Editor& e = *f->active_editor;
    e.mode = Key_Mode::Visual;
    e.cursor = 13;
    e.anchor = 4;
    e.desired_column = 2;
    Screen* old = app_state().file_screen;
    app_rebuild_theme();
    frames(2);
    ASSERT_NE(app_state().file_screen, old);
    File_Screen* g = fs();
    ASSERT_TRUE(g->bound);
    EXPECT_EQ(g->active_editor->mode, Key_Mode::Visual);
    EXPECT_EQ(g->active_editor->cursor, 13);
    EXPECT_EQ(g->active_editor->anchor, 4);
    EXPECT_EQ(node_text(g->mode_label)->text, "VISUAL");
    EXPECT_FALSE(app_state().file_screen->hidden);
}

// What one pane draws: the caret, the selection band, a keyword in its theme colour once the
// worker's result is installed, and a diagnostic underline.
TEST_F(GuiFileScreen, PaneDrawsCaretSelectionHighlightsAndUnderlines) {
    const Language_Def* c = c_language();
    ASSERT_NE(c, nullptr);
    start();
    const std::string text =
        "#include <stdio.h>\n"
        "\n"
        "        int value = 42;\n"
        "int main(void) {\n"
        "    return value; /* done */\n"
        "}\n";
    Project& p = open_project("main.c", text);
    // The underline below comes from a set given here, not from a server, and the worker is
    // started here: the download question would cover the pane.
    no_language_server();
    parser_prompt_decline();
    File_Screen* f = fs();
    Editor& e = *f->active_editor;
    Editor_Surface& s = *f->active_surface;
    Project_File& file = *e.file;
    // The worker runs on the fixture's grammar (the shipped definition pointed at a local copy).
    if (!file.syntax) {
        file.syntax = syntax_start(&p, file.path, c, file.buffer.get());
        p.syntax_of_lsp_file = file.syntax;
    }
    ASSERT_NE(file.syntax, nullptr);
    s.range_start = s.range_end = -1;
    ASSERT_TRUE(frames_until([&] { return s.syntax && s.syntax->version == e.buffer->version; }));

    // Caret at "value" on line 4 ("    return value;").
    int64_t ret = int64_t(text.find("return"));
    e.cursor = e.anchor = ret;
    frames(2);
    paint();
    Caret_Rect caret = caret_rect(&s);
    ASSERT_TRUE(caret.ok);
    Surface_Colors colors = surface_colors();
    EXPECT_LE(distance(at(caret.rect.x + 0.75f, caret.rect.y + caret.rect.h * 0.5f), colors.caret), 24);

    // A highlighted token in its theme colour: the first span whose colour stands apart from the
    // text colour (the default theme draws some keywords close to the text), found in its glyphs.
    Loaded_Theme* theme = app_current_theme();
    ASSERT_NE(theme, nullptr);
    const Syntax_Span* picked = nullptr;
    Color token_color{};
    for (const Syntax_Span& sp : s.syntax->spans) {
        Color c = theme_color_for_token(theme, uint32_t(sp.token));
        if (sp.end > sp.start + 1 && distance(Rgba{channel(c.r), channel(c.g), channel(c.b), 255}, colors.text) > 60) {
            picked = &sp;
            token_color = c;
            break;
        }
    }
    ASSERT_NE(picked, nullptr) << "every span is drawn in the text colour";
    int64_t tline = buffer_line_of_offset(e.buffer, picked->start);
    int64_t tls = buffer_line_start(e.buffer, tline);
    Text_Run* run = editor_surface_cached_run(&s, tline);
    ASSERT_NE(run, nullptr);
    float y0 = s.rect.y + s.line_height * float(double(tline) - e.scroll_visual);
    float x0 = s.rect.x + s.text_x - e.scroll_x_visual + run_x_of(run, int64_t(picked->start) - tls);
    float x1 = s.rect.x + s.text_x - e.scroll_x_visual + run_x_of(run, int64_t(picked->end) - tls);
    int best = 255;
    for (float y = y0; y < y0 + s.line_height; y += 0.5f)
        for (float x = x0; x < x1; x += 0.5f) best = std::min(best, distance(at(x, y), token_color));
    EXPECT_LE(best, 40) << "no pixel of the token is near its colour";

    // Selection over the leading spaces of line 2 (glyph-free), cursor on line 3.
    int64_t line2 = int64_t(text.find("        int"));
    float ys = s.rect.y + s.line_height * float(2 - e.scroll_visual) + s.line_height * 0.5f;
    Text_Run* r2 = editor_surface_cached_run(&s, 2);
    ASSERT_NE(r2, nullptr);
    float xs = s.rect.x + s.text_x + run_x_of(r2, 3);
    paint();
    Rgba before = at(xs, ys);
    e.anchor = line2;
    e.cursor = int64_t(text.find("int main"));
    frames(1);
    paint();
    Rgba after = at(xs, ys);
    EXPECT_LE(distance(after, blend(colors.selection, before)), 6);
    EXPECT_GT(distance(after, before), 0);

    // An error underline on "value" of line 2, from a set as the server publishes it.
    auto set = std::make_unique<LSP_Diagnostic_Set>();
    LSP_Diagnostic d;
    d.range = {{2, 12}, {2, 17}};
    d.severity = 1;
    set->diagnostics.push_back(d);
    s.diagnostics = std::move(set);
    e.cursor = e.anchor = 0;
    frames(1);
    paint();
    float xu = s.rect.x + s.text_x + run_x_of(r2 ? editor_surface_cached_run(&s, 2) : nullptr, 14);
    float yu = s.rect.y + s.line_height * float(2 - e.scroll_visual) + s.line_height - 1.25f;
    EXPECT_LE(distance(at(xu, yu), app_state().ui_palette.error), 40);
    save_png(binary_dir() + "/file_screen_c_highlight.png");
}

TEST_F(GuiFileScreen, OpeningAFileAtAPositionShowsItInTheActivePane) {
    start();
    Project& p = open_project("first.c", "int first;\n");
    std::string second = work.write("second.c", "line zero\nline one\n\tline two x\n");
    frames(2);
    // A UTF-16 column on line 2 (after a tab), then the same file again: no second record.
    ASSERT_TRUE(file_screen_open_file(0, second, 2, 6, true));
    File_Screen* f = fs();
    ASSERT_NE(f->active_editor->file, nullptr);
    EXPECT_EQ(f->active_editor->file->path, "second.c");
    EXPECT_EQ(f->active_editor->cursor, int64_t(std::string("line zero\nline one\n\tline ").size()));
    EXPECT_EQ(node_text(f->panes[0].title)->text, "second.c");
    EXPECT_EQ(node_text(f->cursor_label)->text, "Ln 3, Col 7");
    size_t files = p.files.size();
    ASSERT_TRUE(file_screen_open_file(0, second, 0, 0, true));
    EXPECT_EQ(p.files.size(), files);
    EXPECT_EQ(f->active_editor->cursor, 0);
    frames(2);
    EXPECT_FALSE(app_state().file_screen->hidden);
    // Slots out of range or not in use open nothing.
    for (int64_t slot : {-1, 3, 10}) EXPECT_FALSE(file_screen_open_file(slot, second, 0, 0, false)) << slot;
}

}  // namespace
}  // namespace qv::test
