// libplatapi.so: the engine's entry points. Each runs its body through the
// engines' boundary, so no exception leaves the library. Map sets and
// instances hold all state; the process-wide state is the table of live
// handles and the per-thread last load diagnostics.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "common/boundary.h"
#include "platapi/lang/diagnostics.h"
#include "platapi/run/engine_links.h"
#include "platapi/run/audit.h"
#include "platapi/run/map_set.h"
#include "platapi/run/debug_run.h"
#include "platapi/run/run.h"
#include "platapi/exec/run_error.h"
#include "zel/zel_engine.h"

using zelengine::EntryCall;
using zelengine::EntryCallCaught;
using zelengine::EntryCallVoid;
using zelengine::MapInstance;
using zelengine::MapSet;

namespace {

// The live objects of one kind by handle. A handle is a number handed out
// once and never again, so a handle that was freed (or that this library
// never gave) finds nothing: freeing it again does nothing, and using it is
// refused like a null one. A user holds its own reference, so an object
// freed meanwhile on another thread lives until that user is done.
template <class T>
class Handles {
public:
    void* Add(std::shared_ptr<T> object) {
        std::lock_guard<std::mutex> hold(lock_);
        std::uintptr_t id = next_;
        live_.emplace(id, std::move(object));
        ++next_;
        return reinterpret_cast<void*>(id);
    }
    std::shared_ptr<T> Find(void* handle) const {
        std::lock_guard<std::mutex> hold(lock_);
        auto it = live_.find(reinterpret_cast<std::uintptr_t>(handle));
        return it == live_.end() ? nullptr : it->second;
    }
    // Forgets the handle; the object goes with its last user.
    void Remove(void* handle) {
        std::shared_ptr<T> gone;
        std::lock_guard<std::mutex> hold(lock_);
        auto it = live_.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == live_.end()) return;
        gone = std::move(it->second);
        live_.erase(it);
    }

private:
    mutable std::mutex lock_;  // guards next_ and live_
    std::uintptr_t next_ = 1;  // 0 would read as a null handle
    std::unordered_map<std::uintptr_t, std::shared_ptr<T>> live_;
};

// Never destroyed: libzel may free its map sets while the process ends, after
// this library's static objects would be gone.
Handles<MapSet>& MapSets() {
    static auto* sets = new Handles<MapSet>;
    return *sets;
}
Handles<MapInstance>& Instances() {
    static auto* instances = new Handles<MapInstance>;
    return *instances;
}

// Writes `text` into the engine's message buffer, cut to fit.
void CopyMessage(const char* text, char* message, int messageSize) {
    if (!message || messageSize <= 0) return;
    size_t n = std::strlen(text);
    if (n > static_cast<size_t>(messageSize - 1)) n = static_cast<size_t>(messageSize - 1);
    std::memcpy(message, text, n);
    message[n] = '\0';
}

// After the boundary caught an exception in a run: the run's message tells
// what was caught (allocating nothing: memory may have run out).
void CopyEntryFailure(char* message, int messageSize) noexcept {
    if (!message || messageSize <= 0) return;
    std::snprintf(message, static_cast<size_t>(messageSize), "internal error: %s",
                  zelengine::LastEntryFailure().c_str());
}

// The same for a load: the thread's load diagnostics tell what was caught,
// or are emptied rather than left telling of an earlier load.
void NoteLoadEntryFailure() noexcept {
    try {
        zelengine::SetLastLoadDiagnostics("map: internal error: " + zelengine::LastEntryFailure() + "\n");
    } catch (...) {
        zelengine::SetLastLoadDiagnostics(std::string());
    }
}

// A map instance that could not be made: the load diagnostic tells why when
// the boundary caught the failure (out of memory), and is empty otherwise.
void NoteInstanceFailure(bool caught) noexcept {
    if (caught)
        NoteLoadEntryFailure();
    else
        zelengine::SetLastLoadDiagnostics(std::string());
}

}  // namespace

ZEL_ENGINE_ENTRY int InitPAPI(int argument) {
    return EntryCall("InitPAPI", 1, [&]() -> int {
        (void)argument;
        return 0;
    });
}

ZEL_ENGINE_ENTRY int ExitPAPI(void) {
    return EntryCall("ExitPAPI", 1, []() -> int { return 0; });
}

// The resource names (adapter plug-ins) belong to the resource manager: it
// reads its configuration again.
ZEL_ENGINE_ENTRY int RefreshResourceNames(int argument) {
    return EntryCall("RefreshResourceNames", 1, [&]() -> int { return zelengine::RefreshManagerResourceNames(argument); });
}

ZEL_ENGINE_ENTRY void* LoadMapSet(const char* source, tagExecutionOptions** options, tagCardInfo** cardInfos,
                                  unsigned short* cardCount, unsigned short* error, const char* image,
                                  unsigned int imageSize) {
    unsigned short localError = 0;
    unsigned short* err = error ? error : &localError;
    *err = 0;
    void* result = EntryCall("LoadMapSet", static_cast<void*>(nullptr), [&]() -> void* {
        if (options) *options = nullptr;
        if (cardInfos) *cardInfos = nullptr;
        if (cardCount) *cardCount = 0;
        if (!options || !cardInfos || !cardCount || !error) {
            zelengine::SetLastLoadDiagnostics("map: LoadMapSet called without its out-arguments\n");
            *err = 1;
            return nullptr;
        }
        std::shared_ptr<MapSet> set(zelengine::LoadMapSetFrom(source, image, imageSize, err));
        if (!set) return nullptr;
        void* handle = MapSets().Add(set);
        *options = set->Options();
        *cardInfos = set->Cards();
        *cardCount = set->CardCount();
        return handle;
    });
    if (!result && *err == 0) {
        // The boundary caught an exception.
        *err = 1;
        NoteLoadEntryFailure();
    }
    return result;
}

ZEL_ENGINE_ENTRY void FreeMapSet(void* mapSet, tagExecutionOptions* options, tagCardInfo* cardInfos) {
    EntryCallVoid("FreeMapSet", [&]() {
        (void)options;
        (void)cardInfos;
        MapSets().Remove(mapSet);
    });
}

ZEL_ENGINE_ENTRY int RunMapSet(void) {
    return EntryCall("RunMapSet", 1, []() -> int { return 1; });
}

ZEL_ENGINE_ENTRY void* LoadMapInstance(void* mapSet) {
    bool caught = false;
    void* instance = EntryCallCaught("LoadMapInstance", static_cast<void*>(nullptr), caught, [&]() -> void* {
        std::shared_ptr<MapSet> set = MapSets().Find(mapSet);
        if (!set) return nullptr;
        return Instances().Add(std::make_shared<MapInstance>(set->GetProgram()));
    });
    if (!instance) NoteInstanceFailure(caught);
    return instance;
}

ZEL_ENGINE_ENTRY void* LoadMapInstanceEx(void* mapSet, ZEL_REPORT_FUNCTION* report, void** context) {
    bool caught = false;
    void* instance = EntryCallCaught("LoadMapInstanceEx", static_cast<void*>(nullptr), caught, [&]() -> void* {
        if (report) *report = nullptr;
        if (context) *context = nullptr;
        std::shared_ptr<MapSet> set = MapSets().Find(mapSet);
        if (!set) return nullptr;
        return Instances().Add(std::make_shared<MapInstance>(set->GetProgram()));
    });
    if (!instance) NoteInstanceFailure(caught);
    return instance;
}

ZEL_ENGINE_ENTRY void FreeMapInstance(void* instance) {
    EntryCallVoid("FreeMapInstance", [&]() { Instances().Remove(instance); });
}

ZEL_ENGINE_ENTRY unsigned short RunMapInstance(void* instance, ZELOBJ* map, tagExecutionOptions* options,
                                               tagCardInfo* cardInfos, unsigned short cardCount, int reserved,
                                               tagEmdRecord* emd, char* message, int messageSize) {
    (void)reserved;
    constexpr auto kInternal = static_cast<unsigned short>(zelengine::RunResult::Internal);
    CopyMessage("internal error in the engine", message, messageSize);
    bool caught = false;
    unsigned short result = EntryCallCaught("RunMapInstance", kInternal, caught, [&]() -> unsigned short {
        std::shared_ptr<MapInstance> live = Instances().Find(instance);
        if (!live) {
            CopyMessage("the map has no engine instance", message, messageSize);
            return static_cast<unsigned short>(zelengine::RunResult::Setup);
        }
        const auto& program = live->GetProgram();
        return zelengine::RunMap(*program, map, options, cardInfos, cardCount, emd, message, messageSize);
    });
    if (caught) CopyEntryFailure(message, messageSize);
    return result;
}

ZEL_ENGINE_ENTRY unsigned short DebugMapInstance(void* instance, ZELOBJ* map, tagExecutionOptions* options,
                                                 tagCardInfo* cardInfos, unsigned short cardCount, int reserved,
                                                 tagEmdRecord* emd, char* message, int messageSize,
                                                 struct tagDebugBlock* debug) {
    (void)reserved;
    constexpr auto kInternal = static_cast<unsigned short>(zelengine::RunResult::Internal);
    CopyMessage("internal error in the engine", message, messageSize);
    bool caught = false;
    unsigned short result = EntryCallCaught("DebugMapInstance", kInternal, caught, [&]() -> unsigned short {
        std::shared_ptr<MapInstance> live = Instances().Find(instance);
        if (!live) {
            CopyMessage("the map has no engine instance", message, messageSize);
            return static_cast<unsigned short>(zelengine::RunResult::Setup);
        }
        const auto& program = live->GetProgram();
        return zelengine::DebugMap(*program, map, options, cardInfos, cardCount, emd, message, messageSize, debug);
    });
    if (caught) CopyEntryFailure(message, messageSize);
    return result;
}

ZEL_ENGINE_ENTRY void FreeEchoData(tagEmdRecord* emd) {
    EntryCallVoid("FreeEchoData", [&]() {
        zelengine::FreeRunEchoData(emd);
    });
}

ZEL_ENGINE_ENTRY int MapSetCardCharset(void* mapSet, unsigned short card, unsigned char charset) {
    return EntryCall("MapSetCardCharset", static_cast<int>(ZEL_E_FAILED), [&]() -> int {
        if (!mapSet) return ZEL_E_NULL_ARGUMENT;
        std::shared_ptr<MapSet> set = MapSets().Find(mapSet);
        if (!set) return ZEL_E_INVALID_OBJECT;
        return set->SetCardCharset(card, charset);
    });
}

ZEL_ENGINE_ENTRY int GetLoadDiagnostic(char* buffer, unsigned int* length) {
    return EntryCall("GetLoadDiagnostic", static_cast<int>(ZEL_E_FAILED), [&]() -> int {
        if (!buffer || !length) return ZEL_E_NULL_ARGUMENT;
        const std::string& text = zelengine::LastLoadDiagnostics();
        if (*length > 0) {
            size_t n = text.size() < *length - 1 ? text.size() : *length - 1;
            std::memcpy(buffer, text.data(), n);
            buffer[n] = '\0';
        }
        if (*length >= text.size() + 1) return 0;
        *length = static_cast<unsigned int>(text.size() + 1);
        return 3;
    });
}

// The entry points keep the signatures that libzel calls them with.
static_assert(std::is_same<decltype(&InitPAPI), ZEL_PFN_InitPAPI>::value, "InitPAPI");
static_assert(std::is_same<decltype(&ExitPAPI), ZEL_PFN_ExitPAPI>::value, "ExitPAPI");
static_assert(std::is_same<decltype(&RefreshResourceNames), ZEL_PFN_RefreshResourceNames>::value, "Refresh");
static_assert(std::is_same<decltype(&LoadMapSet), ZEL_PFN_LoadMapSet>::value, "LoadMapSet");
static_assert(std::is_same<decltype(&FreeMapSet), ZEL_PFN_FreeMapSet>::value, "FreeMapSet");
static_assert(std::is_same<decltype(&RunMapSet), ZEL_PFN_RunMapSet>::value, "RunMapSet");
static_assert(std::is_same<decltype(&LoadMapInstance), ZEL_PFN_LoadMapInstance>::value, "LoadMapInstance");
static_assert(std::is_same<decltype(&LoadMapInstanceEx), ZEL_PFN_LoadMapInstanceEx>::value, "LoadMapInstanceEx");
static_assert(std::is_same<decltype(&FreeMapInstance), ZEL_PFN_FreeMapInstance>::value, "FreeMapInstance");
static_assert(std::is_same<decltype(&RunMapInstance), ZEL_PFN_RunMapInstance>::value, "RunMapInstance");
static_assert(std::is_same<decltype(&DebugMapInstance), ZEL_PFN_DebugMapInstance>::value, "DebugMapInstance");
static_assert(std::is_same<decltype(&FreeEchoData), ZEL_PFN_FreeEchoData>::value, "FreeEchoData");
static_assert(std::is_same<decltype(&MapSetCardCharset), ZEL_PFN_MapSetCardCharset>::value, "MapSetCardCharset");
static_assert(std::is_same<decltype(&GetLoadDiagnostic), ZEL_PFN_GetLoadDiagnostic>::value, "GetLoadDiagnostic");
