#include "app/startup.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <system_error>
#include <thread>

#include "app/app_fonts.h"
#include "app/app_state.h"
#include "app/home_screen.h"
#include "app/image_cache.h"
#include "app/project_index.h"
#include "app/project_slots.h"
#include "app/resources.h"
#include "app/session.h"
#include "core/core_hooks.h"
#include "core/languages.h"
#include "platform/files.h"
#include "platform/library_preload.h"
#include "platform/startup_timings.h"
#include "platform/system.h"
#include "screens/explorer.h"
#include "screens/file_screen.h"
#include "screens/settings_page.h"
#include "screens/terminal_screen.h"
#include "syntax/syntax_hooks.h"
#include "lsp/lsp_project.h"
#include "ui/font.h"
#include "ui/render_gl.h"
#include "ui/window.h"

namespace qv {

void app_fatal(std::string_view message, std::source_location where) {
    std::fflush(stdout);
    std::cout.flush();
    std::fprintf(stderr, "%s:%u: panic: %.*s\n", where.file_name(), unsigned(where.line()), int(message.size()),
                 message.data());
    std::fflush(stderr);
    std::_Exit(1);
}

// What the editing core calls in the modules above it: highlighting, the grammar prompt, the
// language-server client and the project file index.
static void install_core_hooks() {
    syntax_install_core_hooks();
    lsp_install_core_hooks();
    project_index_install_hook();
}

// A hidden full-size background box that stands for a screen until that screen is built:
// settings_open replaces the settings placeholder, the home rebuild the home's.
static Screen* placeholder_screen() {
    Style st;
    st.width = percent(100);
    st.height = percent(100);
    st.background = paint_solid(app_state().ui_palette.bg);
    Node* root = box(nullptr, st);
    if (!root) return nullptr;
    Screen* s = make_screen(root, nullptr, 0, false, false, nullptr, nullptr, nullptr, true);
    if (!s) destroy_node(root, nullptr);
    return s;
}

// Above this size a block from malloc is a mapping of its own (see init).
constexpr int own_mapping_bytes = 1 << 20;
// The C library's own trim threshold.
constexpr int default_trim_bytes = 128 * 1024;
// The largest block malloc can be told to serve from its heap (M_MMAP_THRESHOLD's limit).
constexpr size_t heap_block_limit = size_t(32) << 20;

// Fresh pages cost their first touch, about 1 ms per MiB here, and the start-up thread takes
// many: the GL driver's own set-up and shader compiler allocate megabytes from the heap, and it
// keeps each texture's storage in memory from malloc, where touching the pages is most of what
// a large upload costs (the copy is a tenth of it). So start-up takes a block from the heap the
// size of its first textures plus what the driver takes, and a thread touches its pages while
// this one connects to the display. Just before the context is made the block goes back, with
// malloc told to serve blocks of a texture's size from the heap: the driver's set-up and the
// uploads land on pages already there. The usual thresholds return right after the uploads.
struct Warm_Heap {
    void* block = nullptr;
    std::thread toucher;
    std::atomic<bool> stop{false};
    bool released = false;
};

// What the driver's context and first compile took from the heap, measured with the software
// renderer; a smaller need leaves the rest to the next allocations.
constexpr size_t driver_heap_bytes = size_t(16) << 20;

static Warm_Heap& start_heap() {
    static Warm_Heap w;
    return w;
}

static void warm_heap_start(Warm_Heap& w, size_t texture_bytes) {
    // Each texture's storage is aligned and padded a little.
    size_t bytes = std::min(texture_bytes + texture_bytes / 16 + driver_heap_bytes, heap_block_limit - (1 << 20));
    w.stop = false;
    mallopt(M_MMAP_THRESHOLD, int(heap_block_limit));
    w.block = std::malloc(bytes);
    mallopt(M_MMAP_THRESHOLD, own_mapping_bytes);
    if (!w.block) return;
    try {
        w.toucher = std::thread([&stop = w.stop, block = static_cast<volatile char*>(w.block), bytes] {
            // Stops where it is when the block is wanted sooner: the rest is touched as it is used.
            for (size_t i = 0; i < bytes && !stop.load(std::memory_order_relaxed); i += 4096) block[i] = 0;
        });
    } catch (const std::system_error&) {
        std::free(w.block);
        w.block = nullptr;
    }
}

// Just before the context is made: the block goes back, and blocks of a texture's size come
// from the heap.
static void warm_heap_release(Warm_Heap& w) {
    w.stop = true;
    if (w.toucher.joinable()) w.toucher.join();
    if (!w.block) return;
    mallopt(M_TRIM_THRESHOLD, int(heap_block_limit));
    mallopt(M_MMAP_THRESHOLD, int(heap_block_limit));
    std::free(w.block);
    w.block = nullptr;
    w.released = true;
}

// After the uploads (or instead of them): the usual thresholds again.
static void warm_heap_end(Warm_Heap& w) {
    w.stop = true;
    if (w.toucher.joinable()) w.toucher.join();
    if (w.block) std::free(w.block);
    w.block = nullptr;
    if (!w.released) return;
    mallopt(M_MMAP_THRESHOLD, own_mapping_bytes);
    mallopt(M_TRIM_THRESHOLD, default_trim_bytes);
    // What the driver and the uploads left of the block goes back to the system.
    malloc_trim(0);
    w.released = false;
}

File_Screen_Options app_file_screen_options() {
    App_State& app = app_state();
    File_Screen_Options o;
    if (app.active_slot >= 0 && app.active_slot < project_slot_count && app.project_used[size_t(app.active_slot)])
        o.summary = project_summary(&app.projects[size_t(app.active_slot)]);
    o.main_window = &app.main_window;
    o.go_home = go_home_screen;
    return o;
}

Init_Result init(std::ostream& out, bool path_follows) {
    App_State& app = app_state();
    startup_mark("init");
    // Blocks of 1 MiB and more (a big file's text, its copies for the highlighter, the session
    // store and the language server) go back to the system when freed. Left to itself the C
    // library raises this threshold after the first such free, and from then on every freed
    // copy of a large text stays resident: 8.6 bytes per byte of a 10 MB file instead of 2.3.
    mallopt(M_MMAP_THRESHOLD, own_mapping_bytes);

    // 1. Folders: created when missing; a failure shows later where a read or write fails.
    app.profile_folder = home_folder();
    App_Folders f = app_folders();
    app.config_folder = f.config;
    app.data_folder = f.data;
    app.cache_folder = f.cache;
    app.state_folder = f.state;
    for (const std::string* dir : {&app.config_folder, &app.data_folder, &app.cache_folder})
        if (!dir->empty() && !file_stat(*dir)) make_dirs(*dir);
    // The state folder holds copies of unsaved text: only its owner may look in.
    if (!app.state_folder.empty()) make_private_dirs(app.state_folder);
    startup_mark("folders");

    // The GL driver's libraries load on a thread while the steps below run and GLFW connects.
    static Library_Preload* preload = nullptr;
    preload = library_preload_start(app.cache_folder.empty() ? std::string() : path_join(app.cache_folder, "gl-libraries"));

    // The first screens' images decode on a thread while the fonts and the window are made.
    Warm_Heap& warm = start_heap();
    {
        std::vector<Image_Request> images = home_image_requests(app_home_options().background);
        std::vector<Image_Request> file_images = file_screen_image_requests();
        // Init uploads the file screen's images, and the home's unless it waits to be shown.
        std::vector<Image_Request> uploaded = file_images;
        if (!path_follows) uploaded.insert(uploaded.end(), images.begin(), images.end());
        warm_heap_start(warm, image_cache_bytes(uploaded));
        // The screen shown first has its images decoded first.
        images.insert(path_follows ? images.begin() : images.end(), file_images.begin(), file_images.end());
        image_cache_prefetch(std::move(images));
    }

    // 2-3. Settings and key map.
    load_settings(app.settings, app.config_folder);
    keymap_init(app.keymap, app.settings.keybinds);
    startup_mark("settings and key map");

    // 4. Languages.
    install_core_hooks();
    language_registry_load(resolve_resource("languages"));
    startup_mark("languages");

    // 5. Themes and the palette.
    theme_destroy_all(app.themes);
    app.current_theme = -1;
    app.themes = theme_load_all(resolve_resource("themes"));
    theme_select(app.themes, app.current_theme, app.settings.theme, app.ui_palette);
    startup_mark("themes");

    // 6. Slots and session.
    app.active_slot = -1;
    app.session_existed = !app.state_folder.empty() && file_stat(session_file_path()).has_value();

    // 7-8. Font engine and the four font sets.
    fonts_init();
    Font_Settings fonts = app_font_settings_for(app.settings, app.themes, app.current_theme);
    app.fonts = app_fonts_load(fonts);
    app_fonts_apply(fonts, app.fonts);
    startup_mark("fonts");

    // 9. The window.
    library_preload_connect_next(preload);
    app.main_window = create_window([] {
        warm_heap_release(start_heap());
        library_preload_window_next(preload);
    });
    library_preload_finish(preload, app.main_window ? gl_driver_name() : std::string());
    if (!app.main_window) {
        warm_heap_end(warm);
        image_cache_release();
        return Init_Result::No_Window;
    }
    startup_mark("window");

    // 10-14. Screens.
    app.home_projects = app_home_projects();
    if (path_follows) {
        // Opening the path hides the home; its images and layout wait until it is shown.
        app.home_screen = placeholder_screen();
        app.rebuild_home = true;
    } else {
        app.home_screen = home_screen(app_home_options());
    }
    app.file_screen = file_screen(app_file_screen_options());
    app.explorer_screen = explorer_screen();
    app.terminal_screen = terminal_screen_build();
    app.settings_screen = placeholder_screen();
    warm_heap_end(warm);
    startup_mark("screens");

    // 15. Drops on these screens open what was dropped.
    for (Screen* s : {app.home_screen, app.file_screen, app.explorer_screen})
        if (s) s->drop_hook = app_on_drop;

    // 16-17. Into the window, the home screen alone.
    for (Screen* s : {app.home_screen, app.file_screen, app.explorer_screen, app.terminal_screen, app.settings_screen})
        if (s) window_add_screen(app.main_window, s);
    if (app.home_screen && app.home_screen->_window && !app.home_screen->_window->_destroyed)
        screen_show_alone(app.home_screen);

    // 18-19.
    ui_state().global_key_hook = app_key_hook;
    out << "Quorvel has started!\n" << "Press Ctrl + , to view the settings page.\n";
    out.flush();
    startup_mark("init done");
    return Init_Result::Ok;
}

void app_open_command_line_path(const std::string& absolute_path, std::ostream& err) {
    if (absolute_path.empty()) return;
    App_State& app = app_state();
    if (app.session_existed && !app.session_restored) restore_session();
    if (!app_open_path(absolute_path)) {
        err << "quorvel: could not open " << absolute_path << "\n";
        err.flush();
    }
    startup_mark("command-line path opened");
}

}  // namespace qv
