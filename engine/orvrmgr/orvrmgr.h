// liborvrmgr.so, the resource manager: the entry points beyond the two that
// libzel resolves (RMCreateAdapterObject, RMDestroyAdapterObject; their
// types are in zel/zel_engine.h). The adapter library, the engine and the
// tests call these by name, with C linkage.
#ifndef ZEL_ENGINE_ORVRMGR_H
#define ZEL_ENGINE_ORVRMGR_H

#include <sys/stat.h>
#include <sys/types.h>

#include "zel/zel_engine.h"

ZEL_BEGIN_DECLS

/* The entry points libzel and the engine resolve (types in zel_engine.h). */
__attribute__((visibility("default"))) int RMCreateAdapterObject(ZELOBJ* card, unsigned short adapterType,
                                                                 ZELOBJ** adapter);
__attribute__((visibility("default"))) int RMDestroyAdapterObject(ZELOBJ* adapter, int force);
__attribute__((visibility("default"))) int RMCreateConnectionObject(ZELOBJ* adapter, ZELOBJ** connection);
__attribute__((visibility("default"))) int RMDestroyConnectionObject(ZELOBJ* connection);

/* The type number of the adapter called `name` (any case), built-in,
 * listed in the plug-in configuration or shipped beside libzel; 0xFFFF (ZEL_ADAPTER_TYPE_NONE) for
 * any other name. Reads the configuration first when it was not read yet or
 * zelGetVRSINI now names another file. */
__attribute__((visibility("default"))) unsigned short RMGetAdapterType(const char* name);

/* Reads the plug-in configuration again and loads every plug-in it lists,
 * so that every fault shows now: 0, or the status of the first fault (its
 * message through RMGetLastMessage). Adapters that exist keep working;
 * libraries once loaded stay loaded. `argument` is not used. */
__attribute__((visibility("default"))) int RMRefreshResourceNames(int argument);

/* The calling thread's last message of the resource manager: why the last
 * RMCreateAdapterObject, RMRefreshResourceNames or configuration read
 * failed, one fault a line ("file: [Adapters] Adapter2: ..."). Copied like
 * zelStringCopyHelper: 0, or 3 with *length set to the size needed. */
__attribute__((visibility("default"))) int RMGetLastMessage(char* buffer, unsigned int* length);

/* The names of every adapter type (built-in, configured, shipped beside
 * libzel), separated by ", ", copied like zelStringCopyHelper: 0, or 3 with
 * *length set to the size needed. */
__attribute__((visibility("default"))) int RMGetAdapterNames(char* buffer, unsigned int* length);

/* The file-system calls of the built-in FILE adapter, replaceable so that
 * tests can make any of them fail. A null entry keeps the real call. */
typedef struct ZEL_RM_FILE_CALLS {
    unsigned int size; /* sizeof(ZEL_RM_FILE_CALLS) */
    int (*open)(const char* path, int flags, mode_t mode);
    int (*mkostemp)(char* pattern, int flags);
    ssize_t (*read)(int fd, void* buffer, size_t count);
    ssize_t (*pread)(int fd, void* buffer, size_t count, off_t offset);
    ssize_t (*write)(int fd, const void* buffer, size_t count);
    int (*fsync)(int fd);
    int (*ftruncate)(int fd, off_t length);
    int (*fstat)(int fd, struct stat* st);
    int (*rename)(const char* from, const char* to);
    int (*unlink)(const char* path);
    int (*mkdir)(const char* path, mode_t mode);
    int (*fchmod)(int fd, mode_t mode);
    int (*close)(int fd);
} ZEL_RM_FILE_CALLS;

/* Replaces the FILE adapter's calls (copied); null restores the real ones.
 * For tests: not to be called while a FILE adapter works. */
__attribute__((visibility("default"))) void RMSetFileCalls(const ZEL_RM_FILE_CALLS* calls);

ZEL_END_DECLS

#endif
