// Exported adapter-collection functions.
#include "adapter/adapt_coll.h"
#include "adapter/connection.h"
#include "frame/frame.h"
#include "zel/zel_adapter.h"

namespace {
CZelAdaptColl& CollOf(ZELOBJ* collection, const char* function) {
    return ZelHandle<CZelAdaptColl>(collection, ZEL_TYPE_ADAPTCOLL, function);
}
}  // namespace

ZEL_API int zelAdaptCollCreate(ZELOBJ** collection) {
    return ZelFrame(__func__, [&](const char* self) {
        ZelCheckArg(collection, self);
        *collection = ZelToHandle(new CZelAdaptColl());
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptCollDestroy(ZELOBJ* collection) {
    return ZelFrame(__func__, [&](const char* self) {
        delete &CollOf(collection, self);
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptCollAddAdapt(ZELOBJ* collection, ZELOBJ* adapter) {
    return ZelFrame(__func__, [&](const char* self) {
        CZelAdaptColl& c = CollOf(collection, self);
        ZelCheckHandle(adapter, ZEL_TYPE_ADAPTER, self);
        c.AddAdapt(ZelAdapterOf(*ZelObject(adapter)));
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptCollEmpty(ZELOBJ* collection) {
    return ZelFrame(__func__, [&](const char* self) {
        CollOf(collection, self).Empty();
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptCollGotoFirst(ZELOBJ* collection) {
    return ZelFrame(__func__, [&](const char* self) {
        CollOf(collection, self).GotoFirst();
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptCollGetNext(ZELOBJ* collection, ZELOBJ** adapter) {
    return ZelFrame(__func__, [&](const char* self) {
        CZelAdaptColl& c = CollOf(collection, self);
        ZelCheckArg(adapter, self);
        *adapter = ZelAdapterHandle(*c.GetNext());
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptCollIsEnd(ZELOBJ* collection, int* isEnd) {
    return ZelFrame(__func__, [&](const char* self) {
        CZelAdaptColl& c = CollOf(collection, self);
        ZelCheckArg(isEnd, self);
        *isEnd = c.IsEnd();
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptCollGetCount(ZELOBJ* collection, int* count) {
    return ZelFrame(__func__, [&](const char* self) {
        CZelAdaptColl& c = CollOf(collection, self);
        ZelCheckArg(count, self);
        *count = c.GetCount();
        return ZEL_OK;
    });
}
