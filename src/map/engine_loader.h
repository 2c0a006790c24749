#ifndef ZEL_MAP_ENGINE_LOADER_H
#define ZEL_MAP_ENGINE_LOADER_H

// The engine loader: opens the engine libraries (platapi, orvrmgr, orvadpt,
// coreapi) by their short names and resolves their entry points once, into
// g_ZelEngine, through which the rest of the library calls the engine.

#include "sys/lock.h"
#include <atomic>

#include "zel/zel_engine.h"
#include "zel/zel_sys.h"

class CZelLoadLibraries {
public:
    CZelLoadLibraries();
    // Closes every library that is open.
    ~CZelLoadLibraries();
    CZelLoadLibraries(const CZelLoadLibraries&) = delete;
    CZelLoadLibraries& operator=(const CZelLoadLibraries&) = delete;

    // Opens the libraries and resolves the entry points unless done before;
    // -29 when a library or an entry point cannot be found (what was opened
    // by the failed attempt is closed again, so the next call starts afresh).
    void EnsureLoaded();
    bool IsLoaded();

    // Marks the engine loaded with entry points that the caller has set in
    // g_ZelEngine itself, opening nothing (class-level tests put stand-ins
    // there).
    void AdoptAssignedProcedures();

private:
    void _CloseAll() noexcept;

    std::atomic<int> _bLoaded;   // written under _lock; read first without it (set only once all is resolved)
    CZelMutex _lock;             // serialises EnsureLoaded
};

extern CZelLoadLibraries* g_pZelLoadLibraries;

// Runs g_pZelLoadLibraries->EnsureLoaded(); -29 when the loader is missing.
void ZelEnsureEngineLoaded();

// The engine's entry points, resolved by name into the member of that name.
struct CZelEngineEntries {
    // platapi
    ZEL_PFN_LoadMapSet LoadMapSet;
    ZEL_PFN_FreeMapSet FreeMapSet;
    ZEL_PFN_RunMapSet RunMapSet;
    ZEL_PFN_LoadMapInstance LoadMapInstance;
    ZEL_PFN_LoadMapInstanceEx LoadMapInstanceEx;
    ZEL_PFN_FreeMapInstance FreeMapInstance;
    ZEL_PFN_RunMapInstance RunMapInstance;
    ZEL_PFN_DebugMapInstance DebugMapInstance;
    ZEL_PFN_FreeEchoData FreeEchoData;
    ZEL_PFN_InitPAPI InitPAPI;
    ZEL_PFN_ExitPAPI ExitPAPI;
    ZEL_PFN_RefreshResourceNames RefreshResourceNames;
    ZEL_PFN_MapSetCardCharset MapSetCardCharset;
    // Optional: null when the engine does not export it.
    ZEL_PFN_GetLoadDiagnostic GetLoadDiagnostic;
    // orvrmgr
    ZEL_PFN_RMCreateAdapterObject RMCreateAdapterObject;
    ZEL_PFN_RMDestroyAdapterObject RMDestroyAdapterObject;
    // orvadpt
    ZEL_PFN_GetAdptFromString GetAdptFromString;
    ZEL_PFN_LoadEncoder LoadEncoder;
    // coreapi (debug values)
    ZEL_PFN_GetData GetData;
    // Optional: a debugger's questions about a stop.
    ZEL_PFN_GetDebugPlace GetDebugPlace;
    ZEL_PFN_GetDebugField GetDebugField;
    ZEL_PFN_EvaluateDebugExpression EvaluateDebugExpression;
};

// Written whole, under the loader's lock, before the loaded flag is set;
// read without a lock afterwards. All null until the engine is loaded.
extern CZelEngineEntries g_ZelEngine;

#endif
