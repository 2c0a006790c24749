// Exported adapter functions: creating a user adapter, driving its work, and
// its streams, data objects and external data handler.
#include "adapter/user_adapter.h"
#include "frame/frame.h"
#include "map/card.h"
#include "zel/zel_adapter.h"

namespace {
// The object behind a handle that has passed its check.
CZelAdapter& AdapterOf(ZELOBJ* adapter) { return ZelObjectAs<CZelAdapter>(adapter); }
}  // namespace

// The table is not checked here. An adapter with a null table is made all the same and raises -33
// when one of its forwarded operations is called.
ZEL_API int zelAdapterCreate(ZELOBJ** adapter, ZELOBJ* card, ZEL_ADAPTER_VTABLE* table) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_ARG(adapter);
        // Both checks come before the allocation, so that a refused call leaves no adapter behind.
        ZEL_CHECK_HANDLE(card, ZEL_TYPE_CARD);
        CZelCard& c = ZelObjectAs<CZelCard>(card);
        *adapter = ZelToHandle(new CZelUserAdapter(c, table));
        return ZEL_OK;
    });
}

// The return value tells only whether the call went through; the comparison itself is in the
// out-parameter. For a user adapter a negative return of the writer's function does not show up in
// either, since CompareWatches ignores it.
ZEL_API int zelAdaptCompareWatches(ZELOBJ* adapter, ZELOBJ* other, int* result) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(adapter, ZEL_TYPE_ADAPTER);
        CZelAdapter& a = AdapterOf(adapter);
        ZEL_CHECK_HANDLE(other, ZEL_TYPE_ADAPTER);
        CZelAdapter& o = AdapterOf(other);
        // Tested before the comparison, so that the writer's function does not run when there is
        // nowhere to put its answer.
        ZEL_CHECK_ARG(result);
        *result = a.CompareWatches(o);
        return ZEL_OK;
    });
}

// Takes the same path as zelAdaptCompareWatches, but ends in the table's CompareResources entry;
// its return value is ignored there too.
ZEL_API int zelAdaptCompareResources(ZELOBJ* adapter, ZELOBJ* other, int* result) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(adapter, ZEL_TYPE_ADAPTER);
        CZelAdapter& a = AdapterOf(adapter);
        ZEL_CHECK_HANDLE(other, ZEL_TYPE_ADAPTER);
        CZelAdapter& o = AdapterOf(other);
        ZEL_CHECK_ARG(result);
        *result = a.CompareResources(o);
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptGet(ZELOBJ* adapter, ZELOBJ* connection) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(adapter, ZEL_TYPE_ADAPTER);
        // The adapter's own result is passed on: a writer's function that returns 2 gives 2 here,
        // where zelAdaptPut would give ZEL_OK. The connection's type is not checked, as the
        // adapter takes it as a plain CZelBase.
        return AdapterOf(adapter).Get(ZelObject(connection));
    });
}

ZEL_API int zelAdaptPut(ZELOBJ* adapter, ZELOBJ* connection) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(adapter, ZEL_TYPE_ADAPTER);
        // Only failure is told apart: a negative result is raised inside Put, and a result of 0 or
        // more becomes ZEL_OK.
        AdapterOf(adapter).Put(ZelObject(connection));
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptBeginTransaction(ZELOBJ* adapter, ZELOBJ* connection) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(adapter, ZEL_TYPE_ADAPTER);
        // As in zelAdaptPut, a positive result of the writer's function does not reach the caller.
        AdapterOf(adapter).BeginTransaction(ZelObject(connection));
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptEndTransaction(ZELOBJ* adapter, ZELOBJ* connection, int value) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(adapter, ZEL_TYPE_ADAPTER);
        // The value goes to the writer's function unchanged; neither this layer nor
        // CZelUserAdapter reads a meaning into it.
        AdapterOf(adapter).EndTransaction(ZelObject(connection), value);
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptListen(ZELOBJ* adapter, ZELOBJ* connection) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(adapter, ZEL_TYPE_ADAPTER);
        // Like zelAdaptGet, hands back the result itself, so a caller must take values above 0 as
        // success too.
        return AdapterOf(adapter).Listen(ZelObject(connection));
    });
}

ZEL_API int zelAdaptValidateProperties(ZELOBJ* adapter) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(adapter, ZEL_TYPE_ADAPTER);
        // The result needs no test here: for a user adapter a negative one has left as a raised
        // error before the next line.
        AdapterOf(adapter).ValidateProperties();
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptValidateConnection(ZELOBJ* adapter, ZELOBJ* connection) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(adapter, ZEL_TYPE_ADAPTER);
        // A user adapter gives back -13 as an ordinary return value for a connection that does not
        // fit, so it arrives here without being raised. Replacing this with a plain ZEL_OK, as in
        // zelAdaptPut, would hide that answer.
        return AdapterOf(adapter).ValidateConnection(ZelObject(connection));
    });
}

ZEL_API int zelAdaptCompareConnection(ZELOBJ* adapter, ZELOBJ* connection, int* result) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(adapter, ZEL_TYPE_ADAPTER);
        CZelAdapter& a = AdapterOf(adapter);
        // Checked for its type, unlike in zelAdaptGet, because CompareConnection takes a
        // CZelConnection and the cast below relies on the object being one.
        ZEL_CHECK_HANDLE(connection, ZEL_TYPE_CONNECTION);
        CZelConnection& c = ZelObjectAs<CZelConnection>(connection);
        ZEL_CHECK_ARG(result);
        *result = a.CompareConnection(c);
        return ZEL_OK;
    });
}

// Makes no new card: the handle stands for the card the adapter already works with.
ZEL_API int zelAdaptGetCardObject(ZELOBJ* adapter, ZELOBJ** card) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(adapter, ZEL_TYPE_ADAPTER);
        CZelAdapter& a = AdapterOf(adapter);
        ZEL_CHECK_ARG(card);
        *card = ZelToHandle(a.GetCard());
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptGetBusyCount(ZELOBJ* adapter, int* count) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(adapter, ZEL_TYPE_ADAPTER);
        CZelAdapter& a = AdapterOf(adapter);
        ZEL_CHECK_ARG(count);
        *count = a.GetBusyCount();
        return ZEL_OK;
    });
}

// Nothing is remembered at this level; the adapter is asked for its stream anew on each call.
ZEL_API int zelAdaptGetInputStreamObject(ZELOBJ* adapter, ZELOBJ** stream) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(adapter, ZEL_TYPE_ADAPTER);
        CZelAdapter& a = AdapterOf(adapter);
        ZEL_CHECK_ARG(stream);
        *stream = ZelToHandle(a.GetInputStream());
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptGetOutputStreamObject(ZELOBJ* adapter, ZELOBJ** stream) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(adapter, ZEL_TYPE_ADAPTER);
        CZelAdapter& a = AdapterOf(adapter);
        ZEL_CHECK_ARG(stream);
        *stream = ZelToHandle(a.GetOutputStream());
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptSetExternalDataHandler(ZELOBJ* adapter, void* handler) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(adapter, ZEL_TYPE_ADAPTER);
        CZelAdapter& a = AdapterOf(adapter);
        // A null handler is refused, so this function cannot be used to clear a handler that was
        // set earlier.
        ZEL_CHECK_ARG(handler);
        a.SetExtDataHandler(handler);
        return ZEL_OK;
    });
}

// The handler is an opaque pointer: it is returned as the adapter gives it, with no conversion to
// a handle.
ZEL_API int zelAdaptGetExternalDataHandler(ZELOBJ* adapter, void** handler) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(adapter, ZEL_TYPE_ADAPTER);
        CZelAdapter& a = AdapterOf(adapter);
        ZEL_CHECK_ARG(handler);
        *handler = a.GetExtDataHandler();
        return ZEL_OK;
    });
}

// The yes or no goes to the out-parameter, so that a no stays distinct from a failed call.
ZEL_API int zelAdaptCanSetInputDataObject(ZELOBJ* adapter, int* can) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(adapter, ZEL_TYPE_ADAPTER);
        CZelAdapter& a = AdapterOf(adapter);
        ZEL_CHECK_ARG(can);
        *can = a.CanSetInputDataObject();
        return ZEL_OK;
    });
}

// The data object is a raw pointer and not one of the library's handles, which is why no
// ZelToHandle appears here.
ZEL_API int zelAdaptGetInputDataObject(ZELOBJ* adapter, void** object) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(adapter, ZEL_TYPE_ADAPTER);
        CZelAdapter& a = AdapterOf(adapter);
        ZEL_CHECK_ARG(object);
        *object = a.GetInputDataObject();
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptSetInputDataObject(ZELOBJ* adapter, void* object) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(adapter, ZEL_TYPE_ADAPTER);
        CZelAdapter& a = AdapterOf(adapter);
        // Null is refused, so an input object can be replaced through this function but not taken
        // away.
        ZEL_CHECK_ARG(object);
        a.SetInputDataObject(object);
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptCanGetOutputDataObject(ZELOBJ* adapter, int* can) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(adapter, ZEL_TYPE_ADAPTER);
        CZelAdapter& a = AdapterOf(adapter);
        ZEL_CHECK_ARG(can);
        *can = a.CanGetOutputDataObject();
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptGetOutputDataObject(ZELOBJ* adapter, void** object) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(adapter, ZEL_TYPE_ADAPTER);
        CZelAdapter& a = AdapterOf(adapter);
        ZEL_CHECK_ARG(object);
        *object = a.GetOutputDataObject();
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptSetOutputDataObject(ZELOBJ* adapter, void* object) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(adapter, ZEL_TYPE_ADAPTER);
        CZelAdapter& a = AdapterOf(adapter);
        // The same rule as for the input object: null is turned down before the adapter sees it.
        ZEL_CHECK_ARG(object);
        a.SetOutputDataObject(object);
        return ZEL_OK;
    });
}
