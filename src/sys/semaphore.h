#ifndef ZEL_SYS_SEMAPHORE_H
#define ZEL_SYS_SEMAPHORE_H

#include <pthread.h>

// A counting semaphore with a ceiling and a count of waiting threads.
// _count and _waiters change only under _lock.
class CZelSemaphore {
public:
    CZelSemaphore(int maximum, int initial);
    virtual ~CZelSemaphore();
    CZelSemaphore(const CZelSemaphore&) = delete;
    CZelSemaphore& operator=(const CZelSemaphore&) = delete;

    // 1 when a unit was taken within `seconds` (negative: without end), else 0.
    int acquire(int seconds);
    void release();
    // A snapshot, read without the lock.
    int waitcount() const { return __atomic_load_n(&_waiters, __ATOMIC_RELAXED); }

private:
    pthread_mutex_t _lock;
    pthread_cond_t _cond;
    int _count;
    int _maximum;
    int _initialised;
    int _waiters;
};

#endif
