#ifndef ZEL_MAP_GUARD_H
#define ZEL_MAP_GUARD_H

// Scope holders for the locks of this subsystem: a list's own lock
// (anything with Lock and Unlock) and a critical section.

#include "zel/zel_sys.h"

template <class L>
class CZelLockGuard {
public:
    explicit CZelLockGuard(L& lockable) : _lockable(lockable) { _lockable.Lock(); }
    ~CZelLockGuard() { _lockable.Unlock(); }
    CZelLockGuard(const CZelLockGuard&) = delete;
    CZelLockGuard& operator=(const CZelLockGuard&) = delete;

private:
    L& _lockable;
};

class CZelSectionLock {
public:
    explicit CZelSectionLock(ZEL_CRITICAL_SECTION& section) : _section(section) { zelCriticalSectionEnter(&_section); }
    ~CZelSectionLock() { zelCriticalSectionLeave(&_section); }
    CZelSectionLock(const CZelSectionLock&) = delete;
    CZelSectionLock& operator=(const CZelSectionLock&) = delete;

private:
    ZEL_CRITICAL_SECTION& _section;
};

#endif
