// Predicates of highlight query patterns (#eq?, #match?, #any-of?, #has-parent?, #set! priority,
// ...), compiled once per pattern and evaluated against every match.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "core/gap_buffer.h"

namespace re2 {
class RE2;
}

namespace qv {

enum class Syntax_Predicate_Kind : int64_t {
    Eq = 0,
    Not_Eq = 1,
    Match = 2,
    Not_Match = 3,
    Lua_Match = 4,
    Not_Lua_Match = 5,
    Any_Of = 6,
    Not_Any_Of = 7,
    Has_Parent = 8,
    Not_Has_Parent = 9,
};

struct Syntax_Predicate {
    Syntax_Predicate_Kind kind = Syntax_Predicate_Kind::Eq;
    uint32_t capture = 0;
    uint32_t capture2 = 0;
    bool second_is_capture = false;
    std::string_view text;                // views into the query's string table
    std::vector<std::string_view> texts;
    std::shared_ptr<re2::RE2> regex;
    bool has_regex = false;
};

struct Syntax_Program {
    bool enabled = true;
    int32_t priority = 0;
    std::vector<Syntax_Predicate> predicates;
};

// One program per pattern of the query. The views stay valid while the query lives.
std::vector<Syntax_Program> syntax_build_programs(const TSQuery* query);
void syntax_program_destroy(Syntax_Program& program);
void syntax_programs_destroy(std::vector<Syntax_Program>& programs);

// Whether every predicate of the program passes for the match. `scratch` receives capture texts
// and is reused between calls.
bool syntax_program_accepts(const Syntax_Program& program, const TSQueryMatch& match, const Gap_Buffer& text,
                            std::string& scratch);

// The bytes of a node of the private text; empty when its span is reversed or beyond the text.
std::string_view syntax_node_text(const Gap_Buffer& text, TSNode node, std::string& buffer);
bool syntax_nodes_equal(const Gap_Buffer& text, TSNode a, TSNode b);

// A whole signed integer: optional sign, then decimal or a 0b, 0o, 0d, 0x or 0z (base 12) prefix.
bool syntax_parse_integer(std::string_view text, int64_t& out);

}  // namespace qv
