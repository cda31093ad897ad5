/*
 * Turns the captures of a highlight query into sorted spans that don't overlap. syntax_query_range
 * runs the query over a clipped byte range, drops the matches their program rejects and records a
 * raw span for each remaining capture. syntax_resolve_tokens then ranks the raw spans by paint
 * order and sweeps their boundaries to find the winner at each byte.
 */
#include "syntax/syntax_spans.h"

#include <algorithm>
#include <tuple>

#include "core/token_names.h"

namespace qv {

// The ends are swapped between the two sides so that the wider span sorts first. With equal
// priority, [10, 20) comes before [10, 15), and the narrower one paints over it.
bool syntax_span_less_paint(const Syntax_Span& a, const Syntax_Span& b) {
    return std::make_tuple(a.priority, a.start, b.end, a.pattern, a.sequence) <
           std::make_tuple(b.priority, b.start, a.end, b.pattern, b.sequence);
}

bool syntax_span_less_position(const Syntax_Span& a, const Syntax_Span& b) {
    return std::make_tuple(a.start, a.end, a.pattern, a.sequence) <
           std::make_tuple(b.start, b.end, b.pattern, b.sequence);
}

// Painting in paint order means each byte shows the last-painted span that covers it. Rather
// than repainting a list per span (quadratic), sweep the span boundaries once, keeping the
// covering spans in a heap by paint rank; runs of one token and priority are then merged.
std::vector<Syntax_Span> syntax_resolve_tokens(std::vector<Syntax_Span> raw) {
    std::sort(raw.begin(), raw.end(), syntax_span_less_paint);
    struct Boundary {
        uint32_t at;
        uint32_t rank;
        bool opens;
    };
    std::vector<Boundary> bounds;
    bounds.reserve(raw.size() * 2);
    for (uint32_t i = 0; i < raw.size(); ++i) {
        // An empty span would open and close at the same offset. Boundaries at one offset have no
        // fixed order, so its close could come first and leave it open for good.
        if (raw[i].start >= raw[i].end) continue;
        bounds.push_back({raw[i].start, i, true});
        bounds.push_back({raw[i].end, i, false});
    }
    std::sort(bounds.begin(), bounds.end(), [](const Boundary& a, const Boundary& b) { return a.at < b.at; });
    std::vector<uint32_t> heap;  // ranks of spans that may still cover; closed ones leave lazily
    std::vector<char> open(raw.size(), 0);
    std::vector<Syntax_Span> merged;
    merged.reserve(raw.size());
    size_t i = 0;
    while (i < bounds.size()) {
        uint32_t at = bounds[i].at;
        // Applies all boundaries at this offset before looking at the heap, so their order among
        // themselves doesn't matter.
        for (; i < bounds.size() && bounds[i].at == at; ++i) {
            if (bounds[i].opens) {
                open[bounds[i].rank] = 1;
                heap.push_back(bounds[i].rank);
                std::push_heap(heap.begin(), heap.end());
            } else {
                open[bounds[i].rank] = 0;
            }
        }
        // Only the top must be open. A closed span lower down does no harm and is removed when it
        // rises to the top.
        while (!heap.empty() && !open[heap.front()]) {
            std::pop_heap(heap.begin(), heap.end());
            heap.pop_back();
        }
        if (heap.empty() || i == bounds.size()) continue;
        // The highest open rank wins up to the next boundary. With [0, 10) and a higher-ranked [4,
        // 6) of another token, the pieces are [0, 4), [4, 6) and [6, 10).
        const Syntax_Span& w = raw[heap.front()];
        uint32_t next = bounds[i].at;
        // The end check keeps a gap between spans from being bridged.
        if (!merged.empty() && merged.back().end == at && merged.back().token == w.token &&
            merged.back().priority == w.priority) {
            merged.back().end = next;
            continue;
        }
        Syntax_Span piece = w;
        piece.start = at;
        piece.end = next;
        merged.push_back(piece);
    }
    merged.shrink_to_fit();
    return merged;
}

std::unique_ptr<Syntax_Result> syntax_query_range(const TSQuery* query, const std::vector<Syntax_Program>& programs,
                                                  const TSTree* tree, const Gap_Buffer& text, uint64_t version,
                                                  int64_t start, int64_t end, const std::atomic<bool>* cancel) {
    if (!query || !tree) return nullptr;
    const int64_t length = text.length;
    // A range partly outside the text is clipped: -5 to 50 in a text of 30 bytes becomes 0 to 30.
    const int64_t s = std::clamp<int64_t>(start, 0, length);
    const int64_t e = std::min(std::max(end, s), length);
    if (std::max<int64_t>(start, 0) >= e) return nullptr;

    TSQueryCursor* cursor = ts_query_cursor_new();
    if (!ts_query_cursor_set_byte_range(cursor, uint32_t(s), uint32_t(e))) {
        ts_query_cursor_delete(cursor);
        return nullptr;
    }
    auto stopped = [](TSQueryCursorState* st) {
        return static_cast<const std::atomic<bool>*>(st->payload)->load(std::memory_order_relaxed);
    };
    static const std::atomic<bool> never{false};
    TSQueryCursorOptions options{};
    options.payload = const_cast<std::atomic<bool>*>(cancel ? cancel : &never);
    options.progress_callback = stopped;
    ts_query_cursor_exec_with_options(cursor, query, ts_tree_root_node(tree), &options);
    std::vector<Syntax_Span> raw;
    std::string scratch;
    uint32_t sequence = 0;
    TSQueryMatch match;
    while (ts_query_cursor_next_match(cursor, &match)) {
        if (cancel && cancel->load(std::memory_order_relaxed)) break;
        if (match.pattern_index >= programs.size()) continue;
        const Syntax_Program& prog = programs[match.pattern_index];
        if (!prog.enabled) continue;
        if (!prog.predicates.empty() && !syntax_program_accepts(prog, match, text, scratch)) continue;
        for (uint16_t i = 0; i < match.capture_count; ++i) {
            const TSQueryCapture& c = match.captures[i];
            // A match needs only to touch the range, so its nodes may stick out on either side and
            // are cut to it.
            int64_t cs = std::max<int64_t>(ts_node_start_byte(c.node), s);
            int64_t ce = std::min<int64_t>(ts_node_end_byte(c.node), e);
            if (cs >= ce) continue;
            uint32_t name_len = 0;
            const char* name = ts_query_capture_name_for_id(query, c.index, &name_len);
            Syntax_Span span;
            span.start = uint32_t(cs);
            span.end = uint32_t(ce);
            span.token = token_name_id(std::string_view(name, name_len));
            span.priority = prog.priority;
            span.pattern = match.pattern_index;
            span.sequence = sequence++;
            raw.push_back(span);
        }
    }
    ts_query_cursor_delete(cursor);
    // A stop through the progress callback looks like the normal end of matches, so the flag is
    // read again here to throw away a partial list.
    if (cancel && cancel->load()) return nullptr;

    auto result = std::make_unique<Syntax_Result>();
    result->version = version;
    result->range_start = uint32_t(s);
    result->range_end = uint32_t(e);
    if (!raw.empty()) result->spans = syntax_resolve_tokens(std::move(raw));
    return result;
}

}  // namespace qv
