// Threads and sleeping.
#include "sys/thread.h"

#include <poll.h>

int ZelSysThreadCreate(void* (*start)(void*), void* argument, const int* flags,
                       const ZEL_THREAD_ATTRIBUTES* attributes, ZELTHREAD* id) {
    if (id) *id = 0;
    pthread_attr_t local;
    pthread_attr_t* attr = nullptr;
    bool owned = false;
    // A caller's own attribute object takes precedence over the flag bits and the stack size, and
    // is not destroyed here. If pthread_attr_init fails, attr stays null and the defaults apply.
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
        // Read back from attr, since a caller's object may ask for a detached thread whatever the
        // flags say.
        if (attr) pthread_attr_getdetachstate(attr, &state);
        // The id of a detached thread may be stale as soon as that thread ends, so it is not
        // handed out.
        if (id && state != PTHREAD_CREATE_DETACHED) *id = thread;
    }
    if (owned) pthread_attr_destroy(attr);
    return rc;
}

// With no descriptors poll does nothing but wait; negative values become -1, its endless wait.
int ZelSysSleep(int milliseconds) { return poll(nullptr, 0, milliseconds < 0 ? -1 : milliseconds) < 0 ? -1 : 0; }
