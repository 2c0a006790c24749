#ifndef ZEL_SYS_EVENT_H
#define ZEL_SYS_EVENT_H

// An event with manual or automatic reset: a flag that threads wait for.
// _signalled changes only under _lock.

#include <pthread.h>

#include "sys/lock.h"

class CZelEvent {
public:
    // Null when the platform cannot make one.
    static CZelEvent* Create(int manualReset, int initiallySignaled);
    ~CZelEvent();
    CZelEvent(const CZelEvent&) = delete;
    CZelEvent& operator=(const CZelEvent&) = delete;

    // 1 done, 0 failed.
    int Set() { return _SetState(1); }
    int Reset() { return _SetState(0); }
    // 1 signalled, 2 timed out, -1 failed (the ZEL_WAIT_* codes); a timeout
    // of ZEL_INFINITE waits without end. An automatic event is reset by the
    // wait that sees it signalled.
    int Wait(unsigned timeoutMs);

private:
    CZelEvent(int manualReset, int initiallySignaled)
        : _ready(false), _signalled(initiallySignaled ? 1 : 0), _manualReset(manualReset) {}
    int _SetState(int state);

    CZelMutex _lock;  // guards _signalled
    pthread_cond_t _cond;
    bool _ready;      // _cond was made
    int _signalled;   // 1 signalled, 0 not
    int _manualReset;
};

#endif
