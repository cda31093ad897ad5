// Set before any test of this program runs. Mesa's shader disk cache writes from a thread of
// its own that races LeakSanitizer's end-of-process check ("Tracer caught signal 11"), which
// aborts short GL tests that passed; a test run gains nothing from the cache anyway.
#include "platform/system.h"

namespace {

const bool mesa_shader_cache_off = [] {
    qv::env_set("MESA_SHADER_CACHE_DISABLE", "true");
    return true;
}();

}  // namespace
