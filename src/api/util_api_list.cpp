// Exported linked-list family (zelList*): lists of the caller's void* values.

#include "frame/frame.h"
#include "util/zel_handles.h"
#include "zel/zel_util.h"

// The class behind a ZELLIST handle; the bodies below name it in their parameters.
typedef CZelList<void*> CZelPtrList;

namespace {

// Runs `op(list, self)` on the list behind a checked handle; `op` returns
// its status or nothing.
template <class Op>
int ZelListDo(const char* function, ZELLIST* h, Op&& op) {
    return ZelFrame(function, [&](auto& self) -> int {
        ZEL_CHECK_CONTAINER(h);
        // ZelBodyStatus lets a body return either a status or nothing, so the simple adds below
        // need no return statement.
        return ZelBodyStatus(op, *ZelUtilObject(h), self);
    });
}

int ZelListMake(const char* function, ZELLIST** out, int withLock) {
    return ZelFrame(function, [&](auto& self) -> int {
        // Checked before the list is made, so a null `out` cannot leave a new list without an
        // owner.
        ZEL_CHECK_ARG(out);
        *out = ZelUtilToHandle<ZELLIST>(new CZelPtrList(withLock));
        return ZEL_OK;
    });
}

}  // namespace

ZEL_API int zelListCreate(ZELLIST** out) { return ZelListMake(__func__, out, 0); }
ZEL_API int zelListCreateEx(ZELLIST** out, int withLock) { return ZelListMake(__func__, out, withLock); }

// Runs without a frame and reports nothing. Positions from this list must not be used afterwards.
ZEL_API void zelListDestroy(ZELLIST* list) { delete ZelUtilObject(list); }

ZEL_API int zelListAddHead(ZELLIST* list, void* value) {
    // This body makes no checks of its own, so it takes the frame object as a plain const char*;
    // bodies that use ZEL_CHECK need the real `self`.
    return ZelListDo(__func__, list, [&](CZelPtrList& l, const char*) { l.NewHead(value); });
}

ZEL_API int zelListAddTail(ZELLIST* list, void* value) {
    return ZelListDo(__func__, list, [&](CZelPtrList& l, const char*) { l.NewTail(value); });
}

// With A, C in the list and `pos` at C, adding B gives A, B, C. The position is passed by value,
// so the caller's copy is not changed.
ZEL_API int zelListAddBefore(ZELLIST* list, _ZELPOS* pos, void* value) {
    return ZelListDo(__func__, list, [&](CZelPtrList& l, auto& self) -> int {
        ZEL_CHECK(l._CheckValidPos(pos));
        l.NewBefore(pos, value);
        return ZEL_OK;
    });
}

ZEL_API int zelListAddAfter(ZELLIST* list, _ZELPOS* pos, void* value) {
    return ZelListDo(__func__, list, [&](CZelPtrList& l, auto& self) -> int {
        // Tested before the insertion, so a rejected position leaves the list as it was. With A, C
        // and `pos` at A, adding B gives A, B, C.
        ZEL_CHECK(l._CheckValidPos(pos));
        l.NewAfter(pos, value);
        return ZEL_OK;
    });
}

// A failed handle check gives null, since no status can be returned beside a position.
ZEL_API _ZELPOS* zelListHeadPos(ZELLIST* list) {
    return ZelFrameOr(__func__, static_cast<_ZELPOS*>(nullptr), [&](auto& self) {
        ZEL_CHECK_CONTAINER(list);
        return ZelUtilObject(list)->HeadPos();
    });
}

ZEL_API _ZELPOS* zelListTailPos(ZELLIST* list) {
    return ZelFrameOr(__func__, static_cast<_ZELPOS*>(nullptr), [&](auto& self) {
        ZEL_CHECK_CONTAINER(list);
        return ZelUtilObject(list)->TailPos();
    });
}

ZEL_API int zelListGetAtPos(ZELLIST* list, _ZELPOS* pos, void** value) {
    return ZelListDo(__func__, list, [&](CZelPtrList& l, auto& self) -> int {
        ZEL_CHECK_ARG(value);
        // `value` is written after this check, so it keeps its old content when the position is
        // refused.
        ZEL_CHECK(l._CheckValidPos(pos));
        *value = l.GetAtPos(pos);
        return ZEL_OK;
    });
}

ZEL_API int zelListGetNext(ZELLIST* list, _ZELPOS** pos, void** value) {
    return ZelListDo(__func__, list, [&](CZelPtrList& l, auto& self) -> int {
        ZEL_CHECK_ARG(pos);
        ZEL_CHECK_ARG(value);
        // `pos` was checked above, which makes reading *pos possible here. The call hands *pos
        // itself to the list, so the caller's variable is what advances.
        ZEL_CHECK(l._CheckValidPos(*pos));
        *value = l.GetNext(*pos);
        return ZEL_OK;
    });
}

ZEL_API int zelListGetPrev(ZELLIST* list, _ZELPOS** pos, void** value) {
    return ZelListDo(__func__, list, [&](CZelPtrList& l, auto& self) -> int {
        ZEL_CHECK_ARG(pos);
        ZEL_CHECK_ARG(value);
        // The same order as in zelListGetNext: the pointers first, then the position they lead to.
        ZEL_CHECK(l._CheckValidPos(*pos));
        *value = l.GetPrev(*pos);
        return ZEL_OK;
    });
}

ZEL_API int zelListDelNode(ZELLIST* list, _ZELPOS** pos, int toPrev) {
    return ZelListDo(__func__, list, [&](CZelPtrList& l, auto& self) -> int {
        ZEL_CHECK_ARG(pos);
        // A null *pos is put to the validity check here, unlike in the keyed lists, where it is
        // accepted as nothing to delete.
        ZEL_CHECK(l._CheckValidPos(*pos));
        // `toPrev` goes to the list along with the caller's own position variable. Other copies of
        // the deleted position must not be used again.
        l.DelNode(*pos, toPrev);
        return ZEL_OK;
    });
}

ZEL_API void zelListEmpty(ZELLIST* list) {
    // No frame and no status: a handle without an object is passed over.
    if (CZelPtrList* l = ZelUtilObject(list)) l->Empty();
}

// Pair with zelListUnlock, also on error paths, when several calls must work on the same state of
// the list.
ZEL_API void zelListLock(ZELLIST* list) {
    if (CZelPtrList* l = ZelUtilObject(list)) l->Lock();
}

ZEL_API void zelListUnlock(ZELLIST* list) {
    if (CZelPtrList* l = ZelUtilObject(list)) l->Unlock();
}
