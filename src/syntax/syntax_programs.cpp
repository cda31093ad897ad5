/*
 * Compiles the predicate steps attached to each pattern of a tree-sitter query into a
 * Syntax_Program, then tests matches against it. Building happens once per query and yields
 * programs indexed by pattern number, so a match finds its own by its pattern index. Testing reads
 * the captured nodes' text from the gap buffer and stops at the first predicate that fails.
 * Programs must not be used after the query is deleted, because their strings belong to it.
 */
#include "syntax/syntax_programs.h"

#include <re2/re2.h>

namespace qv {

namespace {

std::string_view step_string(const TSQuery* q, const TSQueryPredicateStep& s) {
    uint32_t len = 0;
    const char* p = ts_query_string_value_for_id(q, s.value_id, &len);
    return {p, len};
}

bool is_kind(Syntax_Predicate_Kind k, Syntax_Predicate_Kind a) { return k == a; }

// Returns null when the capture took no part in this match, as with an optional node. A capture
// repeated by a quantifier yields its first node only. The pointer leads into the match's own
// array.
const TSNode* capture_node(const TSQueryMatch& m, uint32_t index) {
    for (uint16_t i = 0; i < m.capture_count; ++i)
        if (m.captures[i].index == index) return &m.captures[i].node;
    return nullptr;
}

}  // namespace

// Writes out only on success, so a caller's default survives a failed parse. The sign comes before
// the prefix: "-0x1F" drops the sign, picks base 16, builds 1 * 16 + 15 = 31 and gives -31.
bool syntax_parse_integer(std::string_view t, int64_t& out) {
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    int base = 10;
    // Needs at least one character after the prefix, so a bare "0x" stays in base 10 and fails on
    // the x. A zero followed by another digit, as in "012", falls to the default case and reads as
    // decimal 12.
    if (t.size() > 2 && t[0] == '0') {
        switch (t[1]) {
            case 'b': base = 2; break;
            case 'o': base = 8; break;
            case 'd': base = 10; break;
            case 'x': base = 16; break;
            case 'z': base = 12; break;
            default: base = 0; break;
        }
        if (base) t.remove_prefix(2);
        else base = 10;
    }
    // Catches both an empty input and a lone sign.
    if (t.empty()) return false;
    uint64_t value = 0;
    for (char c : t) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'z') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'Z') d = c - 'A' + 10;
        else return false;
        if (d >= base) return false;
        // Tested before multiplying, since unsigned overflow would wrap unnoticed: the division
        // asks whether value * base + d still fits in 64 bits.
        if (value > (UINT64_MAX - uint64_t(d)) / uint64_t(base)) return false;
        value = value * uint64_t(base) + uint64_t(d);
    }
    // Negating in unsigned arithmetic avoids signed overflow, so -9223372036854775808 comes out
    // exactly.
    out = negative ? int64_t(0 - value) : int64_t(value);
    return true;
}

// A malformed predicate or a regex that doesn't compile disables only its own pattern; the others
// stay in use. A null query gives an empty list.
std::vector<Syntax_Program> syntax_build_programs(const TSQuery* query) {
    std::vector<Syntax_Program> programs;
    if (!query) return programs;
    uint32_t patterns = ts_query_pattern_count(query);
    programs.resize(patterns);
    for (uint32_t p = 0; p < patterns; ++p) {
        Syntax_Program& prog = programs[p];
        uint32_t count = 0;
        const TSQueryPredicateStep* steps = ts_query_predicates_for_pattern(query, p, &count);
        uint32_t i = 0;
        while (i < count && prog.enabled) {
            // Steps form one flat array in which a done step closes each predicate. (#set!
            // priority 105) arrives as three strings and a done step, so begin is 0, n is 3 and i
            // ends on 4.
            uint32_t begin = i;
            while (i < count && steps[i].type != TSQueryPredicateStepTypeDone) ++i;
            const TSQueryPredicateStep* s = steps + begin;
            uint32_t n = i - begin;
            if (i < count) ++i;  // the done step
            if (n == 0 || s[0].type != TSQueryPredicateStepTypeString) continue;
            std::string_view name = step_string(query, s[0]);
            // Each caller breaks out of the step loop afterwards, so no later predicate is added
            // to a disabled program.
            auto disable = [&] {
                prog.enabled = false;
                prog.predicates.clear();
            };
            if (name == "set!") {
                if (n < 3) {
                    disable();
                    break;
                }
                // Other keys have no effect, and a priority that isn't an integer leaves the
                // earlier value. A later priority in the same pattern replaces an earlier one.
                int64_t value = 0;
                if (s[1].type == TSQueryPredicateStepTypeString && step_string(query, s[1]) == "priority" &&
                    s[2].type == TSQueryPredicateStepTypeString && syntax_parse_integer(step_string(query, s[2]), value))
                    prog.priority = int32_t(uint32_t(uint64_t(value)));
                continue;
            }
            Syntax_Predicate pred;
            if (name == "eq?" || name == "not-eq?") {
                if (n < 3 || s[1].type != TSQueryPredicateStepTypeCapture) {
                    disable();
                    break;
                }
                pred.kind = name == "eq?" ? Syntax_Predicate_Kind::Eq : Syntax_Predicate_Kind::Not_Eq;
                pred.capture = s[1].value_id;
                if (s[2].type == TSQueryPredicateStepTypeCapture) {
                    pred.capture2 = s[2].value_id;
                    pred.second_is_capture = true;
                } else {
                    pred.text = step_string(query, s[2]);
                }
            } else if (name == "match?" || name == "not-match?" || name == "lua-match?" || name == "not-lua-match?") {
                if (n < 3 || s[1].type != TSQueryPredicateStepTypeCapture) {
                    disable();
                    break;
                }
                pred.kind = name == "match?"       ? Syntax_Predicate_Kind::Match
                            : name == "not-match?" ? Syntax_Predicate_Kind::Not_Match
                            : name == "lua-match?" ? Syntax_Predicate_Kind::Lua_Match
                                                   : Syntax_Predicate_Kind::Not_Lua_Match;
                pred.capture = s[1].value_id;
                std::string_view pattern =
                    s[2].type == TSQueryPredicateStepTypeString ? step_string(query, s[2]) : std::string_view();
                RE2::Options opts;
                opts.set_log_errors(false);
                opts.set_case_sensitive(true);
                // Compiled once here rather than for every match. The shared pointer lets copies
                // of a predicate use one RE2, which can't itself be copied.
                auto re = std::make_shared<RE2>(re2::StringPiece(pattern.data(), pattern.size()), opts);
                if (!re->ok()) {
                    disable();
                    break;
                }
                pred.regex = std::move(re);
                pred.has_regex = true;
            } else if (name == "any-of?" || name == "not-any-of?" || name == "has-parent?" ||
                       name == "not-has-parent?") {
                if (n < 3 || s[1].type != TSQueryPredicateStepTypeCapture ||
                    s[2].type != TSQueryPredicateStepTypeString) {
                    disable();
                    break;
                }
                pred.kind = name == "any-of?"       ? Syntax_Predicate_Kind::Any_Of
                            : name == "not-any-of?" ? Syntax_Predicate_Kind::Not_Any_Of
                            : name == "has-parent?" ? Syntax_Predicate_Kind::Has_Parent
                                                    : Syntax_Predicate_Kind::Not_Has_Parent;
                pred.capture = s[1].value_id;
                for (uint32_t k = 2; k < n && s[k].type == TSQueryPredicateStepTypeString; ++k)
                    pred.texts.push_back(step_string(query, s[k]));
            } else {
                continue;  // other highlighters' predicates and directives: no effect here
            }
            prog.predicates.push_back(std::move(pred));
        }
    }
    return programs;
}

void syntax_program_destroy(Syntax_Program& program) { program.predicates.clear(); }

void syntax_programs_destroy(std::vector<Syntax_Program>& programs) {
    for (auto& p : programs) syntax_program_destroy(p);
    programs.clear();
}

// The returned view points into buffer, so the next call with the same buffer overwrites it.
std::string_view syntax_node_text(const Gap_Buffer& text, TSNode node, std::string& buffer) {
    buffer.clear();
    uint32_t s = ts_node_start_byte(node), e = ts_node_end_byte(node);
    if (e < s || int64_t(e) > text.length) return {};
    buffer.resize(e - s);
    gap_buffer_copy(text, s, e - s, buffer.data());
    return buffer;
}

bool syntax_nodes_equal(const Gap_Buffer& text, TSNode a, TSNode b) {
    if (ts_node_is_null(a) || ts_node_is_null(b)) return false;
    // Two buffers, because both texts must be alive at once for the comparison.
    std::string ba, bb;
    std::string_view ta = syntax_node_text(text, a, ba);
    std::string_view tb = syntax_node_text(text, b, bb);
    return ta == tb;
}

// A program without predicates accepts every match. The enabled flag isn't looked at here; the
// caller checks it first.
bool syntax_program_accepts(const Syntax_Program& program, const TSQueryMatch& match, const Gap_Buffer& text,
                            std::string& scratch) {
    using K = Syntax_Predicate_Kind;
    for (const Syntax_Predicate& p : program.predicates) {
        const TSNode* node = capture_node(match, p.capture);
        // A missing first capture rejects the match for the negated kinds too.
        if (!node) return false;
        std::string_view t = syntax_node_text(text, *node, scratch);
        bool pass = true;
        switch (p.kind) {
            case K::Eq:
            case K::Not_Eq: {
                bool equal;
                if (p.second_is_capture) {
                    const TSNode* other = capture_node(match, p.capture2);
                    // A missing second capture counts as unequal, so Eq fails and Not_Eq passes.
                    equal = other && syntax_nodes_equal(text, *node, *other);
                } else {
                    equal = t == p.text;
                }
                pass = is_kind(p.kind, K::Eq) ? equal : !equal;
                break;
            }
            case K::Match:
            case K::Lua_Match:
            case K::Not_Match:
            case K::Not_Lua_Match: {
                // The search is unanchored: a pattern without ^ and $ accepts a hit anywhere in
                // the node's text.
                bool found = p.regex && RE2::PartialMatch(re2::StringPiece(t.data(), t.size()), *p.regex);
                pass = (p.kind == K::Match || p.kind == K::Lua_Match) ? found : !found;
                break;
            }
            case K::Any_Of:
            case K::Not_Any_Of: {
                bool found = false;
                for (auto s : p.texts) found = found || s == t;
                pass = p.kind == K::Any_Of ? found : !found;
                break;
            }
            case K::Has_Parent:
            case K::Not_Has_Parent: {
                bool found = false;
                // Climbs through the ancestors up to the root, not just to the direct parent, and
                // stops at the first whose type is listed.
                for (TSNode a = ts_node_parent(*node); !ts_node_is_null(a) && !found; a = ts_node_parent(a)) {
                    std::string_view type = ts_node_type(a);
                    for (auto s : p.texts) found = found || s == type;
                }
                pass = p.kind == K::Has_Parent ? found : !found;
                break;
            }
        }
        if (!pass) return false;
    }
    return true;
}

}  // namespace qv
