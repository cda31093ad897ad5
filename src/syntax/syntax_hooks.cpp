/*
 * Fills the hook table by plain assignment. Small lambdas adapt the entries whose signatures
 * differ: the buffer is passed on by pointer, and a path with no known language gives an empty
 * name rather than a null.
 */
#include "syntax/syntax_hooks.h"

#include "core/core_hooks.h"
#include "core/languages.h"
#include "syntax/grammar_prompt.h"
#include "syntax/syntax.h"

namespace qv {

void syntax_install_core_hooks() {
    Core_Hooks& h = core_hooks();
    h.syntax_on_edit = [](Syntax_State* state, Buffer& buffer, const Buffer_Edit& edit) {
        syntax_on_edit(state, &buffer, edit);
    };
    h.syntax_stop = syntax_stop;
    h.parser_available = parser_available;
    h.parser_prompt_clear_for = parser_prompt_clear_for;
    h.language_name = [](std::string_view path, std::string_view language) -> std::string_view {
        const Language_Def* d = language_for_path(path, language);
        return d ? std::string_view(d->name) : std::string_view();
    };
}

}  // namespace qv
