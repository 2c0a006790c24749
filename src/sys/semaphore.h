#ifndef ZEL_SYS_SEMAPHORE_H
#define ZEL_SYS_SEMAPHORE_H

#include <pthread.h>

#include "sys/lock.h"

// A counting semaphore with a ceiling and a count of waiting threads.
// _count and _waiters change only under _lock.
class CZelSemaphore {
public:
    // Null when the platform cannot make one.
    static CZelSemaphore* Create(int maximum, int initial);
    virtual ~CZelSemaphore();
    CZelSemaphore(const CZelSemaphore&) = delete;
    CZelSemaphore& operator=(const CZelSemaphore&) = delete;

    // 1 when a unit was taken within `seconds` (negative: without end), else 0.
    int acquire(int seconds);
    void release();
    // A snapshot, read without the lock.
    int waitcount() const { return __atomic_load_n(&_waiters, __ATOMIC_RELAXED); }

private:
    CZelSemaphore(int maximum, int initial)
        : _count(initial), _maximum(maximum), _initialised(0), _waiters(0) {}

    CZelMutex _lock;  // guards _count and _waiters
    pthread_cond_t _cond;
    int _count;
    int _maximum;
    int _initialised;  // _cond was made
    int _waiters;
};

#endif
