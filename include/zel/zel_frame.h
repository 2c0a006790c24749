/* Status texts, the per-thread last error, thread-local slots, functions on
 * any object, atomic counters and installation settings. */
#ifndef ZEL_FRAME_H
#define ZEL_FRAME_H

#include "zel_base.h"

/* Opaque thread-local slot handle. */
typedef struct ZELTLS_SLOT* ZELTLS;

ZEL_BEGIN_DECLS

/* The text of a built-in status; "Unknown error code" for any other. Never null. */
ZEL_API const char* zelErrorGetText(int status);
/* Stores a status as the calling thread's last error. The text comes from the
 * built-in table first, then from `table` (which may be null). The table and
 * the function name are referenced, not copied: keep them alive. */
ZEL_API void zelSetLastError(int status, const char* function, ZEL_ERR_MSG* table, unsigned count);
/* Reads and resets the calling thread's last error. When `status` is given and
 * differs from the stored status, yields that status's text and "Not
 * available". Each pointer may be null. */
ZEL_API void zelGetLastError(const char** text, const char** function, int* status);

ZEL_API ZELTLS zelTlsCreate(void (*destructor)(void*));
ZEL_API void zelTlsDestroy(ZELTLS slot);
ZEL_API int zelTlsSetValue(ZELTLS slot, void* value);
ZEL_API void* zelTlsGetValue(ZELTLS slot);

ZEL_API int zelObjectGetType(ZELOBJ* object, int* type);
/* -20 for an object that another object holds (a stream page handed over to
 * a stream or lent by it), which is left alone. */
ZEL_API int zelObjectDestroy(ZELOBJ* object);
ZEL_API int zelMapThreadDone(void);

/* Atomic; they wrap as two's complement does: one past LONG_MAX is LONG_MIN
 * and one below LONG_MIN is LONG_MAX. */
ZEL_API long zelInterlockedIncrement(long* value);
ZEL_API long zelInterlockedDecrement(long* value);

ZEL_API int zelGetHomeDir(char* buffer, unsigned size);
ZEL_API int zelGetVRSINI(char* buffer, unsigned size);
ZEL_API int zelSetVRSINI(const char* path);

ZEL_END_DECLS

#endif
