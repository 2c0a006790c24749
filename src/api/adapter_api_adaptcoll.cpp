// Exported adapter-collection functions.
#include "adapter/adapt_coll.h"
#include "adapter/connection.h"
#include "frame/frame.h"
#include "zel/zel_adapter.h"

namespace {
// The object behind a handle that has passed its check.
CZelAdaptColl& CollOf(ZELOBJ* collection) { return ZelObjectAs<CZelAdaptColl>(collection); }
}  // namespace

ZEL_API int zelAdaptCollCreate(ZELOBJ** collection) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        // Tested before the allocation, so that a refused call leaves no collection behind that
        // nobody holds a handle to.
        ZEL_CHECK_ARG(collection);
        *collection = ZelToHandle(new CZelAdaptColl());
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptCollDestroy(ZELOBJ* collection) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(collection, ZEL_TYPE_ADAPTCOLL);
        // CollOf yields the object itself, so its address is what gets deleted. The handle must
        // not be used after this.
        delete &CollOf(collection);
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptCollAddAdapt(ZELOBJ* collection, ZELOBJ* adapter) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(collection, ZEL_TYPE_ADAPTCOLL);
        CZelAdaptColl& c = CollOf(collection);
        // The handles are checked in parameter order, so when both are bad it is the collection's
        // failure that is reported.
        ZEL_CHECK_HANDLE(adapter, ZEL_TYPE_ADAPTER);
        c.AddAdapt(ZelAdapterOf(*ZelObject(adapter)));
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptCollEmpty(ZELOBJ* collection) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(collection, ZEL_TYPE_ADAPTCOLL);
        CollOf(collection).Empty();
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptCollGotoFirst(ZELOBJ* collection) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(collection, ZEL_TYPE_ADAPTCOLL);
        CollOf(collection).GotoFirst();
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptCollGetNext(ZELOBJ* collection, ZELOBJ** adapter) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(collection, ZEL_TYPE_ADAPTCOLL);
        CZelAdaptColl& c = CollOf(collection);
        // Tested ahead of GetNext, so that a null out-pointer is turned down before the collection
        // is asked for its next adapter.
        ZEL_CHECK_ARG(adapter);
        *adapter = ZelAdapterHandle(*c.GetNext());
        return ZEL_OK;
    });
}

// The answer travels through the out-parameter, which leaves the return value to the status alone:
// an end that is not reached cannot be mistaken for a failure.
ZEL_API int zelAdaptCollIsEnd(ZELOBJ* collection, int* isEnd) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(collection, ZEL_TYPE_ADAPTCOLL);
        CZelAdaptColl& c = CollOf(collection);
        ZEL_CHECK_ARG(isEnd);
        *isEnd = c.IsEnd();
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptCollGetCount(ZELOBJ* collection, int* count) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(collection, ZEL_TYPE_ADAPTCOLL);
        CZelAdaptColl& c = CollOf(collection);
        // The count is written only after both checks; on a refused call the caller's variable
        // keeps its old value.
        ZEL_CHECK_ARG(count);
        *count = c.GetCount();
        return ZEL_OK;
    });
}
