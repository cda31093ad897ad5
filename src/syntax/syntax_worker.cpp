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

struct View_Range {
    int64_t range_id = 0;
    int64_t start = 0;
    int64_t end = 0;
};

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

void syntax_grammar_destroy(Syntax_Grammar& g) {
    if (g.query) ts_query_delete(g.query);
    if (g.language) ts_language_delete(g.language);
    dynlib_close(g.library);
    g = Syntax_Grammar{};
}

bool parser_load(const Language_Def* d, Syntax_Grammar& out, std::string& message) {
    message.clear();
    if (!d || d->tree_sitter.repo.empty() || d->tree_sitter.symbol.empty()) {
        message = "language has no tree-sitter definition";
        return false;
    }
    std::lock_guard guard(parser_load_lock);
    if (d->query.empty()) {
        message = "language has no highlight query";
        return false;
    }
    std::string path = parser_cache_path(*d);
    if (!file_stat(path)) {
        message = parser_build(*d, path);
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
    View_Range last{-1, 0, 0};
    bool loaded = false, has_text = false, tree_valid = false, needs_reparse = false, stop_seen = false;

    for (;;) {
        std::vector<Syntax_Command> batch = syntax_take_commands(state);
        for (Syntax_Command& c : batch) {
            switch (c.kind) {
                case Syntax_Command_Kind::Set_Text: {
                    if (!loaded) {
                        std::string message;
                        if (!parser_load(state->language, grammar, message)) {
                            std::fprintf(stderr, "[syntax] %s: %s\n", state->path.c_str(), message.c_str());
                            syntax_report_load_failure(state, message);
                            break;
                        }
                        programs = syntax_build_programs(grammar.query);
                        parser = ts_parser_new();
                        if (!ts_parser_set_language(parser, grammar.language)) {
                            ts_parser_delete(parser);
                            parser = nullptr;
                            loaded = true;
                            break;
                        }
                    }
                    gap_buffer_destroy(text);
                    text = gap_buffer_make(int64_t(c.text.size()) + gap_buffer_min_gap);
                    gap_buffer_insert(text, 0, c.text);
                    std::string().swap(c.text);
                    version = c.version;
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
                    int64_t s = std::clamp<int64_t>(e.start, 0, text.length);
                    if (e.old_end > e.start) gap_buffer_delete(text, s, std::min(e.old_end - e.start, text.length - s));
                    if (!c.text.empty()) gap_buffer_insert(text, s, c.text);
                    if (tree) {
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
        if (stop_seen) break;
        if (!has_text || !parser) continue;

        TSInput input = input_for(text);
        if (tree_valid) {
            if (needs_reparse) {
                TSTree* fresh = ts_parser_parse(parser, tree, input);
                if (fresh) {
                    ts_tree_delete(tree);
                    tree = fresh;
                }
            }
        } else {
            if (last.end > last.start && text.length >= syntax_preview_threshold) {
                TSRange r{};
                r.start_byte = uint32_t(std::min(last.start, text.length));
                r.end_byte = uint32_t(std::min(last.end, text.length));
                if (r.end_byte > r.start_byte && ts_parser_set_included_ranges(parser, &r, 1)) {
                    if (TSTree* preview = ts_parser_parse(parser, nullptr, input)) {
                        auto result = syntax_query_range(grammar.query, programs, preview, text, version, last.start,
                                                         last.end);
                        if (result) {
                            result->range_id = last.range_id;
                            syntax_publish(state, std::move(result));
                        }
                        ts_tree_delete(preview);
                    }
                }
                ts_parser_set_included_ranges(parser, nullptr, 0);
                ts_parser_reset(parser);
            }
            if (tree) ts_tree_delete(tree);
            tree = ts_parser_parse(parser, nullptr, input);
            tree_valid = tree != nullptr;
        }
        if (!tree) {
            needs_reparse = false;
            continue;
        }
        for (const View_Range& r : ranges) {
            auto result = syntax_query_range(grammar.query, programs, tree, text, version, r.start, r.end);
            if (!result) continue;
            result->range_id = r.range_id;
            syntax_publish(state, std::move(result));
        }
        needs_reparse = false;
    }

    if (tree) ts_tree_delete(tree);
    if (parser) ts_parser_delete(parser);
    syntax_programs_destroy(programs);
    if (grammar.query || grammar.library.handle) syntax_grammar_destroy(grammar);
    gap_buffer_destroy(text);
}

}  // namespace qv
