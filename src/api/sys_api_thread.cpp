// Exported thread, id, sleep, critical-section and once functions. They
// return the platform's results and leave the last error alone.
#include "sys/thread.h"
#include "zel/zel_sys.h"

ZEL_API int zelThreadCreate(void* (*start)(void*), void* argument, int* flags, ZEL_THREAD_ATTRIBUTES* attributes,
                            ZELTHREAD* id) {
    return ZelSysThreadCreate(start, argument, flags, attributes, id);
}

// Suspending and resuming another thread is not offered by the platform.
ZEL_API int zelThreadSuspend(ZELTHREAD, unsigned* count) {
    if (count) *count = 0;
    return -1;
}

// Clears the count and fails in the same way as zelThreadSuspend, so a caller never reads an unset
// count.
ZEL_API int zelThreadResume(ZELTHREAD, unsigned* count) {
    if (count) *count = 0;
    return -1;
}

ZEL_API int zelThreadJoin(ZELTHREAD thread, void*, void** result) {
    // Cleared before the join, so *result is null when the join fails as well as when the thread
    // returned null.
    if (result) *result = nullptr;
    void* value = nullptr;
    int rc = pthread_join(thread, &value);
    if (rc == 0 && value && result) *result = value;
    return rc;
}

ZEL_API int zelThreadDetach(ZELTHREAD thread) { return pthread_detach(thread); }
// Does not return; a later join on this thread receives `value`.
ZEL_API void zelThreadExit(void* value) { pthread_exit(value); }
ZEL_API ZELTHREAD zelThreadSelf(void) { return ZelSysThreadId(); }
ZEL_API ZELTHREAD zelThreadId(void) { return ZelSysThreadId(); }
ZEL_API int zelProcessId(void) { return ZelSysProcessId(); }
ZEL_API int zelSleep(int milliseconds) { return ZelSysSleep(milliseconds); }

ZEL_API int zelCriticalSectionInitialize(ZEL_CRITICAL_SECTION* section) {
    // The comma operator drops the pthread result, so a non-null section gives 0. Null attributes
    // make a mutex of the default type, so the owner must not count on being able to lock it a
    // second time.
    return section ? (pthread_mutex_init(section, nullptr), 0) : -1;
}
ZEL_API int zelCriticalSectionEnter(ZEL_CRITICAL_SECTION* section) {
    return section ? (pthread_mutex_lock(section), 0) : -1;
}
ZEL_API int zelCriticalSectionLeave(ZEL_CRITICAL_SECTION* section) {
    return section ? (pthread_mutex_unlock(section), 0) : -1;
}
ZEL_API int zelCriticalSectionDestroy(ZEL_CRITICAL_SECTION* section) {
    return section ? (pthread_mutex_destroy(section), 0) : -1;
}

// `once` must start out as PTHREAD_ONCE_INIT. Threads that arrive while `init` is running wait
// until it has returned.
ZEL_API int zelThreadOnce(ZEL_ONCE* once, void (*init)(void)) { return pthread_once(once, init); }
