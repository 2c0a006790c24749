// Exported keyed-list families: integer keys (zelIntKeyList*) and text keys
// (zelStrKeyList*), both with the caller's void* values. Every function is
// written out by name over the shared bodies below, and records errors under
// its own name.

#include "frame/frame.h"
#include "util/zel_handles.h"
#include "zel/zel_util.h"

namespace {

template <class H, class Op>
int KeyListDo(const char* function, H* h, Op&& op) {
    return ZelFrame(function, [&](const char* self) {
        op(ZelUtilHandle(h, self), self);
        return ZEL_OK;
    });
}

template <class H>
int KeyListCreate(const char* function, H** out, int withLock) {
    return ZelFrame(function, [&](const char* self) {
        ZelCheckArg(out, self);
        *out = ZelUtilToHandle<H>(new typename CZelHandleType<H>::Type(withLock));
        return ZEL_OK;
    });
}

// The class's position check, raised with the exported function's name.
template <class L>
void CheckPos(const L& list, _ZELPOS* pos, const char* self) {
    int rc = list._CheckValidPos(pos);
    if (rc) ZelRaise(rc, self);
}

// A text key must not be null; an integer key is always valid.
inline void CheckKey(int, const char*) {}
inline void CheckKey(const char* key, const char* self) { ZelCheckArg(key, self); }

template <class H>
_ZELPOS* KeyListFirstPos(const char* function, H* list) {
    return ZelFrameOr(function, static_cast<_ZELPOS*>(nullptr),
                      [&](const char* self) { return ZelUtilHandle(list, self).FirstPos(); });
}

template <class H>
_ZELPOS* KeyListLastPos(const char* function, H* list) {
    return ZelFrameOr(function, static_cast<_ZELPOS*>(nullptr),
                      [&](const char* self) { return ZelUtilHandle(list, self).LastPos(); });
}

template <class H, class K>
int KeyListLookup(const char* function, H* list, K key, _ZELPOS** pos, int* result) {
    return KeyListDo(function, list, [&](auto& l, const char* self) {
        ZelCheckArg(pos, self);
        ZelCheckArg(result, self);
        CheckKey(key, self);
        *result = l.Lookup(key, *pos);
    });
}

template <class H, class K>
int KeyListAddEntry(const char* function, H* list, K key, void* value, int* result) {
    return KeyListDo(function, list, [&](auto& l, const char* self) {
        ZelCheckArg(result, self);
        CheckKey(key, self);
        int found;
        l.NewEntry(key, found) = value;
        *result = found;
    });
}

template <class H>
int KeyListGetAt(const char* function, H* list, _ZELPOS* pos, void** value) {
    return KeyListDo(function, list, [&](auto& l, const char* self) {
        ZelCheckArg(value, self);
        CheckPos(l, pos, self);
        *value = l.GetAt(pos);
    });
}

// The value at *pos; *pos moves to the next (previous) entry.
template <class H>
int KeyListStep(const char* function, H* list, _ZELPOS** pos, void** value, bool backwards) {
    return KeyListDo(function, list, [&](auto& l, const char* self) {
        ZelCheckArg(pos, self);
        ZelCheckArg(value, self);
        CheckPos(l, *pos, self);
        *value = backwards ? l.GetPrev(*pos) : l.GetNext(*pos);
    });
}

template <class H>
unsigned KeyListGetCount(const char* function, H* list) {
    return ZelFrameOr(function, 0u, [&](const char* self) { return ZelUtilHandle(list, self).GetCount(); });
}

template <class H>
int KeyListDelAt(const char* function, H* list, _ZELPOS** pos) {
    return KeyListDo(function, list, [&](auto& l, const char* self) {
        ZelCheckArg(pos, self);
        if (!*pos) return;
        CheckPos(l, *pos, self);
        l.DelAt(*pos);
    });
}

}  // namespace


// --- zelIntKeyList* ---

ZEL_API int zelIntKeyListCreate(ZELINTKEYLIST** out) { return KeyListCreate(__func__, out, 0); }
ZEL_API int zelIntKeyListCreateEx(ZELINTKEYLIST** out, int withLock) { return KeyListCreate(__func__, out, withLock); }
ZEL_API void zelIntKeyListDestroy(ZELINTKEYLIST* list) { delete ZelUtilObject(list); }
ZEL_API _ZELPOS* zelIntKeyListFirstPos(ZELINTKEYLIST* list) { return KeyListFirstPos(__func__, list); }
ZEL_API _ZELPOS* zelIntKeyListLastPos(ZELINTKEYLIST* list) { return KeyListLastPos(__func__, list); }
ZEL_API int zelIntKeyListLookup(ZELINTKEYLIST* list, int key, _ZELPOS** pos, int* result) {
    return KeyListLookup(__func__, list, key, pos, result);
}
ZEL_API int zelIntKeyListAddEntry(ZELINTKEYLIST* list, int key, void* value, int* result) {
    return KeyListAddEntry(__func__, list, key, value, result);
}
ZEL_API int zelIntKeyListGetAt(ZELINTKEYLIST* list, _ZELPOS* pos, void** value) {
    return KeyListGetAt(__func__, list, pos, value);
}
ZEL_API int zelIntKeyListGetNext(ZELINTKEYLIST* list, _ZELPOS** pos, void** value) {
    return KeyListStep(__func__, list, pos, value, false);
}
ZEL_API int zelIntKeyListGetPrev(ZELINTKEYLIST* list, _ZELPOS** pos, void** value) {
    return KeyListStep(__func__, list, pos, value, true);
}
ZEL_API unsigned zelIntKeyListGetCount(ZELINTKEYLIST* list) { return KeyListGetCount(__func__, list); }
ZEL_API int zelIntKeyListDelAt(ZELINTKEYLIST* list, _ZELPOS** pos) { return KeyListDelAt(__func__, list, pos); }
ZEL_API void zelIntKeyListEmpty(ZELINTKEYLIST* list) {
    if (auto* l = ZelUtilObject(list)) l->Empty();
}
ZEL_API void zelIntKeyListLock(ZELINTKEYLIST* list) {
    if (auto* l = ZelUtilObject(list)) l->Lock();
}
ZEL_API void zelIntKeyListUnlock(ZELINTKEYLIST* list) {
    if (auto* l = ZelUtilObject(list)) l->Unlock();
}

// --- zelStrKeyList* ---

ZEL_API int zelStrKeyListCreate(ZELSTRKEYLIST** out) { return KeyListCreate(__func__, out, 0); }
ZEL_API int zelStrKeyListCreateEx(ZELSTRKEYLIST** out, int withLock) { return KeyListCreate(__func__, out, withLock); }
ZEL_API void zelStrKeyListDestroy(ZELSTRKEYLIST* list) { delete ZelUtilObject(list); }
ZEL_API _ZELPOS* zelStrKeyListFirstPos(ZELSTRKEYLIST* list) { return KeyListFirstPos(__func__, list); }
ZEL_API _ZELPOS* zelStrKeyListLastPos(ZELSTRKEYLIST* list) { return KeyListLastPos(__func__, list); }
ZEL_API int zelStrKeyListLookup(ZELSTRKEYLIST* list, const char* key, _ZELPOS** pos, int* result) {
    return KeyListLookup(__func__, list, key, pos, result);
}
ZEL_API int zelStrKeyListAddEntry(ZELSTRKEYLIST* list, const char* key, void* value, int* result) {
    return KeyListAddEntry(__func__, list, key, value, result);
}
ZEL_API int zelStrKeyListGetAt(ZELSTRKEYLIST* list, _ZELPOS* pos, void** value) {
    return KeyListGetAt(__func__, list, pos, value);
}
ZEL_API int zelStrKeyListGetNext(ZELSTRKEYLIST* list, _ZELPOS** pos, void** value) {
    return KeyListStep(__func__, list, pos, value, false);
}
ZEL_API int zelStrKeyListGetPrev(ZELSTRKEYLIST* list, _ZELPOS** pos, void** value) {
    return KeyListStep(__func__, list, pos, value, true);
}
ZEL_API unsigned zelStrKeyListGetCount(ZELSTRKEYLIST* list) { return KeyListGetCount(__func__, list); }
ZEL_API int zelStrKeyListDelAt(ZELSTRKEYLIST* list, _ZELPOS** pos) { return KeyListDelAt(__func__, list, pos); }
ZEL_API void zelStrKeyListEmpty(ZELSTRKEYLIST* list) {
    if (auto* l = ZelUtilObject(list)) l->Empty();
}
ZEL_API void zelStrKeyListLock(ZELSTRKEYLIST* list) {
    if (auto* l = ZelUtilObject(list)) l->Lock();
}
ZEL_API void zelStrKeyListUnlock(ZELSTRKEYLIST* list) {
    if (auto* l = ZelUtilObject(list)) l->Unlock();
}
