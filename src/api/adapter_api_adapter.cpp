// Exported adapter functions: creating a user adapter, driving its work, and
// its streams, data objects and external data handler.
#include "adapter/user_adapter.h"
#include "frame/frame.h"
#include "map/card.h"
#include "zel/zel_adapter.h"

namespace {
CZelAdapter& AdapterOf(ZELOBJ* adapter, const char* function) {
    return ZelHandle<CZelAdapter>(adapter, ZEL_TYPE_ADAPTER, function);
}
}  // namespace

ZEL_API int zelAdapterCreate(ZELOBJ** adapter, ZELOBJ* card, ZEL_ADAPTER_VTABLE* table) {
    return ZelFrame(__func__, [&](const char* self) {
        ZelCheckArg(adapter, self);
        CZelCard& c = ZelHandle<CZelCard>(card, ZEL_TYPE_CARD, self);
        *adapter = ZelToHandle(new CZelUserAdapter(c, table));
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptCompareWatches(ZELOBJ* adapter, ZELOBJ* other, int* result) {
    return ZelFrame(__func__, [&](const char* self) {
        CZelAdapter& a = AdapterOf(adapter, self);
        CZelAdapter& o = AdapterOf(other, self);
        ZelCheckArg(result, self);
        *result = a.CompareWatches(o);
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptCompareResources(ZELOBJ* adapter, ZELOBJ* other, int* result) {
    return ZelFrame(__func__, [&](const char* self) {
        CZelAdapter& a = AdapterOf(adapter, self);
        CZelAdapter& o = AdapterOf(other, self);
        ZelCheckArg(result, self);
        *result = a.CompareResources(o);
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptGet(ZELOBJ* adapter, ZELOBJ* connection) {
    return ZelFrame(__func__, [&](const char* self) { return AdapterOf(adapter, self).Get(ZelObject(connection)); });
}

ZEL_API int zelAdaptPut(ZELOBJ* adapter, ZELOBJ* connection) {
    return ZelFrame(__func__, [&](const char* self) {
        AdapterOf(adapter, self).Put(ZelObject(connection));
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptBeginTransaction(ZELOBJ* adapter, ZELOBJ* connection) {
    return ZelFrame(__func__, [&](const char* self) {
        AdapterOf(adapter, self).BeginTransaction(ZelObject(connection));
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptEndTransaction(ZELOBJ* adapter, ZELOBJ* connection, int value) {
    return ZelFrame(__func__, [&](const char* self) {
        AdapterOf(adapter, self).EndTransaction(ZelObject(connection), value);
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptListen(ZELOBJ* adapter, ZELOBJ* connection) {
    return ZelFrame(__func__, [&](const char* self) { return AdapterOf(adapter, self).Listen(ZelObject(connection)); });
}

ZEL_API int zelAdaptValidateProperties(ZELOBJ* adapter) {
    return ZelFrame(__func__, [&](const char* self) {
        AdapterOf(adapter, self).ValidateProperties();
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptValidateConnection(ZELOBJ* adapter, ZELOBJ* connection) {
    return ZelFrame(__func__, [&](const char* self) {
        return AdapterOf(adapter, self).ValidateConnection(ZelObject(connection));
    });
}

ZEL_API int zelAdaptCompareConnection(ZELOBJ* adapter, ZELOBJ* connection, int* result) {
    return ZelFrame(__func__, [&](const char* self) {
        CZelAdapter& a = AdapterOf(adapter, self);
        CZelConnection& c = ZelHandle<CZelConnection>(connection, ZEL_TYPE_CONNECTION, self);
        ZelCheckArg(result, self);
        *result = a.CompareConnection(c);
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptGetCardObject(ZELOBJ* adapter, ZELOBJ** card) {
    return ZelFrame(__func__, [&](const char* self) {
        CZelAdapter& a = AdapterOf(adapter, self);
        ZelCheckArg(card, self);
        *card = ZelToHandle(a.GetCard());
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptGetInputStreamObject(ZELOBJ* adapter, ZELOBJ** stream) {
    return ZelFrame(__func__, [&](const char* self) {
        CZelAdapter& a = AdapterOf(adapter, self);
        ZelCheckArg(stream, self);
        *stream = ZelToHandle(a.GetInputStream());
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptGetOutputStreamObject(ZELOBJ* adapter, ZELOBJ** stream) {
    return ZelFrame(__func__, [&](const char* self) {
        CZelAdapter& a = AdapterOf(adapter, self);
        ZelCheckArg(stream, self);
        *stream = ZelToHandle(a.GetOutputStream());
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptSetExternalDataHandler(ZELOBJ* adapter, void* handler) {
    return ZelFrame(__func__, [&](const char* self) {
        CZelAdapter& a = AdapterOf(adapter, self);
        ZelCheckArg(handler, self);
        a.SetExtDataHandler(handler);
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptGetExternalDataHandler(ZELOBJ* adapter, void** handler) {
    return ZelFrame(__func__, [&](const char* self) {
        CZelAdapter& a = AdapterOf(adapter, self);
        ZelCheckArg(handler, self);
        *handler = a.GetExtDataHandler();
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptCanSetInputDataObject(ZELOBJ* adapter, int* can) {
    return ZelFrame(__func__, [&](const char* self) {
        CZelAdapter& a = AdapterOf(adapter, self);
        ZelCheckArg(can, self);
        *can = a.CanSetInputDataObject();
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptGetInputDataObject(ZELOBJ* adapter, void** object) {
    return ZelFrame(__func__, [&](const char* self) {
        CZelAdapter& a = AdapterOf(adapter, self);
        ZelCheckArg(object, self);
        *object = a.GetInputDataObject();
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptSetInputDataObject(ZELOBJ* adapter, void* object) {
    return ZelFrame(__func__, [&](const char* self) {
        CZelAdapter& a = AdapterOf(adapter, self);
        ZelCheckArg(object, self);
        a.SetInputDataObject(object);
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptCanGetOutputDataObject(ZELOBJ* adapter, int* can) {
    return ZelFrame(__func__, [&](const char* self) {
        CZelAdapter& a = AdapterOf(adapter, self);
        ZelCheckArg(can, self);
        *can = a.CanGetOutputDataObject();
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptGetOutputDataObject(ZELOBJ* adapter, void** object) {
    return ZelFrame(__func__, [&](const char* self) {
        CZelAdapter& a = AdapterOf(adapter, self);
        ZelCheckArg(object, self);
        *object = a.GetOutputDataObject();
        return ZEL_OK;
    });
}

ZEL_API int zelAdaptSetOutputDataObject(ZELOBJ* adapter, void* object) {
    return ZelFrame(__func__, [&](const char* self) {
        CZelAdapter& a = AdapterOf(adapter, self);
        ZelCheckArg(object, self);
        a.SetOutputDataObject(object);
        return ZEL_OK;
    });
}
