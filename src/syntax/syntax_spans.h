// Query captures of one byte range resolved into flat, prioritised, non-overlapping spans.
#pragma once
#include <atomic>
#include <memory>
#include <vector>

#include <tree_sitter/api.h>

#include "core/gap_buffer.h"
#include "syntax/syntax.h"
#include "syntax/syntax_programs.h"

namespace qv {

// Later in this order paints over earlier: priority, then later start, then narrower, then
// later pattern, then later production.
bool syntax_span_less_paint(const Syntax_Span& a, const Syntax_Span& b);
bool syntax_span_less_position(const Syntax_Span& a, const Syntax_Span& b);

// Paints the raw spans in paint order, then merges touching pieces of one token and priority.
std::vector<Syntax_Span> syntax_resolve_tokens(std::vector<Syntax_Span> raw);

// Runs the query over [start, end) of the tree. Null for an empty range or one beyond the text,
// and when the cancel flag is set while it runs (no partial result). The result's range_id is 0;
// the caller stamps it.
std::unique_ptr<Syntax_Result> syntax_query_range(const TSQuery* query, const std::vector<Syntax_Program>& programs,
                                                  const TSTree* tree, const Gap_Buffer& text, uint64_t version,
                                                  int64_t start, int64_t end,
                                                  const std::atomic<bool>* cancel = nullptr);

}  // namespace qv
