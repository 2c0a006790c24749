#ifndef ZEL_FRAME_FRAME_H
#define ZEL_FRAME_FRAME_H

// The exported-call frame. Every exported function with a status result is
//
//     ZEL_API int zelSomething(ZELOBJ* obj, int* out) {
//         return ZelFrame(__func__, [&](const char* self) {
//             auto& s = ZelHandle<CZelStream>(obj, ZEL_TYPE_STREAM, self);
//             ZelCheckArg(out, self);
//             *out = s.Work();
//             return ZEL_OK;
//         });
//     }
//
// `self` is the exported function's own name, raised by its own checks. Any
// exception leaving the body is stored as the calling thread's last error and
// its status is returned; nothing else crosses the C boundary.

#include "frame/base.h"
#include "frame/exception.h"

// Stores the exception being handled as the last error and returns its status:
// CZelException as it is, std::bad_alloc as -10, anything else as -2.
// Must be called from inside a catch block.
int ZelStoreCurrentException(const char* function) noexcept;

template <class Body>
int ZelFrame(const char* function, Body&& body) noexcept {
    try {
        return body(function);
    } catch (...) {
        return ZelStoreCurrentException(function);
    }
}

// The frame for exported functions that return a value instead of a status:
// on failure the last error is stored and `failed` is returned.
template <class R, class Body>
R ZelFrameOr(const char* function, R failed, Body&& body) noexcept {
    try {
        return body(function);
    } catch (...) {
        ZelStoreCurrentException(function);
        return failed;
    }
}

// A null pointer argument that the function needs: -8 "Null argument".
template <class P>
inline void ZelCheckArg(const P* p, const char* function) {
    if (!p) ZelRaise(ZEL_E_NULL_ARGUMENT, function);
}

// The handle check, raised with the caller's name.
inline void ZelCheckHandle(ZELOBJ* object, int type, const char* function) {
    int rc = ZelCheckObjectValid(object, type);
    if (rc) ZelRaise(rc, function);
}

// Checks a handle and returns the object it points to.
template <class T>
inline T& ZelHandle(ZELOBJ* object, int type, const char* function) {
    ZelCheckHandle(object, type, function);
    return static_cast<T&>(*ZelObject(object));
}

#endif
