// What the home screen costs: a whole rebuild (served after every change of the project slots
// and every theme change: eleven images loaded and uploaded, the tree built, the old one freed),
// its parts, and opening the cheatsheet (its rows rebuilt from the bindings). Real window, so
// run under Xvfb with DISPLAY set.
#include <benchmark/benchmark.h>

#include <sstream>

#include "app/app_state.h"
#include "app/cheatsheet.h"
#include "app/home_screen.h"
#include "app/resources.h"
#include "app/startup.h"
#include "ui/layout.h"
#include "ui/render_gl.h"
#include "ui/window.h"

namespace qv {
namespace {

bool started() {
    static bool ok = [] {
        std::ostringstream out;
        return init(out) == Init_Result::Ok;
    }();
    return ok;
}

void BM_HomeRebuild(benchmark::State& state) {
    if (!started()) return state.SkipWithError("no window");
    App_State& app = app_state();
    for (auto _ : state) {
        app.rebuild_home = true;
        app_frame();
    }
}
BENCHMARK(BM_HomeRebuild)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HomeBuildAndFree(benchmark::State& state) {
    if (!started()) return state.SkipWithError("no window");
    for (auto _ : state) {
        Screen* s = home_screen(app_home_options());
        delete_screen(s);
    }
}
BENCHMARK(BM_HomeBuildAndFree)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HomeImages(benchmark::State& state) {
    if (!started()) return state.SkipWithError("no window");
    int which = int(state.range(0));
    for (auto _ : state) {
        Texture t;
        switch (which) {
        case 0: t = home_load_image("demo/aurora.png"); break;
        case 1: t = make_grain_texture(); break;
        case 2: t = load_svg_resource("demo/orbit.svg", 1024, 1024); break;
        default: t = load_svg_resource("icons/folder.svg", 40, 40); break;
        }
        texture_delete(t);
    }
    const char* names[] = {"background png", "grain 1024", "orbit svg 1024", "icon svg 40"};
    state.SetLabel(names[which]);
}
BENCHMARK(BM_HomeImages)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CheatsheetOpen(benchmark::State& state) {
    if (!started()) return state.SkipWithError("no window");
    Cheatsheet sheet;
    Node* root = cheat_build(&sheet);
    for (auto _ : state) {
        cheat_show(&sheet);
        layout_root(root, {1280, 720});
        cheat_hide(&sheet);
    }
    destroy_node(root, nullptr);
}
BENCHMARK(BM_CheatsheetOpen)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace qv

BENCHMARK_MAIN();
