// Puts highlighting's procedures into the editing core's hook table, which core calls without
// linking this module. The shell calls this once at start-up, before any file is opened.
#pragma once

namespace qv {

void syntax_install_core_hooks();

}  // namespace qv
