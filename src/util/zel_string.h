#ifndef ZEL_UTIL_ZEL_STRING_H
#define ZEL_UTIL_ZEL_STRING_H

// Zero-terminated narrow and wide strings, CZelString<char> and
// CZelString<wchar_t>, and the free operations Copy, Append, Insert,
// Compare and Delete for every mix of narrow and wide operands. All counts
// are in elements, never bytes. Out-of-range positions and counts are
// refused with -7 or -9 instead of touching memory outside the block.
//
// Including this header also gives the element routines, the allocator,
// the width conversion and the byte arrays (CZelArray).

#include <climits>
#include <type_traits>
#include <utility>

#include "frame/exception.h"
#include "util/zel_allocator.h"
#include "util/zel_byte_array.h"
#include "util/zel_element_traits.h"
#include "util/zel_wide_string.h"

// ---------------------------------------------------------------------------
// CZelString<T>
// ---------------------------------------------------------------------------

// A zero-terminated string of char or wchar_t. The used count is the size in
// elements including the terminator; a string without a block is empty and
// gets a one-element block the first time its pointer is asked for.
//
// The length is remembered between the library's own operations so that
// appending costs no rescan; any access that hands out writable memory
// forgets it, and it is re-measured when next needed.
template <class T>
class CZelString : public CZelAllocator<T> {
    typedef CZelAllocator<T> Base;

public:
    CZelString() : Base(), _nLen(0), _bLenKnown(false) {}

    // Empty string with `size` elements reserved.
    CZelString(unsigned size, unsigned growBy) : Base(0, growBy, 0), _nLen(0), _bLenKnown(false) {
        if (size) SetSize(size);
    }

    CZelString(const T* text) : Base(), _nLen(0), _bLenKnown(false) {
        if (text) {
            unsigned len = _zellen(text);
            T* d = SetSize(ZelCountSum(len, 1, "CZelString<>::CZelString"));
            _zelbcpy(d, text, len + 1);
            _SetLen(len);
        }
    }

    // At most `len` elements of `text` (a shorter text is padded with zeros),
    // terminated at `len`.
    CZelString(const T* text, unsigned len, unsigned growBy) : Base(0, growBy, 0), _nLen(0), _bLenKnown(false) {
        if (text) {
            T* d = SetSize(ZelCountSum(len, 1, "CZelString<>::CZelString"));
            _zelncpy(d, text, len);
            _zeltrm(d + len);
            _SetLen(_zelnlen(d, len));
        }
    }

    CZelString(const CZelString& other) : Base(other), _nLen(other._nLen), _bLenKnown(other._bLenKnown) {}
    CZelString(CZelString&& other) : Base(std::move(other)), _nLen(other._nLen), _bLenKnown(other._bLenKnown) {
        other._bLenKnown = false;
    }

    CZelString& operator=(const CZelString& other) {
        if (this != &other) {
            Base::operator=(other);
            _nLen = other._nLen;
            _bLenKnown = other._bLenKnown;
        }
        return *this;
    }
    CZelString& operator=(const T* text);  // Copy(*this, text)

    // Sizes the string for `n` elements (0 counts as 1) and terminates it at
    // n - 1, or at 0 when it had no block: its length never grows.
    T* SetSize(unsigned n) {
        if (n == 0) n = 1;
        bool hadBlock = Base::GetSizeAllocated() != 0;
        bool known = hadBlock && _LenValid();
        unsigned len = _nLen;
        T* d = Base::SetSize(n, nullptr);
        if (hadBlock) {
            _zeltrm(d + n - 1);
            if (known) _SetLen(len < n - 1 ? len : n - 1);
            else _bLenKnown = false;
        } else {
            _zeltrm(d);
            _SetLen(0);
        }
        return d;
    }

    T* GetPtr() {
        _bLenKnown = false;
        return _Raw();
    }
    const T* GetPtr() const { return const_cast<CZelString*>(this)->_Raw(); }
    operator T*() { return GetPtr(); }
    operator const T*() const { return GetPtr(); }
    T& operator[](unsigned i) { return GetPtr()[i]; }
    const T& operator[](unsigned i) const { return GetPtr()[i]; }
    // The block as the allocator holds it (null without one); writing
    // through it is allowed, so the remembered length is forgotten.
    T* GetData() {
        _bLenKnown = false;
        return Base::GetData();
    }
    const T* GetData() const { return Base::GetData(); }

    unsigned GetLen() const { return const_cast<CZelString*>(this)->_Len(); }
    unsigned GetSize() const { return Base::GetSizeAllocated(); }

    // The element at `i`; an index at or past the used count gives -7.
    T GetAt(unsigned i) const {
        const T* p = GetPtr();
        if (i >= Base::GetSizeUsed()) ZelRaise(ZEL_E_INVALID_INDEX, "CZelString<>::GetAt");
        return p[i];
    }

    void AttachBuffer(T* buffer, unsigned capacity) {
        Base::AttachBuffer(buffer, capacity);
        _bLenKnown = false;
    }
    void DetachBuffer() {
        Base::DetachBuffer();
        _bLenKnown = false;
    }

    // --- for the free operations of this file ---

    // The block without forgetting the length (a string without a block gets
    // its terminator first).
    T* _Raw() {
        if (Base::GetSizeAllocated() == 0) SetSize(1);
        return Base::GetData();
    }
    unsigned _Len() {
        T* p = _Raw();
        if (!_LenValid()) _SetLen(_zellen(p));
        return _nLen;
    }
    void _SetLen(unsigned len) {
        _nLen = len;
        _bLenKnown = true;
    }
    // The caller may rewrite an attached buffer at any time: its length is
    // measured afresh every time.
    bool _LenValid() const {
        return _bLenKnown && !Base::IsAttached() && _nLen < Base::GetSizeAllocated() && _zelistrm(Base::GetData()[_nLen]);
    }

private:
    unsigned _nLen;
    bool _bLenKnown;
};

// ---------------------------------------------------------------------------
// Free string operations (target CZelString<T>, source of either width)
// ---------------------------------------------------------------------------

namespace zel_detail {
// A source that lies inside the target's block would move or be overwritten
// while the target is resized: such a source is copied out first.
template <class T, class U>
struct CZelSource {
    CZelSource(const CZelString<T>& target, const U* text, unsigned limit) : _p(text) {
        if (text && target._Contains(text)) {
            unsigned len = _zelnlen(text, limit);
            _copy = CZelString<U>(text, len, 1);
            _p = _copy._Raw();
        }
    }
    const U* _p;
    CZelString<U> _copy;
};
}  // namespace zel_detail

template <class T, class U> CZelString<T>& Copy(CZelString<T>& s, const U* text) {
    if (!text) {
        T* d = s.SetSize(1);
        _zeltrm(d);
        s._SetLen(0);
        return s;
    }
    zel_detail::CZelSource<T, U> src(s, text, UINT_MAX);
    if constexpr (std::is_same<T, U>::value) {
        unsigned len = _zellen(src._p);
        T* d = s.SetSize(ZelCountSum(len, 1, "Copy"));
        _zelbcpy(d, src._p, len + 1);
        s._SetLen(len);
    } else {
        unsigned room = _zelroom<T>(src._p);
        T* d = s.SetSize(ZelCountSum(room, 1, "Copy"));
        unsigned k = _zelconvert(d, room, src._p, UINT_MAX);
        _zeltrm(d + k);
        s._SetLen(k);
    }
    return s;
}

template <class T, class U> CZelString<T>& Copy(CZelString<T>& s, const U* text, unsigned n) {
    if (!text) return Copy(s, text);
    zel_detail::CZelSource<T, U> src(s, text, n);
    T* d = s.SetSize(ZelCountSum(n, 1, "Copy"));
    unsigned k = _zelconvert(d, n, src._p, n);
    _zelset(d + k, _zelzero<T>(), n - k);
    _zeltrm(d + n);
    s._SetLen(k);
    return s;
}

template <class T, class U> CZelString<T>& Copy(CZelString<T>& s, const CZelString<U>& other) {
    if (static_cast<const void*>(&s) == static_cast<const void*>(&other)) return s;
    return Copy(s, other.GetPtr());
}
template <class T, class U> CZelString<T>& Copy(CZelString<T>& s, const CZelString<U>& other, unsigned n) {
    return Copy(s, other.GetPtr(), n);
}

template <class T, class U> CZelString<T>& Append(CZelString<T>& s, const U* text) {
    if (!text) return s;
    zel_detail::CZelSource<T, U> src(s, text, UINT_MAX);
    unsigned len = s._Len();
    unsigned room = _zelroom<T>(src._p);
    T* d = s.SetSize(ZelCountSum(len, room, "Append", 1));
    unsigned k;
    if constexpr (std::is_same<T, U>::value) {
        _zelbcpy(d + len, src._p, room + 1);
        k = room;
    } else {
        k = _zelconvert(d + len, room, src._p, UINT_MAX);
        _zeltrm(d + len + k);
    }
    s._SetLen(len + k);
    return s;
}

// The used count is reserved for `n` elements even when the source is shorter.
template <class T, class U> CZelString<T>& Append(CZelString<T>& s, const U* text, unsigned n) {
    if (!text) return s;
    zel_detail::CZelSource<T, U> src(s, text, n);
    unsigned len = s._Len();
    T* d = s.SetSize(ZelCountSum(len, n, "Append", 1));
    unsigned k = _zelconvert(d + len, n, src._p, n);
    if constexpr (std::is_same<T, U>::value) {
        _zeltrm(d + len + k);
    } else {
        _zelset(d + len + k, _zelzero<T>(), n - k);
        _zeltrm(d + len + n);
    }
    s._SetLen(len + k);
    return s;
}

template <class T, class U> CZelString<T>& Append(CZelString<T>& s, const CZelString<U>& other) {
    return Append(s, other.GetPtr());
}
template <class T, class U> CZelString<T>& Append(CZelString<T>& s, const CZelString<U>& other, unsigned n) {
    return Append(s, other.GetPtr(), n);
}

// Inserts before element `pos`; a position past the length gives -7.
template <class T, class U> CZelString<T>& Insert(CZelString<T>& s, unsigned pos, const U* text) {
    if (!text) return s;
    unsigned len = s._Len();
    if (pos > len) ZelRaise(ZEL_E_INVALID_INDEX, "Insert");
    zel_detail::CZelSource<T, U> src(s, text, UINT_MAX);
    unsigned room = _zelroom<T>(src._p);
    T* d = s.SetSize(ZelCountSum(len, room, "Insert", 1));
    _zelinsat(d, len, pos, src._p, room, UINT_MAX);
    s._SetLen(_zellen(d));
    return s;
}

template <class T, class U> CZelString<T>& Insert(CZelString<T>& s, unsigned pos, const U* text, unsigned n) {
    if (!text) return s;
    unsigned len = s._Len();
    if (pos > len) ZelRaise(ZEL_E_INVALID_INDEX, "Insert");
    zel_detail::CZelSource<T, U> src(s, text, n);
    T* d = s.SetSize(ZelCountSum(len, n, "Insert", 1));
    _zelinsat(d, len, pos, src._p, n, n);
    s._SetLen(_zellen(d));
    return s;
}

template <class T, class U> CZelString<T>& Insert(CZelString<T>& s, unsigned pos, const CZelString<U>& other) {
    return Insert(s, pos, other.GetPtr());
}
template <class T, class U>
CZelString<T>& Insert(CZelString<T>& s, unsigned pos, const CZelString<U>& other, unsigned n) {
    return Insert(s, pos, other.GetPtr(), n);
}

// A null source compares as smaller (1).
template <class T, class U> int Compare(const CZelString<T>& s, const U* text) {
    if (!text) return 1;
    return _zelcmp(s.GetPtr(), text);
}
template <class T, class U> int Compare(const CZelString<T>& s, const U* text, unsigned n) {
    if (!text) return 1;
    return _zelncmp(s.GetPtr(), text, n);
}
template <class T, class U> int Compare(const CZelString<T>& s, const CZelString<U>& other) {
    return Compare(s, other.GetPtr());
}
template <class T, class U> int Compare(const CZelString<T>& s, const CZelString<U>& other, unsigned n) {
    return Compare(s, other.GetPtr(), n);
}

// Removes `n` elements at `pos`: a position past the length gives -7, a
// count reaching past the end -9.
template <class T> CZelString<T>& Delete(CZelString<T>& s, unsigned pos, unsigned n) {
    unsigned len = s._Len();
    if (pos > len) ZelRaise(ZEL_E_INVALID_INDEX, "Delete");
    if (n > len - pos) ZelRaise(ZEL_E_INVALID_ARGUMENT, "Delete");
    T* d = s._Raw();
    _zelmove(d + pos, d + pos + n, len - pos - n + 1);
    s._SetLen(len - n);
    s.SetSize(len - n + 1);
    return s;
}

template <class T> CZelString<T>& CZelString<T>::operator=(const T* text) { return Copy(*this, text); }

inline bool operator==(const CZelString<char>& a, const char* b) { return Compare(a, b) == 0; }
inline bool operator==(const char* a, const CZelString<char>& b) { return Compare(b, a) == 0; }
inline bool operator==(const CZelString<char>& a, const CZelString<char>& b) { return Compare(a, b) == 0; }
inline bool operator!=(const CZelString<char>& a, const char* b) { return !(a == b); }
inline bool operator!=(const char* a, const CZelString<char>& b) { return !(a == b); }
inline bool operator!=(const CZelString<char>& a, const CZelString<char>& b) { return !(a == b); }
inline bool operator>(const CZelString<char>& a, const char* b) { return Compare(a, b) > 0; }
inline bool operator>(const CZelString<char>& a, const CZelString<char>& b) { return Compare(a, b) > 0; }
inline CZelString<char>& operator+=(CZelString<char>& a, const char* b) { return Append(a, b); }
inline CZelString<char>& operator+=(CZelString<char>& a, const CZelString<char>& b) { return Append(a, b); }

#endif
