/*
 * Runs the highlighting worker: it takes queued commands from the shared Syntax_State, updates its
 * own copy of the text, parses it with tree-sitter and publishes spans per view. A batch of
 * commands is applied before parsing, so a burst of edits costs one parse. In whole-text mode a
 * single tree is edited and reparsed incrementally; in windowed mode each view has one or more
 * excerpts that are parsed alone. The grammar is loaded with the first text and released last,
 * after what was built from it.
 */
#include "syntax/syntax_worker.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "core/languages.h"
#include "platform/files.h"
#include "syntax/grammar_build.h"
#include "syntax/syntax_programs.h"
#include "syntax/syntax_spans.h"

namespace qv {

namespace {

// Loading and building grammars is serialised across the process: a build writes shared
// folders and may take minutes.
std::mutex parser_load_lock;

}  // namespace

// Maps an offset from before an edit to after it. If [10, 20) is replaced by 3 bytes, new_end is
// 13: offset 10 stays, 15 lands on 13 and 25 becomes 18.
static int64_t move_offset(int64_t p, const Buffer_Edit& e) {
    if (p <= e.start) return p;
    if (p >= e.old_end) return p + e.new_end - e.old_end;
    return e.new_end;
}

// Window offsets count from the start of the whole buffer. An edit past the window's end can
// change only the view range, one wholly before the base shifts the window, and one that touches
// or overlaps the text changes it and calls for a new parse.
void syntax_window_apply_edit(View_Window& w, const Buffer_Edit& e, std::string_view inserted) {
    int64_t end = w.base + w.text.length;
    w.range.start = move_offset(w.range.start, e);
    w.range.end = std::max(w.range.start, move_offset(w.range.end, e));
    if (e.start > end) return;
    if (e.old_end < w.base) {
        // Moved, not changed: its spans move with it and need no parse.
        int64_t delta = e.new_end - e.old_end;
        w.base += delta;
        for (Syntax_Span& sp : w.spans) {
            sp.start = uint32_t(int64_t(sp.start) + delta);
            sp.end = uint32_t(int64_t(sp.end) + delta);
        }
        w.moved = true;
        return;
    }
    w.dirty = true;
    // Cuts the edit to the window's own part. With base 100 and [90, 110) replaced by 5 bytes,
    // from is 0 and to is 10: ten bytes go, the five come in at the front, and the base drops to
    // 90, where the inserted text begins.
    int64_t from = std::max(e.start, w.base) - w.base;
    int64_t to = std::min(e.old_end, end) - w.base;
    if (to > from) gap_buffer_delete(w.text, from, to - from);
    if (!inserted.empty()) gap_buffer_insert(w.text, from, inserted);
    w.base = std::min(w.base, e.start);
}

namespace {

// tree-sitter pulls the text through this callback straight from the gap buffer named by
// input_for, so that buffer must outlive the parse and stay unchanged during it.
const char* read_input(void* payload, uint32_t index, TSPoint, uint32_t* bytes_read) {
    return syntax_input_read(static_cast<const Gap_Buffer*>(payload), index, bytes_read);
}

TSInput input_for(Gap_Buffer& text) {
    TSInput in{};
    in.payload = &text;
    in.read = read_input;
    in.encoding = TSInputEncodingUTF8;
    return in;
}

TSPoint point(int64_t row, int64_t column) { return TSPoint{uint32_t(row), uint32_t(column)}; }

bool parse_cancelled(TSParseState* parse) {
    return static_cast<const std::atomic<bool>*>(parse->payload)->load(std::memory_order_relaxed);
}

// A parse that a stop cuts short: null then, and the parser is reset so that no half-built
// state is resumed by a later parse.
TSTree* parse(TSParser* parser, const TSTree* old_tree, TSInput input, const Syntax_State* state) {
    TSParseOptions options{};
    options.payload = const_cast<std::atomic<bool>*>(&state->cancelled);
    options.progress_callback = parse_cancelled;
    TSTree* tree = ts_parser_parse_with_options(parser, old_tree, input, options);
    if (!tree) ts_parser_reset(parser);
    return tree;
}

}  // namespace

const char* syntax_query_error_name(TSQueryError error) {
    switch (error) {
        case TSQueryErrorNone: return "None";
        case TSQueryErrorSyntax: return "Syntax";
        case TSQueryErrorNodeType: return "Node_Type";
        case TSQueryErrorField: return "Field";
        case TSQueryErrorCapture: return "Capture";
        case TSQueryErrorStructure: return "Structure";
        case TSQueryErrorLanguage: return "Language";
    }
    return "Unknown";
}

// The order matters: the language's tables live inside the library, so the query and the language
// go before it is closed.
void syntax_grammar_destroy(Syntax_Grammar& g) {
    if (g.query) ts_query_delete(g.query);
    if (g.language) ts_language_delete(g.language);
    dynlib_close(g.library);
    g = Syntax_Grammar{};
}

// Fills out only when every step succeeded; otherwise message says why, and a library opened here
// is closed again. On success out owns what was loaded, to be released with
// syntax_grammar_destroy.
bool parser_load(const Language_Def* d, Syntax_Grammar& out, std::string& message, const std::atomic<bool>* cancel) {
    message.clear();
    if (!d || d->tree_sitter.repo.empty() || d->tree_sitter.symbol.empty()) {
        message = "language has no tree-sitter definition";
        return false;
    }
    std::lock_guard guard(parser_load_lock);
    // Read after taking the lock, since the wait for another build may be long and a stop may have
    // come meanwhile.
    if (cancel && cancel->load()) {
        message = parser_build_cancelled;
        return false;
    }
    if (d->query.empty()) {
        message = "language has no highlight query";
        return false;
    }
    std::string path = parser_cache_path(*d);
    // A cached file is used as it stands; only a missing one is built, and an empty message from
    // parser_build means success.
    if (!file_stat(path)) {
        message = parser_build(*d, path, cancel);
        if (!message.empty()) return false;
    }
    Dynamic_Library lib = dynlib_open(path);
    if (!lib.handle) {
        message = "could not load compiled parser";
        return false;
    }
    using Language_Fn = const TSLanguage* (*)();
    auto fn = reinterpret_cast<Language_Fn>(dynlib_symbol(lib, d->tree_sitter.symbol));
    if (!fn) {
        dynlib_close(lib);
        message = "parser symbol was not found";
        return false;
    }
    const TSLanguage* language = fn();
    // A null language counts as version 0, so the range check below rejects it as well.
    uint32_t abi = language ? ts_language_abi_version(language) : 0;
    if (abi < 13 || abi > 15) {
        dynlib_close(lib);
        message = "parser ABI is incompatible with the runtime";
        return false;
    }
    uint32_t error_offset = 0;
    TSQueryError error = TSQueryErrorNone;
    TSQuery* query = ts_query_new(language, d->query.data(), uint32_t(d->query.size()), &error_offset, &error);
    if (!query) {
        dynlib_close(lib);
        message = std::string("highlight query failed: ") + syntax_query_error_name(error);
        return false;
    }
    out.library = lib;
    out.language = language;
    out.query = query;
    return true;
}

// Blocks until there is a command or a stop. Swapping empties the queue in one step, so the lock
// is held only briefly. A stop with nothing queued gives an empty batch.
std::vector<Syntax_Command> syntax_take_commands(Syntax_State* state) {
    std::unique_lock lock(state->commands_lock);
    state->commands_cond.wait(lock, [&] { return !state->commands.empty() || state->stop; });
    std::vector<Syntax_Command> batch;
    batch.swap(state->commands);
    return batch;
}

void syntax_worker(Syntax_State* state) {
    Syntax_Grammar grammar;
    std::vector<Syntax_Program> programs;
    TSParser* parser = nullptr;
    TSTree* tree = nullptr;
    Gap_Buffer text;
    uint64_t version = 0;
    std::vector<View_Range> ranges;
    std::vector<View_Window> windows;
    // The range asked for most recently, which the preview parse serves; its empty span means none
    // has been asked for yet.
    View_Range last{-1, 0, 0};
    bool windowed = false;
    // loaded means the load isn't tried again, has_text that edits have a text to act on, and
    // tree_valid that the tree came from a full parse rather than a preview.
    bool loaded = false, has_text = false, tree_valid = false, needs_reparse = false, stop_seen = false;

    for (;;) {
        std::vector<Syntax_Command> batch = syntax_take_commands(state);
        for (Syntax_Command& c : batch) {
            switch (c.kind) {
                case Syntax_Command_Kind::Set_Text: {
                    if (!loaded) {
                        std::string message;
                        // A failed load leaves loaded and has_text false, so edits are ignored and
                        // the next Set_Text tries again.
                        if (!parser_load(state->language, grammar, message, &state->cancelled)) {
                            std::fprintf(stderr, "[syntax] %s: %s\n", state->path.c_str(), message.c_str());
                            syntax_report_load_failure(state, message);
                            break;
                        }
                        programs = syntax_build_programs(grammar.query);
                        parser = ts_parser_new();
                        if (!ts_parser_set_language(parser, grammar.language)) {
                            ts_parser_delete(parser);
                            parser = nullptr;
                            // Set although there is no parser, so that the load isn't repeated;
                            // the null parser then keeps the loop from parsing.
                            loaded = true;
                            break;
                        }
                    }
                    gap_buffer_destroy(text);
                    windowed = c.windowed;
                    for (View_Window& w : windows) gap_buffer_destroy(w.text);
                    windows.clear();
                    if (!windowed) {
                        text = gap_buffer_make(int64_t(c.text.size()) + gap_buffer_min_gap);
                        gap_buffer_insert(text, 0, c.text);
                    }
                    // Swapping with an empty string gives the memory back now rather than when the
                    // batch ends.
                    std::string().swap(c.text);
                    version = c.version;
                    // Old ranges and the old tree describe the previous text, so views must send
                    // their ranges again.
                    ranges.clear();
                    last = View_Range{-1, 0, 0};
                    if (tree) ts_tree_delete(tree);
                    tree = nullptr;
                    tree_valid = false;
                    needs_reparse = has_text = loaded = true;
                    break;
                }
                case Syntax_Command_Kind::Edit: {
                    if (!has_text) break;
                    const Buffer_Edit& e = c.edit;
                    if (windowed) {
                        for (View_Window& w : windows) syntax_window_apply_edit(w, e, c.text);
                        version = c.version;
                        break;
                    }
                    int64_t s = std::clamp<int64_t>(e.start, 0, text.length);
                    if (e.old_end > e.start) gap_buffer_delete(text, s, std::min(e.old_end - e.start, text.length - s));
                    if (!c.text.empty()) gap_buffer_insert(text, s, c.text);
                    if (tree) {
                        // The old tree must be told of each edit, in order, so that its nodes line
                        // up with the new text and the next parse can reuse the unchanged parts.
                        TSInputEdit te{};
                        te.start_byte = uint32_t(e.start);
                        te.old_end_byte = uint32_t(e.old_end);
                        te.new_end_byte = uint32_t(e.new_end);
                        te.start_point = point(e.start_line, e.start_column);
                        te.old_end_point = point(e.old_end_line, e.old_end_column);
                        te.new_end_point = point(e.new_end_line, e.new_end_column);
                        ts_tree_edit(tree, &te);
                    }
                    version = c.version;
                    needs_reparse = has_text = true;
                    break;
                }
                case Syntax_Command_Kind::Range: {
                    int64_t s = std::max<int64_t>(c.range_start, 0);
                    int64_t e = std::max(c.range_end, s);
                    if (windowed) {
                        // The window's text is the buffer's at the request's version.
                        if (c.version == 0) break;
                        version = c.version;
                        // The view's windows replace the ones it had, in order and together.
                        auto first = std::find_if(windows.begin(), windows.end(),
                                                  [&](const View_Window& w) { return w.range.range_id == c.range_id; });
                        // Windows of one view sit next to each other, which this loop and the
                        // grouping further down rely on. Erasing yields the place for the new
                        // ones, or the end for a view not seen before.
                        auto stale = first;
                        while (stale != windows.end() && stale->range.range_id == c.range_id) gap_buffer_destroy((stale++)->text);
                        auto at = windows.erase(first, stale);
                        // A request without a window list carries its single window in
                        // window_start and text.
                        if (c.windows.empty()) c.windows.emplace_back(c.window_start, std::move(c.text));
                        for (auto& [base, text] : c.windows) {
                            View_Window w;
                            w.range = View_Range{c.range_id, s, e};
                            w.base = base;
                            w.text = gap_buffer_make(int64_t(text.size()) + 4096);
                            gap_buffer_insert(w.text, 0, text);
                            w.dirty = true;
                            std::string().swap(text);
                            // Inserting may move the vector's storage, so the position is taken
                            // from its result; adding one keeps the windows in the order sent.
                            at = windows.insert(at, std::move(w)) + 1;
                        }
                        break;
                    }
                    last = View_Range{c.range_id, s, e};
                    auto it = std::find_if(ranges.begin(), ranges.end(),
                                           [&](const View_Range& r) { return r.range_id == c.range_id; });
                    if (it != ranges.end()) *it = last;
                    else ranges.push_back(last);
                    break;
                }
                case Syntax_Command_Kind::Stop: stop_seen = true; break;
            }
        }
        batch.clear();
        if (stop_seen || state->cancelled.load()) break;
        // Nothing can be parsed until a text has arrived and the parser has accepted its language.
        if (!has_text || !parser) continue;
        if (windowed) {
            // Each dirty window is parsed alone; a view's result joins the spans of its windows.
            for (size_t i = 0; i < windows.size() && !state->cancelled.load();) {
                size_t j = i;
                // A moved window needs no parse, but its offsets have changed, so the view's
                // result must still be published.
                bool dirty = false;
                while (j < windows.size() && windows[j].range.range_id == windows[i].range.range_id) {
                    dirty |= windows[j].dirty || windows[j].moved;
                    j++;
                }
                if (!dirty) {
                    i = j;
                    continue;
                }
                bool cut = false;
                for (size_t k = i; k < j && !cut; k++) {
                    View_Window& w = windows[k];
                    if (!w.dirty) continue;
                    TSTree* t = parse(parser, nullptr, input_for(w.text), state);
                    if (!t) {
                        cut = true;  // cut short by a stop
                        break;
                    }
                    // Turns the view's range into offsets in the window. With base 1000, 500 bytes
                    // of text and a range of 1200 to 1800, qs is 200 and qe is 500.
                    int64_t qs = std::clamp<int64_t>(w.range.start - w.base, 0, w.text.length);
                    int64_t qe = std::clamp<int64_t>(w.range.end - w.base, qs, w.text.length);
                    auto q = syntax_query_range(grammar.query, programs, t, w.text, version, qs, qe, &state->cancelled);
                    ts_tree_delete(t);
                    w.spans.clear();
                    if (q) w.spans = std::move(q->spans);
                    // The query counted from the window's start, so the base is added: with base
                    // 1000, a span at 200 becomes 1200.
                    for (Syntax_Span& sp : w.spans) {
                        sp.start += uint32_t(w.base);
                        sp.end += uint32_t(w.base);
                    }
                    w.dirty = false;
                }
                if (cut || state->cancelled.load()) break;
                auto result = std::make_unique<Syntax_Result>();
                for (size_t k = i; k < j; k++) {
                    windows[k].moved = false;
                    // A span that starts before the last kept one ends is left out, so the joined
                    // list stays sorted and free of overlaps.
                    for (const Syntax_Span& sp : windows[k].spans)  // an edit across two windows lands in both
                        if (result->spans.empty() || sp.start >= result->spans.back().end) result->spans.push_back(sp);
                }
                result->version = version;
                result->range_id = windows[i].range.range_id;
                result->range_start = uint32_t(windows[i].range.start);
                result->range_end = uint32_t(windows[i].range.end);
                syntax_publish(state, std::move(result));
                i = j;
            }
            continue;
        }

        TSInput input = input_for(text);
        if (tree_valid) {
            if (needs_reparse) {
                // Unchanged subtrees are reused from the edited old tree, which is deleted only
                // once the new one exists. If the parse is cut short, the old tree stays.
                TSTree* fresh = parse(parser, tree, input, state);
                if (fresh) {
                    ts_tree_delete(tree);
                    tree = fresh;
                }
            }
        } else {
            // A first full parse of a large text takes long, so the latest range is parsed alone
            // and published first. Those spans are provisional, as the parser sees nothing outside
            // the range; the full parse then publishes that range again.
            if (last.end > last.start && text.length >= syntax_preview_threshold) {
                TSRange r{};
                r.start_byte = uint32_t(std::min(last.start, text.length));
                r.end_byte = uint32_t(std::min(last.end, text.length));
                if (r.end_byte > r.start_byte && ts_parser_set_included_ranges(parser, &r, 1)) {
                    if (TSTree* preview = parse(parser, nullptr, input, state)) {
                        auto result = syntax_query_range(grammar.query, programs, preview, text, version, last.start,
                                                         last.end, &state->cancelled);
                        if (result) {
                            result->range_id = last.range_id;
                            syntax_publish(state, std::move(result));
                        }
                        ts_tree_delete(preview);
                    }
                }
                // Passing no ranges makes the parser cover the whole text again; otherwise the
                // full parse would also see just the preview range.
                ts_parser_set_included_ranges(parser, nullptr, 0);
                ts_parser_reset(parser);
            }
            if (tree) ts_tree_delete(tree);
            tree = parse(parser, nullptr, input, state);
            tree_valid = tree != nullptr;
        }
        if (!tree) {
            needs_reparse = false;
            continue;
        }
        // Runs in each round, so a new range on unchanged text is answered from the existing tree
        // without a parse.
        for (const View_Range& r : ranges) {
            auto result =
                syntax_query_range(grammar.query, programs, tree, text, version, r.start, r.end, &state->cancelled);
            if (!result) continue;
            result->range_id = r.range_id;
            syntax_publish(state, std::move(result));
        }
        needs_reparse = false;
    }

    // The tree and the parser use tables inside the grammar library, and the programs hold views
    // into the query, so they all go before the grammar.
    if (tree) ts_tree_delete(tree);
    if (parser) ts_parser_delete(parser);
    for (View_Window& w : windows) gap_buffer_destroy(w.text);
    syntax_programs_destroy(programs);
    if (grammar.query || grammar.library.handle) syntax_grammar_destroy(grammar);
    gap_buffer_destroy(text);
    syntax_worker_finished(state);
}

}  // namespace qv
