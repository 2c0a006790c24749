#ifndef ZEL_SYS_THREAD_H
#define ZEL_SYS_THREAD_H

// Threads, ids and sleeping on the platform's threads. Results are the
// platform's: 0 or an error number, never an exception.

#include <pthread.h>
#include <unistd.h>

#include "zel/zel_sys.h"

// Starts `start(argument)`. Without `flags` the platform's defaults apply
// (and `attributes` is not read); with flags, the caller's attribute object
// is used unchanged when given, else one is made from the flags and the
// stack size. `*id` receives the thread of a joinable thread, else 0.
int ZelSysThreadCreate(void* (*start)(void*), void* argument, const int* flags,
                       const ZEL_THREAD_ATTRIBUTES* attributes, ZELTHREAD* id);

// Waits `milliseconds` (negative: without end); -1 when interrupted.
int ZelSysSleep(int milliseconds);

inline int ZelSysProcessId() { return static_cast<int>(getpid()); }
inline ZELTHREAD ZelSysThreadId() { return pthread_self(); }

#endif
