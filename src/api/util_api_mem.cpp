// Exported byte-buffer family (zelMem*).

#include "frame/frame.h"
#include "util/zel_handles.h"
#include "zel/zel_util.h"

// The class behind a ZELMEM handle: an array whose elements are single bytes, so sizes and
// positions in this family are byte counts.
typedef CZelArray<unsigned char> CZelBytes;

namespace {

// Runs `op(bytes, self)` on the buffer behind a checked handle (and, when
// given, a checked source handle, after it): status result.
template <class Op>
int ZelMemDo(const char* function, ZELMEM* h, Op&& op) {
    return ZelFrame(function, [&](auto& self) -> int {
        ZEL_CHECK_CONTAINER(h);
        // The result of `op` is dropped, so a body cannot report failure by returning a status;
        // once the check has passed, this lambda returns ZEL_OK unless `op` throws.
        op(*ZelUtilObject(h), self);
        return ZEL_OK;
    });
}
// Both handles are checked before `op` runs, so a bad source leaves the target unchanged.
template <class Op>
int ZelMemDoFrom(const char* function, ZELMEM* h, ZELMEM* source, Op&& op) {
    return ZelFrame(function, [&](auto& self) -> int {
        ZEL_CHECK_CONTAINER(h);
        ZEL_CHECK_CONTAINER(source);
        op(*ZelUtilObject(h), *ZelUtilObject(source));
        return ZEL_OK;
    });
}

// The same with a value result, `neutral` on failure.
template <class R, class Op>
R ZelMemValue(const char* function, R neutral, ZELMEM* h, Op&& op) {
    // `neutral` also fixes the result type R, which is why callers cast nullptr and write 0u.
    return ZelFrameOr(function, neutral, [&](auto& self) -> R {
        ZEL_CHECK_CONTAINER(h);
        return op(*ZelUtilObject(h), self);
    });
}
template <class R, class Op>
R ZelMemValueFrom(const char* function, R neutral, ZELMEM* h, ZELMEM* source, Op&& op) {
    return ZelFrameOr(function, neutral, [&](auto& self) -> R {
        // The target is checked before the source, so when both are bad it is the target that gets
        // reported.
        ZEL_CHECK_CONTAINER(h);
        ZEL_CHECK_CONTAINER(source);
        return op(*ZelUtilObject(h), *ZelUtilObject(source));
    });
}

// Makes a buffer with `make()` once `out` has passed its check.
template <class Make>
int ZelMemMake(const char* function, ZELMEM** out, Make&& make) {
    return ZelFrame(function, [&](auto& self) -> int {
        // `make` is a callable and not a finished buffer, so nothing is allocated when `out` is
        // null.
        ZEL_CHECK_ARG(out);
        *out = ZelUtilToHandle<ZELMEM>(make());
        return ZEL_OK;
    });
}

}  // namespace

ZEL_API int zelMemCreate(ZELMEM** out) {
    return ZelMemMake(__func__, out, [&] { return new CZelBytes(); });
}

// The three settings go straight to the constructor, inside the frame that ZelMemMake sets up.
ZEL_API int zelMemCreateEx(ZELMEM** out, unsigned size, unsigned growBy, int zeroFill) {
    return ZelMemMake(__func__, out, [&] { return new CZelBytes(size, growBy, zeroFill); });
}

ZEL_API int zelMemCreateClone(ZELMEM** out, ZELMEM* source) {
    // Written out instead of using ZelMemMake, because the source handle needs a check of its own
    // before the copy is made.
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_ARG(out);
        ZEL_CHECK_CONTAINER(source);
        *out = ZelUtilToHandle<ZELMEM>(new CZelBytes(*ZelUtilObject(source)));
        return ZEL_OK;
    });
}

ZEL_API int zelMemCreateCopy(ZELMEM** out, const unsigned char* data, unsigned size, unsigned growBy, int zeroFill) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_ARG(out);
        // Null data is accepted when the size is 0, as there is nothing to copy.
        if (size) ZEL_CHECK_ARG(data);
        *out = ZelUtilToHandle<ZELMEM>(new CZelBytes(data, size, growBy, zeroFill));
        return ZEL_OK;
    });
}

// Pointers obtained from zelMemGetPtr are dead after this.
ZEL_API void zelMemDestroy(ZELMEM* h) { delete ZelUtilObject(h); }

// The pointer leads into the buffer's own storage: do not free it, and fetch it again after a call
// that may resize the buffer.
ZEL_API unsigned char* zelMemGetPtr(ZELMEM* h) {
    return ZelMemValue(__func__, static_cast<unsigned char*>(nullptr), h, [](CZelBytes& a, const char*) { return a.GetPtr(); });
}

// 0 may mean a failed check as well as a buffer with nothing allocated.
ZEL_API unsigned zelMemGetAllocated(ZELMEM* h) {
    return ZelMemValue(__func__, 0u, h, [](CZelBytes& a, const char*) { return a.GetAllocated(); });
}

ZEL_API unsigned zelMemGetUsed(ZELMEM* h) {
    return ZelMemValue(__func__, 0u, h, [](CZelBytes& a, const char*) { return a.GetUsed(); });
}

// The byte at `index` as 0..255; -1 for a null handle or an index outside
// the used bytes.
ZEL_API int zelMemGetAt(ZELMEM* h, int index) {
    return ZelMemValue(__func__, -1, h, [&](CZelBytes& a, auto& self) -> int {
        // Has to precede the cast, where -1 would turn into 4294967295. The upper bound is left to
        // GetAt, which knows the used size.
        if (index < 0) return self.Fail(ZEL_E_INVALID_INDEX);
        // An unsigned byte widens to 0..255, so a stored 0xFF comes back as 255 and is not
        // confused with the -1 for failure.
        return a.GetAt(static_cast<unsigned>(index));
    });
}

ZEL_API int zelMemCopy(ZELMEM* h, const unsigned char* data, unsigned n) {
    // `data` and `n` are not checked here; a null pointer with a count is left to Copy.
    return ZelMemDo(__func__, h, [&](CZelBytes& a, const char*) { Copy(a, data, n); });
}

ZEL_API int zelMemAppend(ZELMEM* h, const unsigned char* data, unsigned n) {
    return ZelMemDo(__func__, h, [&](CZelBytes& a, const char*) { Append(a, data, n); });
}

ZEL_API int zelMemCopyFromHandle(ZELMEM* h, ZELMEM* source) {
    return ZelMemDoFrom(__func__, h, source, [&](CZelBytes& a, CZelBytes& src) { Copy(a, src); });
}

ZEL_API int zelMemAppendFromHandle(ZELMEM* h, ZELMEM* source) {
    return ZelMemDoFrom(__func__, h, source, [&](CZelBytes& a, CZelBytes& src) { Append(a, src); });
}

// `n` is passed on as given, without being compared with the source's used size here.
ZEL_API int zelMemCopyFromHandleEx(ZELMEM* h, ZELMEM* source, unsigned n) {
    return ZelMemDoFrom(__func__, h, source, [&](CZelBytes& a, CZelBytes& src) { Copy(a, src, n); });
}

ZEL_API int zelMemAppendFromHandleEx(ZELMEM* h, ZELMEM* source, unsigned n) {
    return ZelMemDoFrom(__func__, h, source, [&](CZelBytes& a, CZelBytes& src) { Append(a, src, n); });
}

ZEL_API int zelMemInsert(ZELMEM* h, unsigned pos, const unsigned char* data, unsigned n) {
    // `pos` is not tested against the used size here; handling of a position past the end belongs
    // to Insert.
    return ZelMemDo(__func__, h, [&](CZelBytes& a, const char*) { Insert(a, pos, data, n); });
}

ZEL_API int zelMemInsertFromHandle(ZELMEM* h, unsigned pos, ZELMEM* source) {
    return ZelMemDoFrom(__func__, h, source, [&](CZelBytes& a, CZelBytes& src) { Insert(a, pos, src); });
}

// Both handles are checked first; `pos` and `n` then go to Insert unchanged.
ZEL_API int zelMemInsertFromHandleEx(ZELMEM* h, unsigned pos, ZELMEM* source, unsigned n) {
    return ZelMemDoFrom(__func__, h, source,
                    [&](CZelBytes& a, CZelBytes& src) { Insert(a, pos, src, n); });
}

// Comparison values; -1 for a null handle, 1 for a null `data` with a count.
ZEL_API int zelMemCompare(ZELMEM* h, const unsigned char* data, unsigned n) {
    // A failed handle check also returns -1, so a caller that must tell it from a comparison
    // result has to look at the recorded error.
    return ZelMemValue(__func__, -1, h, [&](CZelBytes& a, const char*) { return Compare(a, data, n); });
}

ZEL_API int zelMemCompareFromHandle(ZELMEM* h, ZELMEM* other) {
    // -1 covers a failed check on either of the two handles.
    return ZelMemValueFrom(__func__, -1, h, other, [&](CZelBytes& a, CZelBytes& src) { return Compare(a, src); });
}

ZEL_API int zelMemCompareFromHandleEx(ZELMEM* h, ZELMEM* other, unsigned n) {
    return ZelMemValueFrom(__func__, -1, h, other,
                       [&](CZelBytes& a, CZelBytes& src) { return Compare(a, src, n); });
}

ZEL_API int zelMemDelete(ZELMEM* h, unsigned pos, unsigned n) {
    // The range is handed to Delete as given; no clipping of `pos` or `n` takes place here.
    return ZelMemDo(__func__, h, [&](CZelBytes& a, const char*) { Delete(a, pos, n); });
}

// A resize may move the storage, so pointers from an earlier zelMemGetPtr should be fetched again.
ZEL_API int zelMemSetSize(ZELMEM* h, unsigned size, const unsigned char* inside) {
    return ZelMemDo(__func__, h, [&](CZelBytes& a, const char*) { a.SetSize(size, inside); });
}
