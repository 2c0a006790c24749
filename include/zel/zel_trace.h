/* Trace objects: lines with the process and thread prefix, per-thread
 * nesting of entry and exit lines, verbosity levels and hex dumps, written
 * to trace files that objects in many threads share by resolved path.
 *
 * These functions report nothing through the last error: a bad handle makes
 * them do nothing (zelTraceDestroy returns the handle check's status). */
#ifndef ZEL_TRACE_H
#define ZEL_TRACE_H

#include "zel_base.h"
#include <stdarg.h>

#if defined(__GNUC__)
#define ZEL_TRACE_FORMAT(fmt, first) __attribute__((format(printf, fmt, first)))
#else
#define ZEL_TRACE_FORMAT(fmt, first)
#endif

/* Open modes: a shared file is started empty, or appended to. */
#define ZEL_TRACE_MODE_NEW 0
#define ZEL_TRACE_MODE_APPEND 1

ZEL_BEGIN_DECLS

/* A closed trace object (level 0). */
ZEL_API ZELOBJ* zelTraceCreate(void);
/* A trace object that opens `path` (empty or null: the standard output) on
 * its first line; nothing is created if nothing is written. */
ZEL_API ZELOBJ* zelTraceCreateEx(const char* path, int mode, int level);
ZEL_API int zelTraceDestroy(ZELOBJ* trace);

/* 1 when open; 0 when the path cannot be opened or resolved. An open object
 * first lets go of its old file. */
ZEL_API int zelTraceOpen(ZELOBJ* trace, const char* path, int mode, int level);
ZEL_API void zelTraceClose(ZELOBJ* trace);

/* Entry and exit lines, written at any level; lines between them are
 * indented by one more step in the calling thread. */
ZEL_API void zelTraceEntry(ZELOBJ* trace, const char* name);
ZEL_API void zelTraceExit(ZELOBJ* trace, const char* name, int rc);

/* One line, whatever the level. */
ZEL_API void zelTracePrintf(ZELOBJ* trace, const char* format, ...) ZEL_TRACE_FORMAT(2, 3);
ZEL_API void zelTraceVPrintf(ZELOBJ* trace, const char* format, va_list args) ZEL_TRACE_FORMAT(2, 0);
/* A hex dump in rows of 16 bytes, whatever the level. */
ZEL_API void zelTraceWriteBin(ZELOBJ* trace, const void* data, unsigned size);

/* The same, only when the object's level is at least `level`; a line that is
 * not written costs neither a lock nor any formatting. */
ZEL_API void zelTracePrintfEx(ZELOBJ* trace, int level, const char* format, ...) ZEL_TRACE_FORMAT(3, 4);
ZEL_API void zelTraceVPrintfEx(ZELOBJ* trace, int level, const char* format, va_list args) ZEL_TRACE_FORMAT(3, 0);
ZEL_API void zelTraceWriteBinEx(ZELOBJ* trace, int level, const void* data, unsigned size);

/* 1 when the object's level is at least `level`; 0 otherwise or for a bad
 * handle. */
ZEL_API int zelTraceCheckLevel(ZELOBJ* trace, int level);

ZEL_END_DECLS

#endif
