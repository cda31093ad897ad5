/*
 * Holds the one hook table, created empty on first use.
 */
#include "core/core_hooks.h"

namespace qv {

Core_Hooks& core_hooks() {
    static Core_Hooks hooks;
    return hooks;
}

}  // namespace qv
