#ifndef ZEL_SYS_DEADLINE_H
#define ZEL_SYS_DEADLINE_H

#include <pthread.h>
#include <time.h>

// Condition variables of the library wait on the monotonic clock, so that
// changing the wall clock neither shortens nor lengthens a timed wait.
inline int ZelInitMonotonicCond(pthread_cond_t* cond) {
    pthread_condattr_t attr;
    int rc = pthread_condattr_init(&attr);
    if (rc) return rc;
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    rc = pthread_cond_init(cond, &attr);
    pthread_condattr_destroy(&attr);
    return rc;
}

// Now on the monotonic clock plus `ms` milliseconds, nanoseconds below 1 s.
inline timespec ZelDeadlineAfterMs(unsigned ms) {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_sec += ms / 1000;
    t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

#endif
