// The other engine libraries that the engine calls: the adapter library
// (orvadpt) for adapter names and the resource manager (orvrmgr) for
// refreshing the resource names. Both are opened through libzel's library
// loader on first use and stay open for the life of the process.
#ifndef ZEL_ENGINE_PLATAPI_ENGINE_LINKS_H
#define ZEL_ENGINE_PLATAPI_ENGINE_LINKS_H

#include "platapi/lang/compiler.h"

namespace zelengine {

// Adapter names resolved by the adapter library's GetAdptFromString.
AdapterNames& LibraryAdapterNames();

// The resource manager's RMRefreshResourceNames: 0 when it succeeds or the
// resource manager has none; its status otherwise.
int RefreshManagerResourceNames(int argument);

// The address of `symbol` in the resource manager (RMCreateConnectionObject,
// RMDestroyConnectionObject, ...), or null when the library or the symbol
// is missing.
void* ResourceManagerSymbol(const char* symbol);

}  // namespace zelengine

#endif
