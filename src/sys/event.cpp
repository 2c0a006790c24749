// Events with manual or automatic reset.
#include "sys/event.h"

#include <cerrno>
#include <new>

#include "sys/deadline.h"
#include "zel/zel_sys.h"

CZelEvent* CZelEvent::Create(int manualReset, int initiallySignaled) {
    CZelEvent* event = new (std::nothrow) CZelEvent(manualReset, initiallySignaled);
    if (!event) return nullptr;
    event->_ready = ZelInitMonotonicCond(&event->_cond) == 0;
    // _ready is false here, so the destructor leaves the unmade condition variable alone.
    if (!event->_ready) {
        delete event;
        return nullptr;
    }
    return event;
}

CZelEvent::~CZelEvent() {
    if (_ready) pthread_cond_destroy(&_cond);
}

int CZelEvent::_SetState(int state) {
    CZelLockGuard guard(_lock);
    int before = _signalled;
    _signalled = state;
    // Wakes every waiter to test the flag again; if that fails, the old state is put back.
    if (pthread_cond_broadcast(&_cond) != 0) {
        _signalled = before;
        return 0;
    }
    return 1;
}

int CZelEvent::Wait(unsigned timeoutMs) {
    CZelLockGuard guard(_lock);
    if (timeoutMs == ZEL_INFINITE) {
        while (_signalled != 1) {
            if (pthread_cond_wait(&_cond, _lock.Native()) != 0) return ZEL_WAIT_FAILED;
        }
    } else {
        // Taken once before the loop, so wakeups without a signal do not extend the wait.
        timespec deadline = ZelDeadlineAfterMs(timeoutMs);
        while (_signalled == 0) {
            int rc = pthread_cond_timedwait(&_cond, _lock.Native(), &deadline);
            // A flag set just as the time runs out still counts as signalled.
            if (rc == ETIMEDOUT && _signalled == 0) return ZEL_WAIT_TIMEOUT;
            if (rc != 0 && rc != ETIMEDOUT) return ZEL_WAIT_FAILED;
        }
    }
    // Still under the lock, so one Set lets at most one waiter of an automatic event through.
    if (!_manualReset) _signalled = 0;
    return ZEL_WAIT_SIGNALED;
}
