#include "ui/svg_lib.h"

#include <cstdio>
#include <string>

#include "platform/dynlib.h"

namespace qv {

namespace {

// Symbols are looked up through librsvg's handle, which reaches its own dependencies (cairo,
// GObject, GLib): the versions it was built against.
template <typename F>
bool bind(const Dynamic_Library& lib, F& slot, const char* name, std::string& missing) {
    slot = reinterpret_cast<F>(dynlib_symbol(lib, name));
    if (!slot && missing.empty()) missing = name;
    return slot != nullptr;
}

const Svg_Lib* load() {
    static Svg_Lib lib;
    std::string error;
    Dynamic_Library h = dynlib_open("librsvg-2.so.2", &error);
    if (!h.handle) {
        std::fprintf(stderr, "quorvel: SVG images are not drawn: %s\n", error.c_str());
        return nullptr;
    }
    std::string missing;
#define QV_BIND(name) bind(h, lib.name, #name, missing);
    QV_SVG_FUNCTIONS(QV_BIND)
#undef QV_BIND
    if (!missing.empty()) {
        std::fprintf(stderr, "quorvel: SVG images are not drawn: librsvg-2.so.2 has no %s\n", missing.c_str());
        dynlib_close(h);
        return nullptr;
    }
    // Kept loaded for the run: GLib's types cannot be unloaded.
    return &lib;
}

}  // namespace

const Svg_Lib* svg_lib() {
    static const Svg_Lib* lib = load();
    return lib;
}

}  // namespace qv
