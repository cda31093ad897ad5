// Set up before any test of this program runs.
#include <dlfcn.h>

#include "platform/system.h"

namespace {

// The GL driver leaks a little at glfwTerminate, and GLFW unloads the GL libraries right after,
// so the leak report can no longer name their modules and the driver suppressions miss it.
// Keeping them loaded for the life of the test process lets the suppressions match.
void* keep(const char* name) { return dlopen(name, RTLD_LAZY | RTLD_NODELETE); }
[[maybe_unused]] void* const keep_gl = keep("libGL.so.1");
[[maybe_unused]] void* const keep_glx = keep("libGLX_mesa.so.0");
[[maybe_unused]] void* const keep_dri = keep("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so");

// Mesa's shader disk cache writes from a thread of its own that races the leak check at exit;
// a test run gains nothing from the cache anyway.
const bool mesa_shader_cache_off = [] {
    qv::env_set("MESA_SHADER_CACHE_DISABLE", "true");
    return true;
}();

}  // namespace
