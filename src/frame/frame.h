#ifndef ZEL_FRAME_FRAME_H
#define ZEL_FRAME_FRAME_H

// The exported-call frame. Every exported function with a status result is
//
//     ZEL_API int zelSomething(ZELOBJ* obj, int* out) {
//         return ZelFrame(__func__, [&](auto& self) -> int {
//             ZEL_CHECK_HANDLE(obj, ZEL_TYPE_STREAM);
//             ZEL_CHECK_ARG(out);
//             *out = ZelObjectAs<CZelStream>(obj).Work();
//             return ZEL_OK;
//         });
//     }
//
// `self` names the exported function: its own checks are reported under that
// name. The frame's own checks (handle, null argument, the other checks of a
// function's arguments) leave the body by returning, without an exception:
// the failing status is stored as the calling thread's last error and
// returned, which costs little more than a successful call. Failures of the
// work below travel as CZelException; any exception leaving the body is
// stored as the last error and its status returned. Nothing else crosses the
// C boundary. (The `-> int`: the checks return an int, ZEL_OK is an enum.)
// ZelFrameOr bodies return the function's value type, and a failing check
// returns the function's failure value.

#include <type_traits>
#include <utility>

#include "frame/base.h"
#include "frame/exception.h"

// What a body is given as `self`: the exported function's own name (it
// converts to that name, for the throwing helpers and the class layer) and
// the way out of its checks.
class CZelCall {
public:
    explicit CZelCall(const char* function) noexcept : _function(function) {}
    operator const char*() const noexcept { return _function; }

    // Stores `status`, raised by this function, as the last error and
    // returns it: the body returns what this returns.
    int Fail(int status) const noexcept;

private:
    const char* _function;
};

// The same for functions that return a value: a failure returns `failed`.
template <class R>
class CZelCallOr : public CZelCall {
public:
    CZelCallOr(const char* function, R failed) noexcept : CZelCall(function), _failed(failed) {}
    R Fail(int status) const noexcept {
        CZelCall::Fail(status);
        return _failed;
    }

private:
    R _failed;
};

// Stores the exception being handled as the last error and returns its status:
// CZelException as it is, std::bad_alloc as -10, anything else as -2.
// Must be called from inside a catch block.
int ZelStoreCurrentException(const char* function) noexcept;

template <class Body>
int ZelFrame(const char* function, Body&& body) noexcept {
    const CZelCall self(function);
    try {
        return body(self);
    } catch (...) {
        return ZelStoreCurrentException(function);
    }
}

// The frame for exported functions that return a value instead of a status:
// on failure the last error is stored and `failed` is returned.
template <class R, class Body>
R ZelFrameOr(const char* function, R failed, Body&& body) noexcept {
    const CZelCallOr<R> self(function, failed);
    try {
        return body(self);
    } catch (...) {
        ZelStoreCurrentException(function);
        return failed;
    }
}

// --- the frame's own checks: each leaves the body when it fails ---

// Returns from the body with `status` unless it is 0 (stored as the last
// error under the function's own name).
#define ZEL_CHECK(status)                                                    \
    do {                                                                     \
        if (const int zelCheckStatus_ = (status)) return self.Fail(zelCheckStatus_); \
    } while (0)

// A null pointer argument that the function needs: -8 "Null argument".
#define ZEL_CHECK_ARG(p) ZEL_CHECK(ZelArgStatus(p))

// The handle check: -19 for a null handle, -18 for one of another type.
#define ZEL_CHECK_HANDLE(object, type) ZEL_CHECK(ZelCheckObjectValid(object, type))

// The handles of the toolbox families are plain containers: only a null one
// is refused, with -19 "Null object specified".
#define ZEL_CHECK_CONTAINER(handle) ZEL_CHECK((handle) ? ZEL_OK : ZEL_E_NULL_OBJECT)

template <class P>
constexpr int ZelArgStatus(const P* p) noexcept {
    return p ? ZEL_OK : ZEL_E_NULL_ARGUMENT;
}

// The object behind a handle that has passed its check.
template <class T>
inline T& ZelObjectAs(ZELOBJ* object) {
    return static_cast<T&>(*ZelObject(object));
}

// Runs `op(args...)` for a body: its status, or 0 when it returns nothing.
template <class Op, class... A>
inline int ZelBodyStatus(Op&& op, A&&... args) {
    if constexpr (std::is_void_v<decltype(op(std::forward<A>(args)...))>) {
        op(std::forward<A>(args)...);
        return ZEL_OK;
    } else {
        return op(std::forward<A>(args)...);
    }
}

// --- the throwing forms, for code below the body (the class layer) ---

// A null pointer argument that the function needs: raises -8.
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
    return ZelObjectAs<T>(object);
}

#endif
