/*
 * Wraps dlopen, dlsym and dlclose around a handle that is null whenever no library is loaded.
 */
#include "platform/dynlib.h"

#include <dlfcn.h>

namespace qv {

Dynamic_Library dynlib_open(const std::string& path, std::string* error) {
    Dynamic_Library lib;
    lib.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib.handle && error) {
        // dlerror may return null, and reading it clears the message, so it is fetched once.
        const char* e = dlerror();
        *error = e ? e : "cannot load library";
    }
    return lib;
}

void* dynlib_symbol(const Dynamic_Library& lib, const std::string& name) {
    if (!lib.handle) return nullptr;
    return dlsym(lib.handle, name.c_str());
}

void dynlib_close(Dynamic_Library& lib) {
    if (lib.handle) dlclose(lib.handle);
    // Makes a second close harmless and later symbol lookups return null.
    lib.handle = nullptr;
}

}  // namespace qv
