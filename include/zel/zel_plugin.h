/* Plug-in adapters: the contract between the resource manager and a library
 * that brings one or more adapters, and the adapter protocol that the engine
 * follows with every adapter (built-in or plug-in).
 *
 * A plug-in library exports an entry point (named in the plug-in
 * configuration, ZEL_PLUGIN_DEFAULT_ENTRY by convention) of type
 * ZEL_PLUGIN_ENTRY. The resource manager loads the library once, calls the
 * entry point with the interface version it speaks and uses the table it
 * answers for every adapter of that type until the process ends (plug-in
 * libraries are never unloaded, since adapters refer to their tables).
 *
 * The adapter protocol in short (docs/adapters.md has the whole guide):
 *
 * Bursts. An input adapter's Get appends the next part of its data to its
 * input stream (zelAdaptGetInputStreamObject) and answers 0 when more may
 * follow, 2 ("All data was retrieved") with the last part and 1 ("No data
 * was found") when there was nothing (also for a Get after the last part).
 * The card's FetchUnit (ZEL_ADAPTER_PROP_FETCH_UNIT) bounds a burst in the
 * adapter's own unit (FILE: bytes, SQLITE: rows); 0, the default, asks for
 * the adapter's own bounded burst, and ZEL_FETCH_UNIT_ALL for everything in
 * one burst. The engine consumes a burst and empties the stream with
 * zelStreamSetSize(stream, 0) before the next Get, so memory stays bounded
 * by the stream's limit and one burst. A burst may end inside a record when
 * the adapter's unit is bytes: the engine completes the record with the next
 * burst. An output adapter's Put delivers the whole content of its output
 * stream (zelAdaptGetOutputStreamObject), which holds whole records; the
 * engine empties the stream after a successful Put and may call Put once per
 * burst.
 *
 * Transactions. The engine calls BeginTransaction before the first Get or Put
 * of a run and EndTransaction(ZEL_TX_COMMIT or ZEL_TX_ROLLBACK) after the
 * last one; the adapter then acts on its resource as OnSuccess
 * (ZEL_ADAPTER_PROP_ON_SUCCESS) or OnFailure (ZEL_ADAPTER_PROP_ON_FAILURE)
 * say. An adapter destroyed inside a transaction rolls it back.
 *
 * Failures. Every operation answers 0 or more on success and a negative
 * status on failure, with the detail in ZEL_ADAPTER_PROP_PROVIDER_CODE (for
 * example the errno value) and ZEL_ADAPTER_PROP_PROVIDER_MSG (a text that
 * names the resource and the reason); both are cleared at the start of each
 * operation. A failed Get appends nothing and a failed Put leaves the
 * resource as it was before that Put, so that the engine may retry the same
 * call (Retry, RetryAttempts, RetryInterval of the card).
 * ValidateProperties checks the command line before any data moves. */
#ifndef ZEL_PLUGIN_H
#define ZEL_PLUGIN_H

#include "zel_adapter.h"

/* The interface version of this header. A table of another version is
 * refused: the card's adapter creation fails with -29. */
#define ZEL_PLUGIN_INTERFACE_VERSION 1

/* Marks a plug-in's entry point for export (plug-ins are often built with
 * hidden symbols), with C linkage from C++. */
#ifdef __cplusplus
#define ZEL_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define ZEL_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

/* The entry point's conventional name. */
#define ZEL_PLUGIN_DEFAULT_ENTRY "zelPluginEntry"

/* The plug-ins shipped with libzel: found beside it (in the folder of the
 * engine libraries) without a configuration, under these names and type
 * numbers. A configuration line with the same name or number overrides one.
 * X(name, type number, library file). */
#define ZEL_SHIPPED_PLUGINS(X)                       \
    X("SQLITE", ZEL_ADAPTER_TYPE_SQLITE, "libzelsqlite.so") \
    X("POSTGRES", ZEL_ADAPTER_TYPE_POSTGRES, "libzelpostgres.so") \
    X("AMQP", ZEL_ADAPTER_TYPE_AMQP, "libzelamqp.so")
#define ZEL_ADAPTER_TYPE_SQLITE 100
#define ZEL_ADAPTER_TYPE_POSTGRES 102
#define ZEL_ADAPTER_TYPE_AMQP 104

/* What a plug-in's entry point answers: one adapter type. The table and
 * everything it points to must stay valid while the library is loaded (make
 * them static). */
typedef struct ZEL_PLUGIN_TABLE {
    /* sizeof(ZEL_PLUGIN_TABLE) as the plug-in was compiled. Fields added in
     * later versions come after the last one here; the resource manager reads
     * only what the size covers. */
    unsigned int size;
    /* ZEL_PLUGIN_INTERFACE_VERSION as the plug-in was compiled. */
    unsigned int interfaceVersion;
    /* The adapter's name for messages; the configuration gives the name that
     * maps use. May be null. */
    const char* name;
    /* Required, with every entry filled (a null entry makes that call fail
     * with -33). */
    ZEL_ADAPTER_VTABLE* adapter;
    /* Null when the adapter needs no connection; then the engine passes a
     * null connection to the adapter's operations. */
    ZEL_CONNECTION_VTABLE* connection;
    /* May be null. Called once right after the resource manager made an
     * adapter of this type for a card, before any other call: set up the
     * adapter's own state here. A negative result fails the creation (the
     * adapter is destroyed without AdapterDestroying and the card reports
     * the status). */
    int (*AdapterCreated)(ZELOBJ* adapter);
    /* May be null. Called once right before the resource manager destroys
     * the adapter: roll back an open transaction and free the state. */
    void (*AdapterDestroying)(ZELOBJ* adapter);
} ZEL_PLUGIN_TABLE;

/* The entry point: answers the table for `hostInterfaceVersion`, or null
 * when the plug-in cannot serve that version. */
typedef const ZEL_PLUGIN_TABLE* (*ZEL_PLUGIN_ENTRY)(unsigned int hostInterfaceVersion);

/* The adapter properties of the protocol are the ZEL_ADAPTER_PROP_* ids of
 * zel_propids.h: PROVIDER_CODE and PROVIDER_MSG (the detail of the last
 * failure), CONTEXT (ZEL_ADAPTER_CONTEXT_OUTPUT for an output card),
 * ON_SUCCESS and ON_FAILURE (below), RETRY, RETRY_ATTEMPTS, RETRY_INTERVAL,
 * FETCH_UNIT and COMMAND_LINE; WRITER_DATA is the plug-in's own pointer,
 * which neither libzel nor the engine reads or writes; FIELDS is the card's
 * declared fields, set by the engine before ValidateProperties. */
#define ZEL_ADAPTER_CONTEXT_OUTPUT 16

/* OnSuccess: what the adapter does with its resource after a run that
 * succeeded (EndTransaction with ZEL_TX_COMMIT). 0 (a record nobody set)
 * counts as ZEL_ON_SUCCESS_KEEP. */
#define ZEL_ON_SUCCESS_KEEP 1   /* input: leave the source; output: commit what the run wrote, also nothing */
#define ZEL_ON_SUCCESS_DELETE 2 /* input: remove the source; output: discard what the run wrote */
#define ZEL_ON_SUCCESS_CREATE 4 /* as KEEP (an adapter whose resource may be missing creates it) */
/* as KEEP, but an output run that wrote nothing leaves the target as it was */
#define ZEL_ON_SUCCESS_CREATE_ON_CONTENT 8

/* OnFailure: what the adapter does after a run that failed (EndTransaction
 * with ZEL_TX_ROLLBACK). 2 is the value of a record nobody set. */
#define ZEL_ON_FAILURE_COMMIT 1   /* keep what the run wrote before it failed */
#define ZEL_ON_FAILURE_ROLLBACK 2 /* undo everything the run wrote */

#endif
