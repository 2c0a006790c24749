// Exported semaphore functions.
#include "frame/frame.h"
#include "sys/semaphore.h"
#include "zel/zel_sys.h"

namespace {
CZelSemaphore* Sem(ZELSEM handle) { return reinterpret_cast<CZelSemaphore*>(handle); }
}  // namespace

ZEL_API int zelSemCreate(ZELSEM* semaphore, int maximum, int initial) {
    return ZelFrame(__func__, [&](const char* self) {
        ZelCheckArg(semaphore, self);
        CZelSemaphore* made = CZelSemaphore::Create(maximum, initial);
        if (!made) ZelRaise(ZEL_E_NO_MEMORY, self);
        *semaphore = reinterpret_cast<ZELSEM>(made);
        return ZEL_OK;
    });
}

ZEL_API int zelSemDestroy(ZELSEM semaphore) {
    return ZelFrame(__func__, [&](const char* self) {
        ZelCheckArg(semaphore, self);
        delete Sem(semaphore);
        return ZEL_OK;
    });
}

ZEL_API int zelSemAcquire(ZELSEM semaphore, int timeoutSeconds) {
    return ZelFrame(__func__, [&](const char* self) {
        ZelCheckArg(semaphore, self);
        if (!Sem(semaphore)->acquire(timeoutSeconds)) ZelRaise(ZEL_E_UNKNOWN, self);
        return ZEL_OK;
    });
}

ZEL_API int zelSemRelease(ZELSEM semaphore) {
    return ZelFrame(__func__, [&](const char* self) {
        ZelCheckArg(semaphore, self);
        Sem(semaphore)->release();
        return ZEL_OK;
    });
}

ZEL_API int zelSemWaitCount(ZELSEM semaphore, int* count) {
    return ZelFrame(__func__, [&](const char* self) {
        ZelCheckArg(semaphore, self);
        ZelCheckArg(count, self);
        *count = Sem(semaphore)->waitcount();
        return ZEL_OK;
    });
}
