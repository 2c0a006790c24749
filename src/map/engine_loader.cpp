/*
 * Loads the engine's shared libraries and publishes their entry points as global function
 * pointers. One table lists each library with its entry points; EnsureLoaded walks it under a
 * lock, stores handles and addresses in it, and copies them to the globals once all of them are
 * found. A failure closes what was opened and raises, so a later call starts afresh.
 * ZelEnsureEngineLoaded must run before the pointers are used, unless the host assigned them
 * itself and called AdoptAssignedProcedures.
 */
#include "map/engine_loader.h"

#include <dlfcn.h>

#include <string>

#include "frame/exception.h"
#include "frame/simple_trace.h"
#include "sys/lock.h"

// Not created here: ZelEnsureEngineLoaded raises ZEL_E_LOAD_LIBRARY for as long as this is null.
CZelLoadLibraries* g_pZelLoadLibraries = nullptr;

// The pointers are assigned together at the end of a complete load, so a failed load leaves them
// as they were.
ZEL_PFN_LoadMapSet _LoadMapSet = nullptr;
ZEL_PFN_FreeMapSet _FreeMapSet = nullptr;
ZEL_PFN_RunMapSet _RunMapSet = nullptr;
ZEL_PFN_LoadMapInstance _LoadMapInstance = nullptr;
ZEL_PFN_LoadMapInstanceEx _LoadMapInstanceEx = nullptr;
ZEL_PFN_FreeMapInstance _FreeMapInstance = nullptr;
ZEL_PFN_RunMapInstance _RunMapInstance = nullptr;
ZEL_PFN_DebugMapInstance _DebugMapInstance = nullptr;
ZEL_PFN_FreeEchoData _FreeEchoData = nullptr;
ZEL_PFN_InitPAPI _InitPAPI = nullptr;
ZEL_PFN_ExitPAPI _ExitPAPI = nullptr;
ZEL_PFN_RefreshResourceNames _RefreshResourceNames = nullptr;
ZEL_PFN_MapSetCardCharset _MapSetCardCharset = nullptr;
// May be null even after a successful load, as its absence does not fail the load; test it before
// each call.
ZEL_PFN_GetLoadDiagnostic _GetLoadDiagnostic = nullptr;
ZEL_PFN_RMCreateAdapterObject _RMCreateAdapterObject = nullptr;
ZEL_PFN_RMDestroyAdapterObject _RMDestroyAdapterObject = nullptr;
ZEL_PFN_GetAdptFromString _GetAdptFromString = nullptr;
ZEL_PFN_LoadEncoder _LoadEncoder = nullptr;
ZEL_PFN_GetData _GetData = nullptr;

namespace {

// The meaning of value depends on the place in the table: the first row of a group keeps the
// library handle, the rows after it keep entry point addresses.
struct LibProc {
    const char* name;
    void* value;
};

// Groups of a library followed by its entry points, each ended by a null
// name. Values: library handles and resolved addresses, written only under
// the loader's lock.
LibProc s_LibProcCtx[] = {
    {"platapi", nullptr},
    {"LoadMapSet", nullptr},
    {"FreeMapSet", nullptr},
    {"RunMapSet", nullptr},
    {"LoadMapInstance", nullptr},
    {"LoadMapInstanceEx", nullptr},
    {"FreeMapInstance", nullptr},
    {"RunMapInstance", nullptr},
    {"DebugMapInstance", nullptr},
    {"FreeEchoData", nullptr},
    {"InitPAPI", nullptr},
    {"ExitPAPI", nullptr},
    {"RefreshResourceNames", nullptr},
    {"MapSetCardCharset", nullptr},
    {nullptr, nullptr},
    {"orvrmgr", nullptr},
    {"RMCreateAdapterObject", nullptr},
    {"RMDestroyAdapterObject", nullptr},
    {nullptr, nullptr},
    {"orvadpt", nullptr},
    {"GetAdptFromString", nullptr},
    {"LoadEncoder", nullptr},
    {nullptr, nullptr},
    {"coreapi", nullptr},
    {"GetData", nullptr},
    {nullptr, nullptr},
};
const unsigned kRows = sizeof s_LibProcCtx / sizeof s_LibProcCtx[0];
// Guards the row numbers written out in _AssignProcedures: adding or removing a row stops the
// build until they are checked. Swapped rows are not noticed.
static_assert(kRows == 26, "four groups of libraries and entry points");

// The engine's optional entry point, resolved apart from the table so that
// an engine without it still loads.
const char kLoadDiagnostic[] = "GetLoadDiagnostic";

// The directory of the file that holds this code (libzel.so), with a
// trailing slash; empty when it cannot be told.
std::string OwnDirectory() {
    Dl_info info;
    // Any address inside this library would do; dladdr gives the path of the file that contains
    // it. "/opt/app/libzel.so" yields "/opt/app/", and a path without a slash yields an empty
    // string.
    if (!dladdr(reinterpret_cast<void*>(&ZelEnsureEngineLoaded), &info) || !info.dli_fname) return std::string();
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Opens an engine library: first beside libzel.so, then by its short name.
// The run path of libzel.so names its own directory, but a search by short
// name uses the run path of the object that calls dlopen, and tools that
// wrap dlopen (the sanitizers) make that object another one.
void* OpenEngineLibrary(const char* name) {
    // For "platapi" in "/opt/app/" the first try is "/opt/app/libplatapi.so"; if that fails, the
    // bare name goes through the loader's normal search.
    std::string dir = OwnDirectory();
    if (!dir.empty()) {
        std::string beside = dir + "lib" + name + ".so";
        if (void* library = zelLoadLibrary(beside.c_str(), 0, 0, nullptr, nullptr)) return library;
    }
    return zelLoadLibrary(name, 0, 0, nullptr, nullptr);
}

template <class P>
void Assign(P& pointer, unsigned row) {
    // The type comes from the pointer assigned to, so a wrong row number compiles and would call a
    // different function.
    pointer = reinterpret_cast<P>(s_LibProcCtx[row].value);
}

}  // namespace

CZelLoadLibraries::CZelLoadLibraries() : _bLoaded(0) {}

CZelLoadLibraries::~CZelLoadLibraries() {
    _CloseAll();
}

// Only the first row of a group is a library handle and is released; all values are cleared, so
// calling this twice frees nothing twice. After a load that failed halfway, the groups not reached
// hold null and are skipped.
void CZelLoadLibraries::_CloseAll() noexcept {
    bool groupStart = true;
    for (unsigned i = 0; i < kRows; ++i) {
        LibProc& row = s_LibProcCtx[i];
        if (!row.name) {
            groupStart = true;
            continue;
        }
        if (groupStart && row.value) zelFreeLibrary(row.value);
        groupStart = false;
        row.value = nullptr;
    }
}

void CZelLoadLibraries::EnsureLoaded() {
    static const char* const self = "CZelLoadLibraries::EnsureLoaded";
    // The usual case after the first load, answered without the lock. Acquire pairs with the
    // release store at the end, so a caller that sees 1 also sees the assigned pointers.
    if (_bLoaded.load(std::memory_order_acquire)) return;
    CZelLockGuard<CZelMutex> hold(_lock);
    // Another thread may have finished the load while this one waited for the lock.
    if (_bLoaded) return;
    bool groupStart = true;
    void* library = nullptr;
    void* platapi = nullptr;
    for (unsigned i = 0; i < kRows; ++i) {
        LibProc& row = s_LibProcCtx[i];
        if (!row.name) {
            groupStart = true;
            library = nullptr;
            continue;
        }
        if (groupStart) {
            library = OpenEngineLibrary(row.name);
            if (!library) {
                if (vrsg_pTrace) vrsg_pTrace->Printf("*ERR: engine library '%s' not found", row.name);
                _CloseAll();
                ZelRaise(ZEL_E_LOAD_LIBRARY, self);
            }
            row.value = library;
            // The first group's library is remembered, because the optional entry point is looked
            // up there after the walk.
            if (!platapi) platapi = library;
            groupStart = false;
            continue;
        }
        row.value = library ? zelGetProcAddress(library, row.name) : nullptr;
        if (!row.value) {
            if (vrsg_pTrace) vrsg_pTrace->Printf("*ERR: engine entry point '%s' not found", row.name);
            _CloseAll();
            ZelRaise(ZEL_E_LOAD_LIBRARY, self);
        }
    }
    _AssignProcedures();
    _GetLoadDiagnostic = reinterpret_cast<ZEL_PFN_GetLoadDiagnostic>(zelGetProcAddress(platapi, kLoadDiagnostic));
    // Stored last: a thread on the path without the lock must not see 1 before all pointers are
    // set.
    _bLoaded.store(1, std::memory_order_release);
}

bool CZelLoadLibraries::IsLoaded() { return _bLoaded.load(std::memory_order_acquire) != 0; }

// For a host that has set the pointers itself: later EnsureLoaded calls return at once and do not
// overwrite them. The table stays empty, so the destructor has no library to close.
void CZelLoadLibraries::AdoptAssignedProcedures() {
    CZelLockGuard<CZelMutex> hold(_lock);
    _bLoaded.store(1, std::memory_order_release);
}

// The numbers are positions in s_LibProcCtx, counting library rows and null rows too. The first
// group ends at row 14 and "orvrmgr" is row 15, so its first entry point is row 16. A row inserted
// there shifts every number after it.
void CZelLoadLibraries::_AssignProcedures() {
    Assign(_LoadMapSet, 1);
    Assign(_FreeMapSet, 2);
    Assign(_RunMapSet, 3);
    Assign(_LoadMapInstance, 4);
    Assign(_LoadMapInstanceEx, 5);
    Assign(_FreeMapInstance, 6);
    Assign(_RunMapInstance, 7);
    Assign(_DebugMapInstance, 8);
    Assign(_FreeEchoData, 9);
    Assign(_InitPAPI, 10);
    Assign(_ExitPAPI, 11);
    Assign(_RefreshResourceNames, 12);
    Assign(_MapSetCardCharset, 13);
    Assign(_RMCreateAdapterObject, 16);
    Assign(_RMDestroyAdapterObject, 17);
    Assign(_GetAdptFromString, 20);
    Assign(_LoadEncoder, 21);
    Assign(_GetData, 24);
}

void ZelEnsureEngineLoaded() {
    if (!g_pZelLoadLibraries) ZelRaise(ZEL_E_LOAD_LIBRARY, "CZelLoadLibraries::EnsureLoaded");
    g_pZelLoadLibraries->EnsureLoaded();
}
