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

ZEL_BEGIN_DECLS

/* Makes a connection that calls `table`. The table is referenced, not
 * copied: it must outlive the connection. Destroy it with zelObjectDestroy. */
ZEL_API int zelConnectionCreate(ZELOBJ** connection, ZEL_CONNECTION_VTABLE* table);
/* Calls the table's Connect with the connection and `adapter`, which must be
 * an adapter handle (-19 null, -18 another kind of object). */
ZEL_API int zelConnectionConnect(ZELOBJ* connection, ZELOBJ* adapter);
/* Calls the table's Disconnect. */
ZEL_API int zelConnectionDisconnect(ZELOBJ* connection);

ZEL_END_DECLS

#endif
