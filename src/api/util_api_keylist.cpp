// Exported keyed-list families: integer keys (zelIntKeyList*) and text keys
// (zelStrKeyList*), both with the caller's void* values. Every function is
// written out by name over the shared bodies below, and records errors under
// its own name.

#include "frame/frame.h"
#include "util/zel_handles.h"
#include "zel/zel_util.h"

namespace {

// Runs `op(list, self)` on the list behind a checked handle; `op` returns
// its status.
template <class H, class Op>
int KeyListDo(const char* function, H* h, Op&& op) {
    // `function` comes from the exported caller, because __func__ in here would name the helper
    // and errors would be recorded under the wrong name.
    return ZelFrame(function, [&](auto& self) -> int {
        ZEL_CHECK_CONTAINER(h);
        return op(*ZelUtilObject(h), self);
    });
}

// CZelHandleType maps the handle type to its list class, so one body serves both families. The
// handle is stored after construction, so a constructor that throws leaves *out unchanged.
template <class H>
int KeyListCreate(const char* function, H** out, int withLock) {
    return ZelFrame(function, [&](auto& self) -> int {
        ZEL_CHECK_ARG(out);
        *out = ZelUtilToHandle<H>(new typename CZelHandleType<H>::Type(withLock));
        return ZEL_OK;
    });
}

// A text key must not be null (-8); an integer key is always valid.
inline int KeyStatus(int) { return ZEL_OK; }
// The overload is picked from the key's type at compile time, which lets the shared templates
// check keys without knowing the family.
inline int KeyStatus(const char* key) { return ZelArgStatus(key); }

// Returns a position instead of a status, so a failed check shows up as null.
template <class H>
_ZELPOS* KeyListFirstPos(const char* function, H* list) {
    return ZelFrameOr(function, static_cast<_ZELPOS*>(nullptr), [&](auto& self) {
        ZEL_CHECK_CONTAINER(list);
        return ZelUtilObject(list)->FirstPos();
    });
}

template <class H>
_ZELPOS* KeyListLastPos(const char* function, H* list) {
    return ZelFrameOr(function, static_cast<_ZELPOS*>(nullptr), [&](auto& self) {
        ZEL_CHECK_CONTAINER(list);
        return ZelUtilObject(list)->LastPos();
    });
}

// ZEL_OK says that the arguments were good, not that the key is there; that answer is in *result.
// The key is checked last, so with both a null `pos` and a null key it is `pos` that gets
// reported.
template <class H, class K>
int KeyListLookup(const char* function, H* list, K key, _ZELPOS** pos, int* result) {
    return KeyListDo(function, list, [&](auto& l, auto& self) -> int {
        ZEL_CHECK_ARG(pos);
        ZEL_CHECK_ARG(result);
        ZEL_CHECK(KeyStatus(key));
        *result = l.Lookup(key, *pos);
        return ZEL_OK;
    });
}

template <class H, class K>
int KeyListAddEntry(const char* function, H* list, K key, void* value, int* result) {
    return KeyListDo(function, list, [&](auto& l, auto& self) -> int {
        ZEL_CHECK_ARG(result);
        ZEL_CHECK(KeyStatus(key));
        // Filled by NewEntry and copied out afterwards, so *result stays unwritten if adding the
        // entry fails.
        int found;
        // NewEntry returns a reference to the entry's value slot, and the assignment stores the
        // caller's pointer there whatever `found` says.
        l.NewEntry(key, found) = value;
        *result = found;
        return ZEL_OK;
    });
}

// Takes the position by value, so the caller's position stays where it is, unlike in KeyListStep.
template <class H>
int KeyListGetAt(const char* function, H* list, _ZELPOS* pos, void** value) {
    return KeyListDo(function, list, [&](auto& l, auto& self) -> int {
        ZEL_CHECK_ARG(value);
        // Must come before GetAt, which is then given a position that has passed the list's own
        // check.
        ZEL_CHECK(l._CheckValidPos(pos));
        *value = l.GetAt(pos);
        return ZEL_OK;
    });
}

// The value at *pos; *pos moves to the next (previous) entry.
template <class H>
int KeyListStep(const char* function, H* list, _ZELPOS** pos, void** value, bool backwards) {
    return KeyListDo(function, list, [&](auto& l, auto& self) -> int {
        ZEL_CHECK_ARG(pos);
        ZEL_CHECK_ARG(value);
        // Reads *pos, so `pos` itself has to be checked first. With entries A and B and *pos at A,
        // a forward step yields A and moves to B, and the next one yields B.
        ZEL_CHECK(l._CheckValidPos(*pos));
        *value = backwards ? l.GetPrev(*pos) : l.GetNext(*pos);
        return ZEL_OK;
    });
}

// 0 is the result for an empty list and for a failed check alike; the recorded error tells them
// apart.
template <class H>
unsigned KeyListGetCount(const char* function, H* list) {
    return ZelFrameOr(function, 0u, [&](auto& self) {
        ZEL_CHECK_CONTAINER(list);
        return ZelUtilObject(list)->GetCount();
    });
}

template <class H>
int KeyListDelAt(const char* function, H* list, _ZELPOS** pos) {
    return KeyListDo(function, list, [&](auto& l, auto& self) -> int {
        ZEL_CHECK_ARG(pos);
        // A null position is accepted as nothing to delete and returns ZEL_OK, whereas
        // KeyListGetAt and KeyListStep pass it to the validity check.
        if (!*pos) return ZEL_OK;
        ZEL_CHECK(l._CheckValidPos(*pos));
        // Works on the caller's own variable. A copy of the old position kept elsewhere must not
        // be used after this.
        l.DelAt(*pos);
        return ZEL_OK;
    });
}

}  // namespace


// --- zelIntKeyList* ---

ZEL_API int zelIntKeyListCreate(ZELINTKEYLIST** out) { return KeyListCreate(__func__, out, 0); }
// `withLock` is handed to the list's constructor; zelIntKeyListCreate passes 0 for it.
ZEL_API int zelIntKeyListCreateEx(ZELINTKEYLIST** out, int withLock) { return KeyListCreate(__func__, out, withLock); }
// Runs without a frame, so nothing is recorded here. Positions taken from the list are dead
// afterwards.
ZEL_API void zelIntKeyListDestroy(ZELINTKEYLIST* list) { delete ZelUtilObject(list); }
ZEL_API _ZELPOS* zelIntKeyListFirstPos(ZELINTKEYLIST* list) { return KeyListFirstPos(__func__, list); }
ZEL_API _ZELPOS* zelIntKeyListLastPos(ZELINTKEYLIST* list) { return KeyListLastPos(__func__, list); }
// KeyStatus accepts any int, so zero and negative keys are as valid as others.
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
// Returns the entry at *pos before moving back, so a walk that starts at zelIntKeyListLastPos
// includes the last entry.
ZEL_API int zelIntKeyListGetPrev(ZELINTKEYLIST* list, _ZELPOS** pos, void** value) {
    return KeyListStep(__func__, list, pos, value, true);
}
ZEL_API unsigned zelIntKeyListGetCount(ZELINTKEYLIST* list) { return KeyListGetCount(__func__, list); }
ZEL_API int zelIntKeyListDelAt(ZELINTKEYLIST* list, _ZELPOS** pos) { return KeyListDelAt(__func__, list, pos); }
ZEL_API void zelIntKeyListEmpty(ZELINTKEYLIST* list) {
    // A handle with no object behind it is skipped silently, as there is no status to return.
    if (auto* l = ZelUtilObject(list)) l->Empty();
}
// Brackets a sequence of calls that must see the same list, such as FirstPos followed by several
// GetNext calls. Pair it with zelIntKeyListUnlock on all exit paths.
ZEL_API void zelIntKeyListLock(ZELINTKEYLIST* list) {
    if (auto* l = ZelUtilObject(list)) l->Lock();
}
ZEL_API void zelIntKeyListUnlock(ZELINTKEYLIST* list) {
    if (auto* l = ZelUtilObject(list)) l->Unlock();
}

// --- zelStrKeyList* ---

ZEL_API int zelStrKeyListCreate(ZELSTRKEYLIST** out) { return KeyListCreate(__func__, out, 0); }
// As with integer keys, the lock setting is fixed at creation.
ZEL_API int zelStrKeyListCreateEx(ZELSTRKEYLIST** out, int withLock) { return KeyListCreate(__func__, out, withLock); }
ZEL_API void zelStrKeyListDestroy(ZELSTRKEYLIST* list) { delete ZelUtilObject(list); }
ZEL_API _ZELPOS* zelStrKeyListFirstPos(ZELSTRKEYLIST* list) { return KeyListFirstPos(__func__, list); }
ZEL_API _ZELPOS* zelStrKeyListLastPos(ZELSTRKEYLIST* list) { return KeyListLastPos(__func__, list); }
// A null key fails in KeyStatus before the list is searched, leaving *pos and *result as they
// were.
ZEL_API int zelStrKeyListLookup(ZELSTRKEYLIST* list, const char* key, _ZELPOS** pos, int* result) {
    return KeyListLookup(__func__, list, key, pos, result);
}
// A null key is refused before NewEntry runs, so the list is unchanged.
ZEL_API int zelStrKeyListAddEntry(ZELSTRKEYLIST* list, const char* key, void* value, int* result) {
    return KeyListAddEntry(__func__, list, key, value, result);
}
ZEL_API int zelStrKeyListGetAt(ZELSTRKEYLIST* list, _ZELPOS* pos, void** value) {
    return KeyListGetAt(__func__, list, pos, value);
}
ZEL_API int zelStrKeyListGetNext(ZELSTRKEYLIST* list, _ZELPOS** pos, void** value) {
    return KeyListStep(__func__, list, pos, value, false);
}
// `true` selects the backward step; otherwise this is the same path as zelStrKeyListGetNext.
ZEL_API int zelStrKeyListGetPrev(ZELSTRKEYLIST* list, _ZELPOS** pos, void** value) {
    return KeyListStep(__func__, list, pos, value, true);
}
ZEL_API unsigned zelStrKeyListGetCount(ZELSTRKEYLIST* list) { return KeyListGetCount(__func__, list); }
// Deleting through a null *pos succeeds and changes nothing, as in the integer family.
ZEL_API int zelStrKeyListDelAt(ZELSTRKEYLIST* list, _ZELPOS** pos) { return KeyListDelAt(__func__, list, pos); }
ZEL_API void zelStrKeyListEmpty(ZELSTRKEYLIST* list) {
    if (auto* l = ZelUtilObject(list)) l->Empty();
}
// Must be matched by zelStrKeyListUnlock on the same list.
ZEL_API void zelStrKeyListLock(ZELSTRKEYLIST* list) {
    if (auto* l = ZelUtilObject(list)) l->Lock();
}
ZEL_API void zelStrKeyListUnlock(ZELSTRKEYLIST* list) {
    if (auto* l = ZelUtilObject(list)) l->Unlock();
}
