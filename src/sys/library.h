#ifndef ZEL_SYS_LIBRARY_H
#define ZEL_SYS_LIBRARY_H

// Loading shared libraries by short name.

#include <dlfcn.h>

// The platform's open modes for the two values of load flag 1 (both resolve
// lazily).
constexpr int kZelLoadDefault = RTLD_LAZY;
constexpr int kZelLoadDontResolve = RTLD_LAZY;

// Opens `name`, else `name` with ".so" added, else with "lib" in front as
// well; with ZEL_LL_PARENT_DIR the same again from the parent folder. On
// success, and when all three are given, addresses[i] receives the address of
// symbols[i] (null when missing). Null when nothing could be opened.
void* ZelSysLoadLibrary(const char* name, int flags, unsigned count, const char** symbols, void** addresses);

inline void* ZelSysSymbol(void* library, const char* symbol) {
    return library && symbol ? dlsym(library, symbol) : nullptr;
}

#endif
