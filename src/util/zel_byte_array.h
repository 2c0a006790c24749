#ifndef ZEL_UTIL_ZEL_BYTE_ARRAY_H
#define ZEL_UTIL_ZEL_BYTE_ARRAY_H

// CZelArray<T> (used as CZelArray<unsigned char>, the byte buffer of the
// exported zelMem* family) and its free operations Copy, Append, Insert,
// Compare and Delete. Out-of-range positions and counts are refused with
// -7 or -9 instead of touching memory outside the block.

#include <utility>

#include "frame/exception.h"
#include "util/zel_allocator.h"
#include "util/zel_element_traits.h"

// ---------------------------------------------------------------------------
// CZelArray<T> (used as CZelArray<unsigned char>)
// ---------------------------------------------------------------------------

// A byte array: the used count is the number of valid elements, with no
// terminator.
template <class T>
class CZelArray : public CZelAllocator<T> {
    typedef CZelAllocator<T> Base;

public:
    CZelArray() : Base() {}
    CZelArray(unsigned size, unsigned growBy, int zeroFill) : Base(size, growBy, zeroFill) {}
    CZelArray(const T* data, unsigned size, unsigned growBy, int zeroFill) : Base(size, growBy, zeroFill) {
        if (size && !data) ZelRaise(ZEL_E_NULL_ARGUMENT, "CZelArray<>::CZelArray");
        _zelbcpy(Base::GetData(), data, size);
    }
    CZelArray(const CZelArray& other) : Base(other) {}
    CZelArray(CZelArray&& other) : Base(std::move(other)) {}
    CZelArray& operator=(const CZelArray& other) {
        Base::operator=(other);
        return *this;
    }

    T* SetSize(unsigned n, const T* inside = nullptr) { return Base::SetSize(n, inside); }
    T* GetPtr() const { return Base::GetData(); }
    unsigned GetUsed() const { return Base::GetSizeUsed(); }
    unsigned GetAllocated() const { return Base::GetSizeAllocated(); }

    // The element at `i`; an index at or past the used count gives -7.
    T GetAt(unsigned i) const {
        if (i >= GetUsed()) ZelRaise(ZEL_E_INVALID_INDEX, "CZelArray<>::GetAt");
        return GetPtr()[i];
    }
};

namespace zel_detail {
// The source of an array operation, copied out when it lies inside the
// target's block; a null source with a count is refused with -8.
template <class T>
struct CZelBytes {
    CZelBytes(const CZelArray<T>& target, const T* data, unsigned n, const char* function) : _p(data) {
        if (n && !data) ZelRaise(ZEL_E_NULL_ARGUMENT, function);
        if (n && target._Contains(data)) {
            _copy = CZelArray<T>(data, n, 1, 0);
            _p = _copy.GetPtr();
        }
    }
    const T* _p;
    CZelArray<T> _copy;
};

// The first `n` used elements of `other`: a count past them gives -9.
template <class T> inline unsigned ZelFirst(const CZelArray<T>& other, unsigned n, const char* function) {
    if (n > other.GetUsed()) ZelRaise(ZEL_E_INVALID_ARGUMENT, function);
    return n;
}
}  // namespace zel_detail

template <class T> CZelArray<T>& Copy(CZelArray<T>& a, const T* data, unsigned n) {
    zel_detail::CZelBytes<T> src(a, data, n, "Copy");
    T* d = a.SetSize(n);
    _zelbcpy(d, src._p, n);
    return a;
}
template <class T> CZelArray<T>& Copy(CZelArray<T>& a, const CZelArray<T>& other) {
    if (&a == &other) return a;
    return Copy(a, other.GetPtr(), other.GetUsed());
}
template <class T> CZelArray<T>& Copy(CZelArray<T>& a, const CZelArray<T>& other, unsigned n) {
    return Copy(a, other.GetPtr(), zel_detail::ZelFirst(other, n, "Copy"));
}

template <class T> CZelArray<T>& Append(CZelArray<T>& a, const T* data, unsigned n) {
    zel_detail::CZelBytes<T> src(a, data, n, "Append");
    unsigned used = a.GetUsed();
    T* d = a.SetSize(ZelCountSum(used, n, "Append"));
    _zelbcat(d, used, src._p, n);
    return a;
}
template <class T> CZelArray<T>& Append(CZelArray<T>& a, const CZelArray<T>& other) {
    return Append(a, other.GetPtr(), other.GetUsed());
}
template <class T> CZelArray<T>& Append(CZelArray<T>& a, const CZelArray<T>& other, unsigned n) {
    return Append(a, other.GetPtr(), zel_detail::ZelFirst(other, n, "Append"));
}

// Inserts before element `pos`; a position past the used count gives -7.
template <class T> CZelArray<T>& Insert(CZelArray<T>& a, unsigned pos, const T* data, unsigned n) {
    unsigned used = a.GetUsed();
    if (pos > used) ZelRaise(ZEL_E_INVALID_INDEX, "Insert");
    zel_detail::CZelBytes<T> src(a, data, n, "Insert");
    T* d = a.SetSize(ZelCountSum(used, n, "Insert"));
    _zelbins(d, used, pos, src._p, n);
    return a;
}
template <class T> CZelArray<T>& Insert(CZelArray<T>& a, unsigned pos, const CZelArray<T>& other) {
    return Insert(a, pos, other.GetPtr(), other.GetUsed());
}
template <class T> CZelArray<T>& Insert(CZelArray<T>& a, unsigned pos, const CZelArray<T>& other, unsigned n) {
    return Insert(a, pos, other.GetPtr(), zel_detail::ZelFirst(other, n, "Insert"));
}

// Comparisons read only used elements: a count past the other's used count
// is cut to it.
inline int Compare(const CZelArray<unsigned char>& a, const unsigned char* data, unsigned n) {
    if (n && !data) return 1;
    return _zelbcmp(a.GetPtr(), a.GetUsed(), data, n);
}
inline int Compare(const CZelArray<unsigned char>& a, const CZelArray<unsigned char>& other) {
    return _zelbcmp(a.GetPtr(), a.GetUsed(), other.GetPtr(), other.GetUsed());
}
inline int Compare(const CZelArray<unsigned char>& a, const CZelArray<unsigned char>& other, unsigned n) {
    return _zelbcmp(a.GetPtr(), a.GetUsed(), other.GetPtr(), n < other.GetUsed() ? n : other.GetUsed());
}

// Removes `n` elements at `pos`: a position past the used count gives -7, a
// count reaching past it -9.
template <class T> CZelArray<T>& Delete(CZelArray<T>& a, unsigned pos, unsigned n) {
    unsigned used = a.GetUsed();
    if (pos > used) ZelRaise(ZEL_E_INVALID_INDEX, "Delete");
    if (n > used - pos) ZelRaise(ZEL_E_INVALID_ARGUMENT, "Delete");
    _zelbdel(a.GetPtr(), used, pos, n);
    a.SetSize(used - n);
    return a;
}

#endif
