// Events with manual or automatic reset.
#include "sys/deadline.h"
#include "zel/zel_sys.h"

#include <cerrno>
#include <new>

struct ZEL_EVENT_ {
    ZEL_CRITICAL_SECTION lock;  // guards state
    pthread_cond_t cond;
    int state;        // 1 signalled, 0 not
    int manualReset;
};

ZEL_API ZELEVENT zelEventCreate(void*, int manualReset, int initiallySignaled) {
    ZELEVENT event = new (std::nothrow) ZEL_EVENT_;
    if (!event) return nullptr;
    if (pthread_mutex_init(&event->lock, nullptr) != 0) {
        delete event;
        return nullptr;
    }
    if (ZelInitMonotonicCond(&event->cond) != 0) {
        pthread_mutex_destroy(&event->lock);
        delete event;
        return nullptr;
    }
    event->state = initiallySignaled ? 1 : 0;
    event->manualReset = manualReset;
    return event;
}

ZEL_API int zelEventClose(ZELEVENT event) {
    if (!event) return 0;
    pthread_cond_destroy(&event->cond);
    pthread_mutex_destroy(&event->lock);
    delete event;
    return 0;
}

namespace {
int SetState(ZELEVENT event, int state) {
    if (!event) return 0;
    pthread_mutex_lock(&event->lock);
    int before = event->state;
    event->state = state;
    int ok = 1;
    if (pthread_cond_broadcast(&event->cond) != 0) {
        event->state = before;
        ok = 0;
    }
    pthread_mutex_unlock(&event->lock);
    return ok;
}
}  // namespace

ZEL_API int zelEventSet(ZELEVENT event) { return SetState(event, 1); }
ZEL_API int zelEventReset(ZELEVENT event) { return SetState(event, 0); }

ZEL_API int zelWaitForSingleObject(ZELEVENT event, unsigned timeoutMs) {
    if (!event) return ZEL_WAIT_FAILED;
    pthread_mutex_lock(&event->lock);
    if (timeoutMs == ZEL_INFINITE) {
        while (event->state != 1) {
            if (pthread_cond_wait(&event->cond, &event->lock) != 0) {
                pthread_mutex_unlock(&event->lock);
                return ZEL_WAIT_FAILED;
            }
        }
    } else {
        timespec deadline = ZelDeadlineAfterMs(timeoutMs);
        while (event->state == 0) {
            int rc = pthread_cond_timedwait(&event->cond, &event->lock, &deadline);
            if (rc == ETIMEDOUT && event->state == 0) {
                pthread_mutex_unlock(&event->lock);
                return ZEL_WAIT_TIMEOUT;
            }
            if (rc != 0 && rc != ETIMEDOUT) {
                pthread_mutex_unlock(&event->lock);
                return ZEL_WAIT_FAILED;
            }
        }
    }
    if (!event->manualReset) event->state = 0;
    pthread_mutex_unlock(&event->lock);
    return ZEL_WAIT_SIGNALED;
}
