// Exported status, last-error, object, counter and installation functions.
#include "frame/frame.h"
#include "frame/binding_hooks.h"
#include "frame/settings.h"
#include "frame/tls.h"
#include "zel/zel_frame.h"

#include <pthread.h>
#include <cstdlib>
#include <cstring>

char g_szVRSINI[4096] = "";

namespace {
pthread_mutex_t s_counterLock = PTHREAD_MUTEX_INITIALIZER;  // guards every counter passed to zelInterlocked*
int (*g_pfMapThreadDone)() = nullptr;

// Copies `text` into a caller's buffer of `size` bytes, or raises -31.
void CopyOut(char* buffer, unsigned size, const char* text, const char* suffix, const char* function) {
    size_t len = strlen(text), extra = strlen(suffix);
    if (len + extra + 1 > size) ZelRaise(ZEL_E_BUFFER_TOO_SMALL, function);
    memcpy(buffer, text, len);
    memcpy(buffer + len, suffix, extra + 1);
}
}  // namespace

// Binding hook: the callback that zelMapThreadDone calls.
ZEL_API void ZelSetMapThreadDoneCallback(int (*callback)()) { g_pfMapThreadDone = callback; }

ZEL_API const char* zelErrorGetText(int status) { return ZelLookupStatusText(status, nullptr, 0); }

ZEL_API void zelSetLastError(int status, const char* function, ZEL_ERR_MSG* table, unsigned count) {
    ZelSetLastException(status, function, table, count);
}

ZEL_API void zelGetLastError(const char** text, const char** function, int* status) {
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
        if (text) *text = zelErrorGetText(status ? *status : ZEL_E_UNKNOWN);
        if (function) *function = "Not available";
    }
}

ZEL_API long zelInterlockedIncrement(long* value) {
    pthread_mutex_lock(&s_counterLock);
    long result = ++*value;
    pthread_mutex_unlock(&s_counterLock);
    return result;
}

ZEL_API long zelInterlockedDecrement(long* value) {
    pthread_mutex_lock(&s_counterLock);
    long result = --*value;
    pthread_mutex_unlock(&s_counterLock);
    return result;
}

ZEL_API int zelObjectGetType(ZELOBJ* object, int* type) {
    return ZelFrame(__func__, [&](const char* self) {
        ZelCheckArg(object, self);
        ZelCheckArg(type, self);
        *type = ZelObject(object)->GetType();
        return ZEL_OK;
    });
}

ZEL_API int zelObjectDestroy(ZELOBJ* object) {
    return ZelFrame(__func__, [&](const char* self) {
        ZelCheckArg(object, self);
        delete ZelObject(object);
        return ZEL_OK;
    });
}

ZEL_API int zelMapThreadDone(void) {
    return ZelFrame(__func__, [&](const char*) { return g_pfMapThreadDone ? g_pfMapThreadDone() : ZEL_OK; });
}

ZEL_API int zelGetHomeDir(char* buffer, unsigned size) {
    return ZelFrame(__func__, [&](const char* self) {
        ZelCheckArg(buffer, self);
        const char* home = getenv("VRS_HOME_DIR");
        if (!home) ZelRaise(ZEL_E_NOT_FOUND, self);
        CopyOut(buffer, size, home, "/", self);
        return ZEL_OK;
    });
}

ZEL_API int zelGetVRSINI(char* buffer, unsigned size) {
    return ZelFrame(__func__, [&](const char* self) {
        ZelCheckArg(buffer, self);
        if (!g_szVRSINI[0]) ZelRaise(ZEL_E_NOT_FOUND, self);
        CopyOut(buffer, size, g_szVRSINI, "", self);
        return ZEL_OK;
    });
}

ZEL_API int zelSetVRSINI(const char* path) {
    return ZelFrame(__func__, [&](const char* self) {
        if (!path || !*path) ZelRaise(ZEL_E_NOT_FOUND, self);
        size_t len = strlen(path);
        if (len >= sizeof g_szVRSINI) ZelRaise(ZEL_E_BUFFER_TOO_SMALL, self);
        memcpy(g_szVRSINI, path, len + 1);
        return ZEL_OK;
    });
}
