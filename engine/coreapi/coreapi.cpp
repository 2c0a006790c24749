// libcoreapi.so: the value of a debug display item, fetched from what the
// engine keeps beside the context of a debug run (common/debug_data.h).
#include <type_traits>

#include "common/boundary.h"
#include "common/debug_data.h"
#include "zel/zel_engine.h"

ZEL_ENGINE_ENTRY int GetData(void* context, struct tagDisplayData* item) {
    return zelengine::EntryCall("GetData", static_cast<int>(ZEL_E_FAILED), [&]() -> int {
        if (!context || !item) return ZEL_E_NULL_ARGUMENT;
        return zelengine::FillDebugData(context, item);
    });
}

static_assert(std::is_same<decltype(&GetData), ZEL_PFN_GetData>::value, "GetData");
