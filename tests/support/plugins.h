#ifndef ZEL_TESTS_SUPPORT_PLUGINS_H
#define ZEL_TESTS_SUPPORT_PLUGINS_H

// Where the shipped plug-ins are: beside libzel.so, as a host finds them.
// The folder comes from the loaded library itself, so a test needs neither
// the loader's search path nor the build folder's name (a sanitizer's dlopen
// does not search the calling library's run path).

#include <dlfcn.h>

#include <string>

#include "zel.h"

// The folder that holds the libzel.so this process loaded, without a
// trailing slash; empty when it cannot be told.
inline std::string ZelLibraryDir() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&zelInitAPI), &info) || !info.dli_fname) return {};
    std::string path = info.dli_fname;
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The full path of a shipped plug-in library (e.g. "libzelsqlite.so").
inline std::string ZelShippedPlugin(const std::string& file) { return ZelLibraryDir() + "/" + file; }

#endif
