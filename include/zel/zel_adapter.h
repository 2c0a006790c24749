/* Adapters and connections driven through the adapter writer's function
 * tables, messages with their free callbacks, message collections and adapter
 * collections.
 *
 * An adapter serves one card: its properties (ids 300 to 334, plus the
 * parent object, id 2, which holds the card) are the card's adapter
 * settings, and it owns an input and an output stream through which the data
 * passes. An adapter is used by one thread at a time; only its busy count
 * (zelAdaptGetBusyCount) may be read from another thread meanwhile. */
#ifndef ZEL_ADAPTER_H
#define ZEL_ADAPTER_H

#include "zel_base.h"
#include "zel_propids.h"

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

/* Adapter properties, ids 300 to 334, read and written with the zelProperty*
 * functions: ZEL_ADAPTER_PROP_LIST of zel_propids.h, with the values they
 * take in docs/interface.md. OnSuccess takes 1, 2, 4 or 8, stored in the
 * record's onSuccess (8 also sets ZEL_CARD_FLAG_ON_SUCCESS in its flags, the
 * others clear it); other values give -4, except the value the record holds
 * already (0 in a record nobody set), which is accepted and changes nothing.
 * OnFailure takes 1 (record's onFailure 1) or 2 (onFailure 0); Warnings 0
 * (record's warnings 1) or 32 (warnings 0). */

/* FetchUnit values: 0 is the adapter's own bounded default burst (FILE:
 * ZEL_FILE_DEFAULT_FETCH_UNIT bytes, SQLITE and POSTGRES: their
 * DEFAULT_FETCH_UNIT rows); ZEL_FETCH_UNIT_ALL (-1 as a signed integer) takes everything in one
 * burst. */
#define ZEL_FETCH_UNIT_ALL 0xFFFFFFFFu
#define ZEL_FILE_DEFAULT_FETCH_UNIT 1048576u
#define ZEL_SQLITE_DEFAULT_FETCH_UNIT 16384u
#define ZEL_POSTGRES_DEFAULT_FETCH_UNIT 16384u

/* An adapter's operations, filled by the adapter writer. `adapter` is the
 * adapter's own handle, `connection` the connection handle passed to the
 * exported call (passed on unchecked by zelAdaptGet and its kin, so it may be
 * null). A negative result is a failure status, returned by the exported
 * function and stored as the last error with the operation's name
 * ("CZelUserAdapter::Get"); 0 or more is success or an informational code
 * (1 "No data was found", 2 "All data was retrieved"). Exceptions:
 * - CompareWatches and CompareResources: only the value stored in *result
 *   counts (it is 0 when the entry stores nothing); the return value is
 *   ignored.
 * - ValidateConnection: -13 ("Connection failed") is a plain answer, returned
 *   by zelAdaptValidateConnection without touching the last error.
 * - CompareConnection: a negative result fails the call; otherwise *result
 *   is the answer.
 * A null table, or a null entry when its operation is called, makes that
 * call fail with -33 "Action not supported" (raised with the operation's
 * name); the library never calls through a null pointer. `reserved` is never
 * read.
 *
 * The entries run on the calling thread, with no lock of the library's held.
 * An entry must not destroy its own adapter: the library touches the adapter
 * again when the entry returns. */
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

/* Makes a user adapter for `card` (-8 for a null `adapter` first, then the
 * card handle: -19, -18) that calls `table` (referenced, not copied: it must
 * outlive the adapter; it is not examined here). The adapter's properties are
 * bound to the card's record, so the adapter must not outlive the card; its
 * two streams take the limit and directory of zelSetGlobalStreamSettings as
 * they are now. Destroy it with zelObjectDestroy. */
ZEL_API int zelAdapterCreate(ZELOBJ** adapter, ZELOBJ* card, ZEL_ADAPTER_VTABLE* table);
/* *result = what CompareWatches (CompareResources) stored; `other` must be an
 * adapter handle. */
ZEL_API int zelAdaptCompareWatches(ZELOBJ* adapter, ZELOBJ* other, int* result);
ZEL_API int zelAdaptCompareResources(ZELOBJ* adapter, ZELOBJ* other, int* result);
/* Returns the non-negative result of Get (0, 1 "No data was found", 2 "All
 * data was retrieved", ...). */
ZEL_API int zelAdaptGet(ZELOBJ* adapter, ZELOBJ* connection);
/* Put, BeginTransaction, EndTransaction: 0 on success, whatever non-negative
 * value the entry returned. EndTransaction passes `value` on unchanged
 * (ZEL_TX_COMMIT or ZEL_TX_ROLLBACK). */
ZEL_API int zelAdaptPut(ZELOBJ* adapter, ZELOBJ* connection);
ZEL_API int zelAdaptBeginTransaction(ZELOBJ* adapter, ZELOBJ* connection);
ZEL_API int zelAdaptEndTransaction(ZELOBJ* adapter, ZELOBJ* connection, int value);
/* Returns the non-negative result of Listen. */
ZEL_API int zelAdaptListen(ZELOBJ* adapter, ZELOBJ* connection);
ZEL_API int zelAdaptValidateProperties(ZELOBJ* adapter);
/* Returns the result of ValidateConnection: non-negative, or -13. */
ZEL_API int zelAdaptValidateConnection(ZELOBJ* adapter, ZELOBJ* connection);
/* `connection` must be a connection handle; *result is left unchanged when
 * the entry fails. */
ZEL_API int zelAdaptCompareConnection(ZELOBJ* adapter, ZELOBJ* connection, int* result);
/* The card the adapter was made for (-32 when it has none). */
ZEL_API int zelAdaptGetCardObject(ZELOBJ* adapter, ZELOBJ** card);
/* The number of calls into the adapter's function table in progress at this
 * moment (every entry, nested calls counted each). It may be read from any
 * thread, also while a call runs on another one: a resource manager reads it
 * to tell whether an adapter is in the middle of a call (not 0) before
 * destroying it. A null `count` gives -8. */
ZEL_API int zelAdaptGetBusyCount(ZELOBJ* adapter, int* count);
/* The adapter's input and output streams (type 10): lent, they live and die
 * with the adapter and must never be destroyed by the caller. */
ZEL_API int zelAdaptGetInputStreamObject(ZELOBJ* adapter, ZELOBJ** stream);
ZEL_API int zelAdaptGetOutputStreamObject(ZELOBJ* adapter, ZELOBJ** stream);
/* An opaque handler pointer (ZEL_ADAPTER_PROP_EXT_DATA_HANDLER), never used
 * by the library. A null `handler` gives -8. */
ZEL_API int zelAdaptSetExternalDataHandler(ZELOBJ* adapter, void* handler);
ZEL_API int zelAdaptGetExternalDataHandler(ZELOBJ* adapter, void** handler);
/* Opaque input and output data objects exchanged between the engine and the
 * adapter writer, null at creation; never freed by the library. Setting a
 * null object gives -8. The two "can" flags are 0 and never set by the
 * library. */
ZEL_API int zelAdaptCanSetInputDataObject(ZELOBJ* adapter, int* can);
ZEL_API int zelAdaptGetInputDataObject(ZELOBJ* adapter, void** object);
ZEL_API int zelAdaptSetInputDataObject(ZELOBJ* adapter, void* object);
ZEL_API int zelAdaptCanGetOutputDataObject(ZELOBJ* adapter, int* can);
ZEL_API int zelAdaptGetOutputDataObject(ZELOBJ* adapter, void** object);
ZEL_API int zelAdaptSetOutputDataObject(ZELOBJ* adapter, void* object);

/* Messages: a block of data bytes with a type text and an opaque context.
 *
 * Who frees what:
 * - A message keeps its own copies of the data bytes and of the type text:
 *   the caller's buffers are not referred to after the call that passed them.
 * - The context is the caller's. A message given a free function calls it
 *   exactly once, with the context, when the message is destroyed: by
 *   zelMsgDestroy, by zelObjectDestroy, or by the collection that holds it
 *   being emptied or destroyed. zelMsgSetData does not call the free
 *   function of the context it replaces. A call that fails (for example -10
 *   while copying) makes no message and calls no free function: the context
 *   stays the caller's.
 * - A message collection owns the messages in it, those it made and those
 *   handed to it with zelMsgCollNewMsgFromHandle. zelMsgCollDelete gives the
 *   message at the cursor back to the caller, who destroys it.
 * - A message is in at most one collection: handing over a message that is
 *   already in one gives -20. Destroying a message that is still in a
 *   collection takes it out of the collection first (the cursor, when it
 *   stood on it, moves to the following message).
 * - Handles and pointers that zelMsgGetData and the collection readers
 *   return are lent: valid while the message lives and is not changed.
 * Messages and collections are used by one thread at a time; a free function
 * runs on the thread that destroys the message. */
typedef void (*ZEL_MSG_FREE_FUNCTION)(void* context);

/* A message with no data, an empty type, a null context and no free
 * function. */
ZEL_API int zelMsgCreate(ZELOBJ** message);
/* A message holding a copy of `size` bytes of `data` (null only with `size`
 * 0, else -8), a copy of at most `typeLength` characters of `type` (a null
 * `type` is the empty type), `context` and `freeFunction` (may be null). */
ZEL_API int zelMsgCreateEx(ZELOBJ** message, const void* data, unsigned size, const char* type, unsigned typeLength,
                           const void* context, ZEL_MSG_FREE_FUNCTION freeFunction);
/* Destroys the message, calling its free function. */
ZEL_API int zelMsgDestroy(ZELOBJ* message);
/* Replaces data, type, context and free function as zelMsgCreateEx sets
 * them; on failure the message is unchanged. */
ZEL_API int zelMsgSetData(ZELOBJ* message, const void* data, unsigned size, const char* type, unsigned typeLength,
                          const void* context, ZEL_MSG_FREE_FUNCTION freeFunction);
/* Fills every out-parameter that is not null: the data (null when there are
 * no bytes) and its size, the type text and its length, the context and the
 * free function. */
ZEL_API int zelMsgGetData(ZELOBJ* message, const void** data, unsigned* size, const char** type,
                          unsigned* typeLength, const void** context, ZEL_MSG_FREE_FUNCTION* freeFunction);

/* Message collections: messages in insertion order, with a cursor, an index
 * and a count. Iterate with zelMsgCollGotoFirst, then zelMsgCollIsEnd and
 * zelMsgCollGetNext(Handle) in turn. A new collection has its cursor at the
 * end, and adding never moves the cursor: added messages are reached after
 * the next zelMsgCollGotoFirst. */
ZEL_API int zelMsgCollCreate(ZELOBJ** collection);
/* Destroys the collection and every message in it. */
ZEL_API int zelMsgCollDestroy(ZELOBJ* collection);
/* Appends the caller's message, which the collection owns from now on. */
ZEL_API int zelMsgCollNewMsgFromHandle(ZELOBJ* collection, ZELOBJ* message);
/* Appends a new message made as zelMsgCreateEx makes it. */
ZEL_API int zelMsgCollNewMsg(ZELOBJ* collection, const void* data, unsigned size, const char* type,
                             unsigned typeLength, const void* context, ZEL_MSG_FREE_FUNCTION freeFunction);
/* Raises the index by one, then lends the message at the cursor and moves the
 * cursor on. At the end: -8, with the index raised all the same. */
ZEL_API int zelMsgCollGetNextHandle(ZELOBJ* collection, ZELOBJ** message);
/* The same step, then zelMsgGetData of that message (out-parameters may be
 * null). */
ZEL_API int zelMsgCollGetNext(ZELOBJ* collection, const void** data, unsigned* size, const char** type,
                              unsigned* typeLength, const void** context, ZEL_MSG_FREE_FUNCTION* freeFunction);
/* Takes the message at the cursor out of the collection and gives it to the
 * caller, who must destroy it. `toPrev` 0 moves the cursor to the following
 * message and raises the index by one; otherwise the cursor moves to the
 * preceding message and the index stays. At the end: -8, nothing changes. */
ZEL_API int zelMsgCollDelete(ZELOBJ* collection, int toPrev, ZELOBJ** message);
/* Destroys every message; cursor at the end, index 0, count 0. */
ZEL_API int zelMsgCollEmpty(ZELOBJ* collection);
/* Cursor on the first message, index 0. */
ZEL_API int zelMsgCollGotoFirst(ZELOBJ* collection);
ZEL_API int zelMsgCollIsEnd(ZELOBJ* collection, int* isEnd);
ZEL_API int zelMsgCollGetIndex(ZELOBJ* collection, int* index);
ZEL_API int zelMsgCollGetCount(ZELOBJ* collection, int* count);

/* Adapter collections: adapters in insertion order with a cursor, iterated
 * like message collections. They never own or destroy adapters: an adapter
 * must stay alive while it is in a collection. */
ZEL_API int zelAdaptCollCreate(ZELOBJ** collection);
/* Destroys the collection, not the adapters. */
ZEL_API int zelAdaptCollDestroy(ZELOBJ* collection);
ZEL_API int zelAdaptCollAddAdapt(ZELOBJ* collection, ZELOBJ* adapter);
/* Empties the collection (adapters untouched); cursor at the end. */
ZEL_API int zelAdaptCollEmpty(ZELOBJ* collection);
ZEL_API int zelAdaptCollGotoFirst(ZELOBJ* collection);
/* Lends the adapter at the cursor and moves the cursor on; -8 at the end. */
ZEL_API int zelAdaptCollGetNext(ZELOBJ* collection, ZELOBJ** adapter);
ZEL_API int zelAdaptCollIsEnd(ZELOBJ* collection, int* isEnd);
ZEL_API int zelAdaptCollGetCount(ZELOBJ* collection, int* count);

ZEL_END_DECLS

#endif
