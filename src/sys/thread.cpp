// Threads, ids, sleep, critical sections and once control.
#include "frame/modules.h"
#include "zel/zel_sys.h"

#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

const int LLDEFAULT = RTLD_LAZY;
const int LLDONTRESOLVE = RTLD_LAZY;

void zel_init_zel_thrd() {}
void zel_fini_zel_thrd() {}

ZEL_API int zelThreadCreate(void* (*start)(void*), void* argument, int* flags, ZEL_THREAD_ATTRIBUTES* attributes,
                            ZELTHREAD* id) {
    if (id) *id = 0;
    pthread_attr_t local;
    pthread_attr_t* attr = nullptr;
    bool owned = false;
    if (flags) {
        if (attributes && attributes->attributes) {
            attr = attributes->attributes;
        } else if (pthread_attr_init(&local) == 0) {
            attr = &local;
            owned = true;
        }
    }
    if (owned) {
        if (*flags & ZEL_THREAD_SCOPE_SYSTEM) pthread_attr_setscope(attr, PTHREAD_SCOPE_SYSTEM);
        if (*flags & ZEL_THREAD_DETACHED) pthread_attr_setdetachstate(attr, PTHREAD_CREATE_DETACHED);
        if (attributes && attributes->stackSize) pthread_attr_setstacksize(attr, attributes->stackSize);
    }
    pthread_t thread;
    int rc = pthread_create(&thread, attr, start, argument);
    if (rc == 0) {
        int state = PTHREAD_CREATE_JOINABLE;
        if (attr) pthread_attr_getdetachstate(attr, &state);
        if (id && state != PTHREAD_CREATE_DETACHED) *id = thread;
    }
    if (owned) pthread_attr_destroy(attr);
    return rc;
}

ZEL_API int zelThreadSuspend(ZELTHREAD, unsigned* count) {
    if (count) *count = 0;
    return -1;
}

ZEL_API int zelThreadResume(ZELTHREAD, unsigned* count) {
    if (count) *count = 0;
    return -1;
}

ZEL_API int zelThreadJoin(ZELTHREAD thread, void*, void** result) {
    if (result) *result = nullptr;
    void* value = nullptr;
    int rc = pthread_join(thread, &value);
    if (rc == 0 && value && result) *result = value;
    return rc;
}

ZEL_API int zelThreadDetach(ZELTHREAD thread) { return pthread_detach(thread); }
ZEL_API void zelThreadExit(void* value) { pthread_exit(value); }
ZEL_API ZELTHREAD zelThreadSelf(void) { return pthread_self(); }
ZEL_API ZELTHREAD zelThreadId(void) { return pthread_self(); }
ZEL_API int zelProcessId(void) { return static_cast<int>(getpid()); }

ZEL_API int zelSleep(int milliseconds) {
    return poll(nullptr, 0, milliseconds < 0 ? -1 : milliseconds) < 0 ? -1 : 0;
}

ZEL_API int zelCriticalSectionInitialize(ZEL_CRITICAL_SECTION* section) {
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

ZEL_API int zelThreadOnce(ZEL_ONCE* once, void (*init)(void)) { return pthread_once(once, init); }
