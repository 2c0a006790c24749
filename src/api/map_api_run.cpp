// Exported run functions, the run callbacks of the engine and the binding
// hooks.
#include "frame/frame.h"
#include "map/map.h"
#include "map/map_event.h"
#include "zel/zel_map.h"

namespace {
// The object behind a handle that has passed its check.
CZelMap& MapOf(ZELOBJ* map) { return ZelObjectAs<CZelMap>(map); }
}  // namespace

// There is a single pointer and not one per map, so a later call replaces the callback for all
// maps.
ZEL_API void ZelSetMapEventJavaCallback(void (*callback)(CZelMap&, int)) { g_pfMapEventJavaCallback = callback; }

ZEL_API void ZelSetJavaObjectPrepareDestroy(void (*callback)(CZelObject&)) { g_pfJavaObjectPrepareDestroy = callback; }

ZEL_API int zelMapRun(ZELOBJ* map) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(map, ZEL_TYPE_MAP);
        CZelMap& m = MapOf(map);
        ZEL_CHECK(m.ChangeStatus());  // a map that runs keeps its thread's pause event as it is
        ZelStateControlSet(m._GetEvent());
        m.Run();
        return ZEL_OK;
    });
}

ZEL_API int zelMapPause(ZELOBJ* map) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(map, ZEL_TYPE_MAP);
        MapOf(map).Pause();
        return ZEL_OK;
    });
}

ZEL_API int zelMapContinue(ZELOBJ* map) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(map, ZEL_TYPE_MAP);
        MapOf(map).Continue();
        return ZEL_OK;
    });
}

ZEL_API int zelMapAbort(ZELOBJ* map) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(map, ZEL_TYPE_MAP);
        MapOf(map).Abort();
        return ZEL_OK;
    });
}

ZEL_API int zelMapRegisterStatusMethod(ZELOBJ* map, ZEL_STATUS_METHOD method, int mask) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(map, ZEL_TYPE_MAP);
        MapOf(map).RegisterStatusMethod(method, mask);
        return ZEL_OK;
    });
}

ZEL_API int zelMapReportStatus(ZELOBJ* map, const char* text, int* result) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(map, ZEL_TYPE_MAP);
        int answer = MapOf(map).ReportStatus(text);
        // The status is reported even when the caller does not want the answer.
        if (result) *result = answer;
        return ZEL_OK;
    });
}

ZEL_API int zelMapReportEvent(ZELOBJ* map, int event, int burst, int value) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(map, ZEL_TYPE_MAP);
        CZelMap& m = MapOf(map);
        m.ReportEvent(event, burst, value);
        // The event is delivered first, then the map is asked whether to go on. An answer of 0
        // becomes ZEL_E_RUN_MAP, so this code can mean that the run should stop, not that the
        // report failed.
        return m.StatusProcedure() ? ZEL_OK : ZEL_E_RUN_MAP;
    });
}

ZEL_API int zelMapIsAborted(ZELOBJ* map, int* aborted) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(map, ZEL_TYPE_MAP);
        ZEL_CHECK_ARG(aborted);
        *aborted = MapOf(map).IsAborted();
        return ZEL_OK;
    });
}

// Returns a go-on flag and not a status code: 0 means stop, which is the opposite of what a caller
// used to ZEL_OK might read into it.
ZEL_API int zelMapStatusProcedure(ZELOBJ* map) {
    // Called by the engine for every status check: a handle that is no map
    // answers stop rather than being used.
    if (ZelCheckObjectValid(map, ZEL_TYPE_MAP) != ZEL_OK) return 0;
    return static_cast<CZelMap*>(ZelObject(map))->StatusProcedure();
}
