#ifndef ZEL_UTIL_ZEL_HANDLES_H
#define ZEL_UTIL_ZEL_HANDLES_H

// The container handles of the exported toolbox families and the classes
// behind them. The handles are plain containers, not CZelBase objects, so the
// only check is for null: -19 "Null object specified", raised with the
// caller's name.

#include "frame/exception.h"
#include "util/zel_keylist.h"
#include "util/zel_list.h"
#include "util/zel_string.h"
#include "zel/zel_util.h"

template <class H> struct CZelHandleType;
template <> struct CZelHandleType<ZELMEM> { typedef CZelArray<unsigned char> Type; };
template <> struct CZelHandleType<ZELSTR> { typedef CZelString<char> Type; };
template <> struct CZelHandleType<ZELWSTR> { typedef CZelString<wchar_t> Type; };
template <> struct CZelHandleType<ZELLIST> { typedef CZelList<void*> Type; };
template <> struct CZelHandleType<ZELINTKEYLIST> { typedef CZelIntKeyList Type; };
template <> struct CZelHandleType<ZELSTRKEYLIST> { typedef CZelStrKeyList Type; };

// The container behind `h`; a null handle gives -19 with `function`.
template <class H>
inline typename CZelHandleType<H>::Type& ZelUtilHandle(H* h, const char* function) {
    if (!h) ZelRaise(ZEL_E_NULL_OBJECT, function);
    return *reinterpret_cast<typename CZelHandleType<H>::Type*>(h);
}

// The handle of a container, and the container of a handle (null stays null).
template <class H>
inline H* ZelUtilToHandle(typename CZelHandleType<H>::Type* object) { return reinterpret_cast<H*>(object); }
template <class H>
inline typename CZelHandleType<H>::Type* ZelUtilObject(H* h) {
    return reinterpret_cast<typename CZelHandleType<H>::Type*>(h);
}

#endif
