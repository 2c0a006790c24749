// libplatapi.so: the engine's entry points. Each runs its body through the
// engines' boundary, so no exception leaves the library. Map sets and
// instances hold all state; the only process-wide state is the per-thread
// last load diagnostics.
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "common/boundary.h"
#include "platapi/diagnostics.h"
#include "platapi/engine_links.h"
#include "platapi/audit.h"
#include "platapi/map_set.h"
#include "platapi/debug_run.h"
#include "platapi/run.h"
#include "platapi/run_error.h"
#include "zel/zel_engine.h"

using zelengine::EntryCall;
using zelengine::EntryCallVoid;
using zelengine::MapInstance;
using zelengine::MapSet;

namespace {

MapSet* AsMapSet(void* handle) { return static_cast<MapSet*>(handle); }

// Writes `text` into the engine's message buffer, cut to fit.
void CopyMessage(const char* text, char* message, int messageSize) {
    if (!message || messageSize <= 0) return;
    size_t n = std::strlen(text);
    if (n > static_cast<size_t>(messageSize - 1)) n = static_cast<size_t>(messageSize - 1);
    std::memcpy(message, text, n);
    message[n] = '\0';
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
        MapSet* set = zelengine::LoadMapSetFrom(source, image, imageSize, err);
        if (!set) return nullptr;
        *options = set->Options();
        *cardInfos = set->Cards();
        *cardCount = set->CardCount();
        return set;
    });
    if (!result && *err == 0) {
        // The boundary caught an exception.
        *err = 1;
        zelengine::SetLastLoadDiagnostics("map: internal error: " + zelengine::LastEntryFailure() + "\n");
    }
    return result;
}

ZEL_ENGINE_ENTRY void FreeMapSet(void* mapSet, tagExecutionOptions* options, tagCardInfo* cardInfos) {
    EntryCallVoid("FreeMapSet", [&]() {
        (void)options;
        (void)cardInfos;
        delete AsMapSet(mapSet);
    });
}

ZEL_ENGINE_ENTRY int RunMapSet(void) {
    return EntryCall("RunMapSet", 1, []() -> int { return 1; });
}

ZEL_ENGINE_ENTRY void* LoadMapInstance(void* mapSet) {
    return EntryCall("LoadMapInstance", static_cast<void*>(nullptr), [&]() -> void* {
        if (!mapSet) return nullptr;
        return new MapInstance(AsMapSet(mapSet)->GetProgram());
    });
}

ZEL_ENGINE_ENTRY void* LoadMapInstanceEx(void* mapSet, ZEL_REPORT_FUNCTION* report, void** context) {
    return EntryCall("LoadMapInstanceEx", static_cast<void*>(nullptr), [&]() -> void* {
        if (report) *report = nullptr;
        if (context) *context = nullptr;
        if (!mapSet) return nullptr;
        return new MapInstance(AsMapSet(mapSet)->GetProgram());
    });
}

ZEL_ENGINE_ENTRY void FreeMapInstance(void* instance) {
    EntryCallVoid("FreeMapInstance", [&]() { delete static_cast<MapInstance*>(instance); });
}

ZEL_ENGINE_ENTRY unsigned short RunMapInstance(void* instance, ZELOBJ* map, tagExecutionOptions* options,
                                               tagCardInfo* cardInfos, unsigned short cardCount, int reserved,
                                               tagEmdRecord* emd, char* message, int messageSize) {
    (void)reserved;
    constexpr auto kInternal = static_cast<unsigned short>(zelengine::RunResult::Internal);
    CopyMessage("internal error in the engine", message, messageSize);
    unsigned short result = EntryCall("RunMapInstance", kInternal, [&]() -> unsigned short {
        if (!instance) {
            CopyMessage("the map has no engine instance", message, messageSize);
            return static_cast<unsigned short>(zelengine::RunResult::Setup);
        }
        const auto& program = static_cast<MapInstance*>(instance)->GetProgram();
        return zelengine::RunMap(*program, map, options, cardInfos, cardCount, emd, message, messageSize);
    });
    if (result == kInternal && message && messageSize > 0 && !zelengine::LastEntryFailure().empty())
        CopyMessage(("internal error: " + zelengine::LastEntryFailure()).c_str(), message, messageSize);
    return result;
}

ZEL_ENGINE_ENTRY unsigned short DebugMapInstance(void* instance, ZELOBJ* map, tagExecutionOptions* options,
                                                 tagCardInfo* cardInfos, unsigned short cardCount, int reserved,
                                                 tagEmdRecord* emd, char* message, int messageSize,
                                                 struct tagDebugBlock* debug) {
    (void)reserved;
    constexpr auto kInternal = static_cast<unsigned short>(zelengine::RunResult::Internal);
    CopyMessage("internal error in the engine", message, messageSize);
    return EntryCall("DebugMapInstance", kInternal, [&]() -> unsigned short {
        if (!instance) {
            CopyMessage("the map has no engine instance", message, messageSize);
            return static_cast<unsigned short>(zelengine::RunResult::Setup);
        }
        const auto& program = static_cast<MapInstance*>(instance)->GetProgram();
        return zelengine::DebugMap(*program, map, options, cardInfos, cardCount, emd, message, messageSize, debug);
    });
}

ZEL_ENGINE_ENTRY void FreeEchoData(tagEmdRecord* emd) {
    EntryCallVoid("FreeEchoData", [&]() {
        zelengine::FreeRunEchoData(emd);
    });
}

ZEL_ENGINE_ENTRY int MapSetCardCharset(void* mapSet, unsigned short card, unsigned char charset) {
    return EntryCall("MapSetCardCharset", static_cast<int>(ZEL_E_FAILED), [&]() -> int {
        if (!mapSet) return ZEL_E_NULL_ARGUMENT;
        return AsMapSet(mapSet)->SetCardCharset(card, charset);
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
