// Shared libraries loaded at run time (compiled grammars).
#pragma once
#include <string>

namespace qv {

struct Dynamic_Library {
    void* handle = nullptr;
};

// Loads with every symbol resolved now and kept local. On failure handle is null and error set.
Dynamic_Library dynlib_open(const std::string& path, std::string* error = nullptr);
void* dynlib_symbol(const Dynamic_Library& lib, const std::string& name);
void dynlib_close(Dynamic_Library& lib);

// File name of a library on this platform: "parser.so".
inline const char* dynlib_file_name() { return "parser.so"; }

}  // namespace qv
