/* Entry points of the engine libraries that libzel opens beside itself:
 * platapi (the engine), orvrmgr (the resource manager), orvadpt (the adapter
 * library) and coreapi (debug values). Each library exports these names with
 * C linkage; libzel resolves them by name at run time. An engine entry point
 * never lets an exception out: failures are results. */
#ifndef ZEL_ENGINE_H
#define ZEL_ENGINE_H

#include "zel_map.h"

struct tagDebugBlock;
struct tagDisplayData;

ZEL_BEGIN_DECLS

/* platapi */
typedef int (*ZEL_PFN_InitPAPI)(int argument);            /* non-zero: failure */
typedef int (*ZEL_PFN_ExitPAPI)(void);
typedef int (*ZEL_PFN_RefreshResourceNames)(int argument); /* non-zero: failure */
/* Loads a map set from the file `source` (image null) or from `image` of
 * `imageSize` bytes (source is then the caller's second name, may be null).
 * Gives the engine's own options and card records; *error non-zero on failure
 * (the result is then null). */
typedef void* (*ZEL_PFN_LoadMapSet)(const char* source, tagExecutionOptions** options, tagCardInfo** cardInfos,
                                    unsigned short* cardCount, unsigned short* error, const char* image,
                                    unsigned int imageSize);
typedef void (*ZEL_PFN_FreeMapSet)(void* mapSet, tagExecutionOptions* options, tagCardInfo* cardInfos);
typedef int (*ZEL_PFN_RunMapSet)(void);                   /* resolved, never called */
typedef void* (*ZEL_PFN_LoadMapInstance)(void* mapSet);   /* null on failure */
typedef void* (*ZEL_PFN_LoadMapInstanceEx)(void* mapSet, ZEL_REPORT_FUNCTION* report, void** context);
typedef void (*ZEL_PFN_FreeMapInstance)(void* instance);
/* Runs the whole transformation on the calling thread; 0 is success. The
 * message buffer receives a NUL-terminated text of at most messageSize - 1
 * characters. */
typedef unsigned short (*ZEL_PFN_RunMapInstance)(void* instance, ZELOBJ* map, tagExecutionOptions* options,
                                                 tagCardInfo* cardInfos, unsigned short cardCount, int reserved,
                                                 tagEmdRecord* emd, char* message, int messageSize);
typedef unsigned short (*ZEL_PFN_DebugMapInstance)(void* instance, ZELOBJ* map, tagExecutionOptions* options,
                                                   tagCardInfo* cardInfos, unsigned short cardCount, int reserved,
                                                   tagEmdRecord* emd, char* message, int messageSize,
                                                   struct tagDebugBlock* debug);
typedef void (*ZEL_PFN_FreeEchoData)(tagEmdRecord* emd);
typedef int (*ZEL_PFN_MapSetCardCharset)(void* mapSet, unsigned short card, unsigned char charset);
/* The calling thread's last load diagnostics ("file:line:column: message"
 * lines); copied like zelStringCopyHelper. Not among the resolved entry
 * points that a missing one makes the load fail. */
typedef int (*ZEL_PFN_GetLoadDiagnostic)(char* buffer, unsigned int* length);

/* orvrmgr */
typedef int (*ZEL_PFN_RMCreateAdapterObject)(ZELOBJ* card, unsigned short adapterType, ZELOBJ** adapter);
/* force 0: -20 while the adapter is busy (the caller keeps it); force 1 always destroys. */
typedef int (*ZEL_PFN_RMDestroyAdapterObject)(ZELOBJ* adapter, int force);

/* The connection through which the engine drives `adapter`: made from the
 * connection table of the adapter's type, or null (result 0) when the type
 * has none. The engine connects it before the first call and disconnects and
 * destroys it after the last. */
typedef int (*ZEL_PFN_RMCreateConnectionObject)(ZELOBJ* adapter, ZELOBJ** connection);
typedef int (*ZEL_PFN_RMDestroyConnectionObject)(ZELOBJ* connection);
/* Further entry points of orvrmgr, not resolved by libzel: the engine's
 * RefreshResourceNames calls RMRefreshResourceNames (re-reads the plug-in
 * configuration: 0 or the first fault's status); RMGetLastMessage copies the
 * calling thread's last resource-manager message like zelStringCopyHelper. */
typedef int (*ZEL_PFN_RMRefreshResourceNames)(int argument);
typedef int (*ZEL_PFN_RMGetLastMessage)(char* buffer, unsigned int* length);

/* orvadpt */
#define ZEL_ADAPTER_TYPE_NONE 0xFFFF
typedef unsigned short (*ZEL_PFN_GetAdptFromString)(const char* name, int kind);
typedef int (*ZEL_PFN_LoadEncoder)(const char* name, void** ignored1, void** ignored2, const void** table);

/* coreapi (linked at build time) */
typedef int (*ZEL_PFN_GetData)(void* context, struct tagDisplayData* item);

ZEL_END_DECLS

#endif
