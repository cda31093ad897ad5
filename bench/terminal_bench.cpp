// Parser plus printing throughput of the terminal emulator on generated 50 MiB corpora, fed in
// 64 KiB chunks with a full 10,000-line scrollback, beside libvterm fed the same bytes in the
// same run (libvterm keeps no scrollback itself: its lines are copied into a ring as a terminal
// using it would). terminal_vs_libvterm.sh prints the ratios.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "terminal/emulator.h"
#include "terminal/protocol.h"

#if QV_HAVE_VTERM
#include <vterm.h>
#endif

namespace {

// A corpus ends with the first whole item that reaches this size, so it can be a few hundred bytes
// longer. At 64 KiB a chunk, 50 MiB makes 800 full chunks, plus a short one for the overshoot.
constexpr size_t CORPUS_BYTES = 50u << 20;
constexpr size_t CHUNK = 64u << 10;
// Sizes both the emulator's scrollback and the ring that libvterm's lines are copied into, so the
// two sides keep the same depth of history.
constexpr int64_t SCROLLBACK = 10000;

// Picks the shortest UTF-8 form by range. For 0x4E00 the three-byte branch gives E0|4, 80|38 and
// 80|0 in hex, so E4 B8 80. Surrogates and values above 0x10FFFF are not checked for; callers pass
// ranges that contain neither.
void put_utf8(std::string& s, uint32_t c) {
    if (c < 0x80) s += char(c);
    else if (c < 0x800) s += char(0xC0 | c >> 6), s += char(0x80 | (c & 0x3F));
    else if (c < 0x10000) s += char(0xE0 | c >> 12), s += char(0x80 | (c >> 6 & 0x3F)), s += char(0x80 | (c & 0x3F));
    else
        s += char(0xF0 | c >> 18), s += char(0x80 | (c >> 12 & 0x3F)), s += char(0x80 | (c >> 6 & 0x3F)),
            s += char(0x80 | (c & 0x3F));
}

// Gives 2 to 10 lowercase letters, as rng() % 9 is 0 to 8. It draws from the caller's generator,
// so adding or removing a call changes all the text generated after it.
std::string word(std::mt19937& rng) {
    std::string w;
    int n = 2 + int(rng() % 9);
    for (int i = 0; i < n; i++) w += char('a' + rng() % 26);
    return w;
}

// The fixed seed makes a kind's text repeatable from run to run. Any kind other than "ascii",
// "sgr" or "unicode" falls through to the cursor text, so a misspelt name is not reported.
std::string make_corpus(const std::string& kind) {
    std::mt19937 rng(42);
    std::string s;
    // The loop can pass CORPUS_BYTES by one item, at most a few hundred bytes, so the spare 4096
    // avoids a reallocation of the whole 50 MiB string at the end.
    s.reserve(CORPUS_BYTES + 4096);
    while (s.size() < CORPUS_BYTES) {
        if (kind == "ascii") {
            // The target is 20 to 119 characters, but whole words are added until it is reached,
            // so a line can end up to 10 characters past it. Many lines therefore wrap at 80
            // columns and none do at 200.
            int len = 20 + int(rng() % 100);
            std::string line;
            while (int(line.size()) < len) line += word(rng) + ' ';
            s += line;
            s += "\r\n";
        } else if (kind == "sgr") {
            int words = 4 + int(rng() % 12);
            for (int i = 0; i < words; i++) {
                // Four equally likely cases: an indexed colour, bold with one of the eight basic
                // colours, a direct RGB colour with blue fixed at 0, and a reset. The RGB case
                // alone can yield 65,536 colours, which puts load on the emulator's style table.
                unsigned r = rng() % 4;
                if (r == 0) s += "\x1b[38;5;" + std::to_string(rng() % 256) + "m";
                else if (r == 1) s += "\x1b[1;3" + std::to_string(rng() % 8) + "m";
                else if (r == 2) s += "\x1b[38;2;" + std::to_string(rng() % 256) + ";" + std::to_string(rng() % 256) + ";0m";
                else s += "\x1b[0m";
                s += word(rng) + ' ';
            }
            // Resetting before the line break keeps a line's last colour from carrying over into
            // the next line.
            s += "\x1b[0m\r\n";
        } else if (kind == "unicode") {
            int items = 6 + int(rng() % 14);
            for (int i = 0; i < items; i++) {
                unsigned r = rng() % 5;
                if (r == 0 || r == 1) put_utf8(s, 0x4E00 + rng() % 0x5000);            // CJK
                else if (r == 2) s += 'a' + char(rng() % 26), put_utf8(s, 0x300 + rng() % 0x70);  // combining
                else if (r == 3) {  // family ZWJ sequence
                    // Three emoji joined by two U+200D joiners: five code points and 18 bytes that
                    // form one grapheme cluster.
                    put_utf8(s, 0x1F468);
                    put_utf8(s, 0x200D);
                    put_utf8(s, 0x1F469);
                    put_utf8(s, 0x200D);
                    put_utf8(s, 0x1F467);
                } else {
                    // Two regional indicators, each one of 26 letters, form a pair. The letters
                    // are random, so many pairs match no real flag.
                    put_utf8(s, 0x1F1E6 + rng() % 26);  // a flag
                    put_utf8(s, 0x1F1E6 + rng() % 26);
                }
                s += ' ';
            }
            s += "\r\n";
        } else {  // cursor moves with scroll-region scrolling
            unsigned r = rng() % 6;
            // Top is 1 to 10 and bottom is 2 to 11 rows below it, so the region ends at row 21 at
            // the latest and fits the 24-row screen as well as the 50-row one.
            int top = 1 + int(rng() % 10), bottom = top + 2 + int(rng() % 10);
            if (r == 0) s += "\x1b[" + std::to_string(top) + ";" + std::to_string(bottom) + "r";
            else if (r == 1) s += "\x1b[" + std::to_string(1 + rng() % 24) + ";" + std::to_string(1 + rng() % 80) + "H";
            else if (r == 2) s += "\n\n\n\x1bM";
            else if (r == 3) s += "\x1b[K\x1b[2L\x1b[1M";
            else if (r == 4) s += "\x1b[r";
            // Runs for r == 5 as well, which adds no sequence of its own. No line break follows,
            // so text moves on only by wrapping and by the sequences above.
            s += word(rng);
        }
    }
    return s;
}

// Generated on first use and kept until exit, so both terminals read the very same bytes.
// References stay valid as other kinds are added, because std::map does not move its elements.
const std::string& corpus(const std::string& kind) {
    static std::map<std::string, std::string> cache;
    auto it = cache.find(kind);
    if (it == cache.end()) it = cache.emplace(kind, make_corpus(kind)).first;
    return it->second;
}

// Reads the resident size of the whole process, which the kernel gives in kB. The figure includes
// the cached corpora and whatever earlier benchmarks still hold, so emulator_mib is the narrower
// measure. Returns 0 if the file or the entry is absent.
double rss_mib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// What the emulator itself holds: cells of both screens and the ring, styles and pooled strings.
double emulator_mib(const qv::Emulator& em) {
    size_t bytes = 0;
    // Counts capacity rather than size, so memory that is reserved but unused is included.
    auto line = [&](const qv::Screen_Line& l) { bytes += l.cells.capacity() * sizeof(qv::Screen_Cell) + sizeof l; };
    for (const auto& l : em.primary) line(l);
    for (const auto& l : em.alternate) line(l);
    for (const auto& l : em.ring) line(l);
    bytes += em.styles.capacity() * sizeof(qv::Cell_Style) + em.style_slots.capacity() * 4;
    for (const auto* pool : {&em.graphemes, &em.hyperlinks}) {
        for (const auto& s : pool->items) bytes += s.capacity() + sizeof s;
        // The map's memory is an estimate: a string object and a flat 32 bytes for each entry.
        bytes += pool->map.size() * (sizeof(std::string) + 32);
    }
    return double(bytes) / (1 << 20);
}

void bm_quorvel(benchmark::State& state, std::string kind, int columns, int rows) {
    const std::string& data = corpus(kind);
    // Declared outside the loop so that the counters below can read the state left by the last
    // pass. Setting it up again for each pass happens with the timer paused.
    qv::Emulator em;
    for (auto _ : state) {
        state.PauseTiming();
        qv::emulator_init(em, qv::emulator_default_config(columns, rows, SCROLLBACK));
        state.ResumeTiming();
        // The last substr is cut to what remains. A chunk may end inside an escape sequence or a
        // UTF-8 character, so the parser has to carry its state from one call to the next.
        for (size_t pos = 0; pos < data.size(); pos += CHUNK)
            qv::parser_feed(em, std::string_view(data).substr(pos, CHUNK));
        benchmark::DoNotOptimize(em.cursor.row);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
    state.counters["rss_MiB"] = rss_mib();
    state.counters["styles"] = double(em.styles.size());
    state.counters["emulator_MiB"] = emulator_mib(em);
}

// A window being dragged resizes every frame: one resize of a full 10,000-line scrollback from
// 200 to 80 columns, and back, each from a freshly filled emulator.
const qv::Emulator& filled(int64_t columns) {
    // Filling is slow, so one emulator is kept per width. Callers get a const reference and copy
    // it before resizing or feeding, which keeps the cached one as it was filled.
    static std::map<int64_t, qv::Emulator> cache;
    auto it = cache.find(columns);
    if (it != cache.end()) return it->second;
    qv::Emulator& em = cache[columns];
    qv::emulator_init(em, qv::emulator_default_config(columns, 50, SCROLLBACK));
    std::mt19937 rng(5);
    std::string text;
    // Adds batches of 1,000 lines until the count reaches the limit. Lines have 0 to 299 letters,
    // so one takes up to four rows at 80 columns and up to two at 200.
    while (em.count < SCROLLBACK) {
        text.clear();
        for (int i = 0; i < 1000; i++) {
            int n = int(rng() % 300);
            for (int k = 0; k < n; k++) text += char('a' + rng() % 26);
            text += "\r\n";
        }
        qv::parser_feed(em, text);
    }
    return em;
}

void bm_resize(benchmark::State& state, int64_t from, int64_t to) {
    const qv::Emulator& source = filled(from);
    qv::Emulator em;
    for (auto _ : state) {
        state.PauseTiming();
        // The copy is made with the timer paused, and it undoes the previous pass's resize, so
        // every pass starts from the full scrollback at the old width.
        em = source;
        state.ResumeTiming();
        qv::emulator_resize(em, to, 50);
    }
    // The line count is taken from the source, before the resize, while the memory figure
    // describes the emulator after it.
    state.counters["scrollback_lines"] = double(source.count);
    state.counters["emulator_MiB"] = emulator_mib(em);
}
// A drag: resizes back and forth on the same emulator, as a window being dragged does (the
// narrow width keeps fewer of the oldest lines, as the scrollback holds rows).
void bm_resize_drag(benchmark::State& state) {
    qv::Emulator em = filled(200);
    // One iteration is one resize, starting with 200 to 80, so the reported time averages
    // narrowing and widening.
    bool narrow = true;
    for (auto _ : state) {
        qv::emulator_resize(em, narrow ? 80 : 200, 50);
        narrow = !narrow;
    }
    state.counters["scrollback_lines"] = double(em.count);
}
BENCHMARK(bm_resize_drag)->Name("resize/10000_lines/drag_200_80")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_resize, 200_to_80, 200, 80)->Name("resize/10000_lines/200_to_80")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_resize, 80_to_200, 80, 200)->Name("resize/10000_lines/80_to_200")->Unit(benchmark::kMillisecond);

// Scrolling by far more than the screen height with a full scrollback, a screen of text written
// again before every sequence: the cost of one sequence.
void bm_scroll_flood(benchmark::State& state, std::string sequence) {
    qv::Emulator em = filled(80);
    std::string screen;
    // Addresses each of the 50 rows directly and writes 70 letters, fewer than the 80 columns, so
    // filling the screen neither wraps nor scrolls.
    for (int r = 0; r < 50; r++) screen += "\x1b[" + std::to_string(r + 1) + ";1H" + std::string(70, char('a' + r % 26));
    for (auto _ : state) {
        state.PauseTiming();
        qv::parser_feed(em, screen);
        state.ResumeTiming();
        qv::parser_feed(em, sequence);
    }
    state.counters["scrollback_lines"] = double(em.count);
}
BENCHMARK_CAPTURE(bm_scroll_flood, su, std::string("\x1b[65535S"))->Name("scroll/CSI_65535_S")->Unit(benchmark::kMicrosecond);
// Deleting lines works from the cursor's row down. The screen text leaves the cursor on row 50, so
// it is first moved home to make the whole screen take part.
BENCHMARK_CAPTURE(bm_scroll_flood, dl, std::string("\x1b[1;1H\x1b[65535M"))->Name("scroll/CSI_65535_M_at_the_top")->Unit(benchmark::kMicrosecond);

#if QV_HAVE_VTERM
// One flat array with room for SCROLLBACK lines of `columns` cells, where line n starts at n *
// columns. `next` is the slot written next, and `count` stops rising at SCROLLBACK.
struct Vterm_Ring {
    std::vector<VTermScreenCell> cells;
    int columns = 0;
    size_t next = 0, count = 0;
};

// libvterm calls this for each line that leaves the top of the screen, with `user` being the ring
// given to vterm_screen_set_callbacks. The smaller of the two widths is copied, so a wider line
// cannot run into the next slot.
int vterm_push(int cols, const VTermScreenCell* cells, void* user) {
    auto* ring = static_cast<Vterm_Ring*>(user);
    size_t slot = ring->next;
    std::memcpy(&ring->cells[slot * size_t(ring->columns)], cells, sizeof(VTermScreenCell) * size_t(std::min(cols, ring->columns)));
    // After slot 9999 comes slot 0, so a full ring overwrites its oldest line.
    ring->next = (ring->next + 1) % SCROLLBACK;
    ring->count = std::min<size_t>(ring->count + 1, SCROLLBACK);
    return 1;
}

void bm_libvterm(benchmark::State& state, std::string kind, int columns, int rows) {
    const std::string& data = corpus(kind);
    Vterm_Ring ring;
    ring.columns = columns;
    // Allocated once, before the timed loop, so the measured time holds the copying of lines but
    // not the ring's allocation.
    ring.cells.resize(size_t(SCROLLBACK) * size_t(columns));
    for (auto _ : state) {
        state.PauseTiming();
        VTerm* vt = vterm_new(rows, columns);
        vterm_set_utf8(vt, 1);
        VTermScreen* screen = vterm_obtain_screen(vt);
        // Static because libvterm keeps the pointer instead of copying the table, so it must
        // outlive every VTerm that uses it.
        static VTermScreenCallbacks callbacks{};
        callbacks.sb_pushline = vterm_push;
        vterm_screen_set_callbacks(screen, &callbacks, &ring);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
        state.ResumeTiming();
        for (size_t pos = 0; pos < data.size(); pos += CHUNK)
            vterm_input_write(vt, data.data() + pos, std::min(CHUNK, data.size() - pos));
        // Freeing is left out of the time. The resume after it pairs with this pause, so the timer
        // is running again when the iteration ends.
        state.PauseTiming();
        vterm_free(vt);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
    state.counters["rss_MiB"] = rss_mib();
}
#endif

int register_all() {
    // Four kinds at two sizes give eight benchmarks per terminal. Each libvterm one is registered
    // right after its counterpart, and both run exactly three passes.
    for (const char* kind : {"ascii", "sgr", "unicode", "cursor"}) {
        for (auto [c, r] : {std::pair{80, 24}, std::pair{200, 50}}) {
            std::string suffix = std::string(kind) + "/" + std::to_string(c) + "x" + std::to_string(r);
            benchmark::RegisterBenchmark(("quorvel/" + suffix).c_str(), bm_quorvel, std::string(kind), c, r)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
#if QV_HAVE_VTERM
            benchmark::RegisterBenchmark(("libvterm/" + suffix).c_str(), bm_libvterm, std::string(kind), c, r)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
#endif
        }
    }
    return 0;
}

// Initialising this constant is what runs the registration before main starts, so the benchmarks
// exist by the time the library looks for them.
const int registered = register_all();

}  // namespace

BENCHMARK_MAIN();
