// Caret motions and column queries on a 1,000,000-line buffer whose every 100th line is 2,000
// grapheme columns of mixed scripts (Latin, Cyrillic, CJK, combining marks, emoji); the other
// lines are short code-like lines. Also undo and redo of a 10 MiB paste, with time and memory.
// In-process peers on the same long line: utf8proc's own segmentation loop (the floor for
// grapheme starts) and glibc iconv to UTF-16 (the floor for the UTF-16 column).
#include <benchmark/benchmark.h>

#include <iconv.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <utf8proc.h>

#include "core/buffer.h"
#include "core/edit_history.h"
#include "core/editor.h"
#include "core/project.h"
#include "core/text_position.h"

namespace {

constexpr int64_t line_count = 1'000'000;
constexpr int64_t long_every = 100;
constexpr int64_t long_columns = 2000;

std::string long_line(std::mt19937& rng) {
    static const char* pieces[] = {
        "a", "Z", "_", " ", "7", "(", "\xD0\x96", "\xD1\x8F", "\xE4\xB8\xAD", "\xE6\x96\x87",
        "e\xCC\x81", "o\xCC\x88\xCC\xA3", "\xF0\x9F\x98\x80", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",
        "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", "\xED\x95\x9C", "\t",
    };
    std::string s;
    for (int64_t c = 0; c < long_columns; c++) {
        // Mostly Latin words, like real text, with the other scripts mixed in.
        size_t pick = rng() % 4 == 0 ? rng() % std::size(pieces) : rng() % 5;
        s += pieces[pick];
    }
    return s;
}

struct Text {
    std::unique_ptr<qv::Buffer> buffer;
    int64_t sample_long_line = 0;
    Text() {
        std::mt19937 rng(5);
        std::string text;
        text.reserve(120 << 20);
        for (int64_t i = 0; i < line_count; i++) {
            if (i % long_every == 50) text += long_line(rng);
            else text += "    int value_" + std::to_string(i) + " = compute(a, b);  // line";
            text += '\n';
        }
        buffer = qv::buffer_from_text(text);
        sample_long_line = line_count / 2 + 50;
    }
};

Text& text() {
    static Text t;
    return t;
}

qv::Editor editor_at(int64_t line, int64_t column) {
    qv::Editor e;
    e.buffer = text().buffer.get();
    e.cursor = e.anchor = qv::buffer_offset_of_column(e.buffer, line, column);
    e.desired_column = column;
    return e;
}

void BM_MoveRightLongLine(benchmark::State& state) {
    int64_t line = text().sample_long_line;
    qv::Editor e = editor_at(line, 0);
    int64_t end = qv::buffer_line_end(e.buffer, line);
    for (auto _ : state) {
        qv::editor_move_right(e, false);
        if (e.cursor >= end) e.cursor = e.anchor = qv::buffer_line_start(e.buffer, line);
    }
}
BENCHMARK(BM_MoveRightLongLine);

void BM_MoveLeftLongLine(benchmark::State& state) {
    int64_t line = text().sample_long_line;
    qv::Editor e = editor_at(line, long_columns);
    int64_t start = qv::buffer_line_start(e.buffer, line);
    for (auto _ : state) {
        qv::editor_move_left(e, false);
        if (e.cursor <= start) e.cursor = e.anchor = qv::buffer_line_end(e.buffer, line);
    }
}
BENCHMARK(BM_MoveLeftLongLine);

void BM_MoveWordRightLongLine(benchmark::State& state) {
    int64_t line = text().sample_long_line;
    qv::Editor e = editor_at(line, 0);
    int64_t end = qv::buffer_line_end(e.buffer, line);
    for (auto _ : state) {
        qv::editor_move_word_right(e, false);
        if (e.cursor >= end) e.cursor = e.anchor = qv::buffer_line_start(e.buffer, line);
    }
}
BENCHMARK(BM_MoveWordRightLongLine);

void BM_MoveWordLeftLongLine(benchmark::State& state) {
    int64_t line = text().sample_long_line;
    qv::Editor e = editor_at(line, long_columns);
    int64_t start = qv::buffer_line_start(e.buffer, line);
    for (auto _ : state) {
        qv::editor_move_word_left(e, false);
        if (e.cursor <= start) e.cursor = e.anchor = qv::buffer_line_end(e.buffer, line);
    }
}
BENCHMARK(BM_MoveWordLeftLongLine);

// Down and up by 100 lines: from one long line to the next, aiming for column 1500.
void BM_MoveVerticalLongLines(benchmark::State& state) {
    qv::Editor e = editor_at(text().sample_long_line, 1500);
    int64_t step = long_every;
    for (auto _ : state) {
        qv::editor_move_vertical(e, step, false);
        step = -step;
    }
}
BENCHMARK(BM_MoveVerticalLongLines);

// Down by one short line at a time, anywhere in the million lines.
void BM_MoveVerticalShortLines(benchmark::State& state) {
    qv::Editor e = editor_at(1, 20);
    for (auto _ : state) {
        qv::editor_move_vertical(e, 1, false);
        if (qv::buffer_line_of_offset(e.buffer, e.cursor) >= line_count - 2) e = editor_at(1, 20);
    }
}
BENCHMARK(BM_MoveVerticalShortLines);

void BM_PageDown(benchmark::State& state) {
    qv::Editor e = editor_at(0, 30);
    e.visible_lines = 50;
    for (auto _ : state) {
        qv::editor_move_vertical(e, e.visible_lines - 1, false);
        if (qv::buffer_line_of_offset(e.buffer, e.cursor) >= line_count - 60) e.cursor = e.anchor = 0;
    }
}
BENCHMARK(BM_PageDown);

void BM_ColumnOfLongLineEnd(benchmark::State& state) {
    qv::Buffer* b = text().buffer.get();
    int64_t end = qv::buffer_line_end(b, text().sample_long_line);
    for (auto _ : state) benchmark::DoNotOptimize(qv::buffer_column_of_offset(b, end));
}
BENCHMARK(BM_ColumnOfLongLineEnd);

void BM_OffsetOfColumnLongLine(benchmark::State& state) {
    qv::Buffer* b = text().buffer.get();
    for (auto _ : state) benchmark::DoNotOptimize(qv::buffer_offset_of_column(b, text().sample_long_line, 1999));
}
BENCHMARK(BM_OffsetOfColumnLongLine);

void BM_Utf16ColumnOfLongLineEnd(benchmark::State& state) {
    qv::Editor e = editor_at(text().sample_long_line, long_columns);
    for (auto _ : state) benchmark::DoNotOptimize(qv::editor_cursor_lsp_position(&e, nullptr));
}
BENCHMARK(BM_Utf16ColumnOfLongLineEnd);

void BM_OffsetFromUtf16LongLine(benchmark::State& state) {
    qv::Editor e = editor_at(text().sample_long_line, long_columns);
    int64_t units = qv::editor_cursor_lsp_position(&e, nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(qv::buffer_offset_from_utf16(e.buffer, text().sample_long_line, units));
}
BENCHMARK(BM_OffsetFromUtf16LongLine);

// Grapheme starts of the long line, and utf8proc's bare loop over the same bytes.
void BM_GraphemeStartsLongLine(benchmark::State& state) {
    std::vector<char> scratch;
    std::string line(qv::buffer_line_text(*text().buffer, text().sample_long_line, scratch));
    std::vector<int64_t> starts;
    for (auto _ : state) {
        qv::grapheme_starts(line, starts);
        benchmark::DoNotOptimize(starts.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(line.size()));
}
BENCHMARK(BM_GraphemeStartsLongLine);

void BM_PeerUtf8procSegmentLongLine(benchmark::State& state) {
    std::vector<char> scratch;
    std::string line(qv::buffer_line_text(*text().buffer, text().sample_long_line, scratch));
    std::vector<int64_t> starts;
    for (auto _ : state) {
        starts.clear();
        auto p = reinterpret_cast<const utf8proc_uint8_t*>(line.data());
        utf8proc_ssize_t left = utf8proc_ssize_t(line.size()), at = 0;
        utf8proc_int32_t prev = -1, state_ = 0;
        while (left > 0) {
            utf8proc_int32_t cp;
            utf8proc_ssize_t n = utf8proc_iterate(p + at, left, &cp);
            if (n < 1) {
                n = 1;
                cp = 0xFFFD;
            }
            if (prev < 0 || utf8proc_grapheme_break_stateful(prev, cp, &state_)) starts.push_back(at);
            prev = cp;
            at += n;
            left -= n;
        }
        benchmark::DoNotOptimize(starts.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(line.size()));
}
BENCHMARK(BM_PeerUtf8procSegmentLongLine);

void BM_PeerIconvUtf16LongLine(benchmark::State& state) {
    std::vector<char> scratch;
    std::string line(qv::buffer_line_text(*text().buffer, text().sample_long_line, scratch));
    std::vector<char> out(line.size() * 4 + 16);
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    for (auto _ : state) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* in = line.data();
        size_t in_left = line.size();
        char* o = out.data();
        size_t out_left = out.size();
        iconv(cd, &in, &in_left, &o, &out_left);
        benchmark::DoNotOptimize(int64_t(out.size() - out_left) / 2);
    }
    iconv_close(cd);
    state.SetBytesProcessed(state.iterations() * int64_t(line.size()));
}
BENCHMARK(BM_PeerIconvUtf16LongLine);

double rss_mib() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024.0;
}

// A 10 MiB paste into a file of 1 MiB, then undo and redo of it. The history holds the pasted
// text once (moved between the lists, never copied).
struct Paste_Fixture {
    qv::Project project;
    qv::Editor editor;
    std::string paste;
    Paste_Fixture() {
        project = qv::project_make("", "/bench", "", "", "");
        qv::Project_File* f = qv::project_add_untitled(project);
        std::string base;
        while (base.size() < (1u << 20)) base += "existing line of the file\n";
        f->buffer = qv::buffer_from_text(base);
        qv::editor_attach_file(editor, &project, f, nullptr);
        while (paste.size() < (10u << 20)) paste += "pasted line with some words \xD0\x96 \xE4\xB8\xAD\n";
        int64_t at = qv::buffer_length(editor.buffer) / 2;
        qv::Buffer_Edit be = qv::editor_apply_edit(editor, at, at, paste, true, true);
        qv::editor_finish_edit(editor, be, paste, be.new_end, be.new_end);
    }
    ~Paste_Fixture() {
        qv::editor_detach(editor);
        qv::project_destroy(project);
    }
    size_t history_bytes() const {
        size_t n = 0;
        for (auto* list : {&editor.file->undo, &editor.file->redo})
            for (const auto& h : *list) n += h.old_text.capacity() + h.new_text.capacity();
        return n;
    }
};

void BM_UndoPaste10MiB(benchmark::State& state) {
    double rss_before = rss_mib();
    Paste_Fixture fx;
    for (auto _ : state) {
        qv::editor_undo(fx.editor);
        state.PauseTiming();
        qv::editor_redo(fx.editor);
        state.ResumeTiming();
    }
    state.counters["history_MiB"] = double(fx.history_bytes()) / 1048576.0;
    state.counters["buffer_capacity_MiB"] = double(fx.editor.buffer->gap.capacity) / 1048576.0;
    state.counters["peak_rss_growth_MiB"] = rss_mib() - rss_before;
}
BENCHMARK(BM_UndoPaste10MiB)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_RedoPaste10MiB(benchmark::State& state) {
    double rss_before = rss_mib();
    Paste_Fixture fx;
    for (auto _ : state) {
        state.PauseTiming();
        qv::editor_undo(fx.editor);
        state.ResumeTiming();
        qv::editor_redo(fx.editor);
    }
    state.counters["history_MiB"] = double(fx.history_bytes()) / 1048576.0;
    state.counters["peak_rss_growth_MiB"] = rss_mib() - rss_before;
}
BENCHMARK(BM_RedoPaste10MiB)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

// Deep in a 10 MB line: a caret step each way over a cluster, which walks from a nearby cluster
// start (the whole-line segmentation a step once cost is measured beside it), and one insert,
// whose line/UTF-16 columns for the edit record still count from the line's start.
void BM_StepOverAClusterInA10MBLine(benchmark::State& state) {
    std::string text(10'000'000, 'a');
    text.insert(9'000'000, "e\xCC\x81");
    auto b = qv::buffer_from_text(text);
    qv::Editor e;
    e.buffer = b.get();
    for (auto _ : state) {
        benchmark::DoNotOptimize(qv::buffer_next_grapheme_offset(&e, 9'000'000));
        benchmark::DoNotOptimize(qv::buffer_prev_grapheme_offset(&e, 9'000'003));
    }
}
BENCHMARK(BM_StepOverAClusterInA10MBLine);

// The same in a line of CJK only, where no two ASCII bytes stand together to restart from.
void BM_StepOverAClusterInA10MBLineOfCJK(benchmark::State& state) {
    std::string text;
    while (text.size() < 10'000'000) text += "\xE4\xB8\xAD";
    auto b = qv::buffer_from_text(text);
    qv::Editor e;
    e.buffer = b.get();
    for (auto _ : state) {
        benchmark::DoNotOptimize(qv::buffer_next_grapheme_offset(&e, 9'000'000));
        benchmark::DoNotOptimize(qv::buffer_prev_grapheme_offset(&e, 9'000'003));
    }
}
BENCHMARK(BM_StepOverAClusterInA10MBLineOfCJK)->Unit(benchmark::kMicrosecond);

void BM_ColumnDeepInA10MBLine(benchmark::State& state) {
    auto b = qv::buffer_from_text(std::string(10'000'000, 'a'));
    for (auto _ : state) {
        // 1: a new version each time, as after a keystroke; 0: the same question, as every frame.
        if (state.range(0)) ++b->version;
        benchmark::DoNotOptimize(qv::buffer_column_of_offset(b.get(), 9'000'000));
    }
}
BENCHMARK(BM_ColumnDeepInA10MBLine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_InsertInA10MBLine(benchmark::State& state) {
    auto b = qv::buffer_from_text(std::string(10'000'000, 'a'));
    int64_t at = 9'000'000;
    for (auto _ : state) {
        qv::buffer_replace(*b, at, at, "x");
        ++at;
    }
}
BENCHMARK(BM_InsertInA10MBLine)->Unit(benchmark::kMillisecond);

void BM_DeleteInA10MBLine(benchmark::State& state) {
    auto b = qv::buffer_from_text(std::string(10'000'000, 'a'));
    for (auto _ : state) qv::buffer_replace(*b, 9'000'000, 9'000'001, "");
}
BENCHMARK(BM_DeleteInA10MBLine)->Unit(benchmark::kMillisecond);

// A 10 MB line of ASCII (0) or of the mixed scripts above (1).
std::unique_ptr<qv::Buffer> ten_megabyte_line(bool mixed) {
    if (!mixed) return qv::buffer_from_text(std::string(10'000'000, 'a'));
    std::mt19937 rng(9);
    std::string line;
    while (line.size() < 10'000'000) line += long_line(rng);
    return qv::buffer_from_text(line);
}

// What core does for one typed character 9 MB into the line: the replace (with its edit record
// for the language server), then the caret's column for the status bar and its UTF-16 column.
void BM_KeystrokeDeepInA10MBLine(benchmark::State& state) {
    auto b = ten_megabyte_line(state.range(0));
    qv::Editor e;
    e.buffer = b.get();
    int64_t at = qv::buffer_next_grapheme(b.get(), 9'000'000);
    for (auto _ : state) {
        qv::buffer_replace(*b, at, at, "x");
        e.cursor = e.anchor = ++at;
        benchmark::DoNotOptimize(qv::buffer_column_of_offset(b.get(), at));
        benchmark::DoNotOptimize(qv::editor_cursor_lsp_position(&e, nullptr));
    }
}
BENCHMARK(BM_KeystrokeDeepInA10MBLine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// An edit at the line's start, then the questions End, a vertical move and a server position
// ask near its end.
void BM_EditAtStartAskAtEndOfA10MBLine(benchmark::State& state) {
    auto b = ten_megabyte_line(state.range(0));
    for (auto _ : state) {
        qv::buffer_replace(*b, 0, 0, "x");
        int64_t count = qv::buffer_line_grapheme_count(b.get(), 0);
        benchmark::DoNotOptimize(qv::buffer_offset_of_column(b.get(), 0, count - 10));
        benchmark::DoNotOptimize(qv::buffer_offset_from_utf16(b.get(), 0, 9'000'000));
    }
}
BENCHMARK(BM_EditAtStartAskAtEndOfA10MBLine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FloorWholeSegmentationOfA10MBLine(benchmark::State& state) {
    std::string line(10'000'000, 'a');
    std::vector<int64_t> starts;
    for (auto _ : state) {
        qv::grapheme_starts(line, starts);
        benchmark::DoNotOptimize(starts.data());
    }
}
BENCHMARK(BM_FloorWholeSegmentationOfA10MBLine)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
