// Exported status, last-error, thread-local slot, object, counter and
// installation functions.
#include "frame/binding_hooks.h"
#include "frame/frame.h"
#include "frame/settings.h"
#include "frame/tls.h"
#include "sys/atomic.h"
#include "sys/tls_slot.h"
#include "zel/zel_frame.h"

namespace {
// Offers the last error, thread-local slots, shared counters, object type and destruction, and
// installation paths as flat functions. The object, path and thread-done calls run their body as a
// lambda inside ZelFrame, which gets the exported name from __func__; the error, slot and counter
// calls go straight to their helpers. The callback pointer below is the state kept here: the
// binding hook stores it and zelMapThreadDone calls it, so it has to be set beforehand to have an
// effect. Reading the last error also resets it.
int (*g_pfMapThreadDone)() = nullptr;
}  // namespace

// Binding hook: the callback that zelMapThreadDone calls.
ZEL_API void ZelSetMapThreadDoneCallback(int (*callback)()) { g_pfMapThreadDone = callback; }

ZEL_API const char* zelErrorGetText(int status) { return ZelLookupStatusText(status, nullptr, 0); }

ZEL_API void zelSetLastError(int status, const char* function, ZEL_ERR_MSG* table, unsigned count) {
    ZelSetLastException(status, function, table, count);
}

// Each out pointer may be null, and `status` is input only: the stored code is not written back.
// If the caller's code differs from the stored one, the record belongs to another failure, so only
// the general text for the caller's code is given. With -3 passed and -9 stored, the caller gets
// the text of -3 and "Not available". A second read with the same status no longer matches, unless
// that status is ZEL_E_UNKNOWN.
ZEL_API void zelGetLastError(const char** text, const char** function, int* status) {
    // Without the slot the out pointers are left untouched, so callers should initialize them.
    if (!g_pTlsException) return;
    try {
        CZelException* last = g_pTlsException->GetValue();
        if (status && *status != last->GetRC()) {
            if (text) *text = zelErrorGetText(*status);
            if (function) *function = "Not available";
        } else {
            if (text) *text = last->GetText();
            if (function) *function = last->GetFunc();
        }
        *last = CZelException(ZEL_E_UNKNOWN, "");
    } catch (...) {
        // A throw while the record is fetched or reset is answered from the status alone.
        if (text) *text = zelErrorGetText(status ? *status : ZEL_E_UNKNOWN);
        if (function) *function = "Not available";
    }
}

ZEL_API ZELTLS zelTlsCreate(void (*destructor)(void*)) { return ZelTlsSlotCreate(destructor); }
ZEL_API void zelTlsDestroy(ZELTLS slot) { ZelTlsSlotDestroy(slot); }
ZEL_API int zelTlsSetValue(ZELTLS slot, void* value) { return ZelTlsSlotSet(slot, value); }
ZEL_API void* zelTlsGetValue(ZELTLS slot) { return ZelTlsSlotGet(slot); }

// Both wrap as two's complement does: LONG_MAX + 1 gives LONG_MIN.
ZEL_API long zelInterlockedIncrement(long* value) { return ZelAtomicIncrement(value); }
ZEL_API long zelInterlockedDecrement(long* value) { return ZelAtomicDecrement(value); }

ZEL_API int zelObjectGetType(ZELOBJ* object, int* type) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_ARG(object);
        ZEL_CHECK_ARG(type);
        *type = ZelObject(object)->GetType();
        return ZEL_OK;
    });
}

ZEL_API int zelObjectDestroy(ZELOBJ* object) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_ARG(object);
        // Asked before the delete: when the object refuses, the call leaves with that status and
        // the object stays alive.
        ZEL_CHECK(ZelObject(object)->DestroyStatus());
        delete ZelObject(object);
        return ZEL_OK;
    });
}

ZEL_API int zelMapThreadDone(void) {
    // With no callback installed the call succeeds; otherwise the callback's result becomes the
    // status.
    return ZelFrame(__func__, [&](const char*) { return g_pfMapThreadDone ? g_pfMapThreadDone() : ZEL_OK; });
}

ZEL_API int zelGetHomeDir(char* buffer, unsigned size) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_ARG(buffer);
        ZelCopyHomeDir(buffer, size, self);
        return ZEL_OK;
    });
}

ZEL_API int zelGetVRSINI(char* buffer, unsigned size) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_ARG(buffer);
        ZelCopyConfigPath(buffer, size, self);
        return ZEL_OK;
    });
}

ZEL_API int zelSetVRSINI(const char* path) {
    return ZelFrame(__func__, [&](const char* self) {
        ZelSetConfigPath(path, self);
        return ZEL_OK;
    });
}
