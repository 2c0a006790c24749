// Exported connection functions.
#include "adapter/user_connection.h"
#include "frame/frame.h"
#include "zel/zel_adapter.h"

ZEL_API int zelConnectionCreate(ZELOBJ** connection, ZEL_CONNECTION_VTABLE* table) {
    return ZelFrame(__func__, [&](const char* self) {
        ZelCheckArg(connection, self);
        *connection = ZelToHandle(new CZelUserConnection(table));
        return ZEL_OK;
    });
}

ZEL_API int zelConnectionConnect(ZELOBJ* connection, ZELOBJ* adapter) {
    return ZelFrame(__func__, [&](const char* self) {
        auto& c = ZelHandle<CZelConnection>(connection, ZEL_TYPE_CONNECTION, self);
        ZelCheckHandle(adapter, ZEL_TYPE_ADAPTER, self);
        c.Connect(ZelAdapterOf(*ZelObject(adapter)));
        return ZEL_OK;
    });
}

ZEL_API int zelConnectionDisconnect(ZELOBJ* connection) {
    return ZelFrame(__func__, [&](const char* self) {
        ZelHandle<CZelConnection>(connection, ZEL_TYPE_CONNECTION, self).Disconnect();
        return ZEL_OK;
    });
}
