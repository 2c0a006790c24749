// Exported connection functions.
#include "adapter/user_connection.h"
#include "frame/frame.h"
#include "zel/zel_adapter.h"

// The table is stored without being looked at: a null one still makes a connection, whose Connect
// and Disconnect then raise -33.
ZEL_API int zelConnectionCreate(ZELOBJ** connection, ZEL_CONNECTION_VTABLE* table) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_ARG(connection);
        *connection = ZelToHandle(new CZelUserConnection(table));
        return ZEL_OK;
    });
}

ZEL_API int zelConnectionConnect(ZELOBJ* connection, ZELOBJ* adapter) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(connection, ZEL_TYPE_CONNECTION);
        auto& c = ZelObjectAs<CZelConnection>(connection);
        ZEL_CHECK_HANDLE(adapter, ZEL_TYPE_ADAPTER);
        // A positive result is dropped: a writer's function that returns 3 still ends in ZEL_OK. A
        // negative one has been raised before the next line.
        c.Connect(ZelAdapterOf(*ZelObject(adapter)));
        return ZEL_OK;
    });
}

ZEL_API int zelConnectionDisconnect(ZELOBJ* connection) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(connection, ZEL_TYPE_CONNECTION);
        ZelObjectAs<CZelConnection>(connection).Disconnect();
        return ZEL_OK;
    });
}
