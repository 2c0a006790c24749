// Exported library-loading functions. They leave the last error alone.
#include "sys/library.h"
#include "zel/zel_sys.h"

const int LLDEFAULT = kZelLoadDefault;
const int LLDONTRESOLVE = kZelLoadDontResolve;

ZEL_API void* zelLoadLibrary(const char* name, int flags, unsigned count, const char** symbols, void** addresses) {
    return ZelSysLoadLibrary(name, flags, count, symbols, addresses);
}

// Functions and variables are looked up through the same call, so the two exported names give the
// same address for the same symbol.
ZEL_API void* zelGetProcAddress(void* library, const char* symbol) { return ZelSysSymbol(library, symbol); }
ZEL_API void* zelGetVarAddress(void* library, const char* symbol) { return ZelSysSymbol(library, symbol); }
// -1 for a null library, which never reaches dlclose; otherwise dlclose's own result, 0 on
// success.
ZEL_API int zelFreeLibrary(void* library) { return library ? dlclose(library) : -1; }
