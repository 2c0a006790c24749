#ifndef ZEL_SYS_LOCK_H
#define ZEL_SYS_LOCK_H

// The library's one way of guarding shared state: a CZelMutex, held for a
// scope by a CZelLockGuard. The guard takes anything with Lock and Unlock
// (a mutex, a container's optional lock, a list that owns one):
//
//     CZelLockGuard guard(_lock);  // say in a comment what _lock guards
//
// Knows no exception type: nothing here can fail once the mutex exists.

#include <pthread.h>

class CZelMutex {
public:
    // Constant-initialised, so a mutex at namespace scope is ready before
    // any initialiser of the library runs.
    constexpr CZelMutex() noexcept {}
    ~CZelMutex() { pthread_mutex_destroy(&_mutex); }
    CZelMutex(const CZelMutex&) = delete;
    CZelMutex& operator=(const CZelMutex&) = delete;

    void Lock() noexcept { pthread_mutex_lock(&_mutex); }
    void Unlock() noexcept { pthread_mutex_unlock(&_mutex); }
    // For waits on a condition variable.
    pthread_mutex_t* Native() noexcept { return &_mutex; }

private:
    pthread_mutex_t _mutex = PTHREAD_MUTEX_INITIALIZER;
};

template <class L>
class CZelLockGuard {
public:
    explicit CZelLockGuard(L& lock) : _lock(lock) { _lock.Lock(); }
    ~CZelLockGuard() { _lock.Unlock(); }
    CZelLockGuard(const CZelLockGuard&) = delete;
    CZelLockGuard& operator=(const CZelLockGuard&) = delete;

private:
    L& _lock;
};

#endif
