// Each start and stop of the shell unloads the GL driver, so what the driver leaves behind would
// be reported from an unknown module that no suppression can name. The slow unwinder does not
// help: under llvmpipe it deadlocks inside the driver's code generator (registering the frames
// of freshly compiled shaders allocates while the unwinder holds its lock). Keeping the driver
// mapped for the whole run lets the fast unwinder's reports name it.
#include <dlfcn.h>

#include <initializer_list>

namespace {
struct Keep_Driver {
    Keep_Driver() {
        for (const char* lib : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "libGLX_mesa.so.0"})
            dlopen(lib, RTLD_NOW | RTLD_NODELETE | RTLD_GLOBAL);
    }
} keep_driver;
}  // namespace
