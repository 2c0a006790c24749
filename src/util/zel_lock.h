#ifndef ZEL_UTIL_ZEL_LOCK_H
#define ZEL_UTIL_ZEL_LOCK_H

#include <new>

#include "frame/exception.h"
#include "zel/zel_sys.h"

// The optional critical section a list or keyed list owns. It guards nothing
// by itself: the container's users take it around their own sequences of
// calls. Without a lock, Lock and Unlock do nothing.
class CZelOptionalLock {
public:
    // Raises -10 with `function` when the lock cannot be had.
    CZelOptionalLock(int withLock, const char* function) : _pLock(nullptr) {
        if (!withLock) return;
        _pLock = new (std::nothrow) ZEL_CRITICAL_SECTION;
        if (!_pLock) ZelRaise(ZEL_E_NO_MEMORY, function);
        if (zelCriticalSectionInitialize(_pLock) != 0) {
            delete _pLock;
            _pLock = nullptr;
            ZelRaise(ZEL_E_NO_MEMORY, function);
        }
    }
    ~CZelOptionalLock() {
        if (_pLock) {
            zelCriticalSectionDestroy(_pLock);
            delete _pLock;
        }
    }
    CZelOptionalLock(const CZelOptionalLock&) = delete;
    CZelOptionalLock& operator=(const CZelOptionalLock&) = delete;

    void Lock() {
        if (_pLock) zelCriticalSectionEnter(_pLock);
    }
    void Unlock() {
        if (_pLock) zelCriticalSectionLeave(_pLock);
    }
    bool HasLock() const { return _pLock != nullptr; }

private:
    ZEL_CRITICAL_SECTION* _pLock;  // owned; null when the container has no lock
};

#endif
