// Exported trace functions. They raise nothing and never touch the last
// error: a handle that is not a trace object makes them do nothing.
#include "trace/trace.h"
#include "zel/zel_trace.h"

namespace {

// The trace object behind `handle`, or null when the handle check fails.
inline CZelTrace* Trace(ZELOBJ* handle) {
    // The handle is turned into an object after the check has passed, so a bad handle is never
    // cast or dereferenced.
    return ZelCheckObjectValid(handle, ZEL_TYPE_TRACE) == ZEL_OK ? static_cast<CZelTrace*>(ZelObject(handle))
                                                                 : nullptr;
}

}  // namespace

ZEL_API ZELOBJ* zelTraceCreate(void) {
    // The object is made inside the wrapper, so a failure in new or in the constructor ends as a
    // null handle instead of an exception.
    return ZelTraceQuiet<ZELOBJ*>(nullptr, [] { return ZelToHandle(new CZelTrace()); });
}

ZEL_API ZELOBJ* zelTraceCreateEx(const char* path, int mode, int level) {
    return ZelTraceQuiet<ZELOBJ*>(nullptr, [&] { return ZelToHandle(new CZelTrace(path, mode, level)); });
}

ZEL_API int zelTraceDestroy(ZELOBJ* trace) {
    // The check is made here as well as in Trace() because this function returns the failing
    // status, where the other calls just do nothing.
    int rc = ZelCheckObjectValid(trace, ZEL_TYPE_TRACE);
    if (rc != ZEL_OK) return rc;
    return ZelTraceQuiet(static_cast<int>(ZEL_E_EXCEPTION), [&] {
        delete Trace(trace);
        return static_cast<int>(ZEL_OK);
    });
}

ZEL_API int zelTraceOpen(ZELOBJ* trace, const char* path, int mode, int level) {
    CZelTrace* t = Trace(trace);
    // 0 stands both for a bad handle and for an open that was cut short by an exception.
    if (!t) return 0;
    return ZelTraceQuiet(0, [&] { return t->Open(path, mode, level); });
}

ZEL_API void zelTraceClose(ZELOBJ* trace) {
    if (CZelTrace* t = Trace(trace)) t->Close();
}

ZEL_API void zelTraceEntry(ZELOBJ* trace, const char* name) {
    CZelTrace* t = Trace(trace);
    if (!t) return;
    // The wrapper needs a result of the same type as its fallback, so the body returns a 0 that
    // nobody reads.
    ZelTraceQuiet(0, [&] {
        t->Entry(name);
        return 0;
    });
}

ZEL_API void zelTraceExit(ZELOBJ* trace, const char* name, int rc) {
    CZelTrace* t = Trace(trace);
    if (!t) return;
    ZelTraceQuiet(0, [&] {
        t->Exit(name, rc);
        return 0;
    });
}

// `args` is used up by the call; the caller still owns it and must end it with va_end.
ZEL_API void zelTraceVPrintf(ZELOBJ* trace, const char* format, va_list args) {
    CZelTrace* t = Trace(trace);
    if (!t) return;
    ZelTraceQuiet(0, [&] {
        t->VPrintf(format, args);
        return 0;
    });
}

ZEL_API void zelTracePrintf(ZELOBJ* trace, const char* format, ...) {
    va_list args;
    va_start(args, format);
    zelTraceVPrintf(trace, format, args);
    va_end(args);
}

ZEL_API void zelTraceWriteBin(ZELOBJ* trace, const void* data, unsigned size) {
    CZelTrace* t = Trace(trace);
    if (!t) return;
    ZelTraceQuiet(0, [&] {
        t->WriteBin(data, size);
        return 0;
    });
}

// The level forms test the level before anything else: a line that is not
// written costs the handle check and one comparison.
ZEL_API void zelTraceVPrintfEx(ZELOBJ* trace, int level, const char* format, va_list args) {
    CZelTrace* t = Trace(trace);
    // The null test has to come first, because CheckLevel is called on the object.
    if (!t || !t->CheckLevel(level)) return;
    ZelTraceQuiet(0, [&] {
        t->VPrintf(format, args);
        return 0;
    });
}

ZEL_API void zelTracePrintfEx(ZELOBJ* trace, int level, const char* format, ...) {
    CZelTrace* t = Trace(trace);
    // Returning before va_start means that a filtered line needs no va_end.
    if (!t || !t->CheckLevel(level)) return;
    va_list args;
    va_start(args, format);
    // Calls the object directly; going through zelTraceVPrintfEx would repeat the handle and level
    // checks just made.
    ZelTraceQuiet(0, [&] {
        t->VPrintf(format, args);
        return 0;
    });
    va_end(args);
}

ZEL_API void zelTraceWriteBinEx(ZELOBJ* trace, int level, const void* data, unsigned size) {
    CZelTrace* t = Trace(trace);
    if (!t || !t->CheckLevel(level)) return;
    ZelTraceQuiet(0, [&] {
        t->WriteBin(data, size);
        return 0;
    });
}

ZEL_API int zelTraceCheckLevel(ZELOBJ* trace, int level) {
    CZelTrace* t = Trace(trace);
    // A bad handle answers 0, the same as a level that is not written, so callers can use the
    // result to skip preparing trace data.
    return t ? t->CheckLevel(level) : 0;
}
