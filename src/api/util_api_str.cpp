// Exported narrow-string (zelStr*) and wide-string (zelWStr*) families. Both
// families are stamped from one set of definitions; the W (narrow family) and
// A (wide family) forms take a source of the other width.

#include "frame/frame.h"
#include "util/zel_handles.h"
#include "zel/zel_util.h"

namespace {

template <class H>
int ZelStrCreate(const char* function, H** out, unsigned size, unsigned growBy) {
    return ZelFrame(function, [&](const char* self) {
        ZelCheckArg(out, self);
        *out = ZelUtilToHandle<H>(new typename CZelHandleType<H>::Type(size, growBy));
        return ZEL_OK;
    });
}

template <class H, class T>
int ZelStrCreateCopy(const char* function, H** out, const T* text, unsigned len, unsigned growBy, bool bounded) {
    return ZelFrame(function, [&](const char* self) {
        ZelCheckArg(out, self);
        typedef typename CZelHandleType<H>::Type S;
        *out = ZelUtilToHandle<H>(bounded ? new S(text, len, growBy) : new S(text));
        return ZEL_OK;
    });
}

// Runs `op` on the target string; status result.
template <class H, class Op>
int ZelStrDo(const char* function, H* h, Op&& op) {
    return ZelFrame(function, [&](const char* self) {
        op(ZelUtilHandle(h, self), self);
        return ZEL_OK;
    });
}

// Runs `op` on the target string; value result, `neutral` on failure.
template <class R, class H, class Op>
R ZelStrValue(const char* function, R neutral, H* h, Op&& op) {
    return ZelFrameOr(function, neutral, [&](const char* self) -> R { return op(ZelUtilHandle(h, self), self); });
}

}  // namespace

// One operation in its eight forms: plain, Ex, other width, Ex other width,
// and the same four from a handle. POS and ARG name macros that add Insert's
// position parameter and argument (or nothing).
#define ZEL_NO_POS
#define ZEL_POS_PARAM unsigned pos,
#define ZEL_POS_ARG pos,
#define ZEL_STR_OP_STATUS(P, H, T, OH, OT, X, OP, POS, ARG)                                                     \
    ZEL_API int P##OP(H* h, POS const T* text) {                                                                \
        return ZelStrDo(__func__, h, [&](auto& s, const char*) { OP(s, ARG text); });                           \
    }                                                                                                           \
    ZEL_API int P##OP##Ex(H* h, POS const T* text, unsigned n) {                                                \
        return ZelStrDo(__func__, h, [&](auto& s, const char*) { OP(s, ARG text, n); });                        \
    }                                                                                                           \
    ZEL_API int P##OP##X(H* h, POS const OT* text) {                                                            \
        return ZelStrDo(__func__, h, [&](auto& s, const char*) { OP(s, ARG text); });                           \
    }                                                                                                           \
    ZEL_API int P##OP##Ex##X(H* h, POS const OT* text, unsigned n) {                                            \
        return ZelStrDo(__func__, h, [&](auto& s, const char*) { OP(s, ARG text, n); });                        \
    }                                                                                                           \
    ZEL_API int P##OP##FromHandle(H* h, POS H* source) {                                                        \
        return ZelStrDo(__func__, h, [&](auto& s, const char* self) { OP(s, ARG ZelUtilHandle(source, self)); }); \
    }                                                                                                           \
    ZEL_API int P##OP##FromHandleEx(H* h, POS H* source, unsigned n) {                                          \
        return ZelStrDo(__func__, h,                                                                            \
                        [&](auto& s, const char* self) { OP(s, ARG ZelUtilHandle(source, self), n); });         \
    }                                                                                                           \
    ZEL_API int P##OP##FromHandle##X(H* h, POS OH* source) {                                                    \
        return ZelStrDo(__func__, h, [&](auto& s, const char* self) { OP(s, ARG ZelUtilHandle(source, self)); }); \
    }                                                                                                           \
    ZEL_API int P##OP##FromHandleEx##X(H* h, POS OH* source, unsigned n) {                                      \
        return ZelStrDo(__func__, h,                                                                            \
                        [&](auto& s, const char* self) { OP(s, ARG ZelUtilHandle(source, self), n); });         \
    }

// Comparisons return the comparison value, -1 for a null handle.
#define ZEL_STR_OP_COMPARE(P, H, T, OH, OT, X)                                                                    \
    ZEL_API int P##Compare(H* h, const T* text) {                                                                 \
        return ZelStrValue(__func__, -1, h, [&](auto& s, const char*) { return Compare(s, text); });              \
    }                                                                                                             \
    ZEL_API int P##CompareEx(H* h, const T* text, unsigned n) {                                                   \
        return ZelStrValue(__func__, -1, h, [&](auto& s, const char*) { return Compare(s, text, n); });           \
    }                                                                                                             \
    ZEL_API int P##Compare##X(H* h, const OT* text) {                                                             \
        return ZelStrValue(__func__, -1, h, [&](auto& s, const char*) { return Compare(s, text); });              \
    }                                                                                                             \
    ZEL_API int P##CompareEx##X(H* h, const OT* text, unsigned n) {                                               \
        return ZelStrValue(__func__, -1, h, [&](auto& s, const char*) { return Compare(s, text, n); });           \
    }                                                                                                             \
    ZEL_API int P##CompareFromHandle(H* h, H* source) {                                                           \
        return ZelStrValue(__func__, -1, h,                                                                       \
                           [&](auto& s, const char* self) { return Compare(s, ZelUtilHandle(source, self)); });   \
    }                                                                                                             \
    ZEL_API int P##CompareFromHandleEx(H* h, H* source, unsigned n) {                                             \
        return ZelStrValue(__func__, -1, h,                                                                       \
                           [&](auto& s, const char* self) { return Compare(s, ZelUtilHandle(source, self), n); }); \
    }                                                                                                             \
    ZEL_API int P##CompareFromHandle##X(H* h, OH* source) {                                                       \
        return ZelStrValue(__func__, -1, h,                                                                       \
                           [&](auto& s, const char* self) { return Compare(s, ZelUtilHandle(source, self)); });   \
    }                                                                                                             \
    ZEL_API int P##CompareFromHandleEx##X(H* h, OH* source, unsigned n) {                                         \
        return ZelStrValue(__func__, -1, h,                                                                       \
                           [&](auto& s, const char* self) { return Compare(s, ZelUtilHandle(source, self), n); }); \
    }

#define ZEL_STR_FAMILY(P, H, T, OH, OT, X)                                                                    \
    ZEL_API int P##Create(H** out) { return ZelStrCreate(__func__, out, 0, 1); }                              \
    ZEL_API int P##CreateEx(H** out, unsigned size, unsigned growBy) {                                        \
        return ZelStrCreate(__func__, out, size, growBy);                                                     \
    }                                                                                                         \
    ZEL_API int P##CreateClone(H** out, H* source) {                                                          \
        return ZelFrame(__func__, [&](const char* self) {                                                     \
            ZelCheckArg(out, self);                                                                           \
            auto& src = ZelUtilHandle(source, self);                                                          \
            *out = ZelUtilToHandle<H>(new CZelHandleType<H>::Type(src));                                      \
            return ZEL_OK;                                                                                    \
        });                                                                                                   \
    }                                                                                                         \
    ZEL_API int P##CreateCopy(H** out, const T* text) { return ZelStrCreateCopy(__func__, out, text, 0, 1, false); } \
    ZEL_API int P##CreateCopyEx(H** out, const T* text, unsigned len, unsigned growBy) {                      \
        return ZelStrCreateCopy(__func__, out, text, len, growBy, true);                                      \
    }                                                                                                         \
    ZEL_API void P##Destroy(H* h) { delete ZelUtilObject(h); }                                                \
    ZEL_API T* P##GetPtr(H* h) {                                                                              \
        return ZelStrValue(__func__, static_cast<T*>(nullptr), h, [&](auto& s, const char*) { return s.GetPtr(); }); \
    }                                                                                                         \
    ZEL_API unsigned P##GetLen(H* h) {                                                                        \
        return ZelStrValue(__func__, 0u, h, [&](auto& s, const char*) { return s.GetLen(); });                \
    }                                                                                                         \
    ZEL_API unsigned P##GetSize(H* h) {                                                                       \
        return ZelStrValue(__func__, 0u, h, [&](auto& s, const char*) { return s.GetSize(); });               \
    }                                                                                                         \
    ZEL_STR_OP_STATUS(P, H, T, OH, OT, X, Copy, ZEL_NO_POS, ZEL_NO_POS)                                                           \
    ZEL_STR_OP_STATUS(P, H, T, OH, OT, X, Append, ZEL_NO_POS, ZEL_NO_POS)                                                         \
    ZEL_STR_OP_STATUS(P, H, T, OH, OT, X, Insert, ZEL_POS_PARAM, ZEL_POS_ARG)                                      \
    ZEL_STR_OP_COMPARE(P, H, T, OH, OT, X)                                                                    \
    ZEL_API int P##Delete(H* h, unsigned pos, unsigned n) {                                                   \
        return ZelStrDo(__func__, h, [&](auto& s, const char*) { Delete(s, pos, n); });                       \
    }

ZEL_STR_FAMILY(zelStr, ZELSTR, char, ZELWSTR, wchar_t, W)
ZEL_STR_FAMILY(zelWStr, ZELWSTR, wchar_t, ZELSTR, char, A)

ZEL_API int zelStrSetSize(ZELSTR* h, unsigned size) {
    return ZelStrDo(__func__, h, [&](auto& s, const char*) { s.SetSize(size); });
}

ZEL_API int zelWStrSetSize(int* /*unused*/, ZELWSTR* h, unsigned size) {
    return ZelStrDo(__func__, h, [&](auto& s, const char*) { s.SetSize(size); });
}

// The element as a signed char widened to int; 0 for a null handle or an
// index at or past the used count.
ZEL_API int zelStrGetAt(ZELSTR* h, unsigned index) {
    return ZelStrValue(__func__, 0, h, [&](auto& s, const char*) { return static_cast<int>(static_cast<signed char>(s.GetAt(index))); });
}

ZEL_API wchar_t zelWStrGetAt(ZELWSTR* h, unsigned index) {
    return ZelStrValue(__func__, static_cast<wchar_t>(0), h, [&](auto& s, const char*) { return s.GetAt(index); });
}
