/*
 * Lets threads take and give back counted units, blocking on a condition variable while none is
 * left. acquire takes a unit under _lock and release returns one and wakes a waiter. Create yields
 * either an object with a working condition or null.
 */
#include "sys/semaphore.h"

#include <cerrno>
#include <new>

#include "sys/deadline.h"

CZelSemaphore* CZelSemaphore::Create(int maximum, int initial) {
    CZelSemaphore* semaphore = new (std::nothrow) CZelSemaphore(maximum, initial);
    if (!semaphore) return nullptr;
    semaphore->_initialised = ZelInitMonotonicCond(&semaphore->_cond) == 0 ? 1 : 0;
    if (!semaphore->_initialised) {
        delete semaphore;
        return nullptr;
    }
    return semaphore;
}

CZelSemaphore::~CZelSemaphore() {
    if (!_initialised) return;
    while (waitcount() != 0) {
        CZelLockGuard guard(_lock);
        pthread_cond_broadcast(&_cond);
    }
    pthread_cond_destroy(&_cond);
}

int CZelSemaphore::acquire(int seconds) {
    CZelLockGuard guard(_lock);
    __atomic_add_fetch(&_waiters, 1, __ATOMIC_RELAXED);
    int taken = 0;
    if (seconds < 0) {
        while (_count <= 0) pthread_cond_wait(&_cond, _lock.Native());
        taken = 1;
    } else {
        // The deadline is in whole seconds, on the monotonic clock.
        timespec deadline;
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += seconds;
        // Dropping the fraction shortens the wait: 2 seconds asked for at 100.7 end at 102.0,
        // after 1.3. With 0 the deadline has already passed, so only a unit at hand is taken.
        deadline.tv_nsec = 0;
        for (;;) {
            if (_count > 0) {
                taken = 1;
                break;
            }
            // A unit released just as the time runs out is still taken, because the count is
            // checked again.
            if (pthread_cond_timedwait(&_cond, _lock.Native(), &deadline) == ETIMEDOUT && _count <= 0) break;
        }
    }
    if (taken) --_count;
    __atomic_sub_fetch(&_waiters, 1, __ATOMIC_RELAXED);
    return taken;
}

void CZelSemaphore::release() {
    CZelLockGuard guard(_lock);
    // At the ceiling a release adds nothing: with maximum 1 and count 1 the count stays 1.
    if (_count < _maximum) ++_count;
    if (_count > 0) pthread_cond_signal(&_cond);
}
