// Exported keyed-list families: integer keys (zelIntKeyList*) and text keys
// (zelStrKeyList*), both with the caller's void* values. One set of
// definitions serves both families; each records errors under its own names.

#include "frame/frame.h"
#include "util/zel_handles.h"
#include "zel/zel_util.h"

namespace {

template <class H, class Op>
int ZelKeyListDo(const char* function, H* h, Op&& op) {
    return ZelFrame(function, [&](const char* self) {
        op(ZelUtilHandle(h, self), self);
        return ZEL_OK;
    });
}

template <class H>
int ZelKeyListMake(const char* function, H** out, int withLock) {
    return ZelFrame(function, [&](const char* self) {
        ZelCheckArg(out, self);
        *out = ZelUtilToHandle<H>(new typename CZelHandleType<H>::Type(withLock));
        return ZEL_OK;
    });
}

// The class's position check, raised with the exported function's name.
template <class L>
void ZelKeyListCheckPos(const L& list, _ZELPOS* pos, const char* self) {
    int rc = list._CheckValidPos(pos);
    if (rc) ZelRaise(rc, self);
}

// A text key must not be null; an integer key is always valid.
inline void ZelCheckKey(int, const char*) {}
inline void ZelCheckKey(const char* key, const char* self) { ZelCheckArg(key, self); }

}  // namespace

#define ZEL_KEYLIST_FAMILY(P, H, K)                                                                        \
    ZEL_API int P##Create(H** out) { return ZelKeyListMake(__func__, out, 0); }                            \
    ZEL_API int P##CreateEx(H** out, int withLock) { return ZelKeyListMake(__func__, out, withLock); }     \
    ZEL_API void P##Destroy(H* list) { delete ZelUtilObject(list); }                                       \
    ZEL_API _ZELPOS* P##FirstPos(H* list) {                                                                \
        return ZelFrameOr(__func__, static_cast<_ZELPOS*>(nullptr),                                        \
                          [&](const char* self) { return ZelUtilHandle(list, self).FirstPos(); });        \
    }                                                                                                      \
    ZEL_API _ZELPOS* P##LastPos(H* list) {                                                                 \
        return ZelFrameOr(__func__, static_cast<_ZELPOS*>(nullptr),                                        \
                          [&](const char* self) { return ZelUtilHandle(list, self).LastPos(); });         \
    }                                                                                                      \
    ZEL_API int P##Lookup(H* list, K key, _ZELPOS** pos, int* result) {                                    \
        return ZelKeyListDo(__func__, list, [&](auto& l, const char* self) {                               \
            ZelCheckArg(pos, self);                                                                        \
            ZelCheckArg(result, self);                                                                     \
            ZelCheckKey(key, self);                                                                        \
            *result = l.Lookup(key, *pos);                                                                 \
        });                                                                                                \
    }                                                                                                      \
    ZEL_API int P##AddEntry(H* list, K key, void* value, int* result) {                                    \
        return ZelKeyListDo(__func__, list, [&](auto& l, const char* self) {                               \
            ZelCheckArg(result, self);                                                                     \
            ZelCheckKey(key, self);                                                                        \
            int found;                                                                                     \
            l.NewEntry(key, found) = value;                                                                \
            *result = found;                                                                               \
        });                                                                                                \
    }                                                                                                      \
    ZEL_API int P##GetAt(H* list, _ZELPOS* pos, void** value) {                                            \
        return ZelKeyListDo(__func__, list, [&](auto& l, const char* self) {                               \
            ZelCheckArg(value, self);                                                                      \
            ZelKeyListCheckPos(l, pos, self);                                                              \
            *value = l.GetAt(pos);                                                                         \
        });                                                                                                \
    }                                                                                                      \
    ZEL_API int P##GetNext(H* list, _ZELPOS** pos, void** value) {                                         \
        return ZelKeyListDo(__func__, list, [&](auto& l, const char* self) {                               \
            ZelCheckArg(pos, self);                                                                        \
            ZelCheckArg(value, self);                                                                      \
            ZelKeyListCheckPos(l, *pos, self);                                                             \
            *value = l.GetNext(*pos);                                                                      \
        });                                                                                                \
    }                                                                                                      \
    ZEL_API int P##GetPrev(H* list, _ZELPOS** pos, void** value) {                                         \
        return ZelKeyListDo(__func__, list, [&](auto& l, const char* self) {                               \
            ZelCheckArg(pos, self);                                                                        \
            ZelCheckArg(value, self);                                                                      \
            ZelKeyListCheckPos(l, *pos, self);                                                             \
            *value = l.GetPrev(*pos);                                                                      \
        });                                                                                                \
    }                                                                                                      \
    ZEL_API unsigned P##GetCount(H* list) {                                                                \
        return ZelFrameOr(__func__, 0u, [&](const char* self) { return ZelUtilHandle(list, self).GetCount(); }); \
    }                                                                                                      \
    ZEL_API int P##DelAt(H* list, _ZELPOS** pos) {                                                         \
        return ZelKeyListDo(__func__, list, [&](auto& l, const char* self) {                               \
            ZelCheckArg(pos, self);                                                                        \
            if (!*pos) return;                                                                             \
            ZelKeyListCheckPos(l, *pos, self);                                                             \
            l.DelAt(*pos);                                                                                 \
        });                                                                                                \
    }                                                                                                      \
    ZEL_API void P##Empty(H* list) {                                                                       \
        if (auto* l = ZelUtilObject(list)) l->Empty();                                                     \
    }                                                                                                      \
    ZEL_API void P##Lock(H* list) {                                                                        \
        if (auto* l = ZelUtilObject(list)) l->Lock();                                                      \
    }                                                                                                      \
    ZEL_API void P##Unlock(H* list) {                                                                      \
        if (auto* l = ZelUtilObject(list)) l->Unlock();                                                    \
    }

ZEL_KEYLIST_FAMILY(zelIntKeyList, ZELINTKEYLIST, int)
ZEL_KEYLIST_FAMILY(zelStrKeyList, ZELSTRKEYLIST, const char*)
