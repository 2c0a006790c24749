#ifndef ZEL_FRAME_BASE_H
#define ZEL_FRAME_BASE_H

#include "zel/zel_base.h"

// Root of every object a caller holds a handle to. A ZELOBJ* is the address of
// a CZelBase.
class CZelBase {
public:
    typedef void (CZelBase::*DestroyHook)();

    explicit CZelBase(int type);
    // May raise CZelException; zelObjectDestroy returns its status.
    virtual ~CZelBase() noexcept(false);
    CZelBase(const CZelBase&) = delete;
    CZelBase& operator=(const CZelBase&) = delete;

    int GetType() const { return _type; }
    long GetID() const { return _id; }

    // 0 when a caller may destroy the object with zelObjectDestroy, else the
    // status that refuses it (an object another object holds, for example).
    virtual int DestroyStatus() const { return ZEL_OK; }

    // A language binding's peer object; never set by the library.
    void* m_pBinding;
    // Called by the destructor when set; never set by the library.
    DestroyHook m_pfnDestroy;

private:
    int _type;
    long _id;

    static long s_lIDCount;  // changed only atomically
};

inline CZelBase* ZelObject(ZELOBJ* handle) { return reinterpret_cast<CZelBase*>(handle); }
inline ZELOBJ* ZelToHandle(CZelBase* object) { return reinterpret_cast<ZELOBJ*>(object); }

// 0 when `object` fits `type` (0 any, 0x1000 any property-bearing object),
// -19 for a null object, -18 otherwise. Never throws. Inline: every exported
// call with a handle runs it.
inline int ZelCheckObjectValid(CZelBase* object, int type) {
    if (!object) return ZEL_E_NULL_OBJECT;
    if (type == ZEL_TYPE_ANY) return ZEL_OK;
    if (type == ZEL_TYPE_ANY_OBJECT && (object->GetType() & ZEL_TYPE_ANY_OBJECT)) return ZEL_OK;
    return object->GetType() == type ? ZEL_OK : ZEL_E_INVALID_OBJECT;
}
inline int ZelCheckObjectValid(ZELOBJ* object, int type) { return ZelCheckObjectValid(ZelObject(object), type); }

#endif
