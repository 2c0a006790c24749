#ifndef ZEL_UTIL_ZEL_STRING_H
#define ZEL_UTIL_ZEL_STRING_H

// Element buffers, zero-terminated narrow and wide strings and byte arrays,
// the element routines that do their element work, and the free operations
// Copy, Append, Insert, Compare and Delete for every mix of narrow and wide
// operands. All counts are in elements, never bytes.
//
// Allocation moves in steps of a per-object grow-by amount computed in
// unsigned 32-bit arithmetic; an attached buffer belongs to the caller and
// never grows. Out-of-range positions and counts are refused with -7 or -9
// instead of touching memory outside the block.

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <type_traits>
#include <utility>

#include "frame/exception.h"

// ---------------------------------------------------------------------------
// Element routines
// ---------------------------------------------------------------------------

inline unsigned _zellen(const char* s) { return static_cast<unsigned>(std::strlen(s)); }
inline unsigned _zellen(const wchar_t* s) { return static_cast<unsigned>(std::wcslen(s)); }
inline unsigned _zellen(const unsigned char* s) { return _zellen(reinterpret_cast<const char*>(s)); }

// Number of elements before the terminator, looking at no more than `n`.
inline unsigned _zelnlen(const char* s, unsigned n) {
    const void* z = std::memchr(s, 0, n);
    return z ? static_cast<unsigned>(static_cast<const char*>(z) - s) : n;
}
inline unsigned _zelnlen(const wchar_t* s, unsigned n) {
    const wchar_t* z = std::wmemchr(s, 0, n);
    return z ? static_cast<unsigned>(z - s) : n;
}

template <class T> constexpr T _zelzero() { return T(0); }
template <class T> inline void _zeltrm(T* p) { *p = _zelzero<T>(); }
template <class T> inline bool _zelistrm(T c) { return c == _zelzero<T>(); }

template <class T> inline void _zelset(T* p, T v, unsigned n) {
    if constexpr (sizeof(T) == 1) {
        if (n) std::memset(p, static_cast<unsigned char>(v), n);
    } else {
        for (unsigned i = 0; i < n; ++i) p[i] = v;
    }
}

// Copy `n` elements; move `n` elements with overlap allowed.
template <class T> inline void _zelbcpy(T* d, const T* s, unsigned n) {
    if (n) std::memcpy(d, s, static_cast<size_t>(n) * sizeof(T));
}
template <class T> inline void _zelmove(T* d, const T* s, unsigned n) {
    if (n) std::memmove(d, s, static_cast<size_t>(n) * sizeof(T));
}

// A new block of `newCount` elements keeping the first min(old, new); null
// when the block cannot be had (then `p` is unchanged).
template <class T> inline T* _zelrealloc(T* p, unsigned oldCount, unsigned newCount) {
    static_assert(std::is_trivially_copyable<T>::value, "element buffers hold plain elements");
    (void)oldCount;  // realloc keeps the common part itself
    if (static_cast<size_t>(newCount) > SIZE_MAX / sizeof(T)) return nullptr;
    return static_cast<T*>(std::realloc(p, static_cast<size_t>(newCount) * sizeof(T)));
}
template <class T> inline void _zelfree(T* p) { std::free(p); }

// Narrow and wide conversion in the current locale (zel_bstr.cpp). Each
// writes whole characters only, at most `room` target elements, reading at
// most `sourceMax` source elements and stopping at the source terminator or
// at a character the locale refuses. Returns the elements written; writes no
// terminator.
unsigned ZelWideToNarrow(char* d, unsigned room, const wchar_t* s, unsigned sourceMax);
unsigned ZelNarrowToWide(wchar_t* d, unsigned room, const char* s, unsigned sourceMax);
// Room that the unbounded conversion of `s` gets in a narrow target: the
// number of wide characters, or the multibyte length of the convertible
// text when that is more, so that no character is lost.
unsigned ZelNarrowRoom(const wchar_t* s);

// Room for converting the whole of `s` into elements of T.
template <class T, class U> inline unsigned _zelroom(const U* s) {
    if constexpr (std::is_same<T, char>::value && std::is_same<U, wchar_t>::value)
        return ZelNarrowRoom(s);
    else
        return _zellen(s);
}

// Writes at most `room` elements of the source (up to its terminator or
// `sourceMax` elements), converting between widths; returns the count.
template <class T, class U>
inline unsigned _zelconvert(T* d, unsigned room, const U* s, unsigned sourceMax) {
    if constexpr (std::is_same<T, U>::value) {
        unsigned k = _zelnlen(s, room < sourceMax ? room : sourceMax);
        _zelbcpy(d, s, k);
        return k;
    } else if constexpr (std::is_same<T, char>::value) {
        return ZelWideToNarrow(d, room, s, sourceMax);
    } else {
        return ZelNarrowToWide(d, room, s, sourceMax);
    }
}

// Copy with terminator; a source of the other width is converted whole.
template <class T, class U> inline T* _zelcpy(T* d, const U* s) {
    if constexpr (std::is_same<T, U>::value) {
        _zelbcpy(d, s, _zellen(s) + 1);
    } else {
        unsigned k = _zelconvert(d, _zelroom<T>(s), s, UINT_MAX);
        _zeltrm(d + k);
    }
    return d;
}

// Copy at most `n` elements, filling with zeros up to `n`.
template <class T, class U> inline T* _zelncpy(T* d, const U* s, unsigned n) {
    unsigned k = _zelconvert(d, n, s, n);
    _zelset(d + k, _zelzero<T>(), n - k);
    return d;
}

template <class T, class U> inline T* _zelcat(T* d, const U* s) {
    _zelcpy(d + _zellen(d), s);
    return d;
}

// Append at most `n` elements and terminate (a converted source: the `n`
// elements are zero-filled and the terminator follows them).
template <class T, class U> inline T* _zelncat(T* d, const U* s, unsigned n) {
    T* end = d + _zellen(d);
    if constexpr (std::is_same<T, U>::value) {
        unsigned k = _zelnlen(s, n);
        _zelbcpy(end, s, k);
        _zeltrm(end + k);
    } else {
        _zelncpy(end, s, n);
        _zeltrm(end + n);
    }
    return d;
}

// Comparison of texts of mixed widths, without any conversion: a narrow
// element counts as signed 8-bit, a wide one as signed 32-bit. Always -1, 0
// or 1; `n` bounds the pairs compared.
template <class A, class B> inline int _zelmixcmp(const A* a, const B* b, unsigned n) {
    auto value = [](auto c) -> int32_t {
        if constexpr (sizeof(c) == 1) return static_cast<int8_t>(c);
        else return static_cast<int32_t>(c);
    };
    for (unsigned i = 0; i < n; ++i) {
        bool aEnd = _zelistrm(a[i]), bEnd = _zelistrm(b[i]);
        if (aEnd || bEnd) return aEnd == bEnd ? 0 : (bEnd ? 1 : -1);
        int32_t x = value(a[i]), y = value(b[i]);
        if (x != y) return x > y ? 1 : -1;
    }
    return 0;
}

inline int _zelcmp(const char* a, const char* b) { return std::strcmp(a, b); }
inline int _zelcmp(const wchar_t* a, const wchar_t* b) { return std::wcscmp(a, b); }
inline int _zelcmp(const char* a, const wchar_t* b) { return _zelmixcmp(a, b, UINT_MAX); }
inline int _zelcmp(const wchar_t* a, const char* b) { return _zelmixcmp(a, b, UINT_MAX); }
inline int _zelncmp(const char* a, const char* b, unsigned n) { return std::strncmp(a, b, n); }
inline int _zelncmp(const wchar_t* a, const wchar_t* b, unsigned n) { return std::wcsncmp(a, b, n); }
inline int _zelncmp(const char* a, const wchar_t* b, unsigned n) { return _zelmixcmp(a, b, n); }
inline int _zelncmp(const wchar_t* a, const char* b, unsigned n) { return _zelmixcmp(a, b, n); }

// Opens a gap of `room` elements at `pos` of the text `d` (whose length is
// `len`), writes the source into it and closes what the source left unused.
template <class T, class U>
inline T* _zelinsat(T* d, unsigned len, unsigned pos, const U* s, unsigned room, unsigned sourceMax) {
    _zelmove(d + pos + room, d + pos, len - pos + 1);
    unsigned k = _zelconvert(d + pos, room, s, sourceMax);
    if (k < room) _zelmove(d + pos + k, d + pos + room, len - pos + 1);
    return d;
}

// Insert before element `pos`: the whole source, or at most `n` elements.
template <class T, class U> inline T* _zelins(T* d, unsigned pos, const U* s) {
    return _zelinsat(d, _zellen(d), pos, s, _zelroom<T>(s), UINT_MAX);
}
template <class T, class U> inline T* _zelnins(T* d, unsigned pos, const U* s, unsigned n) {
    return _zelinsat(d, _zellen(d), pos, s, n, n);
}

// Remove `n` elements at `pos` (the tail with its terminator moves down).
template <class T> inline T* _zeldel(T* d, unsigned pos, unsigned n) {
    unsigned len = _zellen(d);
    _zelmove(d + pos, d + pos + n, len - pos - n + 1);
    return d;
}

// Byte-array work on explicit used counts.
template <class T> inline void _zelbcat(T* d, unsigned used, const T* s, unsigned n) { _zelbcpy(d + used, s, n); }
template <class T> inline void _zelbins(T* d, unsigned used, unsigned pos, const T* s, unsigned n) {
    _zelmove(d + pos + n, d + pos, used - pos);
    _zelbcpy(d + pos, s, n);
}
template <class T> inline void _zelbdel(T* d, unsigned used, unsigned pos, unsigned n) {
    _zelmove(d + pos, d + pos + n, used - pos - n);
}
// First differing byte (unsigned) gives 1 or -1; else the remaining count of
// `a` minus that of `b`.
inline int _zelbcmp(const unsigned char* a, unsigned alen, const unsigned char* b, unsigned blen) {
    unsigned n = alen < blen ? alen : blen;
    for (unsigned i = 0; i < n; ++i) {
        if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
    }
    return static_cast<int>(static_cast<uint32_t>((alen - n) - (blen - n)));
}

// a + b + c in unsigned 32-bit arithmetic, refused with -9 when it would wrap.
inline unsigned ZelCountSum(unsigned a, unsigned b, const char* function, unsigned c = 0) {
    uint64_t sum = static_cast<uint64_t>(a) + b + c;
    if (sum > UINT_MAX) ZelRaise(ZEL_E_INVALID_ARGUMENT, function);
    return static_cast<unsigned>(sum);
}

// ---------------------------------------------------------------------------
// CZelAllocator<T>
// ---------------------------------------------------------------------------

template <class T>
class CZelAllocator {
public:
    CZelAllocator() : _nAllocated(0), _nUsed(0), _nGrowBy(1), _bZeroFill(0), _bAttached(0), _pData(nullptr) {}

    CZelAllocator(unsigned size, unsigned growBy, int zeroFill)
        : _nAllocated(0), _nUsed(0), _nGrowBy(growBy), _bZeroFill(zeroFill ? 1 : 0), _bAttached(0), _pData(nullptr) {
        SetSize(size, nullptr);
    }

    CZelAllocator(const CZelAllocator& other)
        : _nAllocated(0), _nUsed(0), _nGrowBy(other._nGrowBy), _bZeroFill(other._bZeroFill), _bAttached(0),
          _pData(nullptr) {
        SetSize(other._nUsed, nullptr);
        _zelbcpy(_pData, other._pData, other._nUsed);
    }

    // Takes the other's block when it owns one; an attached block is copied.
    CZelAllocator(CZelAllocator&& other) noexcept(false)
        : _nAllocated(0), _nUsed(0), _nGrowBy(other._nGrowBy), _bZeroFill(other._bZeroFill), _bAttached(0),
          _pData(nullptr) {
        if (other._bAttached) {
            SetSize(other._nUsed, nullptr);
            _zelbcpy(_pData, other._pData, other._nUsed);
        } else {
            std::swap(_nAllocated, other._nAllocated);
            std::swap(_nUsed, other._nUsed);
            std::swap(_pData, other._pData);
        }
    }

    // Keeps its own step and flags; an attached target may refuse with -25.
    CZelAllocator& operator=(const CZelAllocator& other) {
        if (this != &other) {
            SetSize(other._nUsed, nullptr);
            _zelbcpy(_pData, other._pData, other._nUsed);
        }
        return *this;
    }

    ~CZelAllocator() {
        DetachBuffer();
        _zelfree(_pData);
    }

    // Sizes the buffer for `n` elements (the used count becomes `n`) and
    // returns the block, or `inside` moved with the block when given.
    T* SetSize(unsigned n, const T* inside) {
        if (_bAttached) {
            if (n > _nAllocated) ZelRaise(ZEL_E_NOT_RESIZABLE, "CZelAllocator<>::Alloc");
            _nUsed = n;
            return inside ? const_cast<T*>(inside) : _pData;
        }
        if (_nGrowBy == 0) _nGrowBy = 1;
        uint32_t d = static_cast<uint32_t>(n) - static_cast<uint32_t>(_nAllocated);
        uint32_t k = d / _nGrowBy + (d % _nGrowBy ? 1u : 0u);
        uint32_t newCount = static_cast<uint32_t>(_nAllocated) + k * static_cast<uint32_t>(_nGrowBy);
        // A step that would carry the count past 2^32 cannot hold `n`.
        if (newCount < n) ZelRaise(ZEL_E_NO_MEMORY, "CZelAllocator<>::Alloc");
        T* old = _pData;
        if (newCount != _nAllocated) {
            if (newCount != 0) {
                T* block = _zelrealloc(_pData, _nAllocated, newCount);
                if (!block) ZelRaise(ZEL_E_NO_MEMORY, "CZelAllocator<>::Alloc");
                if (_bZeroFill && newCount > _nAllocated)
                    _zelset(block + _nAllocated, _zelzero<T>(), newCount - _nAllocated);
                _pData = block;
            } else {
                _zelfree(_pData);
                _pData = nullptr;
            }
            _nAllocated = newCount;
        }
        _nUsed = n;
        if (inside && newCount != 0) return _pData + (inside - old);
        return _pData;
    }

    void SetGrowBy(unsigned growBy) { _nGrowBy = growBy; }
    unsigned GetGrowBy() const { return _nGrowBy; }
    T* GetData() const { return _pData; }
    unsigned GetSizeAllocated() const { return _nAllocated; }
    unsigned GetSizeUsed() const { return _nUsed; }
    bool IsAttached() const { return _bAttached != 0; }
    bool IsZeroFill() const { return _bZeroFill != 0; }

    // The caller's block of `capacity` elements becomes the buffer; an owned
    // block is freed first. The buffer can then never grow past `capacity`.
    void AttachBuffer(T* buffer, unsigned capacity) {
        if (!_bAttached) _zelfree(_pData);
        _bAttached = 1;
        _pData = buffer;
        _nAllocated = capacity;
        _nUsed = 0;
    }

    // Lets go of an attached block (leaving the caller's memory untouched).
    void DetachBuffer() {
        if (!_bAttached) return;
        _bAttached = 0;
        _pData = nullptr;
        _nAllocated = 0;
        _nUsed = 0;
    }

    // True when `p` points into the block (so it moves when the block does).
    bool _Contains(const void* p) const {
        auto a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(_pData);
        return _pData && a >= b && a < b + static_cast<uintptr_t>(_nAllocated) * sizeof(T);
    }

private:
    unsigned _nAllocated;
    unsigned _nUsed;
    unsigned _nGrowBy;
    unsigned _bZeroFill : 1;
    unsigned _bAttached : 1;
    T* _pData;
};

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
