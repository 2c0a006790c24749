// libcoreapi.so: the value of a debug display item. Debugging is not
// available yet; GetData fails cleanly.
#include "common/boundary.h"
#include "zel/zel_engine.h"

ZEL_ENGINE_ENTRY int GetData(void* context, struct tagDisplayData* item) {
    return zelengine::EntryCall("GetData", static_cast<int>(ZEL_E_NOT_SUPPORTED), [&]() -> int {
        (void)context;
        if (!item) return ZEL_E_NULL_ARGUMENT;
        return ZEL_E_NOT_SUPPORTED;
    });
}
