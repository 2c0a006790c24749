#include "sys/semaphore.h"
#include "frame/exception.h"
#include "sys/deadline.h"

#include <cerrno>

CZelSemaphore::CZelSemaphore(int maximum, int initial) : _count(0), _maximum(0), _initialised(0), _waiters(0) {
    if (pthread_mutex_init(&_lock, nullptr) != 0) throw CZelException(ZEL_E_NO_MEMORY, "CZelSemaphore::CZelSemaphore");
    if (ZelInitMonotonicCond(&_cond) != 0) {
        pthread_mutex_destroy(&_lock);
        throw CZelException(ZEL_E_NO_MEMORY, "CZelSemaphore::CZelSemaphore");
    }
    _initialised = 1;
    _count = initial;
    _maximum = maximum;
}

CZelSemaphore::~CZelSemaphore() {
    if (!_initialised) return;
    while (waitcount() != 0) {
        pthread_mutex_lock(&_lock);
        pthread_cond_broadcast(&_cond);
        pthread_mutex_unlock(&_lock);
    }
    pthread_cond_destroy(&_cond);
    pthread_mutex_destroy(&_lock);
}

int CZelSemaphore::acquire(int seconds) {
    if (pthread_mutex_lock(&_lock) != 0) return 0;
    __atomic_add_fetch(&_waiters, 1, __ATOMIC_RELAXED);
    int taken = 0;
    if (seconds < 0) {
        while (_count <= 0) pthread_cond_wait(&_cond, &_lock);
        taken = 1;
    } else {
        // The deadline is in whole seconds, on the monotonic clock.
        timespec deadline;
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += seconds;
        deadline.tv_nsec = 0;
        for (;;) {
            if (_count > 0) {
                taken = 1;
                break;
            }
            if (pthread_cond_timedwait(&_cond, &_lock, &deadline) == ETIMEDOUT && _count <= 0) break;
        }
    }
    if (taken) --_count;
    __atomic_sub_fetch(&_waiters, 1, __ATOMIC_RELAXED);
    pthread_mutex_unlock(&_lock);
    return taken;
}

void CZelSemaphore::release() {
    pthread_mutex_lock(&_lock);
    if (_count < _maximum) ++_count;
    if (_count > 0) pthread_cond_signal(&_cond);
    pthread_mutex_unlock(&_lock);
}
