// Per-key and per-span costs of the shell: a key-map lookup for every key press, a token colour
// for every highlighted span of every painted row (cached by id, and the uncached path beside it).
#include <benchmark/benchmark.h>

#include "app/keymap.h"
#include "app/resources.h"
#include "app/theme.h"
#include "core/token_names.h"

namespace qv {
namespace {

void BM_KeymapLookup(benchmark::State& state) {
    Keymap map;
    keymap_init(map, default_keybind_config_map());
    const int32_t keys[] = {'D', 'J', 'K', 'Z', key::Backspace, key::Enter, key::Kp_Enter, 'Q'};
    size_t i = 0;
    for (auto _ : state) {
        auto a = keymap_lookup(map, Key_Mode::Insert, keys[i++ & 7], mod::Control);
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_KeymapLookup);

std::vector<uint32_t> token_ids() {
    const char* names[] = {"keyword", "keyword.control", "string", "string.escape", "function.call",
                           "function.method.builtin", "type.builtin", "variable.parameter", "comment",
                           "punctuation.bracket", "enumMember", "macro", "number", "operator"};
    std::vector<uint32_t> ids;
    for (const char* n : names) ids.push_back(uint32_t(token_name_id(n)));
    return ids;
}

Loaded_Theme shipped_theme() {
    auto t = theme_load_file(resolve_resource("themes/nightfall.json"), "nightfall");
    return t ? std::move(*t) : theme_builtin();
}

void BM_TokenColorCached(benchmark::State& state) {
    Loaded_Theme theme = shipped_theme();
    std::vector<uint32_t> ids = token_ids();
    size_t i = 0;
    for (auto _ : state) {
        Color c = theme_color_for_token(&theme, ids[i++ % ids.size()]);
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_TokenColorCached);

// What every span would cost without the cache: the table lookup under its lock, the name
// mapping and the dotted fall-back.
void BM_TokenColorUncached(benchmark::State& state) {
    Loaded_Theme theme = shipped_theme();
    std::vector<uint32_t> ids = token_ids();
    size_t i = 0;
    for (auto _ : state) {
        theme.color_cache.clear();
        Color c = theme_color_for_token(&theme, ids[i++ % ids.size()]);
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_TokenColorUncached);

}  // namespace
}  // namespace qv

BENCHMARK_MAIN();
