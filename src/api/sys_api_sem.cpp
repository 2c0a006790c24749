// Exported semaphore functions.
#include "frame/frame.h"
#include "sys/semaphore.h"
#include "zel/zel_sys.h"

namespace {
// The handle is the semaphore's address under another type, so a null test is all that the callers
// below can check.
CZelSemaphore* Sem(ZELSEM handle) { return reinterpret_cast<CZelSemaphore*>(handle); }
}  // namespace

ZEL_API int zelSemCreate(ZELSEM* semaphore, int maximum, int initial) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_ARG(semaphore);
        CZelSemaphore* made = CZelSemaphore::Create(maximum, initial);
        // Create reports failure by returning null. The caller's variable is written after this
        // test, so it keeps its old value when creation fails.
        if (!made) return self.Fail(ZEL_E_NO_MEMORY);
        *semaphore = reinterpret_cast<ZELSEM>(made);
        return ZEL_OK;
    });
}

ZEL_API int zelSemDestroy(ZELSEM semaphore) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_ARG(semaphore);
        delete Sem(semaphore);
        return ZEL_OK;
    });
}

ZEL_API int zelSemAcquire(ZELSEM semaphore, int timeoutSeconds) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_ARG(semaphore);
        // A false result from acquire, whatever its cause, is reported as ZEL_E_UNKNOWN.
        if (!Sem(semaphore)->acquire(timeoutSeconds)) return self.Fail(ZEL_E_UNKNOWN);
        return ZEL_OK;
    });
}

ZEL_API int zelSemRelease(ZELSEM semaphore) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_ARG(semaphore);
        Sem(semaphore)->release();
        return ZEL_OK;
    });
}

ZEL_API int zelSemWaitCount(ZELSEM semaphore, int* count) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_ARG(semaphore);
        // Both pointers are checked before the semaphore is asked, so a failed call leaves *count
        // unwritten.
        ZEL_CHECK_ARG(count);
        *count = Sem(semaphore)->waitcount();
        return ZEL_OK;
    });
}
