// Start-up and shut-down of the maps module: the engine loader, then the map
// set cache (destroyed first, so every map set is freed while the engine is
// still loaded).
#include <cstdio>
#include <new>

#include "frame/exception.h"
#include "frame/modules.h"
#include "map/engine_loader.h"
#include "map/load_diagnostic.h"
#include "map/map_set_cache.h"

void zel_init_orvpim() {
    try {
        ZelLoadDiagnosticInit();
        g_pZelLoadLibraries = new CZelLoadLibraries();
        g_pMapSetCache = new CZelMapSetCache();
    } catch (const CZelException& e) {
        fprintf(stderr, "libzel: maps start-up failed: %s\n", e.GetText());
    } catch (const std::bad_alloc&) {
        fprintf(stderr, "libzel: maps start-up failed: out of memory\n");
    }
}

void zel_fini_orvpim() {
    delete g_pMapSetCache;
    g_pMapSetCache = nullptr;
    delete g_pZelLoadLibraries;
    g_pZelLoadLibraries = nullptr;
    ZelLoadDiagnosticFini();
}
