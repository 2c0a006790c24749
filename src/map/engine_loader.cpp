#include "map/engine_loader.h"

#include <dlfcn.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "frame/exception.h"
#include "frame/simple_trace.h"
#include "sys/lock.h"

// Not created here: ZelEnsureEngineLoaded raises ZEL_E_LOAD_LIBRARY for as long as this is null.
CZelLoadLibraries* g_pZelLoadLibraries = nullptr;

CZelEngineEntries g_ZelEngine = {};

namespace {

// The engine libraries, in the order they are opened, with their handles
// (written only under the loader's lock).
struct LibraryRow {
    const char* name;
    void* handle;
};
enum { kPlatapi, kOrvrmgr, kOrvadpt, kCoreapi };
LibraryRow s_libraries[] = {{"platapi", nullptr}, {"orvrmgr", nullptr}, {"orvadpt", nullptr}, {"coreapi", nullptr}};
const unsigned kLibraries = sizeof s_libraries / sizeof s_libraries[0];

// Each entry point: its library (an index into s_libraries), its exported
// name (that of its member) and where its member stands in the entries.
struct EntryRow {
    unsigned library;
    const char* name;
    size_t offset;
    bool optional;  // missing: the member stays null, the engine still loads
};
#define ZEL_ENGINE_ENTRY_ROW(library, member, optional) \
    {library, #member, offsetof(CZelEngineEntries, member), optional}
const EntryRow kEntries[] = {
    ZEL_ENGINE_ENTRY_ROW(kPlatapi, LoadMapSet, false),
    ZEL_ENGINE_ENTRY_ROW(kPlatapi, FreeMapSet, false),
    ZEL_ENGINE_ENTRY_ROW(kPlatapi, RunMapSet, false),
    ZEL_ENGINE_ENTRY_ROW(kPlatapi, LoadMapInstance, false),
    ZEL_ENGINE_ENTRY_ROW(kPlatapi, LoadMapInstanceEx, false),
    ZEL_ENGINE_ENTRY_ROW(kPlatapi, FreeMapInstance, false),
    ZEL_ENGINE_ENTRY_ROW(kPlatapi, RunMapInstance, false),
    ZEL_ENGINE_ENTRY_ROW(kPlatapi, DebugMapInstance, false),
    ZEL_ENGINE_ENTRY_ROW(kPlatapi, FreeEchoData, false),
    ZEL_ENGINE_ENTRY_ROW(kPlatapi, InitPAPI, false),
    ZEL_ENGINE_ENTRY_ROW(kPlatapi, ExitPAPI, false),
    ZEL_ENGINE_ENTRY_ROW(kPlatapi, RefreshResourceNames, false),
    ZEL_ENGINE_ENTRY_ROW(kPlatapi, MapSetCardCharset, false),
    ZEL_ENGINE_ENTRY_ROW(kPlatapi, GetLoadDiagnostic, true),
    ZEL_ENGINE_ENTRY_ROW(kOrvrmgr, RMCreateAdapterObject, false),
    ZEL_ENGINE_ENTRY_ROW(kOrvrmgr, RMDestroyAdapterObject, false),
    ZEL_ENGINE_ENTRY_ROW(kOrvadpt, GetAdptFromString, false),
    ZEL_ENGINE_ENTRY_ROW(kOrvadpt, LoadEncoder, false),
    ZEL_ENGINE_ENTRY_ROW(kCoreapi, GetData, false),
    ZEL_ENGINE_ENTRY_ROW(kCoreapi, GetDebugPlace, true),
    ZEL_ENGINE_ENTRY_ROW(kCoreapi, GetDebugField, true),
    ZEL_ENGINE_ENTRY_ROW(kCoreapi, EvaluateDebugExpression, true),
};
#undef ZEL_ENGINE_ENTRY_ROW
static_assert(sizeof kEntries / sizeof kEntries[0] == sizeof(CZelEngineEntries) / sizeof(void (*)()),
              "one row for every member of the entries");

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

}  // namespace

CZelLoadLibraries::CZelLoadLibraries() : _bLoaded(0) {}

CZelLoadLibraries::~CZelLoadLibraries() {
    _CloseAll();
}

void CZelLoadLibraries::_CloseAll() noexcept {
    for (unsigned i = 0; i < kLibraries; ++i) {
        if (s_libraries[i].handle) zelFreeLibrary(s_libraries[i].handle);
        s_libraries[i].handle = nullptr;
    }
}

void CZelLoadLibraries::EnsureLoaded() {
    static const char* const self = "CZelLoadLibraries::EnsureLoaded";
    if (_bLoaded.load(std::memory_order_acquire)) return;
    CZelLockGuard<CZelMutex> hold(_lock);
    if (_bLoaded) return;
    CZelEngineEntries resolved = {};
    for (unsigned lib = 0; lib < kLibraries; ++lib) {
        void* library = OpenEngineLibrary(s_libraries[lib].name);
        if (!library) {
            if (vrsg_pTrace) vrsg_pTrace->Printf("*ERR: engine library '%s' not found", s_libraries[lib].name);
            _CloseAll();
            ZelRaise(ZEL_E_LOAD_LIBRARY, self);
        }
        s_libraries[lib].handle = library;
        for (const EntryRow& entry : kEntries) {
            if (entry.library != lib) continue;
            void* address = zelGetProcAddress(library, entry.name);
            if (!address && !entry.optional) {
                if (vrsg_pTrace) vrsg_pTrace->Printf("*ERR: engine entry point '%s' not found", entry.name);
                _CloseAll();
                ZelRaise(ZEL_E_LOAD_LIBRARY, self);
            }
            // Every member is a function pointer of the size of a data pointer
            // (as dlsym's answer requires).
            static_assert(sizeof address == sizeof resolved.LoadMapSet, "function and data pointers of one size");
            std::memcpy(reinterpret_cast<char*>(&resolved) + entry.offset, &address, sizeof address);
        }
    }
    g_ZelEngine = resolved;
    _bLoaded.store(1, std::memory_order_release);
}

bool CZelLoadLibraries::IsLoaded() { return _bLoaded.load(std::memory_order_acquire) != 0; }

// For a host that has set the pointers itself: later EnsureLoaded calls return at once and do not
// overwrite them. The table stays empty, so the destructor has no library to close.
void CZelLoadLibraries::AdoptAssignedProcedures() {
    CZelLockGuard<CZelMutex> hold(_lock);
    _bLoaded.store(1, std::memory_order_release);
}

void ZelEnsureEngineLoaded() {
    if (!g_pZelLoadLibraries) ZelRaise(ZEL_E_LOAD_LIBRARY, "CZelLoadLibraries::EnsureLoaded");
    g_pZelLoadLibraries->EnsureLoaded();
}
