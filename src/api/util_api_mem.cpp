// Exported byte-buffer family (zelMem*).

#include "frame/frame.h"
#include "util/zel_handles.h"
#include "zel/zel_util.h"

typedef CZelArray<unsigned char> CZelBytes;

namespace {

template <class Op>
int ZelMemDo(const char* function, ZELMEM* h, Op&& op) {
    return ZelFrame(function, [&](const char* self) {
        op(ZelUtilHandle(h, self), self);
        return ZEL_OK;
    });
}

template <class R, class Op>
R ZelMemValue(const char* function, R neutral, ZELMEM* h, Op&& op) {
    return ZelFrameOr(function, neutral, [&](const char* self) -> R { return op(ZelUtilHandle(h, self), self); });
}

template <class Make>
int ZelMemMake(const char* function, ZELMEM** out, Make&& make) {
    return ZelFrame(function, [&](const char* self) {
        ZelCheckArg(out, self);
        *out = ZelUtilToHandle<ZELMEM>(make(self));
        return ZEL_OK;
    });
}

}  // namespace

ZEL_API int zelMemCreate(ZELMEM** out) {
    return ZelMemMake(__func__, out, [&](const char*) { return new CZelBytes(); });
}

ZEL_API int zelMemCreateEx(ZELMEM** out, unsigned size, unsigned growBy, int zeroFill) {
    return ZelMemMake(__func__, out, [&](const char*) { return new CZelBytes(size, growBy, zeroFill); });
}

ZEL_API int zelMemCreateClone(ZELMEM** out, ZELMEM* source) {
    return ZelMemMake(__func__, out, [&](const char* self) { return new CZelBytes(ZelUtilHandle(source, self)); });
}

ZEL_API int zelMemCreateCopy(ZELMEM** out, const unsigned char* data, unsigned size, unsigned growBy, int zeroFill) {
    return ZelMemMake(__func__, out, [&](const char* self) {
        if (size) ZelCheckArg(data, self);
        return new CZelBytes(data, size, growBy, zeroFill);
    });
}

ZEL_API void zelMemDestroy(ZELMEM* h) { delete ZelUtilObject(h); }

ZEL_API unsigned char* zelMemGetPtr(ZELMEM* h) {
    return ZelMemValue(__func__, static_cast<unsigned char*>(nullptr), h, [](CZelBytes& a, const char*) { return a.GetPtr(); });
}

ZEL_API unsigned zelMemGetAllocated(ZELMEM* h) {
    return ZelMemValue(__func__, 0u, h, [](CZelBytes& a, const char*) { return a.GetAllocated(); });
}

ZEL_API unsigned zelMemGetUsed(ZELMEM* h) {
    return ZelMemValue(__func__, 0u, h, [](CZelBytes& a, const char*) { return a.GetUsed(); });
}

// The byte at `index` as 0..255; -1 for a null handle or an index outside
// the used bytes.
ZEL_API int zelMemGetAt(ZELMEM* h, int index) {
    return ZelMemValue(__func__, -1, h, [&](CZelBytes& a, const char* self) -> int {
        if (index < 0) ZelRaise(ZEL_E_INVALID_INDEX, self);
        return a.GetAt(static_cast<unsigned>(index));
    });
}

ZEL_API int zelMemCopy(ZELMEM* h, const unsigned char* data, unsigned n) {
    return ZelMemDo(__func__, h, [&](CZelBytes& a, const char*) { Copy(a, data, n); });
}

ZEL_API int zelMemAppend(ZELMEM* h, const unsigned char* data, unsigned n) {
    return ZelMemDo(__func__, h, [&](CZelBytes& a, const char*) { Append(a, data, n); });
}

ZEL_API int zelMemCopyFromHandle(ZELMEM* h, ZELMEM* source) {
    return ZelMemDo(__func__, h, [&](CZelBytes& a, const char* self) { Copy(a, ZelUtilHandle(source, self)); });
}

ZEL_API int zelMemAppendFromHandle(ZELMEM* h, ZELMEM* source) {
    return ZelMemDo(__func__, h, [&](CZelBytes& a, const char* self) { Append(a, ZelUtilHandle(source, self)); });
}

ZEL_API int zelMemCopyFromHandleEx(ZELMEM* h, ZELMEM* source, unsigned n) {
    return ZelMemDo(__func__, h, [&](CZelBytes& a, const char* self) { Copy(a, ZelUtilHandle(source, self), n); });
}

ZEL_API int zelMemAppendFromHandleEx(ZELMEM* h, ZELMEM* source, unsigned n) {
    return ZelMemDo(__func__, h, [&](CZelBytes& a, const char* self) { Append(a, ZelUtilHandle(source, self), n); });
}

ZEL_API int zelMemInsert(ZELMEM* h, unsigned pos, const unsigned char* data, unsigned n) {
    return ZelMemDo(__func__, h, [&](CZelBytes& a, const char*) { Insert(a, pos, data, n); });
}

ZEL_API int zelMemInsertFromHandle(ZELMEM* h, unsigned pos, ZELMEM* source) {
    return ZelMemDo(__func__, h, [&](CZelBytes& a, const char* self) { Insert(a, pos, ZelUtilHandle(source, self)); });
}

ZEL_API int zelMemInsertFromHandleEx(ZELMEM* h, unsigned pos, ZELMEM* source, unsigned n) {
    return ZelMemDo(__func__, h,
                    [&](CZelBytes& a, const char* self) { Insert(a, pos, ZelUtilHandle(source, self), n); });
}

// Comparison values; -1 for a null handle, 1 for a null `data` with a count.
ZEL_API int zelMemCompare(ZELMEM* h, const unsigned char* data, unsigned n) {
    return ZelMemValue(__func__, -1, h, [&](CZelBytes& a, const char*) { return Compare(a, data, n); });
}

ZEL_API int zelMemCompareFromHandle(ZELMEM* h, ZELMEM* other) {
    return ZelMemValue(__func__, -1, h, [&](CZelBytes& a, const char* self) { return Compare(a, ZelUtilHandle(other, self)); });
}

ZEL_API int zelMemCompareFromHandleEx(ZELMEM* h, ZELMEM* other, unsigned n) {
    return ZelMemValue(__func__, -1, h,
                       [&](CZelBytes& a, const char* self) { return Compare(a, ZelUtilHandle(other, self), n); });
}

ZEL_API int zelMemDelete(ZELMEM* h, unsigned pos, unsigned n) {
    return ZelMemDo(__func__, h, [&](CZelBytes& a, const char*) { Delete(a, pos, n); });
}

ZEL_API int zelMemSetSize(ZELMEM* h, unsigned size, const unsigned char* inside) {
    return ZelMemDo(__func__, h, [&](CZelBytes& a, const char*) { a.SetSize(size, inside); });
}
