/* Threads, ids, sleep, critical sections, once control, events, try
 * contexts, semaphores and library loading. None of these functions touches
 * the last error except the zelSem* family. */
#ifndef ZEL_SYS_H
#define ZEL_SYS_H

#include "zel_base.h"
#include "zel_frame.h"
#include <pthread.h>
#include <setjmp.h>

typedef pthread_t ZELTHREAD;
typedef pthread_mutex_t ZEL_CRITICAL_SECTION;
typedef pthread_once_t ZEL_ONCE;
#define ZEL_ONCE_INIT PTHREAD_ONCE_INIT

/* Thread flags for zelThreadCreate. */
#define ZEL_THREAD_DETACHED 2
#define ZEL_THREAD_SCOPE_SYSTEM 4

/* Optional thread attributes of zelThreadCreate. */
typedef struct ZEL_THREAD_ATTRIBUTES {
    int reserved;              /* not read by the library */
    pthread_attr_t* attributes; /* caller's attribute object, used unchanged when not null */
    unsigned stackSize;        /* bytes; 0 for the platform default */
} ZEL_THREAD_ATTRIBUTES;

/* Opaque event handle. */
typedef struct ZEL_EVENT_* ZELEVENT;
#define ZEL_INFINITE 0xFFFFFFFFu
#define ZEL_WAIT_SIGNALED 1
#define ZEL_WAIT_TIMEOUT 2
#define ZEL_WAIT_FAILED (-1)

/* One open try context. The leading part belongs to the caller's own
 * try/catch macros; the library maintains only the link. */
typedef struct ZEL_TRY_CONTEXT {
    jmp_buf jump;
    int code;
    struct ZEL_TRY_CONTEXT* link;
} ZEL_TRY_CONTEXT;

/* Opaque semaphore handle. */
typedef struct ZEL_SEMAPHORE_* ZELSEM;

/* Load flags of zelLoadLibrary. */
#define ZEL_LL_DONTRESOLVE 1
#define ZEL_LL_PARENT_DIR 2

ZEL_BEGIN_DECLS

/* Platform open modes used for the two values of load flag 1. */
ZEL_API extern const int LLDEFAULT;
ZEL_API extern const int LLDONTRESOLVE;

ZEL_API int zelThreadCreate(void* (*start)(void*), void* argument, int* flags,
                            ZEL_THREAD_ATTRIBUTES* attributes, ZELTHREAD* id);
ZEL_API int zelThreadSuspend(ZELTHREAD thread, unsigned* count);
ZEL_API int zelThreadResume(ZELTHREAD thread, unsigned* count);
ZEL_API int zelThreadJoin(ZELTHREAD thread, void* unused, void** result);
ZEL_API int zelThreadDetach(ZELTHREAD thread);
ZEL_API void zelThreadExit(void* value) __attribute__((noreturn));
ZEL_API ZELTHREAD zelThreadSelf(void);
ZEL_API ZELTHREAD zelThreadId(void);
ZEL_API int zelProcessId(void);
ZEL_API int zelSleep(int milliseconds);

ZEL_API int zelCriticalSectionInitialize(ZEL_CRITICAL_SECTION* section);
ZEL_API int zelCriticalSectionEnter(ZEL_CRITICAL_SECTION* section);
ZEL_API int zelCriticalSectionLeave(ZEL_CRITICAL_SECTION* section);
ZEL_API int zelCriticalSectionDestroy(ZEL_CRITICAL_SECTION* section);
ZEL_API int zelThreadOnce(ZEL_ONCE* once, void (*init)(void));

ZEL_API ZELEVENT zelEventCreate(void* unused, int manualReset, int initiallySignaled);
ZEL_API int zelEventClose(ZELEVENT event);
ZEL_API int zelEventSet(ZELEVENT event);
ZEL_API int zelEventReset(ZELEVENT event);
/* 1 signalled, 2 timed out, -1 failure; ZEL_INFINITE waits without end.
 * The deadline runs on a monotonic clock: changing the wall clock neither
 * shortens nor lengthens a wait. */
ZEL_API int zelWaitForSingleObject(ZELEVENT event, unsigned timeoutMs);

ZEL_API ZELTLS zelCExInit(void);
ZEL_API int zelCExTry(ZEL_TRY_CONTEXT* context);
ZEL_API int zelCExCatch(ZEL_TRY_CONTEXT* context);
ZEL_API ZEL_TRY_CONTEXT* zelCExThrow(void);

ZEL_API int zelSemCreate(ZELSEM* semaphore, int maximum, int initial);
ZEL_API int zelSemDestroy(ZELSEM semaphore);
/* Takes one unit within `timeoutSeconds` (negative: without end); -1 on time-out. */
ZEL_API int zelSemAcquire(ZELSEM semaphore, int timeoutSeconds);
ZEL_API int zelSemRelease(ZELSEM semaphore);
ZEL_API int zelSemWaitCount(ZELSEM semaphore, int* count);

ZEL_API void* zelLoadLibrary(const char* name, int flags, unsigned count,
                             const char** symbols, void** addresses);
ZEL_API void* zelGetProcAddress(void* library, const char* symbol);
ZEL_API void* zelGetVarAddress(void* library, const char* symbol);
ZEL_API int zelFreeLibrary(void* library);

ZEL_END_DECLS

#endif
