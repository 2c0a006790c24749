// Exported linked-list family (zelList*): lists of the caller's void* values.

#include "frame/frame.h"
#include "util/zel_handles.h"
#include "zel/zel_util.h"

typedef CZelList<void*> CZelPtrList;

namespace {

template <class Op>
int ZelListDo(const char* function, ZELLIST* h, Op&& op) {
    return ZelFrame(function, [&](const char* self) {
        op(ZelUtilHandle(h, self), self);
        return ZEL_OK;
    });
}

int ZelListMake(const char* function, ZELLIST** out, int withLock) {
    return ZelFrame(function, [&](const char* self) {
        ZelCheckArg(out, self);
        *out = ZelUtilToHandle<ZELLIST>(new CZelPtrList(withLock));
        return ZEL_OK;
    });
}

// The class's position check, raised with the exported function's name.
void ZelListCheckPos(const CZelPtrList& list, _ZELPOS* pos, const char* self) {
    int rc = list._CheckValidPos(pos);
    if (rc) ZelRaise(rc, self);
}

}  // namespace

ZEL_API int zelListCreate(ZELLIST** out) { return ZelListMake(__func__, out, 0); }
ZEL_API int zelListCreateEx(ZELLIST** out, int withLock) { return ZelListMake(__func__, out, withLock); }

ZEL_API void zelListDestroy(ZELLIST* list) { delete ZelUtilObject(list); }

ZEL_API int zelListAddHead(ZELLIST* list, void* value) {
    return ZelListDo(__func__, list, [&](CZelPtrList& l, const char*) { l.NewHead(value); });
}

ZEL_API int zelListAddTail(ZELLIST* list, void* value) {
    return ZelListDo(__func__, list, [&](CZelPtrList& l, const char*) { l.NewTail(value); });
}

ZEL_API int zelListAddBefore(ZELLIST* list, _ZELPOS* pos, void* value) {
    return ZelListDo(__func__, list, [&](CZelPtrList& l, const char* self) {
        ZelListCheckPos(l, pos, self);
        l.NewBefore(pos, value);
    });
}

ZEL_API int zelListAddAfter(ZELLIST* list, _ZELPOS* pos, void* value) {
    return ZelListDo(__func__, list, [&](CZelPtrList& l, const char* self) {
        ZelListCheckPos(l, pos, self);
        l.NewAfter(pos, value);
    });
}

ZEL_API _ZELPOS* zelListHeadPos(ZELLIST* list) {
    return ZelFrameOr(__func__, static_cast<_ZELPOS*>(nullptr),
                      [&](const char* self) { return ZelUtilHandle(list, self).HeadPos(); });
}

ZEL_API _ZELPOS* zelListTailPos(ZELLIST* list) {
    return ZelFrameOr(__func__, static_cast<_ZELPOS*>(nullptr),
                      [&](const char* self) { return ZelUtilHandle(list, self).TailPos(); });
}

ZEL_API int zelListGetAtPos(ZELLIST* list, _ZELPOS* pos, void** value) {
    return ZelListDo(__func__, list, [&](CZelPtrList& l, const char* self) {
        ZelCheckArg(value, self);
        ZelListCheckPos(l, pos, self);
        *value = l.GetAtPos(pos);
    });
}

ZEL_API int zelListGetNext(ZELLIST* list, _ZELPOS** pos, void** value) {
    return ZelListDo(__func__, list, [&](CZelPtrList& l, const char* self) {
        ZelCheckArg(pos, self);
        ZelCheckArg(value, self);
        ZelListCheckPos(l, *pos, self);
        *value = l.GetNext(*pos);
    });
}

ZEL_API int zelListGetPrev(ZELLIST* list, _ZELPOS** pos, void** value) {
    return ZelListDo(__func__, list, [&](CZelPtrList& l, const char* self) {
        ZelCheckArg(pos, self);
        ZelCheckArg(value, self);
        ZelListCheckPos(l, *pos, self);
        *value = l.GetPrev(*pos);
    });
}

ZEL_API int zelListDelNode(ZELLIST* list, _ZELPOS** pos, int toPrev) {
    return ZelListDo(__func__, list, [&](CZelPtrList& l, const char* self) {
        ZelCheckArg(pos, self);
        ZelListCheckPos(l, *pos, self);
        l.DelNode(*pos, toPrev);
    });
}

ZEL_API void zelListEmpty(ZELLIST* list) {
    if (CZelPtrList* l = ZelUtilObject(list)) l->Empty();
}

ZEL_API void zelListLock(ZELLIST* list) {
    if (CZelPtrList* l = ZelUtilObject(list)) l->Lock();
}

ZEL_API void zelListUnlock(ZELLIST* list) {
    if (CZelPtrList* l = ZelUtilObject(list)) l->Unlock();
}
