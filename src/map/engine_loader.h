#ifndef ZEL_MAP_ENGINE_LOADER_H
#define ZEL_MAP_ENGINE_LOADER_H

// The engine loader: opens the engine libraries (platapi, orvrmgr, orvadpt,
// coreapi) by their short names and resolves their entry points once, into
// the procedure pointers below, through which the rest of the library calls the
// engine. The pointers are written once under the loader's lock before the
// loaded flag is set and read without a lock afterwards.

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

    // Marks the engine loaded with procedure pointers that the caller has
    // set itself, opening nothing (class-level tests put stand-ins there).
    void AdoptAssignedProcedures();

private:
    void _AssignProcedures();
    void _CloseAll() noexcept;

    std::atomic<int> _bLoaded;   // written under _lock; read first without it (set only once all is resolved)
    CZelMutex _lock;             // serialises EnsureLoaded
};

extern CZelLoadLibraries* g_pZelLoadLibraries;

// Runs g_pZelLoadLibraries->EnsureLoaded(); -29 when the loader is missing.
void ZelEnsureEngineLoaded();

// platapi
extern ZEL_PFN_LoadMapSet _LoadMapSet;
extern ZEL_PFN_FreeMapSet _FreeMapSet;
extern ZEL_PFN_RunMapSet _RunMapSet;
extern ZEL_PFN_LoadMapInstance _LoadMapInstance;
extern ZEL_PFN_LoadMapInstanceEx _LoadMapInstanceEx;
extern ZEL_PFN_FreeMapInstance _FreeMapInstance;
extern ZEL_PFN_RunMapInstance _RunMapInstance;
extern ZEL_PFN_DebugMapInstance _DebugMapInstance;
extern ZEL_PFN_FreeEchoData _FreeEchoData;
extern ZEL_PFN_InitPAPI _InitPAPI;
extern ZEL_PFN_ExitPAPI _ExitPAPI;
extern ZEL_PFN_RefreshResourceNames _RefreshResourceNames;
extern ZEL_PFN_MapSetCardCharset _MapSetCardCharset;
// Optional: null when the engine does not export it.
extern ZEL_PFN_GetLoadDiagnostic _GetLoadDiagnostic;
// orvrmgr
extern ZEL_PFN_RMCreateAdapterObject _RMCreateAdapterObject;
extern ZEL_PFN_RMDestroyAdapterObject _RMDestroyAdapterObject;
// orvadpt
extern ZEL_PFN_GetAdptFromString _GetAdptFromString;
extern ZEL_PFN_LoadEncoder _LoadEncoder;
// coreapi (debug values)
extern ZEL_PFN_GetData _GetData;

#endif
