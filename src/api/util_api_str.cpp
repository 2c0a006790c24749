// Exported narrow-string (zelStr*) and wide-string (zelWStr*) families. The
// W forms of the narrow family and the A forms of the wide family take a
// source of the other width. Every function is written out by name over the
// shared bodies below.

#include "frame/frame.h"
#include "util/zel_handles.h"
#include "zel/zel_util.h"

namespace {

template <class H>
int StrCreate(const char* function, H** out, unsigned size, unsigned growBy) {
    return ZelFrame(function, [&](auto& self) -> int {
        ZEL_CHECK_ARG(out);
        *out = ZelUtilToHandle<H>(new typename CZelHandleType<H>::Type(size, growBy));
        return ZEL_OK;
    });
}

template <class H, class T>
int StrCreateCopy(const char* function, H** out, const T* text, unsigned len, unsigned growBy, bool bounded) {
    return ZelFrame(function, [&](auto& self) -> int {
        ZEL_CHECK_ARG(out);
        typedef typename CZelHandleType<H>::Type S;
        *out = ZelUtilToHandle<H>(bounded ? new S(text, len, growBy) : new S(text));
        return ZEL_OK;
    });
}

template <class H>
int StrCreateClone(const char* function, H** out, H* source) {
    return ZelFrame(function, [&](auto& self) -> int {
        ZEL_CHECK_ARG(out);
        ZEL_CHECK_CONTAINER(source);
        *out = ZelUtilToHandle<H>(new typename CZelHandleType<H>::Type(*ZelUtilObject(source)));
        return ZEL_OK;
    });
}

// The source of an operation: a text as it is (never refused), or the string
// behind a handle (a null handle is refused with -19).
inline int SourceStatus(const char*) { return ZEL_OK; }
inline int SourceStatus(const wchar_t*) { return ZEL_OK; }
template <class H>
inline int SourceStatus(H* h) { return h ? ZEL_OK : ZEL_E_NULL_OBJECT; }
inline const char* Source(const char* text) { return text; }
inline const wchar_t* Source(const wchar_t* text) { return text; }
inline CZelString<char>& Source(ZELSTR* h) { return *ZelUtilObject(h); }
inline CZelString<wchar_t>& Source(ZELWSTR* h) { return *ZelUtilObject(h); }

// Runs `op` on the target string, the handle checked first; status result.
template <class H, class Op>
int StrDo(const char* function, H* h, Op&& op) {
    return ZelFrame(function, [&](auto& self) -> int {
        ZEL_CHECK_CONTAINER(h);
        op(*ZelUtilObject(h));
        return ZEL_OK;
    });
}

// The same with a source: the target is checked, then the source, and `op`
// gets both.
template <class H, class S, class Op>
int StrDoFrom(const char* function, H* h, S source, Op&& op) {
    return ZelFrame(function, [&](auto& self) -> int {
        ZEL_CHECK_CONTAINER(h);
        ZEL_CHECK(SourceStatus(source));
        op(*ZelUtilObject(h), Source(source));
        return ZEL_OK;
    });
}

// Runs `op` on the target string; value result, `neutral` on failure.
template <class R, class H, class Op>
R StrValue(const char* function, R neutral, H* h, Op&& op) {
    return ZelFrameOr(function, neutral, [&](auto& self) -> R {
        ZEL_CHECK_CONTAINER(h);
        return op(*ZelUtilObject(h));
    });
}

template <class H, class S>
int StrCopy(const char* function, H* h, S source) {
    return StrDoFrom(function, h, source, [&](auto& s, auto&& src) { Copy(s, src); });
}
template <class H, class S>
int StrCopyEx(const char* function, H* h, S source, unsigned n) {
    return StrDoFrom(function, h, source, [&](auto& s, auto&& src) { Copy(s, src, n); });
}
template <class H, class S>
int StrAppend(const char* function, H* h, S source) {
    return StrDoFrom(function, h, source, [&](auto& s, auto&& src) { Append(s, src); });
}
template <class H, class S>
int StrAppendEx(const char* function, H* h, S source, unsigned n) {
    return StrDoFrom(function, h, source, [&](auto& s, auto&& src) { Append(s, src, n); });
}
template <class H, class S>
int StrInsert(const char* function, H* h, unsigned pos, S source) {
    return StrDoFrom(function, h, source, [&](auto& s, auto&& src) { Insert(s, pos, src); });
}
template <class H, class S>
int StrInsertEx(const char* function, H* h, unsigned pos, S source, unsigned n) {
    return StrDoFrom(function, h, source, [&](auto& s, auto&& src) { Insert(s, pos, src, n); });
}
// Comparisons return the comparison value, -1 for a null handle.
template <class H, class S>
int StrCompare(const char* function, H* h, S source) {
    return ZelFrameOr(function, -1, [&](auto& self) -> int {
        ZEL_CHECK_CONTAINER(h);
        ZEL_CHECK(SourceStatus(source));
        return Compare(*ZelUtilObject(h), Source(source));
    });
}
template <class H, class S>
int StrCompareEx(const char* function, H* h, S source, unsigned n) {
    return ZelFrameOr(function, -1, [&](auto& self) -> int {
        ZEL_CHECK_CONTAINER(h);
        ZEL_CHECK(SourceStatus(source));
        return Compare(*ZelUtilObject(h), Source(source), n);
    });
}

}  // namespace


// --- zelStr*: the narrow family ---

ZEL_API int zelStrCreate(ZELSTR** out) { return StrCreate(__func__, out, 0, 1); }
ZEL_API int zelStrCreateEx(ZELSTR** out, unsigned size, unsigned growBy) {
    return StrCreate(__func__, out, size, growBy);
}
ZEL_API int zelStrCreateClone(ZELSTR** out, ZELSTR* source) { return StrCreateClone(__func__, out, source); }
ZEL_API int zelStrCreateCopy(ZELSTR** out, const char* text) { return StrCreateCopy(__func__, out, text, 0, 1, false); }
ZEL_API int zelStrCreateCopyEx(ZELSTR** out, const char* text, unsigned len, unsigned growBy) {
    return StrCreateCopy(__func__, out, text, len, growBy, true);
}
ZEL_API void zelStrDestroy(ZELSTR* h) { delete ZelUtilObject(h); }

ZEL_API char* zelStrGetPtr(ZELSTR* h) {
    return StrValue(__func__, static_cast<char*>(nullptr), h, [](auto& s) { return s.GetPtr(); });
}
ZEL_API unsigned zelStrGetLen(ZELSTR* h) {
    return StrValue(__func__, 0u, h, [](auto& s) { return s.GetLen(); });
}
ZEL_API unsigned zelStrGetSize(ZELSTR* h) {
    return StrValue(__func__, 0u, h, [](auto& s) { return s.GetSize(); });
}
ZEL_API int zelStrSetSize(ZELSTR* h, unsigned size) {
    return StrDo(__func__, h, [&](auto& s) { s.SetSize(size); });
}
// The element as a signed char widened to int; 0 for a null handle or an
// index at or past the used count.
ZEL_API int zelStrGetAt(ZELSTR* h, unsigned index) {
    return StrValue(__func__, 0, h,
                    [&](auto& s) { return static_cast<int>(static_cast<signed char>(s.GetAt(index))); });
}

ZEL_API int zelStrCopy(ZELSTR* h, const char* text) { return StrCopy(__func__, h, text); }
ZEL_API int zelStrCopyEx(ZELSTR* h, const char* text, unsigned n) { return StrCopyEx(__func__, h, text, n); }
ZEL_API int zelStrCopyW(ZELSTR* h, const wchar_t* text) { return StrCopy(__func__, h, text); }
ZEL_API int zelStrCopyExW(ZELSTR* h, const wchar_t* text, unsigned n) { return StrCopyEx(__func__, h, text, n); }
ZEL_API int zelStrCopyFromHandle(ZELSTR* h, ZELSTR* source) { return StrCopy(__func__, h, source); }
ZEL_API int zelStrCopyFromHandleEx(ZELSTR* h, ZELSTR* source, unsigned n) { return StrCopyEx(__func__, h, source, n); }
ZEL_API int zelStrCopyFromHandleW(ZELSTR* h, ZELWSTR* source) { return StrCopy(__func__, h, source); }
ZEL_API int zelStrCopyFromHandleExW(ZELSTR* h, ZELWSTR* source, unsigned n) {
    return StrCopyEx(__func__, h, source, n);
}

ZEL_API int zelStrAppend(ZELSTR* h, const char* text) { return StrAppend(__func__, h, text); }
ZEL_API int zelStrAppendEx(ZELSTR* h, const char* text, unsigned n) { return StrAppendEx(__func__, h, text, n); }
ZEL_API int zelStrAppendW(ZELSTR* h, const wchar_t* text) { return StrAppend(__func__, h, text); }
ZEL_API int zelStrAppendExW(ZELSTR* h, const wchar_t* text, unsigned n) { return StrAppendEx(__func__, h, text, n); }
ZEL_API int zelStrAppendFromHandle(ZELSTR* h, ZELSTR* source) { return StrAppend(__func__, h, source); }
ZEL_API int zelStrAppendFromHandleEx(ZELSTR* h, ZELSTR* source, unsigned n) {
    return StrAppendEx(__func__, h, source, n);
}
ZEL_API int zelStrAppendFromHandleW(ZELSTR* h, ZELWSTR* source) { return StrAppend(__func__, h, source); }
ZEL_API int zelStrAppendFromHandleExW(ZELSTR* h, ZELWSTR* source, unsigned n) {
    return StrAppendEx(__func__, h, source, n);
}

ZEL_API int zelStrInsert(ZELSTR* h, unsigned pos, const char* text) { return StrInsert(__func__, h, pos, text); }
ZEL_API int zelStrInsertEx(ZELSTR* h, unsigned pos, const char* text, unsigned n) {
    return StrInsertEx(__func__, h, pos, text, n);
}
ZEL_API int zelStrInsertW(ZELSTR* h, unsigned pos, const wchar_t* text) { return StrInsert(__func__, h, pos, text); }
ZEL_API int zelStrInsertExW(ZELSTR* h, unsigned pos, const wchar_t* text, unsigned n) {
    return StrInsertEx(__func__, h, pos, text, n);
}
ZEL_API int zelStrInsertFromHandle(ZELSTR* h, unsigned pos, ZELSTR* source) {
    return StrInsert(__func__, h, pos, source);
}
ZEL_API int zelStrInsertFromHandleEx(ZELSTR* h, unsigned pos, ZELSTR* source, unsigned n) {
    return StrInsertEx(__func__, h, pos, source, n);
}
ZEL_API int zelStrInsertFromHandleW(ZELSTR* h, unsigned pos, ZELWSTR* source) {
    return StrInsert(__func__, h, pos, source);
}
ZEL_API int zelStrInsertFromHandleExW(ZELSTR* h, unsigned pos, ZELWSTR* source, unsigned n) {
    return StrInsertEx(__func__, h, pos, source, n);
}

ZEL_API int zelStrCompare(ZELSTR* h, const char* text) { return StrCompare(__func__, h, text); }
ZEL_API int zelStrCompareEx(ZELSTR* h, const char* text, unsigned n) { return StrCompareEx(__func__, h, text, n); }
ZEL_API int zelStrCompareW(ZELSTR* h, const wchar_t* text) { return StrCompare(__func__, h, text); }
ZEL_API int zelStrCompareExW(ZELSTR* h, const wchar_t* text, unsigned n) { return StrCompareEx(__func__, h, text, n); }
ZEL_API int zelStrCompareFromHandle(ZELSTR* h, ZELSTR* source) { return StrCompare(__func__, h, source); }
ZEL_API int zelStrCompareFromHandleEx(ZELSTR* h, ZELSTR* source, unsigned n) {
    return StrCompareEx(__func__, h, source, n);
}
ZEL_API int zelStrCompareFromHandleW(ZELSTR* h, ZELWSTR* source) { return StrCompare(__func__, h, source); }
ZEL_API int zelStrCompareFromHandleExW(ZELSTR* h, ZELWSTR* source, unsigned n) {
    return StrCompareEx(__func__, h, source, n);
}

ZEL_API int zelStrDelete(ZELSTR* h, unsigned pos, unsigned n) {
    return StrDo(__func__, h, [&](auto& s) { Delete(s, pos, n); });
}

// --- zelWStr*: the wide family ---

ZEL_API int zelWStrCreate(ZELWSTR** out) { return StrCreate(__func__, out, 0, 1); }
ZEL_API int zelWStrCreateEx(ZELWSTR** out, unsigned size, unsigned growBy) {
    return StrCreate(__func__, out, size, growBy);
}
ZEL_API int zelWStrCreateClone(ZELWSTR** out, ZELWSTR* source) { return StrCreateClone(__func__, out, source); }
ZEL_API int zelWStrCreateCopy(ZELWSTR** out, const wchar_t* text) {
    return StrCreateCopy(__func__, out, text, 0, 1, false);
}
ZEL_API int zelWStrCreateCopyEx(ZELWSTR** out, const wchar_t* text, unsigned len, unsigned growBy) {
    return StrCreateCopy(__func__, out, text, len, growBy, true);
}
ZEL_API void zelWStrDestroy(ZELWSTR* h) { delete ZelUtilObject(h); }

ZEL_API wchar_t* zelWStrGetPtr(ZELWSTR* h) {
    return StrValue(__func__, static_cast<wchar_t*>(nullptr), h, [](auto& s) { return s.GetPtr(); });
}
ZEL_API unsigned zelWStrGetLen(ZELWSTR* h) {
    return StrValue(__func__, 0u, h, [](auto& s) { return s.GetLen(); });
}
ZEL_API unsigned zelWStrGetSize(ZELWSTR* h) {
    return StrValue(__func__, 0u, h, [](auto& s) { return s.GetSize(); });
}
ZEL_API int zelWStrSetSize(int* /*unused*/, ZELWSTR* h, unsigned size) {
    return StrDo(__func__, h, [&](auto& s) { s.SetSize(size); });
}
ZEL_API wchar_t zelWStrGetAt(ZELWSTR* h, unsigned index) {
    return StrValue(__func__, static_cast<wchar_t>(0), h, [&](auto& s) { return s.GetAt(index); });
}

ZEL_API int zelWStrCopy(ZELWSTR* h, const wchar_t* text) { return StrCopy(__func__, h, text); }
ZEL_API int zelWStrCopyEx(ZELWSTR* h, const wchar_t* text, unsigned n) { return StrCopyEx(__func__, h, text, n); }
ZEL_API int zelWStrCopyA(ZELWSTR* h, const char* text) { return StrCopy(__func__, h, text); }
ZEL_API int zelWStrCopyExA(ZELWSTR* h, const char* text, unsigned n) { return StrCopyEx(__func__, h, text, n); }
ZEL_API int zelWStrCopyFromHandle(ZELWSTR* h, ZELWSTR* source) { return StrCopy(__func__, h, source); }
ZEL_API int zelWStrCopyFromHandleEx(ZELWSTR* h, ZELWSTR* source, unsigned n) {
    return StrCopyEx(__func__, h, source, n);
}
ZEL_API int zelWStrCopyFromHandleA(ZELWSTR* h, ZELSTR* source) { return StrCopy(__func__, h, source); }
ZEL_API int zelWStrCopyFromHandleExA(ZELWSTR* h, ZELSTR* source, unsigned n) {
    return StrCopyEx(__func__, h, source, n);
}

ZEL_API int zelWStrAppend(ZELWSTR* h, const wchar_t* text) { return StrAppend(__func__, h, text); }
ZEL_API int zelWStrAppendEx(ZELWSTR* h, const wchar_t* text, unsigned n) { return StrAppendEx(__func__, h, text, n); }
ZEL_API int zelWStrAppendA(ZELWSTR* h, const char* text) { return StrAppend(__func__, h, text); }
ZEL_API int zelWStrAppendExA(ZELWSTR* h, const char* text, unsigned n) { return StrAppendEx(__func__, h, text, n); }
ZEL_API int zelWStrAppendFromHandle(ZELWSTR* h, ZELWSTR* source) { return StrAppend(__func__, h, source); }
ZEL_API int zelWStrAppendFromHandleEx(ZELWSTR* h, ZELWSTR* source, unsigned n) {
    return StrAppendEx(__func__, h, source, n);
}
ZEL_API int zelWStrAppendFromHandleA(ZELWSTR* h, ZELSTR* source) { return StrAppend(__func__, h, source); }
ZEL_API int zelWStrAppendFromHandleExA(ZELWSTR* h, ZELSTR* source, unsigned n) {
    return StrAppendEx(__func__, h, source, n);
}

ZEL_API int zelWStrInsert(ZELWSTR* h, unsigned pos, const wchar_t* text) { return StrInsert(__func__, h, pos, text); }
ZEL_API int zelWStrInsertEx(ZELWSTR* h, unsigned pos, const wchar_t* text, unsigned n) {
    return StrInsertEx(__func__, h, pos, text, n);
}
ZEL_API int zelWStrInsertA(ZELWSTR* h, unsigned pos, const char* text) { return StrInsert(__func__, h, pos, text); }
ZEL_API int zelWStrInsertExA(ZELWSTR* h, unsigned pos, const char* text, unsigned n) {
    return StrInsertEx(__func__, h, pos, text, n);
}
ZEL_API int zelWStrInsertFromHandle(ZELWSTR* h, unsigned pos, ZELWSTR* source) {
    return StrInsert(__func__, h, pos, source);
}
ZEL_API int zelWStrInsertFromHandleEx(ZELWSTR* h, unsigned pos, ZELWSTR* source, unsigned n) {
    return StrInsertEx(__func__, h, pos, source, n);
}
ZEL_API int zelWStrInsertFromHandleA(ZELWSTR* h, unsigned pos, ZELSTR* source) {
    return StrInsert(__func__, h, pos, source);
}
ZEL_API int zelWStrInsertFromHandleExA(ZELWSTR* h, unsigned pos, ZELSTR* source, unsigned n) {
    return StrInsertEx(__func__, h, pos, source, n);
}

ZEL_API int zelWStrCompare(ZELWSTR* h, const wchar_t* text) { return StrCompare(__func__, h, text); }
ZEL_API int zelWStrCompareEx(ZELWSTR* h, const wchar_t* text, unsigned n) { return StrCompareEx(__func__, h, text, n); }
ZEL_API int zelWStrCompareA(ZELWSTR* h, const char* text) { return StrCompare(__func__, h, text); }
ZEL_API int zelWStrCompareExA(ZELWSTR* h, const char* text, unsigned n) { return StrCompareEx(__func__, h, text, n); }
ZEL_API int zelWStrCompareFromHandle(ZELWSTR* h, ZELWSTR* source) { return StrCompare(__func__, h, source); }
ZEL_API int zelWStrCompareFromHandleEx(ZELWSTR* h, ZELWSTR* source, unsigned n) {
    return StrCompareEx(__func__, h, source, n);
}
ZEL_API int zelWStrCompareFromHandleA(ZELWSTR* h, ZELSTR* source) { return StrCompare(__func__, h, source); }
ZEL_API int zelWStrCompareFromHandleExA(ZELWSTR* h, ZELSTR* source, unsigned n) {
    return StrCompareEx(__func__, h, source, n);
}

ZEL_API int zelWStrDelete(ZELWSTR* h, unsigned pos, unsigned n) {
    return StrDo(__func__, h, [&](auto& s) { Delete(s, pos, n); });
}
