// liborvadpt.so, the adapter library: adapter names to type numbers (the
// resource manager knows the built-in and plug-in adapters) and the
// encoders. Every entry point runs through the engines' boundary.
#include <type_traits>

#include "common/boundary.h"
#include "orvadpt/encoders.h"
#include "orvrmgr/orvrmgr.h"
#include "zel/zel_engine.h"

using zelengine::EntryCall;

// `kind` is not used (libzel passes 2).
ZEL_ENGINE_ENTRY unsigned short GetAdptFromString(const char* name, int kind) {
    (void)kind;
    return EntryCall("GetAdptFromString", static_cast<unsigned short>(ZEL_ADAPTER_TYPE_NONE),
                     [&]() -> unsigned short { return RMGetAdapterType(name); });
}

// HEX gives a short table, BASE64 a long one; any other name -28 "Item
// requested does not exist" with a null table. The two other arguments are
// set to null when given.
ZEL_ENGINE_ENTRY int LoadEncoder(const char* name, void** ignored1, void** ignored2, const void** table) {
    return EntryCall("LoadEncoder", static_cast<int>(ZEL_E_EXCEPTION), [&]() -> int {
        if (ignored1) *ignored1 = nullptr;
        if (ignored2) *ignored2 = nullptr;
        if (!table) return ZEL_E_NULL_ARGUMENT;
        *table = zelengine::FindEncoderTable(name);
        return *table ? 0 : ZEL_E_NOT_FOUND;
    });
}

static_assert(std::is_same<decltype(&GetAdptFromString), ZEL_PFN_GetAdptFromString>::value, "names");
static_assert(std::is_same<decltype(&LoadEncoder), ZEL_PFN_LoadEncoder>::value, "encoders");
