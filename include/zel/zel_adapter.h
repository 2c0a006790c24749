/* Adapters and connections driven through the adapter writer's function
 * tables. */
#ifndef ZEL_ADAPTER_H
#define ZEL_ADAPTER_H

#include "zel_base.h"

/* Property ids of a connection: 400 is an indexed pointer property, 401 to
 * 410 are plain integers. None has a name. */
#define ZEL_CONNECTION_FIRST_PROP 400
#define ZEL_CONNECTION_PROP_COUNT 11

/* A connection's operations, filled by the adapter writer. `connection` is the
 * connection's own handle, `adapter` the adapter handle given to
 * zelConnectionConnect. A negative result is a failure status, returned by
 * the exported function and stored as the last error; 0 or more is success.
 * An entry left null makes the call fail with -33. */
typedef struct ZEL_CONNECTION_VTABLE {
    void* reserved; /* never read by the library */
    int (*Connect)(ZELOBJ* connection, ZELOBJ* adapter);
    int (*Disconnect)(ZELOBJ* connection);
} ZEL_CONNECTION_VTABLE;

/* An adapter's operations, filled by the adapter writer. `adapter` is the
 * adapter's own handle, `connection` the connection handle passed to the
 * exported call (passed on unchecked by zelAdaptGet and its kin). A negative
 * result is a failure status; 0 or more is success or an informational code
 * (1 "No data was found", 2 "All data was retrieved"). */
typedef struct ZEL_ADAPTER_VTABLE {
    void* reserved; /* never read by the library */
    int (*CompareWatches)(ZELOBJ* adapter, ZELOBJ* other, int* result);
    int (*CompareResources)(ZELOBJ* adapter, ZELOBJ* other, int* result);
    int (*Get)(ZELOBJ* adapter, ZELOBJ* connection);
    int (*Put)(ZELOBJ* adapter, ZELOBJ* connection);
    int (*BeginTransaction)(ZELOBJ* adapter, ZELOBJ* connection);
    int (*EndTransaction)(ZELOBJ* adapter, ZELOBJ* connection, int value);
    int (*Listen)(ZELOBJ* adapter, ZELOBJ* connection);
    int (*ValidateProperties)(ZELOBJ* adapter);
    int (*ValidateConnection)(ZELOBJ* adapter, ZELOBJ* connection);
    int (*CompareConnection)(ZELOBJ* adapter, ZELOBJ* connection, int* result);
    int (*OnNotify)(ZELOBJ* adapter, int a, int b, ZELOBJ* related);
} ZEL_ADAPTER_VTABLE;

/* The outcome that EndTransaction receives. */
#define ZEL_TX_ROLLBACK 0
#define ZEL_TX_COMMIT 1

ZEL_BEGIN_DECLS

/* Makes a connection that calls `table`. The table is referenced, not
 * copied: it must outlive the connection. Destroy it with zelObjectDestroy. */
ZEL_API int zelConnectionCreate(ZELOBJ** connection, ZEL_CONNECTION_VTABLE* table);
/* Calls the table's Connect with the connection and `adapter`, which must be
 * an adapter handle (-19 null, -18 another kind of object). */
ZEL_API int zelConnectionConnect(ZELOBJ* connection, ZELOBJ* adapter);
/* Calls the table's Disconnect. */
ZEL_API int zelConnectionDisconnect(ZELOBJ* connection);

/* Makes a user adapter for `card` that calls `table` (referenced, not
 * copied: it must outlive the adapter). Destroy it with zelObjectDestroy. */
ZEL_API int zelAdapterCreate(ZELOBJ** adapter, ZELOBJ* card, ZEL_ADAPTER_VTABLE* table);
ZEL_API int zelAdaptCompareWatches(ZELOBJ* adapter, ZELOBJ* other, int* result);
ZEL_API int zelAdaptCompareResources(ZELOBJ* adapter, ZELOBJ* other, int* result);
ZEL_API int zelAdaptGet(ZELOBJ* adapter, ZELOBJ* connection);
ZEL_API int zelAdaptPut(ZELOBJ* adapter, ZELOBJ* connection);
ZEL_API int zelAdaptBeginTransaction(ZELOBJ* adapter, ZELOBJ* connection);
ZEL_API int zelAdaptEndTransaction(ZELOBJ* adapter, ZELOBJ* connection, int value);
ZEL_API int zelAdaptListen(ZELOBJ* adapter, ZELOBJ* connection);
ZEL_API int zelAdaptValidateProperties(ZELOBJ* adapter);
ZEL_API int zelAdaptValidateConnection(ZELOBJ* adapter, ZELOBJ* connection);
ZEL_API int zelAdaptCompareConnection(ZELOBJ* adapter, ZELOBJ* connection, int* result);
ZEL_API int zelAdaptGetCardObject(ZELOBJ* adapter, ZELOBJ** card);
ZEL_API int zelAdaptGetInputStreamObject(ZELOBJ* adapter, ZELOBJ** stream);
ZEL_API int zelAdaptGetOutputStreamObject(ZELOBJ* adapter, ZELOBJ** stream);
ZEL_API int zelAdaptSetExternalDataHandler(ZELOBJ* adapter, void* handler);
ZEL_API int zelAdaptGetExternalDataHandler(ZELOBJ* adapter, void** handler);
ZEL_API int zelAdaptCanSetInputDataObject(ZELOBJ* adapter, int* can);
ZEL_API int zelAdaptGetInputDataObject(ZELOBJ* adapter, void** object);
ZEL_API int zelAdaptSetInputDataObject(ZELOBJ* adapter, void* object);
ZEL_API int zelAdaptCanGetOutputDataObject(ZELOBJ* adapter, int* can);
ZEL_API int zelAdaptGetOutputDataObject(ZELOBJ* adapter, void** object);
ZEL_API int zelAdaptSetOutputDataObject(ZELOBJ* adapter, void* object);

ZEL_END_DECLS

#endif
