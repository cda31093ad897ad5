// Every test here starts and stops the whole shell, and each stop unloads the GL driver, so what
// the driver leaves behind is reported from an unknown module that no suppression can name (the
// slow unwinder that would keep the stacks deadlocks inside the driver's code generator). Keeping
// the driver mapped for the whole run lets the leak report name it.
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
