#ifndef ZEL_UTIL_ZEL_LOCK_H
#define ZEL_UTIL_ZEL_LOCK_H

#include <new>

#include "frame/exception.h"
#include "sys/lock.h"

// The optional lock a list or keyed list owns. It guards nothing by itself:
// the container's users take it around their own sequences of calls, with
// the one lock guard:
//
//     CZelLockGuard guard(list);  // list.Lock() ... list.Unlock()
//
// Without a lock, Lock and Unlock do nothing.
class CZelOptionalLock {
public:
    // Raises -10 with `function` when the lock cannot be had.
    CZelOptionalLock(int withLock, const char* function) : _pLock(nullptr) {
        if (!withLock) return;
        _pLock = new (std::nothrow) CZelMutex;
        if (!_pLock) ZelRaise(ZEL_E_NO_MEMORY, function);
    }
    ~CZelOptionalLock() { delete _pLock; }
    CZelOptionalLock(const CZelOptionalLock&) = delete;
    CZelOptionalLock& operator=(const CZelOptionalLock&) = delete;

    void Lock() {
        if (_pLock) _pLock->Lock();
    }
    void Unlock() {
        if (_pLock) _pLock->Unlock();
    }
    bool HasLock() const { return _pLock != nullptr; }

private:
    CZelMutex* _pLock;  // owned; null when the container has no lock
};

#endif
