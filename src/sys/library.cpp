// Loading shared libraries by short name.
#include "sys/library.h"

#include <cstdlib>
#include <cstring>

#include "zel/zel_sys.h"

namespace {

// Turns `buffer` into the next candidate name; false when none is left.
bool NextCandidate(char* buffer) {
    // Fed its own result, "foo" becomes "foo.so", then "libfoo.so", then the answer is false. The
    // suffix counts wherever it occurs, so "foo.so.1" gets no second one.
    if (!strstr(buffer, ".so")) {
        strcat(buffer, ".so");
        return true;
    }
    if (strncmp(buffer, "lib", 3) != 0) {
        // The two ranges overlap, hence memmove; the extra 1 carries the terminator along.
        memmove(buffer + 3, buffer, strlen(buffer) + 1);
        memcpy(buffer, "lib", 3);
        return true;
    }
    return false;
}

}  // namespace

void* ZelSysLoadLibrary(const char* name, int flags, unsigned count, const char** symbols, void** addresses) {
    if (!name) return nullptr;
    int mode = (flags & ZEL_LL_DONTRESOLVE) ? kZelLoadDontResolve : kZelLoadDefault;
    // Room for the name, "../", ".so", "lib" and the terminator.
    char* buffer = nullptr;
    const char* candidate = name;
    void* handle = nullptr;
    for (;;) {
        handle = dlopen(candidate, mode);
        if (handle) break;
        // The buffer is made only once the plain name has failed; if memory runs out here, the
        // search ends with a null handle.
        if (!buffer) {
            buffer = static_cast<char*>(malloc(strlen(name) + 10));
            if (!buffer) break;
            strcpy(buffer, name);
        }
        if (!NextCandidate(buffer)) {
            if (!(flags & ZEL_LL_PARENT_DIR)) break;
            // Clearing the flag allows the parent round only once, so the loop ends.
            flags &= ~ZEL_LL_PARENT_DIR;
            strcpy(buffer, "../");
            strcat(buffer, name);
        }
        candidate = buffer;
    }
    free(buffer);
    if (handle && count && symbols && addresses)
        for (unsigned i = 0; i < count; ++i) addresses[i] = ZelSysSymbol(handle, symbols[i]);
    return handle;
}
