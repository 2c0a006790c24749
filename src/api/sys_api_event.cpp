// Exported event functions. They leave the last error alone.
#include "sys/event.h"
#include "zel/zel_sys.h"

namespace {
// A handle is the object's address under another type, so nothing is looked up or checked here.
CZelEvent* Event(ZELEVENT handle) { return reinterpret_cast<CZelEvent*>(handle); }
}  // namespace

ZEL_API ZELEVENT zelEventCreate(void*, int manualReset, int initiallySignaled) {
    return reinterpret_cast<ZELEVENT>(CZelEvent::Create(manualReset, initiallySignaled));
}

// Deleting a null pointer does nothing, so a null handle also returns 0.
ZEL_API int zelEventClose(ZELEVENT event) {
    delete Event(event);
    return 0;
}

ZEL_API int zelEventSet(ZELEVENT event) { return event ? Event(event)->Set() : 0; }
ZEL_API int zelEventReset(ZELEVENT event) { return event ? Event(event)->Reset() : 0; }

// A null handle must not reach Wait; it yields ZEL_WAIT_FAILED.
ZEL_API int zelWaitForSingleObject(ZELEVENT event, unsigned timeoutMs) {
    return event ? Event(event)->Wait(timeoutMs) : ZEL_WAIT_FAILED;
}
